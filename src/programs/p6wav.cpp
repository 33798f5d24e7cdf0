// p6wav: plays a cassette image into a real PC-6001 by turning it into a WAV
// file that the machine loads with CLOAD through its cassette input.
#include "cli/cli.h"
#include "cli/known.h"
#include "cli/options.h"
#include "formats/p6t.h"
#include "formats/wavread.h"
#include "model/problem.h"
#include "model/tape.h"
#include "platform/files.h"
#include "signal/csave.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Everything but main is this program's own: one module may hold every
// program of the family.
namespace {

// Options without a letter get codes from 256 up, so that in apply's switch they can't collide
// with codes that are plain letters such as 'r' or 'b'.
enum { optLeader = 256, optStopBits, optSine, optLevel };

// The first field of a row is the code that apply switches on. A new option needs a row here above
// the all-zero one that ends the table, a case in apply and a line in the help text.
static const CliOption options[] = {
    {'r', 'r', "rate", true},           {'b', 'b', "bits", true},
    {'i', 'i', "invert", false},        {optSine, 0, "sine", false},
    {optLeader, 0, "leader", true},     {optStopBits, 0, "stop-bits", true},
    {optLevel, 0, "level", true},       {'o', 'o', nullptr, true},
    {'f', 'f', "force", false},         P6_KNOWN_OPTIONS,
    {0, 0, nullptr, false}};

static const CliProgram program = {
    "p6wav",
    "usage: p6wav [-r RATE] [-b BITS] [-i] [--sine] [--leader SECONDS] [--stop-bits N]\n"
    "             [--level PERCENT] [-f] [--hashpath DIR] [-v] [-o OUT.wav]\n"
    "             FILE.cas|FILE.p6t\n",
    "  -r, --rate RATE    samples per second: 11025, 22050, 44100 (default) or 48000\n"
    "  -b, --bits BITS    8 (unsigned) or 16 (signed, default)\n"
    "  -i, --invert       the other phase, for a playback chain that inverts the signal\n"
    "  --sine             a sine wave instead of the square wave, which loads best; for\n"
    "                     players that ring or clip on a square wave\n"
    "  --leader SECONDS   carrier before each file, 0.5 to 60 (default 3.5)\n"
    "  --stop-bits N      stop bits after each byte, 2 to 10 (default 3)\n"
    "  --level PERCENT    peak level, 1 to 100 (default 90)\n"
    "  -o OUT.wav         output, - for standard output (default: the input's name with\n"
    "                     the extension wav, which replaces no file)\n"
    "  -f, --force        replace the file that name gives, if there is one\n"
    P6_KNOWN_HELP
    "  --help, --version  this help, or the version\n"
    "A P6T tape is played with the silence and carrier that its blocks ask for.\n"
    "Status: 0 written, 1 a wrong command line, an input that is no tape, or the output\n"
    "is the input, 2 the input cannot be read, the output cannot be written, or the\n"
    "default name would replace a file.\n",
    options,
    1,
    "input file",
    1,
    2,
    false,
    cliAnyOrder,
    nullptr,
};

// What the command line asks for, filled in by apply one option at a time. The wav part gets its
// defaults from wavDefaults, not here. A null outName means that no -o was given, and main then
// derives the name and checks it by other rules.
struct Settings {
    WavSettings wav;
    const char *outName = nullptr;
    bool force = false;
    KnownSettings known;
};

// Applies one option.
static Next apply(const CliGiven &given, Settings *s)
{
    WavSettings *settings = &s->wav;
    const char *text = given.argument;
    long number;
    // The options shared through P6_KNOWN_OPTIONS are tried first; one that is taken here never
    // reaches the switch.
    if (applyKnownOption(given, &s->known))
        return goOn();
    switch (given.code) {
    case 'r':
        // The parse comes first in the condition, so number is never read unset. The range only
        // bounds the parse, and the list decides: 32000 parses but is refused.
        if (!parseNumber(text, 0, 1000000, &number) ||
            (number != 11025 && number != 22050 && number != 44100 && number != 48000))
            return cliWrong(program, std::string("the rate must be 11025, 22050, 44100 or 48000, "
                                                 "not ") + text);
        settings->rate = number;
        break;
    case 'b':
        // The range alone would let 9 to 15 through, so 12 parses and is then refused by the
        // second test.
        if (!parseNumber(text, 8, 16, &number) || (number != 8 && number != 16))
            return cliWrong(program, std::string("the bits must be 8 or 16, not ") + text);
        settings->bits = static_cast<int>(number);
        break;
    case 'i':
        settings->invert = true;
        break;
    case optSine:
        settings->sine = true;
        break;
    case optLeader:
        // The way the number is written is tested before its range, so that each mistake gets its
        // own message: 0.2 is written well enough but falls below the 0.5 that parseSeconds is
        // given.
        if (!isPlainDecimal(text))
            return cliWrong(program, std::string("the leader is written as plain seconds, such "
                                                 "as 3 or 3.5, not ") + text);
        if (!parseSeconds(text, 0.5, 60, &settings->leader))
            return cliWrong(program, std::string("the leader must be 0.5 to 60 seconds, not ") + text);
        break;
    case optStopBits:
        if (!parseNumber(text, 2, 10, &number))
            return cliWrong(program, std::string("the stop bits must be 2 to 10, not ") + text);
        settings->stopBits = static_cast<int>(number);
        break;
    case optLevel:
        if (!parseNumber(text, 1, 100, &number))
            return cliWrong(program, std::string("the level must be 1 to 100 percent, not ") + text);
        settings->level = static_cast<int>(number);
        break;
    case 'o':
        s->outName = text;
        break;
    case 'f':
        s->force = true;
        break;
    }
    return goOn();
}

// writeWav hands a single context pointer to both of its callbacks, so the file and the progress
// display travel together; toOutFile and progress each cast it back and use their own half.
struct Output {
    OutFile file;
    CliProgress progress;
};

static bool toOutFile(void *context, const unsigned char *bytes, std::size_t count)
{
    return outWrite(&static_cast<Output *>(context)->file, bytes, count);
}

static void progress(void *context, uint64_t done, uint64_t total)
{
    progressUpdate(&static_cast<Output *>(context)->progress, done, total);
}

// What to play of the tape the input holds: a P6T's blocks as they say,
// else each file as CSAVE writes it; stops after saying why there is
// nothing to play.
static Next stretchesOf(const char *inName, const std::vector<unsigned char> &tape, const WavSettings &settings,
                       std::vector<TapeStretch> *stretches)
{
    std::string why;
    // How many bytes count as tape. It is the whole input for a plain cassette image but stops at
    // the footer for a P6T: with a footer at offset 9900 of a 10000-byte file, the scans below see
    // 9900 bytes and never take the footer for tape data.
    std::size_t tapeSize = tape.size();
    P6tFooter footer;
    if (findP6t(tape.data(), tape.size(), &footer, &why)) {
        if (!footer.valid)
            return cliFail(program, 1, std::string(inName) + ": " + why);
        // Its blocks say what to play; they must lie inside the tape.
        if (!footer.broken.empty())
            return cliFail(program, 1,
                           std::string(inName) + ": the P6T footer is broken: " +
                               footer.broken[0] + "; check it with p6check");
        tapeSize = footer.offset;
        *stretches = p6tStretches(footer);
    } else {
        *stretches = wavStretches(tape.data(), tape.size(), settings);
    }
    // A WAV, ROM or listing is named as such here, before notATape gives its more general reason.
    FileProbe probe = probeFile(inName, tape.data(), tape.size());
    if (probe.kind == fileWav || probe.kind == fileRom || probe.kind == fileListing)
        return cliFail(program, 1, notTaken(inName, probe, "a tape"));
    why = notATape(inName, tape.data(), tapeSize);
    if (!why.empty())
        return cliFail(program, 1, why);
    std::size_t before = findHeader(tape.data(), tapeSize);
    // Warns only when playing starts right at the header, which leaves the bytes before it out.
    // With a header at 16, a first stretch at 16 warns of 16 bytes; a P6T block that starts at 0
    // plays them, and nothing is said.
    if (before > 0 && stretches->size() > 0 && (*stretches)[0].offset == before) {
        Problem note = problemOf(noteBytesBeforeHeader, 1);
        addNumber(&note, pv::bytes, static_cast<double>(before));
        cliWarn(program, describe(note, wordedAsWarning));
    }
    // Summed over all files of the tape, so that there is one warning with the total and not one
    // for each file.
    std::size_t lost = 0;
    for (const TapeFile &file : splitTape(tape.data(), tapeSize))
        lost += file.lost;
    if (lost > 0) {
        Problem note = problemOf(noteBytesAfterEnd);
        addNumber(&note, pv::bytes, static_cast<double>(lost));
        cliWarn(program, describe(note, wordedAsWarning));
    }
    return goOn();
}

} // namespace

