// What the machine's CLOAD does with the bytes of a cassette image: where
// each file on the tape begins and ends, what it stores where, and whether
// the program on it will start. Every program of the family asks this one
// model, so that none of them can disagree with another, and each problem
// names its cause rather than its symptom.
#ifndef P6TAPE_MODEL_TAPE_H
#define P6TAPE_MODEL_TAPE_H

#include "model/basic.h"
#include "model/modes.h"
#include "model/problem.h"

#include <cstddef>
#include <string>
#include <vector>

const unsigned char tapeMarkByte = 0xD3;
const int tapeMarkLength = 10;   // tapeMarkByte ten times opens a file
const int tapeHeaderLength = 16; // the mark and the six-byte name
const int tapeNameLength = 6;
const int tapeEndRun = 10;       // zero bytes in a row that end a load
const long topOfMemory = 0xFFFF;

// Whether ten 0xD3 bytes stand at bytes (size counted from there).
bool isTapeMark(const unsigned char *bytes, std::size_t size);

// Where CLOAD finds the first header: it waits for ten 0xD3 bytes in a row
// and passes over whatever comes before them. size where there is none.
std::size_t findHeader(const unsigned char *bytes, std::size_t size);

// Whether the size bytes end with the ten zeros that end a load.
bool endsWithEndRun(const unsigned char *bytes, std::size_t size);

// Whether mode is one of the BASIC modes a tape is made for: 1, 2 or 5.
bool isMode(int mode);

// Whether bytes look like an Intel HEX file: a colon, then a hex digit.
bool looksLikeHex(const unsigned char *bytes, std::size_t size);

// Why bytes named name are no cassette image, or empty when CLOAD finds a
// header in them; for an Intel HEX file it says to convert it first.
std::string notATape(const char *name, const unsigned char *bytes, std::size_t size);

// One file on the tape. Offsets count from the start of the tape.
struct TapeFile {
    std::size_t header;    // its ten 0xD3
    std::size_t data;      // the first byte CLOAD stores
    std::size_t stored;    // bytes CLOAD stores, the end run included
    bool complete;         // the whole header is there
    bool ended;            // the end run was found
    std::size_t endRun;    // the first zero of the end run, when ended
    std::size_t next;      // where the next file starts, or the tape's size
    std::size_t lost;      // non-zero bytes between the end run and next
    std::size_t firstLost; // the first of them
    bool lostEnded;        // the lost bytes end with an end run of their own,
                           // as a program cut by a zero run inside it does
};

// Splits a tape into its files: a header, data up to and including the end
// run, and then zeros or bytes that are lost until another header starts the
// next file. Bytes before the first header are passed over. Empty when the
// tape holds no header.
std::vector<TapeFile> splitTape(const unsigned char *tape, std::size_t size);

// One stretch of the tape as a recorder plays it: silence, then carrier,
// then bytes, then carrier. P6T blocks are such stretches, and audio is
// made from them. Times are in milliseconds. Bytes before the first header
// are not played: CSAVE never writes them, and CLOAD passes over them.
struct TapeStretch {
    long silenceMs;
    long carrierMs;
    std::size_t offset; // into the tape's bytes
    std::size_t size;
    long afterMs;       // carrier after the bytes
};

// The stretches that CSAVE makes of a cassette image: for each file the
// tape model finds, silence and leaderMs of carrier before its header, and
// half a second of carrier before its data; bytes that follow a file's end
// run are played with it. Empty when the tape has no header.
std::vector<TapeStretch> casStretches(const unsigned char *tape, std::size_t size, long leaderMs);

// The BASIC program text that a file holds. A one-line 10 EXEC &Hxxxx
// program is a machine-code loader, as p6tape writes it (whatever its link
// word: BASIC relinks the text after CLOAD); its literal tells the mode.
// For other programs the base is guessed from the first link word.
struct Loader {
    bool exec;
    int mode; // 1, 2 or 5
    long base;
    long entry;
    long link; // the first link word
    long line; // the loader's line number
};

Loader findLoader(const unsigned char *data, std::size_t stored);

// The first address of the code in a mode (the default mode's for another);
// the mode whose code area holds an address, 0 for one below every mode's.
long codeStart(int mode);
int modeOfAddress(long address);

// Which machine and memory a BASIC mode needs.
const char *machineFor(int mode);

// What line 10's EXEC finds at the entry.
enum EntryKind {
    entryNothing, // only zeros, then the RET or the end: RUN comes back at once
    entryJump,    // JP nn
    entryOther,   // some other instruction, not followed
};

struct Entry {
    EntryKind kind;
    long target;     // of the jump
    bool inside;     // the target lies in the loaded program
    int targetMode;  // the mode whose code area holds the target, or 0
};

// A BASIC program walked line by line from the start of its text: each link
// must point just past its line's closing zero, line numbers must rise, and
// a zero link ends the text. The tape has no checksum; this is the only
// check that a copied or decoded BASIC tape is intact.
enum BasicFault {
    basicIntact,
    basicBrokenLink,    // a link that does not point past its line's end
    basicFallingNumber, // a line number not above the one before
    basicNoEnd,         // the stored bytes end before a zero link
};

