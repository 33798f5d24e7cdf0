// A problem the family finds, as data: a kind with a stable name that
// scripts may match (end-run-missing, entry-outside, recording-cut-short,
// ...), where it lies, and the values its sentence needs. describe turns it
// into the words users read; the JSON reports carry the same values.
#ifndef P6TAPE_MODEL_PROBLEM_H
#define P6TAPE_MODEL_PROBLEM_H

#include <cstddef>
#include <string>
#include <vector>

// Every value a problem can carry: its name here, its name in the JSON
// reports, and its type. A value is reached through the constant made of
// its row (pv::mode), so a misspelt name or a wrong type fails to compile.
#define P6_PROBLEM_VALUES(X) \
    X(address, "address", Number) \
    X(answer, "answer", Number) \
    X(basic, "basic", Number) \
    X(beat, "beat", Number) \
    X(built, "built", Number) \
    X(by, "by", Words) \
    X(byte, "byte", Number) \
    X(bytes, "bytes", Number) \
    X(character, "character", Words) \
    X(clear, "clear", Number) \
    X(clearText, "clearText", Words) \
    X(code, "code", Number) \
    X(command, "command", Words) \
    X(count, "count", Number) \
    X(edits, "edits", Number) \
    X(end, "end", Number) \
    X(endRunOnly, "endRunOnly", Number) \
    X(entry, "entry", Number) \
    X(fastest, "fastest", Number) \
    X(file, "file", Number) \
    X(first, "first", Number) \
    X(firstRecording, "first", Words) \
    X(fit, "fit", Number) \
    X(fits, "fits", Number) \
    X(footerMode, "footerMode", Number) \
    X(footerPages, "footerPages", Number) \
    X(from, "from", Number) \
    X(fromTape, "fromTape", Number) \
    X(given, "given", Number) \
    X(givenName, "given", Words) \
    X(has, "has", Number) \
    X(high, "high", Number) \
    X(holds, "holds", Number) \
    X(hz, "hz", Number) \
    X(keyword, "keyword", Words) \
    X(last, "last", Number) \
    X(lastCode, "lastCode", Number) \
    X(length, "length", Number) \
    X(link, "link", Number) \
    X(linkSays, "linkSays", Number) \
    X(listed, "listed", Words) \
    X(lost, "lost", Number) \
    X(low, "low", Number) \
    X(mode, "mode", Number) \
    X(modeGap, "modeGap", Number) \
    X(most, "most", Number) \
    X(moved, "moved", Number) \
    X(name, "name", Words) \
    X(needs, "needs", Number) \
    X(nineOnly, "nineOnly", Number) \
    X(number, "number", Number) \
    X(of, "of", Number) \
    X(offTop, "offTop", Number) \
    X(pages, "pages", Number) \
    X(previous, "previous", Number) \
    X(promised, "promised", Number) \
    X(rate, "rate", Number) \
    X(reaches, "reaches", Number) \
    X(reason, "reason", Words) \
    X(recording, "recording", Words) \
    X(rule, "rule", Words) \
    X(scale, "scale", Number) \
    X(seconds, "seconds", Number) \
    X(shortBy, "short", Number) \
    X(shown, "shown", Words) \
    X(size, "size", Number) \
    X(slowest, "slowest", Number) \
    X(start, "start", Number) \
    X(startMode, "startMode", Number) \
    X(sum, "sum", Number) \
    X(target, "target", Number) \
    X(targetMode, "targetMode", Number) \
    X(text, "text", Number) \
    X(to, "to", Number) \
    X(type, "type", Number) \
    X(typed, "typed", Number) \
    X(typedText, "typed", Words) \
    X(why, "why", Words) \
    X(window, "window", Number) \

enum ProblemValueId {
    value_none,
#define P6_VALUE_ID(id, name, type) value_##id,
    P6_PROBLEM_VALUES(P6_VALUE_ID)
#undef P6_VALUE_ID
    problemValueIds
};

struct NumberValue {
    ProblemValueId id;
};
struct WordsValue {
    ProblemValueId id;
};

namespace pv {
#define P6_VALUE_CONSTANT(id, name, type) constexpr type##Value id{value_##id};
P6_PROBLEM_VALUES(P6_VALUE_CONSTANT)
#undef P6_VALUE_CONSTANT
} // namespace pv

