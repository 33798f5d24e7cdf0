// The tape model's words: each problem it finds as one sentence that says
// what to change, and what is worth knowing besides. Every program of the
// family prints these, so that all of them say the same thing in the same
// words.
#ifndef P6TAPE_MODEL_PROBLEMS_H
#define P6TAPE_MODEL_PROBLEMS_H

#include "model/tape.h"

#include <string>
#include <vector>

// "1 byte", "2 bytes": a count and its noun in agreement.
std::string counted(long count, const char *one, const char *many);

// The problems found, each as one sentence that says what to change, in the
// order a reader meets them; a file's problems are preceded by nothing that
// names the file, so the caller says which file it is.
void tapeProblems(const TapeCheck &check, std::vector<std::string> *out);
// With the seconds at which each byte of the tape lies in a recording,
// places on the tape are also given as times.
void fileProblems(const FileCheck &file, std::vector<std::string> *out,
                  const std::vector<float> *seconds = nullptr);

// What is worth knowing but keeps nothing from loading.
void fileNotes(const FileCheck &file, std::vector<std::string> *out);

// The problem of a program that does not fit below the top of memory or
// inside BASIC's text area, as every program of the family words it; empty
// when it fits.
std::string sizeProblem(const FileCheck &file);

// Where the answer to "How Many Pages?" leaves too little of BASIC's text
// area for the program: what happens, and the answers that fit. Empty
// when it fits.
std::string pagesProblem(const FileCheck &file);

// The verdict on a tape with that many problems, as every program of the
// family words it; startKnown is false where where it starts is not known.
std::string verdictSentence(int problems, bool startKnown);

// Every problem of the whole tape, in the order tapeProblems and
// fileProblems give them.
std::vector<std::string> allProblems(const TapeCheck &check);

// Whether the model knows how the tape starts: a p6tape loader, or a BASIC
// program, which RUN starts.
bool startKnown(const TapeCheck &check);

// How many problems the whole tape has.
int problemCount(const TapeCheck &check);

#endif
