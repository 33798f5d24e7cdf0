// p6tape: converts an Intel HEX file into a PC-6001 cassette image.
#include "cli/cli.h"
#include "formats/cas.h"
#include "formats/hex.h"
#include "model/problems.h"
#include "model/tape.h"
#include "platform/files.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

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

// Returns name with its last extension replaced by ext, or with "." and ext
// appended when it has none (see withExtension for which dot counts).
std::string changeExt(const char *name, const char *ext)
{
    return withExtension(name, ext);
}

// Says why a file could not be used, on standard error.
static void reportCause(const char *path, int error)
{
    std::fprintf(stderr, "p6tape: %s: %s\n", path, std::strerror(error));
}

static void warn(const char *text)
{
    std::fprintf(stderr, "p6tape: warning: %s\n", text);
}

// The lowest and highest address holding a non-zero byte outside the nine
// bytes at 0x0100, or false when there is none.
static bool programRange(const HexImage &image, long *low, long *high)
{
    *low = -1;
    for (long a = 0; a < 0x10000; a++) {
        if (image.memory[a] == 0 || (a >= 0x0100 && a <= 0x0108))
            continue;
        if (*low < 0)
            *low = a;
        *high = a;
    }
    return *low >= 0;
}

// Says which mode the records fit, when nothing lies at or above the mode's
// start address; returns that mode, or 0.
static int warnModeMismatch(const HexImage &image, int chosen)
{
    char text[400];
    long start = codeStart(chosen);
    long low, high;
    if (!programRange(image, &low, &high)) {
        std::snprintf(text, sizeof text,
                      "nothing at or above 0x%04lX, where mode %d's code starts, was loaded: the "
                      "records hold only the nine bytes at 0x0100; put the program at 0x%04lX",
                      start, chosen, start);
        warn(text);
        return 0;
    }
    // The jump at 0x0103 tells best what the program was built for.
    const unsigned char *memory = image.memory;
    long aim = memory[0x0103] == 0xC3 ? memory[0x0104] | memory[0x0105] << 8 : low;
    int fits = modeOfAddress(aim);
    int written = std::snprintf(text, sizeof text,
                                "nothing at or above 0x%04lX, where mode %d's code starts, was "
                                "loaded: the records lie at 0x%04lX-0x%04lX",
                                start, chosen, low, high);
    if (fits != 0 && fits != chosen)
        std::snprintf(text + written, sizeof text - written,
                      ", which fits mode %d (code from 0x%04lX): convert with -%d, or build the "
                      "program for 0x%04lX",
                      fits, codeStart(fits), fits, start);
    else
        std::snprintf(text + written, sizeof text - written,
                      ", below every mode's code (0x801B at the lowest): build the program for "
                      "0x%04lX",
                      start);
    warn(text);
    return fits != chosen ? fits : 0;
}

static const char *recordType(int type)
{
    switch (type) {
    case 1:
        return "01 (end of file)";
    case 2:
        return "02 (extended segment address)";
    case 3:
        return "03 (start segment address)";
    case 4:
        return "04 (extended linear address)";
    case 5:
        return "05 (start linear address)";
    default:
        return nullptr;
    }
}

// Says what the lenient loader read that a careful reader would question:
// it loads every record all the same.
static void warnAboutHex(const HexImage &image, int chosen)
{
    char text[400];
    const HexNotes &hexNotes = image.notes;
    for (const HexNote &n : hexNotes.notes) {
        if (n.kind == hexChecksum) {
            std::snprintf(text, sizeof text,
                          "line %ld: checksum 0x%02X, the record's bytes add up to 0x%02X (the "
                          "checksum would be 0x%02X); the record is loaded as it stands",
                          n.line, n.given, n.sum, (0x100 - n.sum) & 0xFF);
        } else if (n.kind == hexType) {
            const char *name = recordType(n.type);
            std::string type = name != nullptr ? name : "";
            if (name == nullptr) {
                char number[8];
                std::snprintf(number, sizeof number, "%02X", n.type);
                type = number;
            }
            long end = n.address + n.length - 1;
            bool reaches = (n.address <= 0x0108 && end >= 0x0100) || end >= codeStart(chosen);
            std::snprintf(text, sizeof text,
                          "line %ld: a record of type %s is loaded as %s at 0x%04lX, since p6tape "
                          "reads every record as data%s",
                          n.line, type.c_str(), counted(n.length, "data byte", "data bytes").c_str(),
                          n.address,
                          reaches ? ", and they land on the tape" : "; that changes nothing on the tape");
        } else if (n.type < 0 || n.address < 0) {
            std::snprintf(text, sizeof text,
                          "line %ld: the input ends inside a record that declares %s; what it "
                          "holds is loaded",
                          n.line, counted(n.length, "data byte", "data bytes").c_str());
        } else {
            std::snprintf(text, sizeof text,
                          "line %ld: the record is cut short: its line ends before the %s it "
                          "declares and its checksum, so what follows is read as its data",
                          n.line, counted(n.length, "data byte", "data bytes").c_str());
        }
        warn(text);
    }
    static const char *more[] = {"with a wrong checksum", "of a type other than data",
                                 "cut short"};
    for (int kind = 0; kind < 3; kind++) {
        if (hexNotes.count[kind] > 3) {
            std::snprintf(text, sizeof text, "%s more %s %s", counted(hexNotes.count[kind] - 3, "record", "records").c_str(),
                          more[kind], hexNotes.count[kind] - 3 == 1 ? "is loaded as it stands" : "are loaded as they stand");
            warn(text);
        }
    }
    if (!hexNotes.ended && image.maxAddress > 0) {
        std::snprintf(text, sizeof text,
                      "the input ends at line %ld without an end record (:00000001FF): the HEX "
                      "file may be cut short",
                      hexNotes.line);
        warn(text);
    }
    int odd = 0;
    std::string shown;
    for (unsigned char c : p6Filename) {
        if (c != 0 && (c < 0x20 || c > 0x7E)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%s0x%02X", odd == 0 ? "" : " ", c);
            shown += hex;
            odd++;
        }
    }
    if (odd > 0) {
        std::snprintf(text, sizeof text,
                      "the tape name holds %s outside printable ASCII (%s): the machine shows "
                      "its own characters for %s, and CLOAD\"...\" can hardly name it",
                      counted(odd, "byte", "bytes").c_str(), shown.c_str(), odd == 1 ? "it" : "them");
        warn(text);
    }
}

