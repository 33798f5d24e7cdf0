// p6bas: the BASIC program on a tape as the machine's LIST shows it, and a
// tape made from such a listing as if it had been typed in and CSAVEd.
#include "cli/cli.h"
#include "cli/known.h"
#include "cli/options.h"
#include "formats/p6t.h"
#include "formats/probe.h"
#include "formats/wavread.h"
#include "model/listing.h"
#include "model/problems.h"
#include "model/tape.h"
#include "platform/files.h"
#include "signal/subcpu.h"

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Everything but main is this program's own: one module may hold every
// program of the family.
namespace {

// Each row's first field is the code that apply() switches on. The four ways to give a mode (-1,
// -2, -5, -m or --mode) have codes of their own, but they all end in readModeOption. The row of
// zeros ends the table, so new options go above it.
static const CliOption options[] = {{'1', '1', nullptr, false}, {'2', '2', nullptr, false},
                                    {'5', '5', nullptr, false}, {'n', 'n', nullptr, true},
                                    {'o', 'o', nullptr, true},  {'m', 'm', "mode", true},
                                    P6_KNOWN_OPTIONS,           {0, 0, nullptr, false}};

static const CliProgram program = {
    "p6bas",
    "usage: p6bas [-o OUT.txt] [--hashpath DIR] [-v] TAPE.cas|TAPE.p6t|RECORDING.wav\n"
    "       p6bas [-1|-2|-5] [-n NAME] -o OUT.cas|OUT.p6t PROGRAM.bas\n",
    "Lists the BASIC program on a tape as the machine's LIST shows it, or makes a tape\n"
    "from a listing as if it had been typed in and saved with CSAVE.\n"
    "  -1, -2, -5  the mode the tape is made for (default 2; 5 for N66-BASIC's keywords)\n"
    "  -n NAME     the tape name, six characters (a longer one is cut; default: from the\n"
    "              listing's name)\n"
    "  -o FILE     the listing (default: standard output), or the tape: .p6t makes a P6T\n"
    "              that an emulator starts, anything else a cassette image\n"
    P6_KNOWN_HELP
    "  --help, --version  this help, or the version\n"
    "Characters are UTF-8 in the machine's character set; a byte that shows nothing is\n"
    "\\xNN, and a backslash is the yen sign. Status: 0 done, 1 the program is damaged\n"
    "(listed as far as it holds) or a line cannot be typed (nothing written), 2 a file\n"
    "cannot be read or written, or a wrong command line.\n",
    options,
    1,
    "input file",
    2,
    2,
    false,
    cliAnyOrder,
    nullptr,
};

// Zero and null mean "not given", and main relies on that: for a tape it refuses any mode or name.
// The defaults are therefore filled in later, in makeTape, and not here.
struct Settings {
    int mode = 0;
    const char *name = nullptr;
    const char *outName = nullptr;
    KnownSettings known;
};

static Next apply(const CliGiven &given, Settings *s)
{
    // The options shared with the other programs are tried first; what is left for the switch is
    // this program's own.
    if (applyKnownOption(given, &s->known))
        return goOn();
    switch (given.code) {
    case '1':
    case '2':
    case '5':
    case 'm': {
        int mode = 0;
        std::string why;
        readModeOption(given.code, given.argument, &mode, nullptr, &why);
        if (!why.empty())
            return cliWrong(program, why);
        // Repeating a mode is harmless, changing it is not: -2 -2 passes, while -1 -2 stops here,
        // because mode is already 1 when 2 arrives.
        if (s->mode != 0 && s->mode != mode)
            return cliWrong(program, "give one mode only");
        s->mode = mode;
        break;
    }
    case 'n':
        s->name = given.argument;
        break;
    case 'o':
        s->outName = given.argument;
        break;
    }
    return goOn();
}

// What the input holds: a tape (from a recording, a P6T or a cassette
// image), or text.
struct Input {
    // The bytes hold the whole input, footer included. tapeSize is where the tape part ends: for a
    // P6T with a valid footer that is the footer's offset, otherwise bytes.size(). tapeSize and
    // tape have no defaults; readInput sets both before it returns goOn().
    std::vector<unsigned char> bytes;
    std::size_t tapeSize;
    bool tape;
    bool recording = false; // heard from a WAV recording
};

static Next readInput(const char *path, Input *input)
{
    // The input is read once from front to back and never rewound. Its first twelve bytes, the
    // length of a RIFF/WAVE header, decide whether it is heard as a recording or read whole, and
    // both ways are handed the bytes already taken.
    std::FILE *in = inOpen(path);
    if (in == nullptr)
        return cliFileFail(program, std::string(path) + ": " + std::strerror(errno));
    unsigned char start[12];
    std::size_t got = std::fread(start, 1, sizeof start, in);
    // errno is copied at once, since any later library call may change it before the message is
    // made. A short read without ferror is no failure, just a file of fewer than twelve bytes.
    int error = errno;
    int read = std::ferror(in) ? readFailed : readOk;
    if (read == readOk && looksLikeWav(start, got)) {
        WavFormat format;
        DecodedTape decoded;
        std::string why;
        int result = decodeWavAfter(in, start, &format, &decoded, &why);
        // Taken before inClose, which may overwrite errno.
        error = errno;
        inClose(in);
        if (result == wavReadError)
            return cliFileFail(program, std::string(path) + ": " + std::strerror(error));
        if (result == wavUnsupported)
            return cliFileFail(program, std::string(path) + ": " + why);
        input->bytes = decoded.bytes;
        input->tapeSize = input->bytes.size();
        input->tape = true;
        input->recording = true;
        return goOn();
    }
    // The bytes used for the probe are put back at the front, and readStream adds the rest after
    // them.
    input->bytes.assign(start, start + got);
    if (read == readOk)
        read = readStream(in, &input->bytes, &error);
    inClose(in);
    // Too much input is not a system error, so it has its own words and no strerror text.
    if (read == readTooLarge)
        return cliFileFail(program, std::string(path) + " is " + tooLargeWords("a tape or a listing"));
    if (read != readOk)
        return cliFileFail(program, std::string(path) + ": " + std::strerror(error));
    input->tapeSize = input->bytes.size();
    FileProbe probe = probeFile(path, input->bytes.data(), input->bytes.size());
    // These are recognised files of the wrong sort, so the status is 1 and not the 2 of a file
    // that cannot be read.
    if (probe.kind == fileRom || probe.kind == fileHex)
        return cliFail(program, 1, notTaken(path, probe, "a tape or a BASIC listing"));
    P6tFooter footer;
    std::string why;
    // Only a valid footer shortens the tape. With an invalid one tapeSize stays the whole file,
    // and the bytes are searched as they are.
    if (probe.kind == fileP6t && findP6t(input->bytes.data(), input->bytes.size(), &footer, &why) && footer.valid)
        input->tapeSize = footer.offset;
    // A tape is whatever has a tape header before tapeSize; everything else is taken for a
    // listing. An empty file has tapeSize 0, and no position is below 0, so it counts as text and
    // goes to makeTape.
    input->tape = findHeader(input->bytes.data(), input->tapeSize) < input->tapeSize;
    return goOn();
}

// The problems of a file that concern its text, in p6check's words.
static std::vector<Problem> textProblems(const FileCheck &file)
{
    // Only these kinds bear on what can be listed. Faults in how the tape loads or starts are left
    // out, so they neither print here nor turn p6bas's status to 1.
    std::vector<Problem> found;
    for (const Problem &problem : file.problems)
        if (problem.kind == problemEndRunMissing || problem.kind == problemZeroRunInside ||
            problem.kind == problemLinkBroken || problem.kind == problemLineNumbersFall ||
            problem.kind == problemTextUnended)
            found.push_back(problem);
    return found;
}

static int listTape(const char *inName, const Settings &s, const Input &input)
{
    // The whole listing is gathered in memory and written once at the end, while problems go out
    // as messages along the way. A damaged program is still written as far as it was walked, and
    // the status 1 is remembered until then. A failed write takes precedence over that status.
    const unsigned char *tape = input.bytes.data();
    TapeCheck check = checkTape(tape, input.tapeSize);
    std::string listing;
    int status = 0;
    std::size_t count = check.files.size();
    for (const FileCheck &file : check.files) {
        // The offsets that walkProgram puts in lines count from this pointer, the file's first
        // data byte, and not from the start of the tape.
        const unsigned char *data = tape + file.file.data;
        std::string which = count > 1 ? " file " + std::to_string(file.index) : "";
        std::vector<BasicLineAt> lines;
        BasicCheck basic = walkProgram(data, file.file.stored, file.loader.base, file.file.data, &lines);
        // The heading is written only for a tape of several files, in the form that splitListing
        // looks for, such as # file 2 of 3: "GAME". Changing one means changing the other, or a
        // listing no longer turns back into the same files.
        if (count > 1) {
            listing += "# file " + std::to_string(file.index) + " of " + std::to_string(count) + ": \"" +
                       shownName(file.name) + "\"\n";
        }
        // The dialect follows the keywords the program uses, not an option: the same characters
        // may be a keyword in N66-BASIC and plain letters in N60-BASIC, which decides whether a
        // line types back the same.
        BasicDialect dialect = usesMode5Basic(file) ? basicN66 : basicN60;
        for (const BasicLineAt &line : lines) {
            listing += listLine(line.number, data + line.text, line.size) + "\n";
            // The line is listed all the same. The warning tells that typing it in would give
            // other bytes than the tape has, and it leaves the status alone.
            if (!typesBackTheSame(data + line.text, line.size, dialect)) {
                Problem p = problemOf(problemListingRelists, file.index);
                p.line = line.number;
                addNumber(&p, pv::number, static_cast<double>(line.number));
                addNumber(&p, pv::fromTape, 1);
                cliWarn(program, std::string(inName) + which + ": " + describe(p));
            }
        }
        for (const Problem &problem : textProblems(file)) {
            // The result of cliFail is dropped on purpose: it is called for its message, and the
            // loop must go on to the other files.
            cliFail(program, 1, std::string(inName) + which + ": problem: " + describe(problem));
            status = 1;
        }
        // An intact program without lines is a file with no BASIC in it. Where the walk found a
        // fault instead, this message would mislead, so it is held back. The continue also skips
        // the check for bytes after the end.
        if (lines.empty() && basic.fault == basicIntact) {
            cliFail(program, 1, std::string(inName) + which + " " + describe(problemOf(problemNoBasic, file.index)));
            status = 1;
            continue;
        }
        // Machine code after the text, as p6tape's tapes have it, is no line.
        std::size_t end = file.file.ended ? file.file.endRun - file.file.data : file.file.stored;
        // The link word that ends the text takes two bytes, so what follows starts at endLink + 2.
        // With endLink 14 and end 40, after is 16 and 24 bytes are reported.
        std::size_t after = basic.endLink + 2;
        if (basic.fault == basicIntact && end > after) {
            Problem p = problemOf(noteNotBasicAfterEnd, file.index);
            p.offset = static_cast<long>(file.file.data + after);
            addNumber(&p, pv::bytes, static_cast<double>(end - after));
            // The first data byte lies at base + 1, so the byte at index after lies at base + 1 +
            // after. With base 0x8400 and after 0x10 that is 0x8411. The mask keeps the address to
            // sixteen bits.
            addNumber(&p, pv::address, static_cast<double>((file.loader.base + 1 + static_cast<long>(after)) & 0xFFFF));
            cliWarn(program, std::string(inName) + which + ": " + describe(p));
        }
    }
    // The machine's own decoding gave nothing: a damaged recording may
    // still hold a tape.
    if (check.files.empty())
        return cliFail(program, 1, std::string(inName) + ": " + describe(problemOf(problemNoFile)) +
                                       (input.recording ? "; p6rec recovers what a damaged recording holds (p6rec -o "
                                                     "TAPE.cas " + std::string(inName) + ")"
                                                   : ""))
            .status;
    std::vector<unsigned char> bytes(listing.begin(), listing.end());
    const char *target = s.outName != nullptr ? s.outName : "-";
    Next written = cliWriteFile(program, target, bytes);
    return written.stop ? written.status : status;
}

// The tape name a listing's file name gives: its letters and digits, at
// most six, in upper case.
static void defaultName(const char *path, unsigned char name[tapeNameLength])
{
    // The name is filled with zeros first, so a short one is padded. Both kinds of slash end a
    // directory, and the name stops at its first dot: dir/my-game2.v1.bas gives MYGAME, as the
    // hyphen is dropped and the 2 is the seventh character. A name with no letter or digit gives
    // BASIC.
    std::memset(name, 0, tapeNameLength);
    const char *base = path;
    for (const char *p = path; *p != '\0'; p++)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    int count = 0;
    for (const char *p = base; *p != '\0' && *p != '.' && count < tapeNameLength; p++)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name[count++] = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(*p)));
    if (count == 0)
        std::memcpy(name, "BASIC", 5);
}

