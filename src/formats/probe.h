// What a file is, told once for every program: by its bytes, in a fixed
// order, and for a cartridge image of a cartridge's size with no mark by
// its name as well. A program given a kind it does not take says what it
// got and which program takes it, in the words here.
#ifndef P6TAPE_FORMATS_PROBE_H
#define P6TAPE_FORMATS_PROBE_H

#include <cstddef>
#include <string>

enum FileKind { fileWav, fileP6t, fileRom, fileCas, fileHex, fileListing, fileUnknown };

struct FileProbe {
    FileKind kind;
    std::string evidence; // what told it, for -v and messages
};

// Tells bytes named path (the name counts only for an unmarked image of a
// cartridge's size): a WAV recording (RIFF and WAVE), a P6T tape (a footer
// at the end, even a broken one), a cartridge image ("AB" or "CD" and at
// most 16 KiB with no tape's header, or 8 or 16 KiB marked, or 8 or 16 KiB
// named .rom or .bin), a cassette image (a tape's header), an Intel HEX
// file, a BASIC listing (text whose first line begins with a number), or
// none of these.
FileProbe probeFile(const char *path, const unsigned char *bytes, std::size_t size);

// The kind a file name's extension names, fileUnknown for one no program
// of the family writes (.bin, say, is any bytes).
FileKind kindOfName(const char *name);

// "a cartridge image", "an Intel HEX file", ...
const char *kindName(FileKind kind);

// The extension a file of kind is given: "rom", "hex", ...
const char *kindExtension(FileKind kind);

// Why path, of the kind probed, is not taken where wanted ("a cassette
// image") is: what it is, and the program that takes it.
std::string notTaken(const char *path, const FileProbe &probe, const char *wanted);

#endif
