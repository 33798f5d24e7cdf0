// p6rom: makes a cartridge ROM image: from code assembled for the
// cartridge, or from a RAM program (a tape, or HEX for RAM) with a start-up
// that leaves the machine as CLOAD and RUN of its tape would.
#include "cli/cli.h"
#include "cli/known.h"
#include "cli/options.h"
#include "formats/p6t.h"
#include "formats/program.h"
#include "formats/rom.h"
#include "model/listing.h"
#include "model/problems.h"
#include "model/tape.h"
#include "platform/files.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Everything but main is this program's own: one module may hold every
// program of the family.
namespace {

// The option table and the switch in apply share this code, so the two cannot drift apart.
enum { optForce = 'f' };

// The last field says whether the option takes an argument. The entry of zeros ends the table, so
// a new option goes before it. An option that needs handling here also needs a case in apply, or
// it falls through to applyKnownOption.
static const CliOption options[] = {
    {'s', 's', "size", true},   {'1', '1', nullptr, false}, {'2', '2', nullptr, false},
    {'5', '5', nullptr, false}, {'m', 'm', "mode", true},   {'p', 'p', "pages", true},
    {'n', 'n', nullptr, true},  {'o', 'o', nullptr, true},  {optForce, 'f', "force", false},
    P6_KNOWN_OPTIONS,           {0, 0, nullptr, false}};

static const CliProgram program = {
    "p6rom",
    "usage: p6rom [-s 8|16] [-f] [-o OUT.rom] PROGRAM.hex\n"
    "       p6rom [-1|-2|-5] [-p PAGES] [-n NAME] [-s 8|16] [-f] [--hashpath DIR] [-v]\n"
    "             [-o OUT.rom] TAPE.cas|TAPE.p6t|PROGRAM.hex\n",
    "Makes a cartridge image for 0x4000: of code assembled for the cartridge (HEX with\n"
    "\"AB\" and the address to call at 0x4000), or of a RAM program, which its start-up\n"
    "copies where CLOAD puts it and starts as RUN does.\n"
    "  -s, --size 8|16  the image's KiB: 8 (27C64) or 16 (27C128); default the smallest\n"
    "             that holds it\n"
    "  -1, -2, -5, -m MODE  the BASIC mode of a RAM program (default: as MAME's software\n"
    "             list says for a known tape, else the tape's; 2 for HEX); HEX from\n"
    "             0x4000 without a mark is then a RAM program, as p6tape converts it\n"
    "  -p, --pages PAGES  the answer to \"How Many Pages?\" (default: as the list says,\n"
    "             else the smallest that fits)\n"
    "  -n NAME    the name CLOAD would find, of a HEX program (default Defalt)\n"
    "  -f, --force  replace the file the default name gives, and make the cartridge of a\n"
    "             program that reads the tape itself or will not load and start as given\n"
    "  -o FILE    output, - for standard output (default: the input's name with the\n"
    "             extension rom, which replaces no file)\n"
    P6_KNOWN_HELP
    "  --help, --version  this help, or the version\n"
    "Status: 0 written, 1 a wrong command line or an input that makes no image, 2 a file\n"
    "that cannot be read or written, or a default name that would replace a file.\n",
    options,
    1,
    "input file",
    1,
    2,
    false,
    cliAnyOrder,
    nullptr,
};

// Zero and null mean that the command line said nothing. main relies on this to tell a RAM
// program's options from none at all, so a default must not be filled in here.
struct Settings {
    long size = 0;  // 0 for the smallest
    int mode = 0;   // 0 until given
    long pages = 0; // 0 until given
    // Both names point at the argument text given to apply and own nothing.
    const char *name = nullptr;
    const char *outName = nullptr;
    bool force = false;
    KnownSettings known;
};

// Takes one option at a time into the settings. goOn lets the parsing continue, and cliWrong ends
// it with a message. Whether options suit the input is left to main, which knows the kind of file
// only after reading it.
static Next apply(const CliGiven &given, Settings *s)
{
    std::string why;
    // A true result means the option was one of the mode or pages options and is finished with;
    // text in why then means its value was wrong. Other options go on to the switch.
    if (readModeOption(given.code, given.argument, &s->mode, &s->pages, &why))
        return why.empty() ? goOn() : cliWrong(program, why);
    switch (given.code) {
    // The argument must match exactly, so 08 or 8K is refused. The size is kept in bytes, since
    // main compares it with the length of an image and resizes to it.
    case 's':
        if (std::strcmp(given.argument, "8") == 0)
            s->size = romSmall;
        else if (std::strcmp(given.argument, "16") == 0)
            s->size = romLarge;
        else
            return cliWrong(program, std::string("the size must be 8 or 16 (KiB), not ") + given.argument);
        break;
    case 'n':
        s->name = given.argument;
        break;
    case 'o':
        s->outName = given.argument;
        break;
    case optForce:
        s->force = true;
        break;
    default:
        applyKnownOption(given, &s->known);
        break;
    }
    return goOn();
}

// The image of a RAM program: its tape's first file, started as the
// settings or the tape say.
static std::string hexAddress(long address)
{
    // Four digits at least, so 0x84 prints as 0x0084. A 16-bit address takes seven bytes with its
    // ending zero, and snprintf never writes past the buffer.
    char text[16];
    std::snprintf(text, sizeof text, "0x%04lX", address);
    return text;
}

// Checks the tape, settles mode and pages, tries the start, and only then builds the image. On
// success it fills image and said; otherwise the Next it returns carries the status main ends
// with. footer is null for input without one.
static Next programImage(const char *inName, const std::vector<unsigned char> &tape, const P6tFooter *footer,
                         const Settings &s, std::vector<unsigned char> *image, std::string *said)
{
    TapeCheck check = checkTape(tape.data(), tape.size());
    // This must come before files[0] is taken, as an input without files has no first one.
    if (check.files.empty())
        return cliFail(program, 1, notATape(inName, tape.data(), tape.size()));
    const FileCheck &first = check.files[0];
    if (check.files.size() > 1)
        return cliFail(program, 1, std::string(inName) + " holds " + std::to_string(check.files.size()) +
                                       " files; a cartridge starts the first, and a program that reads "
                                       "the others from the tape has none to read: give a tape of one file");
    if (first.data)
        return cliFail(program, 1, std::string(inName) + " holds data, not a program that RUN starts");
    // A program that reads the tape would find none when started from a cartridge, so it needs -f.
    // Other notes do not stop the work.
    for (const Problem &note : first.notes)
        if (note.kind == noteReadsTape && !s.force)
            return cliFail(program, 1, std::string(inName) + ": " + describe(note) +
                                           ": give -f to make the cartridge all the same");
    // Zero stands for "not given" in the mode and pages of both the settings and the footer, so a
    // missing footer is passed as two zeros.
    TapeStart start = chooseStart(check, s.mode, static_cast<int>(s.pages), footer != nullptr ? footer->mode : 0,
                                  footer != nullptr ? footer->pages : 0, true);
    // What is still open gets a default here. This has to precede pagesFit and checkRun, which
    // need a real mode and page count.
    if (start.mode == 0)
        start.mode = defaultMode;
    if (start.pages == 0)
        start.pages = 1;
    if (!pagesFit(start.mode, start.pages))
        return cliWrong(program, pagesFault(start.mode, start.pages));
    // The first check looked at the tape by itself; this one tries it with the chosen mode and
    // pages, so the same tape may pass with one choice and fail with another.
    TapeCheck run = checkRun(tape.data(), tape.size(), start.mode, start.pages);
    std::vector<Problem> problems = allProblems(run);
    // The problems are listed with or without -f. Without it the work ends with status 1 and no
    // image; with it the list serves as a warning.
    if (!problems.empty()) {
        std::fprintf(stderr, "p6rom: %s will not load completely and start in mode %d with %s:\n", inName,
                     start.mode, counted(start.pages, "page", "pages").c_str());
        for (const Problem &problem : problems)
            std::fprintf(stderr, "  problem: %s\n", describe(problem).c_str());
        if (!s.force) {
            std::fprintf(stderr, "p6rom: nothing written (-f makes the cartridge all the same)\n");
            return stopWith(1);
        }
    }
    // This chooses only the wording of the report; the image is made the same way for both.
    bool basic = !first.loader.exec;
    // file.data is an offset into the tape and file.stored the number of bytes from there. A size
    // of 0 leaves the choice of image size to romFromProgram.
    std::string why = romFromProgram(tape.data() + first.file.data, first.file.stored, first.name, start.mode,
                                     start.pages, static_cast<std::size_t>(s.size), image);
    if (!why.empty())
        return cliFail(program, 1, std::string(inName) + ": " + why);
    // The finished image is examined only to report what it needs; the result stops nothing.
    RomCheck made = checkRom(image->data(), image->size());
    *said = "starts " + std::string(basic ? "the BASIC program " : "the program ") + shownName(first.name) +
            " in mode " + std::to_string(start.mode) + " with " + counted(start.pages, "page", "pages") + " (" +
            std::to_string(first.file.stored) + " bytes at " + hexAddress(basicTextStart(start.mode, start.pages)) +
            "); needs " + romNeeds(made);
    return goOn();
}

} // namespace

