// p6auto: turns a cassette image into a P6T tape that an emulator starts by
// itself: the BASIC mode, the answer to "How Many Pages?", then CLOAD and RUN
// typed for the user.
#include "files.h"
#include "options.h"
#include "p6t.h"
#include "tape.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

static const char usage[] =
    "usage: p6auto [-m MODE] [-p PAGES] [-k KEYS] [-f] [-o OUT.p6t] FILE.cas\n";

static const char *inName;
static const char *outName;
static long mode;  // 0 until given
static long pages; // 0 until given
static std::string keys = p6tDefaultKeys;
static bool force;

enum { optHelp = 256, optVersion };
static const LongOption words[] = {
    {"help", false, optHelp}, {"version", false, optVersion}, {nullptr, false, 0}};

// Says in one line what is wrong with the command line.
static int wrongLine(const std::string &text)
{
    std::fprintf(stderr, "p6auto: %s\n", text.c_str());
    return 1;
}

static const char seeHelp[] = "; see p6auto --help";

// Turns \r, \n and \\ in text into the bytes they name; false for any other
// escape.
static bool unescape(const char *text, std::string *out)
{
    out->clear();
    for (const char *p = text; *p != '\0'; p++) {
        if (*p != '\\') {
            *out += *p;
            continue;
        }
        p++;
        if (*p == 'r')
            *out += '\r';
        else if (*p == 'n')
            *out += '\n';
        else if (*p == '\\')
            *out += '\\';
        else
            return false;
    }
    return true;
}

// Applies the options and takes the one input name. Returns -1 when the run
// goes on, else the exit status.
static int readCommandLine(int argc, char *argv[])
{
    OptionScanner scan;
    startOptions(&scan);
    for (;;) {
        switch (nextOption(&scan, argc, argv, "m:p:k:o:fh", words)) {
        case -1:
            if (scan.index >= argc)
                return -1;
            if (inName != nullptr || (scan.endSeen && scan.index + 1 < argc))
                return wrongLine(std::string("only one input file can be given, not also ") +
                                 argv[inName != nullptr ? scan.index : scan.index + 1]);
            inName = argv[scan.index++];
            break;
        case 'm':
            if (!parseNumber(scan.argument, 1, 6, &mode))
                return wrongLine(std::string("the mode must be 1 to 6, not ") + scan.argument);
            break;
        case 'p':
            if (!parseNumber(scan.argument, 1, 4, &pages))
                return wrongLine(std::string("the pages must be 1 to 4, not ") + scan.argument);
            break;
        case 'k':
            if (!unescape(scan.argument, &keys))
                return wrongLine(std::string("the keys may hold only the escapes \\r, \\n and "
                                             "\\\\: ") +
                                 scan.argument);
            if (keys.empty())
                return wrongLine("the keys must not be empty: the emulator types them to start "
                                 "the tape");
            if (keys.size() > p6tMaxKeys)
                return wrongLine("the keys are " + std::to_string(keys.size()) +
                                 " bytes; emulators type at most 63");
            break;
        case 'o':
            outName = scan.argument;
            break;
        case 'f':
            force = true;
            break;
        case 'h':
        case optHelp:
            std::printf("%s", usage);
            std::printf("  -m MODE    BASIC mode 1 to 6 (default: from the p6tape loader line)\n"
                        "  -p PAGES   answer to \"How Many Pages?\" (default: the smallest that "
                        "fits)\n"
                        "  -k KEYS    keys to type, with \\r and \\n (default: "
                        "CLOAD\\nRUN\\r)\n"
                        "  -f         write the tape even when it will not load\n"
                        "  -o FILE    output, - for standard output (default: the input's name "
                        "with the extension p6t)\n");
            return 0;
        case optVersion:
            std::printf("p6auto 1.0.1\n");
            return 0;
        default:
            if (scan.missing)
                return wrongLine(std::string("option -") + static_cast<char>(scan.error) +
                                 " needs an argument" + seeHelp);
            if (scan.error == '-')
                return wrongLine(std::string("unknown option ") + scan.word + seeHelp);
            return wrongLine(std::string("unknown option -") + static_cast<char>(scan.error) + seeHelp);
        }
    }
}

// Prints keys with the line ends spelled as the -k option takes them.
static std::string spelled(const std::string &text)
{
    std::string out;
    for (char c : text)
        out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    return out;
}

