// The machine's sub-CPU decoding a WAV recording of a tape: it times the
// intervals between edges of one kind in 60 us ticks, up to 9 ticks short
// and 10 or more long; two short intervals are a 1 bit, one long interval a
// 0 bit, and 30 ticks without an edge are silence. This is what p6check's
// verdict rests on: what the machine itself would read.
#ifndef P6TAPE_SIGNAL_SUBCPU_H
#define P6TAPE_SIGNAL_SUBCPU_H

#include "formats/wavread.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

struct WavDecoded {
    std::vector<unsigned char> bytes;
    std::vector<float> byteSeconds; // where each byte starts in the recording
    bool inverted;       // decoded from rising edges: the phase is the other way round
    bool normalWorks;    // the phase p6wav writes decodes as well
    int channel;         // 0 left, 1 right
    double shortHz;      // measured tones
    double longHz;
    int errors;          // bytes broken off by silence or noise
    std::vector<Damage> damage;
    std::vector<Carrier> carriers;
    double peak;         // the largest sample of that channel, 1 at full scale
    bool rateTooLow;     // unsupported as its rate is under subcpuLowestRate
};

// The lowest rate at which the sub-CPU's timing of the 2400 Hz tone can be
// followed: four samples a cycle.
const long subcpuLowestRate = 9600;

// Decodes the audio of an open stream to its end. On wavUnsupported, *why
// says in one line what is wrong and how to convert the file.
int decodeWavStream(WavStream *stream, WavDecoded *decoded, std::string *why);

// The same for a whole file: its chunks, then its audio.
int decodeWav(std::FILE *in, WavFormat *format, WavDecoded *decoded, std::string *why);

// The same, for a stream whose first twelve bytes, riff, were read already.
int decodeWavAfter(std::FILE *in, const unsigned char riff[12], WavFormat *format,
                   WavDecoded *decoded, std::string *why);

#endif
