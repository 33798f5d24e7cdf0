// What a recording from which no tape came back holds instead: its
// steadiest tone, which tells a tape played far too fast or too slow (its
// carrier is there, off the speeds the decoder reads) from a recording with
// no carrier at all.
#ifndef P6TAPE_RESCUE_SURVEY_H
#define P6TAPE_RESCUE_SURVEY_H

#include "signal/hearing.h"

// The speeds of the tape, as shares of 1200 baud, at which a clean recording
// comes back (measured on p6wav's files changed in speed by sox).
const double recoverySlowest = 0.78;
const double recoveryFastest = 1.22;

// The survey, as every decoder of the family is shaped: it listens to the
// left channel for its steadiest tone, and gives it in the decoded tape's
// tone, with no bytes.
extern const TapeDecoder surveyDecoder;

// Why a recording gave no tape, from what the survey heard: a carrier off
// the speeds the rescue reads, a carrier with no file after it, or none.
Problem nothingHeard(const ToneSurvey &tone);

#endif
