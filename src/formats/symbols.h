// A program's symbols as its tools list them: the linker's map (.map) and
// NoICE file (.noi) that SDCC and sdldz80 write, and pasmo's symbol file
// (NAME EQU 0842AH). One reader takes all three, line by line, so that a
// file of any of them, or a mix, gives the names it holds.
#ifndef P6TAPE_FORMATS_SYMBOLS_H
#define P6TAPE_FORMATS_SYMBOLS_H

#include <cstddef>
#include <string>
#include <vector>

struct Symbol {
    std::string name;
    long value; // may pass 0xFFFF: a map lists 32-bit values
};

// The symbols in text, in file order; lines of no known shape are passed
// over. Returns false, with *why, when no line holds one.
bool readSymbols(const unsigned char *text, std::size_t size, std::vector<Symbol> *symbols, std::string *why);

// The symbol of that name, or nullptr. Names are matched as written.
const Symbol *findSymbol(const std::vector<Symbol> &symbols, const std::string &name);

// Up to count names nearest to name (fewest edits, case aside), nearest
// first: what to offer when a name is not there.
std::vector<std::string> nearestSymbols(const std::vector<Symbol> &symbols, const std::string &name,
                                        std::size_t count);

#endif