// Every kind of problem, one row each: the kind, the stable name that
// scripts may match (the manual pages list them), whether it keeps a tape
// from loading (problem) or is worth knowing (note), and the values its
// words and its JSON carry (value_none for none).
#define P6_PROBLEM_KINDS(X) \
    /* The tape as a whole. */ \
    X(problemNoHeader, "no-header", problem, value_none) \
    X(problemHeaderCut, "header-cut", problem, value_file) \
    /* One file on it. */ \
    X(problemLoaderOtherMode, "loader-other-mode", problem, value_file, value_mode, value_startMode, value_text) \
    X(problemNoProgram, "no-program", problem, value_none) \
    X(problemEndRunMissing, "end-run-missing", problem, value_none) \
    X(problemZeroRunInside, "zero-run-inside", problem, value_address, value_lost) \
    X(problemPastTop, "past-top", problem, value_first, value_fit, value_offTop) \
    X(problemBlockMissing, "block-missing", problem, value_entry) \
    X(problemNothingToRun, "nothing-to-run", problem, value_entry) \
    X(problemExecOutside, "exec-outside", problem, value_entry, value_first, value_lastCode) \
    X(problemEntryOutside, "entry-outside", problem, value_first, value_lastCode, value_mode, value_modeGap, value_target, value_targetMode) \
    X(problemTextAreaFull, "text-area-full", problem, value_basic, value_end, value_endRunOnly, value_has, value_last, value_lastCode, value_mode, value_pages, value_reason) \
    X(problemNeedsMorePages, "needs-more-pages", problem, value_basic, value_end, value_has, value_last, value_mode, value_pages, value_reason) \
    X(problemPagesShort, "pages-short", problem, value_answer, value_built, value_clear, value_clearText, value_end, value_given, value_last, value_mode, value_most, value_moved, value_needs, value_reason) \
    X(problemMode5Keyword, "mode5-keyword", problem, value_keyword, value_startMode) \
    X(problemLinkBroken, "link-broken", problem, value_linkSays, value_previous) \
    X(problemLineNumbersFall, "line-numbers-fall", problem, value_linkSays, value_previous) \
    X(problemTextUnended, "text-unended", problem, value_linkSays, value_previous) \
    /* Worth knowing, but nothing keeps it from loading. */ \
    X(noteBytesBeforeHeader, "bytes-before-header", note, value_bytes) \
    X(noteBytesAfterEnd, "bytes-after-end", note, value_bytes) \
    X(noteDataFile, "data-file", note, value_link) \
    X(noteReadsTape, "reads-tape", note, value_command) \
    /* A P6T footer. */ \
    X(problemP6tUnreadable, "p6t-unreadable", problem, value_why) \
    X(problemP6tBroken, "p6t-broken", problem, value_rule) \
    X(problemP6tModeWrong, "p6t-mode-wrong", problem, value_footerMode, value_mode) \
    X(problemP6tPagesWrong, "p6t-pages-wrong", problem, value_answer, value_footerPages, value_most) \
    /* A recording, as the machine or the rescue hears it. */ \
    X(problemRecordingUnreadable, "recording-unreadable", problem, value_why) \
    X(problemRateTooLow, "rate-too-low", problem, value_by, value_needs, value_rate) \
    X(problemRecordingCutShort, "recording-cut-short", problem, value_holds, value_promised, value_recording) \
    X(problemRecordingDamaged, "recording-damaged", problem, value_byte) \
    X(problemRecordingInverted, "recording-inverted", problem, value_none) \
    X(problemNoCarrier, "no-carrier", problem, value_none) \
    X(problemCarrierOffSpeed, "carrier-off-speed", problem, value_fastest, value_hz, value_seconds, value_slowest) \
    X(problemNoHeaderAfterCarrier, "no-header-after-carrier", problem, value_fastest, value_hz, value_seconds, value_slowest) \
    X(problemOnlyInsideFile, "only-inside-file", problem, value_none) \
    X(problemRecordingsDiffer, "recordings-differ", problem, value_firstRecording, value_recording) \
    X(problemRecordingEdited, "recording-edited", problem, value_beat, value_edits) \
    X(noteRecordingJoined, "recording-joined", note, value_edits) \
    X(noteTrustCalibrated, "trust-calibrated", note, value_from, value_scale, value_to) \
    X(noteChannelsCopied, "channels-copied", note, value_none) \
    X(noteSameRecording, "same-recording", note, value_firstRecording, value_recording) \
    X(noteStartsInsideFile, "starts-inside-file", note, value_bytes, value_from, value_to) \
    /* An Intel HEX file as p6tape reads it. */ \
    X(problemHexChecksum, "hex-checksum", problem, value_address, value_given, value_length, value_reaches, value_sum, value_type) \
    X(problemHexRecordType, "hex-record-type", problem, value_address, value_given, value_length, value_reaches, value_sum, value_type) \
    X(problemHexInputCut, "hex-input-cut", problem, value_address, value_given, value_length, value_reaches, value_sum, value_type) \
    X(problemHexRecordCut, "hex-record-cut", problem, value_address, value_given, value_length, value_reaches, value_sum, value_type) \
    X(problemHexMoreRecords, "hex-more-records", problem, value_count, value_of) \
    X(problemHexNoEndRecord, "hex-no-end-record", problem, value_none) \
    X(problemNoDataRecord, "no-data-record", problem, value_none) \
    X(problemCodeBelowStart, "code-below-start", problem, value_fits, value_high, value_low, value_mode, value_nineOnly, value_start) \
    X(problemNameCut, "name-cut", problem, value_givenName, value_name) \
    X(problemNameUnprintable, "name-unprintable", problem, value_count, value_shown) \
    /* A BASIC listing, as the keyboard would type it. */ \
    X(problemListingNoNumber, "listing-no-number", problem, value_none) \
    X(problemListingNumberTooLarge, "listing-number-too-large", problem, value_most) \
    X(problemListingLineEmpty, "listing-line-empty", problem, value_number) \
    X(problemListingNotUtf8, "listing-not-utf8", problem, value_none) \
    X(problemListingNul, "listing-nul", problem, value_none) \
    X(problemListingControl, "listing-control-character", problem, value_character, value_code) \
    X(problemListingUnknownCharacter, "listing-unknown-character", problem, value_character, value_code, value_typedText) \
    X(problemListingKanaDropped, "listing-kana-dropped", problem, value_none) \
    X(problemListingLineTooLong, "listing-line-too-long", problem, value_length, value_most, value_number, value_typed) \
    X(problemListingTypedShort, "listing-typed-short", problem, value_most, value_number, value_shortBy, value_typed) \
    X(problemListingQuoteComment, "listing-quote-comment", problem, value_number) \
    X(problemListingTooLarge, "listing-too-large", problem, value_bytes, value_holds, value_mode, value_pages) \
    X(problemListingLineTwice, "listing-line-twice", problem, value_first, value_number) \
    X(problemListingNoLine, "listing-no-line", problem, value_none) \
    X(problemListingRelists, "listing-relists", problem, value_fromTape, value_listed, value_number) \
    X(problemListingMode5Keyword, "listing-mode5-keyword", problem, value_keyword, value_mode, value_number) \
    /* A tape listed as BASIC. */ \
    X(problemNoBasic, "no-basic", problem, value_none) \
    X(noteNotBasicAfterEnd, "not-basic-after-end", note, value_address, value_bytes) \
    X(problemNoFile, "no-file", problem, value_none) \
    /* A cartridge image. */ \
    X(problemRomSize, "rom-size", problem, value_size) \
    X(problemRomUnmarked, "rom-unmarked", problem, value_none) \
    X(problemRomEntryOutside, "rom-entry-outside", problem, value_entry, value_last) \
    X(noteRomMkiiOnly, "rom-mkii-only", note, value_none) \
    X(noteRomUnpadded, "rom-unpadded", note, value_size, value_window) \

