// The interpreter's helpers: text, its console output and questions, drives
// and paths, the environment block in machine memory (which its children
// inherit), and the entries the find buffer gives. Depends on the DOS and
// firmware services only; allocates nothing beyond the strings it returns.
#include <algorithm>
#include <cstring>

#include "command/interpreter_internal.h"
#include "platform/little_endian.h"

namespace command {

// ---------------------------------------------------------------- text

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string upperCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isDelimiter(char c) { return isBlank(c) || c == ',' || c == ';' || c == '=' || c == '+' || c == '/'; }

bool isSeparator(char c) { return isBlank(c) || c == ',' || c == ';' || c == '='; }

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

std::string_view takeWord(std::string_view& s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    std::size_t end = 0;
    while (end < s.size() && !isBlank(s[end])) ++end;
    std::string_view word = s.substr(0, end);
    s.remove_prefix(end);
    return word;
}

Arguments splitArguments(std::string_view args) {
    Arguments out;
    std::size_t i = 0;
    while (i < args.size()) {
        if (isSeparator(args[i])) {
            ++i;
        } else if (args[i] == '/') {
            if (i + 1 < args.size()) out.switches.push_back(upper(args[i + 1]));
            i += 2;
        } else {
            std::size_t start = i;
            while (i < args.size() && !isSeparator(args[i]) && args[i] != '/') ++i;
            out.words.emplace_back(args.substr(start, i - start));
        }
    }
    return out;
}

void put(std::string_view text) {
    for (char c : text) dosWriteChar(uint8_t(c));
}

void putLine(std::string_view text) {
    put(text);
    put("\r\n");
}

void putNotFound(const InterpreterRun& run, std::string_view message, std::string_view missing) {
    putLine(message);
    if (!run.batches.empty()) dosBatchCommandFailed(run.batches.back().path, message, missing);
}

// ---------------------------------------------------------------- questions

bool inputIsConsole() {
    constexpr uint16_t CONSOLE_INPUT = 0x0081;   // a device, and the console's input
    DosResult info = dosGetDeviceInfo(0);
    return info.ok() && (info.ax & CONSOLE_INPUT) == CONSOLE_INPUT;
}

void waitForKey() {
    // A key without a character leaves its scan code for the next read.
    if (dosReadCharSilent(true) == 0x00) dosReadCharSilent(true);
}

std::string readAnswer(std::size_t room) {
    uint8_t buffer[2 + kMaxLineChars + 1] = {};
    buffer[0] = uint8_t(std::min(room, kMaxLineChars) + 1);
    dosBufferedInput(buffer);
    put("\r\n");
    return std::string(reinterpret_cast<const char*>(buffer + 2), buffer[1]);
}

bool askYesNo(std::string_view question) {
    constexpr std::size_t ANSWER_ROOM = 16;
    for (;;) {
        put(question);
        std::string answer(trimmed(readAnswer(ANSWER_ROOM)));
        char c = answer.empty() ? '\0' : upper(answer.front());
        if (c == 'Y') return true;
        if (c == 'N') return false;
        // A file that standard input reads has no more answers: no.
        if (!inputIsConsole()) {
            DosResult ready = dosHandleReady(0, true);
            if (ready.carry || ready.ax == 0) return false;
        }
    }
}

// ---------------------------------------------------------------- drives and paths

char currentDriveLetter() { return char('A' + dosGetCurrentDrive()); }

std::optional<std::string> currentDirOf(char driveLetter) {
    char dir[kCurrentDirBytes] = {};
    if (!dosGetCurrentDir(uint8_t(driveLetter - 'A' + 1), dir).ok()) return std::nullopt;
    return std::string(dir);
}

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

std::string_view folderPart(std::string_view path) {
    std::size_t cut = path.find_last_of(":\\");
    return cut == std::string_view::npos ? std::string_view{} : path.substr(0, cut + 1);
}

std::string inFolder(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '\\' && out.back() != ':') out += '\\';
    return out + std::string(name);
}

bool hasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

bool namesFolder(InterpreterRun& run, std::string_view path) {
    if (path.empty() || path.back() == '\\' || path.back() == ':') return true;
    std::string_view last = path.substr(folderPart(path).size());
    if (last == "." || last == "..") return true;
    if (hasWildcard(path)) return false;
    dosSetDta(run.find);
    return dosFindFirst(path, dosAttr::directory).ok() && (foundEntry(run.find).attributes & dosAttr::directory);
}

// ---------------------------------------------------------------- the environment block

namespace {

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

}  // namespace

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

std::string variable(const InterpreterRun& run, std::string_view name) {
    for (const std::string& e : readEnvironment(run)) {
        std::size_t eq = e.find('=');
        if (eq != std::string::npos && sameText(std::string_view(e).substr(0, eq), name)) return e.substr(eq + 1);
    }
    return {};
}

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

// ---------------------------------------------------------------- the find buffer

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

std::vector<FoundEntry> findAll(InterpreterRun& run, std::string_view pattern, uint8_t attributes) {
    std::vector<FoundEntry> found;
    dosSetDta(run.find);
    for (DosResult r = dosFindFirst(pattern, attributes); r.ok(); r = dosFindNext()) found.push_back(foundEntry(run.find));
    return found;
}

namespace {

constexpr std::size_t kBaseChars = 8, kExtensionChars = 3;

// One part of an 8.3 name in its fixed width, blank padded; a "*" spreads
// into "?"s to the part's end.
std::string fixedPart(std::string_view part, std::size_t width) {
    std::string out;
    for (char c : part) {
        if (out.size() >= width) break;
        if (c == '*') {
            out.append(width - out.size(), '?');
            break;
        }
        out.push_back(upper(c));
    }
    out.append(width - out.size(), ' ');
    return out;
}

}  // namespace

std::string nameByPattern(std::string_view name, std::string_view pattern) {
    auto split = [](std::string_view s, std::string_view& base, std::string_view& ext) {
        std::size_t dot = s.find('.');
        base = s.substr(0, dot);
        ext = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
    };
    std::string_view nameBase, nameExt, patternBase, patternExt;
    split(name, nameBase, nameExt);
    split(pattern, patternBase, patternExt);
    auto merge = [](std::string_view n, std::string_view p, std::size_t width) {
        std::string from = fixedPart(n, width), by = fixedPart(p, width), out;
        for (std::size_t i = 0; i < width; ++i) out.push_back(by[i] == '?' ? from[i] : by[i]);
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    };
    std::string base = merge(nameBase, patternBase, kBaseChars);
    std::string ext = merge(nameExt, patternExt, kExtensionChars);
    return ext.empty() ? base : base + "." + ext;
}

}  // namespace command
