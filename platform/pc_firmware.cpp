// The PC firmware over the machine's memory: video modes, cursor, colour
// registers and refresh; memory size; the keyboard over the BIOS buffer;
// the first printer's backends; the tick count. Also the interrupt entries
// that the x86 core calls. Allocates nothing.
#include "platform/pc_firmware.h"

#include <cstring>

#include "platform/machine.h"
#include "platform/vga_ports.h"

namespace {

constexpr uint8_t TEXT_ATTRIBUTE_NORMAL = 0x07;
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

void scrollTextUp(Machine& m) {
    uint8_t* text = m.at(kTextSegment, 0);
    std::memmove(text, text + TEXT_COLUMNS * 2, (TEXT_ROWS - 1) * TEXT_COLUMNS * 2);
    uint8_t* last = text + (TEXT_ROWS - 1) * TEXT_COLUMNS * 2;
    for (int c = 0; c < TEXT_COLUMNS; ++c) {
        last[c * 2] = ' ';
        last[c * 2 + 1] = TEXT_ATTRIBUTE_NORMAL;
    }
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

PrinterDevice* printerAt(Machine& m, uint8_t printer) { return printer == 0 ? m.printer.device.get() : nullptr; }

}  // namespace

// ---------------------------------------------------------------- video

void videoSetMode(uint8_t requested) { setVideoMode(machine(), requested); }

void initVideo(Machine& m) { setVideoMode(m, 0x03); }

namespace {

void setVideoMode(Machine& m, uint8_t requested) {
    bool keepMemory = requested & 0x80;
    uint8_t mode = requested & 0x7F;
    if (mode == 0x13) {
        if (!keepMemory) std::memset(m.at(kVgaSegment, 0), 0, kVgaSize);
        loadGraphicsDac(m.video);
        m.setBios16(bda::videoColumns, 40);
        m.setBios16(bda::videoPageSize, 0x2000);
        m.setBios16(bda::videoCharHeight, 8);
    } else if (mode == 0x03 || mode == 0x02) {
        if (!keepMemory) {
            uint8_t* text = m.at(kTextSegment, 0);
            for (uint32_t i = 0; i < kTextBufferSize; i += 2) {
                text[i] = ' ';
                text[i + 1] = TEXT_ATTRIBUTE_NORMAL;
            }
        }
        loadTextDac(m.video);
        m.setBios16(bda::videoColumns, TEXT_COLUMNS);
        m.setBios16(bda::videoPageSize, kTextPageBytes);
        m.setBios16(bda::videoCharHeight, 16);
        m.setBios16(bda::cursorShape, 0x0607);
    } else {
        return;   // a mode this adapter does not have: the BIOS leaves everything as it is
    }
    m.video.mode = mode;
    m.video.refreshOn = true;
    m.video.blinkOn = true;
    resetAttributeController(m, mode);
    m.setBios8(bda::videoMode, mode);
    m.setBios8(bda::videoRows, TEXT_ROWS - 1);
    m.setBios8(bda::activePage, 0);
    m.setBios16(bda::videoPageOffset, 0);
    m.setBios8(bda::modeControl, 0x29);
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

void videoTeletype(uint8_t code) {
    Machine& m = machine();
    // Characters in the graphics mode only move nothing: the menu writes
    // nothing but the bell there, and the bell is the console's.
    if (m.video.mode == 0x13) return;
    uint16_t pos = cursorWord(m, 0);
    int row = pos >> 8, col = pos & 0xFF;
    switch (code) {
    case 0x07: return;
    case 0x08: if (col > 0) --col; break;
    case 0x0A: ++row; break;
    case 0x0D: col = 0; break;
    default: {
        if (row >= TEXT_ROWS) row = TEXT_ROWS - 1;
        *m.at(kTextSegment, uint16_t(row * TEXT_COLUMNS * 2 + col * 2)) = code;
        if (++col >= TEXT_COLUMNS) {
            col = 0;
            ++row;
        }
    }
    }
    if (row >= TEXT_ROWS) {
        scrollTextUp(m);
        row = TEXT_ROWS - 1;
    }
    videoSetCursorPos(0, uint8_t(row), uint8_t(col));
}

DisplayCombination videoDisplayCombination() {
    switch (machine().settings.video) {
    case VideoAdapter::vga: return {0x1A, 8, 0};
    case VideoAdapter::vgaMono: return {0x1A, 7, 0};
    case VideoAdapter::ega: return {0x1A, 4, 0};
    case VideoAdapter::cga: return {0x1A, 2, 0};
    }
    return {0, 0, 0};
}

void videoSetBlink(bool on) {
    Machine& m = machine();
    m.video.blinkOn = on;
    uint8_t control = m.bios8(bda::modeControl);
    m.setBios8(bda::modeControl, uint8_t(on ? control | 0x20 : control & ~0x20));
    ++m.video.changeCount;
}

void videoWriteDac(uint8_t first, uint16_t count, const uint8_t* rgb) {
    Machine& m = machine();
    // The colour register index wraps at 256, as the DAC's does.
    for (uint16_t i = 0; i < count && i < 256; ++i)
        for (int c = 0; c < 3; ++c) m.video.dac[uint8_t(first + i) * 3 + c] = rgb[i * 3 + c] & 0x3F;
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
bool keyboardPeek(uint16_t* word) {
    Machine& m = machine();
    m.pumpHost();
    uint16_t head = m.bios16(bda::kbdBufferHead);
    if (head != m.bios16(bda::kbdBufferTail)) {
        if (word) *word = m.bios16(head);
        m.pollFound();
        return true;
    }
    m.pollEmpty(PollKind::keyWaiting);
    return false;
}

uint16_t keyboardRead() {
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
            return word;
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
    if (!(status & PRINTER_ABSENT)) m.printer.sent.push_back(code);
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
    case 0x0E: videoTeletype(r.al()); break;
    case 0x0F:
        r.ax = uint16_t(m.bios16(bda::videoColumns) << 8 | videoGetMode());
        r.setBh(m.bios8(bda::activePage));
        break;
    case 0x10:
        if (r.al() == 0x03) {
            videoSetBlink(r.bl() != 0);
        } else if (r.al() == 0x12 || r.al() == 0x17) {
            // The table's offset wraps within ES, as the firmware's string
            // moves do, so a table near the top of memory never runs past it.
            uint8_t rgb[768];
            uint16_t count = r.cx < 256 ? r.cx : 256;
            auto table = [&](uint32_t i) { return linearAddress(r.es, uint16_t(r.dx + i)); };
            if (r.al() == 0x12) {
                for (uint32_t i = 0; i < count * 3u; ++i) rgb[i] = m.read8(table(i));
                videoWriteDac(uint8_t(r.bx), count, rgb);
            } else {
                videoReadDac(uint8_t(r.bx), count, rgb);
                for (uint32_t i = 0; i < count * 3u; ++i) m.write8(table(i), rgb[i]);
            }
        }
        break;
    case 0x12:
        if (r.bl() == 0x36) {
            videoSetRefresh(r.al() == 0);
            r.setAl(0x12);
        }
        break;
    case 0x1A:
        if (r.al() == 0x00) {
            DisplayCombination d = videoDisplayCombination();
            r.setAl(d.al);
            r.setBl(d.active);
            r.setBh(d.alternate);
        }
        break;
    default: break;
    }
}

void memorySizeInterrupt(CpuRegisters& r) { r.ax = biosMemorySize(); }

void keyboardInterrupt(CpuRegisters& r) {
    switch (r.ah()) {
    case 0x00:
    case 0x10: r.ax = keyboardRead(); break;
    case 0x01:
    case 0x11: {
        uint16_t word = 0;
        r.zero = !keyboardPeek(&word);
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
        uint8_t high = uint8_t((held & 0x03) | ((third & 0x0C)) | (held & 0x70) | ((held & 0x04) << 5));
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
