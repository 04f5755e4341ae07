// Names and confinement in the DOS kernel: DOS 8.3 names and their FCB
// form, the drive letters and their host folders, and resolving a DOS path
// to the host entry it stands for, each step checked to stay inside its
// drive. Also the drive services (0Eh, 19h, 36h, 3Bh, 47h) and FCB name
// parsing (29h). Looks host entries up, under their 8.3 names or aliases,
// through dos_find.cpp's listings.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos_aliases.h"
#include "platform/dos_files_internal.h"
#include "platform/native_programs.h"

namespace {

// ---------------------------------------------------------------- constants

constexpr int kDriveLetters = 26;
constexpr int kDriveC = 2;
constexpr int kBuiltinDrive = 'Z' - 'A';
// Z: has no host folder; this marks it as existing (an empty root means
// "no such drive") and can never be a host path, being relative and odd.
constexpr const char* BUILTIN_ROOT = "<builtin>";

ResolvedPath failedPath(ResolvedPath r, uint16_t error) {
    r.error = error;
    return r;
}

}  // namespace

// ---------------------------------------------------------------- DOS names

uint8_t upperAscii(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

namespace {

bool isWildcard(uint8_t c) { return c == '*' || c == '?'; }

enum class NameRule : uint8_t {
    dosName,      // what a program names: long parts are cut to 8.3
    dosPattern,   // the same, and * and ? are allowed
};

struct NameParts {
    std::string name;        // upper case, at most 8 bytes
    std::string extension;   // upper case, at most 3 bytes
};

bool takeNamePart(std::string_view text, std::size_t limit, NameRule rule, std::string& out) {
    for (char ch : text) {
        uint8_t c = uint8_t(ch);
        if (!isDosNameByte(c) && !(rule == NameRule::dosPattern && isWildcard(c))) return false;
    }
    text = text.substr(0, std::min(text.size(), limit));
    out.clear();
    for (char c : text) out.push_back(char(upperAscii(uint8_t(c))));
    return true;
}

// Splits one path component into its 8.3 parts, or nothing when DOS would
// refuse the name.
std::optional<NameParts> splitName(std::string_view component, NameRule rule) {
    std::size_t dot = component.find('.');
    std::string_view name = component.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? std::string_view{} : component.substr(dot + 1);
    // "NAME." is how a program says "no extension".
    if (name.empty()) return std::nullopt;
    NameParts parts;
    if (!takeNamePart(name, kNameChars, rule, parts.name)) return std::nullopt;
    if (!takeNamePart(extension, kExtensionChars, rule, parts.extension)) return std::nullopt;
    return parts;
}

std::string joinName(const NameParts& parts) {
    return parts.extension.empty() ? parts.name : parts.name + "." + parts.extension;
}

std::optional<std::string> dosNameOf(std::string_view component, NameRule rule) {
    auto parts = splitName(component, rule);
    if (!parts) return std::nullopt;
    return joinName(*parts);
}

// A new entry gets its DOS name, so DOS never makes a long host name.
std::string hostNameOfDosName(const std::string& dosName) { return cp437ToUtf8(dosName, false); }

void fillFcbPart(std::string_view part, char* out, std::size_t width) {
    std::fill(out, out + width, ' ');
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
        if (part[i] == '*') {
            std::fill(out + i, out + width, '?');
            return;
        }
        out[i] = part[i];
    }
}

FcbName fcbOf(const NameParts& parts) {
    FcbName fcb;
    fillFcbPart(parts.name, fcb.data(), kNameChars);
    fillFcbPart(parts.extension, fcb.data() + kNameChars, kExtensionChars);
    return fcb;
}

}  // namespace

// The FCB form of an entry's DOS name; "." and ".." keep their dots in the
// name part, as the directory holds them.
FcbName fcbOfEntry(const std::string& dosName) {
    if (dosName == "." || dosName == "..") {
        FcbName fcb;
        fillFcbPart(dosName, fcb.data(), kNameChars);
        fillFcbPart({}, fcb.data() + kNameChars, kExtensionChars);
        return fcb;
    }
    auto parts = splitName(dosName, NameRule::dosName);
    return parts ? fcbOf(*parts) : FcbName{};
}

std::optional<FcbName> fcbPattern(std::string_view pattern) {
    if (pattern == "." || pattern == "..") return fcbOfEntry(std::string(pattern));
    auto parts = splitName(pattern, NameRule::dosPattern);
    if (!parts) return std::nullopt;
    return fcbOf(*parts);
}

