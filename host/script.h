// Scripts for headless sessions: one command a line, "#" starts a comment
// line. The whole script is read and checked before the session starts, so
// a bad line stops it at once with its number.
//
//   key NAME          Esc, Enter, F1, PgUp, a, 7 ... with Shift+, Ctrl+, Alt+;
//                     CapsLock, NumLock, ScrollLock, Ctrl+Break: the keys
//                     go down and up as a user's fingers press them
//   keyword 0xSSCC    the key (with Shift, Ctrl or Alt) that gives this BIOS
//                     key word; a word no key gives is an error
//   type TEXT         the keys that type the text's characters
//   move X Y          the pointer to screen pixel X, Y (text mode: column, row)
//   click left|right X Y
//   press left|right / release left|right
//   wait 60s|500ms|4t the virtual clock moves on, tick by tick
//   idle              run until the program waits for input
//   shot FILE.png     what the screen shows, with the pointer
//   text FILE         the 80 x 25 text screen as UTF-8
//   vram FILE         the current mode's screen memory, raw
//
// Allocates the parsed command list.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

class Session;

struct ScriptCommand {
    enum Kind : uint8_t { key, type, move, click, press, release, wait, idle, shot, text, vram } kind;
    int line = 0;
    uint16_t word = 0;          // keyword: the word
    std::string argument;       // key by name: the name; type: the text (CP437); shot, text, vram: the file
    int button = 0;             // click, press, release: 0 left, 1 right
    int x = 0, y = 0;           // move, click
    uint64_t clocks = 0;        // wait by time
    uint32_t ticks = 0;         // wait by ticks
};

struct ParsedScript {
    std::vector<ScriptCommand> commands;
    std::string error;          // "line 3: unknown key name "Foo"" when it failed
    bool ok() const { return error.empty(); }
};

ParsedScript parseScript(std::istream& in);

// Runs the commands against a started headless session, until they end or
// the session's first program ends (in a wait, the wait ends there; the
// lines after it are not run). Returns false with
// a message when a command cannot be carried out (a file that cannot be
// written, a program that never becomes idle).
bool runScript(Session& session, const ParsedScript& script, std::string* error);
