// p6tape: converts an Intel HEX file into a PC-6001 cassette image.
#include "cli/cli.h"
#include "formats/cas.h"
#include "formats/conversion.h"
#include "formats/hex.h"
#include "model/tape.h"
#include "platform/files.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// Everything but main is this program's own: one module may hold every
// program of the family.
namespace {

static const char *inFilename;
static const char *outFilename;
static std::string derivedName; // what changeExt made, for the whole run
static uint8_t mode;
static unsigned char p6Filename[6];
static const char *longName; // the -n argument, when it was cut

// Tells what was wrong with the command line in p6tape's own words, on
// standard output, before the family's line on standard error.
static void sayWrong(const CliWrong &wrong)
{
    switch (wrong.kind) {
    case cliUnknownOption:
    case cliMissingArgument:
        std::printf("unknown option: %c\n", static_cast<char>(wrong.letter));
        break;
    case cliExtraArgument:
        std::printf("unknown argument: ");
        for (const char *rest : wrong.rest)
            std::printf("%s ", rest);
        std::printf("\n");
        break;
    case cliNoInput:
        std::printf("no input specified\n");
        break;
    }
}

// The options may stand before and after the input name, which is always
// a file: two scans, each up to the first argument that is not an option.
static const CliOption options[] = {{'o', 'o', nullptr, true}, {'n', 'n', nullptr, true},
                                    {'1', '1', nullptr, false}, {'2', '2', nullptr, false},
                                    {'5', '5', nullptr, false}, {0, 0, nullptr, false}};

static const CliProgram program = {
    "p6tape",
    "usage: p6tape [-1|-2|-5] [-n NAME] [-o FILE] FILE.hex\n",
    "  -1        mode 1: code from 0xC41B, BASIC text at 0xC400 (16 KiB)\n"
    "  -2        mode 2, the default: code from 0x841B, BASIC text at 0x8400\n"
    "  -5        mode 5: code from 0x801B, BASIC text at 0x8000\n"
    "  -n NAME   tape name that CLOAD\"NAME\" finds, six characters at most (default Defalt)\n"
    "  -o FILE   output file (default: the input's name with the extension cas)\n"
    "  --        ends the scan it stands in: the name after it may begin with -\n"
    "  --help    shows this help\n"
    "  --version shows the version\n",
    options,
    1,
    "input file",
    1,
    1,
    false,
    cliAroundInput,
    sayWrong,
};

// Applies one option the scans found.
static void analyzeOption(const CliGiven &given)
{
    switch (given.code) {
    case 'o':
        outFilename = given.argument;
        break;
    case 'n':
        // A later -n replaces the whole name, not just its first letters.
        std::memset(p6Filename, 0, sizeof p6Filename);
        for (std::size_t i = 0; i < sizeof p6Filename && given.argument[i] != '\0'; i++)
            p6Filename[i] = static_cast<unsigned char>(given.argument[i]);
        longName = std::strlen(given.argument) > sizeof p6Filename ? given.argument : nullptr;
        break;
    default:
        mode = static_cast<uint8_t>(given.code - '0');
        break;
    }
}

} // namespace

// Returns name with its last extension replaced by ext, or with "." and ext
// appended when it has none (see withExtension for which dot counts).
std::string changeExt(const char *name, const char *ext)
{
    return withExtension(name, ext);
}

namespace {

// Says why a file could not be used, on standard error.
static void reportCause(const char *path, int error)
{
    std::fprintf(stderr, "p6tape: %s: %s\n", path, std::strerror(error));
}

// Says, one line each, what was read anyway and what will keep the tape
// from loading or running.
static void warnAboutImage(const HexImage &image)
{
    for (const Problem &problem : conversionProblems(image, p6Filename, longName, mode))
        std::fprintf(stderr, "p6tape: warning: %s\n", describe(problem, wordedAsWarning).c_str());
}

// Refuses an input that the output would replace, or that is a tape
// already (the names swapped); true when the run ends here.
static bool refuseInput()
{
    if (sameFile(inFilename, outFilename)) {
        std::printf("input and output are the same file\n");
        std::fprintf(stderr, "p6tape: %s would be overwritten by its own tape; give -o another "
                             "name\n",
                     inFilename);
        return true;
    }
    // Only a regular file is looked at twice: a pipe would lose what it gave.
    unsigned char start[tapeMarkLength];
    long got = isRegularFile(inFilename) ? readFileStart(inFilename, start, sizeof start) : 0;
    if (got > 0 && isTapeMark(start, static_cast<std::size_t>(got))) {
        std::printf("input is a cassette image, not an Intel HEX file\n");
        std::fprintf(stderr, "p6tape: %s is already a tape; give the HEX file as the input (are "
                             "the input and -o swapped?)\n",
                     inFilename);
        return true;
    }
    return false;
}

// Loads the input and writes the tape, and says what went wrong; returns
// the exit status.
static int convert()
{
    std::unique_ptr<HexImage> image(new HexImage);
    int error = 0;
    int loaded = hex2mem(image.get(), inFilename, &error);
    if (loaded != hexLoaded) {
        std::printf(loaded == hexCannotOpen ? "cannot open input file\n" : "cannot read input file\n");
        reportCause(inFilename, error);
        return -1;
    }
    int written = mem2cas(*image, outFilename, p6Filename, mode, &error);
    if (written != casWritten) {
        std::printf(written == casCannotOpen ? "cannot open output file\n" : "cannot write output file\n");
        reportCause(outFilename, error);
        return 1;
    }
    warnAboutImage(*image);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    inFilename = nullptr;
    outFilename = nullptr;
    mode = 2;
    std::memset(p6Filename, 0, sizeof p6Filename);
    longName = nullptr;

    const char *shown = argc > 0 && argv[0] != nullptr ? argv[0] : "p6tape";
    std::printf("%s : Convert Intel hex file to PC-6001 cas file version %s\n", shown, familyVersion);
    std::printf("Copyright (C) 2026 The p6tape authors\n");
    std::printf("\n");

    CliLine line;
    Next next = cliParse(program, argc, argv, &line);
    if (next.stop)
        return next.status;
    for (const CliGiven &given : line.options)
        analyzeOption(given);
    inFilename = line.inputs[0];
    if (outFilename == nullptr) {
        derivedName = changeExt(inFilename, "cas");
        outFilename = derivedName.c_str();
    }
    std::printf("Generating file: %s\n", outFilename);
    if (refuseInput())
        return 1;
    return convert();
}
