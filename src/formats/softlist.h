// MAME's software lists ("hash files"): which dumps of tapes and cartridges
// are known, by name, size, CRC-32 and SHA-1, and how each is started.
#ifndef P6TAPE_FORMATS_SOFTLIST_H
#define P6TAPE_FORMATS_SOFTLIST_H

#include <cstddef>
#include <string>
#include <vector>

struct SoftwareRom {
    std::string name;
    long size;
    std::string crc;  // hex, lower case
    std::string sha1; // hex, lower case
    std::string status; // "baddump", or empty
};

struct SoftwarePart {
    std::string name;      // "cass1"
    std::string interface; // "pc6001_cass"
    std::string partId;    // its part_id feature, "Side A", or empty
    std::vector<SoftwareRom> roms;
};

struct Software {
    std::string name; // "3dastfir"
    std::string cloneof;
    std::string description;
    std::string year;
    std::string publisher;
    std::string usage; // the usage info, as written
    std::vector<SoftwarePart> parts;
};

struct SoftwareList {
    std::string path;
    std::string name; // "pc6001_cass"
    std::string description;
    std::vector<Software> software;
};

// The lists of the family's machines that hold tapes and cartridges, by
// the names MAME finds them by (the file is the name and ".xml"); the
// family reads no disks. Ends with nullptr.
extern const char *const familyLists[];

// Reads a list; false with why, naming the line, where it is not one.
bool readSoftwareList(const unsigned char *bytes, std::size_t size, SoftwareList *list, std::string *why);

// A <software> entry for a file that no list knows, as the lists write
// them: its name, description and usage; one part of interface with the
// file's name, size and digests.
struct NewEntry {
    std::string name;
    std::string description;
    std::string usage; // empty: none
    std::string interface; // "pc6001_cass" or "pc6001_cart"
    std::string partName;  // "cass" or "cart"
    std::string areaName;  // "cass" or "rom"
    std::string fileName;
    const unsigned char *bytes;
    std::size_t size;
};

std::string softwareEntry(const NewEntry &entry);

#endif
