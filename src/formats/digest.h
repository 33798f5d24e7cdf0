// The two digests MAME's software lists give of each file they know: CRC-32
// and SHA-1, as hex in lower case.
#ifndef P6TAPE_FORMATS_DIGEST_H
#define P6TAPE_FORMATS_DIGEST_H

#include <cstddef>
#include <cstdint>
#include <string>

struct Sha1 {
    uint32_t h[5];
    unsigned char block[64];
    std::size_t used;   // bytes in block
    uint64_t length;    // bytes taken in all
};

void sha1Start(Sha1 *s);
void sha1Add(Sha1 *s, const unsigned char *bytes, std::size_t size);
// The digest of what was added, as 40 hex digits; s itself stays as it was,
// so that more may be added to it.
std::string sha1Hex(const Sha1 &s);
std::string sha1Of(const unsigned char *bytes, std::size_t size);

uint32_t crc32Add(uint32_t crc, const unsigned char *bytes, std::size_t size);
// As eight hex digits.
std::string crc32Of(const unsigned char *bytes, std::size_t size);

#endif
