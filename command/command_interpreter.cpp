// The command interpreter: the prompt and its line input, the built-in
// commands, the search for programs along PATH, and batch files read line
// by line. Depends on the DOS and firmware services only, and on the
// interpreter's environment block in machine memory, which its children
// inherit. Allocates, for one run, the open batch files' frames and the
// line being worked on.
#include "command/command_interpreter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "platform/little_endian.h"
#include "platform/native_programs.h"
#include "platform/pc_firmware.h"

namespace {

// ---------------------------------------------------------------- capacities

constexpr std::size_t kMaxLineChars = 127;       // DOS's line buffer: 127 characters and the carriage return
constexpr std::size_t kMaxTailChars = 126;       // what fits after the length byte at PSP:81h
constexpr std::size_t kMaxBatchDepth = 16;       // batch files open at once through CALL
constexpr int kBatchParameters = 10;             // %0..%9
constexpr std::size_t kBatchReadChunk = 128;     // bytes read from a batch file at a time
constexpr uint16_t kImageParagraphs = 256;       // 4 KiB of its own
constexpr uint16_t kResidentParagraphs = psp::size / 16 + kImageParagraphs;   // the rest goes to what it runs
constexpr std::size_t kCurrentDirBytes = 64;     // what 47h writes

constexpr uint8_t BELL = 0x07;
constexpr uint8_t END_OF_TEXT = 0x1A;            // Ctrl-Z: a text file ends here

constexpr char BANNER[] = "Z.B. virtual PC command interpreter";
constexpr char MSG_BAD_COMMAND[] = "Bad command or file name";
constexpr char MSG_INVALID_DRIVE[] = "Invalid drive specification";
constexpr char MSG_INVALID_DIRECTORY[] = "Invalid directory";
constexpr char MSG_FILE_NOT_FOUND[] = "File not found";
constexpr char MSG_ACCESS_DENIED[] = "Access denied";
constexpr char MSG_TOO_BIG[] = "Program too big to fit in memory";
constexpr char MSG_SYNTAX[] = "Syntax error";
constexpr char MSG_ENVIRONMENT_FULL[] = "Out of environment space";
constexpr char MSG_BATCH_MISSING[] = "Batch file missing";
constexpr char MSG_NESTING[] = "Batch files nested too deeply";
constexpr char MSG_NO_PATH[] = "No Path";
constexpr char MSG_PARAMETER_MISSING[] = "Required parameter missing";
constexpr char MSG_PAUSE[] = "Press any key to continue . . .";

constexpr std::string_view MENU_PROGRAM = "ZBMENU.EXE";
constexpr uint8_t SESSION_START_FAILED = 1;      // the exit code when the session's program cannot run
// The extensions a name without one is tried with, in each folder, in order.
constexpr std::array<std::string_view, 3> PROGRAM_EXTENSIONS = {".COM", ".EXE", ".BAT"};

// ---------------------------------------------------------------- the run's state

struct BatchFrame {
    std::string path;                                   // canonical DOS path: a CD inside does not lose it
    uint32_t offset = 0;                                // where its next line starts
    bool atEnd = false;                                 // its Ctrl-Z has been read
    std::array<std::string, kBatchParameters> parameters;   // %0 the name as given, %1..%9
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
    bool breakPressed = false;          // Ctrl-C seen by DOS while the interpreter itself ran
    uint8_t find[findBuffer::size] = {};   // the interpreter's own find buffer
};

// The innermost interpreter running, for its Ctrl-C handler.
InterpreterRun* activeRun = nullptr;

// ---------------------------------------------------------------- text

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string upperCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The characters that end a command's name, as DOS splits a line.
bool isDelimiter(char c) { return isBlank(c) || c == ',' || c == ';' || c == '=' || c == '+' || c == '/'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// Takes the next blank-separated word off the front of s.
std::string_view takeWord(std::string_view& s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    std::size_t end = 0;
    while (end < s.size() && !isBlank(s[end])) ++end;
    std::string_view word = s.substr(0, end);
    s.remove_prefix(end);
    return word;
}

void put(std::string_view text) {
    for (char c : text) dosWriteChar(uint8_t(c));
}

void putLine(std::string_view text) {
    put(text);
    put("\r\n");
}

// ---------------------------------------------------------------- drives and paths

char currentDriveLetter() { return char('A' + dosGetCurrentDrive()); }

// The current directory of a drive ('A'..'Z'), without drive or leading
// backslash; nothing when the drive does not exist.
std::optional<std::string> currentDirOf(char driveLetter) {
    char dir[kCurrentDirBytes] = {};
    if (!dosGetCurrentDir(uint8_t(driveLetter - 'A' + 1), dir).ok()) return std::nullopt;
    return std::string(dir);
}

std::string promptText() {
    char drive = currentDriveLetter();
    return std::string(1, drive) + ":\\" + currentDirOf(drive).value_or("") + ">";
}

// A DOS path made whole: drive, root and the components, with "." and ".."
// taken out, as the kernel reads it. Batch frames keep this form.
std::string absoluteDosPath(std::string_view path) {
    char drive = currentDriveLetter();
    if (path.size() >= 2 && path[1] == ':') {
        drive = upper(path[0]);
        path.remove_prefix(2);
    }
    std::string joined;
    if (path.empty() || path.front() != '\\') {
        joined = currentDirOf(drive).value_or("");
        joined += '\\';
    }
    joined += path;
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= joined.size()) {
        std::size_t end = joined.find('\\', begin);
        if (end == std::string::npos) end = joined.size();
        std::string part = upperCase(std::string_view(joined).substr(begin, end - begin));
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        begin = end + 1;
    }
    std::string out(1, drive);
    out += ":\\";
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "\\" : "") + parts[i];
    return out;
}

