// PC firmware services: video (INT 10h), memory size (12h), keyboard (16h),
// printer (17h) and the tick count (1Ah), over the machine's real BIOS data
// area and screen memory. Native programs call these functions; the x86
// core reaches them through the interrupt entries at the end.
#pragma once

#include <cstdint>

struct CpuRegisters;
struct Machine;

// ---- video
// Mode 13h (320 x 200, 256 colours) or 03h (80 x 25 text); clears the
// mode's memory, loads the mode's default colours, homes the cursor.
void videoSetMode(uint8_t mode);
uint8_t videoGetMode();
void videoSetCursorShape(uint8_t startLine, uint8_t endLine);
void videoSetCursorPos(uint8_t page, uint8_t row, uint8_t column);
struct CursorInfo {
    uint8_t row, column, startLine, endLine;
};
CursorInfo videoGetCursor(uint8_t page);
// Teletype output on the text screen: CR, LF, backspace, bell, scrolling.
void videoTeletype(uint8_t code);
// AL = 1Ah when the service is supported; BL the active display code
// (8 VGA colour, 7 VGA monochrome, 4 EGA, 2 CGA), BH the alternate.
struct DisplayCombination {
    uint8_t al, active, alternate;
};
DisplayCombination videoDisplayCombination();
void videoSetBlink(bool on);
void videoWriteDac(uint8_t first, uint16_t count, const uint8_t* rgb);
void videoReadDac(uint8_t first, uint16_t count, uint8_t* rgb);
// Off: the screen shows black while memory stays writable.
void videoSetRefresh(bool on);

// ---- memory size: kilobytes of conventional memory
uint16_t biosMemorySize();

// ---- keyboard, over the 16-word buffer at 40:1Eh
// Waits for a key and takes it: the character code in the low byte, the
// scan code in the high byte.
uint16_t keyboardRead();
// True when a key waits; its word goes to *word, the key stays queued.
bool keyboardPeek(uint16_t* word);
uint8_t keyboardShiftFlags();
// The keyboard hardware's side: queues a key word at the tail. A full
// buffer drops the key and returns false.
bool keyboardPush(uint16_t word);

// ---- printer: status byte, bit 0 time-out, 3 I/O error, 4 selected,
// 5 out of paper, 6 acknowledge, 7 not busy
uint8_t printerInitialise(uint8_t printer);
uint8_t printerPrintChar(uint8_t printer, uint8_t code);
uint8_t printerStatus(uint8_t printer);

// ---- clock: ticks since midnight at 1,193,182 / 65,536 Hz
struct TickCount {
    uint32_t ticks;
    bool midnightPassed;   // read and cleared, as 1Ah/00h does
};
TickCount clockReadTicks();

// The machine as it powers up: text mode 3 with its colours. Called when
// the machine is built.
void initVideo(Machine& m);

// ---- hardware interrupts (bios_interrupts.cpp)
// Adds ticks to the count at 40:6Ch, wrapping at midnight and setting the
// midnight flag, as the timer handler does once a tick.
void countTimerTicks(Machine& m, uint64_t ticks);
// The ROM code after the timer's stub; called when the machine is built.
void initBiosInterrupts(Machine& m);

// ---- interrupt entries for the x86 core
void videoInterrupt(CpuRegisters& regs);     // 10h
void memorySizeInterrupt(CpuRegisters& regs);// 12h
void keyboardInterrupt(CpuRegisters& regs);  // 16h
void printerInterrupt(CpuRegisters& regs);   // 17h
void clockInterrupt(CpuRegisters& regs);     // 1Ah
// The hardware interrupts. 08h counts the tick; its stub goes on into ROM
// code that calls 1Ch and ends the interrupt. 09h takes the keyboard's
// byte from 60h into the shift flags and the buffer and ends the interrupt.
void timerInterrupt(CpuRegisters& regs);               // 08h
void keyboardHardwareInterrupt(CpuRegisters& regs);    // 09h
