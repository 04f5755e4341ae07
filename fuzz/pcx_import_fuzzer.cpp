// Fuzz target: the icon editor's PCX import on any file. The input is the
// file's bytes as the import holds them: at most the 64,000 its page
// buffer takes, in a buffer of exactly that size, so a read past the file
// is a sanitizer error. The header check decides; a refused file leaves the
// picture untouched; an accepted one decodes to 64,000 pixels, gives an
// icon cut from inside the picture, and encodes again to a file that
// decodes to the same picture.
//
// Allocates the buffers of one input at a time.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "assets/program_palette.h"
#include "icon_editor/pcx.h"

namespace {

constexpr std::size_t kLargestFile = 65000;    // longer files are refused before they are read
constexpr std::size_t kReadAtMost = 64000;     // the page buffer the file is read into
constexpr uint8_t UNTOUCHED = 0xEE;
// Any picture fits: 640 bytes a row when no two neighbours are alike.
constexpr std::size_t kLargestEncoding = kPcxHeaderBytes + kPcxHeight * 2 * kPcxWidth + kPcxTrailerBytes;

[[noreturn]] void broken(const char* rule) {
    std::fprintf(stderr, "broken: %s\n", rule);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, std::size_t size) {
    if (size > kLargestFile) return 0;
    std::vector<uint8_t> file(input, input + std::min(size, kReadAtMost));
    std::vector<uint8_t> picture(kPcxPixels, UNTOUCHED);

    bool accepted = decodePcx(file.data(), file.size(), picture.data());
    if (accepted != pcxHeaderValid(file.data(), file.size())) broken("the header check decides the decode");
    if (!accepted) {
        if (std::any_of(picture.begin(), picture.end(), [](uint8_t v) { return v != UNTOUCHED; }))
            broken("a refused file leaves the picture untouched");
        return 0;
    }

    IconImage icon;
    cutIcon(picture.data(), icon);
    bool inPicture[256] = {};
    for (uint8_t v : picture) inPicture[v] = true;
    for (uint8_t v : icon)
        if (v != 0 && !inPicture[v]) broken("the icon holds only pixels of the picture");

    std::vector<uint8_t> encoded(kLargestEncoding);
    std::size_t length = encodePcx(picture.data(), PROGRAM_PALETTE.data(), encoded.data(), encoded.size());
    if (length == 0) broken("any picture encodes");
    encoded.resize(length);
    std::vector<uint8_t> again(kPcxPixels, UNTOUCHED);
    if (!decodePcx(encoded.data(), encoded.size(), again.data())) broken("an export passes the header check");
    if (again != picture) broken("an export decodes to the picture it was made of");
    return 0;
}
