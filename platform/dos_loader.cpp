// Program files as exec reads them (a .COM image whole, an .EXE's header,
// table and load module), and the overlay loader of 4B03h, which puts an
// image into memory the caller holds. The header arithmetic is
// exe_image's; this file reads the host file and writes machine memory.
// Allocates the bytes read, for the length of one load.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos_internal.h"
#include "platform/dos_services.h"
#include "platform/machine.h"

namespace {

// No load module larger than conventional memory can ever be loaded.
constexpr uint64_t MOST_MODULE_BYTES = 0xA0000;
// An overlay is written up to the ROM, which takes no bytes.
constexpr uint32_t ROM_START = uint32_t(kRomSegment) << 4;

bool readAt(int fd, uint64_t offset, uint8_t* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = pread(fd, bytes + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

uint16_t readProgramImage(const std::string& hostPath, ProgramImage& out, uint64_t mostPlainBytes) {
    Descriptor file{open(hostPath.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st;
    if (file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return dosError::accessDenied;
    uint64_t size = uint64_t(st.st_size);
    uint8_t head[mzHeader::size] = {};
    std::size_t headBytes = std::size_t(std::min<uint64_t>(size, sizeof head));
    if (!readAt(file.fd, 0, head, headBytes)) return dosError::accessDenied;
    ExeHeader header;
    switch (parseExeHeader({head, headBytes}, size, header)) {
    case ExeParse::damaged: return dosError::invalidFormat;
    case ExeParse::ok: {
        if (header.moduleBytes > MOST_MODULE_BYTES) return dosError::insufficientMemory;
        out.exe = true;
        out.header = header;
        out.bytes.resize(std::size_t(exeBytesNeeded(header)));
        return readAt(file.fd, 0, out.bytes.data(), out.bytes.size()) ? 0 : dosError::accessDenied;
    }
    case ExeParse::notExe: break;
    }
    if (size > mostPlainBytes) return dosError::insufficientMemory;
    out.exe = false;
    out.bytes.resize(std::size_t(size));
    return readAt(file.fd, 0, out.bytes.data(), out.bytes.size()) ? 0 : dosError::accessDenied;
}

bool isDamagedExe(const std::string& hostPath) {
    Descriptor file{open(hostPath.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st;
    if (file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    uint8_t head[mzHeader::size] = {};
    std::size_t headBytes = std::size_t(std::min<uint64_t>(uint64_t(st.st_size), sizeof head));
    ExeHeader header;
    return readAt(file.fd, 0, head, headBytes) &&
           parseExeHeader({head, headBytes}, uint64_t(st.st_size), header) == ExeParse::damaged;
}

DosResult dosLoadOverlay(std::string_view program, uint16_t loadSegment, uint16_t relocationFactor) {
    Machine& m = machine();
    ResolvedPath path = resolveDosPath(program, PathUse::existingFile);
    if (path.error) return {true, path.error};
    if (!path.exists || path.isDirectory || m.dos.drives[path.drive].virtualPrograms)
        return {true, dosError::fileNotFound};
    ProgramImage image;
    if (uint16_t error = readProgramImage(path.hostPath, image, MOST_MODULE_BYTES)) return {true, error};
    std::span<const uint8_t> bytes = image.bytes;
    if (image.exe) bytes = bytes.subspan(image.header.moduleOffset, image.header.moduleBytes);
    uint32_t start = linearAddress(loadSegment, 0);
    std::size_t room = start < ROM_START ? ROM_START - start : 0;
    std::span<uint8_t> target(m.at(start), std::min(bytes.size(), room));
    std::copy_n(bytes.begin(), target.size(), target.begin());
    if (image.exe) relocateModule(target, image.bytes, image.header, relocationFactor);
    return {};
}
