// p6check: tells, before anyone types CLOAD, whether a PC-6001 cassette image
// will load completely and start.
//
// It replays what CLOAD does with the bytes: after ten 0xD3 bytes and a
// six-byte name, every byte is stored from base + 1 on until ten zero bytes
// in a row have been read. Whatever follows that run is never loaded.
#include <cstdint>
#include <cstdio>
#include <cstring>

static const int headerMarkLength = 10;
static const int headerLength = 16;
static const int zeroRunThatEnds = 10;
static const long imageSize = 0x10000;

// What CLOAD stores, from base + 1 on, for the file being checked.
static unsigned char loaded[0x10000];
static long loadedLength;

// The findings for the file being checked.
static int problems;
static long stopOffset;     // file offset of the first zero of the ending run
static long bytesNotLoaded; // non-zero bytes after that run
static bool endSeen;

// The end of BASIC's text area for each answer to "How Many Pages?" on a
// 32K machine.
static const long textEnd[] = {0xF9FF, 0xDFFF, 0xBFFF, 0x9FFF};

static void problem(const char *text)
{
    problems++;
    std::printf("  problem: %s\n", text);
}

// Prints the six-byte tape name, with the bytes that cannot be typed shown
// as \xNN, and says how to load it. Returns whether it can be typed.
static bool reportName(const unsigned char *name)
{
    int length = 6;
    while (length > 0 && name[length - 1] == 0)
        length--;
    bool typeable = length > 0;
    std::printf("  tape name: \"");
    for (int i = 0; i < length; i++) {
        if (name[i] >= 0x20 && name[i] < 0x7F && name[i] != '"') {
            std::putchar(name[i]);
        } else {
            std::printf("\\x%02X", name[i]);
            typeable = false;
        }
    }
    std::printf("\"");
    if (typeable)
        std::printf(" (CLOAD or CLOAD\"%.*s\" loads it)\n", length, reinterpret_cast<const char *>(name));
    else
        std::printf(" (plain CLOAD loads it; CLOAD\"...\" cannot name it)\n");
    return typeable;
}

// Reads the rest of the tape as CLOAD does. Returns false on a read error.
static bool replayLoad(std::FILE *in)
{
    long offset = headerLength;
    int zeros = 0;
    int c;
    loadedLength = 0;
    bytesNotLoaded = 0;
    endSeen = false;
    while ((c = std::getc(in)) != EOF) {
        if (endSeen) {
            if (c != 0)
                bytesNotLoaded++;
        } else {
            if (loadedLength < imageSize)
                loaded[loadedLength] = static_cast<unsigned char>(c);
            loadedLength++;
            zeros = c == 0 ? zeros + 1 : 0;
            if (zeros == zeroRunThatEnds) {
                endSeen = true;
                stopOffset = offset - (zeroRunThatEnds - 1);
            }
        }
        offset++;
    }
    return std::ferror(in) == 0;
}

// Recognises p6tape's loader, line 10 EXEC &H..12 as the whole program text,
// and gives the base of its mode, or -1.
static long loaderBase()
{
    static const unsigned char line10[] = {0x0D, 0x84, 0x0A, 0x00, 0xA5, '&', 'H'};
    if (loadedLength < 14 || std::memcmp(loaded, line10, sizeof line10) != 0)
        return -1;
    if (loaded[9] != '1' || loaded[10] != '2' || loaded[11] != 0 || loaded[12] != 0 ||
        loaded[13] != 0)
        return -1;
    if (loaded[7] == 'C' && loaded[8] == '4')
        return 0xC400;
    if (loaded[7] == '8' && loaded[8] == '4')
        return 0x8400;
    if (loaded[7] == '8' && loaded[8] == '0')
        return 0x8000;
    return -1;
}

// For a program of another tool, the base of the BASIC text is guessed from
// the first link word, which points a little past it.
static long guessedBase()
{
    long link = loadedLength >= 2 ? loaded[0] | loaded[1] << 8 : 0;
    if (link > 0xC400)
        return 0xC400;
    if (link > 0x8400)
        return 0x8400;
    return 0x8000;
}

static int modeOf(long base)
{
    return base == 0xC400 ? 1 : base == 0x8000 ? 5 : 2;
}

// Checks that line 10's EXEC finds something to run: the bytes from the
// entry up to the RET behind the nine-byte block must not all be zero.
static void checkEntry(long base)
{
    long entry = 0x12 - 1; // index in loaded[] of base + 0x12
    long i = entry;
    while (i < loadedLength && i < imageSize && loaded[i] == 0)
        i++;
    if (i < loadedLength && i < imageSize && loaded[i] != 0xC9)
        return;
    char text[400];
    std::snprintf(text, sizeof text,
                  "nothing to run: the bytes from the entry 0x%04lX up to the RET (0xC9) are all "
                  "zero, so RUN comes straight back. Put a jump to your program (C3 low high) at "
                  "address 0x0103 of the HEX file.",
                  base + 0x12);
    problem(text);
}

