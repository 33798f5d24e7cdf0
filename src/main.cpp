// p6tape: converts an Intel HEX file into a PC-6001 cassette image.
#include "convert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static const char *inFilename;
static const char *outFilename;
static uint8_t mode;
static unsigned char p6Filename[6];

// The option scanner is our own, so that the program needs no platform
// getopt. It keeps getopt's state under names of its own: the next argument
// to look at, the letter that went wrong, the argument of the last option,
// and the place inside a group of letters such as -12 (0 between groups).
static int optionIndex;
static int optionError;
static const char *optionArgument;
static int groupPos;

// Returns the next option letter, scanning in POSIX order: '?' for a letter
// not in letters or one whose argument is missing (the letter is then in
// optionError), and -1 at the first argument that is not an option or is a
// lone "-", or after skipping "--". A letter followed by ':' in letters takes
// the rest of its group, else the next argument whatever it looks like.
static int nextOption(int argc, char *argv[], const char *letters)
{
    if (groupPos == 0) {
        if (optionIndex >= argc)
            return -1;
        const char *arg = argv[optionIndex];
        if (arg[0] != '-' || arg[1] == '\0')
            return -1;
        if (std::strcmp(arg, "--") == 0) {
            optionIndex++;
            return -1;
        }
        groupPos = 1;
    }

    const char *group = argv[optionIndex];
    int letter = static_cast<unsigned char>(group[groupPos++]);
    const char *known = letter == ':' ? nullptr : std::strchr(letters, letter);
    bool takesArgument = known != nullptr && known[1] == ':';
    const char *rest = group + groupPos;

    if (takesArgument || *rest == '\0') {
        optionIndex++;
        groupPos = 0;
    }
    if (known == nullptr) {
        optionError = letter;
        return '?';
    }
    if (takesArgument) {
        if (*rest != '\0') {
            optionArgument = rest;
        } else if (optionIndex < argc) {
            optionArgument = argv[optionIndex++];
        } else {
            optionError = letter;
            return '?';
        }
    }
    return letter;
}

// Applies options until the first argument that is not one. Returns 0, or -1
// at an unknown option or a missing argument.
static int analyzeOption(int argc, char *argv[])
{
    for (;;) {
        switch (nextOption(argc, argv, "o:n:125")) {
        case -1:
            return 0;
        case 'o':
            outFilename = optionArgument;
            break;
        case 'n':
            // A later -n replaces the whole name, not just its first letters.
            std::memset(p6Filename, 0, sizeof p6Filename);
            for (std::size_t i = 0; i < sizeof p6Filename && optionArgument[i] != '\0'; i++)
                p6Filename[i] = static_cast<unsigned char>(optionArgument[i]);
            break;
        case '1':
            mode = 1;
            break;
        case '2':
            mode = 2;
            break;
        case '5':
            mode = 5;
            break;
        default:
            return -1;
        }
    }
}

// Returns name with its last extension replaced by ext, or with "." and ext
// appended when it has none. A dot at position 0 is not an extension, but a
// dot in a directory part is. The result is never freed: it lives as long as
// the run.
char *changeExt(const char *name, const char *ext)
{
    std::size_t nameLength = std::strlen(name);
    std::size_t extLength = std::strlen(ext);
    std::size_t dot = nameLength;
    while (dot > 1 && name[dot - 1] != '.')
        dot--;
    std::size_t keep = dot > 1 ? dot : nameLength;

    char *result = static_cast<char *>(std::malloc(keep + extLength + 2));
    if (result == nullptr)
        return nullptr;
    std::memcpy(result, name, keep);
    if (dot <= 1)
        result[keep++] = '.';
    std::memcpy(result + keep, ext, extLength + 1);
    return result;
}

static int reportUnknownOption()
{
    char letter[2] = {static_cast<char>(optionError), '\0'};
    std::printf("unknown option: %s\n", letter);
    return 1;
}

int main(int argc, char *argv[])
{
    inFilename = nullptr;
    outFilename = nullptr;
    mode = 2;
    std::memset(p6Filename, 0, sizeof p6Filename);
    optionIndex = 1;
    groupPos = 0;

    const char *program = argc > 0 && argv[0] != nullptr ? argv[0] : "p6tape";
    std::printf("%s : Convert Intel hex file to PC-6001 cas file version 1.0.1\n", program);
    std::printf("Copyright (C) 2026 The p6tape authors\n");
    std::printf("\n");

    if (analyzeOption(argc, argv) != 0)
        return reportUnknownOption();
    if (optionIndex < argc)
        inFilename = argv[optionIndex];
    optionIndex++;
    if (optionIndex < argc && analyzeOption(argc, argv) != 0)
        return reportUnknownOption();
    if (optionIndex < argc) {
        std::printf("unknown argument: ");
        for (; optionIndex < argc; optionIndex++)
            std::printf("%s ", argv[optionIndex]);
        std::printf("\n");
        return 1;
    }
    if (inFilename == nullptr) {
        std::printf("no input specified\n");
        return 1;
    }
    if (outFilename == nullptr) {
        outFilename = changeExt(inFilename, "cas");
        if (outFilename == nullptr) {
            std::printf("out of memory\n");
            return 1;
        }
    }

    std::printf("Generating file: %s\n", outFilename);
    if (hex2mem(inFilename) != 0)
        return -1;
    return mem2cas(outFilename, p6Filename, mode);
}
