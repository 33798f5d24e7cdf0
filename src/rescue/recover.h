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
#include "formats/wavread.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Below this trust, in nats of the weakest cell's likelihood ratio, a byte
// is suspect.
const double recoveryTrusted = 12;

// The lowest sampling rate the recovery decoder reads: three samples and a
// third to a cycle of 2400 Hz.
const long recoveryLowestRate = 8000;

struct RecoveredByte {
    unsigned char value;
    float trust;    // nats: the log-likelihood ratio of the least sure cell
    float seconds;  // where its start bit lies in the recording
    float bits[8];  // each data bit's log-likelihood ratio, above 0 for a 1
    float framing;  // how sure its start bit, stop bits and place are
    bool lost;      // only its place is known: the signal had gone there
};

// One stretch of bytes on the tape, between carrier or silence.
struct RecoveredBlock {
    std::vector<RecoveredByte> bytes;
    double carrierAt; // seconds: where the carrier before it began
    double start;     // its first start bit
    double end;       // the end of its last byte
    double silenceMs; // before the carrier, since the block before
    double carrierMs;
    double speed;     // of the tape: 1 is 1200 baud
    double wow;       // percent peak: slow and fast speed changes
    double flutter;
    double snrDb;     // in a bit cell
    int polarity;     // 1 the phase CSAVE writes, -1 inverted, 0 not clear
    int channel;      // 0 left, 1 right
};

struct RecoveryDecoder;

// A decoder for one channel of a recording at rate samples a second.
RecoveryDecoder *recoveryStart(long rate, int channel);

// Takes the next samples, from -1 to 1.
void recoveryFeed(RecoveryDecoder *decoder, const float *samples, std::size_t count);

// Ends the recording, frees the decoder, and gives what it heard.
std::vector<RecoveredBlock> recoveryFinish(RecoveryDecoder *decoder);

// Puts several recordings of the same tape (two passes, two decks, two
// channels) together: blocks are matched by their content, bytes aligned,
// and each byte taken from the recording that is surest of it.
std::vector<RecoveredBlock> mergeRecordings(const std::vector<std::vector<RecoveredBlock>> &recordings);

// Whether two recordings hold the same tape: some block of one reads much
// like one of the other.
bool sameTape(const std::vector<RecoveredBlock> &a, const std::vector<RecoveredBlock> &b);

// Doubts a clear byte between two doubtful ones.
void doubtLoneBytes(std::vector<RecoveredBlock> *blocks);

// The bytes of the blocks, in order.
std::vector<unsigned char> recoveredTape(const std::vector<RecoveredBlock> &blocks);

// Which channels of a stereo recording to decode; a mono one has only one.
enum RecoveryChannels { recoverLeft, recoverRight, recoverBoth };

// Called now and then with the frames read so far and those promised.
typedef void (*RecoveryProgress)(void *context, uint64_t done, uint64_t total);

// Decodes an open recording to its end, each channel on its own: one list
// of blocks per channel that held any. False on a read error (errno says
// which).
bool recoverStream(WavStream *stream, RecoveryChannels which, std::vector<std::vector<RecoveredBlock>> *out,
                   RecoveryProgress progress, void *context);

// Reads the WAV file at path, both channels, with the recovery decoder:
// how many bytes of the tape it read (into *tape) it does not trust, or -1
// when it read none or the tape model finds something wrong with them.
long recoverFile(const char *path, std::vector<unsigned char> *tape);

// What was measured over the bytes from offset from to offset to of the
// tape that blocks make: the speed weighed by bytes, the worst wow,
// flutter and signal-to-noise, and the polarity and channel if all agree.
struct RecoveredSpan {
    double start, end; // seconds in the recording
    double speed, wow, flutter, snrDb;
    int polarity;      // as in RecoveredBlock; 0 where the blocks differ
    int channel;       // 0 left, 1 right, -1 both or a mix
};
RecoveredSpan measureSpan(const std::vector<RecoveredBlock> &blocks, std::size_t from, std::size_t to);

// The P6T footer for the recovered tape: a block for each one heard, with
// its measured silence, carrier and baud, and no start of its own.
P6tFooter recoveredFooter(const std::vector<RecoveredBlock> &blocks, const std::vector<unsigned char> &tape);

#endif
