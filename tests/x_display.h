// Looking at a virtual X display that a test or bench has started: whether
// the server on it is the one started, whether it takes connections, and
// what its screen shows (Xvfb -fbdir keeps it in a file, as an XWD image).
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

// The X server writes its process id into the display's lock file: a
// server that answers on the display is ours only when the id is.
inline bool serves(int display, pid_t server) {
    std::FILE* lock = std::fopen(("/tmp/.X" + std::to_string(display) + "-lock").c_str(), "r");
    if (!lock) return false;
    long pid = 0;
    bool ours = std::fscanf(lock, "%ld", &pid) == 1 && pid == server;
    std::fclose(lock);
    return ours;
}

inline bool acceptsConnections(int display) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/.X11-unix/X%d", display);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// The screen of an Xvfb started with -fbdir, from its file there
// (Xvfb_screen0): a 25-word big-endian header, the colour map, then rows of
// 32-bit pixels, given as rows of red, green, blue. False when the file
// is not such an image.
inline bool readXvfbScreen(const std::string& path, int* width, int* height, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::size_t HEADER_WORDS = 25, COLOUR_BYTES = 12;
    if (bytes.size() < HEADER_WORDS * 4) return false;
    auto word = [&](std::size_t i) {
        const uint8_t* p = &bytes[i * 4];
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    uint32_t headerBytes = word(0), w = word(4), h = word(5), byteOrder = word(7), bitsPerPixel = word(11);
    uint32_t lineBytes = word(12), redMask = word(14), greenMask = word(15), blueMask = word(16), colours = word(19);
    std::size_t start = std::size_t(headerBytes) + std::size_t(colours) * COLOUR_BYTES;
    if (word(1) != 7 || bitsPerPixel != 32 || redMask != 0xFF0000 || greenMask != 0xFF00 || blueMask != 0xFF ||
        bytes.size() < start + std::size_t(lineBytes) * h)
        return false;
    *width = int(w);
    *height = int(h);
    out->resize(std::size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = &bytes[start + std::size_t(y) * lineBytes + x * 4];
            uint32_t v = byteOrder == 0 ? uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24
                                        : uint32_t(p[3]) | p[2] << 8 | p[1] << 16 | uint32_t(p[0]) << 24;
            uint8_t* o = &(*out)[(std::size_t(y) * w + x) * 3];
            o[0] = uint8_t(v >> 16);
            o[1] = uint8_t(v >> 8);
            o[2] = uint8_t(v);
        }
    return true;
}
