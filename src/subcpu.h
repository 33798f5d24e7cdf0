// Reads a WAV recording of a tape and decodes it the way the machine's
// sub-CPU does: it times the intervals between edges of one kind in 60 us
// ticks, up to 9 ticks short and 10 or more long; two short intervals are a
// 1 bit, one long interval a 0 bit, and 30 ticks without an edge are silence.
#ifndef P6TAPE_WAVREAD_H
#define P6TAPE_WAVREAD_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Whether bytes begin like a RIFF/WAVE file.
bool looksLikeWav(const unsigned char *bytes, std::size_t size);

struct WavFormat {
    int encoding;  // 1 PCM, 3 IEEE float
    int bits;      // per sample
    int channels;
    long rate;
    bool extensible;
    uint64_t frames; // whole frames the data chunk really holds
};

// A stretch of carrier before a decoded byte.
struct Carrier {
    std::size_t beforeByte;
    double seconds;
};

struct WavDecoded {
    std::vector<unsigned char> bytes;
    bool inverted;       // decoded from rising edges: the phase is the other way round
    bool normalWorks;    // the phase p6wav writes decodes as well
    int channel;         // 0 left, 1 right
    double shortHz;      // measured tones
    double longHz;
    int errors;          // bytes broken off by silence or noise
    std::vector<Carrier> carriers;
};

// Results of decodeWav.
enum WavResult { wavOk = 0, wavUnsupported = 1, wavReadError = 2 };

// Reads the WAV file in and decodes it, trusting no chunk size beyond the
// file's real size. On wavUnsupported, *why says in one line what the file is
// and how to convert it.
int decodeWav(std::FILE *in, WavFormat *format, WavDecoded *decoded, std::string *why);

// The same, for a stream whose first twelve bytes, riff, were read already
// (so that a pipe can be told apart and decoded in one pass).
int decodeWavAfter(std::FILE *in, const unsigned char riff[12], WavFormat *format,
                   WavDecoded *decoded, std::string *why);

#endif
