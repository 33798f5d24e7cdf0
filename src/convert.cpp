#include "convert.h"

#include <cerrno>
#include <cstring>

unsigned char memory[0x10000];
int32_t maxAddress;
int ioError;

unsigned char prefix[] = {
    0xD3, 0xD3, 0xD3, 0xD3, 0xD3, 0xD3, 0xD3, 0xD3, 0xD3, 0xD3, // header mark
    0, 0, 0, 0, 0, 0,                                           // tape name
    0x0D, 0x84,                                                 // link word
    0x0A, 0x00,                                                 // line 10
    0xA5,                                                       // EXEC
    '&', 'H', '8', '4', '1', '2',                               // entry
    0x00,                                                       // end of line
    0x00, 0x00,                                                 // end of text
};
const int prefix_length = sizeof prefix;
const unsigned char suffix[12] = {0};
const int suffix_length = sizeof suffix;

HexNotes hexNotes;

namespace {

const int imageSize = 0x10000;
const int nameOffset = 10;
const int nameLength = 6;
const int literalOffset = 23;
const std::size_t longestRecord = 1 + 2 * (4 + 255 + 1); // colon, then the pairs

// Input is read through one large buffer of our own, so that scanning a big
// file costs a function call per refill rather than per character. The
// buffer is topped up before each record, so that nearly every record is
// read whole from it.
unsigned char inBuffer[1 << 16];
std::size_t inPos;
std::size_t inEnd;
bool inEnded;
std::FILE *inStream;
long newlines; // line ends read so far

// Hexadecimal digit values, 0 for every byte that is not a digit.
struct DigitTable {
    unsigned char value[256];
};

constexpr DigitTable makeDigitTable()
{
    DigitTable table{};
    for (int c = '0'; c <= '9'; c++)
        table.value[c] = static_cast<unsigned char>(c - '0');
    for (int c = 'A'; c <= 'F'; c++)
        table.value[c] = static_cast<unsigned char>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; c++)
        table.value[c] = static_cast<unsigned char>(c - 'a' + 10);
    return table;
}

constexpr DigitTable digits = makeDigitTable();

// Moves what is left to the front of the buffer and reads more behind it;
// false when nothing more came.
bool refill(std::FILE *stream)
{
    if (stream != inStream) {
        inStream = stream;
        inPos = inEnd = 0;
        inEnded = false;
    }
    std::memmove(inBuffer, inBuffer + inPos, inEnd - inPos);
    inEnd -= inPos;
    inPos = 0;
    std::size_t got = inEnded ? 0 : std::fread(inBuffer + inEnd, 1, sizeof inBuffer - inEnd, stream);
    if (got == 0)
        inEnded = true;
    inEnd += got;
    return got > 0;
}

int readChar(std::FILE *stream)
{
    if (stream != inStream || inPos == inEnd) {
        if (!refill(stream) && inPos == inEnd)
            return EOF;
    }
    int c = inBuffer[inPos++];
    if (c == '\n')
        newlines++;
    return c;
}

std::size_t countLineEnds(const unsigned char *from, const unsigned char *to)
{
    std::size_t count = 0;
    for (const unsigned char *p = from; p < to; p++)
        count += *p == '\n';
    return count;
}

// Skips everything up to and including the next colon; false at end of input.
bool skipToColon(std::FILE *stream)
{
    for (;;) {
        if (stream == inStream && inPos < inEnd) {
            // Between records there are only a checksum and a line end, so
            // look at a few bytes before paying for a call.
            for (int i = 0; i < 4 && inPos < inEnd; i++) {
                unsigned char c = inBuffer[inPos++];
                if (c == ':')
                    return true;
                newlines += c == '\n';
            }
            const void *colon = std::memchr(inBuffer + inPos, ':', inEnd - inPos);
            const unsigned char *stop =
                colon != nullptr ? static_cast<const unsigned char *>(colon) : inBuffer + inEnd;
            newlines += static_cast<long>(countLineEnds(inBuffer + inPos, stop));
            inPos = static_cast<std::size_t>(stop - inBuffer);
            if (colon != nullptr) {
                inPos++;
                return true;
            }
        }
        inPos = inEnd;
        if (!refill(stream))
            return false;
    }
}

