// A problem the family finds, as data: a kind with a stable name that
// scripts may match (end-run-missing, entry-outside, recording-cut-short,
// ...), where it lies, and the values its sentence needs. describe turns it
// into the words users read; the JSON reports carry the same values.
#ifndef P6TAPE_MODEL_PROBLEM_H
#define P6TAPE_MODEL_PROBLEM_H

#include <cstddef>
#include <string>
#include <vector>

enum ProblemKind {
    // The tape as a whole.
    problemNoHeader,
    problemHeaderCut,
    // One file on it.
    problemLoaderOtherMode,
    problemNoProgram,
    problemEndRunMissing,
    problemZeroRunInside,
    problemPastTop,
    problemBlockMissing,
    problemNothingToRun,
    problemExecOutside,
    problemEntryOutside,
    problemTextAreaFull,
    problemNeedsMorePages,
    problemPagesShort,
    problemMode5Keyword,
    problemLinkBroken,
    problemLineNumbersFall,
    problemTextUnended,
    // Worth knowing, but nothing keeps it from loading.
    noteBytesBeforeHeader,
    noteBytesAfterEnd,
    noteDataFile,
    // A P6T footer.
    problemP6tUnreadable,
    problemP6tBroken,
    problemP6tModeWrong,
    problemP6tPagesWrong,
    // A recording, as the machine or the rescue hears it.
    problemRecordingUnreadable,
    problemRateTooLow,
    problemRecordingCutShort,
    problemRecordingDamaged,
    problemRecordingInverted,
    problemNoCarrier,
    problemCarrierOffSpeed,
    problemNoHeaderAfterCarrier,
    problemOnlyInsideFile,
    problemRecordingsDiffer,
    problemRecordingEdited,
    noteRecordingJoined,
    noteTrustCalibrated,
    noteChannelsCopied,
    noteSameRecording,
    noteStartsInsideFile,
    // An Intel HEX file as p6tape reads it.
    problemHexChecksum,
    problemHexRecordType,
    problemHexInputCut,
    problemHexRecordCut,
    problemHexMoreRecords,
    problemHexNoEndRecord,
    problemNoDataRecord,
    problemCodeBelowStart,
    problemNameCut,
    problemNameUnprintable,
    // A BASIC listing, as the keyboard would type it.
    problemListingNoNumber,
    problemListingNumberTooLarge,
    problemListingLineEmpty,
    problemListingNotUtf8,
    problemListingNul,
    problemListingControl,
    problemListingUnknownCharacter,
    problemListingKanaDropped,
    problemListingLineTooLong,
    problemListingTypedShort,
    problemListingQuoteComment,
    problemListingTooLarge,
    problemListingLineTwice,
    problemListingNoLine,
    problemListingRelists,
    problemListingMode5Keyword,
    // A tape listed as BASIC.
    problemNoBasic,
    noteNotBasicAfterEnd,
    problemNoFile,
    // A cartridge image.
    problemRomSize,
    problemRomUnmarked,
    problemRomEntryOutside,
    noteRomMkiiOnly,
    problemKinds // how many there are
};

// One value of a problem: a number, or words (a keyword, a rule).
struct ProblemValue {
    const char *name;
    double number;
    std::string words;
    bool isWords;
};

struct Problem {
    ProblemKind kind;
    std::size_t file; // counted from 1; 0 for the whole tape, or none
    long offset;      // on the tape, -1 where it has none
    long line;        // BASIC's line number or the input's line, -1 where none
    double seconds;   // into a recording, -1 where none
    std::vector<ProblemValue> values;
};

// The kind's stable name, as the manual pages list it.
const char *problemName(ProblemKind kind);

// Whether the kind is a note: worth knowing, not a problem.
bool isNote(ProblemKind kind);

// A problem of kind in file, with nothing known of where yet.
Problem problemOf(ProblemKind kind, std::size_t file = 0);

void addNumber(Problem *problem, const char *name, double value);
void addWords(Problem *problem, const char *name, const std::string &words);

// A value by its name; 0 or empty where the problem has none.
double numberOf(const Problem &problem, const char *name);
long integerOf(const Problem &problem, const char *name);
std::string wordsOf(const Problem &problem, const char *name);

// Whether any of problems is of kind.
bool hasProblem(const std::vector<Problem> &problems, ProblemKind kind);

// How a problem is worded: in full, as the report of a tape says it, or as
// the one-line warning of a program that has just written the tape.
enum ProblemWording { wordedInFull, wordedAsWarning };

std::string describe(const Problem &problem, ProblemWording wording = wordedInFull);

// A place in a recording as its reports give it: "1:23.456".
std::string clockText(double seconds);

#endif