// "?" matches any byte, the padding blanks included, so "?????" finds
// names of up to five letters.
bool fcbMatches(const FcbName& pattern, const FcbName& name) {
    for (std::size_t i = 0; i < kFcbChars; ++i)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

std::string realPathOf(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

namespace {

bool isInside(const std::string& rootReal, const std::string& real) {
    if (rootReal.empty() || real.empty()) return false;
    if (!real.starts_with(rootReal)) return false;
    return real.size() == rootReal.size() || rootReal.back() == '/' || real[rootReal.size()] == '/';
}

}  // namespace

// Looks at an entry of a folder already known to lie inside the drive: only
// a symbolic link can lead elsewhere, so only links pay for a realpath.
Probe probeEntry(const std::string& rootReal, const std::string& path, struct stat* st) {
    struct stat link;
    if (lstat(path.c_str(), &link) != 0) return Probe::absent;
    if (S_ISLNK(link.st_mode) && !isInside(rootReal, realPathOf(path))) return Probe::escapes;
    if (stat(path.c_str(), st) != 0) return Probe::escapes;
    return Probe::found;
}

namespace {

std::string currentHostFolder() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
}

// Drive folders are kept absolute, so nothing that later changes the host
// process's own folder moves a drive.
std::string absoluteHostPath(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty() || path.front() == '/') return path;
    return currentHostFolder() + "/" + path;
}

}  // namespace

// ---------------------------------------------------------------- drives

