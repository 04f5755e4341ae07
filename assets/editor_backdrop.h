// EDITOR_BACKDROP: the icon editor's whole screen, 320 x 200 palette
// indices, stored run-length encoded the way PCX pictures are: a byte of
// C0h or more starts a run of (byte - C0h) copies of the byte after it, any
// other byte is one pixel of that value. Pixels follow in screen order and
// runs go on across row ends. The stored form has no run shorter than two
// pixels, so values C0h..FFh appear only inside runs, and its last run ends
// exactly on the last pixel. Depends on nothing; the bytes are a constant,
// made from the readable picture in editor_backdrop.cpp when the program is
// compiled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

constexpr int kBackdropWidth = 320;
constexpr int kBackdropHeight = 200;
constexpr std::size_t kBackdropPixels = std::size_t(kBackdropWidth) * kBackdropHeight;   // 64,000

constexpr uint8_t RUN_FLAG = 0xC0;        // a byte of this or more starts a run
constexpr uint8_t MAX_RUN = 0x3F;         // 63 pixels, the most one run byte counts

extern const std::span<const uint8_t> EDITOR_BACKDROP;

// Decodes run-length bytes into `out` until `pixels` have been produced or
// the bytes run out, whichever comes first; returns the pixels produced. A
// run is cut off at `pixels`, so nothing is written past it, and a run byte
// C0h produces nothing but still takes its value byte.
constexpr std::size_t unpackRunLength(const uint8_t* in, std::size_t size, uint8_t* out, std::size_t pixels) {
    std::size_t produced = 0;
    std::size_t i = 0;
    while (produced < pixels && i < size) {
        uint8_t b = in[i++];
        if (b < RUN_FLAG) {
            out[produced++] = b;
            continue;
        }
        if (i == size) break;   // a run byte without its value
        uint8_t value = in[i++];
        for (int n = b - RUN_FLAG; n > 0 && produced < pixels; --n) out[produced++] = value;
    }
    return produced;
}