// The byte spelled by the two characters at text.
inline int hexPair(const unsigned char *text)
{
    return 16 * digits.value[text[0]] + digits.value[text[1]];
}

// Stores length bytes read from address on, dropping those that would pass
// the end of the image rather than wrapping them; returns their sum.
unsigned storeBytes(const unsigned char *text, int32_t address, int length)
{
    int32_t room = imageSize - address;
    int count = length < room ? length : room;
    unsigned sum = 0;
    for (int i = 0; i < count; i++) {
        int value = hexPair(text + 2 * i);
        memory[address + i] = static_cast<unsigned char>(value);
        sum += static_cast<unsigned>(value);
    }
    for (int i = count; i < length; i++)
        sum += static_cast<unsigned>(hexPair(text + 2 * i));
    return sum;
}

void note(HexNoteKind kind, long line, int length, long address, int type, int given, int sum)
{
    if (hexNotes.count[kind]++ < 3)
        hexNotes.notes.push_back({kind, line, length, address, type, given, sum});
}

// Loads records until input ends or a record of length zero is met. Bytes
// whose address passes the end of the image are dropped, not wrapped; a record
// cut short by the end of input keeps the bytes it had. Whatever a careful
// reader would question goes into hexNotes.
void loadRecords(std::FILE *in)
{
    while (skipToColon(in)) {
        long line = newlines + 1;
        if (inEnd - inPos < longestRecord + 2 && !inEnded)
            refill(in);
        std::size_t left = inEnd - inPos;
        const unsigned char *text = inBuffer + inPos;
        if (left >= 8) {
            int length = hexPair(text);
            if (length == 0) {
                hexNotes.ended = true;
                hexNotes.line = line;
                return;
            }
            std::size_t span = 8 + 2 * static_cast<std::size_t>(length);
            if (left >= span) {
                int32_t address = hexPair(text + 2) * 256 + hexPair(text + 4);
                if (address + length > maxAddress)
                    maxAddress = address + length;
                int type = hexPair(text + 6);
                unsigned sum = static_cast<unsigned>(length + hexPair(text + 2) + hexPair(text + 4) + type);
                sum += storeBytes(text + 8, address, length);
                // A record whose line ends before its data does takes the
                // next line as data: the loader keeps it, but says so.
                std::size_t whole = left >= span + 2 ? span + 2 : span;
                const void *cut = std::memchr(text, '\n', whole);
                if (cut == nullptr)
                    cut = std::memchr(text, ':', whole);
                if (cut == nullptr)
                    cut = std::memchr(text, '\r', whole);
                if (cut != nullptr) {
                    note(hexCutShort, line, length, address, type, 0, 0);
                    newlines += static_cast<long>(countLineEnds(text, text + span));
                } else if (left >= span + 2) {
                    int given = hexPair(text + span);
                    if (((sum + static_cast<unsigned>(given)) & 0xFF) != 0)
                        note(hexChecksum, line, length, address, type, given,
                             static_cast<int>(sum & 0xFF));
                }
                if (type != 0)
                    note(hexType, line, length, address, type, 0, 0);
                inPos += span;
                continue;
            }
        }

        // Only a record that the end of input cuts is read here.
        int length = getByte(in);
        if (length <= 0) {
            if (length == 0) {
                hexNotes.ended = true;
                hexNotes.line = line;
            }
            return;
        }
        int high = getByte(in);
        int low = high < 0 ? -1 : getByte(in);
        note(hexCutShort, line, length, high < 0 || low < 0 ? 0 : high * 256 + low, -1, 0, 0);
        if (low < 0)
            return;
        int32_t address = high * 256 + low;
        if (address + length > maxAddress)
            maxAddress = address + length;
        if (getByte(in) < 0) // the type, which changes nothing
            return;
        for (int i = 0; i < length; i++, address++) {
            int value = getByte(in);
            if (value < 0)
                return;
            if (address < imageSize)
                memory[address] = static_cast<unsigned char>(value);
        }
    }
}