static bool endsWith(const char *name, const char *ext)
{
    // Only the name is lowered, so ext must be given in lower case. OUT.P6T matches .p6t: n is 7
    // and e is 4, and the comparison starts at index 3.
    std::size_t n = std::strlen(name), e = std::strlen(ext);
    if (n < e)
        return false;
    for (std::size_t i = 0; i < e; i++)
        if (std::tolower(static_cast<unsigned char>(name[n - e + i])) != ext[i])
            return false;
    return true;
}

static std::string hex4(long value)
{
    // The mask keeps the result to four digits, so 0x, the digits and the final zero take seven of
    // the eight bytes.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04lX", value & 0xFFFF);
    return text;
}

// One file of a listing: its text (the lines before it left blank, so that
// line numbers count in the whole listing) and the name its heading gives.
struct ListedFile {
    std::string text;
    std::string name; // empty where the listing gives none
};

// A listing of several files, as p6bas lists a tape of them, is split at
// the headings it writes before each: # file N of M: "NAME".
static std::vector<ListedFile> splitListing(const std::string &text)
{
    // There is at least one file, even for empty text, so makeTape's loop runs and an empty
    // listing gets its error from readFileOfListing.
    std::vector<ListedFile> files(1);
    std::size_t at = 0;
    bool headed = false;
    while (at < text.size()) {
        // A last line without a newline ends at the text's size; at then becomes size + 1, which
        // ends the loop.
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        // Listings with CR LF line ends are accepted; the CR would otherwise hide the closing
        // quote of a heading.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::size_t of = line.find(" of "), colon = line.find(": \"");
        // The least size, colon + 4, makes sure that the closing quote is not the opening one: a
        // line that stops right after : " has only colon + 3 characters and is no heading.
        bool heading = line.compare(0, 7, "# file ") == 0 && of != std::string::npos && colon != std::string::npos &&
                       line.size() >= colon + 4 && line.back() == '"';
        if (heading) {
            // The first heading takes over the file already there if only empty lines came before
            // it. Program text above the first heading is kept as a file of its own, without a
            // name. Each later heading starts a new file.
            if (headed || files.back().text.find_first_not_of('\n') != std::string::npos)
                files.push_back({"", ""});
            // Blank lines in place of those before, so that errors name the
            // listing's own lines.
            std::size_t before = static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
            files.back().text = std::string(before, '\n');
            // The name lies between the quotes. In # file 2 of 3: "GAME" the colon is at 13 and
            // the size is 21, so 21 - 13 - 4 = 4 characters from 16 are taken.
            files.back().name = line.substr(colon + 3, line.size() - colon - 4);
            headed = true;
        }
        files.back().text += line + "\n";
        at = end + 1;
    }
    return files;
}

