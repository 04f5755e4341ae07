// Text-mode screen services: characters and attributes written straight
// into the 80 x 25 colour text buffer, line texts, numbers, one saved screen
// in text page 1, the pop-up box, the cursor. The pointer is hidden around
// every write. Allocates nothing: the save area is the second text page.
#pragma once

#include <cstdint>

#include "platform/memory_map.h"

// Line text: 00h ends it, 01h moves to the next row at the starting column,
// every other byte goes to the next cell.
constexpr uint8_t LINE_END = 0x00;
constexpr uint8_t LINE_NEXT_ROW = 0x01;

void putChar(int row, int column, uint8_t character);
void putAttr(int row, int column, uint8_t attribute);
uint8_t readChar(int row, int column);
void putChars(int row, int column, const uint8_t* bytes, int count);
void putTextLines(int row, int column, const uint8_t* lineText);
void putAttrLines(int row, int column, const uint8_t* lineText);
void saveTextScreen();
void restoreTextScreen();
void drawPopupBox();
void setCursorPos(int row, int column);
void hideTextCursor();
void putNumber2(int row, int column, int value);       // tens digit 0 as a blank
void putNumber2Zero(int row, int column, int value);   // tens digit 0 as "0"
void putNumber3(int row, int column, int value);       // leading zeros kept
