// p6auto: turns a cassette image into a P6T tape that an emulator starts by
// itself: the BASIC mode, the answer to "How Many Pages?", then CLOAD and RUN
// typed for the user.
#include "cli.h"
#include "files.h"
#include "options.h"
#include "p6t.h"
#include "tape.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Turns one cassette image, or the tape part of an existing P6T, into a P6T whose footer says how
// an emulator starts it. main parses the command line into Settings through apply, reads the
// input, cuts off an old footer, and has the tape model judge what is left. It then settles the
// mode before the pages, because which page answers exist and fit depends on the mode. Last it
// builds the footer and writes tape and footer together. A failing step returns its exit status
// before anything is written.
enum { optForce = 'f' };

// The last field is true for options that take an argument, and the row of zeros closes the table.
static const CliOption options[] = {
    {'m', 'm', nullptr, true}, {'p', 'p', nullptr, true}, {'k', 'k', nullptr, true},
    {'o', 'o', nullptr, true}, {optForce, 'f', nullptr, false}, {0, 0, nullptr, false}};

static const CliProgram program = {
    "p6auto",
    "usage: p6auto [-m MODE] [-p PAGES] [-k KEYS] [-f] [-o OUT.p6t] FILE.cas|FILE.p6t\n",
    "  -m MODE    BASIC mode 1, 2 or 5 (default: from the p6tape loader line)\n"
    "  -p PAGES   answer to \"How Many Pages?\", 1 to 4 (default: the smallest that fits)\n"
    "  -k KEYS    keys to type (default: CLOAD\\nRUN\\r): printable ASCII, \\r for Return,\n"
    "             \\n for Return and a wait until the tape stops, \\\\ for a backslash\n"
    "  -f         write the tape even when it will not load\n"
    "  -o FILE    output, - for standard output (default: the input's name with the\n"
    "             extension p6t; needed for a P6T input)\n"
    "  --help, --version  this help, or the version\n",
    options,
    1,
    "input file",
    1,
};

