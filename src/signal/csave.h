// The cassette signal as the machine's CSAVE writes it, into a RIFF/WAVE
// file: 1200 baud, a 0 bit one cycle of 1200 Hz, a 1 bit two cycles of
// 2400 Hz, each cycle starting with its low half, so that the falling edges
// the sub-CPU times fall on cycle boundaries.
#ifndef P6TAPE_SIGNAL_CSAVE_H
#define P6TAPE_SIGNAL_CSAVE_H

#include "model/tape.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct WavSettings {
    long rate;      // samples per second: 11025, 22050, 44100 or 48000
    int bits;       // 8 (unsigned) or 16 (signed)
    bool invert;    // high half first
    bool sine;      // band-limited sine instead of a square wave
    int level;      // peak, percent of full scale
    int stopBits;   // 2 to 10
    double leader;  // seconds of carrier before each file's header
};

void wavDefaults(WavSettings *settings);

// The stretches CSAVE makes of a cassette image, with the leader the
// settings ask for.
std::vector<TapeStretch> wavStretches(const unsigned char *tape, std::size_t size,
                                      const WavSettings &settings);

// Samples of audio and bytes of WAV file that the stretches make.
uint64_t wavSampleCount(const std::vector<TapeStretch> &stretches, const WavSettings &settings);
uint64_t wavFileSize(uint64_t samples, const WavSettings &settings);

// Gets the bytes of the WAV file as they are made, in order; returns false
// to stop.
typedef bool (*WavSink)(void *context, const unsigned char *bytes, std::size_t count);

// Called now and then with the share of samples written so far.
typedef void (*WavProgress)(void *context, uint64_t done, uint64_t total);

// Writes the whole WAV file for the stretches. Returns false when the sink
// refused bytes.
bool writeWav(const unsigned char *tape, const std::vector<TapeStretch> &stretches,
              const WavSettings &settings, WavSink sink, WavProgress progress, void *context);

#endif