enum ProblemKind {
#define P6_KIND_ID(kind, name, sort, ...) kind,
    P6_PROBLEM_KINDS(P6_KIND_ID)
#undef P6_KIND_ID
    problemKinds // how many there are
};

// One value of a problem: a number, or words (a keyword, a rule).
struct ProblemValue {
    ProblemValueId id;
    const char *name; // as the JSON reports give it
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

void addNumber(Problem *problem, NumberValue value, double number);
void addWords(Problem *problem, WordsValue value, const std::string &words);

// A value; 0 or empty where the problem has none.
double numberOf(const Problem &problem, NumberValue value);
long integerOf(const Problem &problem, NumberValue value);
std::string wordsOf(const Problem &problem, WordsValue value);

// Whether every value of problem is one its kind's row names.
bool valuesFit(const Problem &problem);

// Whether any of problems is of kind.
bool hasProblem(const std::vector<Problem> &problems, ProblemKind kind);

// How a problem is worded: in full, as the report of a tape says it, or as
// the one-line warning of a program that has just written the tape.
enum ProblemWording { wordedInFull, wordedAsWarning };

std::string describe(const Problem &problem, ProblemWording wording = wordedInFull);

// A place in a recording as its reports give it: "1:23.456".
std::string clockText(double seconds);

#endif
