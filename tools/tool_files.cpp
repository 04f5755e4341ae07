// Whole-file reads and all-or-nothing writes for the host tools.
#include "tools/tool_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure{"cannot open " + path + ": " + std::strerror(errno)};
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Failure{"cannot read " + path};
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

void replaceWith(const std::string& temp, const std::string& path, bool written) {
    if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::string reason = written ? std::strerror(errno) : "write failed";
        std::remove(temp.c_str());
        throw Failure{"cannot write " + path + ": " + reason};
    }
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