// ---------------------------------------------------------------- the environment block

// The interpreter keeps its variables where DOS keeps them, in the block at
// PSP:2Ch, so the programs it runs get a copy of them.
struct EnvironmentBlock {
    uint8_t* bytes = nullptr;
    std::size_t capacity = 0;
};

EnvironmentBlock environmentBlock(const InterpreterRun& run) {
    uint16_t segment = get16(memoryAt(run.psp, psp::environment));
    if (segment == 0) return {};
    uint16_t paragraphs = get16(memoryAt(uint16_t(segment - 1), mcb::paragraphs));
    return {memoryAt(segment, 0), std::size_t(paragraphs) * 16};
}

std::vector<std::string> readEnvironment(const InterpreterRun& run) {
    std::vector<std::string> entries;
    EnvironmentBlock env = environmentBlock(run);
    std::size_t i = 0;
    while (i < env.capacity && env.bytes[i] != 0) {
        std::size_t start = i;
        while (i < env.capacity && env.bytes[i] != 0) ++i;
        entries.emplace_back(reinterpret_cast<const char*>(env.bytes + start), i - start);
        ++i;
    }
    return entries;
}

bool writeEnvironment(const InterpreterRun& run, const std::vector<std::string>& entries) {
    EnvironmentBlock env = environmentBlock(run);
    std::size_t needed = 1;   // the empty string that ends the block
    for (const std::string& e : entries) needed += e.size() + 1;
    if (needed > env.capacity) return false;
    std::size_t at = 0;
    for (const std::string& e : entries) {
        std::memcpy(env.bytes + at, e.data(), e.size());
        at += e.size();
        env.bytes[at++] = 0;
    }
    std::memset(env.bytes + at, 0, env.capacity - at);
    return true;
}

std::string variable(const InterpreterRun& run, std::string_view name) {
    for (const std::string& e : readEnvironment(run)) {
        std::size_t eq = e.find('=');
        if (eq != std::string::npos && sameText(std::string_view(e).substr(0, eq), name)) return e.substr(eq + 1);
    }
    return {};
}

// An empty value removes the variable. False when the block is full.
bool setVariable(const InterpreterRun& run, const std::string& name, std::string_view value) {
    std::vector<std::string> entries = readEnvironment(run);
    std::vector<std::string> kept;
    for (std::string& e : entries) {
        std::size_t eq = e.find('=');
        if (eq == std::string::npos || !sameText(std::string_view(e).substr(0, eq), name)) kept.push_back(std::move(e));
    }
    if (!value.empty()) kept.push_back(name + "=" + std::string(value));
    return writeEnvironment(run, kept);
}

// ---------------------------------------------------------------- line input

// Reads a line as DOS's buffered input does: the keys echoed as they come,
// Backspace takes one back, Escape starts the line again, Enter ends it.
// Ctrl-C cancels the line, which then comes back empty.
std::string readLine(InterpreterRun& run) {
    std::string line;
    for (;;) {
        uint8_t c = run.breakPressed ? keyChar::ctrlC : uint8_t(keyboardRead() & 0xFF);
        if (c == keyChar::enter) {
            put("\r\n");
            return line;
        }
        if (c == keyChar::ctrlC) {
            run.breakPressed = false;
            put("^C\r\n");
            return {};
        }
        if (c == keyChar::backspace) {
            if (!line.empty()) {
                line.pop_back();
                put("\b \b");
            }
        } else if (c == keyChar::escape) {
            line.clear();
            put("\\\r\n");
        } else if (c >= 0x20) {
            if (line.size() >= kMaxLineChars) {
                dosWriteChar(BELL);
                continue;
            }
            line.push_back(char(c));
            dosWriteChar(c);
        }
        // Keys without a character (function keys, arrows) and other
        // control codes are not part of a command line.
    }
}

