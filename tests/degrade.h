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

// How a tape's bytes are spaced: as p6wav writes them (a fixed count of
// stop cells), or as a real machine's CSAVE does. It keeps its line at
// mark until the next byte is ready, so that a byte follows the one before
// after 3 stop cells or more: measured on a real machine's tape, 18 % of
// the spacings were 13 cells, in patterns (every 2 or 3 bytes, or every 9
// or 10, for stretches); byte starts strayed by about 0.015 cell from the
// whole-cell grid, the data began half a second after its header, and the
// tape ran 0.4 % fast.
struct Timing {
    bool machine = false;
    double speed = 1;       // of the tape, 1 at 1200 baud
    double jitter = 0;      // cells: how far a byte's start strays from the grid
    double dataLeader = 0.5; // seconds of carrier between a header and its data
    double afterData = 0.1;  // and after the data
    double between = 1;      // seconds of silence between two files
    unsigned pattern = 0;    // seed of the spacings and the jitter
    std::vector<int> spacings; // cells from one start bit to the next, in
                               // turn; drawn from the pattern when empty
};

// How a tape was played, drawn from the seed: rate, width, wave form,
// leader, and either p6wav's stop bits or a real machine's timing.
struct Playing {
    long rate;
    int bits;
    bool sine;
    double leader;
    int stopBits;
    Timing timing;
};
Playing randomPlaying(unsigned seed);

// A real machine's timing, drawn from the seed.
Timing machineTiming(unsigned seed);

// The spacings of count bytes, in cells, drawn from the seed as a real
// machine's come: 12, 13 in patterns and at random, now and then 14.
std::vector<int> machineSpacings(std::size_t count, unsigned seed);

// The spacings a real machine's recording was measured to have, read from
// a file of lines "byte cells offset"; empty where it cannot be read.
std::vector<int> realSpacings(const std::string &path);

// The recording of a tape as a real machine saved it, with the playing's
// rate, width, wave form and leader; where each byte's start bit lies, in
// seconds, goes to byteTimes if given.
Audio machineRecording(const std::vector<unsigned char> &tape, const Playing &playing,
                       std::vector<double> *byteTimes = nullptr);

// A damage, and whether every bit stays readable through it, so that the
// tape must come back exact; through the others only trust is judged. Some
// need an outside program (sox, opusenc), and are left out where it is
// missing. A working deck's recordings are good ones: where their bytes
// are suspect, they must mostly be wrong. Some damages may leave no trace
// in the sound where they fall (a block of whole cells dropped between
// bytes): a wrong byte trusted there is counted, not failed; and some are
// heard through two captures of one playing.
struct DamageKind {
    std::string name;
    bool readable;
    const char *tool = nullptr;
    bool workingDeck = false;
    bool traceless = false;
    int captures = 1;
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
