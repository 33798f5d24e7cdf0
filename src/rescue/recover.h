// Recovering the bytes of a tape from a recording of a real cassette, and
// saying which of them to trust. Unlike the machine's decoder, it looks for
// the most likely reading: the signal is filtered to the band of the two
// tones and taken at its own level, the bit clock is measured on the leader
// and followed through each block, each bit cell is weighed as a likelihood
// of a 0 (one cycle of 1200 Hz) against a 1 (two cycles of 2400 Hz), and a
// byte's framing (start bit, eight bits, stop bits) is chosen over the
// whole byte. A byte's trust comes from the clearest doubt among its cells.
#ifndef P6TAPE_RESCUE_RECOVER_H
#define P6TAPE_RESCUE_RECOVER_H

#include "formats/p6t.h"
#include "signal/hearing.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Below this trust, in nats of the weakest cell's likelihood ratio, a byte
// is suspect.
const double recoveryTrusted = 12;

struct RecoveryDecoder;

// A decoder for one channel of a recording at rate samples a second.
RecoveryDecoder *recoveryStart(long rate, int channel);

// Takes the next samples, from -1 to 1.
void recoveryFeed(RecoveryDecoder *decoder, const float *samples, std::size_t count);

// What a recording held before its first header: the end of a file whose
// start was not recorded, or noise heard as bytes.
struct BeforeHeader {
    long bytes = 0;   // heard as bytes
    double from = -1; // seconds, -1 where nothing was heard
    double to = -1;
    long clear = 0;   // of them, heard clearly enough to be trusted
    // Runs of 1s too short for a leader, each followed by 0s, as a file's
    // data holds them: how many, and the tape's speed by their tone.
    long runs = 0;
    double speed = 0;
};

// Ends the recording, frees the decoder, and gives what it heard from the
// first header on; what came before it goes to before, if given. Unless
// alone is false (a channel of a stereo recording, whose other channel is
// heard too), a recording edited as a whole is distrusted.
std::vector<HeardBlock> recoveryFinish(RecoveryDecoder *decoder, BeforeHeader *before = nullptr, bool alone = true);

// Puts several recordings of the same tape (two passes, two decks, two
// channels) together: blocks are matched by their content, bytes aligned,
// and each byte taken from the recording that is surest of it.
std::vector<HeardBlock> mergeRecordings(const std::vector<std::vector<HeardBlock>> &recordings);

// Whether two recordings hold the same tape: some block of one reads much
// like one of the other.
bool sameTape(const std::vector<HeardBlock> &a, const std::vector<HeardBlock> &b);

// Whether two readings are one hearing of the same recording: the same
// bytes, heard with the same evidence.
bool sameHearing(const std::vector<HeardBlock> &a, const std::vector<HeardBlock> &b);

// Doubts a clear byte between two doubtful ones.
void doubtLoneBytes(std::vector<HeardBlock> *blocks);

// The bytes of the blocks, in order.
std::vector<unsigned char> recoveredTape(const std::vector<HeardBlock> &blocks);

// The recovery decoder, as every decoder of the family is shaped: each
// channel asked for decoded on its own, then put together. It reads
// recordings from 8000 Hz: three samples and a third to a cycle of 2400 Hz.
extern const TapeDecoder rescueDecoder;

// What was measured over the bytes from offset from to offset to of the
// tape that blocks make: the speed weighed by bytes, the worst wow,
// flutter and signal-to-noise, and the polarity and channel if all agree.
struct RecoveredSpan {
    double start, end; // seconds in the recording
    double speed, wow, flutter, snrDb;
    int polarity;      // as in HeardBlock; 0 where the blocks differ
    int channel;       // 0 left, 1 right, -1 both or a mix
};
RecoveredSpan measureSpan(const std::vector<HeardBlock> &blocks, std::size_t from, std::size_t to);

// The P6T footer for the recovered tape: a block for each one heard, with
// its measured silence, carrier and baud, and no start of its own.
P6tFooter recoveredFooter(const std::vector<HeardBlock> &blocks, const std::vector<unsigned char> &tape);

#endif
