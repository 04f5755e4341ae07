// What the parts of the command interpreter share: the run's state, the
// text and console helpers, drives and paths, the environment block, the
// find buffer's entries, and the routines of each part. The parts are
// command_interpreter.cpp (the run, the prompt, the dispatch of a command
// and the program search), command_line.cpp (expansion, redirection and
// pipes), batch_control.cpp (batch files and their commands),
// file_commands.cpp (files and folders) and system_commands.cpp (the
// environment, the prompt, the clock, the version). Not for other programs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_services.h"

namespace command {

// ---------------------------------------------------------------- capacities

constexpr std::size_t kMaxLineChars = 127;       // DOS's line buffer: 127 characters and the carriage return
constexpr std::size_t kMaxTailChars = 126;       // what fits after the length byte at PSP:81h
constexpr std::size_t kMaxBatchDepth = 16;       // batch files open at once through CALL
constexpr int kBatchParameters = 10;             // %0..%9
constexpr std::size_t kBatchReadChunk = 128;     // bytes read from a batch file at a time
constexpr std::size_t kCurrentDirBytes = 64;     // what 47h writes
constexpr std::size_t kLabelChars = 8;           // GOTO compares a label's first eight characters

constexpr uint8_t BELL = 0x07;
constexpr uint8_t END_OF_TEXT = 0x1A;            // Ctrl-Z: a text file ends here

// Messages shared by several parts, in DOS's words.
constexpr char MSG_BAD_COMMAND[] = "Bad command or file name";
constexpr char MSG_INVALID_DRIVE[] = "Invalid drive specification";
constexpr char MSG_INVALID_DIRECTORY[] = "Invalid directory";
constexpr char MSG_FILE_NOT_FOUND[] = "File not found";
constexpr char MSG_PATH_NOT_FOUND[] = "Path not found";
constexpr char MSG_ACCESS_DENIED[] = "Access denied";
constexpr char MSG_SYNTAX[] = "Syntax error";
constexpr char MSG_PARAMETER_MISSING[] = "Required parameter missing";
constexpr char MSG_TOO_MANY_PARAMETERS[] = "Too many parameters";
constexpr char MSG_INVALID_PARAMETER[] = "Invalid parameter";
constexpr char MSG_ENVIRONMENT_FULL[] = "Out of environment space";
constexpr char MSG_FILE_CREATION[] = "File creation error";
constexpr char MSG_PAUSE[] = "Press any key to continue . . .";

// ---------------------------------------------------------------- the run's state

struct BatchFrame {
    std::string path;                      // canonical DOS path: a CD inside does not lose it
    uint32_t offset = 0;                   // where its next line starts
    bool atEnd = false;                    // its Ctrl-Z has been read
    std::vector<std::string> parameters;   // [0] the name as given, then every word of the tail
    std::size_t shifted = 0;               // SHIFTs so far: %n is parameters[shifted + n]
};

struct InterpreterRun {
    uint16_t psp = 0;
    bool echoOn = true;
    bool echoBeforeBatch = true;        // what the echo returns to when the outermost batch file ends
    std::vector<BatchFrame> batches;    // innermost last
    uint8_t lastCode = 0;               // ERRORLEVEL: the last program's exit code
    bool exitRequested = false;
    uint8_t exitCode = 0;
    bool sessionShell = false;          // the session's, after a launch: a menu leaving nothing queued ends it
    bool breakPressed = false;          // Ctrl-C ended a program the interpreter ran
    bool inFor = false;                 // a FOR's command runs: FOR may not nest
    uint8_t find[findBuffer::size] = {};   // the interpreter's own find buffer
};

// Thrown by the interpreter's Ctrl-C handler when the break came while the
// interpreter itself ran (its output, PAUSE, a question): the command is
// abandoned where it stands, as DOS's interpreter abandons it, and the
// line's caller takes it up. Only native frames lie between the two.
struct CommandBroken {};

// ---------------------------------------------------------------- text and the console

struct InterpreterRun;

char upper(char c);
std::string upperCase(std::string_view s);
bool isBlank(char c);
// The characters that end a command's name, as DOS splits a line.
bool isDelimiter(char c);
// The separators between a batch file's parameters and FOR's set.
bool isSeparator(char c);
std::string_view trimmed(std::string_view s);
bool sameText(std::string_view a, std::string_view b);
// Takes the next blank-separated word off the front of s.
std::string_view takeWord(std::string_view& s);
// The words of a command's arguments, switches (from "/" on) set apart.
struct Arguments {
    std::vector<std::string> words;
    std::string switches;   // the letters after each "/", upper case: "/W/p" gives "WP"
};
Arguments splitArguments(std::string_view args);

// To standard output, as DOS's interpreter writes all it says.
void put(std::string_view text);
void putLine(std::string_view text);
// DOS's message that a program, folder or drive is not there, told to the
// session too when a batch file's line named it (dosBatchCommandFailed),
// so a launch that went wrong is shown where the user looks.
void putNotFound(const InterpreterRun& run, std::string_view message, std::string_view missing);

// Whether standard input is still the keyboard.
bool inputIsConsole();
// A key for PAUSE and the listings' pauses: from standard input, with
// DOS's look for Ctrl-C.
void waitForKey();
// A line typed for a question (standard input, DOS's line editing); at most
// the room given.
std::string readAnswer(std::size_t room);
// A Y/N question asked until it is answered by a line starting Y or N.
bool askYesNo(std::string_view question);

// ---------------------------------------------------------------- drives and paths

char currentDriveLetter();
// The current directory of a drive ('A'..'Z'), without drive or leading
// backslash; nothing when the drive does not exist.
std::optional<std::string> currentDirOf(char driveLetter);
// A DOS path made whole: drive, root and the components, with "." and ".."
// taken out, as the kernel reads it.
std::string absoluteDosPath(std::string_view path);
// The folder part of a path as typed, up to and with its last "\" or ":".
std::string_view folderPart(std::string_view path);
std::string inFolder(std::string_view folder, std::string_view name);
bool hasWildcard(std::string_view s);
// Whether the path names a folder: a drive, a root, ".", "..", or a
// folder found there.
bool namesFolder(InterpreterRun& run, std::string_view path);

// ---------------------------------------------------------------- the environment block

std::vector<std::string> readEnvironment(const InterpreterRun& run);
std::string variable(const InterpreterRun& run, std::string_view name);
// An empty value removes the variable. False when the block is full.
bool setVariable(const InterpreterRun& run, const std::string& name, std::string_view value);

// ---------------------------------------------------------------- the find buffer

struct FoundEntry {
    std::string name;   // "NAME.EXT" as the directory holds it
    uint8_t attributes = 0;
    uint32_t size = 0;
    uint16_t date = 0, time = 0;
};
FoundEntry foundEntry(const uint8_t* findBufferBytes);
// The entries a pattern finds with the attributes given (0: plain files,
// read-only ones included), in the order find gives them.
std::vector<FoundEntry> findAll(InterpreterRun& run, std::string_view pattern, uint8_t attributes);

// An 8.3 name made from a name and a pattern as REN and COPY make it: each
// "?" of the pattern (a "*" stands for "?"s to the end of its part) takes
// the name's character there.
std::string nameByPattern(std::string_view name, std::string_view pattern);

// ---------------------------------------------------------------- running commands

using BuiltinRoutine = void (*)(InterpreterRun& run, std::string_view args);

// A whole line as typed or read from a batch file: "@", pipes and
// redirections, then the command.
void execute(InterpreterRun& run, std::string_view line);
// One command with its redirections already applied: a drive change, a
// built-in or a program. IF, FOR and CALL run theirs through it.
void executeCommand(InterpreterRun& run, std::string_view line);
// A program or batch file found by its command word.
void runCommandWord(InterpreterRun& run, std::string_view word, std::string_view tail, bool called);
std::string promptText(const InterpreterRun& run);

// ---------------------------------------------------------------- command_line.cpp

// %0..%9, %% and %NAME% replaced as DOS replaces them in a batch line.
std::string expandBatchLine(const InterpreterRun& run, const BatchFrame& f, std::string_view raw);

// The redirections of one command, taken out of its text.
struct Redirections {
    std::string input;    // "<" the file standard input reads
    std::string output;   // ">" or ">>" the file standard output goes to
    bool append = false;  // ">>"
    bool bad = false;     // an operator without a name after it
};
std::string takeRedirections(std::string_view segment, Redirections& r);
// The line cut at its pipes, each part as it stands.
std::vector<std::string> splitPipeline(std::string_view line);

// Handles 0 and 1 pointed at files for one command, given back by the
// destructor. Each redirect is false, after DOS's message, when its file
// cannot be opened or made; the command is then not run.
class StandardHandles {
public:
    StandardHandles() = default;
    ~StandardHandles();
    StandardHandles(const StandardHandles&) = delete;
    StandardHandles& operator=(const StandardHandles&) = delete;
    bool redirectInput(std::string_view name);
    bool redirectOutput(std::string_view name, bool append);

private:
    int savedInput_ = -1;
    int savedOutput_ = -1;
};

// A line's pipeline run part by part, each part with its redirections;
// one part's output goes to a temporary file (in the folder TEMP names, or
// the current one) that the next part reads, and is removed after it.
void runPipeline(InterpreterRun& run, const std::vector<std::string>& parts);

// ---------------------------------------------------------------- batch_control.cpp

void startBatch(InterpreterRun& run, const std::string& path, std::string_view given, std::string_view tail,
                bool called);
void runBatchLine(InterpreterRun& run);
void endAllBatches(InterpreterRun& run);
// After a Ctrl-C (breakPressed): inside a batch file, "Terminate batch job
// (Y/N)?", Y ending every batch file open, N going on with the next line.
void answerBreak(InterpreterRun& run);

void callCommand(InterpreterRun& run, std::string_view args);
void echoCommand(InterpreterRun& run, std::string_view args);
void forCommand(InterpreterRun& run, std::string_view args);
void gotoCommand(InterpreterRun& run, std::string_view args);
void ifCommand(InterpreterRun& run, std::string_view args);
void pauseCommand(InterpreterRun& run, std::string_view args);
void remark(InterpreterRun& run, std::string_view args);
void shiftCommand(InterpreterRun& run, std::string_view args);

// ---------------------------------------------------------------- file_commands.cpp

void changeDirectory(InterpreterRun& run, std::string_view args);
void copyCommand(InterpreterRun& run, std::string_view args);
void deleteCommand(InterpreterRun& run, std::string_view args);
void listDirectory(InterpreterRun& run, std::string_view args);
void makeDirectory(InterpreterRun& run, std::string_view args);
void removeDirectory(InterpreterRun& run, std::string_view args);
void renameCommand(InterpreterRun& run, std::string_view args);
void trueNameCommand(InterpreterRun& run, std::string_view args);
void typeFile(InterpreterRun& run, std::string_view args);
void volumeCommand(InterpreterRun& run, std::string_view args);

// ---------------------------------------------------------------- system_commands.cpp

void breakCommand(InterpreterRun& run, std::string_view args);
void clearScreen(InterpreterRun& run, std::string_view args);
void cttyCommand(InterpreterRun& run, std::string_view args);
void loadHighCommand(InterpreterRun& run, std::string_view args);
void dateCommand(InterpreterRun& run, std::string_view args);
void exitCommand(InterpreterRun& run, std::string_view args);
void pathCommand(InterpreterRun& run, std::string_view args);
void promptCommand(InterpreterRun& run, std::string_view args);
void setCommand(InterpreterRun& run, std::string_view args);
void timeCommand(InterpreterRun& run, std::string_view args);
void verifyCommand(InterpreterRun& run, std::string_view args);
void versionCommand(InterpreterRun& run, std::string_view args);

}  // namespace command