// The keys as bytes, or why the machine cannot type them.
static std::string keysFrom(const char *text, std::string *out)
{
    // The text is checked before unescaping, while \r and \n are still a backslash and a letter.
    // Afterwards they would be control bytes below 0x20 and be refused.
    for (const char *p = text; *p != '\0'; p++) {
        // Without the cast a byte such as 0xE9 could be a negative char, and the message would
        // print it as 0xFFFFFFE9.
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

// What the command line asks for. keys starts with the default, so keysGiven is needed to tell a
// typed -k from that default: an old footer's keys may replace the default but not a typed -k.
struct Settings {
    long mode;  // 0 until given
    long pages; // 0 until given
    std::string keys = p6tDefaultKeys;
    bool keysGiven;
    bool force;
    const char *outName;
};

// Applies one option; returns -1 when the run goes on, else the exit status.
static int apply(const CliGiven &given, Settings *s)
{
    std::string why;
    switch (given.code) {
    case 'm':
        // The range 1 to 5 lets 3 and 4 through, so they are refused separately.
        if (!parseNumber(given.argument, 1, 5, &s->mode) || s->mode == 3 || s->mode == 4)
            return cliWrong(program, std::string("the mode must be 1, 2 or 5, the modes p6tape "
                                                 "writes, not ") + given.argument);
        break;
    case 'p':
        if (!parseNumber(given.argument, 1, 4, &s->pages))
            return cliWrong(program, std::string("the pages must be 1 to 4, not ") + given.argument);
        break;
    case 'k':
        why = keysFrom(given.argument, &s->keys);
        if (!why.empty())
            return cliWrong(program, why);
        // Both length checks look at the unescaped keys, so an escape counts as one byte:
        // CLOAD\nRUN\r is 12 characters on the command line but 10 bytes here.
        if (s->keys.empty())
            return cliWrong(program, "the keys must not be empty: the emulator types them to "
                                     "start the tape");
        if (s->keys.size() > p6tMaxKeys)
            return cliWrong(program, "the keys are " + std::to_string(s->keys.size()) +
                                         " bytes; emulators type at most 63");
        s->keysGiven = true;
        break;
    case 'o':
        s->outName = given.argument;
        break;
    case optForce:
        s->force = true;
        break;
    }
    return -1;
}

// Prints keys with the line ends spelled as the -k option takes them.
static std::string spelled(const std::string &text)
{
    std::string out;
    // The std::string in the last branch gives the whole expression one type, so a plain character
    // is appended as text like the two escapes.
    for (char c : text)
        out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    return out;
}

int main(int argc, char *argv[])
{
    CliLine line;
    // Same convention as apply: a status of 0 or more ends the run with that status, and a
    // negative one lets it go on.
    int status = cliParse(program, argc, argv, &line);
    if (status >= 0)
        return status;
    // Static storage matters here: it zeroes mode, pages, keysGiven, force and outName, which have
    // no initialisers of their own. The tests for "not given" below rely on those zeros.
    static Settings settings;
    // Options apply in the order given, so a later one replaces an earlier one: -m 1 -m 2 leaves
    // mode 2.
    for (const CliGiven &given : line.options)
        if ((status = apply(given, &settings)) >= 0)
            return status;
    const char *inName = line.inputs[0];
    long &mode = settings.mode;
    long &pages = settings.pages;
    bool force = settings.force;

    std::vector<unsigned char> bytes;
    std::string why;
    int read = readTapeFile(inName, &bytes, &why);
    if (read != 0)
        return cliFail(program, read, why);
    // A P6T already: its tape gets a new footer, which must not replace it.
    std::size_t size = bytes.size();
    P6tFooter old;
    bool p6t = findP6t(bytes.data(), bytes.size(), &old, &why);
    // From here on size, not bytes.size(), is the length of the tape. Using the full length would
    // treat the old footer as tape bytes.
    if (p6t)
        size = old.offset;
    // What it was made with stays, unless the command line says otherwise.
    if (p6t && old.valid && !settings.keysGiven && !old.keys.empty() &&
        old.keys.size() <= p6tMaxKeys)
        settings.keys = old.keys;
    // Points into bytes, which must not grow or be reassigned while tape is in use.
    const unsigned char *tape = bytes.data();
    why = notATape(inName, tape, size);
    if (!why.empty())
        return cliFail(program, 1, why);
    std::string target = settings.outName != nullptr ? settings.outName : withExtension(inName, "p6t");
    // An input already named .p6t gets its own name back from withExtension. An output named with
    // -o is compared with the inputs in the next check instead.
    if (p6t && settings.outName == nullptr && sameFile(inName, target.c_str()))
        return cliFail(program, 1, std::string(inName) +
                                       " is a P6T tape already, and its new tape would replace "
                                       "it: give -o OUT.p6t");
    if (target != "-" && cliOutputIsInput(program, target.c_str(), line.inputs))
        return 1;

    TapeCheck check = checkTape(tape, size);
    std::vector<std::string> problems;
    tapeProblems(check, &problems);
    for (const FileCheck &file : check.files)
        fileProblems(file, &problems);
    // Problems go to stderr because stdout may carry the tape itself. With -f they are still
    // listed, but the run goes on.
    if (!problems.empty()) {
        std::fprintf(stderr, "p6auto: %s%s will not load completely and start:\n", inName,
                     force ? " is written although it" : "");
        for (const std::string &text : problems)
            std::fprintf(stderr, "  problem: %s\n", text.c_str());
        if (!force) {
            std::fprintf(stderr, "p6auto: nothing written; -f writes it all the same\n");
            return 1;
        }
    }

    // first may be null, so the code below reaches through it only after ours has been found true.
    const FileCheck *first = check.files.empty() ? nullptr : &check.files[0];
    bool ours = first != nullptr && first->loader.exec;
    // The old footer's mode counts only when -m is absent and the first file has no EXEC loader,
    // since such a loader names its mode itself.
    if (mode == 0 && !ours && p6t && old.valid &&
        (old.mode == 1 || old.mode == 2 || old.mode == 5))
        mode = old.mode;
    if (mode == 0) {
        if (!ours)
            return cliFail(program, 1, std::string(inName) +
                                           " has no p6tape loader line, so its BASIC mode is not "
                                           "known: give it with -m MODE");
        mode = first->loader.mode;
    } else if (ours && mode != first->loader.mode && !force) {
        // Reached when -m contradicts the loader. With -f this branch is skipped and the mode from
        // -m stands.
        return cliFail(program, 1,
                       "the loader line of " + std::string(inName) + " is for mode " +
                           std::to_string(first->loader.mode) + "; started in mode " +
                           std::to_string(mode) +
                           " the program lands at the wrong address (-f writes it all the same)");
    }
    // Holds the page answers that keep the program inside BASIC's text area, smallest first. count
    // stays 0 for a tape without a loader line, where no fit can be worked out.
    int fitting[4];
    int count = ours && !first->pastTop ? fittingPages(static_cast<int>(mode), first->last, fitting)
                                        : 0;
    if (pages == 0) {
        // Without -p the smallest fitting answer is taken, or 1 when none is known to fit.
        pages = count > 0 ? fitting[0] : 1;
    } else if (textEnd(static_cast<int>(mode), static_cast<int>(pages)) < 0) {
        // textEnd gives -1 for an answer that the mode does not have, so a -p value is refused
        // here before its text area is compared with the program.
        return cliWrong(program, "mode " + std::to_string(mode) + " has only 1 or 2 pages, not " +
                                     std::to_string(pages));
    } else if (ours && count > 0 && pages > fitting[count - 1]) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "with %ld pages BASIC's text area ends at 0x%04lX, before the program's end "
                      "at 0x%04lX: answer %d",
                      pages, textEnd(static_cast<int>(mode), static_cast<int>(pages)), first->last,
                      fitting[0]);
        // The range is added only when several answers fit: 1 and 2 end the message with "answer 1
        // to 2", a lone 1 with "answer 1".
        return cliFail(program, 1, text + (count > 1 ? " to " + std::to_string(fitting[count - 1])
                                                     : std::string()));
    }

    P6tFooter footer = p6tFor(tape, size, static_cast<int>(mode), static_cast<int>(pages), settings.keys);
    // At two blocks for each file, 127 files make 254 blocks and still fit, while 128 would need
    // 256.
    if (footer.blocks.size() > 255)
        return cliFail(program, 1, std::string(inName) + " holds " +
                                       std::to_string(check.files.size()) +
                                       " files; a P6T holds at most 255 blocks, two for each "
                                       "file: split the tape");
    status = cliWriteFile(program, target.c_str(), p6tBytes(tape, size, footer));
    if (status != 0)
        return status;
    bool toStdout = target == "-";
    // When the tape goes to stdout the summary moves to stderr, or its text would end up among the
    // tape's bytes.
    std::fprintf(toStdout ? stderr : stdout,
                 "%s: mode %ld, %ld page%s, keys %s, %zu block%s; needs %s\n",
                 toStdout ? "standard output" : target.c_str(), mode, pages,
                 pages == 1 ? "" : "s", spelled(settings.keys).c_str(), footer.blocks.size(),
                 footer.blocks.size() == 1 ? "" : "s", machineFor(static_cast<int>(mode)));
    return 0;
}