int driveOfLetter(char letter) {
    uint8_t c = upperAscii(uint8_t(letter));
    return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

char letterOfDrive(int drive) { return char('A' + drive); }

namespace {

bool driveExists(const Machine& m, int drive) {
    return drive >= 0 && drive < kDriveLetters && !m.dos.drives[drive].hostRoot.empty();
}

std::vector<std::string> splitDosPath(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find('\\', begin);
        if (end == std::string_view::npos) end = path.size();
        parts.emplace_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

std::string joinDosPath(const std::vector<std::string>& components) {
    std::string out;
    for (const std::string& c : components) {
        if (!out.empty()) out += '\\';
        out += c;
    }
    return out;
}

// Z: holds the built-in programs in its root and nothing else.
ResolvedPath resolveBuiltin(ResolvedPath r, const std::vector<std::string>& components, PathUse use) {
    if (components.empty()) {
        r.exists = r.isDirectory = true;
        return r;
    }
    if (components.size() > 1 || use == PathUse::directory) return failedPath(r, dosError::pathNotFound);
    r.exists = findNativeProgram(r.dosName) != nullptr;
    if (!r.exists && use == PathUse::existingFile) return failedPath(r, dosError::fileNotFound);
    return r;
}

// Finds the host entries of already canonical DOS components, one folder
// at a time, each checked to stay inside the drive.
ResolvedPath mapToHost(ResolvedPath r, const std::vector<std::string>& components, PathUse use,
                       const std::string& hostRoot) {
    std::string rootReal = realPathOf(hostRoot);
    if (rootReal.empty()) return failedPath(r, dosError::pathNotFound);
    uint16_t lastMissing = use == PathUse::existingFile ? dosError::fileNotFound : dosError::pathNotFound;
    std::string host = hostRoot;
    for (std::size_t i = 0; i < components.size(); ++i) {
        bool last = i + 1 == components.size();
        auto hostName = findHostName(host, components[i]);
        struct stat st;
        Probe probe = hostName ? probeEntry(rootReal, host + "/" + *hostName, &st) : Probe::absent;
        if (!last) {
            if (probe != Probe::found || !S_ISDIR(st.st_mode)) return failedPath(r, dosError::pathNotFound);
            host += "/" + *hostName;
            continue;
        }
        if (probe == Probe::absent) {
            if (use != PathUse::newFile) return failedPath(r, lastMissing);
            r.hostPath = host + "/" + hostNameOfDosName(components[i]);
            return r;
        }
        r.hostPath = host + "/" + *hostName;
        r.hidden = isHiddenHostName(*hostName);
        // A link out of the drive is as good as missing, but a new file
        // cannot be made in its place either.
        if (probe == Probe::escapes)
            return failedPath(r, use == PathUse::newFile ? dosError::accessDenied : lastMissing);
        r.exists = true;
        r.isDirectory = S_ISDIR(st.st_mode);
        if (use == PathUse::directory && !r.isDirectory) return failedPath(r, dosError::pathNotFound);
        return r;
    }
    r.hostPath = hostRoot;
    r.exists = r.isDirectory = true;
    return r;
}

}  // namespace

// ---------------------------------------------------------------- drives

namespace {

// A serial number of the drive's own that stays the same from session to
// session: FNV-1a of its host folder, so the same folder is the same disk.
uint32_t serialOfFolder(const std::string& folder) {
    uint32_t h = 2166136261u;
    for (char c : folder) h = (h ^ uint8_t(c)) * 16777619u;
    return h ? h : 1;
}

}  // namespace

void initDrives(Machine& m) {
    m.dos.drives = {};
    for (const DriveMapping& mapping : m.settings.drives) {
        int drive = driveOfLetter(mapping.letter);
        // Z: is always the drive of the built-in programs.
        if (drive < 0 || drive == kBuiltinDrive || mapping.hostDir.empty()) continue;
        m.dos.drives[drive].hostRoot = absoluteHostPath(mapping.hostDir);
    }
    if (!driveExists(m, kDriveC)) m.dos.drives[kDriveC].hostRoot = currentHostFolder();
    DriveState& builtin = m.dos.drives[kBuiltinDrive];
    builtin.hostRoot = BUILTIN_ROOT;
    builtin.virtualPrograms = true;
    builtin.readOnly = true;
    for (DriveState& d : m.dos.drives)
        if (!d.hostRoot.empty()) d.serialNumber = serialOfFolder(d.hostRoot);
    for (const VolumeLabel& l : m.settings.labels) {
        int drive = driveOfLetter(l.letter);
        if (driveExists(m, drive)) m.dos.drives[drive].label = l.name.substr(0, kVolumeLabelBytes);
    }
    m.dos.currentDrive = kDriveC;
}

// ---------------------------------------------------------------- the volume's serial number and label

DosResult dosGetVolumeInfo(int drive, VolumeInfo& out) {
    Machine& m = machine();
    if (!driveExists(m, drive)) return failure(dosError::invalidDrive);
    const DriveState& d = m.dos.drives[drive];
    out.serialNumber = d.serialNumber;
    out.label = d.label;
    return success();
}

// A drive DOS may not write (the built-in one, a folder the host will not
// let it change) refuses, as it refuses a file made there.
DosResult dosSetVolumeInfo(int drive, uint32_t serialNumber, std::string_view label) {
    Machine& m = machine();
    if (!driveExists(m, drive)) return failure(dosError::invalidDrive);
    DriveState& d = m.dos.drives[drive];
    if (d.readOnly || access(d.hostRoot.c_str(), W_OK) != 0) return failure(dosError::accessDenied);
    d.serialNumber = serialNumber;
    while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
    d.label = std::string(label.substr(0, kVolumeLabelBytes));
    return success();
}

ResolvedPath resolveDosPath(std::string_view path, PathUse use) {
    Machine& m = machine();
    ResolvedPath r;
    int drive = m.dos.currentDrive;
    if (path.size() >= 2 && path[1] == ':') {
        drive = driveOfLetter(path[0]);
        path.remove_prefix(2);
    }
    if (!driveExists(m, drive))
        return failedPath(r, use == PathUse::directory ? dosError::invalidDrive : dosError::pathNotFound);
    r.drive = drive;
    const DriveState& d = m.dos.drives[drive];

    std::vector<std::string> components;
    if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    else if (!d.currentDir.empty()) components = splitDosPath(d.currentDir);

    std::vector<std::string> given = splitDosPath(path);
    for (std::size_t i = 0; i < given.size(); ++i) {
        const std::string& part = given[i];
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!components.empty()) components.pop_back();
            continue;
        }
        auto name = dosNameOf(part, NameRule::dosName);
        if (!name) {
            bool last = i + 1 == given.size();
            return failedPath(r, last && use == PathUse::existingFile ? dosError::fileNotFound
                                                                       : dosError::pathNotFound);
        }
        components.push_back(*name);
    }
    r.dosPath = std::string(1, letterOfDrive(drive)) + ":\\" + joinDosPath(components);
    r.dosName = components.empty() ? std::string() : components.back();
    if (d.virtualPrograms) return resolveBuiltin(r, components, use);
    return mapToHost(r, components, use, d.hostRoot);
}

uint8_t dosSelectDisk(uint8_t drive) {
    Machine& m = machine();
    if (driveExists(m, drive)) m.dos.currentDrive = drive;
    return kDriveLetters;
}

uint8_t dosGetCurrentDrive() { return machine().dos.currentDrive; }

DosResult dosChangeDir(std::string_view path) {
    Machine& m = machine();
    if (path.empty()) return failure(dosError::pathNotFound);
    ResolvedPath p = resolveDosPath(path, PathUse::directory);
    if (p.error) return failure(p.error);
    std::string dir = p.dosPath.substr(kDrivePrefixBytes);
    if (dir.size() > kMaxCurrentDir) return failure(dosError::pathNotFound);
    m.dos.drives[p.drive].currentDir = dir;
    return success();
}