int main(int argc, char *argv[])
{
    CliLine line;
    Settings s;
    // Must come before cliOptions: apply overwrites single defaults, and setting them afterwards
    // would undo the user's choices.
    wavDefaults(&s.wav);
    Next next = cliOptions(program, argc, argv, &line, &s, apply);
    if (next.stop)
        return next.status;
    const WavSettings &settings = s.wav;
    const char *outName = s.outName;
    const char *inName = line.inputs[0];

    std::vector<unsigned char> tape;
    std::string why;
    // A result other than 0 is also the exit status, passed on to cliFail as it is.
    int read = readTapeFile(inName, &tape, &why);
    if (read != 0)
        return cliFail(program, read, why).status;
    std::vector<TapeStretch> stretches;
    if ((next = stretchesOf(inName, tape, settings, &stretches)).stop)
        return next.status;
    // Only reports what the tape is; nothing found here changes the audio. The footer is looked up
    // again because stretchesOf keeps its own to itself.
    if (s.known.verbose) {
        KnownLists known;
        cliFindKnown(program, s.known, false, &known);
        P6tFooter footer;
        std::string ignored;
        bool p6t = findP6t(tape.data(), tape.size(), &footer, &ignored);
        cliIdentify(program, s.known, &known, inName, tape.data(), tape.size(), p6t ? fileP6t : fileCas);
    }

    // RIFF counts in 32 bits.
    uint64_t samples = wavSampleCount(stretches, settings);
    double seconds = static_cast<double>(samples) / static_cast<double>(settings.rate);
    char text[200];
    // Tested before the output is opened, so a tape that is too long leaves no file behind. The
    // advice in the message shrinks default audio to an eighth: a quarter of the samples at half
    // the bytes each.
    if (wavFileSize(samples, settings) > 0xFFFFFFFFu) {
        std::snprintf(text, sizeof text, "%.1f hours of audio", seconds / 3600);
        return cliFail(program, 1, std::string(inName) + " makes " + text +
                                       ", more than a WAV file can hold (4 GiB); split the tape, "
                                       "or use -r 11025 -b 8").status;
    }
    std::string target = outName != nullptr ? outName : withExtension(inName, "wav");
    // Covers a given name and a derived one alike, and has to come before outOpen, while the input
    // is still untouched.
    if ((next = cliOutputIsInput(program, target.c_str(), line.inputs)).stop)
        return next.status;
    static const FileKind writes[] = {fileWav, fileUnknown};
    // A name given with -o is checked for the kind of file it suggests; a derived name is checked
    // against replacing an existing file, which is the only place where -f counts.
    if (outName != nullptr && (next = cliOutputKind(program, outName, writes)).stop)
        return next.status;
    if (outName == nullptr && (next = cliDerivedOutput(program, inName, target, s.force)).stop)
        return next.status;
    Output out;
    if (outOpen(&out.file, target.c_str()) != 0)
        return cliFileFail(program, target + ": " + std::strerror(out.file.error)).status;
    progressStart(&out.progress, program, seconds > 60);
    bool written = writeWav(tape.data(), stretches, settings, toOutFile, progress, &out);
    progressEnd(&out.progress);
    // A failed write drops the output, and the test below then skips outCommit. The message reads
    // the error after outAbort, so outAbort has to leave that field as it is.
    if (!written)
        outAbort(&out.file);
    if (!written || outCommit(&out.file) != 0)
        return cliFileFail(program, target + ": " + std::strerror(out.file.error)).status;
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    // When the audio itself goes to standard output, this line goes to standard error, or its text
    // would end up among the WAV bytes.
    std::fprintf(out.file.toStdout ? stderr : stdout, "%s: %s\n",
                 out.file.toStdout ? "standard output" : target.c_str(), text);
    return 0;
}
