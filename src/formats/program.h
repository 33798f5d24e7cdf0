// A program as p6run and p6rom take it, told by its bytes: a cartridge
// image, a P6T tape, a cassette image, or an Intel HEX file converted as
// p6tape converts it. One reading, so that both programs take the same
// files and say the same of the others.
#ifndef P6TAPE_FORMATS_PROGRAM_H
#define P6TAPE_FORMATS_PROGRAM_H

#include "formats/hex.h"
#include "formats/p6t.h"
#include "formats/rom.h"

#include <memory>
#include <string>
#include <vector>

enum ProgramKind { programRom, programP6t, programCas, programHex };

struct ProgramInput {
    ProgramKind kind;
    std::vector<unsigned char> tape; // the cassette image (a P6T's without its footer), or the cartridge image
    P6tFooter footer;                // for a P6T
    RomCheck rom;                    // for a cartridge image
    std::unique_ptr<HexImage> hex;   // for HEX: what it loaded
    long lowest;                     // and the lowest address of its records
};

// Reads bytes named path; HEX becomes a tape for mode (0: 2) with name
// (nullptr or empty: p6tape's default), or, where it is code for the
// cartridge, its image (hex is kept either way). Returns an empty string, or why
// the bytes are none of these, naming path.
std::string readProgram(const char *path, const std::vector<unsigned char> &bytes, int mode, const char *name,
                        ProgramInput *out);

// What p6check says of a program run as given, and p6run with it: a
// cartridge image as BASIC calls it, a tape as CLOAD reads it in mode with
// pages (and a P6T's footer as well).
struct ProgramVerdict {
    std::vector<Problem> problems; // what keeps it from loading or starting
    std::vector<Problem> notes;    // of a cartridge: worth knowing
    std::string sentence;          // "will start", "will NOT load completely and start (1 problem)", ...
};

ProgramVerdict judgeProgram(const ProgramInput &input, int mode, int pages);

// The verdict on a cartridge image with this many problems.
std::string romVerdict(std::size_t problems);

#endif
