/*
 * Turns a program's argv into a CliLine, checks the names of its output files and writes them,
 * with failures reported on standard error. cliParse builds the scanner's table from the program's
 * option rows, lets scanOptions fill the line, then checks the number of names. A step that can
 * stop the program returns a Next; when stop is set its message is already out and its status is
 * final, so the caller only passes it on. The progress functions share one CliProgress and run in
 * the order start, update, end.
 */
#include "cli/cli.h"

#include "cli/options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// A const at this scope would be private to this file; the extern declaration in cli.h is what
// lets the programs link to it, so that include must stay.
const char familyVersion[] = P6TAPE_VERSION;

namespace {

// The scanner's view of the options: their letters, and their words.
struct Table {
    // One letter per option, with ':' behind those that take an argument: v without one and o with
    // one give "vo:".
    std::string letters;
    std::vector<LongOption> words;
};

Table tableOf(const CliOption *options)
{
    Table table;
    for (const CliOption *o = options; o->code != 0; o++) {
        if (o->letter != 0) {
            table.letters += static_cast<char>(o->letter);
            if (o->takesArgument)
                table.letters += ':';
        }
        if (o->word != nullptr)
            table.words.push_back({o->word, o->takesArgument, o->code});
    }
    // The scanner gets a bare pointer to the words and no count, so a row without a word has to
    // end them.
    table.words.push_back({nullptr, false, 0});
    return table;
}

// Gives nullptr for a code that no row has. A code of 0 cannot be looked up, as it ends the rows.
const CliOption *byCode(const CliOption *options, int code)
{
    for (const CliOption *o = options; o->code != 0; o++)
        if (o->code == code)
            return o;
    return nullptr;
}

// What went wrong in the scanner, in words.
std::string scanError(const OptionScanner &scan)
{
    // An error of '-' means a word, which is cut at its "=": "--rate=5" is named as "--rate". Any
    // other value is the letter itself.
    std::string option = scan.error == '-' ? std::string(scan.word, std::strcspn(scan.word, "="))
                                           : std::string("-") + static_cast<char>(scan.error);
    if (scan.missing)
        return "option " + option + " needs an argument";
    if (scan.error == '-' && scan.wordKnown)
        return "option " + option + " takes no argument";
    // A word no program knows, as it was given.
    return "unknown option " + (scan.error == '-' ? std::string(scan.word) : option);
}

} // namespace

Next cliWrong(const CliProgram &program, const std::string &text)
{
    std::fprintf(stderr, "%s: %s\n%s", program.name, text.c_str(), program.usage);
    return stopWith(program.wrongStatus);
}

Next cliFail(const CliProgram &program, int status, const std::string &text)
{
    std::fprintf(stderr, "%s: %s\n", program.name, text.c_str());
    return stopWith(status);
}

Next cliFileFail(const CliProgram &program, const std::string &text)
{
    return cliFail(program, program.fileStatus, text);
}

void cliWarn(const CliProgram &program, const std::string &text)
{
    std::fprintf(stderr, "%s: warning: %s\n", program.name, text.c_str());
}

void cliHelp(const CliProgram &program)
{
    std::printf("%s%s", program.usage, program.help);
}

