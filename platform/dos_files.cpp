// The file half of the DOS kernel: file handles and what is done through
// them (open, create, read, write, seek, close, duplicate, file times),
// deleting, renaming and replacing a whole file, attributes, folders and
// temporary files. The devices behind names and handles are in
// dos_devices.cpp. One
// of the few places that touch host files (POSIX calls only). Names and
// drives are in dos_names.cpp, the folder listing and find in dos_find.cpp.
// Depends on machine() and, for failures the disk itself reports,
// raiseCriticalError. Allocates one host descriptor per open file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "platform/dos_files_internal.h"
#include "platform/dos_services.h"
#include "platform/pc_firmware.h"
#include "platform/safe_files.h"

namespace {

constexpr mode_t kNewFileMode = 0666;        // the host's umask still applies
constexpr mode_t kAnyWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kAnyExecuteBits = S_IXUSR | S_IXGRP | S_IXOTH;
constexpr mode_t kPermissionBits = 07777;
// The attributes 43h can keep: read-only in the write bits, archive in nothing.
constexpr uint8_t kKeptAttributes = dosAttr::readOnly | dosAttr::archive;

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

bool ownerMayWrite(const struct stat& st) { return (st.st_mode & S_IWUSR) != 0; }

// A file with a run bit is a host program: DOS runs it but never changes
// it, so no guest can put its own bytes into something the host executes.
bool isHostProgram(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & kAnyExecuteBits) != 0; }

}  // namespace

// What DOS may write, delete or truncate; the rest shows the read-only
// attribute. The owner's write bit decides, not what the host would allow:
// a session running as root could write anything.
bool dosMayWrite(const struct stat& st) { return ownerMayWrite(st) && !isHostProgram(st); }

namespace {

std::string folderOf(const std::string& hostPath) {
    std::size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : hostPath.substr(0, slash);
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
    if (flags & O_CREAT) forgetFolderListings(m);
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
    forgetFolderListings(m);
    return unlink(path.c_str());
}

int hostRename(Machine& m, const std::string& from, const std::string& to) {
    if (takeInjectedFailure(m)) return -1;
    forgetFolderListings(m);
    return rename(from.c_str(), to.c_str());
}

// What a full disk is to DOS: no room left, the user's quota spent, or the
// size the host lets this process's files grow to reached (with SIGXFSZ
// ignored, as zbmenu's main has it, that write fails with EFBIG).
bool diskFull(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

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

}  // namespace

// Every handle, the standard ones included: 0..4 start as the console,
// AUX and PRN, and 46h may point any of them at a file.
OpenFile* openFile(Machine& m, uint16_t handle) {
    if (handle >= kMaxHandles) return nullptr;
    OpenFile& f = m.dos.files[handle];
    return f.open ? &f : nullptr;
}

bool isDevice(const OpenFile& f) { return f.device != DosDevice::none; }

namespace {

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

}  // namespace

int driveOfFile(const OpenFile& f) { return driveOfLetter(f.drive); }

namespace {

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
        if (diskFull(errno)) return success(0);
        return criticalFailure(driveOfFile(f), true, errno);
    }
    return success(0);
}

// ---------------------------------------------------------------- replacing a whole file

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
        // Beside the old file, so that the rename cannot cross file systems.
        fd = createReplacementFile(target, kNewFileMode, temp);
        if (fd < 0) return failed(ReplaceStep::create);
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
    bool full = diskFull(r.err);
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

void closeAllHostFiles(Machine& m) {
    for (OpenFile& f : m.dos.files) releaseHandle(f);
    for (FcbFile& f : m.dos.fcbFiles) releaseHandle(f.file);
}

// The files a program opened through FCBs go with it too: DOS would leave
// them in its table until the rows were needed, but a host descriptor
// should not outlive the program that held it.
void closeFilesOwnedBy(Machine& m, uint16_t psp) {
    for (int h = kFirstFileHandle; h < kMaxHandles; ++h) {
        OpenFile& f = m.dos.files[h];
        if (f.open && f.ownerPsp == psp) releaseHandle(f);
    }
    for (FcbFile& f : m.dos.fcbFiles)
        if (f.file.open && f.file.ownerPsp == psp) releaseHandle(f.file);
}

void closeOpenFile(OpenFile& f) { releaseHandle(f); }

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
    OpenFile* f = openFile(machine(), handle);
    if (!f) return failure(dosError::invalidHandle);
    return readOpenFile(*f, buffer, count);
}

DosResult readOpenFile(OpenFile& file, void* buffer, uint16_t count) {
    Machine& m = machine();
    OpenFile* f = &file;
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
    OpenFile* f = openFile(machine(), handle);
    if (!f) return failure(dosError::invalidHandle);
    return writeOpenFile(*f, buffer, count);
}

DosResult writeOpenFile(OpenFile& file, const void* buffer, uint16_t count) {
    Machine& m = machine();
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    OpenFile* f = &file;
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
    if (err != 0 && !diskFull(err)) return criticalFailure(driveOfFile(*f), true, err);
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
    if (namesDevice(name)) return failure(dosError::accessDenied);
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
    // What a killed session left of its own replaces here goes first.
    removeStaleReplacements(folderOf(p.hostPath));

    Replacement r{m, p.hostPath};
    bool replaced = r.create(p.exists ? &old : nullptr) && r.write(static_cast<const uint8_t*>(bytes), size) &&
                    r.syncFile() && r.closeFile() && r.putInPlace() && r.syncTheFolder();
    forgetFolderListings(m);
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
    uint16_t hidden = p.hidden ? dosAttr::hidden : 0;
    if (S_ISDIR(st.st_mode)) return success(dosAttr::directory | hidden);
    if (!S_ISREG(st.st_mode)) return failure(dosError::fileNotFound);
    return success((dosMayWrite(st) ? 0 : dosAttr::readOnly) | hidden);
}

// Only the write bits change, so no attribute ever makes a file runnable.
// The hidden attribute is the host name's leading dot, so a program may
// hand it back as it found it but not change it.
DosResult dosSetAttributes(std::string_view name, uint8_t attributes) {
    Machine& m = machine();
    if (deviceNamed(name).device != DosDevice::none) return failure(dosError::accessDenied);
    ResolvedPath p = resolveDosPath(name, PathUse::existingFile);
    if (p.error) return failure(p.error);
    if (m.dos.drives[p.drive].readOnly || p.isDirectory) return failure(dosError::accessDenied);
    if (bool(attributes & dosAttr::hidden) != p.hidden) return failure(dosError::accessDenied);
    if (attributes & ~(kKeptAttributes | dosAttr::hidden)) return failure(dosError::accessDenied);
    struct stat st;
    if (stat(p.hostPath.c_str(), &st) != 0) return failure(dosError::fileNotFound);
    if (!S_ISREG(st.st_mode) || isHostProgram(st)) return failure(dosError::accessDenied);
    mode_t mode = st.st_mode & kPermissionBits;
    mode = (attributes & dosAttr::readOnly) ? mode & ~kAnyWriteBits : mode | S_IWUSR;
    if (mode != (st.st_mode & kPermissionBits) && chmod(p.hostPath.c_str(), mode) != 0)
        return hostFailure(p.drive, true, errno, dosError::fileNotFound);
    return success();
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
    forgetFolderListings(m);
    return success();
}

// A folder goes only when DOS sees nothing in it and the host has nothing
// in it either: an entry DOS cannot see (a host name that is another's in
// other letter cases) keeps it.
DosResult dosRemoveDir(std::string_view path) {
    Machine& m = machine();
    if (namesDevice(path)) return failure(dosError::accessDenied);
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
    forgetFolderListings(m);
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
