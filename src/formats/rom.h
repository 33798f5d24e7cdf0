// Cartridge ROM images: 8 or 16 KiB from 0x4000, which BASIC calls before
// it asks "How Many Pages?" when their first two bytes are "AB" (the mkII
// also calls "CD" ones, and then shows its mode menu). Made from code
// assembled for the cartridge, or from a RAM program with a start-up of
// ours that leaves the machine as CLOAD and RUN of its tape would; read
// back to say whether and how an image starts.
#ifndef P6TAPE_FORMATS_ROM_H
#define P6TAPE_FORMATS_ROM_H

#include "formats/hex.h"
#include "model/problem.h"

#include <cstddef>
#include <string>
#include <vector>

const long romBase = 0x4000;
const std::size_t romSmall = 0x2000, romLarge = 0x4000; // 27C64, 27C128

// What the start-up of a RAM program's image says of it.
struct RomProgram {
    int mode;
    int pages;
    long text;           // where its bytes go: BASIC's text start
    long length;         // the bytes CLOAD would store, the end run included
    unsigned char name[6];
};

struct RomCheck {
    std::size_t size;
    bool sized;          // 8 or 16 KiB
    bool marked;         // "AB" or "CD" at 0x4000
    char mark[3];
    long entry;          // the address at 0x4002
    bool entryInside;    // after the mark and the entry, inside the image
    bool ours;           // a RAM program with our start-up
    RomProgram program;
};

RomCheck checkRom(const unsigned char *bytes, std::size_t size);

// The 8 or 16 KiB window an image of size bytes fills.
std::size_t romWindow(std::size_t size);

// An image as the machine holds it: its bytes, then 0xFF (what an EPROM
// holds where nothing was burned) to the end of its window.
std::vector<unsigned char> romAsHeld(const std::vector<unsigned char> &image);

// What keeps an image from starting, and what is worth knowing.
std::vector<Problem> romProblems(const RomCheck &rom);

// What an image needs to start: the machine and its memory.
std::string romNeeds(const RomCheck &rom);

// The image of code assembled for the cartridge, loaded into image, whose
// records start from lowest; padded with 0xFF to size (0 for the smallest
// that holds it). Returns an empty string, or what is wrong, for the
// reader: the words name the fix.
std::string romFromCode(const HexImage &image, long lowest, const char *name, std::size_t size,
                        std::vector<unsigned char> *out);

// Whether HEX is code for the cartridge: all of it in 0x4000-0x7FFF, with
// a mark at 0x4000.
bool isCartridgeCode(const HexImage &image, long lowest);

// The image the machine would hold of code for the cartridge: size bytes
// (0: 8 KiB, or 16 if the code needs it), 0xFF past the code.
void cartridgeOfCode(const HexImage &image, std::size_t size, std::vector<unsigned char> *out);

// The image that starts the program a tape's first file holds: text is
// what CLOAD stores of it (the end run included) and name its six bytes;
// its lines are linked for the text start of mode and pages, as CLOAD
// links them. Returns an empty string, or what is wrong.
std::string romFromProgram(const unsigned char *text, std::size_t length, const unsigned char name[6], int mode,
                           int pages, std::size_t size, std::vector<unsigned char> *out);

#endif
