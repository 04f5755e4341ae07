// The state of the PC's own chips that programs program through ports and
// that raise its hardware interrupts: the interrupt controller, channel 0
// of the interval timer, the keyboard controller and the VGA registers a
// program reaches without the BIOS. The Machine holds one of each; the
// devices' port handlers and the delivery of interrupts live in
// interrupt_controller.cpp, system_timer.cpp, keyboard_controller.cpp and
// vga_ports.cpp. Allocates nothing but the keyboard's byte queue.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

using PortWriteHandler = void (*)(uint16_t port, uint8_t value);

constexpr int kTimerIrq = 0;
constexpr int kKeyboardIrq = 1;
constexpr int kCascadeIrq = 2;     // the master's line the slave's output drives
constexpr int kClockIrq = 8;       // the CMOS clock's periodic, alarm and update interrupts
constexpr int kRedirectedIrq = 9;  // the bus's IRQ 2 pin on an AT; the BIOS hands it to 0Ah
constexpr int kIrqLines = 16;

// One 8259A as a program sees it through its two ports. The AT has two:
// the master at 20h/21h (IRQ 0-7, vectors 08h..0Fh) and the slave at
// A0h/A1h (IRQ 8-15, vectors 70h..77h), whose output is the master's
// IRQ 2. Edge-triggered and fully nested as the BIOS leaves them. The mask
// registers are PortBus::picMask and PortBus::slavePicMask.
struct PicChip {
    uint8_t requests = 0;          // IRR: bit n, line n raised and not yet taken
    uint8_t inService = 0;         // ISR: bit n, line n taken and not yet ended (EOI)
    uint8_t vectorBase = 0x08;     // ICW2: the vector of line 0
    bool readInService = false;    // OCW3: the command port reads the ISR (else the IRR)
    bool autoEnd = false;          // ICW4 bit 1: an interrupt ends as it is taken
    bool specialNested = false;    // ICW4 bit 4: the master lets the slave's higher lines nest
    bool specialMask = false;      // OCW3 bits 6-5 11: only a line's own service holds it back
    uint8_t initStep = 0;          // the initialisation word due at the data port: 0 none, 2 ICW2, 3 ICW3, 4 ICW4
    bool thirdWordDue = false;     // ICW1 bit 1 clear: cascaded, so ICW3 comes
    bool fourthWordDue = false;    // ICW1 bit 0: the sequence ends with ICW4
};

// The pair. The master's own state is the base, so m.pic.inService is
// the master's; IRQ 0's request bit stands for SystemTimer::owed, the
// timer's requests not yet taken.
struct InterruptController : PicChip {
    PicChip slave{0, 0, 0x70};
    // Set while the x86 core runs guest code and delivers interrupts itself
    // at its stops; clear while native code runs, which then takes them in
    // its polls (a service waiting for a key, the menu, a handler a guest
    // left resident).
    bool coreDelivers = false;
};

// Channel 0 of the 8254 at 40h (control word at 43h): counts the input
// clock down from its reload value and raises IRQ 0 at the end of each
// count. Followed lazily: the requests since it was last looked at are
// worked out from the clock.
struct SystemTimer {
    uint16_t count = 0;            // the reload value last written; 0 counts 65,536
    uint8_t mode = 3;              // 0..5; 2 and 3 repeat, the others raise one request
    uint8_t access = 3;            // 1 low byte, 2 high byte, 3 low then high
    bool writeHighNext = false;    // access 3: the next byte written is the high one
    bool readHighNext = false;     // access 3: the next byte read is the high one
    bool latched = false;          // a latch command froze the count for reading
    uint16_t latch = 0;
    bool counting = true;          // false between a control word and its count
    uint64_t started = 0;          // clock at which the count was loaded
    uint64_t nextRequest = 65536;  // clock of the next IRQ 0 request; ~0: none to come
    uint32_t owed = 0;             // requests raised and not yet taken
    uint64_t countReadAt = ~uint64_t(0);   // clock of the last read of a register following the
    uint16_t lastCountRead = 0;            // timer's clock (40h, 61h), and what it gave, for the polling
    PortWriteHandler channel2Control = nullptr;   // what takes control words for channel 2 (the speaker)
};