DosResult dosGetCurrentDir(uint8_t drive, char* out) {
    Machine& m = machine();
    int d = drive == 0 ? m.dos.currentDrive : drive - 1;
    if (!driveExists(m, d)) return failure(dosError::invalidDrive);
    const std::string& dir = m.dos.drives[d].currentDir;
    std::size_t n = std::min(dir.size(), kMaxCurrentDir);
    std::memcpy(out, dir.data(), n);
    out[n] = '\0';
    return success();
}

// ---------------------------------------------------------------- free space (36h)

DiskSpace dosGetFreeSpace(uint8_t drive) {
    Machine& m = machine();
    return diskSpaceOf(m, drive == 0 ? m.dos.currentDrive : drive - 1);
}

DiskSpace diskSpaceOf(const Machine& m, int d) {
    DiskSpace space;
    if (!driveExists(m, d)) return space;
    // 32 KiB clusters of 512-byte sectors, and no more clusters than a
    // 16-bit count holds: the most DOS shows of a drive is just under 2 GiB,
    // a sum no program's 32-bit arithmetic overflows.
    constexpr uint16_t SECTOR_BYTES = 512, SECTORS_PER_CLUSTER = 64, MOST_CLUSTERS = 0xFFFE;
    constexpr uint64_t CLUSTER_BYTES = uint64_t(SECTOR_BYTES) * SECTORS_PER_CLUSTER;
    space.valid = true;
    space.bytesPerSector = SECTOR_BYTES;
    space.sectorsPerCluster = SECTORS_PER_CLUSTER;
    const DriveState& state = m.dos.drives[d];
    uint64_t total = 0, free = 0;
    struct statvfs vfs;
    if (!state.virtualPrograms && statvfs(state.hostRoot.c_str(), &vfs) == 0) {
        total = uint64_t(vfs.f_blocks) * vfs.f_frsize;
        free = state.readOnly ? 0 : uint64_t(vfs.f_bavail) * vfs.f_frsize;
    }
    if (state.freeBytesLimit >= 0) free = std::min<uint64_t>(free, uint64_t(state.freeBytesLimit));
    space.totalClusters = uint16_t(std::clamp<uint64_t>(total / CLUSTER_BYTES, 1, MOST_CLUSTERS));
    space.freeClusters = uint16_t(std::min<uint64_t>(free / CLUSTER_BYTES, space.totalClusters));
    return space;
}

// ---------------------------------------------------------------- FCB names (29h)

FcbParse dosParseFcbName(const uint8_t* text, std::size_t length, uint8_t* fcb, uint8_t flags) {
    namespace parse = fcbParse;
    static constexpr std::string_view SEPARATORS = ":.;,=+";
    static constexpr std::string_view TERMINATORS = ".\"/\\[]|<>+=;,:";
    auto at = [&](std::size_t i) -> uint8_t { return i < length ? text[i] : 0; };
    auto blank = [](uint8_t c) { return c == ' ' || c == '\t'; };
    auto ends = [&](uint8_t c) { return c <= ' ' || TERMINATORS.find(char(c)) != std::string_view::npos; };
    FcbParse r;
    std::size_t i = 0;
    while (blank(at(i))) ++i;
    if ((flags & parse::skipSeparator) && at(i) && SEPARATORS.find(char(at(i))) != std::string_view::npos) {
        ++i;
        while (blank(at(i))) ++i;
    }
    uint8_t letter = upperAscii(at(i));
    if (letter >= 'A' && letter <= 'Z' && at(i + 1) == ':') {
        fcb[0] = uint8_t(letter - 'A' + 1);
        if (!driveExists(machine(), letter - 'A')) r.result = parse::badDrive;
        i += 2;
    } else if (!(flags & parse::keepDrive)) {
        fcb[0] = 0;
    }
    // One field of the name: up to width characters, "*" filling the rest
    // with "?", characters past the width passed over.
    auto field = [&](uint8_t* out, std::size_t width, bool keep) {
        bool any = false;
        std::size_t n = 0;
        while (!ends(at(i))) {
            uint8_t c = upperAscii(at(i++));
            any = true;
            if (n >= width) continue;
            if (c == '*') {
                while (n < width) out[n++] = '?';
            } else {
                out[n++] = c;
            }
        }
        if (!any && keep) return;
        while (n < width) out[n++] = ' ';
        for (std::size_t k = 0; k < width; ++k)
            if (out[k] == '?' && r.result != parse::badDrive) r.result = parse::wildcards;
    };
    field(fcb + 1, kNameChars, flags & parse::keepName);
    if (at(i) == '.') {
        ++i;
        field(fcb + 1 + kNameChars, kExtensionChars, false);
    } else if (!(flags & parse::keepExtension)) {
        std::memset(fcb + 1 + kNameChars, ' ', kExtensionChars);
    }
    r.consumed = i;
    return r;
}