// Writes count bytes and tells whether the stream took them all.
bool writeBytes(std::FILE *out, const unsigned char *bytes, std::size_t count)
{
    return std::fwrite(bytes, 1, count, out) == count;
}

} // namespace

int aton(int character)
{
    return digits.value[static_cast<unsigned char>(character)];
}

int getByte(std::FILE *stream)
{
    int high = readChar(stream);
    if (high == EOF)
        return -1;
    int low = readChar(stream);
    if (low == EOF)
        return -1;
    return 16 * aton(high) + aton(low);
}

int hex2mem(const char *path)
{
    maxAddress = 0;
    std::memset(memory, 0, sizeof memory);
    hexNotes = HexNotes{};
    newlines = 0;

    std::FILE *in = std::fopen(path, "rb");
    if (in == nullptr) {
        ioError = errno;
        std::printf("cannot open input file\n");
        return 1;
    }
    inStream = nullptr;
    loadRecords(in);
    // A stream that opens but will not read (a directory, say) looks just
    // like an empty file unless the error flag is asked.
    bool failed = std::ferror(in) != 0;
    if (failed)
        ioError = errno;
    if (!hexNotes.ended)
        hexNotes.line = newlines + 1;
    std::fclose(in);
    inStream = nullptr;
    if (failed) {
        std::printf("cannot read input file\n");
        return 1;
    }
    return 0;
}

int mem2image(const unsigned char *name, uint8_t mode, unsigned char *out)
{
    static const unsigned char defaultName[] = {'D', 'e', 'f', 'a', 'l', 't'};
    static const unsigned char returnAndPad[] = {0xC9, 0x00, 0x00};

    std::memcpy(prefix + nameOffset, name[0] == 0 ? defaultName : name, nameLength);

    const char *page;
    int32_t start;
    switch (mode) {
    case 1:
        page = "C4";
        start = 0xC41B;
        break;
    case 5:
        page = "80";
        start = 0x801B;
        break;
    default:
        page = "84";
        start = 0x841B;
        break;
    }
    std::memcpy(prefix + literalOffset, page, 2);

    int32_t end = maxAddress < imageSize ? maxAddress : imageSize;
    int codeLength = end > start ? end - start : 0;
    unsigned char *at = out;
    std::memcpy(at, prefix, prefix_length);
    at += prefix_length;
    std::memcpy(at, memory + 0x0100, 9);
    at += 9;
    std::memcpy(at, returnAndPad, sizeof returnAndPad);
    at += sizeof returnAndPad;
    std::memcpy(at, memory + start, codeLength);
    at += codeLength;
    std::memcpy(at, suffix, suffix_length);
    at += suffix_length;
    return static_cast<int>(at - out);
}

int mem2cas(const char *path, const unsigned char *name, uint8_t mode)
{
    static unsigned char image[casImageMax];
    int length = mem2image(name, mode, image);

    std::FILE *out = std::fopen(path, "wb");
    if (out == nullptr) {
        ioError = errno;
        std::printf("cannot open output file\n");
        return 1;
    }
    errno = 0;
    bool written = writeBytes(out, image, static_cast<std::size_t>(length));
    // A full disk often shows only when the buffer is flushed or closed.
    if (std::fflush(out) != 0)
        written = false;
    if (!written)
        ioError = errno;
    if (std::fclose(out) != 0 && written) {
        written = false;
        ioError = errno;
    }
    if (!written) {
        std::printf("cannot write output file\n");
        return 1;
    }
    return 0;
}
