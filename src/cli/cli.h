// What every program of the family does with its command line and its
// output files, in one place, so that all of them answer alike: --help and
// --version on standard output, "--" before names that begin with "-", and
// for a wrong command line one line of cause and the usage on standard
// error. Outputs never replace an input.
#ifndef P6TAPE_CLI_CLI_H
#define P6TAPE_CLI_CLI_H

#include "formats/probe.h"
#include "platform/files.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The version every program reports, the project's.
extern const char familyVersion[];

// Whether a program goes on, or stops with an exit status: what every step
// of a program's run returns, so that no status is remapped after the fact.
struct Next {
    bool stop;
    int status;
};

inline Next goOn() { return {false, 0}; }
inline Next stopWith(int status) { return {true, status}; }

// One option a program takes: a letter, a word, or both.
struct CliOption {
    int code;           // the letter when it has one, else a number from 256
    int letter;         // 0 when it has none
    const char *word;   // without its dashes; nullptr when it has none
    bool takesArgument;
};

// How a command line is read: options and names in any order, or, for
// p6tape, options before and after the one input name, in two scans that
// each stop at the first argument that is not an option.
enum CliScanning { cliAnyOrder, cliAroundInput };

// What was wrong with a command line, for a program that says more of it
// than the family's one line (p6tape, on standard output).
enum CliWrongKind { cliUnknownOption, cliMissingArgument, cliExtraArgument, cliNoInput };

struct CliWrong {
    CliWrongKind kind;
    int letter;                     // of the option; '-' for a word
    std::vector<const char *> rest; // the arguments left over
};

struct CliProgram {
    const char *name;
    const char *usage;        // whole lines, the first beginning "usage: "
    const char *help;         // the lines --help prints after the usage
    const CliOption *options; // ends with a code of 0
    int maxInputs;            // 0 for any number
    const char *inputs;       // what the names are, for "no input file given"
    int wrongStatus;          // a wrong command line, an output that is an input
    int fileStatus;           // a file that cannot be read or written
    bool noInputsAllowed;     // a command line of options only goes on too
    CliScanning scanning;
    void (*sayWrong)(const CliWrong &wrong); // called before the family's line, or nullptr
};

struct CliGiven {
    int code;
    const char *argument; // nullptr for an option that takes none
    std::string spelled;  // as the user wrote it: -r or --rate
};

struct CliLine {
    std::vector<CliGiven> options; // in the order given
    std::vector<const char *> inputs;
};

// Reads the command line as the program's scanning says; every argument
// after "--" a name. Goes on with *line; or stops where what has been
// printed already asks for it (status 0 for --help and --version).
Next cliParse(const CliProgram &program, int argc, char *argv[], CliLine *line);

// Reads the command line, then gives each option in turn to apply.
template <typename Settings>
Next cliOptions(const CliProgram &program, int argc, char *argv[], CliLine *line, Settings *settings,
                Next (*apply)(const CliGiven &given, Settings *settings))
{
    Next next = cliParse(program, argc, argv, line);
    for (std::size_t i = 0; !next.stop && i < line->options.size(); i++)
        next = apply(line->options[i], settings);
    return next;
}

// Prints "name: text" and the usage on standard error: a wrong command line.
Next cliWrong(const CliProgram &program, const std::string &text);

// Prints "name: text" on standard error and stops with status.
Next cliFail(const CliProgram &program, int status, const std::string &text);

// The same, with the program's status for a file that cannot be read or
// written.
Next cliFileFail(const CliProgram &program, const std::string &text);

// Prints "name: warning: text" on standard error.
void cliWarn(const CliProgram &program, const std::string &text);

// The usage and the option lines, as --help prints them.
void cliHelp(const CliProgram &program);

// Stops, after a line on standard error that says so, where out names one
// of the inputs (the same file, however it is spelled); "-" names none.
Next cliOutputIsInput(const CliProgram &program, const char *out,
                      const std::vector<const char *> &inputs, const char *option = "-o");

// Stops, after a line on standard error that says so, where out's extension
// names another kind of file than what is written there (one of writes,
// ended by fileUnknown); a name with no such extension is taken.
Next cliOutputKind(const CliProgram &program, const char *out, const FileKind *writes, const char *option = "-o");

// Stops, after a line on standard error that says so, where two outputs,
// given to options a and b, would write one file.
Next cliOutputsClash(const CliProgram &program, const char *a, const char *optionA, const char *b,
                     const char *optionB);

// Whether target can be written, checked before any work; stops after a
// line on standard error that names the cause.
Next cliCheckOutput(const CliProgram &program, const char *target);

// Stops, after a line on standard error that names the file and the way on,
// where target, a name the program made from its input's, names a file that
// exists: only -o, or -f (force), replaces one. Standard input ("-") has no
// name to make one from.
Next cliDerivedOutput(const CliProgram &program, const char *input, const std::string &target, bool force);

// Writes bytes to target whole or not at all; stops after a line on
// standard error that names the cause where it cannot.
Next cliWriteFile(const CliProgram &program, const char *target, const std::vector<unsigned char> &bytes);

// A progress line on standard error, shown only on a terminal and redrawn
// at most ten times a second.
struct CliProgress {
    bool shown;
    bool drawn;
    std::chrono::steady_clock::time_point last;
    const char *name;
};

void progressStart(CliProgress *progress, const CliProgram &program, bool worthShowing);
void progressUpdate(CliProgress *progress, uint64_t done, uint64_t total);
void progressEnd(CliProgress *progress);

#endif