// Reads one file of the listing and says what is worth knowing of it; goes
// on with its program's bytes.
static Next readFileOfListing(const char *inName, const std::string &text, int mode,
                              std::vector<ListingLine> *lines, std::vector<unsigned char> *program6)
{
    ListingError error;
    // An error ends the work with status 1 and the place as name:line:column. makeTape writes only
    // after each file has passed here, which is why the message can say that nothing was written.
    if (!readListing(text, dialectOfMode(mode), lines, &error))
        return cliFail(program, 1, std::string(inName) + ":" + std::to_string(error.line) + ":" +
                                       std::to_string(error.column) + ": " + describe(error.problem) + "; nothing written");
    if (lines->empty())
        return cliFail(program, 1, std::string(inName) + " " + describe(problemOf(problemListingNoLine)) +
                                       "; nothing written");
    // Mode 5's keywords are letters to N60-BASIC: say so where they are.
    if (mode != 5) {
        // The text is read a second time as N66-BASIC, only to look for keywords. If that reading
        // fails there is no warning, and the lines that were read in the chosen dialect stay as
        // they are.
        std::vector<ListingLine> as5;
        ListingError ignored;
        if (readListing(text, basicN66, &as5, &ignored)) {
            // scanBasicLine gathers into the same record line after line, so it must start at
            // zero: mode5Token still 0 after the loop means that no such keyword was found.
            BasicUse use{};
            for (const ListingLine &line : as5)
                scanBasicLine(line.text.data(), line.text.size(), line.number, &use);
            if (use.mode5Token != 0) {
                Problem p = problemOf(problemListingMode5Keyword);
                p.line = use.mode5Line;
                addNumber(&p, pv::number, static_cast<double>(use.mode5Line));
                addWords(&p, pv::keyword, basicKeyword(use.mode5Token, basicN66));
                addNumber(&p, pv::mode, mode);
                cliWarn(program, std::string(inName) + ": " + describe(p));
            }
        }
    }
    for (const ListingLine &line : *lines) {
        std::string at = std::string(inName) + ":" + std::to_string(line.fileLine) + ": ";
        // A line too long to type is only a warning; its bytes still go into the program.
        if (line.typed > basicTypedMax) {
            Problem p = problemOf(problemListingTypedShort);
            p.line = line.fileLine;
            addNumber(&p, pv::number, static_cast<double>(line.number));
            addNumber(&p, pv::typed, line.typed);
            addNumber(&p, pv::shortBy, line.typedShort);
            addNumber(&p, pv::most, basicTypedMax);
            cliWarn(program, at + describe(p));
        }
        if (line.quoteComment) {
            Problem p = problemOf(problemListingQuoteComment);
            p.line = line.fileLine;
            addNumber(&p, pv::number, static_cast<double>(line.number));
            cliWarn(program, at + describe(p));
        }
    }
    // These warnings come after those on length and comments, and show the line as LIST would show
    // it, since that differs from what was typed.
    for (const ListingLine &line : *lines)
        if (line.relists) {
            Problem p = problemOf(problemListingRelists);
            p.line = line.fileLine;
            addNumber(&p, pv::number, static_cast<double>(line.number));
            addWords(&p, pv::listed, listLine(line.number, line.text.data(), line.text.size()));
            cliWarn(program, std::string(inName) + ":" + std::to_string(line.fileLine) + ": " + describe(p));
        }
    *program6 = programBytes(*lines, textStart(mode));
    // Its link words would pass 0xFFFF: the machine could never hold it.
    long holds = textEnd(mode, 1) - textStart(mode) + 1;
    if (static_cast<long>(program6->size()) > holds) {
        Problem p = problemOf(problemListingTooLarge);
        addNumber(&p, pv::bytes, static_cast<double>(program6->size()));
        addNumber(&p, pv::mode, mode);
        addNumber(&p, pv::pages, 1);
        addNumber(&p, pv::holds, static_cast<double>(holds));
        return cliFail(program, 1, std::string(inName) + ": " + describe(p) + "; nothing written");
    }
    return goOn();
}

