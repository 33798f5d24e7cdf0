// What a recording from which no tape came back holds instead: its
// steadiest tone, which tells a tape played far too fast or too slow (its
// carrier is there, off the speeds the decoder reads) from a recording with
// no carrier at all.
#ifndef P6TAPE_RESCUE_SURVEY_H
#define P6TAPE_RESCUE_SURVEY_H

#include "formats/wavread.h"

// The speeds of the tape, as shares of 1200 baud, at which a clean recording
// comes back (measured on p6wav's files changed in speed by sox).
const double recoverySlowest = 0.78;
const double recoveryFastest = 1.22;

struct ToneSurvey {
    bool found;     // a tone held steady for a good part of a second
    double hz;      // its frequency
    double seconds; // how long it held
};

// Reads the open stream to its end (its left channel) for its steadiest
// tone. False on a read error.
bool surveyTones(WavStream *stream, ToneSurvey *survey);

#endif
