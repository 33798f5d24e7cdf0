// What the tape model finds wrong with a tape, as problems of the kinds in
// problem.h, and the words the family shares around them: every program
// reports these, so that all of them find the same things and say them in
// the same words.
#ifndef P6TAPE_MODEL_PROBLEMS_H
#define P6TAPE_MODEL_PROBLEMS_H

#include "model/problem.h"
#include "model/tape.h"

#include <string>
#include <vector>

// Judges a tape that is started in startMode, or in its first file's mode
// when startMode is 0.
TapeCheck checkTape(const unsigned char *tape, std::size_t size, int startMode = 0);

// Judges a tape as a run starts it: in mode, answering pages to "How Many
// Pages?". The first file is held to the mode as well as the later ones.
TapeCheck checkRun(const unsigned char *tape, std::size_t size, int mode, int pages);

// Holds a file to the answer pages: whether BASIC's text area then ends
// before the program.
void askPages(FileCheck *file, int pages);

// Every problem of the whole tape, the tape's own first, then each file's.
std::vector<Problem> allProblems(const TapeCheck &check);

// "1 byte", "2 bytes": a count and its noun in agreement.
std::string counted(long count, const char *one, const char *many);

// Judges a file as the tape model has read it: fills its problems and
// notes, in the order a reader meets them. Again whenever how it is
// started changes.
void judgeFile(FileCheck *file);

// Judges the tape as a whole: its header, and where it is cut.
void judgeTape(TapeCheck *check);

// Gives each problem with a place on the tape the time it lies at in a
// recording, from the seconds of each byte.
void placeInRecording(std::vector<Problem> *problems, const std::vector<float> &seconds);

// The verdict on a tape with that many problems, as every program of the
// family words it; startKnown is false where where it starts is not known.
std::string verdictSentence(int problems, bool startKnown);

// Whether the model knows how the tape starts: a p6tape loader, or a BASIC
// program, which RUN starts.
bool startKnown(const TapeCheck &check);

// How many problems the whole tape has.
int problemCount(const TapeCheck &check);

#endif