namespace {

// Tells the program what was wrong, where it says more of it, then the
// family's line.
Next wrong(const CliProgram &program, const CliWrong &what, const std::string &text)
{
    if (program.sayWrong != nullptr) {
        program.sayWrong(what);
        // Standard output may be buffered and standard error is not; without the flush, the
        // family's line could come out ahead of what sayWrong printed.
        std::fflush(stdout);
    }
    return cliWrong(program, text);
}

// One scan: options until the first argument that is not one, or, in any
// order, to the end with the names in between. Stops at --help, --version
// and what is wrong.
Next scanOptions(const CliProgram &program, const Table &table, OptionScanner *scan, int argc,
                 char *argv[], bool namesBetween, CliLine *line)
{
    for (;;) {
        // Once "--" is seen, the any-order scan asks the scanner no more, so a name such as
        // "-x.cas" behind it lands in inputs and is not read as an option.
        int code = scan->endSeen && namesBetween
                       ? -1
                       : nextOption(scan, argc, argv, table.letters.c_str(), table.words.data());
        if (code == -1) {
            // Here -1 means either the end of argv or a name at scan->index. Names in between are
            // stepped over by hand so that the scan goes on: "a.wav -v b.wav" gives two inputs and
            // one option.
            if (!namesBetween || scan->index >= argc)
                return goOn();
            line->inputs.push_back(argv[scan->index++]);
            continue;
        }
        // Acts as soon as it is reached: a wrong option before --help stops the program first, one
        // after it is never looked at.
        if (code == optionHelp) {
            cliHelp(program);
            return stopWith(0);
        }
        if (code == optionVersion) {
            std::printf("%s %s\n", program.name, familyVersion);
            return stopWith(0);
        }
        if (code == '?') {
            CliWrong what{scan->missing ? cliMissingArgument : cliUnknownOption, scan->error, {}};
            return wrong(program, what, scanError(*scan));
        }
        const CliOption *option = byCode(program.options, code);
        CliGiven given;
        given.code = code;
        // The row decides, not the scanner's field, so a plain flag reaches apply with nullptr
        // whatever scan->argument holds.
        given.argument = option != nullptr && option->takesArgument ? scan->argument : nullptr;
        // For a letter the code is the letter, so it is spelled from the code and not from the
        // word, which may hold several: the f of "-vf" becomes "-f".
        given.spelled = scan->word[1] == '-' ? std::string(scan->word, std::strcspn(scan->word, "="))
                                             : std::string("-") + static_cast<char>(code);
        line->options.push_back(given);
    }
}

} // namespace

// With cliAroundInput, "-v in.cas -o out" is read in two scans: the first takes -v and stops at
// in.cas, which becomes the input, and the second takes -o out. Otherwise a single scan collects
// options and names together. *line is emptied first, so nothing of an earlier call stays; its
// inputs point into argv.
Next cliParse(const CliProgram &program, int argc, char *argv[], CliLine *line)
{
    *line = CliLine{};
    Table table = tableOf(program.options);
    OptionScanner scan;
    startOptions(&scan);
    bool around = program.scanning == cliAroundInput;
    Next next = scanOptions(program, table, &scan, argc, argv, !around, line);
    if (next.stop)
        return next;
    if (around) {
        // The first name, then the options after it; a second "--" ends
        // that scan too, and what is left is more than one input.
        if (scan.index < argc)
            line->inputs.push_back(argv[scan.index]);
        // With no name given this goes one past argc, which is why the tests below ask for less
        // than argc and not for inequality.
        scan.index++;
        if (scan.index < argc) {
            // A "--" before the name covers the name alone: in "-- -x.cas -v" the -v is still to
            // be read as an option.
            scan.endSeen = false;
            next = scanOptions(program, table, &scan, argc, argv, false, line);
            if (next.stop)
                return next;
        }
        if (scan.index < argc) {
            // All leftover arguments go to sayWrong, while the family's line names just the first
            // of them.
            CliWrong what{cliExtraArgument, 0, {}};
            for (int i = scan.index; i < argc; i++)
                what.rest.push_back(argv[i]);
            return wrong(program, what,
                         std::string("only one ") + program.inputs + " can be given, not also " + argv[scan.index]);
        }
    }
    if (line->inputs.empty() && !program.noInputsAllowed)
        return wrong(program, CliWrong{cliNoInput, 0, {}}, std::string("no ") + program.inputs + " given");
    // Two names can get here from the any-order scan alone, as the other way puts at most one in
    // inputs. This goes straight to cliWrong, without sayWrong.
    if (program.maxInputs == 1 && line->inputs.size() > 1)
        return cliWrong(program, std::string("only one ") + program.inputs +
                                     " can be given, not also " + line->inputs[1]);
    return goOn();
}

Next cliOutputIsInput(const CliProgram &program, const char *out,
                      const std::vector<const char *> &inputs, const char *option)
{
    if (std::strcmp(out, "-") == 0)
        return goOn();
    for (const char *in : inputs)
        if (sameFile(in, out))
            return cliFail(program, program.wrongStatus,
                           std::string(out) + " is the input " + in + "; it is left as it is: give " +
                               option + " another name");
    return goOn();
}

