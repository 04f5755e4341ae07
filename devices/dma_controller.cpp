// The two 8237 DMA controllers and their page registers. The port side is
// what a program programs; dmaRead and dmaWrite are the device's side of a
// transfer. A transfer is not timed here: the device that asks for it
// knows its own pace and calls as the clock moves, and every read of an
// address, a count or the status first brings the devices up to the
// clock, so a program polling the count sees it where the sound is.
#include "devices/dma_controller.h"

#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/system_timer.h"

namespace {

constexpr uint16_t PORT_FIRST_8 = 0x00;      // 00h-0Fh: the byte controller
constexpr uint16_t PORT_FIRST_16 = 0xC0;     // C0h-DEh, even ports: the word controller
constexpr int CHIP_PORTS = 16;

// The chip's registers by their number, 0..15 (the port less the chip's
// first, halved on the word controller).
constexpr int REG_STATUS = 8;           // read: status; write: command
constexpr int REG_REQUEST = 9;
constexpr int REG_SINGLE_MASK = 10;
constexpr int REG_MODE = 11;
constexpr int REG_FLIP_FLOP = 12;
constexpr int REG_MASTER_CLEAR = 13;    // read: the temporary register
constexpr int REG_CLEAR_MASKS = 14;
constexpr int REG_ALL_MASKS = 15;

constexpr uint8_t MASK_SET = 0x04;
constexpr uint8_t CHANNEL_BITS = 0x03;
constexpr uint8_t MODE_AUTO_INIT = 0x10;
constexpr uint8_t MODE_DECREMENT = 0x20;
constexpr uint8_t MODE_KIND = 0xC0;     // 00 demand, 40 single, 80 block, C0 cascade
constexpr uint8_t MODE_CASCADE = 0xC0;
constexpr uint8_t MODE_TRANSFER = 0x0C; // 00 verify, 04 write to memory, 08 read from memory
constexpr uint8_t MODE_WRITE_MEMORY = 0x04;

// The page register of each channel, 80h-8Fh. 80h and the others between
// are the POST code and spare latches of the board: they keep what is
// written.
struct PagePort {
    uint16_t port;
    int channel;
};
constexpr PagePort PAGE_PORTS[] = {
    {0x87, 0}, {0x83, 1}, {0x81, 2}, {0x82, 3}, {0x8F, 4}, {0x8B, 5}, {0x89, 6}, {0x8A, 7},
};
static_assert(std::size(PAGE_PORTS) == kDmaChannels);

DmaController& dma() { return *machine().soundDevices.dma; }

// A read that shows where a transfer is: the devices first take what is due.
void bringDevicesUp() {
    Machine& m = machine();
    if (m.soundDevices.update) m.soundDevices.update(m);
}

bool wordChip(uint16_t port) { return port >= PORT_FIRST_16; }
int chipOf(uint16_t port) { return wordChip(port) ? 1 : 0; }
int regOf(uint16_t port) { return wordChip(port) ? (port - PORT_FIRST_16) / 2 : port - PORT_FIRST_8; }

bool isWordChannel(int channel) { return channel >= 4; }

uint32_t linearOf(const DmaChannel& c, int channel) {
    if (isWordChannel(channel)) return (uint32_t(c.page & 0xFE) << 16) | (uint32_t(c.currentAddress) << 1);
    return (uint32_t(c.page) << 16) | c.currentAddress;
}

uint8_t flipByte(DmaChip& chip, uint16_t value) {
    bool high = chip.highByteNext;
    chip.highByteNext = !high;
    return high ? uint8_t(value >> 8) : uint8_t(value);
}

void flipStore(DmaChip& chip, uint16_t& base, uint16_t& current, uint8_t value) {
    bool high = chip.highByteNext;
    chip.highByteNext = !high;
    base = high ? uint16_t((base & 0x00FF) | (value << 8)) : uint16_t((base & 0xFF00) | value);
    current = base;
}

void masterClear(DmaController& d, int chip) {
    d.chips[chip].highByteNext = false;
    d.chips[chip].command = 0;
    d.chips[chip].terminalCounts = 0;
    for (int i = 0; i < 4; ++i) d.channels[chip * 4 + i].masked = true;
}

// Channel registers, 0..7 of a chip (even: address, odd: count), read and
// written a byte at a time through the flip-flop, low byte first. Writes
// set the base and the current register both; reads give the current one.
//
// Register 8, read: status
//   bits 7-4  channel 3..0 asks for a transfer
//   bits 3-0  channel 3..0 reached its terminal count (cleared by this read)
// write: command (kept; the PC's settings are all this models)
//
// Register 9, write: request (bit 2 set/clear, bits 1-0 channel): software
//   requests are kept as the status shows them, no memory-to-memory here
// Register 10, write: single mask (bit 2 set masks, bits 1-0 channel)
// Register 11, write: mode
//   bits 7-6  00 demand, 01 single, 10 block, 11 cascade
//   bit 5     the address counts down
//   bit 4     auto-init: the base registers are reloaded at the terminal count
//   bits 3-2  00 verify, 01 write to memory, 10 read from memory
//   bits 1-0  channel
// Register 12, write: clears the flip-flop (the next byte is the low one)
// Register 13, write: master clear (flip-flop, status, command; all masked)
//   read: the temporary register, 0 here (no memory-to-memory transfer)
// Register 14, write: clears every mask of the chip
// Register 15, write: the four masks at once (bit n channel n); read: them
uint8_t readChip(uint16_t port) {
    DmaController& d = dma();
    int chip = chipOf(port), reg = regOf(port);
    if (reg < 8) {
        bringDevicesUp();
        DmaChannel& c = d.channels[chip * 4 + reg / 2];
        uint8_t value = flipByte(d.chips[chip], reg % 2 ? c.currentCount : c.currentAddress);
        // A program polling the count waits on the clock, as with the timer's.
        Machine& m = machine();
        timerRegisterPolled(m, m.elapsedClocks(), uint16_t(port << 8 | value));
        return value;
    }
    switch (reg) {
    case REG_STATUS: {
        bringDevicesUp();
        uint8_t status = d.chips[chip].terminalCounts;
        for (int i = 0; i < 4; ++i)
            if (d.channels[chip * 4 + i].request) status |= uint8_t(0x10 << i);
        d.chips[chip].terminalCounts = 0;
        return status;
    }
    case REG_ALL_MASKS: {
        uint8_t masks = 0xF0;
        for (int i = 0; i < 4; ++i)
            if (d.channels[chip * 4 + i].masked) masks |= uint8_t(1 << i);
        return masks;
    }
    case REG_MASTER_CLEAR: return 0;
    default: return 0xFF;
    }
}

void writeChip(uint16_t port, uint8_t value) {
    DmaController& d = dma();
    int chip = chipOf(port), reg = regOf(port);
    DmaChip& c = d.chips[chip];
    // What the devices took so far came under the old settings.
    bringDevicesUp();
    if (reg < 8) {
        DmaChannel& ch = d.channels[chip * 4 + reg / 2];
        if (reg % 2) flipStore(c, ch.baseCount, ch.currentCount, value);
        else flipStore(c, ch.baseAddress, ch.currentAddress, value);
        return;
    }
    DmaChannel& named = d.channels[chip * 4 + (value & CHANNEL_BITS)];
    switch (reg) {
    case REG_STATUS: c.command = value; break;
    case REG_REQUEST: named.request = value & MASK_SET; break;
    case REG_SINGLE_MASK: named.masked = value & MASK_SET; break;
    case REG_MODE: named.mode = uint8_t(value & ~CHANNEL_BITS); break;
    case REG_FLIP_FLOP: c.highByteNext = false; break;
    case REG_MASTER_CLEAR: masterClear(d, chip); break;
    case REG_CLEAR_MASKS:
        for (int i = 0; i < 4; ++i) d.channels[chip * 4 + i].masked = false;
        break;
    case REG_ALL_MASKS:
        for (int i = 0; i < 4; ++i) d.channels[chip * 4 + i].masked = value & (1 << i);
        break;
    default: break;
    }
}

int channelOfPage(uint16_t port) {
    for (const PagePort& p : PAGE_PORTS)
        if (p.port == port) return p.channel;
    return -1;
}

// 81h-8Bh, 8Fh: a channel's address bits 23-16 (read/write).
uint8_t readPage(uint16_t port) { return dma().channels[channelOfPage(port)].page; }
void writePage(uint16_t port, uint8_t value) {
    bringDevicesUp();
    dma().channels[channelOfPage(port)].page = value;
}

// One unit moved: the address steps, the count runs down, and past zero
// the channel either starts over from its base registers or stops.
// False when it stopped.
bool stepChannel(DmaController& d, int channel) {
    DmaChannel& c = d.channels[channel];
    c.currentAddress = uint16_t(c.mode & MODE_DECREMENT ? c.currentAddress - 1 : c.currentAddress + 1);
    if (c.currentCount-- != 0) return true;
    d.chips[channel / 4].terminalCounts |= uint8_t(1 << (channel % 4));
    if (c.mode & MODE_AUTO_INIT) {
        c.currentAddress = c.baseAddress;
        c.currentCount = c.baseCount;
        return true;
    }
    c.masked = true;
    return false;
}

template <typename Move>
uint32_t transfer(DmaController& d, int channel, uint32_t n, Move move) {
    if (channel < 0 || channel >= kDmaChannels || !dmaReady(d, channel)) return 0;
    Machine& m = machine();
    int width = isWordChannel(channel) ? 2 : 1;
    uint32_t done = 0;
    while (done < n) {
        uint32_t at = linearOf(d.channels[channel], channel);
        for (int b = 0; b < width; ++b) move(m, at + uint32_t(b), done * uint32_t(width) + uint32_t(b));
        ++done;
        if (!stepChannel(d, channel)) break;
    }
    return done;
}

}  // namespace