int main(int argc, char *argv[])
{
    int status = readCommandLine(argc, argv);
    if (status >= 0)
        return status;
    if (inName == nullptr)
        return wrongLine(std::string("no input file given") + seeHelp);

    std::vector<unsigned char> bytes;
    std::string why;
    int read = readTapeFile(inName, &bytes, &why);
    if (read != 0) {
        std::fprintf(stderr, "p6auto: %s\n", why.c_str());
        return read;
    }
    // A P6T already: its tape gets a new footer.
    std::size_t size = bytes.size();
    P6tFooter old;
    if (findP6t(bytes.data(), bytes.size(), &old, &why))
        size = old.offset;
    const unsigned char *tape = bytes.data();
    why = notATape(inName, tape, size);
    if (!why.empty()) {
        std::fprintf(stderr, "p6auto: %s\n", why.c_str());
        return 1;
    }

    TapeCheck check = checkTape(tape, size);
    std::vector<std::string> problems;
    tapeProblems(check, &problems);
    for (const FileCheck &file : check.files)
        fileProblems(file, &problems);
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

    const FileCheck *first = check.files.empty() ? nullptr : &check.files[0];
    bool ours = first != nullptr && first->loader.ours;
    if (mode == 0) {
        if (!ours) {
            std::fprintf(stderr, "p6auto: %s has no p6tape loader line, so its BASIC mode is "
                                 "not known: give it with -m MODE\n",
                         inName);
            return 1;
        }
        mode = first->loader.mode;
    } else if (ours && mode != first->loader.mode && !force) {
        std::fprintf(stderr, "p6auto: the loader line of %s is for mode %d; started in mode %ld "
                             "the program lands at the wrong address (-f writes it all the "
                             "same)\n",
                     inName, first->loader.mode, mode);
        return 1;
    }
    int fitting[4];
    int count = ours && !first->pastTop ? fittingPages(static_cast<int>(mode), first->last, fitting)
                                        : 0;
    if (pages == 0) {
        pages = count > 0 ? fitting[0] : 1;
    } else if (textEnd(static_cast<int>(mode), static_cast<int>(pages)) < 0 && mode != 3 &&
               mode != 4 && mode != 6) {
        return wrongLine("mode " + std::to_string(mode) + " has only 1 or 2 pages, not " +
                         std::to_string(pages));
    } else if (ours && count > 0 && pages > fitting[count - 1]) {
        std::fprintf(stderr, "p6auto: with %ld pages BASIC's text area ends at 0x%04lX, before "
                             "the program's end at 0x%04lX: answer %d%s\n",
                     pages, textEnd(static_cast<int>(mode), static_cast<int>(pages)), first->last,
                     fitting[0], count > 1 ? (" to " + std::to_string(fitting[count - 1])).c_str() : "");
        return 1;
    }

    P6tFooter footer = p6tFor(tape, size, static_cast<int>(mode), static_cast<int>(pages), keys);
    if (footer.blocks.size() > 255) {
        std::fprintf(stderr, "p6auto: %s holds %zu files; a P6T holds at most 255 blocks, two for "
                             "each file: split the tape\n",
                     inName, check.files.size());
        return 1;
    }
    std::vector<unsigned char> out = p6tBytes(tape, size, footer);
    std::string target = outName != nullptr ? outName : withExtension(inName, "p6t");
    OutFile file;
    if (outOpen(&file, target.c_str()) != 0) {
        std::fprintf(stderr, "p6auto: %s: %s\n", target.c_str(), std::strerror(file.error));
        return 2;
    }
    if (!outWrite(&file, out.data(), out.size())) {
        outAbort(&file);
        std::fprintf(stderr, "p6auto: %s: %s\n", target.c_str(), std::strerror(file.error));
        return 2;
    }
    if (outCommit(&file) != 0) {
        std::fprintf(stderr, "p6auto: %s: %s\n", target.c_str(), std::strerror(file.error));
        return 2;
    }
    std::fprintf(file.toStdout ? stderr : stdout,
                 "%s: mode %ld, %ld page%s, keys %s, %zu block%s; needs %s\n",
                 file.toStdout ? "standard output" : target.c_str(), mode, pages,
                 pages == 1 ? "" : "s", spelled(keys).c_str(), footer.blocks.size(),
                 footer.blocks.size() == 1 ? "" : "s", machineFor(static_cast<int>(mode)));
    return 0;
}
