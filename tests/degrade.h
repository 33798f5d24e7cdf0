// Seeded, degraded copies of a recording, as a worn tape, a poor deck or a
// cheap capture make them: for testing the recovery decoder, and for the
// benchmark's worn recording.
#ifndef P6TAPE_TESTS_DEGRADE_H
#define P6TAPE_TESTS_DEGRADE_H

#include <string>
#include <vector>

// Audio as float samples from -1 to 1, one vector per channel.
struct Audio {
    long rate;
    int bits; // of the WAV file it is written to: 8, 16 or 32 (float)
    std::vector<std::vector<float>> channels;
};

// A tape of two files: a program for mode 2 with its loader and code bytes
// of its own, then a BASIC program of lines lines.
std::vector<unsigned char> testTape(std::size_t code, int lines);

// The damages, each alone or all together.
std::vector<std::string> degradations();

// Applies the named damage to a mono recording; false for an unknown name.
bool degrade(const std::string &name, unsigned seed, const Audio &in, Audio *out);

// Reads and writes the WAV files p6wav writes and degrade makes.
bool readAudio(const std::string &path, Audio *audio);
bool audioFromWav(const std::vector<unsigned char> &bytes, Audio *audio);
std::vector<unsigned char> wavBytes(const Audio &audio);

#endif
