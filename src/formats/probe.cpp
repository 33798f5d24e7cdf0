/*
 * Tells what kind of file the family has been given and words that for messages. probeFile goes by
 * the bytes, trying its tests in a fixed order where the first match wins, and turns to the file's
 * name only for a cartridge without a mark; kindOfName goes by the name alone. The FileProbe that
 * comes out, a kind and its evidence, is what notTaken turns into advice.
 */
#include "formats/probe.h"

#include "formats/p6t.h"
#include "formats/rom.h"
#include "formats/wavread.h"
#include "model/tape.h"

#include <cctype>
#include <cstring>

static std::string lowerExtension(const char *name)
{
    const char *dot = std::strrchr(name, '.');
    const char *slash = std::strpbrk(name, "/\\");
    // strpbrk finds the first separator, so this walks on to the last; a dot before that belongs
    // to a folder, and "a.b/tape" has no extension.
    for (const char *s = slash; s != nullptr; s = std::strpbrk(s + 1, "/\\"))
        slash = s;
    if (dot == nullptr || (slash != nullptr && dot < slash))
        return "";
    std::string ext(dot);
    for (char &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Text, whose first line that is not blank begins with a line number.
static bool looksLikeListing(const unsigned char *bytes, std::size_t size)
{
    // A zero byte means binary data, whatever comes first.
    if (size == 0 || std::memchr(bytes, 0, size) != nullptr)
        return false;
    std::size_t at = size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    while (at < size && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n'))
        at++;
    return at < size && std::isdigit(bytes[at]);
}

FileProbe probeFile(const char *path, const unsigned char *bytes, std::size_t size)
{
    if (looksLikeWav(bytes, size))
        return {fileWav, "RIFF and WAVE at its start"};
    P6tFooter footer;
    std::string why;
    // findP6t also returns true for a damaged footer, so such a file is still a P6T here. This has
    // to come before the search for a header, since a P6T begins with raw tape and would be taken
    // for a cassette image.
    if (findP6t(bytes, size, &footer, &why))
        return {fileP6t, "a P6T footer at its end"};
    bool header = findHeader(bytes, size) < size;
    RomCheck rom = checkRom(bytes, size);
    std::string mark = rom.marked ? std::string("\"") + rom.mark + "\" at its start" : "";
    if (rom.marked && rom.size <= romLarge && !header)
        return {fileRom, mark};
    // A tape header inside the bytes is overruled only when mark and size both point to a
    // cartridge.
    if (rom.marked && rom.sized)
        return {fileRom, mark + " and " + std::to_string(size / 1024) + " KiB"};
    std::string ext = lowerExtension(path);
    // Size alone is weak evidence, so it counts only with a fitting name and no sign of a tape or
    // hex file.
    if (rom.sized && !header && !looksLikeHex(bytes, size) && (ext == ".rom" || ext == ".bin"))
        return {fileRom, std::to_string(size / 1024) + " KiB named " + ext};
    if (header)
        return {fileCas, "ten 0xD3 bytes, which begin a tape's header"};
    if (looksLikeHex(bytes, size))
        return {fileHex, "a colon and a hex digit at its start"};
    if (looksLikeListing(bytes, size))
        return {fileListing, "text that begins with a line number"};
    return {fileUnknown, ""};
}

FileKind kindOfName(const char *name)
{
    std::string ext = lowerExtension(name);
    if (ext == ".wav")
        return fileWav;
    if (ext == ".p6t")
        return fileP6t;
    if (ext == ".rom")
        return fileRom;
    if (ext == ".cas" || ext == ".p6")
        return fileCas;
    if (ext == ".hex" || ext == ".ihx")
        return fileHex;
    if (ext == ".bas" || ext == ".txt")
        return fileListing;
    return fileUnknown;
}

const char *kindName(FileKind kind)
{
    switch (kind) {
    case fileWav:
        return "a WAV recording";
    case fileP6t:
        return "a P6T tape";
    case fileRom:
        return "a cartridge image";
    case fileCas:
        return "a cassette image";
    case fileHex:
        return "an Intel HEX file";
    case fileListing:
        return "a BASIC listing";
    case fileUnknown:
        break;
    }
    return "none of the files the family reads";
}

const char *kindExtension(FileKind kind)
{
    // Indexed by the FileKind value, so the order here must follow the enum, with the empty string
    // for fileUnknown; a new kind needs its entry in the same place.
    static const char *const extensions[] = {"wav", "p6t", "rom", "cas", "hex", "txt", ""};
    return extensions[kind];
}

std::string notTaken(const char *path, const FileProbe &probe, const char *wanted)
{
    std::string file(path);
    switch (probe.kind) {
    case fileWav:
        return recordingNotTape(path);
    case fileRom:
        return file + " is a cartridge image (" + probe.evidence + "), not " + wanted +
               ": p6check judges it and p6run runs it";
    case fileListing:
        return file + " is a BASIC listing, not " + wanted + ": p6bas makes a tape of it (p6bas -o TAPE.cas " +
               file + ")";
    case fileP6t:
    case fileCas:
        return file + " is " + kindName(probe.kind) + ", not " + wanted +
               ": p6check judges it, p6run runs it, p6rom makes a cartridge of it";
    case fileHex:
        return file + " is an Intel HEX file, not " + wanted + ": convert it with p6tape first";
    case fileUnknown:
        break;
    }
    return file + " is not " + wanted + ", nor any file the family reads";
}