// The 8042 keyboard controller at 60h/64h and the keyboard behind it.
// The keyboard sends one byte at a time: the next is sent once the one in
// the output buffer has been read and its interrupt has ended.
struct KeyboardController {
    std::deque<uint8_t> waiting;   // bytes the keyboard holds, oldest first
    uint8_t output = 0;            // 60h: the byte last sent
    bool outputFull = false;       // 64h bit 0: the byte in 60h has not been read
    uint8_t lastPolled = 0;        // what the program's last read of 60h gave it
    bool disabled = false;         // 64h commands ADh/AEh: the keyboard may not send
    uint8_t commandByte = 0x45;    // the controller's command byte: IRQ 1 on, translation on
    uint8_t pendingCommand = 0;    // a command that waits for its data byte (64h 60h, 60h EDh, F3h)
    bool pendingAtKeyboard = false;   // the data byte goes to the keyboard, not the controller
};

// The VGA registers programs reach through ports: the DAC's address and
// colour-component counters (the colours are VideoState::dac), the
// attribute controller's index and flip-flop (its registers that change
// the picture are in VideoState), the last input status read, and the
// planar side (vga_planar.h): sequencer, graphics controller, CRTC, the
// four latches and the 256 KiB of video memory behind them.
constexpr int kVgaSequencerRegisters = 5;
constexpr int kVgaGraphicsRegisters = 9;
constexpr int kVgaCrtcRegisters = 25;
constexpr uint32_t kVgaPlaneBytes = 0x10000;   // each of the four planes: 64 KiB

// The SVGA's own side (vesa_bios.h): its linear video memory, which the
// 64 KiB window at A000h shows a bank of and the linear frame buffer shows
// whole, and what its BIOS's extensions set. The memory is page aligned,
// so the x86 core can map it as it is, and taken with an SVGA machine.
constexpr uint32_t kSvgaMemoryBytes = 2u << 20;   // 2 MiB: every mode up to 1024 x 768 in 16 bits
constexpr uint32_t kSvgaBankBytes = 0x10000;      // the window's size and granularity
struct AlignedFree {
    void operator()(uint8_t* p) const { std::free(p); }
};
struct SvgaState {
    std::unique_ptr<uint8_t, AlignedFree> memory;   // kSvgaMemoryBytes; null on any other adapter
    uint16_t mode = 0;             // the extended mode set (100h..117h); 0 a standard mode
    bool linear = false;           // set with the linear frame buffer (mode bit 14)
    uint16_t bank = 0;             // window A's position, in kSvgaBankBytes
    uint32_t lineBytes = 0;        // the logical scan line
    uint32_t start = 0;            // the display start, in bytes of the memory
};

struct VgaRegisters {
    uint8_t dacWriteIndex = 0;     // 3C8h
    uint8_t dacReadIndex = 0;      // 3C7h
    uint8_t dacComponent = 0;      // 0 red, 1 green, 2 blue: the next byte of 3C9h
    bool dacReading = false;       // 3C7h state: the last index written was for reading
    uint8_t dacPelMask = 0xFF;     // 3C6h
    bool attributeData = false;    // 3C0h flip-flop: the next write is data (reset by reading 3DAh)
    uint8_t attributeIndex = 0x20; // 3C0h: the register index, bit 5 the palette address source
    std::array<uint8_t, 5> attributeControl{};   // attribute registers 10h..14h
    uint64_t statusReadAt = ~uint64_t(0);  // clock of the last read of 3DAh
    uint8_t lastStatus = 0;        // what it gave then
    uint8_t cgaModeControl = 0x29; // 3D8h as the last CGA mode set or write left it
    uint8_t cgaColourSelect = 0x30;// 3D9h: background, intensity, palette
    uint8_t miscOutput = 0x67;     // 3C2h (read at 3CCh)
    uint8_t sequencerIndex = 0;    // 3C4h
    std::array<uint8_t, kVgaSequencerRegisters> sequencer{};
    uint8_t graphicsIndex = 0;     // 3CEh
    std::array<uint8_t, kVgaGraphicsRegisters> graphics{};
    uint8_t crtcIndex = 0;         // 3D4h (3B4h mono)
    std::array<uint8_t, kVgaCrtcRegisters> crtc{};
    uint32_t latches = 0;          // plane n's latch in byte n, loaded by every read through the controller
    bool planarWindow = false;     // A000:0000..FFFF reaches the planes through the controller, not plain memory
    // The video memory: plane n of address a in byte n of word a, so one
    // word is what a read loads into the latches and an unchained mode's
    // pixels lie in picture order. kVgaPlaneBytes words, taken with the machine.
    std::vector<uint32_t> planes;
    SvgaState svga;
};