// Runs the tape model over the image just written and says, one line each,
// what will keep it from loading or running.
static void warnAboutImage(const HexImage &image, int chosen)
{
    warnAboutHex(image, chosen);
    if (image.maxAddress == 0) {
        warn("the input held no data record at all; is it an Intel HEX file?");
        return;
    }
    int told = image.maxAddress <= codeStart(chosen) ? warnModeMismatch(image, chosen) : 0;

    std::unique_ptr<unsigned char[]> tape(new unsigned char[casImageMax]);
    int length = mem2image(image, p6Filename, mode, tape.get());
    TapeCheck check = checkTape(tape.get(), static_cast<std::size_t>(length));
    const FileCheck &c = check.files[0];
    char text[400];
    if (c.blockMissing) {
        std::snprintf(text, sizeof text,
                      "the nine bytes at 0x0100-0x0108 are all zero: nothing runs at the entry "
                      "0x%04lX, and their zeros end CLOAD before the program; put the nine-byte "
                      "block with a jump to the program (C3 low high) at 0x0103",
                      c.loader.entry);
        warn(text);
    } else if (c.nothingToRun) {
        std::snprintf(text, sizeof text,
                      "nothing to run at the entry 0x%04lX: put a jump to the program (C3 low "
                      "high) at 0x0103 of the HEX file",
                      c.loader.entry);
        warn(text);
    } else if (c.jumpOutside && (told == 0 || c.entry.targetMode != told)) {
        int fits = c.entry.targetMode;
        int written = std::snprintf(text, sizeof text,
                                    "the jump at 0x0103 leads to 0x%04lX, outside the program on "
                                    "the tape (0x%04lX-0x%04lX)",
                                    c.entry.target, c.first, c.lastCode);
        if (fits != 0 && fits != chosen)
            std::snprintf(text + written, sizeof text - written,
                          ": the program was built for mode %d; convert with -%d%s", fits, fits,
                          c.modeGap ? " (the zeros up to that code end CLOAD early)" : "");
        else
            std::snprintf(text + written, sizeof text - written,
                          ": point it at the program, from 0x%04lX", codeStart(chosen));
        warn(text);
    }
    if (c.stopsEarly) {
        long stop = c.first + static_cast<long>(c.file.endRun - c.file.data);
        std::snprintf(text, sizeof text,
                      "ten zero bytes in a row at 0x%04lX end CLOAD early, and the %s after "
                      "them %s never loaded: keep runs of zeros in the program shorter than ten",
                      stop, counted(static_cast<long>(c.file.lost), "non-zero byte",
                                    "non-zero bytes").c_str(),
                      c.file.lost == 1 ? "is" : "are");
        warn(text);
    }
    if (longName != nullptr) {
        std::snprintf(text, sizeof text,
                      "the tape name \"%.40s%s\" was cut to six characters: \"%.6s\"", longName,
                      std::strlen(longName) > 40 ? "..." : "",
                      reinterpret_cast<const char *>(p6Filename));
        warn(text);
    }
    std::string size = sizeProblem(c);
    if (!size.empty())
        warn(size.c_str());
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
    warnAboutImage(*image, mode == 1 || mode == 5 ? mode : 2);
    return 0;
}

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
