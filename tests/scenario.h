// A recording made and heard as the recovery tests need it: a tape played
// by p6wav's library, damaged, decoded by p6rec's decoder, and the result
// held against the tape byte by byte.
#ifndef P6TAPE_TESTS_SCENARIO_H
#define P6TAPE_TESTS_SCENARIO_H

#include "degrade.h"
#include "rescue/recover.h"

#include <functional>
#include <vector>

struct WavSettings;

// The recording p6wav's library writes of tape, as it plays it or as
// change has it.
Audio recordingOf(const std::vector<unsigned char> &tape, const std::function<void(WavSettings *)> &change = nullptr);
Audio recordingOf(const std::vector<unsigned char> &tape, const Playing &playing);

// One channel decoded, fed in pieces of chunk samples.
std::vector<HeardBlock> decodeChannel(const std::vector<float> &samples, long rate, int channel,
                                          std::size_t chunk = 4096);

// Every channel decoded, then put together, as p6rec does.
std::vector<HeardBlock> decode(const Audio &audio);

// How a recovered tape compares with the true one: bytes are aligned by the
// fewest edits, so that a lost or an extra byte counts once.
struct Score {
    bool exact;          // every byte as it is on the tape
    bool trusted;        // and none of them flagged
    long wrongUnflagged; // wrong or made up, and trusted
    long flaggedCorrect;
    long correct;
    long trustedBytes;   // of any value
};

// The places in the recovered bytes of the wrong ones that are trusted
// go into wrongAt, where it is given.
Score score(const std::vector<unsigned char> &truth, const std::vector<HeardBlock> &blocks,
            std::vector<std::size_t> *wrongAt = nullptr);

// How the seed's tape is played for a damage.
Playing playingFor(const std::string &damage, unsigned seed);

// The seed's own tape, played as the seed says, damaged as it says, then
// decoded and held against the tape.
Score scenario(const std::string &damage, unsigned seed);

#endif