// ---------------------------------------------------------------- finding programs

struct FoundEntry {
    std::string name;   // "NAME.EXT" as the directory holds it
    uint8_t attributes = 0;
    uint32_t size = 0;
    uint16_t date = 0, time = 0;
};

FoundEntry foundEntry(const uint8_t* b) {
    FoundEntry e;
    e.name = reinterpret_cast<const char*>(b + findBuffer::name);
    e.attributes = b[findBuffer::attribute];
    e.size = uint32_t(b[findBuffer::fileSize] | b[findBuffer::fileSize + 1] << 8 | b[findBuffer::fileSize + 2] << 16 |
                      uint32_t(b[findBuffer::fileSize + 3]) << 24);
    e.time = uint16_t(b[findBuffer::time] | b[findBuffer::time + 1] << 8);
    e.date = uint16_t(b[findBuffer::date] | b[findBuffer::date + 1] << 8);
    return e;
}

bool hasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

std::string inFolder(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '\\' && out.back() != ':') out += '\\';
    return out + std::string(name);
}

struct FoundProgram {
    std::string path;    // canonical DOS path
    bool batch = false;
};

// The folders a command is looked for in: its own when it names one, or
// the current directory and then each folder of PATH.
std::vector<std::string> searchFolders(std::string_view path, std::string_view command) {
    std::size_t cut = command.find_last_of(":\\");
    if (cut != std::string_view::npos) return {std::string(command.substr(0, cut + 1))};
    std::vector<std::string> folders = {""};
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find(';', begin);
        if (end == std::string::npos) end = path.size();
        std::string_view folder = trimmed(std::string_view(path).substr(begin, end - begin));
        if (!folder.empty()) folders.emplace_back(folder);
        begin = end + 1;
    }
    return folders;
}

// The search of a command word along a PATH value, with find as the find
// buffer it leaves set.
std::optional<FoundProgram> findProgramAlong(std::string_view command, std::string_view path, uint8_t* find) {
    if (command.empty() || hasWildcard(command)) return std::nullopt;
    std::size_t cut = command.find_last_of(":\\");
    std::string_view name = cut == std::string_view::npos ? command : command.substr(cut + 1);
    if (name.empty()) return std::nullopt;
    bool extensionGiven = name.find('.') != std::string_view::npos;
    dosSetDta(find);
    for (const std::string& folder : searchFolders(path, command)) {
        for (std::size_t i = 0; i < (extensionGiven ? 1 : PROGRAM_EXTENSIONS.size()); ++i) {
            std::string candidate(name);
            if (!extensionGiven) candidate += PROGRAM_EXTENSIONS[i];
            if (!dosFindFirst(inFolder(folder, candidate), 0).ok()) continue;
            FoundEntry e = foundEntry(find);
            std::string found = absoluteDosPath(inFolder(folder, e.name));
            std::size_t dot = e.name.rfind('.');
            bool batch = dot != std::string::npos && e.name.substr(dot) == ".BAT";
            return FoundProgram{found, batch};
        }
    }
    return std::nullopt;
}

std::optional<FoundProgram> findProgram(InterpreterRun& run, std::string_view command) {
    return findProgramAlong(command, variable(run, "PATH"), run.find);
}

// ---------------------------------------------------------------- running

void execute(InterpreterRun& run, std::string_view line);

void reportExecFailure(uint16_t error) {
    switch (error) {
    case dosError::accessDenied: putLine(MSG_ACCESS_DENIED); break;
    case dosError::insufficientMemory: putLine(MSG_TOO_BIG); break;
    case dosError::invalidFormat: putLine(dosExecRefusedDamagedExe() ? "Error in EXE file" : MSG_BAD_COMMAND); break;
    default: putLine(MSG_BAD_COMMAND); break;
    }
}

bool endsWithName(std::string_view path, std::string_view name) {
    return path.size() >= name.size() + 1 && sameText(path.substr(path.size() - name.size()), name) &&
           path[path.size() - name.size() - 1] == '\\';
}

