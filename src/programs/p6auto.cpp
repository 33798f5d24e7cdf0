// p6auto: turns a cassette image into a P6T tape that an emulator starts by
// itself: the BASIC mode, the answer to "How Many Pages?", then CLOAD and RUN
// typed for the user.
#include "cli/cli.h"
#include "cli/known.h"
#include "cli/options.h"
#include "formats/p6t.h"
#include "formats/wavread.h"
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

// One code for -f and --force, so apply needs a single case for both.
enum { optForce = 'f' };

static const CliOption options[] = {
    {'m', 'm', "mode", true},  {'1', '1', nullptr, false}, {'2', '2', nullptr, false},
    {'5', '5', nullptr, false}, {'p', 'p', "pages", true}, {'k', 'k', "keys", true},
    {'o', 'o', nullptr, true}, {optForce, 'f', "force", false}, P6_KNOWN_OPTIONS, {0, 0, nullptr, false}};

static const CliProgram program = {
    "p6auto",
    "usage: p6auto [-m MODE] [-p PAGES] [-k KEYS] [-f] [--hashpath DIR] [-v] [-o OUT.p6t]\n"
    "              FILE.cas|FILE.p6t\n",
    "  -1, -2, -5, -m MODE  BASIC mode 1, 2 or 5 (default: as MAME's software list\n"
    "             says for a known tape, else from the p6tape loader line)\n"
    "  -p PAGES   answer to \"How Many Pages?\", 1 to 4 (default: as the list says, else\n"
    "             the smallest that fits)\n"
    "  -k KEYS    keys to type (default: CLOAD\\nRUN\\r): printable ASCII, \\r for Return,\n"
    "             \\n for Return and a wait until the tape stops, \\\\ for a backslash\n"
    "  -f, --force  do what is refused otherwise: write a tape that will not load, and\n"
    "             replace the file the default name gives\n"
    "  -o FILE    output, - for standard output (default: the input's name with the\n"
    "             extension p6t, which replaces no file; needed for a P6T input)\n"
    P6_KNOWN_HELP
    "  --help, --version  this help, or the version\n"
    "Status: 0 written, 1 a wrong command line, an input that is no tape or will not\n"
    "load, a mode or pages that do not fit, or the output is the input, 2 the input\n"
    "cannot be read, the output cannot be written, or the default name would replace\n"
    "a file.\n",
    options,
    1,
    "input file",
    1,
    2,
    false,
    cliAnyOrder,
    nullptr,
};

// The keys as bytes, or why the machine cannot type them.
static std::string keysFrom(const char *text, std::string *out)
{
    // Looks at the text as given, before the escapes are resolved: a backslash followed by n
    // passes as two printable characters, while a real line feed is refused as 0x0A.
    for (const char *p = text; *p != '\0'; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c > 0x7E) {
            char why[200];
            std::snprintf(why, sizeof why,
                          "the keys hold the byte 0x%02X, which the machine's keyboard cannot "
                          "type: give printable ASCII, with \\r for Return and \\n for Return "
                          "and a wait",
                          c);
            return why;
        }
    }
    if (!unescapeKeys(text, out))
        return std::string("the keys may hold only the escapes \\r, \\n and \\\\: ") + text;
    return "";
}

// What the command line asks for. main later fills gaps from an old footer and from the software
// lists, so after that a value here need not be the user's own.
struct Settings {
    int mode = 0;   // 0 until given
    long pages = 0; // 0 until given
    std::string keys = p6tDefaultKeys;
    // Keeps keys the user typed apart from the default, even when both are the same text; only
    // keys not given may be replaced by those of an old footer.
    bool keysGiven = false;
    bool force = false;
    const char *outName = nullptr;
    KnownSettings known;
};

// Applies one option.
static Next apply(const CliGiven &given, Settings *s)
{
    std::string why;
    // Takes the mode and pages options, which therefore have no case below. True means the option
    // was one of these, and why then tells whether its argument was wrong.
    if (readModeOption(given.code, given.argument, &s->mode, &s->pages, &why))
        return why.empty() ? goOn() : cliWrong(program, why);
    switch (given.code) {
    case 'k':
        why = keysFrom(given.argument, &s->keys);
        if (!why.empty())
            return cliWrong(program, why);
        if (s->keys.empty())
            return cliWrong(program, "the keys must not be empty: the emulator types them to "
                                     "start the tape");
        // Measured after the escapes are resolved: the default, typed as 12 characters, counts as
        // 10 bytes, since \n and \r are one byte each.
        if (s->keys.size() > p6tMaxKeys)
            return cliWrong(program, "the keys are " + std::to_string(s->keys.size()) +
                                         " bytes; emulators type at most 63");
        s->keysGiven = true;
        break;
    case 'o':
        s->outName = given.argument;
        break;
    case optHashpath:
    case 'v':
        applyKnownOption(given, &s->known);
        break;
    case optForce:
        s->force = true;
        break;
    }
    return goOn();
}

