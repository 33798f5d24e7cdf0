// The machine's BASIC as its ROM has it: the keywords in token order, the
// tokenizing of a typed line, and LIST's way of showing a stored one. One
// table serves both ways, so that a listing made into a program lists the
// same again.
#ifndef P6TAPE_MODEL_BASIC_H
#define P6TAPE_MODEL_BASIC_H

#include <cstddef>
#include <string>
#include <vector>

// N60-BASIC (modes 1 and 2) and mode 5's N66-BASIC, whose keywords are the
// N60 ones with the same tokens and some more.
enum BasicDialect { basicN60, basicN66 };

BasicDialect dialectOfMode(int mode);

// The keyword of a token, or nullptr where the dialect has none.
const char *basicKeyword(unsigned char token, BasicDialect dialect);

const unsigned char tokenData = 0x83;
const unsigned char tokenRem = 0x8E;
const unsigned char tokenPoke = 0x94;
const unsigned char tokenClear = 0x99;
const unsigned char tokenCload = 0xA3, tokenCsave = 0xA4;
const unsigned char tokenPrint = 0x95;
const unsigned char tokenScreen = 0x9F;
const unsigned char tokenMinus = 0xCB;

// The longest line BASIC's input buffer holds, in bytes: its number and
// text, a graphic character counting two.
const int basicLineMax = 71;
// The most characters of a screen line the ROM copies before it tokenizes
// them: what the keyboard can give of one line.
const int basicTypedMax = 71;
const long basicLineNumberMax = 65529;

// One character of a line as it reaches the tokenizer: a code of the
// machine, or a byte given as such (stored as it is, never a keyword).
struct TypedChar {
    unsigned char code;
    bool verbatim;
};

// Tokenizes the text of a line (what follows its number) as BASIC does when
// the line is typed: keywords in table order wherever the machine looks for
// them, letters outside strings in upper case, ? for PRINT, strings, REM and
// DATA as they are. Returns -1, or the index of a character BASIC drops
// (katakana and the like outside strings, REM and DATA).
int crunchLine(const std::vector<TypedChar> &typed, BasicDialect dialect, std::vector<unsigned char> *stored);

// A stored line's text as LIST shows it, as UTF-8: keywords spelled out,
// the machine's characters as Unicode, and bytes that show nothing (control
// codes, tokens without a keyword) as \xNN, which the tokenizer reads back.
std::string listText(const unsigned char *text, std::size_t size);

// One byte as the machine shows it, as UTF-8, or as \xNN where it shows
// nothing (a control code, a blank of the font).
std::string shownByte(unsigned char b);

// What a program's text names that tells which BASIC and how many pages it
// needs: a mode-5 keyword, SCREEN's page numbers, the addresses of POKEs.
struct BasicUse {
    unsigned char mode5Token; // the first mode-5 keyword, or 0
    long mode5Line;
    int screenPages;          // the highest page SCREEN names
    long screenLine;
    std::vector<long> pokes;  // literal POKE addresses
    std::vector<long> pokeLines;
    long clearAddress = -1;   // the highest literal address a CLEAR gives BASIC's memory end, or -1
    long clearLine = -1;
    std::string clearText;    // that CLEAR as LIST shows it
    long tapeLine = -1;       // the first line with a command that reads or writes the tape
    std::string tapeText;     // that command as LIST shows it
};

void scanBasicLine(const unsigned char *text, std::size_t size, long line, BasicUse *use);

#endif
