// Helpers shared by the tests: HEX records, scratch folders, whole files,
// the expected cassette layout, and running the built program.
#ifndef P6TAPE_TESTS_SUPPORT_H
#define P6TAPE_TESTS_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Appends from to the end of to. (Spelled out: GCC 12 warns falsely on
// vector::insert of a range at -O2.)
void append(Bytes &to, const Bytes &from);

// One Intel HEX record line with a correct checksum and a LF line end.
std::string hexRecord(int address, const Bytes &data, int type = 0);

// A HEX file holding data from address in records of at most 16 bytes,
// followed by the end record.
std::string hexFile(int address, const Bytes &data);

// count bytes of a fixed pseudo-random pattern, seeded so that different
// blocks differ.
Bytes pattern(std::size_t count, unsigned seed);

// A cassette image built from its documented layout: the tape name (six
// bytes), the two characters of the entry literal, the nine bytes that stand
// at 0x0100 and the code from the start address.
Bytes casImage(const std::string &name6, const char *page, const Bytes &nine,
               const Bytes &code);

// A tape name padded with zero bytes to its six.
std::string name6(const char *text);

// A file of data after a program, as a loader reads it, named DATA: its
// first two bytes are what CLOAD takes for a link word.
Bytes dataFile(unsigned char low, unsigned char high);

std::string readFile(const std::string &path);
Bytes readBytes(const std::string &path);
void writeFile(const std::string &path, const std::string &content);
bool fileExists(const std::string &path);

// A new empty folder, and its removal with everything in it.
std::string makeScratchDir();
void removeTree(const std::string &path);

// The names in a folder, sorted.
std::vector<std::string> listDir(const std::string &path);

// Every file below a folder, as paths relative to it, sorted.
std::vector<std::string> listFiles(const std::string &path);

struct RunResult {
    int status;          // exit status as a shell sees it, -1 if it did not exit
    std::string out;     // standard output
    std::string err;     // standard error
};

// Runs program with args (argv[0] is program) in folder cwd. Under a
// runner (Wine, for the Windows build) line ends are made LF again, in
// standard output too unless it is binary.
RunResult runProgram(const std::string &program, const std::vector<std::string> &args,
                     const std::string &cwd, bool binaryOut = false);

// Whether the programs run under a runner: the Windows build under Wine.
bool underRunner();

// Runs the programs as another user from now on (-1: as this one), where
// this one is root and may: so that root can test what a user may not do.
void runAsUser(long uid);

// Gives the file at path as standard input to the programs run from now
// on; an empty path gives them the test's own again.
void runWithInput(const std::string &path);

// Gives the programs run from now on path as their home, where MAME's
// settings are looked for; an empty path gives them the tests' own, whose
// mame.ini names no software lists.
void runWithHome(const std::string &path);

// A software list as MAME's are written, named list, of entries each
// knowing one file by its bytes: {software name, usage (empty: none), file
// name, bytes}. A cartridge list's parts are carts, a tape list's snaps.
struct ListEntry {
    std::string name;
    std::string usage;
    std::string file;
    Bytes bytes;
};
std::string softwareListXml(const std::string &list, const std::vector<ListEntry> &entries);

// argv[0] as the program sees it.
std::string shownProgram(const std::string &program);

#endif
