// Replacement files: their names, making one, and sweeping away those of
// processes that have ended. See replacement_files.h.
#include "platform/safe_files.h"

#include <dirent.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>

namespace {

constexpr std::string_view SUFFIX = ".new";

// A decimal number as std::to_string writes it: digits only, no sign, no
// leading zero, so that exactly one spelling names each writer.
bool parseDecimal(std::string_view digits, long long max, long long& value) {
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return r.ec == std::errc() && r.ptr == digits.data() + digits.size() && value <= max;
}

std::string folderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Some file systems cannot flush a folder; their rename is then as lasting
// as they make it.
void syncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// A process of another user answers EPERM: it runs all the same. Whatever
// else kill says, the file is left: only a certain end lets it go.
bool processEnded(pid_t pid) { return pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::string replacementPath(const std::string& hostPath, int attempt) {
    std::size_t slash = hostPath.find_last_of('/');
    std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    return hostPath.substr(0, nameAt) + "." + hostPath.substr(nameAt) + "." + std::to_string(getpid()) + "." +
           std::to_string(attempt) + std::string(SUFFIX);
}

int createReplacementFile(const std::string& hostPath, mode_t mode, std::string& path) {
    int fd = -1;
    for (int attempt = 0; attempt < kReplacementAttempts && fd < 0; ++attempt) {
        path = replacementPath(hostPath, attempt);
        do fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) path.clear();
    return fd;
}

pid_t replacementWriter(std::string_view entry, std::string_view base) {
    if (entry.size() <= SUFFIX.size() || entry[0] != '.' || entry.substr(entry.size() - SUFFIX.size()) != SUFFIX)
        return 0;
    std::string_view rest = entry.substr(1, entry.size() - 1 - SUFFIX.size());   // NAME.PID.N
    std::size_t attemptDot = rest.find_last_of('.');
    if (attemptDot == std::string_view::npos) return 0;
    std::size_t pidDot = rest.find_last_of('.', attemptDot == 0 ? 0 : attemptDot - 1);
    if (pidDot == std::string_view::npos || pidDot == 0 || pidDot >= attemptDot) return 0;
    long long attempt = 0, pid = 0;
    if (!parseDecimal(rest.substr(attemptDot + 1), kReplacementAttempts - 1, attempt)) return 0;
    if (!parseDecimal(rest.substr(pidDot + 1, attemptDot - pidDot - 1), INT_MAX, pid) || pid == 0) return 0;
    std::string_view name = rest.substr(0, pidDot);
    if (!base.empty() && name != base) return 0;
    return pid_t(pid);
}

int removeStaleReplacements(const std::string& folder, std::string_view base) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    int dirFd = dirfd(dir);
    while (dirent* e = readdir(dir)) {
        pid_t writer = replacementWriter(e->d_name, base);
        if (writer == 0 || !processEnded(writer)) continue;
        // A link or a folder of that name was not made by a replace.
        struct stat st;
        if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (unlinkat(dirFd, e->d_name, 0) == 0) ++removed;
    }
    closedir(dir);
    return removed;
}

bool putReplacementInPlace(const std::string& temp, const std::string& target) {
    if (rename(temp.c_str(), target.c_str()) != 0) return false;
    syncFolder(folderOf(target));
    return true;
}

bool putReplacementInPlaceNew(const std::string& temp, const std::string& target) {
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        // File systems without the flag: a second link fails just as the
        // rename would, on a name that is there.
        if (errno != EINVAL && errno != ENOSYS) return false;
        if (link(temp.c_str(), target.c_str()) != 0) return false;
        unlink(temp.c_str());
    }
    syncFolder(folderOf(target));
    return true;
}

RoomHeld holdRoom(int fd, off_t offset, off_t bytes) {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        uint64_t(offset) + uint64_t(bytes) > uint64_t(limit.rlim_cur)) {
        errno = EFBIG;
        return RoomHeld::refused;
    }
    int r;
    do r = fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, bytes);
    while (r != 0 && errno == EINTR);
    if (r == 0) return RoomHeld::held;
    if (errno == EOPNOTSUPP || errno == ENODEV || errno == ESPIPE || errno == ENOSYS || errno == EBADF)
        return RoomHeld::cannotTell;
    return RoomHeld::refused;
}

void releaseRoom(int fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, st.st_size) != 0) {
        // What stays held goes with the file; nothing is lost but room.
    }
}