// Reads the options and the input, then makes the image in one of three ways: padding an existing
// image, placing HEX code for the cartridge, or wrapping a RAM program. The output is written
// last, so a failure on the way leaves no new file.
int main(int argc, char *argv[])
{
    CliLine line;
    Settings s;
    Next next = cliOptions(program, argc, argv, &line, &s, apply);
    if (next.stop)
        return next.status;
    const char *inName = line.inputs[0];

    std::vector<unsigned char> bytes;
    std::string why;
    // A cartridge holds 16 KiB; what it is made of is far smaller.
    int read = readTapeFile(inName, &bytes, &why, "the program of a 16 KiB cartridge (p6tape converts a larger HEX file)");
    if (read != 0)
        return cliFail(program, 2, why).status;
    std::string target = s.outName != nullptr ? s.outName : withExtension(inName, "rom");
    // Checked before any work, since writing over the input would destroy it.
    if ((next = cliOutputIsInput(program, target.c_str(), line.inputs)).stop)
        return next.status;
    static const FileKind writes[] = {fileRom, fileUnknown};
    if (s.outName != nullptr && (next = cliOutputKind(program, s.outName, writes)).stop)
        return next.status;

    std::vector<unsigned char> image;
    std::string said;
    ProgramInput input;
    why = readProgram(inName, bytes, s.mode, s.name, &input);
    if (!why.empty())
        return cliFail(program, 1, why).status;
    // Null when the input was not HEX. The object belongs to input, which must outlive this
    // pointer.
    const HexImage *hex = input.hex.get();
    // An image as its author made it is padded as an EPROM holds it.
    bool unpadded = input.kind == programRom && hex == nullptr && !input.rom.sized && input.rom.size <= romLarge;
    if (input.kind == programRom && hex == nullptr && !unpadded)
        return cliFail(program, 1, std::string(inName) + " is a cartridge image already").status;
    // This stands before the wider test below, which would also catch such an image but call it
    // code with a mark.
    if (unpadded && (s.mode != 0 || s.pages != 0 || s.name != nullptr))
        return cliWrong(program, "-1, -2, -5, -m, -p and -n are for a RAM program; " + std::string(inName) +
                                     " is a cartridge image").status;
    bool ramOptions = s.mode != 0 || s.pages != 0 || s.name != nullptr;
    if (input.kind == programRom && ramOptions)
        return cliWrong(program, "-1, -2, -5, -m, -p and -n are for a RAM program; " + std::string(inName) +
                                     " is code for the cartridge (a mark at 0x4000)").status;
    // Input of kind programRom with a name has already been turned away, so what has no HEX here
    // is a tape.
    if (hex == nullptr && s.name != nullptr)
        return cliWrong(program, "-n names the program of a HEX file; " + std::string(inName) +
                                     " is a tape, whose program keeps its name").status;
    // The name's bytes go to the tape as p6tape puts them, six at most.
    if (input.kind == programHex && s.name != nullptr && std::strlen(s.name) > tapeNameLength) {
        Problem cut = problemOf(problemNameCut);
        addWords(&cut, pv::givenName, s.name);
        addWords(&cut, pv::name, std::string(s.name, tapeNameLength));
        cliWarn(program, describe(cut));
    }
    // Code for the cartridge, or HEX from 0x4000 given without what a RAM
    // program takes, which is meant for one.
    bool forCartridge = input.kind == programRom ||
                        (hex != nullptr && input.lowest >= romBase &&
                         input.lowest < romBase + static_cast<long>(romLarge) && !ramOptions);
    if (unpadded) {
        // Without this test the resize below could cut the image short: 9000 bytes with -s 8 stop
        // here, being more than 8192.
        if (s.size != 0 && static_cast<std::size_t>(s.size) < input.rom.size)
            return cliFail(program, 1, std::string(inName) + " is " + std::to_string(input.rom.size) +
                                           " bytes, more than the 8 KiB image holds: give -s 16").status;
        image = input.tape;
        image.resize(s.size != 0 ? static_cast<std::size_t>(s.size) : image.size(), 0xFF);
        said = "the image of " + std::to_string(input.rom.size) + " bytes, padded with 0xFF";
    } else if (forCartridge) {
        // hex cannot be null here: an image without HEX either ended the program above or took the
        // branch before this one.
        why = romFromCode(*hex, input.lowest, inName, static_cast<std::size_t>(s.size), &image);
        if (!why.empty())
            return cliFail(program, 1, why).status;
        // The address to call follows the two mark bytes, low byte first: 0x10 then 0x40 gives
        // 0x4010. maxAddress is one past the last byte, hence the minus one.
        said = "calls " + hexAddress(image[2] | (image[3] << 8)) + "; code " + hexAddress(input.lowest) + "-" +
               hexAddress(hex->maxAddress - 1) + "; starts on the PC-6001 and the mkII";
    } else {
        // A known tape starts as its list says, unless the command line says otherwise.
        KnownLists known;
        cliFindKnown(program, s.known, false, &known);
        std::vector<KnownMatch> matches;
        // Only a tape is looked up, by the bytes of the file as read; for HEX the matches stay
        // empty.
        if (hex == nullptr)
            matches = cliIdentify(program, s.known, &known, inName, bytes.data(), bytes.size(),
                                  input.kind == programP6t ? fileP6t : fileCas);
        Settings started = s;
        std::string source;
        int listMode = 0, listPages = 0;
        // The list counts only when neither mode nor pages was given. With -p alone its mode is
        // ignored too, so an answer from the list is never mixed with one from the command line.
        bool fromList = s.mode == 0 && s.pages == 0 && knownAnswer(matches, &listMode, &listPages, &source);
        if (fromList) {
            started.mode = listMode;
            started.pages = listPages;
        }
        if ((next = programImage(inName, input.tape, input.kind == programP6t ? &input.footer : nullptr, started,
                                 &image, &said)).stop)
            return next.status;
        if (fromList)
            said += " (mode and pages " + source + ")";
    }
    // Only a name made from the input's needs this test; a file named with -o is written without
    // it.
    if (s.outName == nullptr && (next = cliDerivedOutput(program, inName, target, s.force)).stop)
        return next.status;
    if ((next = cliWriteFile(program, target.c_str(), image)).stop)
        return next.status;
    // With -o - the image itself goes to standard output, so the report must go to standard error
    // or it would end up among the image's bytes.
    std::fprintf(target == "-" ? stderr : stdout, "%s: %zu KiB cartridge; %s\n",
                 target == "-" ? "standard output" : target.c_str(), image.size() / 1024, said.c_str());
    return 0;
}
