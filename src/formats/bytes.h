// Little-endian numbers, as RIFF/WAVE and P6T files store them.
#ifndef P6TAPE_FORMATS_BYTES_H
#define P6TAPE_FORMATS_BYTES_H

#include <cstdint>
#include <vector>

inline unsigned le16(const unsigned char *p)
{
    return static_cast<unsigned>(p[0] | p[1] << 8);
}

inline uint32_t le32(const unsigned char *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Writes the low count bytes of value at at.
inline void putLe(unsigned char *at, uint32_t value, int count)
{
    for (int i = 0; i < count; i++)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Appends the low count bytes of value.
inline void appendLe(std::vector<unsigned char> *out, uint32_t value, int count)
{
    for (int i = 0; i < count; i++)
        out->push_back(static_cast<unsigned char>(value >> (8 * i)));
}

#endif