// Prints keys with the line ends spelled as the -k option takes them.
static std::string spelled(const std::string &text)
{
    std::string out;
    for (char c : text)
        out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    return out;
}

// Says what keeps the tape from loading and starting; true when nothing
// is to be written.
static bool refuseProblems(const char *inName, const std::string &target, const TapeCheck &check, bool force)
{
    // The problems are listed with or without force; force changes the heading and the result, so
    // the user still learns what is wrong with a tape that gets written.
    std::vector<Problem> problems = allProblems(check);
    if (problems.empty())
        return false;
    if (force)
        std::fprintf(stderr, "p6auto: %s is written although %s will not load completely and start:\n",
                     target == "-" ? "standard output" : target.c_str(), inName);
    else
        std::fprintf(stderr, "p6auto: %s will not load completely and start:\n", inName);
    for (const Problem &problem : problems)
        std::fprintf(stderr, "  problem: %s\n", describe(problem).c_str());
    if (!force)
        std::fprintf(stderr, "p6auto: nothing written; -f writes it all the same\n");
    return !force;
}

// The mode and pages to start with, checked against the tape; stops after
// saying what does not fit.
static Next chooseStartOf(const char *inName, const TapeCheck &check, const P6tFooter *old,
                         const Settings &s, TapeStart *start)
{
    // Null for a tape on which no file was found; the checks below that need a first file are then
    // passed over.
    const FileCheck *first = check.files.empty() ? nullptr : &check.files[0];
    bool ours = first != nullptr && first->loader.exec;
    *start = chooseStart(check, static_cast<int>(s.mode), 0, old != nullptr ? old->mode : 0, 0, false);
    // Still 0 when neither the settings, nor the old footer, nor the tape gave a mode. Guessing
    // one is refused, since the footer has to name it.
    if (start->mode == 0)
        return cliFail(program, 1, std::string(inName) +
                                       " has no p6tape loader line, so its BASIC mode is not "
                                       "known: give it with -m MODE");
    // Compares the final mode with the loader line's, wherever the final one came from: a loader
    // line for mode 2 with -m 5 stops here unless -f is given.
    if (ours && start->mode != first->loader.mode && !s.force)
        return cliFail(program, 1,
                       "the loader line of " + std::string(inName) + " is for mode " +
                           std::to_string(first->loader.mode) + "; started in mode " +
                           std::to_string(start->mode) +
                           " the program lands at the wrong address (-f writes it all the same)");
    // No number of pages was asked for, so the one chooseStart put into start stands, and the
    // checks below, which are for a number from outside, are not needed.
    if (s.pages == 0)
        return goOn();
    start->pages = static_cast<int>(s.pages);
    // Can only be tested now, because which numbers fit depends on the mode chosen above.
    if (!pagesFit(start->mode, start->pages))
        return cliWrong(program, pagesFault(start->mode, start->pages));
    if (first != nullptr && (ours || first->basic.lines > 0)) {
        // A copy, since askPages changes the file's check for the number asked for and the
        // caller's check must stay as it is. Only a shortage of pages counts here; the other
        // problems have been through refuseProblems already.
        FileCheck asked = *first;
        askPages(&asked, start->pages);
        for (const Problem &problem : asked.problems)
            if (problem.kind == problemPagesShort)
                return cliFail(program, 1, describe(problem, wordedAsWarning));
    }
    return goOn();
}

} // namespace

