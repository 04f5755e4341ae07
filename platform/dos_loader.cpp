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
#include "platform/x86_core.h"

namespace {

// No load module larger than conventional memory can ever be loaded.
constexpr uint64_t MOST_MODULE_BYTES = 0xA0000;
// An overlay is written up to the ROM, which takes no bytes.
constexpr uint32_t ROM_START = uint32_t(kRomSegment) << 4;

// Loops because pread may hand back fewer bytes than asked. The file ending before count bytes is
// a failure too, so a file that shrank after its size was taken is refused rather than loaded with
// a zeroed tail. A count of 0 succeeds without a read.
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

// Closes the descriptor on every return path; a failed open leaves -1, which is skipped. Keep it
// uncopied, since each copy would close the same descriptor.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// Exec runs .COM and .EXE files as images; a host program (ELF, or a
// script) under such a name is the host's to run, never an image to load.
bool namesDosImage(const std::string& dosName) {
    // The comparison is case-sensitive, which works because resolveDosPath gives dosName in upper
    // case.
    return dosName.ends_with(".COM") || dosName.ends_with(".EXE");
}

bool isHostExecutable(const std::vector<uint8_t>& bytes) {
    static constexpr uint8_t ELF[] = {0x7F, 'E', 'L', 'F'};
    bool elf = bytes.size() >= sizeof ELF && std::equal(std::begin(ELF), std::end(ELF), bytes.begin());
    bool script = bytes.size() >= 2 && bytes[0] == '#' && bytes[1] == '!';
    return elf || script;
}

}  // namespace

// What a .COM image needs past itself for a stack.
constexpr uint32_t LEAST_COM_STACK = 0x100;

BlockWanted blockWanted(const ProgramImage& image) {
    constexpr uint32_t PREFIX = psp::size / 16, ALL = 0xFFFF;
    // Adding 15 rounds up to whole paragraphs: a 1000-byte image gives (256 + 1000 + 256 + 15) /
    // 16 = 95.
    if (!image.exe) return {uint32_t((psp::size + image.bytes.size() + LEAST_COM_STACK + 15) / 16), ALL};
    const ExeHeader& h = image.header;
    // Summed in 32 bits and not capped, so a module too big for DOS shows as more than FFFFh and
    // the caller must check before narrowing it.
    uint32_t least = PREFIX + h.moduleParagraphs() + h.minExtra;
    // A header may give a maximum below its minimum; the inner max keeps most from falling under
    // least. With a module of 100 paragraphs, minimum 32 and maximum 8, both come to 148.
    uint32_t most = h.loadHigh ? ALL : std::min(ALL, std::max(least, PREFIX + h.moduleParagraphs() + h.maxExtra));
    return {least, most};
}

LoadedProgram placeImage(Machine& m, const ProgramImage& image, const ProgramRun& run) {
    LoadedProgram out;
    out.psp = run.psp;
    if (!image.exe) {
        // An empty file is an image too, as on DOS: its code is whatever
        // the block held; copy_n, since memcpy may not be handed the null
        // data of an empty vector even for no bytes.
        std::copy_n(image.bytes.data(), image.bytes.size(), m.at(run.psp, psp::size));
        uint16_t sp = run.paragraphs >= 0x1000 ? 0xFFFE : uint16_t(run.paragraphs * 16u - 2);
        m.write16(linearAddress(run.psp, sp), 0);
        out.entry = {run.psp, psp::size};
        out.stack = {run.psp, sp};
        return out;
    }
    const ExeHeader& h = image.header;
    uint16_t loadSegment = h.loadHigh ? uint16_t(run.psp + run.paragraphs - h.moduleParagraphs())
                                      : uint16_t(run.psp + psp::size / 16);
    std::span<uint8_t> module(m.at(loadSegment, 0), h.moduleBytes);
    std::copy_n(image.bytes.data() + h.moduleOffset, h.moduleBytes, module.data());
    relocateModule(module, image.bytes, h, loadSegment);
    out.entry = {uint16_t(loadSegment + h.cs), h.ip};
    out.stack = {uint16_t(loadSegment + h.ss), h.sp};
    return out;
}

// The FCB's first byte is 0 for the default drive, which always passes, and 1 for A, hence the
// index of drive - 1. The size test must come first, as a program's tail can put any byte here.
uint8_t fcbDriveValidity(Machine& m, uint16_t prefix, uint16_t fcb) {
    uint8_t drive = m.read8(linearAddress(prefix, fcb));
    if (drive == 0) return 0;
    bool exists = drive <= m.dos.drives.size() && !m.dos.drives[drive - 1].hostRoot.empty();
    return exists ? 0 : 0xFF;
}

