// Files as the programs of the family use them: read whole, written whole
// or not at all, told apart, and the few things about them that each
// platform spells differently. With process.h the only place in src/ that
// knows the platform.
#ifndef P6TAPE_PLATFORM_FILES_H
#define P6TAPE_PLATFORM_FILES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// name with its last extension replaced by ext, or with "." and ext appended
// when it has none. Only a dot inside the last path component counts, and
// not one that starts it.
std::string withExtension(const char *name, const char *ext);

// Results of readWholeFile.
enum ReadResult { readOk = 0, readCannotOpen = 1, readFailed = 2, readTooLarge = 3 };

// No tape is larger: the machine has 64 KiB, and even a long row of files
// stays far below this. It keeps a device or a wrong file from filling memory.
const std::size_t tapeSizeLimit = 16u << 20;

// Reads the whole file at path into out, up to tapeSizeLimit bytes. On
// failure errno's value at the moment of failure is kept in *error (EFBIG
// for a file too large).
int readWholeFile(const char *path, std::vector<unsigned char> *out, int *error);

// Reads an input of at most tapeSizeLimit bytes. Returns 0, or 2 when it
// cannot be read or is larger; then *message says why, naming the file
// (what it is too large to be: "a tape", by default).
int readTapeFile(const char *path, std::vector<unsigned char> *out, std::string *message,
                 const char *what = "a tape");

// "more than 16 MiB, too large to be " what: the one sentence of the limit.
std::string tooLargeWords(const char *what = "a tape");

// Reads the rest of an open stream onto the end of out, up to tapeSizeLimit
// bytes in all; results and *error as for readWholeFile.
int readStream(std::FILE *in, std::vector<unsigned char> *out, int *error);

// Reads at most count bytes from the start of the file at path; returns how
// many were read, or -1 when it cannot be opened.
long readFileStart(const char *path, unsigned char *bytes, std::size_t count);

// Opens path to read, in binary; "-" is standard input. Close it with
// inClose, which leaves standard input open.
std::FILE *inOpen(const char *path);
void inClose(std::FILE *in);

// Whether path names a regular file (not a device, a pipe or a folder).
bool isRegularFile(const char *path);

// Whether path names a folder.
bool isFolder(const char *path);

// Whether anything (a file, a folder, a link, even a broken one) has the
// name path.
bool pathExists(const char *path);

// Whether path names a file this program could run.
bool isExecutable(const char *path);

// Whether two paths name the same file: the same file identity where the
// platform tells, else the same path once normalised. False when either
// does not exist.
bool sameFile(const char *a, const char *b);

// Whether two names given for outputs would write one file: the same file,
// or, where it does not exist yet, the same path once normalised.
bool sameTarget(const char *a, const char *b);

// Whether outOpen could write target, told before any work is done: 0, or
// the errno it would fail with (a missing folder, a folder, a file or a
// folder this program may not write).
int outCheck(const char *target, bool dashIsStdout = true);

// An output file that appears whole or not at all. The bytes go to a new
// file beside the target, which replaces the target only when everything
// was written, with the permissions the target had. SIGINT, SIGTERM and
// SIGHUP remove the new file before they end the program. "-" is standard
// output where dashIsStdout, and a target that exists but is no regular
// file (a device, a pipe) is written directly, since replacing it would
// destroy it. An empty name, and a file this program may not write, are
// refused as opening them would be.
struct OutFile {
    std::FILE *stream;
    std::string target;
    std::string temporary;
    bool toStdout;
    bool direct;
    int error; // errno of the first failure
    int slot;  // where a signal finds the temporary name
};

// Returns 0, or 1 when no file can be created beside the target.
int outOpen(OutFile *out, const char *target, bool dashIsStdout = true);

// Writes count bytes; false once anything has failed.
bool outWrite(OutFile *out, const void *bytes, std::size_t count);

// Flushes and closes, then puts the file in place. Returns 0, or 1 when
// anything failed; the target is then unchanged and nothing is left behind.
int outCommit(OutFile *out);

// Gives up: closes and removes the temporary file.
void outAbort(OutFile *out);

// A new empty folder for a run's files, and its removal with everything in
// it. makeTempDir returns false when none can be made.
bool makeTempDir(const char *prefix, std::string *path);
void removeFolder(const std::string &path);

// Whether standard error is a terminal, so that a progress line may be shown
// (in the page: whether the page shows progress).
bool stderrIsTerminal();

// Puts standard output into binary mode where the platform has a text mode.
void stdoutBinary();

// Where MAME looks for its mame.ini, and for its software lists when the ini
// names none, as MAME's build for this platform does (';' between folders,
// $NAME for an environment variable).
const char *mameIniFolders();
const char *mameHashFolders();

#endif
