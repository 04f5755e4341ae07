// MZ headers and relocation: the arithmetic of DOS's .EXE loader on bytes
// already read. Allocates nothing.
#include "platform/exe_image.h"

#include <algorithm>

#include "platform/little_endian.h"

bool hasMzSignature(std::span<const uint8_t> file) {
    return file.size() >= 2 && ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
}

ExeParse parseExeHeader(std::span<const uint8_t> file, uint64_t fileSize, ExeHeader& out) {
    if (!hasMzSignature(file)) return ExeParse::notExe;
    if (file.size() < mzHeader::size) return ExeParse::damaged;
    const uint8_t* h = file.data();
    ExeHeader e;
    uint16_t pages = get16(h + mzHeader::pages);
    uint16_t lastPage = get16(h + mzHeader::lastPageBytes);
    e.moduleOffset = uint32_t(get16(h + mzHeader::headerParagraphs)) * 16;
    e.relocationCount = get16(h + mzHeader::relocationCount);
    e.relocationOffset = get16(h + mzHeader::relocationTable);
    e.minExtra = get16(h + mzHeader::minExtra);
    e.maxExtra = get16(h + mzHeader::maxExtra);
    e.ss = get16(h + mzHeader::stackSegment);
    e.sp = get16(h + mzHeader::stackPointer);
    e.ip = get16(h + mzHeader::instructionPointer);
    e.cs = get16(h + mzHeader::codeSegment);
    e.loadHigh = e.minExtra == 0 && e.maxExtra == 0;

    // The last page counts whole when its count is 0; a count above a page
    // (written by some linkers) counts as a whole page too.
    uint64_t imageEnd = uint64_t(pages) * kMzPageBytes;
    if (pages > 0 && lastPage > 0 && lastPage < kMzPageBytes) imageEnd -= kMzPageBytes - lastPage;
    imageEnd = std::min(imageEnd, fileSize);
    // A header of no paragraphs makes the whole file the module, header and
    // all, as the smallest .EXE files have it; a table of no entries may
    // point anywhere.
    uint64_t tableEnd = e.relocationCount ? uint64_t(e.relocationOffset) + uint64_t(e.relocationCount) * kRelocationEntryBytes : 0;
    if (e.moduleOffset > imageEnd || tableEnd > fileSize) return ExeParse::damaged;
    e.moduleBytes = uint32_t(imageEnd - e.moduleOffset);
    out = e;
    return ExeParse::ok;
}

uint64_t exeBytesNeeded(const ExeHeader& header) {
    uint64_t tableEnd = uint64_t(header.relocationOffset) + uint64_t(header.relocationCount) * kRelocationEntryBytes;
    if (header.relocationCount == 0) tableEnd = 0;
    return std::max<uint64_t>(tableEnd, uint64_t(header.moduleOffset) + header.moduleBytes);
}

std::size_t relocateModule(std::span<uint8_t> module, std::span<const uint8_t> file, const ExeHeader& header,
                           uint16_t loadSegment) {
    std::size_t applied = 0;
    for (uint32_t i = 0; i < header.relocationCount; ++i) {
        std::size_t entry = header.relocationOffset + std::size_t(i) * kRelocationEntryBytes;
        if (entry + kRelocationEntryBytes > file.size()) break;
        uint32_t offset = get16(file.data() + entry);
        uint32_t segment = get16(file.data() + entry + 2);
        uint32_t at = (segment << 4) + offset;
        if (at + 2 > module.size()) continue;
        put16(module.data() + at, uint16_t(get16(module.data() + at) + loadSegment));
        ++applied;
    }
    return applied;
}
