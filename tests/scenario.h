// A recording made and heard as the recovery tests need it: a tape played
// by p6wav's library, damaged, decoded by p6rec's decoder, and the result
// held against the tape byte by byte.
#ifndef P6TAPE_TESTS_SCENARIO_H
#define P6TAPE_TESTS_SCENARIO_H

#include "degrade.h"
#include "rescue/recover.h"

#include <functional>
#include <string>
#include <vector>

struct WavSettings;

// The recording p6wav's library writes of tape, as it plays it or as
// change has it.
Audio recordingOf(const std::vector<unsigned char> &tape, const std::function<void(WavSettings *)> &change = nullptr);
Audio recordingOf(const std::vector<unsigned char> &tape, const Playing &playing);

// One channel decoded, fed in pieces of chunk samples.
std::vector<HeardBlock> decodeChannel(const std::vector<float> &samples, long rate, int channel,
                                          std::size_t chunk = 4096);

// Every channel decoded, then put together, as p6rec does; several
// recordings of one tape put together alike. What the rescue says of how
// each was made goes to findings.
std::vector<HeardBlock> decode(const Audio &audio, std::vector<Problem> *findings = nullptr);
std::vector<HeardBlock> decode(const std::vector<Audio> &recordings, std::vector<Problem> *findings = nullptr);

// How a recovered tape compares with the true one: bytes are aligned by the
// fewest edits, so that a lost or an extra byte counts once.
// The bands of trust the reliability table counts bytes in: suspect, then
// trusted from recoveryTrusted up, in three bands each twice the one before.
const int trustBands = 4;
int trustBand(double trust);
const char *trustBandName(int band);

struct Score {
    bool exact;          // every byte as it is on the tape
    bool trusted;        // and none of them flagged
    long wrongUnflagged; // wrong or made up, and trusted
    long wrongFlagged;
    long flaggedCorrect;
    long correct;
    long lost;           // bytes of the tape of which only the place, or
                         // nothing, came back
    long trustedBytes;   // of any value
    long bytes[trustBands]; // the bytes recovered in each band of trust
    long wrong[trustBands]; // and of them, those wrong or made up
};

// The places in the recovered bytes of the wrong ones that are trusted
// go into wrongAt, where it is given.
Score score(const std::vector<unsigned char> &truth, const std::vector<HeardBlock> &blocks,
            std::vector<std::size_t> *wrongAt = nullptr);

// How the seed's tape is played for a damage.
Playing playingFor(const std::string &damage, unsigned seed);

// Bytes and wrong bytes counted in each band of trust over many scores, and
// printed as the reliability table: for each band the bytes and how many
// were wrong, for the suspect band the share that were in fact right.
struct Reliability {
    long bytes[trustBands] = {};
    long wrong[trustBands] = {};
};
void addScore(Reliability *r, const Score &s);
void addTable(Reliability *r, const Reliability &more);
std::string reliabilityTable(const Reliability &r);

// The seed's recordings for a damage, and the tape they should give back:
// its own tape, played as the seed says and damaged as it says; for some
// damages two tapes one after the other, a recording that starts inside a
// file, or the same file given twice.
struct Recordings {
    std::vector<Audio> audio;
    std::vector<unsigned char> truth;
};
bool recordingsFor(const std::string &damage, unsigned seed, Recordings *out);

// Those recordings decoded and held against the tape they should give.
Score scenario(const std::string &damage, unsigned seed);

#endif