// False, after the message, when the program could not be run.
bool runProgram(InterpreterRun& run, const std::string& path, std::string_view tail) {
    DosResult r = dosExec(path, tail.substr(0, kMaxTailChars));
    if (r.carry) {
        reportExecFailure(r.ax);
        return false;
    }
    run.lastCode = uint8_t(dosGetReturnCode() & 0xFF);
    // The menu left without queueing a launch: the session's shell has done
    // its work, and the session ends with the menu's code.
    if (run.sessionShell && endsWithName(path, MENU_PROGRAM) && !keyboardPeek(nullptr)) {
        run.exitRequested = true;
        run.exitCode = run.lastCode;
        run.batches.clear();
    }
    return true;
}

// %1..%9 are split from the tail at blanks and at DOS's other separators.
BatchFrame newBatchFrame(const std::string& path, std::string_view given, std::string_view tail) {
    BatchFrame f;
    f.path = path;
    f.parameters[0] = std::string(given);
    int n = 1;
    std::size_t i = 0;
    while (n < kBatchParameters && i < tail.size()) {
        while (i < tail.size() && (isBlank(tail[i]) || tail[i] == ',' || tail[i] == ';' || tail[i] == '=')) ++i;
        std::size_t start = i;
        while (i < tail.size() && !(isBlank(tail[i]) || tail[i] == ',' || tail[i] == ';' || tail[i] == '=')) ++i;
        if (i > start) f.parameters[n++] = std::string(tail.substr(start, i - start));
    }
    return f;
}

// A batch file named in a batch file without CALL takes the place of the
// one that named it; with CALL it runs and the caller goes on after it.
void startBatch(InterpreterRun& run, const std::string& path, std::string_view given, std::string_view tail,
                bool called) {
    if (run.batches.empty()) run.echoBeforeBatch = run.echoOn;
    if (called || run.batches.empty()) {
        if (run.batches.size() >= kMaxBatchDepth) {
            putLine(MSG_NESTING);
            return;
        }
        run.batches.push_back(newBatchFrame(path, given, tail));
    } else {
        run.batches.back() = newBatchFrame(path, given, tail);
    }
}

void runCommandWord(InterpreterRun& run, std::string_view word, std::string_view tail, bool called) {
    std::optional<FoundProgram> found = findProgram(run, word);
    if (!found) {
        putLine(MSG_BAD_COMMAND);
        return;
    }
    if (found->batch) startBatch(run, found->path, word, tail, called);
    else runProgram(run, found->path, tail);
}

// ---------------------------------------------------------------- batch files

enum class BatchRead : uint8_t { line, end, missing };

// Opens the batch file afresh for each line, as DOS does, so the file is
// not held open while the programs it starts run.
BatchRead readBatchLine(BatchFrame& f, std::string& line) {
    line.clear();
    DosResult h = dosOpen(f.path, 0);
    if (!h.ok()) return BatchRead::missing;
    uint16_t handle = h.ax;
    BatchRead result = BatchRead::end;
    if (!f.atEnd && dosSeek(handle, 0, int32_t(f.offset)).ok()) {
        uint8_t chunk[kBatchReadChunk];
        bool done = false;
        while (!done) {
            DosResult r = dosRead(handle, chunk, sizeof chunk);
            if (!r.ok() || r.ax == 0) break;
            for (uint16_t i = 0; i < r.ax && !done; ++i) {
                uint8_t c = chunk[i];
                if (c == END_OF_TEXT) {
                    // Nothing after it is ever read.
                    done = true;
                    f.atEnd = true;
                    break;
                }
                ++f.offset;
                result = BatchRead::line;
                if (c == '\n') done = true;
                else if (c != '\r' && line.size() < kMaxLineChars) line.push_back(char(c));
            }
        }
    }
    dosClose(handle);
    return result;
}

// %0..%9, %% and %NAME% replaced as DOS replaces them in a batch line.
std::string expandLine(const InterpreterRun& run, const BatchFrame& f, std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c != '%' || i + 1 >= raw.size()) {
            out.push_back(c);
            continue;
        }
        char next = raw[i + 1];
        if (next == '%') {
            out.push_back('%');
            ++i;
        } else if (next >= '0' && next <= '9') {
            out += f.parameters[next - '0'];
            ++i;
        } else {
            std::size_t close = raw.find('%', i + 1);
            if (close == std::string_view::npos) {
                out.push_back(c);
                continue;
            }
            out += variable(run, raw.substr(i + 1, close - i - 1));
            i = close;
        }
    }
    return out;
}

void endAllBatches(InterpreterRun& run) {
    run.batches.clear();
    run.echoOn = run.echoBeforeBatch;
}

