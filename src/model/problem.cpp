#include "model/problem.h"

#include <cmath>

namespace {

struct KindName {
    ProblemKind kind;
    const char *name;
};

// In the order of the enumeration; a test holds the manual pages to these.
const KindName kindNames[] = {
    {problemNoHeader, "no-header"},
    {problemHeaderCut, "header-cut"},
    {problemLoaderOtherMode, "loader-other-mode"},
    {problemNoProgram, "no-program"},
    {problemEndRunMissing, "end-run-missing"},
    {problemZeroRunInside, "zero-run-inside"},
    {problemPastTop, "past-top"},
    {problemBlockMissing, "block-missing"},
    {problemNothingToRun, "nothing-to-run"},
    {problemExecOutside, "exec-outside"},
    {problemEntryOutside, "entry-outside"},
    {problemTextAreaFull, "text-area-full"},
    {problemNeedsMorePages, "needs-more-pages"},
    {problemPagesShort, "pages-short"},
    {problemMode5Keyword, "mode5-keyword"},
    {problemLinkBroken, "link-broken"},
    {problemLineNumbersFall, "line-numbers-fall"},
    {problemTextUnended, "text-unended"},
    {noteBytesBeforeHeader, "bytes-before-header"},
    {noteBytesAfterEnd, "bytes-after-end"},
    {noteDataFile, "data-file"},
    {problemP6tUnreadable, "p6t-unreadable"},
    {problemP6tBroken, "p6t-broken"},
    {problemP6tModeWrong, "p6t-mode-wrong"},
    {problemP6tPagesWrong, "p6t-pages-wrong"},
    {problemRecordingUnreadable, "recording-unreadable"},
    {problemRateTooLow, "rate-too-low"},
    {problemRecordingCutShort, "recording-cut-short"},
    {problemRecordingDamaged, "recording-damaged"},
    {problemRecordingInverted, "recording-inverted"},
    {problemNoCarrier, "no-carrier"},
    {problemCarrierOffSpeed, "carrier-off-speed"},
    {problemNoHeaderAfterCarrier, "no-header-after-carrier"},
    {problemOnlyInsideFile, "only-inside-file"},
    {problemRecordingsDiffer, "recordings-differ"},
    {problemRecordingEdited, "recording-edited"},
    {noteRecordingJoined, "recording-joined"},
    {noteTrustCalibrated, "trust-calibrated"},
    {noteChannelsCopied, "channels-copied"},
    {noteSameRecording, "same-recording"},
    {noteStartsInsideFile, "starts-inside-file"},
    {problemHexChecksum, "hex-checksum"},
    {problemHexRecordType, "hex-record-type"},
    {problemHexInputCut, "hex-input-cut"},
    {problemHexRecordCut, "hex-record-cut"},
    {problemHexMoreRecords, "hex-more-records"},
    {problemHexNoEndRecord, "hex-no-end-record"},
    {problemNoDataRecord, "no-data-record"},
    {problemCodeBelowStart, "code-below-start"},
    {problemNameCut, "name-cut"},
    {problemNameUnprintable, "name-unprintable"},
    {problemListingNoNumber, "listing-no-number"},
    {problemListingNumberTooLarge, "listing-number-too-large"},
    {problemListingLineEmpty, "listing-line-empty"},
    {problemListingNotUtf8, "listing-not-utf8"},
    {problemListingNul, "listing-nul"},
    {problemListingControl, "listing-control-character"},
    {problemListingUnknownCharacter, "listing-unknown-character"},
    {problemListingKanaDropped, "listing-kana-dropped"},
    {problemListingLineTooLong, "listing-line-too-long"},
    {problemListingTypedShort, "listing-typed-short"},
    {problemListingQuoteComment, "listing-quote-comment"},
    {problemListingTooLarge, "listing-too-large"},
    {problemListingLineTwice, "listing-line-twice"},
    {problemListingNoLine, "listing-no-line"},
    {problemListingRelists, "listing-relists"},
    {problemListingMode5Keyword, "listing-mode5-keyword"},
    {problemNoBasic, "no-basic"},
    {noteNotBasicAfterEnd, "not-basic-after-end"},
    {problemNoFile, "no-file"},
    {problemRomSize, "rom-size"},
    {problemRomUnmarked, "rom-unmarked"},
    {problemRomEntryOutside, "rom-entry-outside"},
    {noteRomMkiiOnly, "rom-mkii-only"},
};

static_assert(sizeof kindNames / sizeof kindNames[0] == problemKinds, "every kind has a name");

const ProblemValue *find(const Problem &p, const char *name)
{
    for (const ProblemValue &v : p.values)
        if (std::string(v.name) == name)
            return &v;
    return nullptr;
}

} // namespace

const char *problemName(ProblemKind kind)
{
    return kind >= 0 && kind < problemKinds ? kindNames[kind].name : "unknown";
}

bool isNote(ProblemKind kind)
{
    return kind == noteBytesBeforeHeader || kind == noteBytesAfterEnd || kind == noteDataFile ||
           kind == noteNotBasicAfterEnd || kind == noteRecordingJoined || kind == noteTrustCalibrated || kind == noteChannelsCopied || kind == noteSameRecording ||
           kind == noteStartsInsideFile || kind == noteRomMkiiOnly;
}

Problem problemOf(ProblemKind kind, std::size_t file)
{
    Problem p;
    p.kind = kind;
    p.file = file;
    p.offset = -1;
    p.line = -1;
    p.seconds = -1;
    return p;
}

void addNumber(Problem *problem, const char *name, double value)
{
    problem->values.push_back({name, value, "", false});
}

void addWords(Problem *problem, const char *name, const std::string &words)
{
    problem->values.push_back({name, 0, words, true});
}

double numberOf(const Problem &problem, const char *name)
{
    const ProblemValue *v = find(problem, name);
    return v != nullptr ? v->number : 0;
}

long integerOf(const Problem &problem, const char *name)
{
    return std::lround(numberOf(problem, name));
}

std::string wordsOf(const Problem &problem, const char *name)
{
    const ProblemValue *v = find(problem, name);
    return v != nullptr ? v->words : "";
}

bool hasProblem(const std::vector<Problem> &problems, ProblemKind kind)
{
    for (const Problem &p : problems)
        if (p.kind == kind)
            return true;
    return false;
}
