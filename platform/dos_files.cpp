// The file half of the DOS kernel: drive letters and their host folders,
// DOS names and the host entries they stand for, file handles, and the find
// services. One of the few places that touch host files (POSIX calls only).
// Depends on machine(), cp437.h, the native program registry and, for
// failures the disk itself reports, raiseCriticalError. Allocates one host
// descriptor per open file and a small table of the searches in progress.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos_internal.h"
#include "platform/dos_services.h"
#include "platform/little_endian.h"
#include "platform/native_programs.h"
#include "platform/pc_firmware.h"

namespace {

// ---------------------------------------------------------------- constants

constexpr int kDriveLetters = 26;
constexpr int kDriveC = 2;
constexpr int kBuiltinDrive = 'Z' - 'A';
// Z: has no host folder; this marks it as existing (an empty root means
// "no such drive") and can never be a host path, being relative and odd.
constexpr const char* BUILTIN_ROOT = "<builtin>";

constexpr std::size_t kNameChars = 8;
constexpr std::size_t kExtensionChars = 3;
constexpr std::size_t kFcbChars = kNameChars + kExtensionChars;
constexpr std::size_t kMaxCurrentDir = 63;   // 47h's 64 bytes hold the path and its NUL
constexpr std::size_t kFoundNameBytes = 13;  // "NAME.EXT" and its NUL
constexpr std::size_t kDrivePrefixBytes = 3; // "C:\\" before a canonical path

constexpr mode_t kNewFileMode = 0666;        // the host's umask still applies
constexpr mode_t kAnyWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kAnyExecuteBits = S_IXUSR | S_IXGRP | S_IXOTH;
constexpr mode_t kPermissionBits = 07777;
// The attributes 43h can keep: read-only in the write bits, archive in nothing.
constexpr uint8_t kKeptAttributes = dosAttr::readOnly | dosAttr::archive;
// Names tried for the new file of a replace before giving up: one is taken
// only when an earlier run died halfway with the same process number.
constexpr int kReplacementNames = 64;

namespace openMode {
constexpr uint8_t read = 0;
constexpr uint8_t write = 1;
constexpr uint8_t readWrite = 2;
constexpr uint8_t accessBits = 0x07;   // the bits above them share, which one program alone ignores
}  // namespace openMode

namespace seekOrigin {
constexpr uint8_t start = 0;
constexpr uint8_t current = 1;
constexpr uint8_t end = 2;
}  // namespace seekOrigin

// What the critical error handler is told went wrong (low byte of DI).
namespace deviceError {
constexpr uint16_t writeProtected = 0x00;
constexpr uint16_t writeFault = 0x0A;
constexpr uint16_t readFault = 0x0B;
constexpr uint16_t generalFailure = 0x0C;
}  // namespace deviceError

// The search state in the first 21 bytes of the find buffer. All of it is
// there, so a program may keep several buffers searching at once, or copy one.
namespace findState {
constexpr int drive = 0;        // byte: drive + 1, where DOS keeps it and some programs read it
constexpr int attributes = 1;   // byte: the attributes searched for
constexpr int searchId = 2;     // word: the search's row in the find table; 0 = ended
constexpr int nextIndex = 4;    // word: the next of the search's names to look at
constexpr int end = 6;
}  // namespace findState
static_assert(findState::end <= findBuffer::attribute, "the search state fits before the entry found");

constexpr uint8_t kHiddenKinds = dosAttr::hidden | dosAttr::system | dosAttr::directory;

// DOS dates start in 1980; seven bits of years end them in 2107.
constexpr int kFirstDosYear = 1980;
constexpr int kLastDosYear = 2107;

// ---------------------------------------------------------------- results

DosResult success(uint16_t ax = 0) {
    DosResult r;
    r.ax = ax;
    return r;
}

DosResult failure(uint16_t error) {
    DosResult r;
    r.carry = true;
    r.ax = error;
    return r;
}

ResolvedPath failedPath(ResolvedPath r, uint16_t error) {
    r.error = error;
    return r;
}

// ---------------------------------------------------------------- DOS names

uint8_t upperAscii(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

bool isWildcard(uint8_t c) { return c == '*' || c == '?'; }

// The bytes DOS takes in a name part. Bytes from 80h up are CP437 letters
// and signs and are fine; the dot only separates name and extension.
bool isNameByte(uint8_t c) {
    static constexpr std::string_view FORBIDDEN = "\"*+,/:;<=>?[\\]| .";
    if (c < 0x20 || c == 0x7F) return false;
    return FORBIDDEN.find(char(c)) == std::string_view::npos;
}

enum class NameRule : uint8_t {
    dosName,      // what a program names: long parts are cut to 8.3
    dosPattern,   // the same, and * and ? are allowed
    hostName,     // a host entry: visible only when it already is an 8.3 name
};

struct NameParts {
    std::string name;        // upper case, at most 8 bytes
    std::string extension;   // upper case, at most 3 bytes
};

bool takeNamePart(std::string_view text, std::size_t limit, NameRule rule, std::string& out) {
    for (char ch : text) {
        uint8_t c = uint8_t(ch);
        if (!isNameByte(c) && !(rule == NameRule::dosPattern && isWildcard(c))) return false;
    }
    if (text.size() > limit) {
        if (rule == NameRule::hostName) return false;
        text = text.substr(0, limit);
    }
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
    bool trailingDot = dot != std::string_view::npos && extension.empty();
    // "NAME." is how a program says "no extension"; a host entry named so
    // would be a second file of the same DOS name.
    if (name.empty() || (trailingDot && rule == NameRule::hostName)) return std::nullopt;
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

// The DOS name a host entry shows, or nothing when DOS cannot see it.
std::optional<std::string> dosNameOfHostEntry(const std::string& hostName) {
    std::string cp437;
    if (!utf8ToCp437(hostName, cp437)) return std::nullopt;
    return dosNameOf(cp437, NameRule::hostName);
}

std::string hostNameOfDosName(const std::string& dosName) { return cp437ToUtf8(dosName, false); }

using FcbName = std::array<char, kFcbChars>;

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

// ---------------------------------------------------------------- host folders

struct HostEntry {
    std::string dosName;    // upper case "NAME.EXT"
    std::string hostName;   // the host's own name; empty on the built-in drive
};

// The entries of a host folder that DOS can see, sorted by DOS name. Of
// host names that differ only in case, the first in byte order stands for
// all of them, so every host shows the same folder.
std::vector<HostEntry> readHostFolder(const std::string& folder) {
    std::vector<HostEntry> entries;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return entries;
    while (const dirent* e = readdir(dir)) {
        std::string hostName = e->d_name;
        if (hostName == "." || hostName == "..") continue;
        if (auto dosName = dosNameOfHostEntry(hostName)) entries.push_back({*dosName, hostName});
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const HostEntry& a, const HostEntry& b) {
        return a.dosName != b.dosName ? a.dosName < b.dosName : a.hostName < b.hostName;
    });
    auto sameDosName = [](const HostEntry& a, const HostEntry& b) { return a.dosName == b.dosName; };
    entries.erase(std::unique(entries.begin(), entries.end(), sameDosName), entries.end());
    return entries;
}

// Every name a program opens is looked up in its folder, so the menu's
// hundred icons would list their folder a hundred times. The last listings
// are kept while the folder's own status says it has not changed. A folder
// changed in the last two seconds is listed afresh every time, because the
// host stamps folder times coarsely and two changes can share a stamp; the
// DOS calls that change a folder drop its listing at once.
struct FolderListing {
    std::string folder;
    struct stat status {};
    std::vector<HostEntry> entries;
};
constexpr std::size_t KEPT_LISTINGS = 8;
constexpr time_t SETTLED_SECONDS = 2;
std::vector<FolderListing> keptListings;

bool sameStatus(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

void forgetFolderListings() { keptListings.clear(); }

const std::vector<HostEntry>& listHostFolder(const std::string& folder) {
    static std::vector<HostEntry> fresh;
    struct stat status;
    if (stat(folder.c_str(), &status) != 0) {
        fresh.clear();
        return fresh;
    }
    // Entries come and go, and are renamed, only with a new modification time.
    bool settled = std::time(nullptr) - status.st_mtim.tv_sec >= SETTLED_SECONDS;
    for (FolderListing& kept : keptListings)
        if (kept.folder == folder && settled && sameStatus(kept.status, status)) return kept.entries;
    std::vector<HostEntry> entries = readHostFolder(folder);
    if (!settled) {
        fresh = std::move(entries);
        return fresh;
    }
    std::erase_if(keptListings, [&](const FolderListing& l) { return l.folder == folder; });
    if (keptListings.size() == KEPT_LISTINGS) keptListings.erase(keptListings.begin());
    keptListings.push_back({folder, status, std::move(entries)});
    return keptListings.back().entries;
}

std::optional<std::string> findHostName(const std::string& folder, const std::string& dosName) {
    const std::vector<HostEntry>& entries = listHostFolder(folder);
    auto at = std::lower_bound(entries.begin(), entries.end(), dosName,
                               [](const HostEntry& e, const std::string& name) { return e.dosName < name; });
    if (at != entries.end() && at->dosName == dosName) return at->hostName;
    return std::nullopt;
}

std::string realPathOf(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

bool isInside(const std::string& rootReal, const std::string& real) {
    if (rootReal.empty() || real.empty()) return false;
    if (!real.starts_with(rootReal)) return false;
    return real.size() == rootReal.size() || rootReal.back() == '/' || real[rootReal.size()] == '/';
}

enum class Probe : uint8_t {
    absent,    // nothing of that name
    escapes,   // a link that leads out of the drive, or nowhere
    found,
};

// Looks at an entry of a folder already known to lie inside the drive: only
// a symbolic link can lead elsewhere, so only links pay for a realpath.
Probe probeEntry(const std::string& rootReal, const std::string& path, struct stat* st) {
    struct stat link;
    if (lstat(path.c_str(), &link) != 0) return Probe::absent;
    if (S_ISLNK(link.st_mode) && !isInside(rootReal, realPathOf(path))) return Probe::escapes;
    if (stat(path.c_str(), st) != 0) return Probe::escapes;
    return Probe::found;
}

bool ownerMayWrite(const struct stat& st) { return (st.st_mode & S_IWUSR) != 0; }

// A file with a run bit is a host program: DOS runs it but never changes
// it, so no guest can put its own bytes into something the host executes.
bool isHostProgram(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & kAnyExecuteBits) != 0; }

// What DOS may write, delete or truncate; the rest shows the read-only
// attribute. The owner's write bit decides, not what the host would allow:
// a session running as root could write anything.
bool dosMayWrite(const struct stat& st) { return ownerMayWrite(st) && !isHostProgram(st); }

std::string folderOf(const std::string& hostPath) {
    std::size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : hostPath.substr(0, slash);
}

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

// ---------------------------------------------------------------- drives

bool driveExists(const Machine& m, int drive) {
    return drive >= 0 && drive < kDriveLetters && !m.dos.drives[drive].hostRoot.empty();
}

int driveOfLetter(char letter) {
    uint8_t c = upperAscii(uint8_t(letter));
    return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

char letterOfDrive(int drive) { return char('A' + drive); }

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

// ---------------------------------------------------------------- host calls

// The test seam stands for a host that fails: it replaces the next host
// call's own result with the errno it holds.
bool takeInjectedFailure(Machine& m) {
    if (m.dos.failNextHostCallWith == 0) return false;
    errno = m.dos.failNextHostCallWith;
    m.dos.failNextHostCallWith = 0;
    return true;
}

int hostOpen(Machine& m, const std::string& path, int flags) {
    if (takeInjectedFailure(m)) return -1;
    int fd;
    do {
        fd = open(path.c_str(), flags | O_CLOEXEC, kNewFileMode);
    } while (fd < 0 && errno == EINTR);
    if (flags & O_CREAT) forgetFolderListings();
    return fd;
}

ssize_t hostRead(Machine& m, int fd, uint8_t* buffer, std::size_t count) {
    if (takeInjectedFailure(m)) return -1;
    return read(fd, buffer, count);
}

ssize_t hostWrite(Machine& m, int fd, const uint8_t* buffer, std::size_t count) {
    if (takeInjectedFailure(m)) return -1;
    return write(fd, buffer, count);
}

int hostTruncate(Machine& m, int fd, off_t length) {
    if (takeInjectedFailure(m)) return -1;
    return ftruncate(fd, length);
}

// The descriptor is gone afterwards whatever the answer, as with close itself.
int hostClose(Machine& m, int fd) {
    if (takeInjectedFailure(m)) {
        int injected = errno;
        close(fd);
        errno = injected;
        return -1;
    }
    return close(fd);
}

int hostUnlink(Machine& m, const std::string& path) {
    if (takeInjectedFailure(m)) return -1;
    forgetFolderListings();
    return unlink(path.c_str());
}

int hostRename(Machine& m, const std::string& from, const std::string& to) {
    if (takeInjectedFailure(m)) return -1;
    forgetFolderListings();
    return rename(from.c_str(), to.c_str());
}

uint16_t deviceErrorFor(int err, bool writing) {
    if (err == EROFS) return deviceError::writeProtected;
    if (err == EIO) return writing ? deviceError::writeFault : deviceError::readFault;
    return deviceError::generalFailure;
}

// The disk itself failed: the program's critical error handler decides.
// It may end the program from inside raiseCriticalError, so callers hold
// no host resources by now.
DosResult criticalFailure(int drive, bool writing, int err) {
    raiseCriticalError(uint8_t(drive), writing, deviceErrorFor(err, writing));
    return failure(dosError::failOnCritical);
}

// The DOS answer to a failed open or unlink: the failures DOS has codes
// for, or the critical error for a disk that does not work (a read-only
// file system, an I/O error, anything this code does not expect).
DosResult hostFailure(int drive, bool writing, int err, uint16_t notFound) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
        return failure(notFound);
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case ENOSPC:   // no room for the new directory entry
    case EDQUOT:
        return failure(dosError::accessDenied);
    case EEXIST:
        return failure(dosError::fileExists);
    case EMFILE:
    case ENFILE:
        return failure(dosError::tooManyOpenFiles);
    default:
        return criticalFailure(drive, writing, err);
    }
}

// ---------------------------------------------------------------- handles

// Every handle, the standard ones included: 0..4 start as the console,
// AUX and PRN, and 46h may point any of them at a file.
OpenFile* openFile(Machine& m, uint16_t handle) {
    if (handle >= kMaxHandles) return nullptr;
    OpenFile& f = m.dos.files[handle];
    return f.open ? &f : nullptr;
}

bool isDevice(const OpenFile& f) { return f.device != DosDevice::none; }

OpenFile deviceEntry(DosDevice device, uint16_t owner) {
    OpenFile f;
    f.open = true;
    f.device = device;
    f.mode = openMode::readWrite;
    f.ownerPsp = owner;
    return f;
}

// What handles 0..4 are when nothing has pointed them elsewhere.
constexpr std::array<DosDevice, kFirstFileHandle> STANDARD_DEVICES = {
    DosDevice::console,   // 0 standard input
    DosDevice::console,   // 1 standard output
    DosDevice::console,   // 2 standard error
    DosDevice::aux,       // 3 AUX
    DosDevice::printer,   // 4 PRN
};

int freeHandle(const Machine& m) {
    for (int h = kFirstFileHandle; h < kMaxHandles; ++h)
        if (!m.dos.files[h].open) return h;
    return -1;
}

int driveOfFile(const OpenFile& f) { return driveOfLetter(f.drive); }

// fd -1 is a built-in program opened for reading: a file of no bytes.
uint16_t claimHandle(Machine& m, int handle, int fd, uint8_t mode, const ResolvedPath& p) {
    OpenFile& f = m.dos.files[handle];
    f = OpenFile{};
    f.open = true;
    f.fd = fd;
    f.mode = mode;
    f.ownerPsp = m.dos.currentPsp;
    f.drive = letterOfDrive(p.drive);
    f.hostPath = p.hostPath;
    return uint16_t(handle);
}

void releaseHandle(OpenFile& f) {
    if (f.fd >= 0) close(f.fd);
    f = OpenFile{};
}

int hostOpenFlags(uint8_t access) {
    switch (access) {
    case openMode::write: return O_WRONLY;
    case openMode::readWrite: return O_RDWR;
    default: return O_RDONLY;
    }
}

DosResult createFile(std::string_view name, uint8_t attributes, bool mayReplace) {
    Machine& m = machine();
    ResolvedPath p = resolveDosPath(name, PathUse::newFile);
    if (p.error) return failure(p.error);
    if (m.dos.drives[p.drive].readOnly) return failure(dosError::accessDenied);
    if (p.exists && !mayReplace) return failure(dosError::fileExists);
    if (p.isDirectory) return failure(dosError::accessDenied);
    struct stat folder;
    if (stat(folderOf(p.hostPath).c_str(), &folder) != 0) return failure(dosError::pathNotFound);
    if (!ownerMayWrite(folder)) return failure(dosError::accessDenied);
    if (p.exists) {
        struct stat st;
        if (stat(p.hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !dosMayWrite(st))
            return failure(dosError::accessDenied);
    }
    int handle = freeHandle(m);
    if (handle < 0) return failure(dosError::tooManyOpenFiles);
    int fd = hostOpen(m, p.hostPath, O_RDWR | (p.exists ? O_TRUNC : O_CREAT | O_EXCL));
    if (fd < 0) return hostFailure(p.drive, true, errno, dosError::pathNotFound);
    // A file created read-only is still open for writing through this handle.
    struct stat created;
    if ((attributes & dosAttr::readOnly) && fstat(fd, &created) == 0)
        fchmod(fd, created.st_mode & ~(kAnyWriteBits | kAnyExecuteBits) & kPermissionBits);
    return success(claimHandle(m, handle, fd, openMode::readWrite, p));
}

DosResult writeDevice(const OpenFile& f, const uint8_t* bytes, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        switch (f.device) {
        case DosDevice::console: consoleWrite(bytes[i]); break;
        case DosDevice::printer: printerPrintChar(0, bytes[i]); break;
        case DosDevice::nul:
        case DosDevice::aux:    // nothing listens on the serial port
        case DosDevice::none: break;
        }
    }
    return success(count);
}

// NUL reads as an empty file; no printer and no serial line answers.
DosResult readDevice(const OpenFile& f, uint8_t* bytes, uint16_t count) {
    if (f.device == DosDevice::console) return success(consoleReadDevice(bytes, count, f.raw));
    return success(0);
}

// ---------------------------------------------------------------- devices by name

struct DeviceName {
    const char* name;
    DosDevice device;
};
constexpr DeviceName DEVICE_NAMES[] = {
    {"CON", DosDevice::console}, {"NUL", DosDevice::nul},  {"PRN", DosDevice::printer},
    {"LPT1", DosDevice::printer}, {"AUX", DosDevice::aux}, {"COM1", DosDevice::aux},
};

// The device a name stands for: its last part, whatever its extension and
// with or without a colon after it, is a device's name. The folder before
// it must exist, as DOS has it ("IF EXIST C:\GAMES\NUL" asks for a folder).
struct NamedDevice {
    DosDevice device = DosDevice::none;
    uint16_t error = 0;   // the folder does not exist
};

NamedDevice deviceNamed(std::string_view path) {
    std::string_view last = path;
    // A colon that ends the name belongs to the device ("PRN:"), not to a drive.
    if (!last.empty() && last.back() == ':') last.remove_suffix(1);
    std::size_t cut = last.find_last_of(":\\");
    std::string_view folder = cut == std::string_view::npos ? std::string_view{} : last.substr(0, cut + 1);
    last = cut == std::string_view::npos ? last : last.substr(cut + 1);
    last = last.substr(0, last.find('.'));
    std::string upper;
    for (char c : last) upper.push_back(char(upperAscii(uint8_t(c))));
    for (const DeviceName& d : DEVICE_NAMES) {
        if (upper != d.name) continue;
        NamedDevice found{d.device, 0};
        if (!folder.empty()) {
            ResolvedPath dir = resolveDosPath(folder, PathUse::directory);
            if (dir.error) found.error = dosError::pathNotFound;
        }
        return found;
    }
    return {};
}

DosResult openDevice(Machine& m, DosDevice device) {
    int handle = freeHandle(m);
    if (handle < 0) return failure(dosError::tooManyOpenFiles);
    m.dos.files[handle] = deviceEntry(device, m.dos.currentPsp);
    return success(uint16_t(handle));
}

// Writing no bytes cuts or extends the file at the current position.
DosResult resizeAtPosition(Machine& m, const OpenFile& f) {
    off_t position = lseek(f.fd, 0, SEEK_CUR);
    if (position < 0 || hostTruncate(m, f.fd, position) != 0) {
        if (errno == ENOSPC || errno == EDQUOT) return success(0);
        return criticalFailure(driveOfFile(f), true, errno);
    }
    return success(0);
}

// ---------------------------------------------------------------- find

constexpr int kFindSearches = 32;
constexpr std::size_t kMaxSearchEntries = 0xFFFF;   // the find buffer counts them in a word

struct FindSearch {
    uint16_t id = 0;                 // 0: the row is free
    uint64_t lastUse = 0;
    int drive = 0;
    std::string folder;              // the host folder; empty on the built-in drive
    std::vector<HostEntry> entries;  // the names that matched, as the folder held them at find-first
};

// The searches in progress. One machine runs at a time in a process, and
// closeAllHostFiles empties the table when a machine goes, so a static
// serves as the machine's own table.
struct FindTable {
    std::array<FindSearch, kFindSearches> searches;
    uint16_t lastId = 0;
    uint64_t clock = 0;
};

FindTable& findTable() {
    static FindTable table;
    return table;
}


// A free row, else the one used least recently: a program that walks a
// tree keeps its outer searches busy, so those stay.
FindSearch& newSearch() {
    FindTable& t = findTable();
    FindSearch* row = &t.searches[0];
    for (FindSearch& s : t.searches) {
        if (s.id == 0) {
            row = &s;
            break;
        }
        if (s.lastUse < row->lastUse) row = &s;
    }
    *row = FindSearch{};
    if (++t.lastId == 0) ++t.lastId;
    row->id = t.lastId;
    row->lastUse = ++t.clock;
    return *row;
}

FindSearch* searchOf(const uint8_t* buffer) {
    uint16_t id = get16(buffer + findState::searchId);
    if (id == 0) return nullptr;
    for (FindSearch& s : findTable().searches) {
        if (s.id == id) {
            s.lastUse = ++findTable().clock;
            return &s;
        }
    }
    return nullptr;
}

struct FoundEntry {
    uint8_t attributes = 0;
    uint16_t time = 0;
    uint16_t date = (1 << 5) | 1;    // 1 January 1980
    uint32_t size = 0;
};

void packDosTime(time_t mtime, FoundEntry& found) {
    std::tm local{};
    if (!localtime_r(&mtime, &local)) return;
    int year = local.tm_year + 1900;
    if (year < kFirstDosYear) return;
    if (year > kLastDosYear) {
        local = std::tm{};
        local.tm_mon = 11;
        local.tm_mday = 31;
        local.tm_hour = 23;
        local.tm_min = 59;
        local.tm_sec = 58;
        year = kLastDosYear;
    }
    found.time = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    found.date = uint16_t(((year - kFirstDosYear) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

// What an entry of the search is now; false when it has gone since
// find-first, leads out of the drive, or is no file DOS knows (a pipe).
bool describeEntry(const FindSearch& s, const HostEntry& e, const std::string& rootReal, FoundEntry& found) {
    found = FoundEntry{};
    if (s.folder.empty()) return findNativeProgram(e.dosName) != nullptr;
    struct stat st;
    if (probeEntry(rootReal, s.folder + "/" + e.hostName, &st) != Probe::found) return false;
    if (S_ISDIR(st.st_mode)) {
        found.attributes = dosAttr::directory;
    } else if (S_ISREG(st.st_mode)) {
        found.attributes = dosMayWrite(st) ? 0 : dosAttr::readOnly;
        found.size = uint32_t(std::min<off_t>(st.st_size, off_t(UINT32_MAX)));
    } else {
        return false;
    }
    packDosTime(st.st_mtime, found);
    return true;
}

// Read-only and archive files are always listed; hidden, system and
// directory entries only when the search asks for them.
bool attributesAllow(uint8_t searched, uint8_t entry) { return (entry & kHiddenKinds & ~searched) == 0; }

void fillFound(uint8_t* buffer, const HostEntry& e, const FoundEntry& found) {
    buffer[findBuffer::attribute] = found.attributes;
    put16(buffer + findBuffer::time, found.time);
    put16(buffer + findBuffer::date, found.date);
    put32(buffer + findBuffer::fileSize, found.size);
    uint8_t* name = buffer + findBuffer::name;
    std::memset(name, 0, kFoundNameBytes);
    std::memcpy(name, e.dosName.data(), std::min(e.dosName.size(), kFoundNameBytes - 1));
}

void endSearch(uint8_t* buffer, FindSearch* s) {
    if (s) *s = FindSearch{};
    put16(buffer + findState::searchId, 0);
}

DosResult continueSearch(Machine& m, uint8_t* buffer) {
    FindSearch* s = searchOf(buffer);
    if (!s) return failure(dosError::noMoreFiles);
    std::string rootReal = s->folder.empty() ? std::string() : realPathOf(m.dos.drives[s->drive].hostRoot);
    uint8_t searched = buffer[findState::attributes];
    for (std::size_t i = get16(buffer + findState::nextIndex); i < s->entries.size(); ++i) {
        FoundEntry found;
        if (!describeEntry(*s, s->entries[i], rootReal, found) || !attributesAllow(searched, found.attributes))
            continue;
        put16(buffer + findState::nextIndex, uint16_t(i + 1));
        fillFound(buffer, s->entries[i], found);
        return success();
    }
    endSearch(buffer, s);
    return failure(dosError::noMoreFiles);
}

// Every name of the folder a search may list, in the order it lists them:
// "." and ".." first in a folder below the root, as DOS keeps them.
std::vector<HostEntry> searchableEntries(const ResolvedPath& folder, bool builtin) {
    std::vector<HostEntry> entries;
    if (builtin) {
        for (const NativeProgram& p : nativePrograms()) entries.push_back({p.name, ""});
        std::sort(entries.begin(), entries.end(),
                  [](const HostEntry& a, const HostEntry& b) { return a.dosName < b.dosName; });
        return entries;
    }
    if (!folder.dosName.empty()) entries = {{".", "."}, {"..", ".."}};
    for (const HostEntry& e : listHostFolder(folder.hostPath)) entries.push_back(e);
    return entries;
}

// ---------------------------------------------------------------- replacing a whole file

// The new file of a replace: beside the old one, so the rename cannot cross
// file systems, under a name DOS cannot see (it starts with a dot) and no
// other replace in the folder takes.
std::string replacementPath(const std::string& hostPath, int attempt) {
    std::size_t slash = hostPath.find_last_of('/');
    return hostPath.substr(0, slash + 1) + "." + hostPath.substr(slash + 1) + "." + std::to_string(getpid()) + "." +
           std::to_string(attempt) + ".new";
}

bool writeAllBytes(int fd, const uint8_t* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

// Some file systems cannot flush a folder; their rename is then as lasting
// as they make it.
bool syncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool synced = fsync(fd) == 0 || errno == EINVAL;
    int err = errno;
    close(fd);
    errno = err;
    return synced;
}

// One replace under way: the new file, and where it stopped when it did.
struct Replacement {
    Replacement(Machine& machine, std::string hostPath) : m(machine), target(std::move(hostPath)) {}

    Machine& m;
    std::string target;              // the old file's host path, or where the new one goes
    std::string temp;                // the new file while it is not in place
    int fd = -1;
    ReplaceStep stoppedAt = ReplaceStep::none;
    int err = 0;                     // the host's errno for the failed step
    bool died = false;               // the test seam stopped the replace as a crash would

    // The seam first: a failing step sets errno and goes no further, a
    // dying one leaves everything as the crash would find it.
    bool injected(ReplaceStep step) {
        if (m.dos.failReplaceAt != uint8_t(step)) return false;
        m.dos.failReplaceAt = 0;
        stoppedAt = step;
        died = m.dos.failReplaceWith == 0;
        err = m.dos.failReplaceWith;
        return true;
    }
    bool failed(ReplaceStep step) {
        stoppedAt = step;
        err = errno;
        return false;
    }

    bool create(const struct stat* old) {
        if (injected(ReplaceStep::create)) return false;
        for (int attempt = 0; attempt < kReplacementNames && fd < 0; ++attempt) {
            temp = replacementPath(target, attempt);
            fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) {
            temp.clear();
            return failed(ReplaceStep::create);
        }
        // The new file takes the old one's permissions and, where the host
        // lets it (a session run as root), its owner: the file stays as
        // the user made it.
        if (old) {
            fchmod(fd, old->st_mode & kPermissionBits & ~kAnyExecuteBits);
            if (fchown(fd, old->st_uid, old->st_gid) != 0) {
                // Not the owner's to give: the file is the session's.
            }
        }
        return true;
    }
    bool write(const uint8_t* bytes, std::size_t size) {
        if (injected(ReplaceStep::write)) {
            // A crash in the middle of the write leaves half of it.
            if (died) writeAllBytes(fd, bytes, size / 2);
            return false;
        }
        return writeAllBytes(fd, bytes, size) || failed(ReplaceStep::write);
    }
    bool syncFile() {
        if (injected(ReplaceStep::syncFile)) return false;
        return fsync(fd) == 0 || failed(ReplaceStep::syncFile);
    }
    // The descriptor is gone afterwards whatever the answer.
    bool closeFile() {
        if (injected(ReplaceStep::close)) return false;
        int closing = std::exchange(fd, -1);
        return close(closing) == 0 || failed(ReplaceStep::close);
    }
    bool putInPlace() {
        if (injected(ReplaceStep::rename)) return false;
        if (rename(temp.c_str(), target.c_str()) != 0) return failed(ReplaceStep::rename);
        temp.clear();
        return true;
    }
    bool syncTheFolder() {
        if (injected(ReplaceStep::syncFolder)) return false;
        return syncFolder(folderOf(target)) || failed(ReplaceStep::syncFolder);
    }

    // A failure leaves no new file behind; a crash leaves what it left.
    void cleanUp() {
        if (fd >= 0) close(fd);
        fd = -1;
        if (!died && !temp.empty()) unlink(temp.c_str());
    }
};

// The DOS answer to a failed step, once nothing is held any more: the
// critical error may end the program.
DosResult replaceFailure(const Replacement& r, int drive) {
    if (r.died) return failure(dosError::failOnCritical);
    bool full = r.err == ENOSPC || r.err == EDQUOT;
    switch (r.stoppedAt) {
    case ReplaceStep::create: return hostFailure(drive, true, r.err, dosError::pathNotFound);
    case ReplaceStep::rename: return hostFailure(drive, true, r.err, dosError::fileNotFound);
    case ReplaceStep::write:
    case ReplaceStep::syncFile:
    case ReplaceStep::close:
        if (full) return failure(dosError::diskFull);
        return criticalFailure(drive, true, r.err);
    case ReplaceStep::syncFolder:
    case ReplaceStep::none: break;
    }
    return criticalFailure(drive, true, r.err);
}

}  // namespace

// ---------------------------------------------------------------- drives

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
    m.dos.currentDrive = kDriveC;
}

void closeAllHostFiles(Machine& m) {
    forgetFolderListings();
    for (OpenFile& f : m.dos.files) releaseHandle(f);
    findTable() = FindTable{};
}

void closeFilesOwnedBy(Machine& m, uint16_t psp) {
    for (int h = kFirstFileHandle; h < kMaxHandles; ++h) {
        OpenFile& f = m.dos.files[h];
        if (f.open && f.ownerPsp == psp) releaseHandle(f);
    }
}

void initStandardHandles(Machine& m) {
    for (int h = 0; h < kFirstFileHandle; ++h) m.dos.files[h] = deviceEntry(STANDARD_DEVICES[h], 0);
}

void saveStandardHandles(Machine& m, std::array<OpenFile, kFirstFileHandle>& saved) {
    for (int h = 0; h < kFirstFileHandle; ++h) {
        saved[h] = m.dos.files[h];
        if (saved[h].fd < 0) continue;
        saved[h].fd = fcntl(m.dos.files[h].fd, F_DUPFD_CLOEXEC, 0);
        // Out of host descriptors: the parent gets its device back instead.
        if (saved[h].fd < 0) saved[h] = deviceEntry(STANDARD_DEVICES[h], saved[h].ownerPsp);
    }
}

void restoreStandardHandles(Machine& m, std::array<OpenFile, kFirstFileHandle>& saved) {
    for (int h = 0; h < kFirstFileHandle; ++h) {
        releaseHandle(m.dos.files[h]);
        m.dos.files[h] = std::exchange(saved[h], OpenFile{});
    }
}

void dropStandardHandles(std::array<OpenFile, kFirstFileHandle>& saved) {
    for (OpenFile& f : saved) releaseHandle(f);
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

// ---------------------------------------------------------------- files

// A device's name opens (or "creates") the device, in whatever folder.
DosResult dosCreate(std::string_view name, uint8_t attributes) {
    NamedDevice named = deviceNamed(name);
    if (named.error) return failure(named.error);
    if (named.device != DosDevice::none) return openDevice(machine(), named.device);
    return createFile(name, attributes, true);
}

DosResult dosCreateNew(std::string_view name, uint8_t attributes) {
    NamedDevice named = deviceNamed(name);
    if (named.error) return failure(named.error);
    if (named.device != DosDevice::none) return openDevice(machine(), named.device);
    return createFile(name, attributes, false);
}

DosResult dosOpen(std::string_view name, uint8_t mode) {
    Machine& m = machine();
    uint8_t access = mode & openMode::accessBits;
    if (access > openMode::readWrite) return failure(dosError::invalidAccess);
    NamedDevice named = deviceNamed(name);
    if (named.error) return failure(named.error);
    if (named.device != DosDevice::none) return openDevice(m, named.device);
    ResolvedPath p = resolveDosPath(name, PathUse::existingFile);
    if (p.error) return failure(p.error);
    if (p.isDirectory) return failure(dosError::accessDenied);
    const DriveState& d = m.dos.drives[p.drive];
    bool writing = access != openMode::read;
    if (writing && d.readOnly) return failure(dosError::accessDenied);
    int handle = freeHandle(m);
    if (handle < 0) return failure(dosError::tooManyOpenFiles);
    if (d.virtualPrograms) return success(claimHandle(m, handle, -1, access, p));
    struct stat st;
    if (stat(p.hostPath.c_str(), &st) != 0) return failure(dosError::fileNotFound);
    if (!S_ISREG(st.st_mode) || (writing && !dosMayWrite(st))) return failure(dosError::accessDenied);
    int fd = hostOpen(m, p.hostPath, hostOpenFlags(access));
    // A write-protected disk fails only when it is written: opened for
    // reading and writing on a read-only medium, the file opens for
    // reading, and its first write raises the critical error.
    bool writeProtected = false;
    if (fd < 0 && errno == EROFS && access == openMode::readWrite) {
        fd = hostOpen(m, p.hostPath, O_RDONLY);
        writeProtected = fd >= 0;
    }
    if (fd < 0) return hostFailure(p.drive, writing, errno, dosError::fileNotFound);
    uint16_t opened = claimHandle(m, handle, fd, access, p);
    m.dos.files[opened].writeProtected = writeProtected;
    return success(opened);
}

// A standard handle closed goes back to its device, so the programs after
// this one still have their console.
DosResult dosClose(uint16_t handle) {
    Machine& m = machine();
    OpenFile* f = openFile(m, handle);
    if (!f) return failure(dosError::invalidHandle);
    int fd = f->fd;
    int drive = isDevice(*f) ? 0 : driveOfFile(*f);
    *f = handle < kFirstFileHandle ? deviceEntry(STANDARD_DEVICES[handle], f->ownerPsp) : OpenFile{};
    if (fd >= 0 && hostClose(m, fd) != 0 && errno != EINTR) return criticalFailure(drive, true, errno);
    return success();
}

DosResult dosRead(uint16_t handle, void* buffer, uint16_t count) {
    Machine& m = machine();
    OpenFile* f = openFile(m, handle);
    if (!f) return failure(dosError::invalidHandle);
    if (f->mode == openMode::write) return failure(dosError::accessDenied);
    if (isDevice(*f)) return readDevice(*f, static_cast<uint8_t*>(buffer), count);
    if (f->fd < 0) return success(0);
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = hostRead(m, f->fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return criticalFailure(driveOfFile(*f), false, errno);
        if (n == 0) break;
        done += std::size_t(n);
    }
    return success(uint16_t(done));
}

DosResult dosWrite(uint16_t handle, const void* buffer, uint16_t count) {
    Machine& m = machine();
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    OpenFile* f = openFile(m, handle);
    if (!f) return failure(dosError::invalidHandle);
    if (isDevice(*f)) return writeDevice(*f, bytes, count);
    if (f->mode == openMode::read || f->fd < 0) return failure(dosError::accessDenied);
    if (f->writeProtected) return criticalFailure(driveOfFile(*f), true, EROFS);
    if (count == 0) return resizeAtPosition(m, *f);

    DriveState& d = m.dos.drives[driveOfFile(*f)];
    std::size_t room = d.freeBytesLimit >= 0 ? std::size_t(std::min<int64_t>(d.freeBytesLimit, count)) : count;
    std::size_t done = 0;
    int err = 0;
    while (done < room) {
        ssize_t n = hostWrite(m, f->fd, bytes + done, room - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        done += std::size_t(n);
    }
    if (d.freeBytesLimit >= 0) d.freeBytesLimit -= int64_t(done);
    // A full disk is no error to DOS: the program sees the short count.
    if (err != 0 && err != ENOSPC && err != EDQUOT) return criticalFailure(driveOfFile(*f), true, err);
    return success(uint16_t(done));
}

DosResult dosSeek(uint16_t handle, uint8_t origin, int32_t offset) {
    Machine& m = machine();
    OpenFile* f = openFile(m, handle);
    if (!f) return failure(dosError::invalidHandle);
    if (origin > seekOrigin::end) return failure(dosError::invalidFunction);
    if (isDevice(*f) || f->fd < 0) return success(0);   // devices and built-in programs stay at 0

    int64_t base = 0;
    if (origin == seekOrigin::current) {
        base = lseek(f->fd, 0, SEEK_CUR);
    } else if (origin == seekOrigin::end) {
        struct stat st;
        base = fstat(f->fd, &st) == 0 ? int64_t(st.st_size) : -1;
    }
    if (base < 0) return failure(dosError::invalidFunction);
    // DOS versions differ on moving before the start of a file; here it is
    // refused, and the position stays where it was, so a program's bad
    // arithmetic shows at once instead of at the next read.
    int64_t target = base + offset;
    if (target < 0 || target > int64_t(UINT32_MAX)) return failure(dosError::invalidFunction);
    if (lseek(f->fd, off_t(target), SEEK_SET) < 0) return failure(dosError::invalidFunction);
    DosResult r = success(uint16_t(target));
    r.dx = uint16_t(uint64_t(target) >> 16);
    return r;
}

DosResult dosDelete(std::string_view name) {
    Machine& m = machine();
    if (NamedDevice named = deviceNamed(name); named.device != DosDevice::none)
        return failure(named.error ? named.error : dosError::accessDenied);
    ResolvedPath p = resolveDosPath(name, PathUse::existingFile);
    if (p.error) return failure(p.error);
    if (p.isDirectory || m.dos.drives[p.drive].readOnly) return failure(dosError::accessDenied);
    struct stat file, folder;
    if (stat(p.hostPath.c_str(), &file) != 0) return failure(dosError::fileNotFound);
    if (stat(folderOf(p.hostPath).c_str(), &folder) != 0) return failure(dosError::pathNotFound);
    if (!dosMayWrite(file) || !ownerMayWrite(folder)) return failure(dosError::accessDenied);
    if (hostUnlink(m, p.hostPath) != 0) return hostFailure(p.drive, true, errno, dosError::fileNotFound);
    return success();
}

// Both names go through the same rules as every other call, so neither can
// reach outside its drive. The host's rename would replace a file of the
// new name; DOS refuses instead, and so does this. A read-only file may be
// renamed, as on DOS: its attribute guards its bytes, not its name. A host
// program keeps its name: under another one a guest could make a file of
// its own take its place.
DosResult dosRename(std::string_view from, std::string_view to) {
    Machine& m = machine();
    if (deviceNamed(from).device != DosDevice::none || deviceNamed(to).device != DosDevice::none)
        return failure(dosError::accessDenied);
    ResolvedPath source = resolveDosPath(from, PathUse::existingFile);
    if (source.error) return failure(source.error);
    ResolvedPath target = resolveDosPath(to, PathUse::newFile);
    if (target.error) return failure(target.error);
    if (target.drive != source.drive) return failure(dosError::notSameDevice);
    if (m.dos.drives[source.drive].readOnly) return failure(dosError::accessDenied);
    if (source.isDirectory || target.exists) return failure(dosError::accessDenied);
    struct stat file, fromFolder, toFolder;
    if (stat(source.hostPath.c_str(), &file) != 0) return failure(dosError::fileNotFound);
    if (isHostProgram(file)) return failure(dosError::accessDenied);
    if (stat(folderOf(source.hostPath).c_str(), &fromFolder) != 0) return failure(dosError::pathNotFound);
    if (stat(folderOf(target.hostPath).c_str(), &toFolder) != 0) return failure(dosError::pathNotFound);
    if (!ownerMayWrite(fromFolder) || !ownerMayWrite(toFolder)) return failure(dosError::accessDenied);
    if (hostRename(m, source.hostPath, target.hostPath) != 0)
        return hostFailure(source.drive, true, errno, dosError::fileNotFound);
    return success();
}

DosResult dosReplaceFile(std::string_view name, const void* bytes, uint32_t size) {
    Machine& m = machine();
    ResolvedPath p = resolveDosPath(name, PathUse::newFile);
    if (p.error) return failure(p.error);
    DriveState& d = m.dos.drives[p.drive];
    if (d.readOnly || p.isDirectory) return failure(dosError::accessDenied);
    struct stat folder, old {};
    if (stat(folderOf(p.hostPath).c_str(), &folder) != 0) return failure(dosError::pathNotFound);
    if (!ownerMayWrite(folder)) return failure(dosError::accessDenied);
    if (p.exists && (stat(p.hostPath.c_str(), &old) != 0 || !S_ISREG(old.st_mode) || !dosMayWrite(old)))
        return failure(dosError::accessDenied);
    // The old file stays until the new one is whole, so both need room.
    if (d.freeBytesLimit >= 0 && int64_t(size) > d.freeBytesLimit) return failure(dosError::diskFull);

    Replacement r{m, p.hostPath};
    bool replaced = r.create(p.exists ? &old : nullptr) && r.write(static_cast<const uint8_t*>(bytes), size) &&
                    r.syncFile() && r.closeFile() && r.putInPlace() && r.syncTheFolder();
    forgetFolderListings();
    r.cleanUp();
    if (!replaced) return replaceFailure(r, p.drive);
    if (d.freeBytesLimit >= 0) d.freeBytesLimit += (p.exists ? int64_t(old.st_size) : 0) - int64_t(size);
    return success();
}

// ---------------------------------------------------------------- attributes

DosResult dosGetAttributes(std::string_view name) {
    Machine& m = machine();
    if (NamedDevice named = deviceNamed(name); named.device != DosDevice::none)
        return named.error ? failure(named.error) : success(0);
    ResolvedPath p = resolveDosPath(name, PathUse::existingFile);
    if (p.error) return failure(p.error);
    if (m.dos.drives[p.drive].virtualPrograms)
        return success(p.isDirectory ? dosAttr::directory : dosAttr::readOnly);
    struct stat st;
    if (stat(p.hostPath.c_str(), &st) != 0) return failure(dosError::fileNotFound);
    if (S_ISDIR(st.st_mode)) return success(dosAttr::directory);
    if (!S_ISREG(st.st_mode)) return failure(dosError::fileNotFound);
    return success(dosMayWrite(st) ? 0 : dosAttr::readOnly);
}

// Only the write bits change, so no attribute ever makes a file runnable.
DosResult dosSetAttributes(std::string_view name, uint8_t attributes) {
    Machine& m = machine();
    if (deviceNamed(name).device != DosDevice::none) return failure(dosError::accessDenied);
    ResolvedPath p = resolveDosPath(name, PathUse::existingFile);
    if (p.error) return failure(p.error);
    if (m.dos.drives[p.drive].readOnly || p.isDirectory) return failure(dosError::accessDenied);
    if (attributes & ~kKeptAttributes) return failure(dosError::accessDenied);
    struct stat st;
    if (stat(p.hostPath.c_str(), &st) != 0) return failure(dosError::fileNotFound);
    if (!S_ISREG(st.st_mode) || isHostProgram(st)) return failure(dosError::accessDenied);
    mode_t mode = st.st_mode & kPermissionBits;
    mode = (attributes & dosAttr::readOnly) ? mode & ~kAnyWriteBits : mode | S_IWUSR;
    if (mode != (st.st_mode & kPermissionBits) && chmod(p.hostPath.c_str(), mode) != 0)
        return hostFailure(p.drive, true, errno, dosError::fileNotFound);
    return success();
}

// ---------------------------------------------------------------- find

DosResult dosFindFirst(std::string_view pattern, uint8_t attributes) {
    Machine& m = machine();
    uint8_t* buffer = m.dos.dta;
    if (!buffer) return failure(dosError::noMoreFiles);
    std::memset(buffer, 0, findBuffer::attribute);
    // These drives carry no volume label.
    if (attributes == dosAttr::volumeLabel) return failure(dosError::noMoreFiles);

    std::size_t driveBytes = pattern.size() >= 2 && pattern[1] == ':' ? 2 : 0;
    std::size_t slash = pattern.find_last_of('\\');
    std::size_t nameStart = slash == std::string_view::npos ? driveBytes : slash + 1;
    ResolvedPath folder = resolveDosPath(pattern.substr(0, nameStart), PathUse::directory);
    if (folder.error) return failure(folder.error == dosError::invalidDrive ? dosError::pathNotFound : folder.error);
    auto wanted = fcbPattern(pattern.substr(nameStart));
    if (!wanted) return failure(dosError::fileNotFound);
    // A device is found under its name in every folder, and only itself.
    std::string_view given = pattern.substr(nameStart);
    if (given.find_first_of("*?") == std::string_view::npos) {
        if (NamedDevice named = deviceNamed(pattern); named.device != DosDevice::none) {
            std::string name(given.substr(0, given.find_first_of(".:")));
            for (char& c : name) c = char(upperAscii(uint8_t(c)));
            fillFound(buffer, HostEntry{name, ""}, FoundEntry{});
            return success();
        }
    }

    bool builtin = m.dos.drives[folder.drive].virtualPrograms;
    FindSearch& s = newSearch();
    s.drive = folder.drive;
    s.folder = builtin ? std::string() : folder.hostPath;
    for (HostEntry& e : searchableEntries(folder, builtin))
        if (s.entries.size() < kMaxSearchEntries && fcbMatches(*wanted, fcbOfEntry(e.dosName)))
            s.entries.push_back(std::move(e));

    buffer[findState::drive] = uint8_t(folder.drive + 1);
    buffer[findState::attributes] = attributes;
    put16(buffer + findState::searchId, s.id);
    put16(buffer + findState::nextIndex, 0);
    return continueSearch(m, buffer);
}

DosResult dosFindNext() {
    Machine& m = machine();
    if (!m.dos.dta) return failure(dosError::noMoreFiles);
    return continueSearch(m, m.dos.dta);
}

// ---------------------------------------------------------------- handles shared

namespace {

// A second handle on the same open file: the host descriptor is duplicated,
// so both share one position, as DOS's two handles share one file entry.
std::optional<OpenFile> duplicateEntry(Machine& m, const OpenFile& f) {
    OpenFile copy = f;
    copy.ownerPsp = m.dos.currentPsp;
    if (f.fd >= 0) {
        copy.fd = fcntl(f.fd, F_DUPFD_CLOEXEC, 0);
        if (copy.fd < 0) return std::nullopt;
    }
    return copy;
}

}  // namespace

DosResult dosDuplicateHandle(uint16_t handle) {
    Machine& m = machine();
    OpenFile* f = openFile(m, handle);
    if (!f) return failure(dosError::invalidHandle);
    int free = freeHandle(m);
    if (free < 0) return failure(dosError::tooManyOpenFiles);
    std::optional<OpenFile> copy = duplicateEntry(m, *f);
    if (!copy) return failure(dosError::tooManyOpenFiles);
    m.dos.files[free] = std::move(*copy);
    return success(uint16_t(free));
}

DosResult dosForceDuplicate(uint16_t handle, uint16_t target) {
    Machine& m = machine();
    OpenFile* f = openFile(m, handle);
    if (!f || target >= kMaxHandles) return failure(dosError::invalidHandle);
    if (target == handle) return success();
    std::optional<OpenFile> copy = duplicateEntry(m, *f);
    if (!copy) return failure(dosError::tooManyOpenFiles);
    releaseHandle(m.dos.files[target]);
    m.dos.files[target] = std::move(*copy);
    return success();
}

// ---------------------------------------------------------------- device information (44h)

namespace {

namespace deviceInfo {
constexpr uint16_t consoleInput = 0x0001;
constexpr uint16_t consoleOutput = 0x0002;
constexpr uint16_t nulDevice = 0x0004;
constexpr uint16_t fastOutput = 0x0010;    // the console takes INT 29h
constexpr uint16_t raw = 0x0020;           // no line editing, no Ctrl-C
constexpr uint16_t notAtEnd = 0x0040;      // input would not find the end of a file
constexpr uint16_t device = 0x0080;
constexpr uint16_t outputUntilBusy = 0x2000;
constexpr uint16_t characterDriver = 0x8000;   // the driver's own attribute: a character device
constexpr uint16_t fileDriveBits = 0x003F; // a file: its drive, 0 = A
}  // namespace deviceInfo

uint16_t informationOf(const OpenFile& f) {
    using namespace deviceInfo;
    uint16_t rawBit = uint16_t((f.raw ? raw : 0) | characterDriver);
    switch (f.device) {
    case DosDevice::console: return device | notAtEnd | fastOutput | consoleOutput | consoleInput | rawBit;
    case DosDevice::nul: return device | nulDevice | rawBit;
    case DosDevice::printer: return outputUntilBusy | device | notAtEnd | rawBit;
    case DosDevice::aux: return device | notAtEnd | rawBit;
    case DosDevice::none: break;
    }
    return uint16_t(driveOfFile(f) & fileDriveBits);
}

}  // namespace

DosResult dosGetDeviceInfo(uint16_t handle) {
    OpenFile* f = openFile(machine(), handle);
    if (!f) return failure(dosError::invalidHandle);
    return success(informationOf(*f));
}

// Only the raw bit of a device can be set; a file has nothing to set.
DosResult dosSetDeviceInfo(uint16_t handle, uint16_t information) {
    OpenFile* f = openFile(machine(), handle);
    if (!f) return failure(dosError::invalidHandle);
    if (!isDevice(*f) || (information >> 8) != 0) return failure(dosError::invalidFunction);
    f->raw = (information & deviceInfo::raw) != 0;
    return success(informationOf(*f));
}

DosResult dosHandleReady(uint16_t handle, bool input) {
    Machine& m = machine();
    OpenFile* f = openFile(m, handle);
    if (!f) return failure(dosError::invalidHandle);
    constexpr uint16_t READY = 0xFF, NOT_READY = 0x00;
    if (!input) return success(READY);
    switch (f->device) {
    case DosDevice::console: return success(consoleInputReady() ? READY : NOT_READY);
    case DosDevice::nul:
    case DosDevice::printer:
    case DosDevice::aux: return success(NOT_READY);
    case DosDevice::none: break;
    }
    if (f->fd < 0) return success(NOT_READY);
    struct stat st;
    off_t at = lseek(f->fd, 0, SEEK_CUR);
    return success(fstat(f->fd, &st) == 0 && at >= 0 && at < st.st_size ? READY : NOT_READY);
}

// ---------------------------------------------------------------- folders (39h, 3Ah)

DosResult dosMakeDir(std::string_view path) {
    Machine& m = machine();
    if (deviceNamed(path).device != DosDevice::none) return failure(dosError::accessDenied);
    ResolvedPath p = resolveDosPath(path, PathUse::newFile);
    if (p.error) return failure(p.error == dosError::fileNotFound ? dosError::pathNotFound : p.error);
    if (p.dosName.empty() || p.exists || m.dos.drives[p.drive].readOnly) return failure(dosError::accessDenied);
    // Its path must still fit where 47h writes a current directory.
    if (p.dosPath.size() - kDrivePrefixBytes > kMaxCurrentDir) return failure(dosError::pathNotFound);
    struct stat folder;
    if (stat(folderOf(p.hostPath).c_str(), &folder) != 0) return failure(dosError::pathNotFound);
    if (!ownerMayWrite(folder)) return failure(dosError::accessDenied);
    if (takeInjectedFailure(m) || mkdir(p.hostPath.c_str(), 0777) != 0)
        return hostFailure(p.drive, true, errno, dosError::pathNotFound);
    forgetFolderListings();
    return success();
}

// A folder goes only when DOS sees nothing in it and the host has nothing
// in it either: an entry DOS cannot see (a long host name) keeps it.
DosResult dosRemoveDir(std::string_view path) {
    Machine& m = machine();
    ResolvedPath p = resolveDosPath(path, PathUse::directory);
    if (p.error) return failure(p.error == dosError::invalidDrive ? dosError::pathNotFound : p.error);
    if (p.dosName.empty() || m.dos.drives[p.drive].readOnly) return failure(dosError::accessDenied);
    if (p.dosPath.substr(kDrivePrefixBytes) == m.dos.drives[p.drive].currentDir)
        return failure(dosError::currentDirectory);
    struct stat folder;
    if (stat(folderOf(p.hostPath).c_str(), &folder) != 0 || !ownerMayWrite(folder))
        return failure(dosError::accessDenied);
    if (takeInjectedFailure(m) || rmdir(p.hostPath.c_str()) != 0) {
        if (errno == ENOTEMPTY || errno == EEXIST || errno == EBUSY) return failure(dosError::accessDenied);
        return hostFailure(p.drive, true, errno, dosError::pathNotFound);
    }
    forgetFolderListings();
    return success();
}

// ---------------------------------------------------------------- file times (57h)

DosResult dosGetFileTime(uint16_t handle) {
    OpenFile* f = openFile(machine(), handle);
    if (!f) return failure(dosError::invalidHandle);
    FoundEntry found;
    struct stat st;
    if (isDevice(*f)) packDosTime(std::time(nullptr), found);
    else if (f->fd >= 0 && fstat(f->fd, &st) == 0) packDosTime(st.st_mtime, found);
    DosResult r = success(found.time);
    r.dx = found.date;
    return r;
}

// The time is a change to the file: refused where DOS may not write it (a
// read-only file, a host program), whatever the handle was opened for.
DosResult dosSetFileTime(uint16_t handle, uint16_t time, uint16_t date) {
    Machine& m = machine();
    OpenFile* f = openFile(m, handle);
    if (!f) return failure(dosError::invalidHandle);
    if (isDevice(*f)) return success();
    struct stat st;
    if (f->fd < 0 || fstat(f->fd, &st) != 0 || !dosMayWrite(st) || f->writeProtected)
        return failure(dosError::accessDenied);
    std::tm local{};
    local.tm_year = kFirstDosYear + (date >> 9) - 1900;
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    local.tm_isdst = -1;
    time_t when = std::mktime(&local);
    if (when == time_t(-1)) return failure(dosError::invalidFunction);
    timespec times[2] = {{when, 0}, {when, 0}};
    if (futimens(f->fd, times) != 0) return criticalFailure(driveOfFile(*f), true, errno);
    return success();
}

// ---------------------------------------------------------------- free space (36h)

DiskSpace dosGetFreeSpace(uint8_t drive) {
    Machine& m = machine();
    int d = drive == 0 ? m.dos.currentDrive : drive - 1;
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

// ---------------------------------------------------------------- temporary files (5Ah)

DosResult dosCreateTempFile(std::string& path, uint8_t attributes) {
    Machine& m = machine();
    std::string folder = path;
    if (!folder.empty() && folder.back() != '\\' && folder.back() != ':') folder += '\\';
    ResolvedPath dir = resolveDosPath(folder.empty() ? "." : folder, PathUse::directory);
    if (dir.error) return failure(dir.error == dosError::invalidDrive ? dosError::pathNotFound : dir.error);
    // Names from the clock, as DOS makes them, stepped on until one is free.
    uint32_t seed = uint32_t(m.dosHundredths());
    constexpr int ATTEMPTS = 256;
    for (int i = 0; i < ATTEMPTS; ++i) {
        char name[9];
        std::snprintf(name, sizeof name, "%08X", unsigned(seed + uint32_t(i) * 0x9E3779B9u));
        DosResult r = createFile(folder + name, attributes, false);
        if (!r.carry) {
            path = folder + name;
            return r;
        }
        if (r.ax != dosError::fileExists) return r;
    }
    return failure(dosError::accessDenied);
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