void runBatchLine(InterpreterRun& run) {
    if (run.breakPressed) {
        run.breakPressed = false;
        put("^C\r\n");
        endAllBatches(run);
        return;
    }
    BatchFrame& f = run.batches.back();
    std::string raw;
    switch (readBatchLine(f, raw)) {
    case BatchRead::missing:
        putLine(MSG_BATCH_MISSING);
        endAllBatches(run);
        return;
    case BatchRead::end:
        run.batches.pop_back();
        if (run.batches.empty()) run.echoOn = run.echoBeforeBatch;
        return;
    case BatchRead::line: break;
    }
    std::string line = expandLine(run, f, raw);
    std::string_view text = trimmed(line);
    if (text.empty() || text.front() == ':') return;   // blank lines and labels
    if (run.echoOn && text.front() != '@') {
        put("\r\n");
        put(promptText());
        putLine(text);
    }
    execute(run, text);
}

// ---------------------------------------------------------------- built-in commands

using BuiltinRoutine = void (*)(InterpreterRun& run, std::string_view args);

void changeDirectory(InterpreterRun&, std::string_view args) {
    args = trimmed(args);
    if (args.empty() || (args.size() == 2 && args[1] == ':')) {
        char drive = args.empty() ? currentDriveLetter() : upper(args[0]);
        std::optional<std::string> dir = drive >= 'A' && drive <= 'Z' ? currentDirOf(drive) : std::nullopt;
        if (!dir) putLine(MSG_INVALID_DRIVE);
        else putLine(std::string(1, drive) + ":\\" + *dir);
        return;
    }
    DosResult r = dosChangeDir(std::string(args));
    if (r.ok()) return;
    putLine(r.ax == dosError::invalidDrive ? MSG_INVALID_DRIVE : MSG_INVALID_DIRECTORY);
}

void clearScreen(InterpreterRun&, std::string_view) { videoSetMode(videoMode::text); }

std::string formatEntry(const FoundEntry& e) {
    std::string_view name = e.name;
    // "." and ".." are names without an extension.
    std::size_t dot = name == "." || name == ".." ? std::string_view::npos : name.find('.');
    std::string base(name.substr(0, dot));
    std::string ext = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
    char size[16];
    if (e.attributes & dosAttr::directory) std::snprintf(size, sizeof size, "%-10s", "<DIR>");
    else std::snprintf(size, sizeof size, "%10lu", static_cast<unsigned long>(e.size));
    int year = (1980 + (e.date >> 9)) % 100, month = (e.date >> 5) & 0x0F, day = e.date & 0x1F;
    int hour = e.time >> 11, minute = (e.time >> 5) & 0x3F;
    char line[80];
    std::snprintf(line, sizeof line, "%-8s %-3s %s %02d-%02d-%02d  %2d:%02d%c", base.c_str(), ext.c_str(), size, month,
                  day, year, hour % 12 == 0 ? 12 : hour % 12, minute, hour < 12 ? 'a' : 'p');
    return line;
}

void listDirectory(InterpreterRun& run, std::string_view args) {
    std::string pattern;
    std::string_view rest = args;
    for (std::string_view word = takeWord(rest); !word.empty(); word = takeWord(rest))
        if (word.front() != '/' && pattern.empty()) pattern = word;
    dosSetDta(run.find);
    if (pattern.empty() || pattern.back() == '\\' || pattern.back() == ':') {
        pattern += "*.*";
    } else if (!hasWildcard(pattern)) {
        // A folder lists its entries; a name without extension all of its kind.
        if (pattern == "." || pattern == ".." ||
            (dosFindFirst(pattern, dosAttr::directory).ok() && (foundEntry(run.find).attributes & dosAttr::directory))) {
            pattern += "\\*.*";
        } else {
            std::size_t cut = pattern.find_last_of(":\\");
            std::string_view name = std::string_view(pattern).substr(cut == std::string::npos ? 0 : cut + 1);
            if (name.find('.') == std::string_view::npos) pattern += ".*";
        }
    }
    std::size_t cut = pattern.find_last_of(":\\");
    std::string folder = absoluteDosPath(cut == std::string::npos ? "" : std::string_view(pattern).substr(0, cut + 1));
    put("\r\n Directory of ");
    putLine(folder);
    put("\r\n");
    int count = 0;
    unsigned long bytes = 0;
    for (DosResult r = dosFindFirst(pattern, dosAttr::directory); r.ok(); r = dosFindNext()) {
        FoundEntry e = foundEntry(run.find);
        putLine(formatEntry(e));
        ++count;
        if (!(e.attributes & dosAttr::directory)) bytes += e.size;
    }
    if (count == 0) {
        putLine(MSG_FILE_NOT_FOUND);
        return;
    }
    char summary[64];
    std::snprintf(summary, sizeof summary, "%9d File(s) %12lu bytes", count, bytes);
    putLine(summary);
}

