// The AT's two 8237 DMA controllers: channels 0-3 move bytes (ports
// 00h-0Fh), channels 4-7 move 16-bit words (C0h-DFh, every other port),
// each with its page register at 80h-8Fh. A program sets a channel's
// address, count and mode and unmasks it; a device that plays from memory
// (the Sound Blaster) takes its data through dmaRead, and the channel's
// address and count move as a program reading them back expects.
// Depends on the port bus and the machine's memory. Allocates nothing.
#pragma once

#include <array>
#include <cstdint>

struct Machine;

constexpr int kDmaChannels = 8;

// One channel. Addresses and counts are in the channel's own units: bytes
// on 0-3, words on 4-7.
struct DmaChannel {
    uint16_t baseAddress = 0;    // as written; reloaded into current by auto-init
    uint16_t baseCount = 0;      // units to move, less one
    uint16_t currentAddress = 0;
    uint16_t currentCount = 0;   // counts down; past 0 (to FFFFh) is the terminal count
    uint8_t page = 0;            // address bits 23-16 (the 16-bit channels ignore bit 16)
    uint8_t mode = 0;            // the mode register's bits 7-2, as written
    bool masked = true;
    bool request = false;        // the device asks for transfers (the status's request bit)
};

// One 8237: four channels, its byte-pointer flip-flop, status and the
// temporary register a master clear leaves.
struct DmaChip {
    bool highByteNext = false;   // the flip-flop: the next address or count byte is the high one
    uint8_t command = 0;         // 08h/D0h writes, kept
    uint8_t terminalCounts = 0;  // status bits 3-0, cleared by a read of the status
};

struct DmaController {
    std::array<DmaChannel, kDmaChannels> channels;
    std::array<DmaChip, 2> chips;   // 0: channels 0-3, 1: channels 4-7
};

// Registers the controllers' ports, the page registers among them; called
// when the session fits the sound cards, the controllers' only users.
void initDmaController(Machine& m, DmaController& dma);

// A device takes up to n units from the channel into dest (n bytes on 0-3,
// n little-endian words, 2n bytes, on 4-7) and is told how many it got:
// fewer when the channel is masked or reaches its terminal count without
// auto-init (it is then masked, as the 8237 masks it). Auto-init reloads
// the address and count at the terminal count and goes on.
uint32_t dmaRead(DmaController& dma, int channel, uint8_t* dest, uint32_t n);
// The same the other way, for a device that records: n units from source
// into memory.
uint32_t dmaWrite(DmaController& dma, int channel, const uint8_t* source, uint32_t n);
// The device's request line (the status register shows it).
void dmaRequest(DmaController& dma, int channel, bool on);
// True when the channel would move a unit now: unmasked, and mode not cascade.
bool dmaReady(const DmaController& dma, int channel);
