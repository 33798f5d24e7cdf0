// p6wav: plays a cassette image into a real PC-6001 by turning it into a WAV
// file that the machine loads with CLOAD through its cassette input.
#include "files.h"
#include "options.h"
#include "p6t.h"
#include "tape.h"
#include "wav.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Turns the command line into file-wide settings and names, reads the whole tape into memory, and
// streams it out as sound. The sound is planned as a list of pieces, taken from a P6T footer if
// the tape has one and else worked out from the CAS bytes. The tape and the size of the result are
// checked before the output is opened, so a refused tape leaves an existing output file as it was.
// The exit status is 1 for a wrong command line or tape and 2 for a file that cannot be read or
// written.
static const char usage[] =
    "usage: p6wav [-r RATE] [-b BITS] [-i] [--sine] [--leader SECONDS] [--stop-bits N]\n"
    "             [--level PERCENT] [-o OUT.wav] FILE.cas\n";

static WavSettings settings;
static const char *inName;
static const char *outName;

// Values start at 256 so that none equals a short option's character, since nextOption returns
// both kinds through the same int.
enum { optLeader = 256, optStopBits, optSine, optLevel, optHelp, optVersion, optRate, optBits,
       optInvert };

static const LongOption words[] = {
    {"rate", true, optRate},     {"bits", true, optBits},          {"invert", false, optInvert},
    {"leader", true, optLeader}, {"stop-bits", true, optStopBits}, {"sine", false, optSine},
    {"level", true, optLevel},   {"help", false, optHelp},         {"version", false, optVersion},
    {nullptr, false, 0}};

// Says in one line what is wrong with the command line.
static int wrongLine(const char *text, const char *what)
{
    // The two strings are joined with nothing between them, so a text that is followed by a value
    // ends in its own space.
    std::fprintf(stderr, "p6wav: %s%s\n", text, what);
    return 1;
}

static const char seeHelp[] = "; see p6wav --help";

// Applies the options and takes the one input name. Returns -1 when the run
// goes on, else the exit status.
static int readCommandLine(int argc, char *argv[])
{
    OptionScanner scan;
    startOptions(&scan);
    for (;;) {
        int option = nextOption(&scan, argc, argv, "r:b:io:h", words);
        long number;
        switch (option) {
        // No option stands at scan.index: either the arguments are used up or a name is there.
        // After taking a name the loop goes on, so options may also follow it.
        case -1:
            if (scan.index >= argc)
                return -1;
            if (inName != nullptr)
                return wrongLine("only one input file can be given, not also ", argv[scan.index]);
            inName = argv[scan.index++];
            // After "--" every argument is a name.
            if (scan.endSeen && scan.index < argc)
                return wrongLine("only one input file can be given, not also ", argv[scan.index]);
            break;
        case 'r':
        case optRate:
            // number has no value until parseNumber succeeds; the || keeps it from being read
            // before that. The range is only a first bound, and the list then decides: 32000 is in
            // range but refused.
            if (!parseNumber(scan.argument, 0, 1000000, &number) ||
                (number != 11025 && number != 22050 && number != 44100 && number != 48000))
                return wrongLine("the rate must be 11025, 22050, 44100 or 48000, not ",
                                 scan.argument);
            settings.rate = number;
            break;
        case 'b':
        case optBits:
            // The range lets 9 to 15 through, so the second test is needed: 12 parses but is
            // refused.
            if (!parseNumber(scan.argument, 8, 16, &number) || (number != 8 && number != 16))
                return wrongLine("the bits must be 8 or 16, not ", scan.argument);
            settings.bits = static_cast<int>(number);
            break;
        case 'i':
        case optInvert:
            settings.invert = true;
            break;
        case optSine:
            settings.sine = true;
            break;
        case optLeader:
            // The value goes straight into the settings, which is harmless on failure because the
            // run ends there.
            if (!parseSeconds(scan.argument, 0.5, 60, &settings.leader))
                return wrongLine("the leader must be 0.5 to 60 seconds, not ", scan.argument);
            break;
        case optStopBits:
            if (!parseNumber(scan.argument, 2, 10, &number))
                return wrongLine("the stop bits must be 2 to 10, not ", scan.argument);
            settings.stopBits = static_cast<int>(number);
            break;
        case optLevel:
            if (!parseNumber(scan.argument, 1, 100, &number))
                return wrongLine("the level must be 1 to 100 percent, not ", scan.argument);
            settings.level = static_cast<int>(number);
            break;
        case 'o':
            outName = scan.argument;
            break;
        case 'h':
        case optHelp:
            std::printf("%s", usage);
            std::printf("  -r, --rate RATE      samples per second: 11025, 22050, 44100 (default) "
                        "or 48000\n"
                        "  -b, --bits BITS      8 (unsigned) or 16 (signed, default)\n"
                        "  -i, --invert         the other phase, for machines that need it\n"
                        "  --sine               a sine wave instead of a square wave\n"
                        "  --leader SECONDS     carrier before each file (default 3.5)\n"
                        "  --stop-bits N        stop bits after each byte, 2 to 10 (default 3)\n"
                        "  --level PERCENT      peak level (default 90)\n"
                        "  -o OUT.wav           output, - for standard output (default: the "
                        "input's name with the extension wav)\n");
            return 0;
        case optVersion:
            std::printf("p6wav 1.0.1\n");
            return 0;
        default:
            // For a long option the word is shown as the scanner holds it; for a short one only
            // the letter is known, so 'z' is shown as "-z".
            std::string word = scan.error == '-' ? std::string(scan.word)
                                                 : std::string("-") + static_cast<char>(scan.error);
            if (scan.missing)
                return wrongLine("option needs an argument: ", (word + seeHelp).c_str());
            return wrongLine("unknown option ", (word + seeHelp).c_str());
        }
    }
}

