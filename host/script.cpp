// Parsing and running session scripts.
#include "host/script.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/bios_keys.h"
#include "host/headless_driver.h"
#include "host/screenshot.h"
#include "host/session.h"
#include "platform/cp437.h"
#include "platform/machine.h"

namespace {

std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

bool parseInt(std::string_view s, int& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool parseButton(const std::string& s, int& out) {
    if (s == "left") out = 0;
    else if (s == "right") out = 1;
    else return false;
    return true;
}

// A key name, as the driver will press it; the reason in why when the
// keyboard has no such key or its keys give no word.
bool parseKey(const std::string& keyText, std::string& why) { return keyChordForName(keyText, &why).has_value(); }

// The longest wait a line may ask for: a day, which the clock moves
// through tick by tick. Longer ones would overflow the clock count, or
// keep the session busy for days of host time.
constexpr uint64_t kLongestWaitSeconds = 24 * 60 * 60;

enum class WaitParse : uint8_t { ok, bad, tooLong };

// A wait's units, walked in order ("ms" before "s"); the first whose
// suffix ends the word takes it.
struct WaitUnit {
    const char* suffix;
    uint64_t most;         // the longest wait in this unit
    uint64_t clocksEach;   // PIT clocks of per units; 0: the wait counts ticks
    uint64_t per;
};
constexpr WaitUnit WAIT_UNITS[] = {
    {"ms", kLongestWaitSeconds * 1000, kPitHz, 1000},
    {"s", kLongestWaitSeconds, kPitHz, 1},
    {"t", kTicksPerDay, 0, 1},
};

WaitParse parseWait(const std::string& s, ScriptCommand& c) {
    auto number = [&](std::size_t suffix, uint64_t& out) {
        std::string_view digits(s.data(), s.size() - suffix);
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        if (digits.empty() || r.ptr != digits.data() + digits.size()) return WaitParse::bad;
        if (r.ec == std::errc::result_out_of_range) return WaitParse::tooLong;
        return r.ec == std::errc() ? WaitParse::ok : WaitParse::bad;
    };
    for (const WaitUnit& u : WAIT_UNITS) {
        std::size_t length = std::strlen(u.suffix);
        if (s.size() <= length || !s.ends_with(u.suffix)) continue;
        uint64_t n = 0;
        WaitParse parsed = number(length, n);
        if (parsed != WaitParse::ok) return parsed;
        if (n > u.most) return WaitParse::tooLong;
        if (u.clocksEach == 0) c.ticks = uint32_t(n);
        else c.clocks = n * u.clocksEach / u.per;
        return WaitParse::ok;
    }
    return WaitParse::bad;
}

bool parseLine(const std::string& line, ScriptCommand& c, std::string& why) {
    std::size_t space = line.find(' ');
    std::string verb = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : trim(line.substr(space + 1));
    std::istringstream args(rest);
    std::vector<std::string> words;
    for (std::string w; args >> w;) words.push_back(w);

    auto needWords = [&](std::size_t n, const char* usage) {
        if (words.size() == n) return true;
        why = std::string("expected: ") + usage;
        return false;
    };
    auto needPoint = [&](std::size_t first) {
        if (parseInt(words[first], c.x) && parseInt(words[first + 1], c.y) && c.x >= 0 && c.y >= 0) return true;
        why = "coordinates must be whole numbers of 0 or more";
        return false;
    };

    if (verb == "key") {
        c.kind = ScriptCommand::key;
        if (!needWords(1, "key NAME") || !parseKey(words[0], why)) return false;
        c.argument = words[0];
        return true;
    }
    if (verb == "keyword") {
        c.kind = ScriptCommand::key;
        if (!needWords(1, "keyword 0xSSCC")) return false;
        unsigned value = 0;
        const std::string& w = words[0];
        auto r = w.size() > 2 && (w[1] == 'x' || w[1] == 'X') && w[0] == '0'
                     ? std::from_chars(w.data() + 2, w.data() + w.size(), value, 16)
                     : std::from_chars_result{w.data(), std::errc::invalid_argument};
        if (r.ec != std::errc() || r.ptr != w.data() + w.size() || value > 0xFFFF) {
            why = "a key word is written 0xSSCC, four hexadecimal digits";
            return false;
        }
        c.word = uint16_t(value);
        // Which keys give it depends on the locks when the line runs; a
        // word no key gives with the locks off is given by none at all.
        if (!keysForWord(c.word, 0)) {
            why = "no key of the keyboard gives the key word " + w;
            return false;
        }
        return true;
    }
    if (verb == "type") {
        c.kind = ScriptCommand::type;
        if (rest.empty()) {
            why = "expected: type TEXT";
            return false;
        }
        if (!utf8ToCp437(rest, c.argument)) {
            why = "the text has characters the PC character set does not have";
            return false;
        }
        return true;
    }
    if (verb == "move") {
        c.kind = ScriptCommand::move;
        return needWords(2, "move X Y") && needPoint(0);
    }
    if (verb == "click") {
        c.kind = ScriptCommand::click;
        if (!needWords(3, "click left|right X Y")) return false;
        if (!parseButton(words[0], c.button)) {
            why = "the button is left or right";
            return false;
        }
        return needPoint(1);
    }
    if (verb == "press" || verb == "release") {
        c.kind = verb == "press" ? ScriptCommand::press : ScriptCommand::release;
        if (!needWords(1, "press|release left|right")) return false;
        if (!parseButton(words[0], c.button)) {
            why = "the button is left or right";
            return false;
        }
        return true;
    }
    if (verb == "wait") {
        c.kind = ScriptCommand::wait;
        if (!needWords(1, "wait 60s|500ms|4t")) return false;
        switch (parseWait(words[0], c)) {
        case WaitParse::ok: return true;
        case WaitParse::bad: why = "a wait is a whole number with s, ms or t (ticks): 60s, 500ms, 4t"; return false;
        case WaitParse::tooLong: why = "a wait is at most a day: 86400s, 86400000ms or 1573040t"; return false;
        }
        return false;
    }
    if (verb == "idle") {
        c.kind = ScriptCommand::idle;
        return needWords(0, "idle");
    }
    if (verb == "shot" || verb == "text" || verb == "vram") {
        c.kind = verb == "shot" ? ScriptCommand::shot : verb == "text" ? ScriptCommand::text : ScriptCommand::vram;
        if (rest.empty()) {
            why = "expected: " + verb + " FILE";
            return false;
        }
        c.argument = rest;
        return true;
    }
    why = "unknown command \"" + verb + "\"";
    return false;
}

bool writeFile(const std::string& path, const void* data, std::size_t size, std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    out.close();
    if (!out) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace

ParsedScript parseScript(std::istream& in) {
    ParsedScript script;
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        ScriptCommand c{};
        c.line = number;
        std::string why;
        if (!parseLine(line, c, why)) {
            script.error = "line " + std::to_string(number) + ": " + why;
            script.commands.clear();
            return script;
        }
        script.commands.push_back(std::move(c));
    }
    return script;
}

bool runScript(Session& session, const ParsedScript& script, std::string* error) {
    HeadlessDriver user(session);
    auto failed = [&](const ScriptCommand& c, const std::string& why) {
        *error = "line " + std::to_string(c.line) + ": " + why;
        return false;
    };
    auto settled = [&](const ScriptCommand& c, bool ok) {
        return ok || failed(c, "the program did not wait for input in time "
                                      "(one that never does runs in a wait: begin the script with wait 1s)");
    };
    // A script that begins with a wait gives the program that time from
    // its start: one that never waits for input (a demo drawing for ever)
    // would not settle first.
    bool waitsFirst = !script.commands.empty() && script.commands.front().kind == ScriptCommand::wait;
    if (!waitsFirst && !settled(script.commands.empty() ? ScriptCommand{} : script.commands.front(), user.idle()))
        return false;
    for (const ScriptCommand& c : script.commands) {
        // The session is over when its first program ends: the lines after
        // that have no program to give their input to.
        if (session.ended()) break;
        bool ok = true;
        switch (c.kind) {
        case ScriptCommand::key:
            try {
                ok = c.argument.empty() ? user.keyWord(c.word) : user.key(c.argument);
            } catch (const std::invalid_argument& e) {
                return failed(c, e.what());
            }
            break;
        case ScriptCommand::type: ok = user.type(c.argument); break;
        case ScriptCommand::move: ok = user.move(c.x, c.y); break;
        case ScriptCommand::click: ok = user.click(c.button, c.x, c.y); break;
        case ScriptCommand::press: ok = user.press(c.button); break;
        case ScriptCommand::release: ok = user.release(c.button); break;
        case ScriptCommand::wait: ok = c.ticks ? user.waitTicks(c.ticks) : user.waitClocks(c.clocks); break;
        case ScriptCommand::idle: ok = user.idle(); break;
        case ScriptCommand::shot: {
            std::string why;
            if (!writePng(c.argument, user.shot(), &why)) return failed(c, why);
            break;
        }
        case ScriptCommand::text: {
            std::string text = user.screenText();
            if (!writeFile(c.argument, text.data(), text.size(), error)) return false;
            break;
        }
        case ScriptCommand::vram: {
            std::vector<uint8_t> bytes = user.screenMemory();
            if (!writeFile(c.argument, bytes.data(), bytes.size(), error)) return false;
            break;
        }
        }
        if (!settled(c, ok)) return false;
    }
    return true;
}
