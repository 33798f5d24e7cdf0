// Seeded noise for the tests' generator: xorshift for uniform numbers,
// Box-Muller for normal ones.
#ifndef P6TAPE_TESTS_NOISE_H
#define P6TAPE_TESTS_NOISE_H

#include <cmath>
#include <cstdint>

struct Noise {
    uint64_t state;
    explicit Noise(unsigned seed) : state(0x9E3779B97F4A7C15ull ^ (seed * 0x2545F4914F6CDD1Dull + 1)) {}
    double uniform()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
    }
    double normal() { return std::sqrt(-2 * std::log(uniform())) * std::cos(2 * 3.14159265358979323846 * uniform()); }
};

#endif
