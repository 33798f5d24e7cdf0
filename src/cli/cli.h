// What every program of the family does with its command line and its
// output files, in one place, so that all of them answer alike: --help and
// --version on standard output, "--" before names that begin with "-", and
// for a wrong command line one line of cause and the usage on standard
// error. Outputs never replace an input.
#ifndef P6TAPE_CLI_CLI_H
#define P6TAPE_CLI_CLI_H

#include "platform/files.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The version every program reports, the project's.
extern const char familyVersion[];

// One option a program takes: a letter, a word, or both.
struct CliOption {
    int code;           // the letter when it has one, else a number from 256
    int letter;         // 0 when it has none
    const char *word;   // without its dashes; nullptr when it has none
    bool takesArgument;
};

struct CliProgram {
    const char *name;
    const char *usage;        // whole lines, the first beginning "usage: "
    const char *help;         // the lines --help prints after the usage
    const CliOption *options; // ends with a code of 0
    int maxInputs;            // 0 for any number
    const char *inputs;       // what the names are, for "no input file given"
    int wrongStatus;          // the exit status of a wrong command line
    bool noInputsAllowed;     // a command line of options only goes on too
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

// Reads the command line: options and names in any order, every argument
// after "--" a name. Returns -1 when the program goes on with *line;
// otherwise what has been printed already asks for this exit status (0 for
// --help and --version).
int cliParse(const CliProgram &program, int argc, char *argv[], CliLine *line);

// Reads the command line, then gives each option in turn to apply, which
// returns -1 to go on or the exit status of a wrong option. Returns -1 when
// the program goes on, else the exit status.
template <typename Settings>
int cliOptions(const CliProgram &program, int argc, char *argv[], CliLine *line, Settings *settings,
               int (*apply)(const CliGiven &given, Settings *settings))
{
    int status = cliParse(program, argc, argv, line);
    if (status >= 0)
        return status;
    for (const CliGiven &given : line->options)
        if ((status = apply(given, settings)) >= 0)
            return status;
    return -1;
}

// Prints "name: text" and the usage on standard error and returns the
// status of a wrong command line.
int cliWrong(const CliProgram &program, const std::string &text);

// Prints "name: text" on standard error and returns status.
int cliFail(const CliProgram &program, int status, const std::string &text);

// Prints "name: warning: text" on standard error.
void cliWarn(const CliProgram &program, const std::string &text);

// The usage and the option lines, as --help prints them.
void cliHelp(const CliProgram &program);

// Whether out names one of the inputs (the same file, however it is
// spelled). Then a line on standard error has said so.
bool cliOutputIsInput(const CliProgram &program, const char *out,
                      const std::vector<const char *> &inputs, const char *option = "-o");

// Whether two outputs, given to options a and b, would write one file.
// Then a line on standard error has said so.
bool cliOutputsClash(const CliProgram &program, const char *a, const char *optionA, const char *b,
                     const char *optionB);

// Whether target can be written, checked before any work: -1, or 2 after a
// line on standard error that names the cause.
int cliCheckOutput(const CliProgram &program, const char *target);

// Writes bytes to target whole or not at all. Returns 0, or 2 after a line
// on standard error that names the cause.
int cliWriteFile(const CliProgram &program, const char *target, const std::vector<unsigned char> &bytes);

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