void typeFile(InterpreterRun&, std::string_view args) {
    std::string_view rest = args;
    std::string_view name = takeWord(rest);
    if (name.empty()) {
        putLine(MSG_PARAMETER_MISSING);
        return;
    }
    DosResult h = dosOpen(std::string(name), 0);
    if (!h.ok()) {
        putLine(MSG_FILE_NOT_FOUND);
        return;
    }
    uint8_t chunk[kBatchReadChunk];
    for (bool done = false; !done;) {
        DosResult r = dosRead(h.ax, chunk, sizeof chunk);
        if (!r.ok() || r.ax == 0) break;
        for (uint16_t i = 0; i < r.ax; ++i) {
            if (chunk[i] == END_OF_TEXT) {
                done = true;
                break;
            }
            dosWriteChar(chunk[i]);
        }
    }
    dosClose(h.ax);
}

void echoCommand(InterpreterRun& run, std::string_view args) {
    if (trimmed(args).empty()) {
        putLine(run.echoOn ? "ECHO is on" : "ECHO is off");
        return;
    }
    // One separator after ECHO belongs to the command; "ECHO." writes an
    // empty line.
    std::string_view text = args.substr(1);
    if (sameText(trimmed(text), "ON") && args.front() != '.') run.echoOn = true;
    else if (sameText(trimmed(text), "OFF") && args.front() != '.') run.echoOn = false;
    else putLine(text);
}

void remark(InterpreterRun&, std::string_view) {}

void pause(InterpreterRun&, std::string_view) {
    put(MSG_PAUSE);
    keyboardRead();
    put("\r\n");
}

void setCommand(InterpreterRun& run, std::string_view args) {
    args = trimmed(args);
    if (args.empty()) {
        for (const std::string& e : readEnvironment(run)) putLine(e);
        return;
    }
    std::size_t eq = args.find('=');
    std::string name = eq == std::string_view::npos ? std::string() : upperCase(trimmed(args.substr(0, eq)));
    if (name.empty()) {
        putLine(MSG_SYNTAX);
        return;
    }
    if (!setVariable(run, name, args.substr(eq + 1))) putLine(MSG_ENVIRONMENT_FULL);
}

void pathCommand(InterpreterRun& run, std::string_view args) {
    args = trimmed(args);
    if (!args.empty() && args.front() == '=') args = trimmed(args.substr(1));
    if (args.empty()) {
        std::string path = variable(run, "PATH");
        putLine(path.empty() ? std::string(MSG_NO_PATH) : "PATH=" + path);
        return;
    }
    std::string value = args == ";" ? std::string() : upperCase(args);
    if (!setVariable(run, "PATH", value)) putLine(MSG_ENVIRONMENT_FULL);
}

void exitCommand(InterpreterRun& run, std::string_view) {
    run.exitRequested = true;
    run.exitCode = 0;
    run.batches.clear();
}

// The name of a command, as DOS takes it off the front of a line, and
// what follows it.
struct SplitCommand {
    std::string_view word;
    std::string_view rest;   // from the character after the word on
};

SplitCommand splitCommand(std::string_view line) {
    std::size_t end = 0;
    while (end < line.size() && !isDelimiter(line[end])) ++end;
    return {line.substr(0, end), line.substr(end)};
}

void callCommand(InterpreterRun& run, std::string_view args) {
    SplitCommand c = splitCommand(trimmed(args));
    if (c.word.empty()) return;
    runCommandWord(run, c.word, c.rest, true);
}

// IF [NOT] ERRORLEVEL n, IF [NOT] EXIST file, IF [NOT] a==b, then a command.
void ifCommand(InterpreterRun& run, std::string_view args) {
    std::string_view rest = args;
    std::string_view word = takeWord(rest);
    bool negate = sameText(word, "NOT");
    if (negate) word = takeWord(rest);
    bool holds = false;
    if (sameText(word, "ERRORLEVEL")) {
        std::string_view number = takeWord(rest);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) {
            putLine(MSG_SYNTAX);
            return;
        }
        int level = 0;
        for (char d : number) level = std::min(level * 10 + (d - '0'), 256);   // past 255 no code reaches it
        holds = run.lastCode >= level;
    } else if (sameText(word, "EXIST")) {
        std::string_view file = takeWord(rest);
        dosSetDta(run.find);
        holds = !file.empty() && dosFindFirst(std::string(file), 0).ok();
    } else {
        std::size_t eq = word.find("==");
        if (eq == std::string_view::npos) {
            putLine(MSG_SYNTAX);
            return;
        }
        std::string_view right = word.substr(eq + 2);
        if (right.empty()) right = takeWord(rest);
        holds = word.substr(0, eq) == right;
    }
    if (holds != negate) execute(run, trimmed(rest));
}

