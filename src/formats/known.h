// Known tapes and cartridges: MAME's software lists found where MAME finds
// them, and a file told as one of their dumps, by the SHA-1 of the whole
// file, of the tape a P6T holds, of a cartridge as the machine holds it, or
// of what CLOAD reads from a tape (a dump and a rescue of one cassette may
// differ in what lies before the first header and after the last file).
#ifndef P6TAPE_FORMATS_KNOWN_H
#define P6TAPE_FORMATS_KNOWN_H

#include "formats/probe.h"
#include "formats/softlist.h"
#include "formats/usage.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// A list found but not read yet: the sizes its text names, so that it is
// read only where a file of one of them is asked about.
struct PendingList {
    std::string path;
    std::vector<unsigned char> bytes;
    std::vector<long> sizes;
};

struct KnownLists {
    std::vector<SoftwareList> lists; // never more than the family's lists, so never moved
    std::vector<std::string> folders; // looked in, in order
    std::string ini;                  // the mame.ini that named them, or empty
    std::vector<std::string> broken;  // "FILE: line N: why", for each list not read
    std::size_t brokenSaid = 0;       // how many of them the program has said
    std::vector<PendingList> pending;
};

// The folders: hashpath's (DIR;DIR...) where given, else the hashpath of
// the first mame.ini MAME finds, else MAME's usual places. Then the first
// file of each of the family's lists found in them, as MAME takes it: read
// now where readNow, else when a file is asked about that it may know.
KnownLists findKnownLists(const char *hashpath, bool readNow = true);

// The hashpath setting of a mame.ini's text, or empty.
std::string iniHashpath(const std::string &ini);

enum MatchHow {
    matchWholeFile, // the SHA-1 of the file given
    matchHeldTape,  // of the tape a P6T holds
    matchAsHeld,    // of a cartridge padded as the machine holds it
    matchCloadReads // of what CLOAD reads: the files, then zeros to the dump's size
};

struct KnownMatch {
    const SoftwareList *list;
    const Software *software;
    const SoftwarePart *part;
    const SoftwareRom *rom;
    MatchHow how;
    // The stretches of the bytes given that are the dump's own: all of it
    // for a whole match; the files CLOAD reads, and the zeros after them.
    std::vector<std::pair<std::size_t, std::size_t>> same;
    UsageReading usage;
};

// Every dump that the bytes of a file of this kind (cassette image, P6T,
// cartridge image) are.
std::vector<KnownMatch> identifyFile(KnownLists *known, const unsigned char *bytes, std::size_t size,
                                     FileKind kind);

// Every dump that a tape is, as a whole or as CLOAD reads it; the stretches
// count from the tape's start.
std::vector<KnownMatch> identifyTape(KnownLists *known, const unsigned char *tape, std::size_t size);

// "the whole file", "the tape it holds", "the cartridge as the machine
// holds it", "what CLOAD reads"; and the JSON's name of each.
const char *matchHowWords(MatchHow how);
const char *matchHowName(MatchHow how);

// `pc6001_cass: 3dastfir "3D Asteroid Fire" (1982, T&E Soft), part snap`
std::string knownName(const KnownMatch &match);

// The answer the list gives, where it is read and the family runs it.
bool knownStart(const KnownMatch &match, int *mode, int *pages);

// "from MAME's list pc6001_cass: 3dastfir", to follow an answer taken.
std::string knownSource(const KnownMatch &match);

#endif
