// The PC firmware over the machine's memory: video modes, cursor, colour
// registers and refresh; memory size; the keyboard over the BIOS buffer;
// the first printer's backends; the tick count. Also the interrupt entries
// that the x86 core calls. Allocates nothing.
#include "platform/pc_firmware.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/cga_video.h"
#include "platform/firmware_wiring.h"
#include "platform/machine.h"
#include "platform/mouse_driver.h"
#include "platform/vga_planar.h"
#include "platform/vga_ports.h"
#include "platform/vesa_bios.h"

namespace {

constexpr uint8_t TEXT_ATTRIBUTE_NORMAL = 0x07;
// 12h BL=10h's CX: CH the feature bits (none), CL the adapter's switches
// as a VGA's BIOS reports them: 9 an enhanced colour display, 0Bh a
// monochrome one.
constexpr uint16_t EGA_SWITCHES_COLOUR = 0x0009;
constexpr uint16_t EGA_SWITCHES_MONO = 0x000B;
constexpr uint8_t EGA_MEMORY_256K = 3;
constexpr int TEXT_COLUMNS = 80;
constexpr int TEXT_ROWS = 25;

// The colours each mode loads when it is set: the 64 colours of the text
// modes' attribute palette, and the VGA's 256-colour default table.
void loadTextDac(VideoState& v) {
    v.dac.fill(0);
    for (int i = 0; i < 64; ++i) {
        v.dac[i * 3 + 0] = uint8_t(((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21);
        v.dac[i * 3 + 1] = uint8_t(((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21);
        v.dac[i * 3 + 2] = uint8_t((i & 1) * 42 + ((i >> 3) & 1) * 21);
    }
}

void setDac(VideoState& v, int index, int r, int g, int b) {
    v.dac[index * 3 + 0] = uint8_t(r);
    v.dac[index * 3 + 1] = uint8_t(g);
    v.dac[index * 3 + 2] = uint8_t(b);
}

void loadGraphicsDac(VideoState& v) {
    static constexpr uint8_t STANDARD[16][3] = {
        {0, 0, 0}, {0, 0, 42}, {0, 42, 0}, {0, 42, 42}, {42, 0, 0}, {42, 0, 42}, {42, 21, 0}, {42, 42, 42},
        {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static constexpr uint8_t GREYS[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    v.dac.fill(0);
    for (int i = 0; i < 16; ++i) setDac(v, i, STANDARD[i][0], STANDARD[i][1], STANDARD[i][2]);
    for (int i = 0; i < 16; ++i) setDac(v, 16 + i, GREYS[i], GREYS[i], GREYS[i]);
    // Nine rings of 24 hues: three brightnesses, each at three saturations.
    static constexpr uint8_t RINGS[9][2] = {{63, 0}, {63, 31}, {63, 45}, {28, 0}, {28, 14}, {28, 20},
                                            {16, 0}, {16, 8}, {16, 11}};
    int index = 32;
    for (const auto& ring : RINGS) {
        int hi = ring[0], lo = ring[1];
        // Quarter steps round to the nearest level, halves down, as the VGA's own table has them.
        int step[5];
        for (int q = 0; q < 5; ++q) step[q] = lo + (q * (hi - lo) + 1) / 4;
        for (int k = 0; k < 24; ++k) {
            int seg = k / 4, pos = k % 4;
            int up = step[pos], down = step[4 - pos];
            int r, g, b;
            switch (seg) {
            case 0: r = up; g = lo; b = hi; break;     // blue to magenta
            case 1: r = hi; g = lo; b = down; break;   // magenta to red
            case 2: r = hi; g = up; b = lo; break;     // red to yellow
            case 3: r = down; g = hi; b = lo; break;   // yellow to green
            case 4: r = lo; g = hi; b = up; break;     // green to cyan
            default: r = lo; g = down; b = hi; break;  // cyan to blue
            }
            setDac(v, index++, r, g, b);
        }
    }
}

uint16_t cursorWord(Machine& m, uint8_t page) { return m.bios16(uint16_t(bda::cursorPositions + (page & 7) * 2)); }

bool isTextMode(uint8_t mode) { return mode <= 0x03; }

// A text page as the BIOS data area lays it out: 40 or 80 columns, the
// page's start in the text buffer.
struct TextPage {
    uint8_t* cells;
    int columns;
};

TextPage textPage(Machine& m, uint8_t page) {
    int columns = m.bios16(bda::videoColumns) == 40 ? 40 : TEXT_COLUMNS;
    uint16_t pageBytes = m.bios16(bda::videoPageSize);
    return {m.at(kTextSegment, uint16_t((page & 7) * pageBytes)), columns};
}

uint8_t* cellAt(const TextPage& p, int row, int column) { return p.cells + (row * p.columns + column) * 2; }

// Moves the rows of a window up (lines > 0) or down, the rows it frees
// blank in the attribute given; 0 lines, or as many as the window has,
// blanks it whole. Corners past the screen are brought back onto it.
void scrollWindow(Machine& m, const TextPage& p, bool up, int lines, uint8_t attribute, int top, int left,
                  int bottom, int right) {
    bottom = std::min(bottom, TEXT_ROWS - 1);
    right = std::min(right, p.columns - 1);
    if (top > bottom || left > right) return;
    int height = bottom - top + 1, width = right - left + 1;
    if (lines <= 0 || lines > height) lines = height;
    for (int i = 0; i < height - lines; ++i) {
        int to = up ? top + i : bottom - i;
        int from = up ? to + lines : to - lines;
        std::memmove(cellAt(p, to, left), cellAt(p, from, left), std::size_t(width) * 2);
    }
    for (int i = 0; i < lines; ++i) {
        int row = up ? bottom - i : top + i;
        for (int c = left; c <= right; ++c) {
            cellAt(p, row, c)[0] = ' ';
            cellAt(p, row, c)[1] = attribute;
        }
    }
    ++m.video.changeCount;
}

namespace printerStatusBits {
constexpr uint8_t timeOut = 0x01;
constexpr uint8_t ioError = 0x08;
}  // namespace printerStatusBits
// With nothing connected to a port, the firmware waits for the printer in
// vain and reports it neither selected nor ready. A device that refuses a
// byte says so with the same bits.
constexpr uint8_t PRINTER_ABSENT = printerStatusBits::timeOut | printerStatusBits::ioError;

void setVideoMode(Machine& m, uint8_t requested);
// What every mode set ends with: the mode's number, the registers of the
// standard mode `registers`, the BIOS data area.
void finishModeSet(Machine& m, uint8_t mode, uint8_t registers, bool keepMemory);

PrinterDevice* printerAt(Machine& m, uint8_t printer) { return printer == 0 ? m.printer.device.get() : nullptr; }

}  // namespace

// ---------------------------------------------------------------- video

void videoSetMode(uint8_t requested) { setVideoMode(machine(), requested); }

void initVideo(Machine& m) {
    initVideoRom(m);
    setVideoMode(m, videoMode::text);
}

namespace {

void setVideoMode(Machine& m, uint8_t requested) {
    // A new screen is a new use of the mouse: the driver hides the
    // pointer, takes the mode's ranges, and a capture for the old one ends.
    mouseVideoModeSet(m, requested & ~videoMode::keepMemory);
    bool keepMemory = requested & videoMode::keepMemory;
    uint8_t mode = requested & ~videoMode::keepMemory;
    if (mode == videoMode::graphics) {
        if (!keepMemory) std::memset(m.at(kVgaSegment, 0), 0, kVgaSize);
        loadGraphicsDac(m.video);
        m.setBios16(bda::videoColumns, 40);
        m.setBios16(bda::videoPageSize, 0x2000);
        m.setBios16(bda::videoCharHeight, 8);
    } else if (isTextMode(mode)) {
        // Modes 0 and 1 have 40 columns, 2 and 3 eighty; the even ones are
        // the same without the colour burst, which a VGA shows in colour anyway.
        bool wide = mode >= 0x02;
        if (!keepMemory) {
            uint8_t* text = m.at(kTextSegment, 0);
            for (uint32_t i = 0; i < kTextBufferSize; i += 2) {
                text[i] = ' ';
                text[i + 1] = TEXT_ATTRIBUTE_NORMAL;
            }
        }
        loadTextDac(m.video);
        m.setBios16(bda::videoColumns, wide ? TEXT_COLUMNS : TEXT_COLUMNS / 2);
        m.setBios16(bda::videoPageSize, wide ? kTextPageBytes : kTextPageBytes / 2);
        m.setBios16(bda::videoCharHeight, 16);
        m.setBios16(bda::cursorShape, 0x0607);
    } else if (isCgaGraphicsMode(mode)) {
        cgaSetMode(m, mode, keepMemory);
    } else if (planarModeFitted(m, mode)) {
        loadTextDac(m.video);
        planarSetMode(m, mode);
    } else {
        return;   // a mode this adapter does not have: the BIOS leaves everything as it is
    }
    vesaLeaveMode(m);
    finishModeSet(m, mode, mode, keepMemory);
}

}  // namespace

// The extended modes keep the VGA's 256-colour registers (chain 4, the
// attribute controller passing pixels through) under a mode number of
// their own, which no standard service takes for one of its modes.
void videoSetExtendedMode(Machine& m, uint8_t biosMode, bool keepMemory) {
    mouseEndMotionWish(m);
    loadGraphicsDac(m.video);
    finishModeSet(m, biosMode, videoMode::graphics, keepMemory);
}

namespace {

void finishModeSet(Machine& m, uint8_t mode, uint8_t registers, bool keepMemory) {
    m.video.mode = mode;
    m.video.refreshOn = true;
    m.video.blinkOn = true;
    m.video.dacBits = 6;
    vgaSetModeRegisters(m, registers, keepMemory);
    resetAttributeController(m, registers);
    m.setBios8(bda::videoMode, mode);
    m.setBios8(bda::videoRows, TEXT_ROWS - 1);
    m.setBios8(bda::activePage, 0);
    m.setBios16(bda::videoPageOffset, 0);
    m.setBios8(bda::modeControl, 0x29);
    m.setBios8(bda::cgaPalette, 0x30);
    if (isCgaGraphicsMode(mode)) cgaFinishMode(m, mode);
    if (isGraphicsMode(mode)) graphicsFinishMode(m, mode);
    for (int page = 0; page < 8; ++page) m.setBios16(uint16_t(bda::cursorPositions + page * 2), 0);
    ++m.video.changeCount;
}

}  // namespace

uint8_t videoGetMode() { return machine().video.mode; }

void videoSetCursorShape(uint8_t startLine, uint8_t endLine) {
    Machine& m = machine();
    m.setBios16(bda::cursorShape, uint16_t(startLine << 8 | endLine));
    ++m.video.changeCount;
}

void videoSetCursorPos(uint8_t page, uint8_t row, uint8_t column) {
    Machine& m = machine();
    m.setBios16(uint16_t(bda::cursorPositions + (page & 7) * 2), uint16_t(row << 8 | column));
    ++m.video.changeCount;
}

CursorInfo videoGetCursor(uint8_t page) {
    Machine& m = machine();
    uint16_t pos = cursorWord(m, page);
    uint16_t shape = m.bios16(bda::cursorShape);
    return {uint8_t(pos >> 8), uint8_t(pos), uint8_t(shape >> 8), uint8_t(shape)};
}

// On the active page, as the BIOS writes there whatever page it is asked
// for. A line scrolled in takes the attribute of the cell the cursor was
// on, so a program's coloured screen scrolls in its own colour.
void videoTeletype(uint8_t code, uint8_t graphicsColour) {
    Machine& m = machine();
    if (isGraphicsMode(m.video.mode)) {
        graphicsTeletype(m, code, graphicsColour);
        return;
    }
    if (!isTextMode(m.video.mode)) return;
    uint8_t pageNumber = m.bios8(bda::activePage);
    TextPage page = textPage(m, pageNumber);
    uint16_t pos = cursorWord(m, pageNumber);
    int row = std::min(pos >> 8, TEXT_ROWS - 1), col = std::min(pos & 0xFF, page.columns - 1);
    switch (code) {
    case 0x07: return;
    case 0x08: if (col > 0) --col; break;
    case 0x0A: ++row; break;
    case 0x0D: col = 0; break;
    default: {
        cellAt(page, row, col)[0] = code;
        if (++col >= page.columns) {
            col = 0;
            ++row;
        }
    }
    }
    if (row >= TEXT_ROWS) {
        uint8_t attribute = cellAt(page, TEXT_ROWS - 1, std::min(col, page.columns - 1))[1];
        scrollWindow(m, page, true, 1, attribute, 0, 0, TEXT_ROWS - 1, page.columns - 1);
        row = TEXT_ROWS - 1;
    }
    videoSetCursorPos(pageNumber, uint8_t(row), uint8_t(col));
}

// In the planar modes the page is shown by the CRTC's start address, as
// many pages as fit the 64 KiB of a plane.
void videoSelectPage(uint8_t page) {
    Machine& m = machine();
    bool planar = isPlanarMode(m.video.mode);
    if ((!isTextMode(m.video.mode) && !planar) || page > 7) return;
    uint32_t offset = uint32_t(page) * m.bios16(bda::videoPageSize);
    if (planar && offset >= kVgaPlaneBytes) return;
    m.setBios8(bda::activePage, page);
    m.setBios16(bda::videoPageOffset, uint16_t(offset));
    if (planar) vgaSetStartAddress(m, uint16_t(offset));
    ++m.video.changeCount;
}

void videoScroll(bool up, uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                 uint8_t right) {
    Machine& m = machine();
    if (isGraphicsMode(m.video.mode)) graphicsScroll(m, up, lines, attribute, top, left, bottom, right);
    if (!isTextMode(m.video.mode)) return;
    scrollWindow(m, textPage(m, m.bios8(bda::activePage)), up, lines, attribute, top, left, bottom, right);
}

CellContents videoReadCell(uint8_t page) {
    Machine& m = machine();
    if (!isTextMode(m.video.mode)) return {0, 0};
    TextPage p = textPage(m, page);
    uint16_t pos = cursorWord(m, page);
    const uint8_t* cell = cellAt(p, std::min(pos >> 8, TEXT_ROWS - 1), std::min(pos & 0xFF, p.columns - 1));
    return {cell[0], cell[1]};
}

// From the cursor on, along the line and on to the next ones, stopping at
// the page's end; the cursor stays.
void videoWriteCells(uint8_t page, uint8_t code, uint8_t attribute, uint16_t count, bool withAttribute) {
    Machine& m = machine();
    // The graphics modes have no attributes to keep: 0Ah draws in BL's colour as 09h does.
    if (isGraphicsMode(m.video.mode)) graphicsWriteChars(m, code, attribute, count);
    if (!isTextMode(m.video.mode)) return;
    TextPage p = textPage(m, page);
    uint16_t pos = cursorWord(m, page);
    int at = std::min(pos >> 8, TEXT_ROWS - 1) * p.columns + std::min(pos & 0xFF, p.columns - 1);
    for (int i = 0; i < count && at < TEXT_ROWS * p.columns; ++i, ++at) {
        p.cells[at * 2] = code;
        if (withAttribute) p.cells[at * 2 + 1] = attribute;
    }
    ++m.video.changeCount;
}

// 13h: the string at its place, CR, LF, backspace and bell as teletype
// does them; the cursor left after it or put back.
void videoWriteString(uint8_t page, uint8_t row, uint8_t column, const uint8_t* text, uint16_t count,
                      bool withAttributes, uint8_t attribute, bool moveCursor) {
    Machine& m = machine();
    if (!isTextMode(m.video.mode)) return;
    uint8_t active = m.bios8(bda::activePage);
    uint16_t saved = cursorWord(m, page);
    // The teletype writes on the active page: the string's page is made it meanwhile.
    m.setBios8(bda::activePage, page & 7);
    videoSetCursorPos(page, row, column);
    TextPage p = textPage(m, page);
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t code = text[withAttributes ? i * 2 : i];
        uint8_t colour = withAttributes ? text[i * 2 + 1] : attribute;
        bool control = code == 0x07 || code == 0x08 || code == 0x0A || code == 0x0D;
        if (!control) {
            uint16_t pos = cursorWord(m, page);
            cellAt(p, std::min(pos >> 8, TEXT_ROWS - 1), std::min(pos & 0xFF, p.columns - 1))[1] = colour;
        }
        videoTeletype(code);
    }
    m.setBios8(bda::activePage, active);
    if (!moveCursor) videoSetCursorPos(page, uint8_t(saved >> 8), uint8_t(saved));
}

DisplayCombination videoDisplayCombination() {
    switch (machine().settings.video) {
    case VideoAdapter::vga:
    case VideoAdapter::svga: return {0x1A, 8, 0};
    case VideoAdapter::vgaMono: return {0x1A, 7, 0};
    case VideoAdapter::ega: return {0x1A, 4, 0};
    case VideoAdapter::cga: return {0x1A, 2, 0};
    }
    return {0, 0, 0};
}

void videoSetBlink(bool on) {
    Machine& m = machine();
    // The attribute controller's own bit, as the BIOS sets it, so a program
    // that reads the register back finds what the screen does.
    uint8_t mode = vgaReadAttribute(m, attributeRegister::modeControl);
    vgaWriteAttribute(m, attributeRegister::modeControl,
                      uint8_t(on ? mode | attributeRegister::modeControlBlink : mode & ~attributeRegister::modeControlBlink));
    m.video.blinkOn = on;
    uint8_t control = m.bios8(bda::modeControl);
    m.setBios8(bda::modeControl, uint8_t(on ? control | 0x20 : control & ~0x20));
    ++m.video.changeCount;
}

void videoWriteDac(uint8_t first, uint16_t count, const uint8_t* rgb) {
    Machine& m = machine();
    // The colour register index wraps at 256, as the DAC's does.
    for (uint16_t i = 0; i < count && i < 256; ++i)
        for (int c = 0; c < 3; ++c) m.video.dac[uint8_t(first + i) * 3 + c] = rgb[i * 3 + c] & dacValueMask(m.video);
    ++m.video.changeCount;
}

void videoReadDac(uint8_t first, uint16_t count, uint8_t* rgb) {
    Machine& m = machine();
    for (uint16_t i = 0; i < count && i < 256; ++i)
        for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = m.video.dac[uint8_t(first + i) * 3 + c];
}

void videoSetRefresh(bool on) {
    Machine& m = machine();
    m.video.refreshOn = on;
    ++m.video.changeCount;
}

// ---------------------------------------------------------------- memory size

uint16_t biosMemorySize() { return machine().bios16(bda::memorySizeKb); }

// ---------------------------------------------------------------- keyboard

// The buffer is a ring of words between 40:80h and 40:82h; head == tail
// means empty, so one word always stays unused and a full ring holds 15.
uint16_t standardKeyWord(uint16_t word) {
    constexpr uint8_t ENHANCED = 0xE0;   // the enhanced keys' mark, in either byte
    constexpr uint8_t MAIN_ENTER = 0x1C, MAIN_SLASH = 0x35;
    uint8_t scan = uint8_t(word >> 8), character = uint8_t(word);
    if (scan == ENHANCED) {
        bool enter = character == keyChar::enter || character == 0x0A;
        return uint16_t((enter ? MAIN_ENTER : MAIN_SLASH) << 8 | character);
    }
    if (character == ENHANCED && scan != 0) return uint16_t(scan << 8);
    return word;
}

bool keyboardPeek(uint16_t* word, bool enhanced) {
    Machine& m = machine();
    m.pumpHost();
    uint16_t head = m.bios16(bda::kbdBufferHead);
    if (head != m.bios16(bda::kbdBufferTail)) {
        uint16_t queued = m.bios16(head);
        if (word) *word = enhanced ? queued : standardKeyWord(queued);
        m.pollFound();
        return true;
    }
    m.pollEmpty(PollKind::keyWaiting);
    return false;
}

uint16_t keyboardRead(bool enhanced) {
    Machine& m = machine();
    for (;;) {
        m.pumpHost();
        uint16_t head = m.bios16(bda::kbdBufferHead);
        if (head != m.bios16(bda::kbdBufferTail)) {
            uint16_t word = m.bios16(head);
            uint16_t next = uint16_t(head + 2);
            if (next >= m.bios16(bda::kbdBufferLimit)) next = m.bios16(bda::kbdBufferStart);
            m.setBios16(bda::kbdBufferHead, next);
            m.pollFound();
            return enhanced ? word : standardKeyWord(word);
        }
        m.pollEmpty(PollKind::keyRead);
    }
}

uint8_t keyboardShiftFlags() {
    Machine& m = machine();
    m.pumpHost();
    uint8_t flags = m.bios8(bda::shiftFlags);
    if (flags != m.polls.lastShiftFlags) {
        m.polls.lastShiftFlags = flags;
        m.pollFound();
    } else {
        m.pollEmpty(PollKind::shiftFlags);
    }
    return flags;
}

bool keyboardPush(uint16_t word) {
    Machine& m = machine();
    uint16_t tail = m.bios16(bda::kbdBufferTail);
    uint16_t next = uint16_t(tail + 2);
    if (next >= m.bios16(bda::kbdBufferLimit)) next = m.bios16(bda::kbdBufferStart);
    if (next == m.bios16(bda::kbdBufferHead)) return false;
    m.setBios16(tail, word);
    m.setBios16(bda::kbdBufferTail, next);
    return true;
}

// ---------------------------------------------------------------- printer

uint8_t printerInitialise(uint8_t printer) {
    Machine& m = machine();
    if (printer == 0) m.printer.initialised = true;
    PrinterDevice* device = printerAt(m, printer);
    return device ? device->initialise() : PRINTER_ABSENT;
}

uint8_t printerPrintChar(uint8_t printer, uint8_t code) {
    Machine& m = machine();
    PrinterDevice* device = printerAt(m, printer);
    if (!device) return PRINTER_ABSENT;
    uint8_t status = device->printChar(code);
    if (!(status & PRINTER_ABSENT)) {
        std::vector<uint8_t>& kept = m.printer.sent;
        if (kept.size() >= 2 * kPrinterKeptBytes) kept.erase(kept.begin(), kept.end() - kPrinterKeptBytes);
        kept.push_back(code);
    }
    return status;
}

uint8_t printerStatus(uint8_t printer) {
    PrinterDevice* device = printerAt(machine(), printer);
    return device ? device->status() : PRINTER_ABSENT;
}

// ---------------------------------------------------------------- clock

TickCount clockReadTicks() {
    Machine& m = machine();
    m.pumpHost();
    m.pollClock(PollKind::ticks);
    // After an idle wait the clock has moved on: the count is brought up to it.
    m.syncTickCount();
    TickCount t{m.read32(linearAddress(kBiosDataSegment, bda::tickCount)), m.bios8(bda::midnightFlag) != 0};
    m.setBios8(bda::midnightFlag, 0);
    return t;
}

// ---------------------------------------------------------------- interrupt entries

void videoInterrupt(CpuRegisters& r) {
    Machine& m = machine();
    switch (r.ah()) {
    case 0x00: videoSetMode(r.al()); break;
    case 0x01: videoSetCursorShape(uint8_t(r.cx >> 8), uint8_t(r.cx)); break;
    case 0x02: videoSetCursorPos(r.bh(), uint8_t(r.dx >> 8), uint8_t(r.dx)); break;
    case 0x03: {
        CursorInfo c = videoGetCursor(r.bh());
        r.cx = uint16_t(c.startLine << 8 | c.endLine);
        r.dx = uint16_t(c.row << 8 | c.column);
        break;
    }
    case 0x05: videoSelectPage(r.al()); break;   // AL the page shown
    case 0x06:   // AL lines (0 all), BH the blank lines' attribute, CH,CL top left, DH,DL bottom right
    case 0x07:
        videoScroll(r.ah() == 0x06, r.al(), r.bh(), uint8_t(r.cx >> 8), uint8_t(r.cx), uint8_t(r.dx >> 8),
                    uint8_t(r.dx));
        break;
    case 0x08: {   // BH the page -> AL the character, AH the attribute at its cursor
        CellContents c = videoReadCell(r.bh());
        r.ax = uint16_t(c.attribute << 8 | c.code);
        break;
    }
    case 0x09:   // AL the character, BL the attribute, BH the page, CX the count
    case 0x0A:   // the same, the attributes left as they are
        videoWriteCells(r.bh(), r.al(), r.bl(), r.cx, r.ah() == 0x09);
        break;
    case 0x0C: graphicsWritePixel(m, r.cx, r.dx, r.al()); break;   // AL the colour, CX, DX the column and line
    case 0x0D: r.setAl(graphicsReadPixel(m, r.cx, r.dx)); break;
    case 0x0E: videoTeletype(r.al(), r.bl()); break;   // AL the character, BL its colour in graphics
    case 0x0F:
        r.ax = uint16_t(m.bios16(bda::videoColumns) << 8 | videoGetMode());
        r.setBh(m.bios8(bda::activePage));
        break;
    case 0x0B: videoCgaPaletteInterrupt(r); break;
    case 0x10: videoPaletteInterrupt(r); break;
    case 0x11: videoCharacterInterrupt(r); break;
    case 0x12:
        if (r.bl() == 0x36) {
            videoSetRefresh(r.al() == 0);
            r.setAl(0x12);
        } else if (r.bl() == 0x10 && m.settings.video != VideoAdapter::cga) {
            // EGA information: BH 0 colour (1 mono), BL the memory, CX the switches. A CGA has
            // no such service, and leaves BL at 10h.
            bool mono = m.settings.video == VideoAdapter::vgaMono;
            r.setBh(mono ? 1 : 0);
            r.setBl(EGA_MEMORY_256K);
            r.cx = mono ? EGA_SWITCHES_MONO : EGA_SWITCHES_COLOUR;
        }
        break;
    case 0x13: {   // AL bit 0 cursor after the string, bit 1 pairs with attributes; BH page, BL attribute,
                   // CX length, DH,DL row and column, ES:BP the string
        bool pairs = r.al() & 0x02;
        std::vector<uint8_t> text(std::size_t(r.cx) * (pairs ? 2 : 1));
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = m.read8(linearAddress(r.es, uint16_t(r.bp + i)));
        videoWriteString(r.bh(), uint8_t(r.dx >> 8), uint8_t(r.dx), text.data(), r.cx, pairs, r.bl(), r.al() & 0x01);
        break;
    }
    case 0x4F: vesaInterrupt(r); break;
    case 0x1A:   // AL 0: -> BL, BH the active and alternate displays; AL 1 sets them, which changes nothing here
        if (r.al() == 0x00) {
            DisplayCombination d = videoDisplayCombination();
            r.setAl(d.al);
            r.setBl(d.active);
            r.setBh(d.alternate);
        } else if (r.al() == 0x01) {
            r.setAl(videoDisplayCombination().al);
        }
        break;
    default: break;
    }
}

void memorySizeInterrupt(CpuRegisters& r) { r.ax = biosMemorySize(); }

void keyboardInterrupt(CpuRegisters& r) {
    switch (r.ah()) {
    case 0x00:
    case 0x10: r.ax = keyboardRead(r.ah() == 0x10); break;
    case 0x01:
    case 0x11: {
        uint16_t word = 0;
        r.zero = !keyboardPeek(&word, r.ah() == 0x11);
        if (!r.zero) r.ax = word;
        break;
    }
    case 0x02: r.setAl(keyboardShiftFlags()); break;
    // Store a key word in the buffer as if typed: AL 0 stored, 1 the buffer was full.
    case 0x05: r.setAl(keyboardPush(r.cx) ? 0 : 1); break;
    case 0x12: {
        // The shift flags, then which of the keys are held: left Ctrl and
        // Alt, right Ctrl and Alt, the locks, SysReq.
        Machine& m = machine();
        uint8_t held = m.bios8(bda::shiftFlags2);
        uint8_t third = m.bios8(bda::keyboardStatus3);
        uint8_t high = uint8_t((held & (heldFlag::leftCtrl | heldFlag::leftAlt)) |
                               (third & (keyboardFlag3::rightCtrl | keyboardFlag3::rightAlt)) |
                               (held & (heldFlag::scrollLock | heldFlag::numLock | heldFlag::capsLock)) |
                               ((held & heldFlag::sysReq) << 5));
        r.ax = uint16_t(high << 8 | keyboardShiftFlags());
        break;
    }
    default: break;
    }
}

void printerInterrupt(CpuRegisters& r) {
    uint8_t printer = uint8_t(r.dx);
    switch (r.ah()) {
    case 0x00: r.setAh(printerPrintChar(printer, r.al())); break;
    case 0x01: r.setAh(printerInitialise(printer)); break;
    case 0x02: r.setAh(printerStatus(printer)); break;
    default: break;
    }
}

namespace {

uint8_t bcd(int v) { return uint8_t((v / 10) << 4 | (v % 10)); }

}  // namespace

// 00h the tick count, 01h sets it; 02h and 04h the real-time clock's time
// and date in BCD, which follow the session's clock as DOS's do (setting
// them, 03h and 05h, is taken and changes nothing).
void clockInterrupt(CpuRegisters& r) {
    Machine& m = machine();
    switch (r.ah()) {
    case 0x00: {
        TickCount t = clockReadTicks();
        r.cx = uint16_t(t.ticks >> 16);
        r.dx = uint16_t(t.ticks);
        r.setAl(t.midnightPassed ? 1 : 0);
        break;
    }
    case 0x01:
        m.syncTickCount();
        m.write32(linearAddress(kBiosDataSegment, bda::tickCount), (uint32_t(r.cx) << 16 | r.dx) % kTicksPerDay);
        m.setBios8(bda::midnightFlag, 0);
        break;
    case 0x02: {
        DateTime t = m.now();
        r.cx = uint16_t(bcd(t.hour) << 8 | bcd(t.minute));
        r.dx = uint16_t(bcd(t.second) << 8);
        r.carry = false;
        break;
    }
    case 0x04: {
        DateTime t = m.now();
        r.cx = uint16_t(bcd(t.year / 100) << 8 | bcd(t.year % 100));
        r.dx = uint16_t(bcd(t.month) << 8 | bcd(t.day));
        r.carry = false;
        break;
    }
    case 0x03:
    case 0x05: r.carry = false; break;
    default: break;
    }
}