Next cliOutputKind(const CliProgram &program, const char *out, const FileKind *writes, const char *option)
{
    FileKind named = kindOfName(out);
    if (named == fileUnknown)
        return goOn();
    std::string names, give;
    for (const FileKind *w = writes; *w != fileUnknown; w++) {
        if (*w == named)
            return goOn();
        // Looks one entry ahead for the end of the list to choose the joint: three kinds read "A,
        // B or C", two "A or B", and a single one stands alone, since the first entry gets no
        // joint even when it is also the last.
        bool last = w[1] == fileUnknown;
        names += std::string(w == writes ? "" : last ? " or " : ", ") + kindName(*w);
        give += std::string(w == writes ? "" : " or ") + option + " OUT." + kindExtension(*w);
    }
    return cliFail(program, program.wrongStatus,
                   std::string(out) + " names " + kindName(named) + ", and " + program.name + " writes " + names +
                       " there: give " + give);
}

Next cliOutputsClash(const CliProgram &program, const char *a, const char *optionA, const char *b,
                     const char *optionB)
{
    if (std::strcmp(a, "-") == 0 || std::strcmp(b, "-") == 0 || !sameTarget(a, b))
        return goOn();
    return cliFail(program, program.wrongStatus,
                   std::string(a) + " is given to both " + optionA + " and " + optionB +
                       ": give each its own name");
}

Next cliCheckOutput(const CliProgram &program, const char *target)
{
    // outCheck gives 0 or an errno value, which strerror puts into words.
    int error = outCheck(target);
    if (error == 0)
        return goOn();
    return cliFileFail(program, std::string(target) + ": " + std::strerror(error));
}

// The two refusals differ in kind: standard input without a name is a wrong command line, with the
// usage and wrongStatus, while a file in the way ends with fileStatus and no usage.
Next cliDerivedOutput(const CliProgram &program, const char *input, const std::string &target, bool force)
{
    if (std::strcmp(input, "-") == 0)
        return cliWrong(program, "standard input has no name to make the output's from: give -o NAME");
    if (force || target == "-" || !pathExists(target.c_str()))
        return goOn();
    return cliFail(program, program.fileStatus,
                   target + " exists already, and a name made from the input's replaces no file: give -o NAME "
                            "for another, or -f to replace it");
}

Next cliWriteFile(const CliProgram &program, const char *target, const std::vector<unsigned char> &bytes)
{
    OutFile file;
    if (outOpen(&file, target) != 0)
        return cliFileFail(program, std::string(target) + ": " + std::strerror(file.error));
    // A failed write is given up with outAbort, so that a part of the bytes is not committed as
    // the target. The cause is read after that call, which therefore has to leave file.error as it
    // was.
    if (!outWrite(&file, bytes.data(), bytes.size())) {
        outAbort(&file);
        return cliFileFail(program, std::string(target) + ": " + std::strerror(file.error));
    }
    if (outCommit(&file) != 0)
        return cliFileFail(program, std::string(target) + ": " + std::strerror(file.error));
    return goOn();
}

void progressStart(CliProgress *progress, const CliProgram &program, bool worthShowing)
{
    progress->shown = worthShowing && stderrIsTerminal();
    // As nothing is drawn yet, the first update skips the wait of 100 ms and draws at once.
    progress->drawn = false;
    progress->name = program.name;
    progress->last = std::chrono::steady_clock::now();
}

void progressUpdate(CliProgress *progress, uint64_t done, uint64_t total)
{
    // A total of 0 has no percentage and would divide by zero below.
    if (!progress->shown || total == 0)
        return;
    auto now = std::chrono::steady_clock::now();
    if (progress->drawn && now - progress->last < std::chrono::milliseconds(100))
        return;
    progress->last = now;
    progress->drawn = true;
    // The carriage return goes back over the line drawn before, and the fixed width of the number
    // keeps all redraws equally long: 3 of 8 gives 300 / 8, shown as " 37%".
    std::fprintf(stderr, "\r%s: %3d%%", progress->name, static_cast<int>(done * 100 / total));
}

void progressEnd(CliProgress *progress)
{
    // Blanks out the line: the 6 are ": ", three places for the number and "%", so a name of 6
    // letters takes 12 blanks. Call it before printing anything else on standard error, or that
    // text joins the progress line. A second call does nothing.
    if (progress->drawn)
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(std::strlen(progress->name)) + 6, "");
    progress->drawn = false;
}