struct BuiltinCommand {
    const char* name;
    BuiltinRoutine routine;
    bool keepsSpacing;   // the text after the name is taken as it stands (ECHO)
};

constexpr BuiltinCommand BUILTINS[] = {
    {"CALL", callCommand, false},   {"CD", changeDirectory, false}, {"CHDIR", changeDirectory, false},
    {"CLS", clearScreen, false},    {"DIR", listDirectory, false},  {"ECHO", echoCommand, true},
    {"EXIT", exitCommand, false},   {"IF", ifCommand, false},       {"PATH", pathCommand, false},
    {"PAUSE", pause, false},        {"REM", remark, false},         {"SET", setCommand, false},
    {"TYPE", typeFile, false},
};

// A built-in command's name stands at the front of the word, followed by
// nothing or by a character no file name may hold there: "CD\", "CD..",
// "ECHO." name CD and ECHO.
const BuiltinCommand* builtinOf(std::string_view word, std::size_t* nameLength) {
    std::size_t letters = 0;
    while (letters < word.size() && upper(word[letters]) >= 'A' && upper(word[letters]) <= 'Z') ++letters;
    if (letters < word.size() && word[letters] != '\\' && word[letters] != '.') return nullptr;
    for (const BuiltinCommand& b : BUILTINS) {
        if (sameText(word.substr(0, letters), b.name)) {
            *nameLength = letters;
            return &b;
        }
    }
    return nullptr;
}

void selectDrive(char letter) {
    uint8_t drive = uint8_t(upper(letter) - 'A');
    dosSelectDisk(drive);
    if (dosGetCurrentDrive() != drive) putLine(MSG_INVALID_DRIVE);
}

void execute(InterpreterRun& run, std::string_view line) {
    line = trimmed(line);
    while (!line.empty() && line.front() == '@') line = trimmed(line.substr(1));
    if (line.empty() || line.front() == ':') return;
    SplitCommand c = splitCommand(line);
    if (c.word.size() == 2 && c.word[1] == ':' && trimmed(c.rest).empty()) {
        char letter = upper(c.word[0]);
        if (letter >= 'A' && letter <= 'Z') selectDrive(letter);
        else putLine(MSG_INVALID_DRIVE);
        return;
    }
    std::size_t nameLength = 0;
    if (const BuiltinCommand* b = builtinOf(c.word, &nameLength)) {
        std::string_view args = line.substr(nameLength);
        b->routine(run, b->keepsSpacing ? args : trimmed(args));
        return;
    }
    runCommandWord(run, c.word, c.rest, false);
}

// ---------------------------------------------------------------- the run

// Ctrl-C while the interpreter itself runs cancels its line or its batch
// files; a program it started and that kept this handler is ended, as DOS's
// own interpreter ends it.
void onBreak(CpuRegisters&) {
    if (activeRun && dosGetPsp() == activeRun->psp) {
        activeRun->breakPressed = true;
        return;
    }
    dosTerminate(0);
}

struct ActiveRun {
    InterpreterRun* previous;
    explicit ActiveRun(InterpreterRun& run) : previous(activeRun) { activeRun = &run; }
    ~ActiveRun() { activeRun = previous; }
    ActiveRun(const ActiveRun&) = delete;
    ActiveRun& operator=(const ActiveRun&) = delete;
};

