// Seeded, degraded copies of a recording, as a worn tape, a poor deck, a
// room or a cheap capture make them: for testing the recovery decoder, and
// for the benchmark's worn recording. Everything a real recording varies is
// drawn from the seed: the tape's content, how it was played and captured,
// and the phases, rates and places of the damage.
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

// A tape drawn from the seed: one to three files, each a program behind a
// p6tape loader or a BASIC program, of random names, lengths and contents,
// in one mode.
std::vector<unsigned char> randomTape(unsigned seed);

// How p6wav was asked to play a tape, drawn from the seed: rate, width,
// wave form, leader and stop bits.
struct Playing {
    long rate;
    int bits;
    bool sine;
    double leader;
    int stopBits;
};
Playing randomPlaying(unsigned seed);

// A damage, and whether every bit stays readable through it, so that the
// tape must come back exact; through the others only trust is judged. Some
// need an outside program (sox, opusenc), and are left out where it is
// missing. A working deck's recordings are good ones: where their bytes
// are suspect, they must mostly be wrong.
struct DamageKind {
    std::string name;
    bool readable;
    const char *tool = nullptr;
    bool workingDeck = false;
};

// Whether the outside program a damage needs is at hand.
bool toolAtHand(const DamageKind &kind);

// The damages, each alone or all together.
std::vector<DamageKind> damages();

// Their names; the readable ones only, when readableOnly.
std::vector<std::string> degradations(bool readableOnly = false);

// Applies the named damage to a mono recording; false for an unknown name,
// or one whose outside program failed.
// The recording then starts at a place drawn from the seed and is captured
// at a rate (8000 to 96000 Hz) and width drawn from it too, unless capture
// is false, which keeps the recording's own.
bool degrade(const std::string &name, unsigned seed, const Audio &in, Audio *out, bool capture = true);

// Reads and writes the WAV files p6wav writes and degrade makes.
bool readAudio(const std::string &path, Audio *audio);
bool audioFromWav(const std::vector<unsigned char> &bytes, Audio *audio);
std::vector<unsigned char> wavBytes(const Audio &audio);

// What an outside program makes of a recording: a codec's round trip, or
// sox's tempo change; false where it failed. The settings come from noise.
bool throughTool(const std::string &name, double draw, std::vector<float> *x, long *rate);

#endif
