// The option scanner all programs of the family share, our own so that no
// platform getopt is needed. It scans in POSIX order, like getopt with
// opterr set to 0, and knows whole words such as --help besides letters.
#ifndef P6TAPE_CLI_OPTIONS_H
#define P6TAPE_CLI_OPTIONS_H

#include <string>

// A word option: "--name", or "--name VALUE" / "--name=VALUE" when it takes
// an argument. Its code is what nextOption returns for it.
struct LongOption {
    const char *name;
    bool takesArgument;
    int code;
};

// Every program knows --help and --version, whatever its own words are;
// nextOption returns these codes for them.
const int optionHelp = 0x10000;
const int optionVersion = 0x10001;

struct OptionScanner {
    int index;            // the next argument to look at
    int groupPos;         // the place inside a group such as -12, 0 between groups
    int error;            // the letter that went wrong ('-' for a word)
    bool missing;         // the error was a missing argument
    bool endSeen;         // "--" was skipped
    bool wordKnown;       // the error was in a word the program knows
    const char *word;     // the argument the last option was found in
    const char *argument; // of the last option
};

// Starts a scan at argv[1].
void startOptions(OptionScanner *scan);

// Returns the next option letter, or the code of a word option: '?' for a
// letter not in letters, an unknown word, or a missing argument; -1 at the
// first argument that is not an option or is a lone "-", or after skipping
// "--". A letter followed by ':' in letters takes the rest of its group,
// else the next argument whatever it looks like. longs ends with a null name.
int nextOption(OptionScanner *scan, int argc, char *argv[], const char *letters,
               const LongOption *longs);

// Reads a whole decimal number from min to max; false for anything else,
// trailing characters included.
bool parseNumber(const char *text, long min, long max, long *value);

// Reads a BASIC mode the family writes tapes for: 1, 2 or 5.
bool parseMode(const char *text, int *mode);

// The options that choose how a tape is started, as every program that
// takes them reads them: -1, -2 and -5 (code '1', '2', '5'), -m MODE ('m')
// and -p PAGES ('p', where pages is given). Applies code and its argument
// when it is one of them and returns true, with why saying what is wrong
// with the argument, or empty; false for any other option.
bool readModeOption(int code, const char *argument, int *mode, long *pages, std::string *why);

// Turns \r, \n and \\ in keys to type into the bytes they name; false for
// any other escape.
bool unescapeKeys(const char *text, std::string *out);

// Whether text is digits with at most one point, such as 3 or 3.5: no
// sign, exponent or space.
bool isPlainDecimal(const char *text);

// Reads a decimal number of seconds such as 3.5, from min to max.
bool parseSeconds(const char *text, double min, double max, double *value);

#endif
