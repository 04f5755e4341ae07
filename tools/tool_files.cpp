// Whole-file reads and all-or-nothing writes for the host tools.
#include "tools/tool_files.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

std::string readWholeFile(const std::string& path, std::size_t limit) {
    // Not blocking: a pipe opened for reading would wait for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw Failure{"cannot open " + path + ": " + std::strerror(errno)};
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        throw Failure{"cannot read " + path + ": not a regular file"};
    }
    if (uint64_t(st.st_size) > limit) {
        close(fd);
        throw Failure{path + " holds " + std::to_string(st.st_size) + " bytes, more than the " +
                      std::to_string(limit) + " it may have"};
    }
    // One byte more than the limit shows a file that grew meanwhile.
    std::string bytes(limit + 1, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            throw Failure{"cannot read " + path + ": " + std::strerror(err)};
        }
        if (n == 0) break;
        done += std::size_t(n);
    }
    close(fd);
    if (done > limit) throw Failure{path + " holds more than the " + std::to_string(limit) + " bytes it may have"};
    bytes.resize(done);
    return bytes;
}

std::string temporaryBeside(const std::string& path, int& fd) {
    std::filesystem::path target(path);
    std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    fd = mkstemp(temp.data());
    if (fd < 0) throw Failure{"cannot create a file in " + folder.string() + ": " + std::strerror(errno)};
    // mkstemp makes the file private; the result gets the usual permissions.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return temp;
}

namespace {

bool syncPath(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    // Some file systems cannot flush a folder; their rename is then as lasting as they make it.
    bool synced = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return synced;
}

}  // namespace

// The new file reaches the disk before its rename, and the rename before
// the tool says it is done.
void replaceWith(const std::string& temp, const std::string& path, bool written) {
    if (!written || !syncPath(temp, O_RDONLY) || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::string reason = written ? std::strerror(errno) : "write failed";
        std::remove(temp.c_str());
        throw Failure{"cannot write " + path + ": " + reason};
    }
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!syncPath(folder.empty() ? "." : folder.string(), O_RDONLY | O_DIRECTORY))
        throw Failure{"cannot write " + path + ": " + std::strerror(errno)};
}

void writeWholeFile(const std::string& path, const std::string& bytes) {
    int fd;
    std::string temp = temporaryBeside(path, fd);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    bool closed = close(fd) == 0;
    replaceWith(temp, path, done == bytes.size() && closed);
}
