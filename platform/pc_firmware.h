// PC firmware services as programs call them: video (INT 10h), memory
// size (12h), keyboard (16h), printer (17h) and the tick count (1Ah), over
// the machine's real BIOS data area and screen memory. How the machine is
// built around them and how the x86 core enters them is in
// firmware_wiring.h, which programs never see.
// Depends on nothing; allocates nothing.
#pragma once

#include <cstdint>

// ---- video
namespace videoMode {
constexpr uint8_t text = 0x03;       // 80 x 25 cells of 16 colours
constexpr uint8_t graphics = 0x13;   // 320 x 200 pixels of 256 colours, a byte each
constexpr uint8_t keepMemory = 0x80; // with a mode: set it without clearing its memory
}  // namespace videoMode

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
// Teletype output on the active text page: CR, LF, backspace, bell,
// scrolling in the attribute of the cell the cursor is on. In a graphics
// mode the glyph is drawn in graphicsColour (DOS's console draws in 7).
constexpr uint8_t kConsoleGraphicsColour = 0x07;
void videoTeletype(uint8_t code, uint8_t graphicsColour = kConsoleGraphicsColour);
// The text modes' own services (the graphics modes draw glyphs for
// 06h/07h, 09h/0Ah and have one page). Pages 0..7,
// of 4 KiB in 80 columns and 2 KiB in 40.
void videoSelectPage(uint8_t page);
// Scrolls the window (rows top..bottom, columns left..right) of the active
// page up or down by lines, the freed rows blank in attribute; 0 lines
// blanks the window.
void videoScroll(bool up, uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                 uint8_t right);
struct CellContents {
    uint8_t code, attribute;
};
// The character and attribute under the page's cursor.
CellContents videoReadCell(uint8_t page);
// count copies of the character (and the attribute, when given) from the
// page's cursor on; the cursor stays.
void videoWriteCells(uint8_t page, uint8_t code, uint8_t attribute, uint16_t count, bool withAttribute);
// A string at (row, column) of the page: characters in one attribute, or
// character and attribute pairs; the cursor after it, or where it was.
void videoWriteString(uint8_t page, uint8_t row, uint8_t column, const uint8_t* text, uint16_t count,
                      bool withAttributes, uint8_t attribute, bool moveCursor);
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

// The key words the programs look for: scan code in the high byte,
// character in the low byte (00h for keys without one).
namespace keyWord {
constexpr uint16_t up = 0x4800;
constexpr uint16_t down = 0x5000;
constexpr uint16_t left = 0x4B00;
constexpr uint16_t right = 0x4D00;
constexpr uint16_t pageUp = 0x4900;
constexpr uint16_t pageDown = 0x5100;
constexpr uint16_t home = 0x4700;
constexpr uint16_t end = 0x4F00;
constexpr uint16_t del = 0x5300;
constexpr uint16_t f1 = 0x3B00;
constexpr uint16_t f2 = 0x3C00;
constexpr uint16_t f5 = 0x3F00;
constexpr uint16_t f6 = 0x4000;
constexpr uint16_t f7 = 0x4100;
constexpr uint16_t f8 = 0x4200;
constexpr uint16_t f10 = 0x4400;
constexpr uint16_t altA = 0x1E00;
constexpr uint16_t altN = 0x3100;
constexpr uint16_t altP = 0x1900;
constexpr uint16_t altR = 0x1300;
constexpr uint16_t altS = 0x1F00;
constexpr uint16_t altT = 0x1400;
constexpr uint16_t altU = 0x1600;
constexpr uint16_t altV = 0x2F00;
}  // namespace keyWord

// The characters of the keys that programs know by their character alone,
// so that Ctrl with the key of the same control code acts the same.
namespace keyChar {
constexpr uint8_t ctrlC = 0x03;
constexpr uint8_t backspace = 0x08;   // also Ctrl+H
constexpr uint8_t tab = 0x09;         // also Ctrl+I
constexpr uint8_t enter = 0x0D;       // also Ctrl+M
constexpr uint8_t escape = 0x1B;      // also Ctrl+[
constexpr uint8_t space = 0x20;       // the first character that is typed
}  // namespace keyChar

// The shift-flag byte at 40:17h, which the keyboard's interrupt keeps
// from the keys' make and break codes.
namespace shiftFlag {
constexpr uint8_t rightShift = 0x01;
constexpr uint8_t leftShift = 0x02;
constexpr uint8_t ctrl = 0x04;
constexpr uint8_t alt = 0x08;
constexpr uint8_t scrollLock = 0x10;
constexpr uint8_t numLock = 0x20;
constexpr uint8_t capsLock = 0x40;
constexpr uint8_t insert = 0x80;      // toggled by each press of Insert
constexpr uint8_t shifts = rightShift | leftShift;
constexpr uint8_t locks = scrollLock | numLock | capsLock;
}  // namespace shiftFlag
// The second shift-flag byte at 40:18h: which of the keys are held.
namespace heldFlag {
constexpr uint8_t leftCtrl = 0x01;
constexpr uint8_t leftAlt = 0x02;
constexpr uint8_t sysReq = 0x04;
constexpr uint8_t scrollLock = 0x10;
constexpr uint8_t numLock = 0x20;
constexpr uint8_t capsLock = 0x40;
constexpr uint8_t insert = 0x80;
}  // namespace heldFlag
// The enhanced keyboard's status byte at 40:96h.
namespace keyboardFlag3 {
constexpr uint8_t lastWasE0 = 0x02;   // the byte before was the E0 prefix
constexpr uint8_t rightCtrl = 0x04;
constexpr uint8_t rightAlt = 0x08;
constexpr uint8_t enhancedKeyboard = 0x10;
}  // namespace keyboardFlag3

// Waits for a key and takes it: the character code in the low byte, the
// scan code in the high byte. The standard read (enhanced false, 16h/00h)
// gives the enhanced keyboard's own keys as the older keyboard's words
// (standardKeyWord); the enhanced read (16h/10h) gives them as queued.
uint16_t keyboardRead(bool enhanced = false);
// True when a key waits; its word goes to *word, the key stays queued.
bool keyboardPeek(uint16_t* word, bool enhanced = false);
// A queued word as the standard read gives it: the grey cursor keys
// (character E0h) with character 00h, the keypad's Enter and / (scan code
// E0h) with the main keys' scan codes.
uint16_t standardKeyWord(uint16_t word);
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