int main(int argc, char *argv[])
{
    CliLine line;
    Settings settings;
    // Calls apply for the options and fills both line and settings. As in the calls below, stop
    // means that the program ends now with next.status.
    Next next = cliOptions(program, argc, argv, &line, &settings, apply);
    if (next.stop)
        return next.status;
    const char *inName = line.inputs[0];

    std::vector<unsigned char> bytes;
    std::string why;
    // The result doubles as the exit status: 2 for an input that cannot be read or is too large.
    int read = readTapeFile(inName, &bytes, &why);
    if (read != 0)
        return cliFail(program, read, why).status;
    // A P6T already: its tape gets a new footer, which must not replace it.
    std::size_t size = bytes.size();
    // From here on two lengths are in use: bytes.size() is the whole input, size only the tape in
    // front of an old footer. With a footer at offset 4900 in 5000 bytes, size is 4900. What is
    // checked as a tape and written out goes by size, or the old footer would be taken for tape
    // data and copied into the new file.
    P6tFooter old;
    bool p6t = findP6t(bytes.data(), bytes.size(), &old, &why);
    if (p6t)
        size = old.offset;
    // What it was made with stays, unless the command line says otherwise.
    if (p6t && old.valid && !settings.keysGiven && !old.keys.empty() && old.keys.size() <= p6tMaxKeys)
        settings.keys = old.keys;
    const unsigned char *tape = bytes.data();
    FileProbe probe = probeFile(inName, tape, bytes.size());
    // Kinds that are recognised but not accepted get a message naming them, before the more
    // general test below.
    if (probe.kind == fileWav || probe.kind == fileRom || probe.kind == fileListing)
        return cliFail(program, 1, notTaken(inName, probe, "a tape")).status;
    why = notATape(inName, tape, size);
    if (!why.empty())
        return cliFail(program, 1, why).status;
    std::string target = settings.outName != nullptr ? settings.outName : withExtension(inName, "p6t");
    // Without -o, game.p6t would get its own name as output. Asked before the general test that
    // follows, so the message can say to use -o; -f does not lift it.
    if (p6t && settings.outName == nullptr && sameFile(inName, target.c_str()))
        return cliFail(program, 1, std::string(inName) +
                                       " is a P6T tape already, and its new tape would replace "
                                       "it: give -o OUT.p6t").status;
    if ((next = cliOutputIsInput(program, target.c_str(), line.inputs)).stop)
        return next.status;
    static const FileKind writes[] = {fileP6t, fileUnknown};
    // Only a name the user gave needs this test; the derived one has the extension p6t by
    // construction.
    if (settings.outName != nullptr && (next = cliOutputKind(program, settings.outName, writes)).stop)
        return next.status;
    // Only the derived name is protected from replacing a file, and -f lifts that. A name given
    // with -o was chosen by the user and is not asked about.
    if (settings.outName == nullptr && (next = cliDerivedOutput(program, inName, target, settings.force)).stop)
        return next.status;

    // A known tape starts as its list says, unless the command line says otherwise.
    KnownLists known;
    cliFindKnown(program, settings.known, false, &known);
    std::vector<KnownMatch> matches =
        cliIdentify(program, settings.known, &known, inName, tape, bytes.size(), p6t ? fileP6t : fileCas);
    std::string source;
    int listMode = 0, listPages = 0;
    // The list is asked only when neither mode nor pages were given: -p 2 alone already keeps it
    // out, so a list's mode is never combined with the user's pages. Its answer goes where a typed
    // one would be and meets the same checks in chooseStartOf.
    if (settings.mode == 0 && settings.pages == 0 && knownAnswer(matches, &listMode, &listPages, &source)) {
        settings.mode = listMode;
        settings.pages = listPages;
        source = " (" + source + ")";
    } else {
        // Emptied so that the closing line does not name a list whose answer was not used.
        source.clear();
    }
    // Comes after the list has been asked, because the check takes the mode into account; 0 means
    // that none is settled yet.
    TapeCheck check = checkTape(tape, size, static_cast<int>(settings.mode));
    if (refuseProblems(inName, target, check, settings.force))
        return 1;
    TapeStart start;
    // The old footer is passed on only when it was found valid; otherwise its mode must not count.
    if ((next = chooseStartOf(inName, check, p6t && old.valid ? &old : nullptr, settings, &start)).stop)
        return next.status;
    P6tFooter footer = p6tFor(tape, size, start.mode, start.pages, settings.keys);
    // With two blocks for each file, 127 files make 254 and fit, while 128 make 256 and are
    // refused.
    if (footer.blocks.size() > 255)
        return cliFail(program, 1, std::string(inName) + " holds " + std::to_string(check.files.size()) +
                                       " files; a P6T holds at most 255 blocks, two for each file: split the tape").status;
    // The first step that writes anything, so each refusal above leaves the target as it was.
    if ((next = cliWriteFile(program, target.c_str(), p6tBytes(tape, size, footer))).stop)
        return next.status;
    // When the tape itself goes to standard output, the summary moves to standard error, or its
    // text would end up among the tape's bytes.
    bool toStdout = target == "-";
    std::fprintf(toStdout ? stderr : stdout, "%s: mode %d, %s%s, keys %s, %s; needs %s\n",
                 toStdout ? "standard output" : target.c_str(), start.mode,
                 counted(start.pages, "page", "pages").c_str(), source.c_str(), spelled(settings.keys).c_str(),
                 counted(static_cast<long>(footer.blocks.size()), "block", "blocks").c_str(), machineFor(start.mode));
    return 0;
}
