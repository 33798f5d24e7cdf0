// The PC-6001's character codes as Unicode: ASCII with the yen sign at
// 0x5C, half-width katakana at 0xA1-0xDF as in JIS X 0201, hiragana at
// 0x86-0x9F and 0xE0-0xFD, and the kanji, card suits and line pieces that
// the machine's font holds at 0x01-0x1F and 0x80-0x85.
#ifndef P6TAPE_MODEL_CHARSET_H
#define P6TAPE_MODEL_CHARSET_H

#include <string>
#include <vector>

// The character that code shows, as UTF-8; a blank for codes the font
// leaves empty.
const char *pc6001Char(unsigned char code);

// A row of codes as UTF-8, with the blanks at its end left out.
std::string pc6001Text(const unsigned char *codes, std::size_t count);

// Codes a program printed as lines of UTF-8: a line at each CR or LF (CR
// LF is one), the last line ended too.
std::string pc6001Lines(const unsigned char *codes, std::size_t count);

// The codes that show text (UTF-8); false when a character of it has no
// code.
bool pc6001Codes(const std::string &text, std::vector<unsigned char> *codes);

#endif