static int makeTape(const char *inName, const Settings &s, const Input &input)
{
    // Input that is no tape lands here even when the user meant to list one, so the message says
    // both that it is no tape and what to give to make one.
    if (s.outName == nullptr)
        return cliWrong(program, std::string(inName) +
                                     " is no tape; to make a tape of this listing, give -o OUT.cas or -o OUT.p6t").status;
    int mode = s.mode != 0 ? s.mode : defaultMode;
    unsigned char given[tapeNameLength];
    std::string why;
    std::size_t kept = 0;
    if (s.name != nullptr && !tapeName(s.name, given, &why, &kept))
        return cliWrong(program, why + ": " + s.name).status;
    // kept is how many characters of -n went into the name. Fewer than were given is a warning
    // with the part that was used, not an error.
    if (s.name != nullptr && kept < std::strlen(s.name)) {
        Problem cut = problemOf(problemNameCut);
        addWords(&cut, pv::givenName, s.name);
        addWords(&cut, pv::name, std::string(s.name, kept));
        cliWarn(program, describe(cut));
    }
    if (s.name == nullptr)
        defaultName(inName, given);
    std::vector<ListedFile> files = splitListing(std::string(input.bytes.begin(), input.bytes.end()));
    std::vector<unsigned char> tape;
    std::vector<std::string> made;
    Next next;
    // The files are built one after another into a single tape in memory. One that cannot be read
    // returns at once, before the output is touched.
    for (std::size_t f = 0; f < files.size(); f++) {
        // -n names the first file; the others keep their headings' names.
        unsigned char name[tapeNameLength];
        std::memcpy(name, given, tapeNameLength);
        // A heading's name is used for each file but a first one that -n names. If it is empty or
        // tapeName refuses it, the name is the one in given; it is copied again because tapeName
        // may have changed the buffer.
        if ((f > 0 || s.name == nullptr) && !files[f].name.empty() && !tapeName(files[f].name, name, &why))
            std::memcpy(name, given, tapeNameLength);
        std::vector<ListingLine> lines;
        std::vector<unsigned char> program6;
        if ((next = readFileOfListing(inName, files[f].text, mode, &lines, &program6)).stop)
            return next.status;
        std::vector<unsigned char> file = programTape(name, program6);
        tape.insert(tape.end(), file.begin(), file.end());
        // These lines are held back until the tape has been written, so that a failed write does
        // not follow a report of success.
        made.push_back(counted(static_cast<long>(lines.size()), "line", "lines") + ", " +
                       counted(static_cast<long>(program6.size()), "byte", "bytes") + " of BASIC for mode " +
                       std::to_string(mode) + " (text from " + hex4(textStart(mode)) + "), name \"" + shownName(name) +
                       "\"");
    }
    std::vector<const char *> inputs{inName};
    // Checked before the write, as writing over the input would destroy the listing.
    next = cliOutputIsInput(program, s.outName, inputs);
    if (next.stop)
        return next.status;
    static const FileKind writes[] = {fileCas, fileP6t, fileUnknown};
    if ((next = cliOutputKind(program, s.outName, writes)).stop)
        return next.status;
    bool p6t = endsWith(s.outName, ".p6t");
    TapeCheck check = checkTape(tape.data(), tape.size(), mode);
    // The choice of start matters only to a P6T, whose footer needs a number of pages; a cassette
    // image is written as the tape's bytes alone.
    TapeStart start = chooseStart(check, mode, 0, 0, 0, false);
    std::vector<unsigned char> out = tape;
    if (p6t)
        out = p6tBytes(tape.data(), tape.size(), p6tFor(tape.data(), tape.size(), mode, start.pages, p6tDefaultKeys));
    if ((next = cliWriteFile(program, s.outName, out)).stop)
        return next.status;
    // With the tape itself on standard output, the report goes to standard error so that the two
    // do not mix.
    bool toStdout = std::strcmp(s.outName, "-") == 0;
    const char *shown = toStdout ? "standard output" : s.outName;
    std::string keys = p6t ? ", " + counted(start.pages, "page", "pages") + ", keys CLOAD\\nRUN\\r" : "";
    for (std::size_t f = 0; f < made.size(); f++) {
        std::string which = made.size() > 1 ? "file " + std::to_string(f + 1) + " of " + std::to_string(made.size()) + ", " : "";
        std::fprintf(toStdout ? stderr : stdout, "%s: %s%s%s\n", shown, which.c_str(), made[f].c_str(),
                     f + 1 == made.size() ? keys.c_str() : "");
    }
    // The finished tape is judged as any other would be. What is found is a warning and the status
    // stays 0, since the tape has been made.
    for (const Problem &problem : allProblems(check))
        cliWarn(program, s.outName + std::string(": ") + describe(problem));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    CliLine line;
    Settings s;
    Next next = cliOptions(program, argc, argv, &line, &s, apply);
    if (next.stop)
        return next.status;
    const char *inName = line.inputs[0];
    Input input;
    if ((next = readInput(inName, &input)).stop)
        return next.status;
    // Looking a tape up in the known lists is done only with -v. A P6T is told from a cassette
    // image by bytes left over after tapeSize.
    if (input.tape && s.known.verbose) {
        KnownLists known;
        cliFindKnown(program, s.known, false, &known);
        bool p6t = input.tapeSize < input.bytes.size();
        cliIdentify(program, s.known, &known, inName, input.bytes.data(), input.bytes.size(),
                    input.recording ? fileWav : p6t ? fileP6t : fileCas);
    }
    if (input.tape) {
        // These options would have no effect on a listing, so they are refused rather than
        // ignored.
        if (s.mode != 0 || s.name != nullptr)
            return cliWrong(program, "-1, -2, -5 and -n are for making a tape; " + std::string(inName) +
                                         " is a tape already").status;
        if (s.outName != nullptr && (next = cliOutputIsInput(program, s.outName, line.inputs)).stop)
            return next.status;
        // An output named like a tape or another known kind is refused, because only text would go
        // into it. An ending that is not known is accepted.
        FileKind named = s.outName != nullptr ? kindOfName(s.outName) : fileUnknown;
        if (named != fileUnknown && named != fileListing)
            return cliWrong(program, std::string(inName) + " is a tape already, and its listing would go to " +
                                         s.outName + ": give -o OUT.txt").status;
        return listTape(inName, s, input);
    }
    return makeTape(inName, s, input);
}