void initDmaController(Machine& m, DmaController& d) {
    m.soundDevices.dma = &d;
    for (int chip = 0; chip < 2; ++chip) {
        masterClear(d, chip);
        for (int reg = 0; reg < CHIP_PORTS; ++reg) {
            uint16_t port = chip ? uint16_t(PORT_FIRST_16 + 2 * reg) : uint16_t(PORT_FIRST_8 + reg);
            registerPort(m, port, readChip, writeChip);
        }
    }
    for (const PagePort& p : PAGE_PORTS) registerPort(m, p.port, readPage, writePage);
}

bool dmaReady(const DmaController& d, int channel) {
    const DmaChannel& c = d.channels[channel];
    return !c.masked && (c.mode & MODE_KIND) != MODE_CASCADE;
}

uint32_t dmaRead(DmaController& d, int channel, uint8_t* dest, uint32_t n) {
    return transfer(d, channel, n, [dest](Machine& m, uint32_t from, uint32_t to) { dest[to] = m.read8(from); });
}

uint32_t dmaWrite(DmaController& d, int channel, const uint8_t* source, uint32_t n) {
    if (channel >= 0 && channel < kDmaChannels && (d.channels[channel].mode & MODE_TRANSFER) != MODE_WRITE_MEMORY)
        return transfer(d, channel, n, [](Machine&, uint32_t, uint32_t) {});   // a verify: nothing lands
    return transfer(d, channel, n, [source](Machine& m, uint32_t to, uint32_t from) { m.write8(to, source[from]); });
}

void dmaRequest(DmaController& d, int channel, bool on) { d.channels[channel].request = on; }
