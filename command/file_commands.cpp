// The interpreter's commands on files and folders: CD, COPY (with "+",
// wildcards and the text and binary modes), DEL and ERASE, DIR (wide and a
// page at a time, with its totals), MD, RD, REN, TYPE and VOL. Everything
// goes through the DOS services, as a DOS program's would, so their rules
// hold here too: a file DOS may not write (read-only, or a host program)
// is refused with DOS's message. Allocates one copy buffer while COPY
// runs.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "command/interpreter_internal.h"

namespace command {

namespace {

constexpr char MSG_COPY_ONTO_ITSELF[] = "File cannot be copied onto itself";
constexpr char MSG_CONTENT_LOST[] = "Content of destination lost before copy";
constexpr char MSG_DISK_FULL[] = "Insufficient disk space";
constexpr char MSG_DELETE_ALL[] = "All files in directory will be deleted!\r\nAre you sure (Y/N)?";
constexpr char MSG_RENAME_FAILED[] = "Duplicate file name or file not found";
constexpr char MSG_MD_FAILED[] = "Unable to create directory";
constexpr char MSG_RD_FAILED[] = "Invalid path, not directory,\r\nor directory not empty";

constexpr uint16_t kCopyChunk = 16384;          // bytes COPY moves at a time
constexpr int kPageLines = 23;                  // DIR /P: a screen's lines, less the question and the line under it
constexpr int kWideColumns = 5;                 // DIR /W: names a line
constexpr int kWideColumnChars = 16;
constexpr uint16_t DEVICE_BIT = 0x0080;         // device information: a device, not a file

bool isDevice(uint16_t handle) {
    DosResult info = dosGetDeviceInfo(handle);
    return info.ok() && (info.ax & DEVICE_BIT);
}

void putCount(int count, const char* what) {
    char line[48];
    std::snprintf(line, sizeof line, "%9d file(s) %s", count, what);
    putLine(line);
}

bool samePath(std::string_view a, std::string_view b) { return absoluteDosPath(a) == absoluteDosPath(b); }

// Whether a name part of a pattern ("*", "????????") takes every name of
// its width.
bool fillsPart(std::string_view part, std::size_t width) {
    std::size_t n = 0;
    for (char c : part) {
        if (c == '*') return true;
        if (c != '?') return false;
        ++n;
    }
    return n >= width;
}

bool matchesEverything(std::string_view namePattern) {
    std::size_t dot = namePattern.find('.');
    if (dot == std::string_view::npos) return false;
    return fillsPart(namePattern.substr(0, dot), 8) && fillsPart(namePattern.substr(dot + 1), 3);
}

// ---------------------------------------------------------------- COPY

// A name on COPY's line, with the mode its switches give it.
struct CopyName {
    std::string name;
    char mode = 0;       // 'A' text, up to its Ctrl-Z; 'B' binary, the whole file; 0 not said
    bool joined = false; // "+" before it: added to the names before
};

// Names, "+" and the switches /A and /B, which apply to the names since the
// switch before and to those after, up to the next; /V and /Y change
// nothing here. False, after DOS's message, for another switch.
bool parseCopyLine(std::string_view args, std::vector<CopyName>& names) {
    char mode = 0;
    std::size_t sinceSwitch = 0;   // the first name the next switch reaches back to
    bool plus = false;
    std::size_t i = 0;
    while (i < args.size()) {
        char c = args[i];
        if (isSeparator(c)) {
            ++i;
        } else if (c == '+') {
            plus = true;
            ++i;
        } else if (c == '/') {
            char s = i + 1 < args.size() ? upper(args[i + 1]) : '\0';
            i += 2;
            if (s == 'A' || s == 'B') {
                mode = s;
                for (std::size_t n = sinceSwitch; n < names.size(); ++n) names[n].mode = s;
                sinceSwitch = names.size();
            } else if (s == '-' && i < args.size() && upper(args[i]) == 'Y') {
                ++i;
            } else if (s != 'V' && s != 'Y') {
                putLine(std::string("Invalid switch - /") + s);
                return false;
            }
        } else {
            std::size_t start = i;
            while (i < args.size() && !isSeparator(args[i]) && args[i] != '+' && args[i] != '/') ++i;
            names.push_back({upperCase(args.substr(start, i - start)), mode, plus && !names.empty()});
            plus = false;
        }
    }
    return true;
}

// The source's bytes added to the open destination: a text source up to
// its first Ctrl-Z (a device always reads as text). False, after DOS's
// message, when it could not be read or the disk filled.
bool appendSource(uint16_t out, uint16_t in, bool text, std::vector<uint8_t>& buffer) {
    text = text || isDevice(in);
    for (;;) {
        DosResult r = dosRead(in, buffer.data(), kCopyChunk);
        if (!r.ok()) {
            putLine(MSG_ACCESS_DENIED);
            return false;
        }
        if (r.ax == 0) return true;
        uint16_t count = r.ax;
        bool ended = false;
        if (text) {
            for (uint16_t k = 0; k < count; ++k) {
                if (buffer[k] == END_OF_TEXT) {
                    count = k;
                    ended = true;
                    break;
                }
            }
        }
        DosResult w = dosWrite(out, buffer.data(), count);
        if (!w.ok() || w.ax != count) {
            putLine(MSG_DISK_FULL);
            return false;
        }
        if (ended) return true;
    }
}

bool endText(uint16_t out) {
    if (isDevice(out)) return true;
    uint8_t mark = END_OF_TEXT;
    DosResult w = dosWrite(out, &mark, 1);
    if (!w.ok() || w.ax != 1) {
        putLine(MSG_DISK_FULL);
        return false;
    }
    return true;
}

// One file to one destination, its date and time kept; false after the
// message.
bool copyOne(const std::string& from, const std::string& to, bool textSource, bool textDestination,
             std::vector<uint8_t>& buffer) {
    DosResult in = dosOpen(from, 0);
    if (!in.ok()) {
        putLine(std::string(MSG_FILE_NOT_FOUND) + " - " + from);
        return false;
    }
    DosResult out = dosCreate(to, 0);
    if (!out.ok()) {
        dosClose(in.ax);
        putLine(MSG_FILE_CREATION);
        return false;
    }
    bool ok = appendSource(out.ax, in.ax, textSource, buffer) && (!textDestination || endText(out.ax));
    if (ok && !isDevice(in.ax) && !isDevice(out.ax)) {
        DosResult stamp = dosGetFileTime(in.ax);
        if (stamp.ok()) dosSetFileTime(out.ax, stamp.ax, stamp.dx);
    }
    dosClose(out.ax);
    dosClose(in.ax);
    return ok;
}

// The files a source names: what its pattern finds, in the folder it was
// given with.
std::vector<std::string> sourceFiles(InterpreterRun& run, const std::string& pattern) {
    std::vector<std::string> files;
    std::string folder(folderPart(pattern));
    for (const FoundEntry& e : findAll(run, pattern, 0)) files.push_back(folder + e.name);
    return files;
}

std::string nameOf(std::string_view path) { return std::string(path.substr(folderPart(path).size())); }

// Where a source file goes: the destination named, a folder, or a pattern
// the source's name is fitted to; none given, the current folder.
std::string destinationFor(InterpreterRun& run, const std::string& source, const CopyName* destination) {
    std::string name = nameOf(source);
    if (!destination) return name;
    const std::string& d = destination->name;
    if (namesFolder(run, d)) return inFolder(d, name);
    if (hasWildcard(d)) return std::string(folderPart(d)) + nameByPattern(name, nameOf(d));
    return d;
}

// Several sources into one destination, in text mode unless told: each
// source's name shown as it goes in. A destination that is the first
// source keeps its bytes and gets the others after them.
void concatenate(InterpreterRun& run, const std::vector<CopyName>& sources, const CopyName* destination) {
    std::vector<std::pair<std::string, bool>> files;   // path, text mode
    for (const CopyName& s : sources)
        for (std::string& f : sourceFiles(run, s.name)) files.emplace_back(std::move(f), s.mode != 'B');
    if (files.empty()) {
        putLine(std::string(MSG_FILE_NOT_FOUND) + " - " + sources.front().name);
        putCount(0, "copied");
        return;
    }
    std::string target = destinationFor(run, files.front().first, destination);
    bool textDestination = !destination || destination->mode != 'B';
    bool ontoFirst = samePath(target, files.front().first);
    DosResult out = ontoFirst ? dosOpen(target, 2) : dosCreate(target, 0);
    if (!out.ok()) {
        putLine(MSG_FILE_CREATION);
        putCount(0, "copied");
        return;
    }
    std::vector<uint8_t> buffer(kCopyChunk);
    bool ok = true;
    if (ontoFirst) {
        // What is added goes after the first file's text, over its Ctrl-Z.
        putLine(files.front().first);
        uint32_t end = 0;
        for (bool done = false; !done;) {
            DosResult r = dosRead(out.ax, buffer.data(), kCopyChunk);
            if (!r.ok() || r.ax == 0) break;
            for (uint16_t k = 0; k < r.ax; ++k) {
                if (files.front().second && buffer[k] == END_OF_TEXT) {
                    done = true;
                    break;
                }
                ++end;
            }
        }
        dosSeek(out.ax, 0, int32_t(end));
        dosWrite(out.ax, buffer.data(), 0);   // cut off what stood after the text
    }
    for (std::size_t i = ontoFirst ? 1 : 0; i < files.size() && ok; ++i) {
        const std::string& from = files[i].first;
        putLine(from);
        if (samePath(from, target)) {
            putLine(MSG_CONTENT_LOST);
            continue;
        }
        DosResult in = dosOpen(from, 0);
        if (!in.ok()) {
            putLine(std::string(MSG_FILE_NOT_FOUND) + " - " + from);
            continue;
        }
        ok = appendSource(out.ax, in.ax, files[i].second, buffer);
        dosClose(in.ax);
    }
    if (ok && textDestination) ok = endText(out.ax);
    dosClose(out.ax);
    putCount(ok ? 1 : 0, "copied");
}

}  // namespace

void copyCommand(InterpreterRun& run, std::string_view args) {
    std::vector<CopyName> names;
    if (!parseCopyLine(args, names)) return;
    if (names.empty()) {
        putLine(MSG_PARAMETER_MISSING);
        return;
    }
    // The last name not joined by "+" is the destination, when there is
    // more than one; the sources before it are one chain of "+".
    const CopyName* destination = names.size() > 1 && !names.back().joined ? &names.back() : nullptr;
    std::vector<CopyName> sources(names.begin(), destination ? names.end() - 1 : names.end());
    for (std::size_t i = 1; i < sources.size(); ++i) {
        if (!sources[i].joined) {
            putLine(MSG_TOO_MANY_PARAMETERS);
            return;
        }
    }
    // Many files into one file name is a concatenation too.
    bool many = sources.size() > 1 || (hasWildcard(sources.front().name) && destination &&
                                       !hasWildcard(destination->name) && !namesFolder(run, destination->name));
    if (many) {
        concatenate(run, sources, destination);
        return;
    }

    const CopyName& source = sources.front();
    bool textSource = source.mode == 'A';
    bool textDestination = destination ? destination->mode == 'A' : textSource;
    bool showNames = hasWildcard(source.name);
    std::vector<std::string> files = sourceFiles(run, source.name);
    if (files.empty()) {
        putLine(std::string(MSG_FILE_NOT_FOUND) + " - " + source.name);
        putCount(0, "copied");
        return;
    }
    std::vector<uint8_t> buffer(kCopyChunk);
    int copied = 0;
    for (const std::string& from : files) {
        std::string to = destinationFor(run, from, destination);
        if (showNames) putLine(from);
        if (samePath(from, to)) {
            putLine(MSG_COPY_ONTO_ITSELF);
            continue;
        }
        if (!copyOne(from, to, textSource, textDestination, buffer)) break;
        ++copied;
    }
    putCount(copied, "copied");
}

// ---------------------------------------------------------------- DEL, REN, MD, RD

void deleteCommand(InterpreterRun& run, std::string_view args) {
    Arguments a = splitArguments(args);
    if (a.words.empty()) {
        putLine(MSG_PARAMETER_MISSING);
        return;
    }
    bool eachAsked = a.switches.find('P') != std::string::npos;
    std::string pattern = a.words.front();
    if (namesFolder(run, pattern)) pattern = inFolder(pattern, "*.*");
    std::string folder(folderPart(pattern));
    if (!eachAsked && matchesEverything(pattern.substr(folder.size())) && !askYesNo(MSG_DELETE_ALL)) return;
    dosSetDta(run.find);
    DosResult first = dosFindFirst(pattern, 0);
    if (!first.ok()) {
        putLine(first.ax == dosError::pathNotFound ? MSG_PATH_NOT_FOUND : MSG_FILE_NOT_FOUND);
        return;
    }
    std::vector<std::string> files;
    for (DosResult r = first; r.ok(); r = dosFindNext()) files.push_back(folder + foundEntry(run.find).name);
    for (const std::string& file : files) {
        if (eachAsked && !askYesNo(upperCase(file) + ",    Delete (Y/N)?")) continue;
        if (!dosDelete(file).ok()) putLine(MSG_ACCESS_DENIED);
    }
}

void renameCommand(InterpreterRun& run, std::string_view args) {
    Arguments a = splitArguments(args);
    if (a.words.size() < 2) {
        putLine(MSG_PARAMETER_MISSING);
        return;
    }
    if (a.words.size() > 2) {
        putLine(MSG_TOO_MANY_PARAMETERS);
        return;
    }
    const std::string& from = a.words[0];
    const std::string& to = a.words[1];
    // The new name stays in the old one's folder.
    if (!folderPart(to).empty()) {
        putLine(MSG_INVALID_PARAMETER);
        return;
    }
    std::vector<FoundEntry> found = findAll(run, from, 0);
    if (found.empty()) {
        putLine(MSG_RENAME_FAILED);
        return;
    }
    std::string folder(folderPart(from));
    for (const FoundEntry& e : found)
        if (!dosRename(folder + e.name, folder + nameByPattern(e.name, to)).ok()) putLine(MSG_RENAME_FAILED);
}

void makeDirectory(InterpreterRun&, std::string_view args) {
    Arguments a = splitArguments(args);
    if (a.words.empty()) {
        putLine(MSG_PARAMETER_MISSING);
        return;
    }
    if (!dosMakeDir(a.words.front()).ok()) putLine(MSG_MD_FAILED);
}

void removeDirectory(InterpreterRun&, std::string_view args) {
    Arguments a = splitArguments(args);
    if (a.words.empty()) {
        putLine(MSG_PARAMETER_MISSING);
        return;
    }
    if (!dosRemoveDir(a.words.front()).ok()) putLine(MSG_RD_FAILED);
}

// ---------------------------------------------------------------- CD, TYPE

void changeDirectory(InterpreterRun& run, std::string_view args) {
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
    if (r.ax == dosError::invalidDrive) {
        putNotFound(run, MSG_INVALID_DRIVE, args.substr(0, 2));
        return;
    }
    // The folder with its drive, as the user would look for it.
    bool drivePart = args.size() >= 2 && args[1] == ':';
    std::string folder = drivePart ? std::string(args) : std::string(1, currentDriveLetter()) + ":" + std::string(args);
    putNotFound(run, MSG_INVALID_DIRECTORY, folder);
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

// ---------------------------------------------------------------- TRUENAME

// The name as DOS's 60h makes it whole; none given, the current folder.
void trueNameCommand(InterpreterRun&, std::string_view args) {
    Arguments a = splitArguments(args);
    std::string whole;
    DosResult r = dosTrueName(a.words.empty() ? "." : a.words.front(), whole);
    // 60h answers 3 for a folder or a drive that is not there alike.
    putLine(r.ok() ? whole : std::string(MSG_PATH_NOT_FOUND));
}

// ---------------------------------------------------------------- VOL, DIR

namespace {

// " Volume in drive C ..." of VOL and DIR; false, after DOS's message, for
// a drive that does not exist.
bool putVolumeLine(InterpreterRun& run, char drive) {
    if (drive < 'A' || drive > 'Z' || !currentDirOf(drive)) {
        putLine(MSG_INVALID_DRIVE);
        return false;
    }
    std::string label;
    dosSetDta(run.find);
    if (dosFindFirst(std::string(1, drive) + ":\\*.*", dosAttr::volumeLabel).ok()) {
        for (char c : foundEntry(run.find).name)
            if (c != '.') label.push_back(c);
    }
    put(" Volume in drive ");
    put(std::string(1, drive));
    putLine(label.empty() ? " has no label" : " is " + label);
    return true;
}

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

// DIR /W: a folder in brackets.
std::string wideEntry(const FoundEntry& e) {
    return e.attributes & dosAttr::directory ? "[" + e.name + "]" : e.name;
}

// The listing's lines, with DIR /P's pause after each screenful.
struct ListingOutput {
    bool paged = false;
    std::string folder;
    int lines = 0;
    void line(std::string_view text) {
        putLine(text);
        if (paged && ++lines % kPageLines == 0) {
            put(MSG_PAUSE);
            waitForKey();
            put("\r\n(continuing ");
            put(folder);
            put(")\r\n");
        }
    }
};

}  // namespace

void volumeCommand(InterpreterRun& run, std::string_view args) {
    Arguments a = splitArguments(args);
    char drive = currentDriveLetter();
    if (!a.words.empty()) {
        const std::string& d = a.words.front();
        if (d.size() > 2 || (d.size() == 2 && d[1] != ':')) {
            putLine(MSG_INVALID_DRIVE);
            return;
        }
        drive = upper(d[0]);
    }
    put("\r\n");
    putVolumeLine(run, drive);
}

namespace {

// What DIR's switches ask, DIRCMD's first and then the line's, a later one
// overriding an earlier: "/-W" takes a wide listing back.
struct DirOptions {
    bool wide = false;         // /W
    bool paged = false;        // /P
    bool bare = false;         // /B: names only, no headings or totals
    bool subfolders = false;   // /S
    bool lower = false;        // /L
    uint8_t findWith = dosAttr::directory;   // what find is asked for
    uint8_t required = 0;      // /A letters: attributes an entry must have
    uint8_t excluded = 0;      // ... and, after "-", must not
    std::string order;         // /O letters in their order, "-" before a reversed one; empty: as found
};

// The attribute letters of /A, and what each stands for.
struct AttributeLetter {
    char letter;
    uint8_t bit;
};
constexpr AttributeLetter ATTRIBUTE_LETTERS[] = {
    {'D', dosAttr::directory}, {'H', dosAttr::hidden},  {'S', dosAttr::system},
    {'R', dosAttr::readOnly},  {'A', dosAttr::archive},
};
constexpr uint8_t ALL_ENTRIES = dosAttr::directory | dosAttr::hidden | dosAttr::system | dosAttr::readOnly;
constexpr char ORDER_LETTERS[] = "NESDG";
constexpr char DEFAULT_ORDER[] = "GN";   // /O alone: folders first, then by name

bool readAttributes(std::string_view value, DirOptions& o) {
    o.findWith = ALL_ENTRIES;
    o.required = o.excluded = 0;
    bool negate = false;
    for (char c : value) {
        if (c == '-') {
            negate = true;
            continue;
        }
        const AttributeLetter* found = nullptr;
        for (const AttributeLetter& a : ATTRIBUTE_LETTERS)
            if (a.letter == upper(c)) found = &a;
        if (!found) return false;
        (negate ? o.excluded : o.required) |= found->bit;
        negate = false;
    }
    return true;
}

bool readOrder(std::string_view value, DirOptions& o) {
    o.order.clear();
    for (char c : value) {
        if (c != '-' && std::string_view(ORDER_LETTERS).find(upper(c)) == std::string_view::npos) return false;
        o.order.push_back(upper(c));
    }
    if (o.order.empty()) o.order = DEFAULT_ORDER;
    return true;
}

// The switches and words of a DIR line; false, after DOS's message, for a
// switch it does not know.
bool readDirLine(std::string_view text, DirOptions& o, std::vector<std::string>& words) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (isSeparator(text[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        if (text[i] != '/') {
            while (i < text.size() && !isSeparator(text[i]) && text[i] != '/') ++i;
            words.emplace_back(text.substr(start, i - start));
            continue;
        }
        ++i;
        while (i < text.size() && !isSeparator(text[i]) && text[i] != '/') ++i;
        std::string_view sw = text.substr(start + 1, i - start - 1);
        bool off = !sw.empty() && sw.front() == '-';
        if (off) sw.remove_prefix(1);
        char letter = sw.empty() ? '\0' : upper(sw.front());
        std::string_view value = sw.empty() ? sw : sw.substr(1);
        if (!value.empty() && value.front() == ':') value.remove_prefix(1);
        bool good = true;
        switch (letter) {
        case 'W': o.wide = !off; good = value.empty(); break;
        case 'P': o.paged = !off; good = value.empty(); break;
        case 'B': o.bare = !off; good = value.empty(); break;
        case 'S': o.subfolders = !off; good = value.empty(); break;
        case 'L': o.lower = !off; good = value.empty(); break;
        case 'A':
            if (off) {
                o.findWith = dosAttr::directory;
                o.required = o.excluded = 0;
            } else {
                good = readAttributes(value, o);
            }
            break;
        case 'O':
            if (off) o.order.clear();
            else good = readOrder(value, o);
            break;
        default: good = false; break;
        }
        if (!good) {
            putLine("Invalid switch - /" + std::string(text.substr(start + 1, i - start - 1)));
            return false;
        }
    }
    return true;
}

bool isDotEntry(const FoundEntry& e) { return e.name == "." || e.name == ".."; }

std::string baseOf(const FoundEntry& e) { return isDotEntry(e) ? e.name : e.name.substr(0, e.name.find('.')); }

std::string extensionOf(const FoundEntry& e) {
    std::size_t dot = e.name.find('.');
    return isDotEntry(e) || dot == std::string::npos ? std::string() : e.name.substr(dot + 1);
}

// One key of /O: below zero when a comes first.
int compareBy(char key, const FoundEntry& a, const FoundEntry& b) {
    switch (key) {
    case 'N': return baseOf(a).compare(baseOf(b));
    case 'E': return extensionOf(a).compare(extensionOf(b));
    case 'S': return a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
    case 'D': {
        uint32_t x = uint32_t(a.date) << 16 | a.time, y = uint32_t(b.date) << 16 | b.time;
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case 'G': return int(!(a.attributes & dosAttr::directory)) - int(!(b.attributes & dosAttr::directory));
    default: return 0;
    }
}

// The entries of one folder that the pattern and /A take, in /O's order.
std::vector<FoundEntry> listedEntries(InterpreterRun& run, const std::string& pattern, const DirOptions& o) {
    std::vector<FoundEntry> entries;
    for (FoundEntry& e : findAll(run, pattern, o.findWith)) {
        if ((e.attributes & o.required) != o.required || (e.attributes & o.excluded)) continue;
        if (o.bare && isDotEntry(e)) continue;
        entries.push_back(std::move(e));
    }
    if (!o.order.empty()) {
        std::stable_sort(entries.begin(), entries.end(), [&](const FoundEntry& a, const FoundEntry& b) {
            for (std::size_t k = 0; k < o.order.size(); ++k) {
                bool reversed = o.order[k] == '-';
                if (reversed && ++k == o.order.size()) break;
                int c = compareBy(o.order[k], a, b);
                if (c != 0) return reversed ? c > 0 : c < 0;
            }
            return false;
        });
    }
    return entries;
}

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

struct DirTotals {
    int files = 0;
    unsigned long bytes = 0;
};

std::string countLine(const DirTotals& t) {
    char line[64];
    std::snprintf(line, sizeof line, "%9d file(s) %12lu bytes", t.files, t.bytes);
    return line;
}

// One folder's entries listed as the options ask; with /S the heading
// comes only when something is listed, and the folders inside follow.
void listFolder(InterpreterRun& run, const std::string& folder, const std::string& name, const DirOptions& o,
                ListingOutput& out, DirTotals& total, int& foldersListed) {
    std::vector<FoundEntry> entries = listedEntries(run, inFolder(folder, name), o);
    if (!entries.empty() && !o.bare) {
        if (foldersListed > 0) out.line("");
        if (foldersListed > 0 || o.subfolders) {
            out.folder = folder;
            out.line(" Directory of " + folder);
            out.line("");
        }
    }
    if (!entries.empty()) ++foldersListed;
    DirTotals here;
    std::string row;
    int inRow = 0;
    for (const FoundEntry& e : entries) {
        ++here.files;
        if (!(e.attributes & dosAttr::directory)) here.bytes += e.size;
        std::string cell;
        if (o.bare) cell = o.subfolders ? inFolder(folder, e.name) : e.name;
        else cell = o.wide ? wideEntry(e) : formatEntry(e);
        if (o.lower) cell = lowered(cell);
        if (o.bare || !o.wide) {
            out.line(cell);
            continue;
        }
        if (++inRow < kWideColumns) cell.resize(kWideColumnChars, ' ');
        row += cell;
        if (inRow == kWideColumns) {
            out.line(row);
            row.clear();
            inRow = 0;
        }
    }
    if (!row.empty()) out.line(trimmed(row));
    if (!entries.empty() && !o.bare) out.line(countLine(here));
    total.files += here.files;
    total.bytes += here.bytes;
    if (!o.subfolders) return;
    for (const FoundEntry& e : findAll(run, inFolder(folder, "*.*"), ALL_ENTRIES)) {
        if (!(e.attributes & dosAttr::directory) || isDotEntry(e)) continue;
        listFolder(run, inFolder(folder, e.name), name, o, out, total, foldersListed);
    }
}

}  // namespace

void listDirectory(InterpreterRun& run, std::string_view args) {
    DirOptions o;
    std::vector<std::string> words;
    std::string dircmd = variable(run, "DIRCMD");
    if (!readDirLine(dircmd, o, words) || !readDirLine(args, o, words)) return;
    std::string pattern = words.empty() ? std::string() : words.front();
    dosSetDta(run.find);
    if (pattern.empty() || pattern.back() == '\\' || pattern.back() == ':') {
        pattern += "*.*";
    } else if (!hasWildcard(pattern)) {
        // A folder lists its entries; a name without extension all of its kind.
        if (namesFolder(run, pattern)) {
            pattern += "\\*.*";
        } else if (nameOf(pattern).find('.') == std::string::npos) {
            pattern += ".*";
        }
    }
    std::string folder = absoluteDosPath(folderPart(pattern));
    std::string name = nameOf(pattern);
    char drive = folder[0];
    if (!o.bare) {
        put("\r\n");
        if (!putVolumeLine(run, drive)) return;
        if (!o.subfolders) {
            put(" Directory of ");
            putLine(folder);
            put("\r\n");
        }
    } else if (drive < 'A' || drive > 'Z' || !currentDirOf(drive)) {
        putLine(MSG_INVALID_DRIVE);
        return;
    }
    ListingOutput out{o.paged, folder};
    DirTotals total;
    int foldersListed = 0;
    listFolder(run, folder, name, o, out, total, foldersListed);
    if (total.files == 0) {
        putLine(MSG_FILE_NOT_FOUND);
        return;
    }
    if (o.bare) return;
    if (o.subfolders) {
        out.line("");
        out.line("Total files listed:");
        out.line(countLine(total));
    }
    DiskSpace space = dosGetFreeSpace(uint8_t(drive - 'A' + 1));
    unsigned long long free = space.valid ? 1ull * space.freeClusters * space.sectorsPerCluster * space.bytesPerSector : 0;
    char summary[64];
    std::snprintf(summary, sizeof summary, "%30llu bytes free", free);
    out.line(summary);
}

}  // namespace command
