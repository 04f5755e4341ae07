// The PC firmware as the machine is built around it: what the firmware
// sets up at power-on, the tick the timer hardware hands it, and the
// interrupt entries through which the x86 core reaches the services of
// pc_firmware.h. For the machine, the session and the core; programs
// call pc_firmware.h alone and never include this.
// Depends on nothing; allocates nothing.
#pragma once

#include <cstdint>

struct CpuRegisters;
struct Machine;

// ---- power-on

// The machine as it powers up: text mode 3 with its colours. Called when
// the machine is built.
void initVideo(Machine& m);
// The video ROM's tables and the font vectors 1Fh and 43h, as the machine
// is built; the glyphs come with installVideoRomFont (256 x 16 bytes, bit
// 7 the leftmost dot), which the session calls with the screen's font.
void initVideoRom(Machine& m);
void installVideoRomFont(Machine& m, const uint8_t* glyphs8x16);
// A graphics mode set points vector 43h at the ROM's glyphs of the mode's
// character height: 8 (characters 00h..7Fh there, the rest at 1Fh), 14, 16.
void pointGraphicsFont(Machine& m, int glyphHeight);
// The ROM code after the timer's stub; called when the machine is built.
void initBiosInterrupts(Machine& m);
// What the machine says it is (machine_identity.cpp): the BIOS date, the
// model byte and INT 15h C0h's configuration table in ROM, the equipment
// word and the memory size, the serial and parallel ports in the BIOS data
// area, and the serial ports' registers. Called when the machine is built,
// after the ports' bus is made.
void initMachineIdentity(Machine& m);

// The common part of a mode set for an extended mode of the VESA BIOS
// (vesa_bios.cpp): the 256-colour registers and default colours, the
// BIOS data area with biosMode as the mode's number there.
void videoSetExtendedMode(Machine& m, uint8_t biosMode, bool keepMemory);

// ---- the timer's tick (bios_interrupts.cpp)
// Adds ticks to the count at 40:6Ch, wrapping at midnight and setting the
// midnight flag, as the timer handler does once a tick.
void countTimerTicks(Machine& m, uint64_t ticks);

// ---- interrupt entries for the x86 core
void videoInterrupt(CpuRegisters& regs);     // 10h
void equipmentInterrupt(CpuRegisters& regs); // 11h
void memorySizeInterrupt(CpuRegisters& regs);// 12h
void keyboardInterrupt(CpuRegisters& regs);  // 16h
void printerInterrupt(CpuRegisters& regs);   // 17h
void clockInterrupt(CpuRegisters& regs);     // 1Ah
// The VGA BIOS's colour and character services (video_bios.cpp): INT 10h
// AH=10h (palette registers, overscan, blinking, DAC registers, colour
// pages, grey summing), AH=11h (the font tables' information) and AH=0Bh.
void videoPaletteInterrupt(CpuRegisters& r);
void videoCharacterInterrupt(CpuRegisters& r);
void videoCgaPaletteInterrupt(CpuRegisters& r);
// The hardware interrupts. 08h counts the tick; its stub goes on into ROM
// code that calls 1Ch and ends the interrupt. 09h takes the keyboard's
// byte from 60h into the shift flags and the buffer and ends the interrupt
// (keyboard_bios.cpp).
void timerInterrupt(CpuRegisters& regs);               // 08h
void keyboardHardwareInterrupt(CpuRegisters& regs);    // 09h
void systemServicesInterrupt(CpuRegisters& regs);      // 15h
