// What every program that reads a tape, a P6T or a cartridge image does
// with MAME's software lists: --hashpath and -v read alike, the lists found
// and said alike, and a known file named alike in text and in JSON.
#ifndef P6TAPE_CLI_KNOWN_H
#define P6TAPE_CLI_KNOWN_H

#include "cli/cli.h"
#include "cli/json.h"
#include "formats/known.h"

#include <cstdio>
#include <string>
#include <vector>

const int optHashpath = 0x3000;

// The two rows of a program's options, and their lines of --help.
#define P6_KNOWN_OPTIONS {optHashpath, 0, "hashpath", true}, {'v', 'v', "verbose", false}
#define P6_KNOWN_HELP                                                                      \
    "  --hashpath DIR[;DIR...]  where MAME's software lists are, to name a known tape\n" \
    "                     or cartridge by (else where MAME finds them)\n"                 \
    "  -v, --verbose      say which software lists were read, and what a file is\n"

struct KnownSettings {
    const char *hashpath = nullptr;
    bool verbose = false;
};

// Takes --hashpath and -v; false for any other option.
bool applyKnownOption(const CliGiven &given, KnownSettings *settings);

// Finds the lists; warns of each that cannot be read, and with -v says
// where it looked and what it read. Each is read at once with -v or where
// whole (a JSON report names them all), else only when a file is asked
// about that it may know.
void cliFindKnown(const CliProgram &program, const KnownSettings &settings, bool whole, KnownLists *known);

// What the lists know of a file of this kind (a recording's tape as fileWav),
// with a warning for each list that could not be read since the last, and
// with -v what the file is, or that no list knows it.
std::vector<KnownMatch> cliIdentify(const CliProgram &program, const KnownSettings &settings, KnownLists *known,
                                    const char *path, const unsigned char *bytes, std::size_t size, FileKind kind);

// The lines of a report for each match: "known: ..." and "usage: ...",
// after indent.
void printKnown(std::FILE *out, const char *indent, const std::vector<KnownMatch> &matches);

// JSON: "softwareLists" (where looked, what was read and what was not), and
// "known" (each match).
void jsonKnownLists(Json *json, const KnownLists &known);
void jsonKnown(Json *json, const std::vector<KnownMatch> &matches);

// The answer a known file's list gives, taken where the user gave none:
// true with mode and pages (0: none given) and where they come from
// ("from MAME's list pc6001_cass: 3dastfir").
bool knownAnswer(const std::vector<KnownMatch> &matches, int *mode, int *pages, std::string *words);

#endif
