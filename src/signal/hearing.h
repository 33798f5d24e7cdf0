// Hearing a tape in a recording: every decoder of the family has one shape
// (a name, the lowest rate it reads, and start, feed and finish, as
// multimon-ng's demodulators have), and each gives one decoded tape: the
// bytes it heard with where they lie and how sure it is of them, and what
// it found wrong with the recording. listen reads a recording once and
// feeds every decoder asked for.
#ifndef P6TAPE_SIGNAL_HEARING_H
#define P6TAPE_SIGNAL_HEARING_H

#include "formats/wavread.h"
#include "model/problem.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A byte as a decoder heard it.
struct HeardByte {
    unsigned char value;
    float trust;    // nats: the log-likelihood ratio of the least sure cell
    float seconds;  // where its start bit lies in the recording
    float bits[8];  // each data bit's log-likelihood ratio, above 0 for a 1
    float framing;  // how sure its start bit, stop bits and place are
    bool lost;      // only its place is known: the signal had gone there
};

// One stretch of bytes on the tape, between carrier or silence.
struct HeardBlock {
    std::vector<HeardByte> bytes;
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
    int channel;      // 0 left, 1 right, -1 both
    // The least scale the known cells allowed the margins: 1 where they
    // bore out the learned noise, less where cells read wrong too often;
    // and the scale of each stretch of its bytes.
    double calibration;
    std::vector<float> calibrations;
    int edits;        // places where the recording was edited
    int clearEdits;   // of them, those where the sound around is clear
    int dips;         // bytes with a cell gone quiet: dropouts
    int clearMarks;   // places where an edit or a splice was heard, the
                      // sound around them clear
    bool editedThroughout;
    double firstEdit; // seconds: where the first lies
    std::vector<double> editsAt; // seconds: where each lies
    std::vector<double> marks; // seconds: the edits and the splices heard
    std::vector<double> fades; // seconds: the splices heard in pristine stretches
    double spliceBeat; // seconds between a tempo change's splices, or 0
};

// A stretch of carrier before a decoded byte.
struct Carrier {
    std::size_t beforeByte;
    double seconds;
};

// Where decoding broke off in the middle of a byte: a dropout, a hole or
// noise in the recording.
struct Damage {
    double seconds;   // in the recording
    std::size_t byte; // the bytes decoded before it
};

// The steadiest tone of a recording, which tells a tape played far too
// fast or too slow from a recording with no carrier at all.
struct ToneSurvey {
    bool found;     // a tone held steady for a good part of a second
    double hz;      // its frequency
    double seconds; // how long it held
};

// What one decoder heard of a recording.
struct DecodedTape {
    bool heard; // false where the recording's rate is under the decoder's lowest
    std::vector<unsigned char> bytes;
    std::vector<float> seconds;    // where each byte's start bit lies
    std::vector<float> trust;      // of each byte, in nats
    std::vector<Problem> problems; // of the recording, as this decoder heard it
    std::vector<Problem> notes;    // worth knowing of it
    // Block by block, the channels put together; and each channel's own
    // reading, where the decoder reads them apart.
    std::vector<HeardBlock> blocks;
    std::vector<std::vector<HeardBlock>> channels;
    // What the machine's decoder measured.
    bool inverted;       // decoded from rising edges: the phase is the other way round
    bool normalWorks;    // the phase p6wav writes decodes as well
    int channel;         // 0 left, 1 right
    double shortHz;      // measured tones
    double longHz;
    int errors;          // bytes broken off by silence or noise
    std::vector<Damage> damage;
    std::vector<Carrier> carriers;
    double peak;         // the largest sample of that channel, 1 at full scale
    ToneSurvey tone;     // where the survey listened
};

// A trust that no doubt reaches: what the machine's decoder hears, it hears.
const float heardForSure = 1e30f;

// Which channels of a stereo recording a decoder reads.
enum HearChannels { hearLeft = 1, hearRight = 2, hearBoth = 3 };

struct TapeDecoder {
    const char *name;
    long lowestRate;
    void *(*start)(const WavFormat &format, int channels);
    void (*feed)(void *state, const float *left, const float *right, std::size_t count);
    void (*finish)(void *state, const WavFormat &format, DecodedTape *out); // frees state
};

// Called now and then with the frames read so far and those promised.
typedef void (*HearingProgress)(void *context, uint64_t done, uint64_t total);

// A recording to be heard, and what lets decoders asked for later hear it
// too: a file is opened again, anything else (a pipe) is kept in memory as
// it is read, as far as keepLimit bytes.
struct Recording {
    WavStream stream;
    std::string path;             // empty for a stream that was given
    bool again;                   // the file can be read again
    std::vector<unsigned char> kept;
    bool keptWhole;
};

const std::size_t keepLimit = 512u << 20;

// Reads the stream to its end once, feeding each of count decoders (those
// whose lowest rate the recording meets; the others are told so in their
// out's heard and problems), each reading channels. Returns wavOk or
// wavReadError. The recording's own problems (cut short) go to every out.
int listen(Recording *recording, const TapeDecoder *const *decoders, std::size_t count, int channels,
           DecodedTape *out, HearingProgress progress, void *context);

// Hears a recording already listened to again, with more decoders. Returns
// wavOk, wavReadError, or wavUnsupported where it can no longer be read
// (a pipe longer than was kept).
int listenAgain(Recording *recording, const TapeDecoder *const *decoders, std::size_t count, int channels,
                DecodedTape *out, HearingProgress progress, void *context);

// The flat bytes, times and trust of a decoded tape's blocks.
void flattenBlocks(DecodedTape *tape);

// How many bytes of a decoded tape are under trust.
long untrusted(const DecodedTape &tape, double trust);

#endif