// Fits outWrite to the callback that writeWav expects; context is the OutFile that main passes
// along.
static bool toOutFile(void *context, const unsigned char *bytes, std::size_t count)
{
    return outWrite(static_cast<OutFile *>(context), bytes, count);
}

// Set by main just before writing, once the length of the sound is known.
static bool showProgress;

// The carriage return makes each report overwrite the last one, and the final call blanks the
// line. Dividing by total is reached only when done is less than total, so total is not zero
// there; 1 of 3 gives 33%.
static void progress(void *, uint64_t done, uint64_t total)
{
    if (!showProgress)
        return;
    if (done < total)
        std::fprintf(stderr, "\rp6wav: writing %3d%%", static_cast<int>(done * 100 / total));
    else
        std::fprintf(stderr, "\r                    \r");
}

int main(int argc, char *argv[])
{
    // The defaults must come first, because each option overwrites just its own field.
    wavDefaults(&settings);
    int status = readCommandLine(argc, argv);
    if (status >= 0)
        return status;
    // Tested only after the whole command line is read, so that --help and --version work without
    // a file.
    if (inName == nullptr)
        return wrongLine("no input file given", seeHelp);

    std::vector<unsigned char> tape;
    std::string why;
    int read = readTapeFile(inName, &tape, &why);
    if (read != 0) {
        std::fprintf(stderr, "p6wav: %s\n", why.c_str());
        // readTapeFile's result already is an exit status: 1 for a tape that is too large, 2 for
        // one that cannot be read.
        return read;
    }

    // A P6T carries the silence and carrier before each block itself.
    std::vector<WavPiece> pieces;
    std::size_t tapeSize = tape.size();
    P6tFooter footer;
    if (findP6t(tape.data(), tape.size(), &footer, &why)) {
        if (!footer.valid) {
            std::fprintf(stderr, "p6wav: %s: %s\n", inName, why.c_str());
            return 1;
        }
        // Its blocks say what to play; they must lie inside the tape.
        if (!footer.broken.empty()) {
            // Only the first problem is named here.
            std::fprintf(stderr, "p6wav: %s: the P6T footer is broken: %s; check it with "
                                 "p6check\n",
                         inName, footer.broken[0].c_str());
            return 1;
        }
        // The tape data ends where the footer begins. Without this cut, the checks below would
        // take footer bytes for tape data.
        tapeSize = footer.offset;
        pieces = p6tPieces(footer);
    } else {
        pieces = casPieces(tape.data(), tape.size(), settings);
    }
    // An empty text means no objection. The assignment also drops whatever findP6t left in why.
    why = notATape(inName, tape.data(), tapeSize);
    if (!why.empty()) {
        std::fprintf(stderr, "p6wav: %s\n", why.c_str());
        return 1;
    }
    // The split serves only to count the lost bytes; what is played was already settled in pieces.
    std::vector<TapeFile> files = splitTape(tape.data(), tapeSize);
    std::size_t lost = 0;
    for (const TapeFile &file : files)
        lost += file.lost;
    if (lost > 0)
        std::fprintf(stderr, "p6wav: warning: %zu byte%s after an end of a file on the tape %s "
                             "no file and will not load; %s written all the same\n",
                     lost, lost == 1 ? "" : "s", lost == 1 ? "is" : "are",
                     lost == 1 ? "it is" : "they are");

    // RIFF counts in 32 bits.
    uint64_t samples = wavSampleCount(pieces, settings);
    // 441000 samples at a rate of 44100 make 10 seconds.
    double seconds = static_cast<double>(samples) / static_cast<double>(settings.rate);
    if (wavFileSize(samples, settings) > 0xFFFFFFFFu) {
        std::fprintf(stderr, "p6wav: %s makes %.1f hours of audio, more than a WAV file can hold "
                             "(4 GiB); split the tape, or use -r 11025 -b 8\n",
                     inName, seconds / 3600);
        return 1;
    }
    // Without -o, "game.cas" gives "game.wav" in the same folder.
    std::string target = outName != nullptr ? outName : withExtension(inName, "wav");
    OutFile out;
    if (outOpen(&out, target.c_str()) != 0) {
        std::fprintf(stderr, "p6wav: %s: %s\n", target.c_str(), std::strerror(out.error));
        return 2;
    }
    // The limit is 60 seconds of sound, not of working time.
    showProgress = stderrIsTerminal() && seconds > 60;
    bool written = writeWav(tape.data(), pieces, settings, toOutFile, progress, &out);
    // outCommit runs only after a complete write. It removes its own temporary file when it fails,
    // so outAbort is needed only when writing failed; out.error survives both for the message.
    if (!written || outCommit(&out) != 0) {
        if (written == false)
            outAbort(&out);
        std::fprintf(stderr, "p6wav: %s: %s\n", target.c_str(), std::strerror(out.error));
        return 2;
    }
    // When the WAV goes to standard output, this line must go to stderr or it would end up in the
    // sound data.
    std::fprintf(out.toStdout ? stderr : stdout, "%s: %.1f s\n",
                 out.toStdout ? "standard output" : target.c_str(), seconds);
    return 0;
}