// Says which answers to "How Many Pages?" leave the whole program inside
// BASIC's text area.
static void checkPages(long base, long last)
{
    int mode = modeOf(base);
    int fitting[4];
    int count = 0;
    for (int pages = 1; pages <= 4; pages++) {
        // In mode 5 more than two pages move BASIC up and the code with it.
        bool basicStays = mode != 5 || pages <= 2;
        if (basicStays && last <= textEnd[pages - 1])
            fitting[count++] = pages;
    }
    if (count > 0) {
        std::printf("  How Many Pages?: answer ");
        for (int i = 0; i < count; i++)
            std::printf("%s%d", i == 0 ? "" : i == count - 1 ? " or " : ", ", fitting[i]);
        if (mode == 5)
            std::printf(" (with 3 or 4 BASIC moves up and the code lands at the wrong address)");
        std::printf("\n");
        return;
    }
    char text[300];
    std::snprintf(text, sizeof text,
                  "the program reaches 0x%04lX, past the end of BASIC's text area with every "
                  "answer to \"How Many Pages?\" (0xF9FF at most, with 1 page). Make it smaller.",
                  last);
    problem(text);
}

// Checks one cassette image and prints its report and verdict. Returns 0
// when it will load completely and start, 1 when it will not, and 2 when it
// cannot be read.
static int checkFile(const char *path)
{
    std::FILE *in = std::fopen(path, "rb");
    if (in == nullptr) {
        std::printf("%s: cannot open the file\n", path);
        return 2;
    }
    unsigned char header[headerLength];
    std::size_t got = std::fread(header, 1, sizeof header, in);
    bool readOk = std::ferror(in) == 0 && replayLoad(in);
    std::fclose(in);
    if (!readOk) {
        std::printf("%s: cannot read the file\n", path);
        return 2;
    }

    std::printf("%s\n", path);
    problems = 0;
    bool startChecked = false;
    bool marked = got >= static_cast<std::size_t>(headerMarkLength);
    for (int i = 0; marked && i < headerMarkLength; i++)
        marked = header[i] == 0xD3;
    if (!marked) {
        problem("no tape header: a cassette image begins with ten 0xD3 bytes and a six-byte "
                "name, and CLOAD waits for that. This is not a cassette image, or its start is "
                "damaged.");
    } else if (got < static_cast<std::size_t>(headerLength)) {
        problem("the tape ends inside its header, before the name is complete.");
    } else {
        reportName(header + headerMarkLength);
        long base = loaderBase();
        bool ours = base >= 0;
        if (ours) {
            std::printf("  loader: 10 EXEC &H%04lX -> mode %d, entry 0x%04lX\n", base + 0x12,
                        modeOf(base), base + 0x12);
        } else {
            base = guessedBase();
            std::printf("  loader: not a p6tape loader line; loading simulated from base 0x%04lX, "
                        "guessed from the first link word\n",
                        base);
        }
        long last = base + loadedLength;
        if (loadedLength == 0)
            std::printf("  CLOAD stores nothing\n");
        else
            std::printf("  CLOAD stores %ld bytes at 0x%04lX-0x%04lX\n", loadedLength, base + 1, last);

        char text[600];
        if (!endSeen) {
            problem("the tape ends without ten zero bytes in a row, which is how CLOAD knows the "
                    "program is complete: BASIC reports ?TR Error and loses the program, or CLOAD "
                    "waits for ever. The image is cut short; make it again.");
        } else if (bytesNotLoaded > 0) {
            std::snprintf(text, sizeof text,
                          "loading stops early: CLOAD takes ten zero bytes in a row as the end of "
                          "the program, and there is such a run at 0x%04lX (file offset %ld). The "
                          "%ld non-zero byte%s after it %s never loaded. Keep every run of zero "
                          "bytes in the program shorter than ten: fill buffers and tables with "
                          "zeros at run time instead of storing them, and close gaps between "
                          "blocks of code.",
                          base + 1 + (stopOffset - headerLength), stopOffset, bytesNotLoaded,
                          bytesNotLoaded == 1 ? "" : "s", bytesNotLoaded == 1 ? "is" : "are");
            problem(text);
        }
        if (last > 0xFFFF) {
            std::snprintf(text, sizeof text,
                          "the program runs past the end of memory (0xFFFF); only %ld bytes fit "
                          "from 0x%04lX.",
                          0xFFFF - base, base + 1);
            problem(text);
        }
        if (ours) {
            startChecked = true;
            checkEntry(base);
            if (last <= 0xFFFF)
                checkPages(base, last);
        }
    }

    if (problems == 0 && !startChecked)
        std::printf("  verdict: will load completely (where it starts is not known)\n");
    else if (problems == 0)
        std::printf("  verdict: will load completely and start\n");
    else
        std::printf("  verdict: will NOT load completely and start (%d problem%s)\n", problems,
                    problems == 1 ? "" : "s");
    return problems == 0 ? 0 : 1;
}

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::printf("usage: p6check FILE...\n");
        return 2;
    }
    int worst = 0;
    for (int i = 1; i < argc; i++) {
        int result = checkFile(argv[i]);
        if (result == 2 || (result == 1 && worst == 0))
            worst = result;
    }
    return worst;
}
