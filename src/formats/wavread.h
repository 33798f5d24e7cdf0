// Reading a RIFF/WAVE file as a stream of samples per channel, trusting no
// chunk size beyond what the file really holds. Every decoder of the family
// reads its audio through this.
#ifndef P6TAPE_FORMATS_WAVREAD_H
#define P6TAPE_FORMATS_WAVREAD_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Whether bytes begin like a RIFF/WAVE file.
bool looksLikeWav(const unsigned char *bytes, std::size_t size);

// What to say of the recording name, given where a tape is asked for: the
// family's program that reads one.
std::string recordingNotTape(const char *name);

struct WavFormat {
    int encoding;    // 1 PCM, 3 IEEE float
    int bits;        // significant bits per sample
    int container;   // bytes each sample takes in a frame
    int channels;
    long rate;
    bool extensible;
    uint64_t frames;   // whole frames read so far
    uint64_t promised; // frames the data chunk's size promises, 0 when it gives none
};

// Results of wavOpen and wavRead.
enum WavResult { wavOk = 0, wavUnsupported = 1, wavReadError = 2 };

struct WavStream {
    std::FILE *in = nullptr;
    WavFormat format{};
    uint64_t dataLeft = 0; // bytes of the data chunk not read yet
    std::size_t kept = 0;  // bytes of a frame cut by the last read
    std::vector<unsigned char> buffer;
    bool owned = false;    // in was opened by wavOpenFile
    // The data read from in are also appended to *keep, as far as
    // keepLimit bytes in all, so that a pipe can be heard again.
    std::vector<unsigned char> *keep = nullptr;
    std::size_t keepLimit = 0;
    bool keepOverflow = false;
    // Where the data come from memory instead of in: the next byte.
    const unsigned char *memory = nullptr;
};

// Reads the chunks of the file up to its audio, for a stream whose first
// twelve bytes, riff, were read already (so that a pipe can be told apart
// and read in one pass). On wavUnsupported, *why says in one line what the
// file is and, where it helps, how to convert it.
int wavOpen(WavStream *stream, std::FILE *in, const unsigned char riff[12], std::string *why);

// The same, reading the first twelve bytes too.
int wavStart(WavStream *stream, std::FILE *in, std::string *why);

// Opens the file at path and reads its chunks up to its audio. Returns
// wavOk, wavUnsupported (why says why), wavReadError, or wavCannotOpen;
// for those two *error is the errno. wavClose closes what it opened.
const int wavCannotOpen = 3;
int wavOpenFile(WavStream *stream, const char *path, std::string *why, int *error);
void wavClose(WavStream *stream);

// Reads up to count frames as values from -1 to 1: the first channel into
// left, the second (or the first again, for mono) into right, unless right
// is nullptr. Returns how
// many frames were read, 0 at the end of the audio, or -1 on a read error.
long wavRead(WavStream *stream, float *left, float *right, long count);

// Seconds of audio that frames make at the stream's rate.
double wavSeconds(const WavFormat &format, uint64_t frames);

// Whether the file ended before the data its header promised.
bool wavCutShort(const WavFormat &format);

#endif