uint16_t startingAx(Machine& m, uint16_t prefix) {
    return uint16_t(fcbDriveValidity(m, prefix, psp::fcb2) << 8 | fcbDriveValidity(m, prefix, psp::fcb1));
}

uint16_t readProgramImage(const std::string& hostPath, ProgramImage& out, uint64_t mostPlainBytes) {
    Descriptor file{open(hostPath.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st;
    if (file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return dosError::accessDenied;
    uint64_t size = uint64_t(st.st_size);
    uint8_t head[mzHeader::size] = {};
    // A file shorter than the header is read only as far as it goes, and the parser is told the
    // real length.
    std::size_t headBytes = std::size_t(std::min<uint64_t>(size, sizeof head));
    if (!readAt(file.fd, 0, head, headBytes)) return dosError::accessDenied;
    ExeHeader header;
    switch (parseExeHeader({head, headBytes}, size, header)) {
    case ExeParse::damaged: return dosError::invalidFormat;
    case ExeParse::ok: {
        if (header.moduleBytes > MOST_MODULE_BYTES) return dosError::insufficientMemory;
        out.exe = true;
        out.header = header;
        // Read again from offset 0, so the header's file offsets index bytes directly; placeImage
        // and dosLoadOverlay rely on that.
        out.bytes.resize(std::size_t(exeBytesNeeded(header)));
        return readAt(file.fd, 0, out.bytes.data(), out.bytes.size()) ? 0 : dosError::accessDenied;
    }
    case ExeParse::notExe: break;
    }
    // Tested before the resize, so an oversized file costs no allocation.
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

// Makes no prefix and takes no memory block: the image goes straight to loadSegment, and the
// current program stays current.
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
    // A start at or past the ROM gives no room instead of wrapping below zero. Bytes beyond the
    // room are dropped without an error.
    std::size_t room = start < ROM_START ? ROM_START - start : 0;
    std::span<uint8_t> target(m.at(start), std::min(bytes.size(), room));
    std::copy_n(bytes.begin(), target.size(), target.begin());
    // The words are adjusted by the caller's factor, which need not equal the segment the image
    // was loaded at.
    if (image.exe) relocateModule(target, image.bytes, image.header, relocationFactor);
    return {};
}

// Loads a program and makes it current without running it; out tells the caller where it would
// start. Everything that can be refused comes before the image is placed, so no error return
// leaves a block behind.
DosResult dosLoadProgram(std::string_view program, std::string_view commandTail, LoadedProgram& out) {
    Machine& m = machine();
    ResolvedPath path = resolveDosPath(program, PathUse::existingFile);
    if (path.error) return {true, path.error};
    if (!path.exists || path.isDirectory) return {true, dosError::fileNotFound};
    if (m.dos.drives[path.drive].virtualPrograms || !namesDosImage(path.dosName)) return {true, dosError::invalidFormat};
    ProgramImage image;
    if (uint16_t error = readProgramImage(path.hostPath, image, kMaxComImageBytes)) return {true, error};
    if (isHostExecutable(image.bytes)) return {true, dosError::invalidFormat};
    BlockWanted wanted = blockWanted(image);
    // Must precede the narrowing below: 10010h paragraphs would otherwise pass as 0010h.
    if (wanted.least > 0xFFFF) return {true, dosError::insufficientMemory};
    ProgramRun run;
    if (uint16_t error = createProgramPrefix(path.dosPath, path.dosName, commandTail, uint16_t(wanted.least), run,
                                             uint16_t(wanted.most)))
        return {true, error};
    out = placeImage(m, image, run);
    // Pushes the starting AX onto the new program's stack. A .COM file's SP goes from FFFEh to
    // FFFCh, so popping AX uncovers the zero word again.
    out.stack.offset = uint16_t(out.stack.offset - 2);
    m.write16(out.stack.linear(), startingAx(m, run.psp));
    // Records the parent's find buffer, so it has to run before dta is pointed at the new prefix.
    m.dos.loadedRuns.push_back({run.psp, run.paragraphs, m.dos.dta, m.dos.execDepth});
    m.dos.currentPsp = run.psp;
    m.dos.dta = m.at(run.psp, psp::tailLength);
    return {};
}
