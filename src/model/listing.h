// A BASIC program as text and as BASIC stores it, both ways: a listing
// (UTF-8, one numbered line a line) is tokenized as if typed at the
// machine, and a stored program is shown as LIST shows it.
#ifndef P6TAPE_MODEL_LISTING_H
#define P6TAPE_MODEL_LISTING_H

#include "model/basic.h"
#include "model/problem.h"

#include <cstddef>
#include <string>
#include <vector>

struct ListingLine {
    long number;
    std::vector<unsigned char> text; // as stored: tokens, no closing zero
    int fileLine;                    // where it stands in the listing, from 1
    bool relists;                    // its listing types back as other bytes
    int typed;                       // characters typed, its number included
    int typedShort;                  // the same with ? typed for each PRINT
    bool quoteComment;               // a ' outside strings, REM and DATA
};

// Where a listing cannot be typed: its line and column (characters, from
// 1) and why, a problem whose line is the listing's.
struct ListingError {
    int line;
    int column;
    Problem problem;
};

// Reads a listing: numbered lines in any order, blank lines and lines that
// begin with # passed over. False at the first line the machine would not
// take as typed, or a line number given twice.
bool readListing(const std::string &text, BasicDialect dialect, std::vector<ListingLine> *lines,
                 ListingError *error);

// The program as BASIC keeps it from start, the first address of its text
// area: each line's link to the next, its number, its text and a zero, and
// the zero link that ends the text.
std::vector<unsigned char> programBytes(const std::vector<ListingLine> &lines, long start);

// The tape CSAVE writes of that program: the header, the name padded with
// zeros, the program and nine zeros more.
std::vector<unsigned char> programTape(const unsigned char name[6], const std::vector<unsigned char> &program);

// Whether a stored line, listed as LIST shows it and typed again, is stored
// as it was. Not where letters run into a keyword: L and PRINT list as
// LPRINT, which is one keyword when typed.
bool typesBackTheSame(const unsigned char *text, std::size_t size, BasicDialect dialect);

// A stored line as LIST shows it, its number first.
std::string listLine(long number, const unsigned char *text, std::size_t size);

// A tape name as the machine shows it, without the zeros that pad it; a
// byte that shows nothing as \xNN.
std::string shownName(const unsigned char name[6]);

// A tape name in quotes, the bytes that cannot be typed as \xNN, and how
// CLOAD loads it: "GAME" (CLOAD or CLOAD"GAME" loads it).
std::string tapeNameWords(const unsigned char name[6]);

// A tape name given as UTF-8: up to six characters of the machine's
// character set. False with why where it is not one. Given kept, a longer
// name is cut to six, and kept is the length of text they took (the whole
// text where nothing was cut).
bool tapeName(const std::string &text, unsigned char name[6], std::string *why, std::size_t *kept = nullptr);

#endif
