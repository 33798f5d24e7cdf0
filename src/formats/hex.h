// The Intel HEX loader: a HEX file into a 64 KiB memory image, read
// leniently. Each record is found by the next colon, every record of length
// 1 or more is data at its address whatever its type, and no checksum stops
// the load; a record of length zero ends it. What a careful reader would
// have questioned is kept as notes for the caller to warn about.
#ifndef P6TAPE_FORMATS_HEX_H
#define P6TAPE_FORMATS_HEX_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

// What the lenient loader read anyway. The first few of each kind are
// kept, and all of them counted.
enum HexNoteKind { hexChecksum = 0, hexType = 1, hexCutShort = 2 };

struct HexNote {
    HexNoteKind kind;
    long offset;   // of the record's colon in the input
    long line;     // counted from 1
    int length;    // declared data bytes
    long address;
    int type;      // -1 where the input ended before it
    int given;     // the checksum the record gives
    int sum;       // what its other bytes add up to, modulo 256
};

struct HexNotes {
    std::vector<HexNote> notes;
    long count[3];
    bool ended;    // a record of length zero ended the load
    long line;     // where the input ended, when no such record did and
                   // data were loaded; else where that record stood
};

// The target's address space as a load leaves it.
struct HexImage {
    // All zero where no record wrote.
    unsigned char memory[0x10000];
    // One past the highest address that any record of length 1 or more
    // declared, 0 when none did. It may pass 0x10000 (up to 0xFFFF + 255):
    // the declared end counts even where the bytes themselves fell off the
    // image.
    int32_t maxAddress;
    HexNotes notes;
};

// Text read through a buffer of its own, from a stream or from bytes in
// memory. Line ends are counted only where a note needs its line: a stream
// that can be read again is read again for them, any other one is counted
// as it goes by.
struct HexInput {
    std::FILE *stream;         // nullptr for bytes in memory
    const unsigned char *text; // the buffer, or the bytes themselves
    std::size_t pos, end;
    bool ended;                // nothing more to read
    bool counting;             // line ends are counted as the text goes by
    long base;                 // offset in the input of text[0]
    long lines;                // line ends before text[0], when counting
    std::unique_ptr<unsigned char[]> buffer;
};

// Reads stream (or, when stream is null, the size bytes at bytes).
void hexInputStart(HexInput *input, std::FILE *stream, const unsigned char *bytes = nullptr,
                   std::size_t size = 0);

// Reads two characters and returns the byte they spell, or -1 at end of
// input.
int getByte(HexInput *input);

// The value of one hexadecimal digit; anything else reads as 0.
int aton(int character);

// Results of hex2mem.
enum HexResult { hexLoaded = 0, hexCannotOpen = 1, hexCannotRead = 2 };

// Clears the image and fills it from the Intel HEX file at path. Returns
// hexLoaded when the file was read, whatever it held; otherwise *error is
// the errno of the failure.
int hex2mem(HexImage *image, const char *path, int *error);

// The same for a HEX file already in memory.
void hexLoad(HexImage *image, const unsigned char *bytes, std::size_t size);

// The lowest address a record of length 1 or more declares, 0x10000 for
// none: what separates code for a cartridge from code for RAM.
int32_t hexLowestAddress(const unsigned char *bytes, std::size_t size);

#endif