// The session's interpreter starts where the menu runs, which is where the
// installation keeps ZB.BAT; that folder goes on PATH, as an installation's
// start-up file would put it there, so "ZB" is found from whatever drive
// and folder a launched program leaves current.
void putHomeOnPath(InterpreterRun& run, const std::string& home) {
    std::string path = variable(run, "PATH");
    std::string_view rest = path;
    while (!rest.empty()) {
        std::size_t end = rest.find(';');
        std::string_view folder = trimmed(rest.substr(0, end));
        // "C:\ZB\" and "C:\ZB" are one folder; "C:\" keeps its backslash.
        if (folder.size() > 3 && folder.back() == '\\') folder.remove_suffix(1);
        if (sameText(folder, home)) return;
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    setVariable(run, "PATH", path.empty() ? home : path + ";" + home);
}

void runBatchesToTheirEnd(InterpreterRun& run) {
    while (!run.exitRequested && !run.batches.empty()) runBatchLine(run);
}

// The switch in the tail and the text after it: /C runs one command and
// ends, /K runs one and stays, /ZB runs the session's first program.
struct Switches {
    bool once = false;
    bool keep = false;
    bool session = false;
    std::string_view command;
};

Switches readSwitches(std::string_view tail) {
    Switches s;
    std::string_view t = trimmed(tail);
    if (t.size() > SESSION_SWITCH.size() && sameText(t.substr(0, SESSION_SWITCH.size()), SESSION_SWITCH) &&
        isBlank(t[SESSION_SWITCH.size()])) {
        s.session = true;
        s.command = trimmed(t.substr(SESSION_SWITCH.size()));
    } else if (t.size() >= 2 && t[0] == '/' && (upper(t[1]) == 'C' || upper(t[1]) == 'K')) {
        s.once = upper(t[1]) == 'C';
        s.keep = !s.once;
        s.command = trimmed(t.substr(2));
    }
    return s;
}

void promptLoop(InterpreterRun& run) {
    while (!run.exitRequested) {
        if (!run.batches.empty()) {
            runBatchLine(run);
            continue;
        }
        if (run.echoOn) {
            put("\r\n");
            put(promptText());
        }
        std::string line = readLine(run);
        execute(run, line);
    }
}

// The session's first program, as the header describes: run it, and after
// a launch by the menu go on as at the prompt.
int runSession(InterpreterRun& run, std::string_view command) {
    std::string home = absoluteDosPath("");
    SplitCommand c = splitCommand(command);
    std::optional<FoundProgram> found = findProgram(run, c.word);
    if (!found) {
        putLine(MSG_BAD_COMMAND);
        return SESSION_START_FAILED;
    }
    if (found->batch) {
        startBatch(run, found->path, c.word, c.rest, false);
        runBatchesToTheirEnd(run);
        return run.exitRequested ? run.exitCode : run.lastCode;
    }
    if (!runProgram(run, found->path, c.rest)) return SESSION_START_FAILED;
    bool launched = endsWithName(found->path, MENU_PROGRAM) && keyboardPeek(nullptr);
    if (!launched) return run.lastCode;
    run.sessionShell = true;
    putHomeOnPath(run, home);
    promptLoop(run);
    return run.exitCode;
}

}  // namespace

int commandMain(std::string_view commandTail) {
    InterpreterRun run;
    run.psp = dosGetPsp();
    run.batches.reserve(kMaxBatchDepth);
    ActiveRun active(run);
    dosResizeBlock(run.psp, kResidentParagraphs);
    dosSetDta(run.find);
    dosSetVector(0x23, nativeVector(onBreak));

    Switches s = readSwitches(commandTail);
    if (s.session) return runSession(run, s.command);
    if (s.once) {
        execute(run, s.command);
        runBatchesToTheirEnd(run);
        return run.exitRequested ? run.exitCode : run.lastCode;
    }
    if (s.keep) execute(run, s.command);
    else if (trimmed(commandTail).empty()) putLine(BANNER);
    promptLoop(run);
    return run.exitCode;
}

CommandLookup lookUpCommand(std::string_view line, std::string_view path) {
    CommandLookup out;
    // The same steps and order as execute, with nothing carried out.
    line = trimmed(line);
    while (!line.empty() && line.front() == '@') line = trimmed(line.substr(1));
    if (line.empty() || line.front() == ':') return out;
    SplitCommand c = splitCommand(line);
    if (c.word.size() == 2 && c.word[1] == ':' && trimmed(c.rest).empty()) {
        out.kind = CommandLookup::driveChange;
        out.name = std::string(1, upper(c.word[0])) + ":";
        return out;
    }
    std::size_t nameLength = 0;
    if (const BuiltinCommand* b = builtinOf(c.word, &nameLength)) {
        std::string_view args = line.substr(nameLength);
        out.kind = CommandLookup::builtin;
        out.name = b->name;
        out.arguments = b->keepsSpacing ? args : trimmed(args);
        return out;
    }
    uint8_t find[findBuffer::size] = {};
    uint8_t* previousDta = dosGetDta();
    std::optional<FoundProgram> found = findProgramAlong(c.word, path, find);
    dosSetDta(previousDta);
    out.arguments = c.rest;
    if (!found) {
        out.kind = CommandLookup::notFound;
        out.name = c.word;
        return out;
    }
    out.kind = found->batch ? CommandLookup::batchFile : CommandLookup::program;
    out.name = found->path;
    return out;
}

void registerCommandInterpreter() { registerNativeProgram("COMMAND.COM", commandMain, kImageParagraphs); }