struct BasicCheck {
    std::size_t endLink; // the zero link's offset in the file's data, when intact
    int lines;
    long firstLine;
    long lastLine;
    BasicFault fault;
    long faultLine;          // the line whose link or number is wrong
    long previousLine;       // for a falling number
    std::size_t faultOffset; // of that line's link, from the start of the tape
    long linkSays;           // for a broken link
};

// One line of a BASIC program, offsets counted from the file's data.
struct BasicLineAt {
    std::size_t link;
    long number;
    std::size_t text; // its text, up to the closing zero
    std::size_t size;
};

// Walks the text of a program stored from base + 1 as CLOAD stored it;
// lines gets each line that holds, up to the fault. dataOffset is where
// the data lies on the tape, for the fault's place.
BasicCheck walkProgram(const unsigned char *data, std::size_t stored, long base, std::size_t dataOffset,
                       std::vector<BasicLineAt> *lines);

// The answers to "How Many Pages?" that keep a program ending at last inside
// BASIC's text area in mode; returns how many were put into answers.
int fittingPages(int mode, long last, int answers[4]);

// The end of BASIC's text area for an answer in a mode, or -1 where the
// answer does not exist.
long textEnd(int mode, int pages);

// Where BASIC's text begins for an answer in a mode: CLOAD relinks a BASIC
// program there; machine code stays where it was built for.
long basicTextStart(int mode, int pages);

// Everything the model says about one file.
struct FileCheck {
    TapeFile file;
    std::size_t index; // counted from 1
    unsigned char name[tapeNameLength];
    Loader loader;
    int startMode;      // the mode the tape is started in
    long first;         // first address stored
    long last;          // last address stored, at most 0xFFFF
    long offTop;        // program bytes that fall past 0xFFFF
    long lastCode;      // last address before the end run, at most 0xFFFF
    Entry entry;        // for an EXEC loader
    BasicCheck basic;   // for any other program
    bool data;          // its first link word points into no text area: not
                        // BASIC, but bytes a program before it reads
    BasicUse use;       // what its text names
    int basicMode;      // the mode a BASIC program is started in: its BASIC's
    int basicPages;     // the pages it names, at least 1, in that mode
    int pages[4];
    int pageCount;
    int runPages;       // the answer a run gives to "How Many Pages?"; 0 where none is known
    bool heldToStart;   // its loader is held to the mode the tape is started in
    // What the bytes hold, that the judgments rest on.
    bool nineZero;      // the nine bytes after the loader line are all zero
    bool endsInBlock;   // and the end run begins among them
    bool onlyRet;       // nothing but zeros and p6tape's RET follow the line
    // The judgments: what keeps it from loading and starting, in the order
    // a reader meets them, and what is worth knowing besides.
    std::vector<Problem> problems;
    std::vector<Problem> notes;
    std::size_t skipped; // bytes before the first header
};

struct TapeCheck {
    bool marked;    // holds a header mark
    std::size_t skipped; // bytes before it, which CLOAD passes over
    bool headerCut; // ends inside a header
    std::size_t cutFile; // which file's header, counted from 1
    bool hex;       // an Intel HEX file given by mistake
    std::vector<Problem> problems; // of the tape as a whole
    std::vector<FileCheck> files;
};

// What the bytes of one file hold, read as CLOAD stores them; judged by
// judgeFile (problems.h).
FileCheck readFileOnTape(const unsigned char *tape, const TapeFile &file);

// Holds a BASIC program to the mode it is started in: its pages there.
void holdBasicTo(FileCheck *file, int mode);

// Which BASIC a program's keywords are: mode 5's N66-BASIC where it uses one
// of its own keywords, else N60-BASIC (modes 1 and 2). Where BASIC's text
// begins in a mode, and the pages a BASIC program names there (a page
// SCREEN shows or writes, a page a POKE writes to), at least 1.
bool usesMode5Basic(const FileCheck &file);
long textStart(int mode);
int basicPagesIn(const FileCheck &file, int mode, long *line);

// Whether a CLEAR of the program gives BASIC's memory an end past what
// this answer leaves it, which BASIC refuses with ?FC Error.
bool clearRefused(const FileCheck &file, int mode, int pages);

// How a tape is started: the BASIC mode and the answer to "How Many
// Pages?". What is asked wins. Then a P6T footer's own (0 where it has
// none), first when followFooter (an emulator starts as the footer says),
// else only for a tape whose loader does not tell its mode (a new footer
// follows the tape). Then the loader's mode, and the smallest answer that
// keeps the first file inside BASIC's text area in that mode. The mode is
// 0 where nothing tells it.
struct TapeStart {
    int mode;
    int pages;
};

TapeStart chooseStart(const TapeCheck &check, int askedMode, int askedPages, int footerMode,
                      int footerPages, bool followFooter);

#endif
