// The cassette image writer: a memory image as a PC-6001 tape shaped as a
// BASIC program, a one-line loader (10 EXEC &H8412, or &HC412, &H8012)
// whose program text is followed directly by the machine code, laid out so
// that once CLOAD has stored it the code stands at the addresses it was
// built for.
#ifndef P6TAPE_FORMATS_CAS_H
#define P6TAPE_FORMATS_CAS_H

#include "formats/hex.h"

#include <cstdint>

// The header and line 10 written before the code, and the trailer after it.
extern const unsigned char prefix[];
extern const int prefix_length;
extern const unsigned char suffix[];
extern const int suffix_length;

// The longest cassette image the writer makes: 54 bytes and the code from
// the lowest start address to the top of memory.
const int casImageMax = 54 + 0x10000 - 0x801B;

// Puts the cassette image of image into out, which has room for casImageMax
// bytes, with the six-byte tape name (all zero for the default) for target
// mode 1, 2 or 5 (any other value is 2), and returns its length.
int mem2image(const HexImage &image, const unsigned char *name, uint8_t mode, unsigned char *out);

// Results of mem2cas.
enum CasResult { casWritten = 0, casCannotOpen = 1, casCannotWrite = 2 };

// Writes the cassette image to path, whole or not at all. Returns
// casWritten, or another result with *error the errno of the failure.
int mem2cas(const HexImage &image, const char *path, const unsigned char *name, uint8_t mode, int *error);

#endif
