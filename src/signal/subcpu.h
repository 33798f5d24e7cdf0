// The machine's sub-CPU decoding a WAV recording of a tape: it times the
// intervals between edges of one kind in 60 us ticks, up to 9 ticks short
// and 10 or more long; two short intervals are a 1 bit, one long interval a
// 0 bit, and 30 ticks without an edge are silence. This is what p6check's
// verdict rests on: what the machine itself would read.
#ifndef P6TAPE_SIGNAL_SUBCPU_H
#define P6TAPE_SIGNAL_SUBCPU_H

#include "formats/wavread.h"
#include "signal/hearing.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The machine's decoder, as every decoder of the family is shaped: it
// hears both channels and both phases, and gives the bytes of the one
// that heard the most, the phase p6wav writes and the left channel first.
// It reads recordings from 9600 Hz: four samples a cycle of 2400 Hz.
extern const TapeDecoder machineDecoder;

// Hears the whole file as the machine does: its chunks, then its audio. On
// wavUnsupported, *why says in one line what is wrong and how to convert
// the file.
int decodeWav(std::FILE *in, WavFormat *format, DecodedTape *decoded, std::string *why);

// The same, for a stream whose first twelve bytes, riff, were read already.
int decodeWavAfter(std::FILE *in, const unsigned char riff[12], WavFormat *format, DecodedTape *decoded,
                   std::string *why);

#endif
