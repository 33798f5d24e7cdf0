// Conversion core: an Intel HEX file into a 64 KiB memory image, and that
// image into a PC-6001 cassette image shaped as a BASIC program on tape.
#ifndef P6TAPE_CONVERT_H
#define P6TAPE_CONVERT_H

#include <cstdint>
#include <cstdio>
#include <vector>

// The target's address space as the last load left it, all zero where no
// record wrote.
extern unsigned char memory[0x10000];

// One past the highest address that any record of length 1 or more declared,
// 0 when none did. It may pass 0x10000 (up to 0xFFFF + 255): the declared end
// counts even where the bytes themselves fell off the image.
extern int32_t maxAddress;

// The header and line 10 written before the code, and the trailer after it.
extern unsigned char prefix[];
extern const int prefix_length;
extern const unsigned char suffix[];
extern const int suffix_length;

// The errno of the last failure to open, read or write a file, for the
// caller's message about its cause.
extern int ioError;

// The longest cassette image the writer makes: 54 bytes and the code from
// the lowest start address to the top of memory.
const int casImageMax = 54 + 0x10000 - 0x801B;

// What the lenient loader read anyway, which a careful tool would have
// questioned; it rejects nothing, but the caller may warn. The first few of
// each kind are kept, and all of them counted.
enum HexNoteKind { hexChecksum = 0, hexType = 1, hexCutShort = 2 };

struct HexNote {
    HexNoteKind kind;
    long line;     // counted from 1
    int length;    // declared data bytes
    long address;
    int type;
    int given;     // the checksum the record gives
    int sum;       // what its other bytes add up to, modulo 256
};

struct HexNotes {
    std::vector<HexNote> notes;
    long count[3];
    bool ended; // a record of length zero ended the load
    long line;  // where the input ended, or that record stood
};

// The notes of the last load.
extern HexNotes hexNotes;

// Clears the image and fills it from the Intel HEX file at path. Returns 0
// when the file was read, whatever it held, and 1 (after a message) when it
// cannot be opened or read.
int hex2mem(const char *path);

// Reads two characters and returns the byte they spell, or -1 at end of input.
int getByte(std::FILE *stream);

// The value of one hexadecimal digit; anything else reads as 0.
int aton(int character);

// Writes the image as a cassette file at path with the six-byte tape name
// (all zero for the default) for target mode 1, 2 or 5. Returns 0 when the
// whole file was written and 1 (after a message) when it was not.
int mem2cas(const char *path, const unsigned char *name, uint8_t mode);

// Puts the cassette image that mem2cas writes into out, which has room for
// casImageMax bytes, and returns its length.
int mem2image(const unsigned char *name, uint8_t mode, unsigned char *out);

#endif
