// Code page 437, the PC's character set, turned into Unicode for the host
// and back: the console mirror, the text-screen dump, host file names and
// the DOS names of host files. Allocates nothing but the strings returned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Unicode code point of a CP437 byte as the VGA font draws it
// (0 is a blank, 01h the smiling face, 7Fh the house).
char32_t cp437ToUnicode(uint8_t code);

// Appends the UTF-8 form of one byte. Control bytes below 20h are kept as
// they are when keepControls is set (console output: CR, LF, bell), else
// drawn as their glyphs (screen dumps).
void appendCp437AsUtf8(std::string& out, uint8_t code, bool keepControls);
std::string cp437ToUtf8(std::string_view bytes, bool keepControls);

// The CP437 byte of a Unicode code point, or -1 when the code page has none.
int unicodeToCp437(char32_t cp);
// Decodes UTF-8 into CP437; returns false when a character has no CP437
// form or the text is not valid UTF-8.
bool utf8ToCp437(std::string_view utf8, std::string& out);
// The same for text that may not fit: each character without a CP437 form,
// and each byte that starts no valid UTF-8 character, becomes standIn.
std::string utf8ToCp437Replacing(std::string_view utf8, char standIn);
