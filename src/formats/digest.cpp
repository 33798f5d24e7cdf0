/*
 * Computes SHA-1 piece by piece and CRC-32 bit by bit, and gives both as hex. A Sha1 must go
 * through sha1Start before bytes are added; adding fills a 64-byte block and folds it into the
 * five state words once full. Finishing pads a copy, so a digest can be taken midway.
 */
#include "formats/digest.h"

#include <cstdio>
#include <cstring>

static uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

static void sha1Block(uint32_t h[5], const unsigned char *p)
{
    uint32_t w[80];
    for (int i = 0; i < 16; i++)
        w[i] = static_cast<uint32_t>(p[4 * i]) << 24 | static_cast<uint32_t>(p[4 * i + 1]) << 16 |
               static_cast<uint32_t>(p[4 * i + 2]) << 8 | p[4 * i + 3];
    for (int i = 16; i < 80; i++)
        w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; i++) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

void sha1Start(Sha1 *s)
{
    static const uint32_t start[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::memcpy(s->h, start, sizeof start);
    s->used = 0;
    s->length = 0;
}

void sha1Add(Sha1 *s, const unsigned char *bytes, std::size_t size)
{
    s->length += size;
    while (size > 0) {
        // Takes no more than completes the block: with 60 bytes held and 10 given, 4 complete it
        // and 6 start the next. So used is below 64 between calls, which the padding relies on.
        std::size_t take = 64 - s->used < size ? 64 - s->used : size;
        std::memcpy(s->block + s->used, bytes, take);
        s->used += take;
        bytes += take;
        size -= take;
        if (s->used == 64) {
            sha1Block(s->h, s->block);
            s->used = 0;
        }
    }
}

std::string sha1Hex(const Sha1 &given)
{
    Sha1 s = given;
    // Taken before the padding goes in, because sha1Add counts those bytes into length too.
    uint64_t bits = s.length * 8;
    unsigned char pad[72] = {0x80};
    // The eight length bytes must end a block: 3 bytes held take 53 of padding, 60 take 60 and run
    // into a second block. The longest case, 56 held, takes 64 and fills pad.
    std::size_t padding = (s.used < 56 ? 56 : 120) - s.used;
    for (int i = 0; i < 8; i++)
        pad[padding + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    sha1Add(&s, pad, padding + 8);
    char text[41];
    for (int i = 0; i < 5; i++)
        std::snprintf(text + 8 * i, 9, "%08x", static_cast<unsigned>(s.h[i]));
    return text;
}

std::string sha1Of(const unsigned char *bytes, std::size_t size)
{
    Sha1 s;
    sha1Start(&s);
    sha1Add(&s, bytes, size);
    return sha1Hex(s);
}

uint32_t crc32Add(uint32_t crc, const unsigned char *bytes, std::size_t size)
{
    // Inverting on the way in and out lets a result be passed back as crc to go on with more
    // bytes; 0 starts afresh.
    crc = ~crc;
    for (std::size_t i = 0; i < size; i++) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

std::string crc32Of(const unsigned char *bytes, std::size_t size)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc32Add(0, bytes, size)));
    return text;
}
