#include "formats/hex.h"

#include "model/digits.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

const int imageSize = 0x10000;
const std::size_t longestRecord = 1 + 2 * (4 + 255 + 1); // colon, then the pairs
// Reads are of whole blocks, which the buffer holds beside what is left of
// the record a read cuts.
const std::size_t readSize = 1 << 16;
const std::size_t bufferSize = readSize + 1024;

// Each character's digit value in its low four bits, 0 for one that is no
// digit; such a character also has notDigit set, so that a record is
// checked for them in the same pass that reads it.
const unsigned notDigit = 0x10;

struct CharTable {
    unsigned char value[256];
};

constexpr CharTable makeCharTable()
{
    CharTable table{};
    for (int c = 0; c < 256; c++)
        table.value[c] = static_cast<unsigned char>(hexDigit(c) < 0 ? notDigit : hexDigit(c));
    return table;
}

constexpr CharTable chars = makeCharTable();

// The byte spelled by the two characters at text; flags gathers whether
// either was no digit.
inline unsigned pairAt(const unsigned char *text, unsigned &flags)
{
    unsigned high = chars.value[text[0]], low = chars.value[text[1]];
    flags |= high | low;
    return (high & 15) << 4 | (low & 15);
}

std::size_t countLineEnds(const unsigned char *from, const unsigned char *to)
{
    std::size_t count = 0;
    for (const unsigned char *p = from; p < to; p++)
        count += *p == '\n';
    return count;
}

// Moves what is left to the front of the buffer and reads more behind it;
// false when nothing more came.
bool refill(HexInput *in)
{
    if (in->stream == nullptr || in->ended)
        return false;
    unsigned char *buffer = in->buffer.get();
    if (in->counting)
        in->lines += static_cast<long>(countLineEnds(buffer, buffer + in->pos));
    std::memmove(buffer, buffer + in->pos, in->end - in->pos);
    in->base += static_cast<long>(in->pos);
    in->end -= in->pos;
    in->pos = 0;
    std::size_t room = bufferSize - in->end;
    std::size_t got = std::fread(buffer + in->end, 1, room < readSize ? room : readSize, in->stream);
    if (got == 0)
        in->ended = true;
    in->end += got;
    return got > 0;
}

int readChar(HexInput *in)
{
    if (in->pos == in->end && (!refill(in) || in->pos == in->end))
        return EOF;
    return in->text[in->pos++];
}

// Skips everything up to and including the next colon; false at end of input.
bool skipToColon(HexInput *in)
{
    for (;;) {
        if (in->pos < in->end) {
            // Between records there are only a checksum and a line end, so
            // look at a few bytes before paying for a call.
            for (int i = 0; i < 4 && in->pos < in->end; i++)
                if (in->text[in->pos++] == ':')
                    return true;
            const void *colon = std::memchr(in->text + in->pos, ':', in->end - in->pos);
            if (colon != nullptr) {
                in->pos = static_cast<std::size_t>(static_cast<const unsigned char *>(colon) - in->text) + 1;
                return true;
            }
            in->pos = in->end;
        }
        if (!refill(in))
            return false;
    }
}

// Decodes sixteen pairs of digits into out and adds them to *sum, modulo
// 256; false where a character is no digit (out and *sum are then of no
// use). Sixteen at a time in local arrays, so that the compiler does them
// side by side.
bool decode16(unsigned char *out, const unsigned char *text, unsigned char *sum)
{
    unsigned char in[32], values[16];
    std::memcpy(in, text, sizeof in);
    unsigned char bad = 0, total = 0;
    for (int i = 0; i < 16; i++) {
        unsigned char a = in[2 * i], b = in[2 * i + 1];
        // '0'-'9', 'A'-'F' and 'a'-'f' by their low bits, letters nine on.
        unsigned char high = static_cast<unsigned char>((a & 15) + ((a & 0x40) != 0 ? 9 : 0));
        unsigned char low = static_cast<unsigned char>((b & 15) + ((b & 0x40) != 0 ? 9 : 0));
        unsigned char digitA = static_cast<unsigned char>(a - '0'), digitB = static_cast<unsigned char>(b - '0');
        unsigned char letterA = static_cast<unsigned char>((a | 0x20) - 'a');
        unsigned char letterB = static_cast<unsigned char>((b | 0x20) - 'a');
        bad |= static_cast<unsigned char>((digitA > 9) & (letterA > 5));
        bad |= static_cast<unsigned char>((digitB > 9) & (letterB > 5));
        values[i] = static_cast<unsigned char>(high * 16 + low);
        total = static_cast<unsigned char>(total + values[i]);
    }
    std::memcpy(out, values, sizeof values);
    *sum = static_cast<unsigned char>(*sum + total);
    return bad == 0;
}

// The line of offset, where line ends are counted as the text goes by.
long lineNow(const HexInput *in, long offset)
{
    long at = offset - in->base;
    return in->lines + (at > 0 ? static_cast<long>(countLineEnds(in->text, in->text + at)) : 0) + 1;
}

void note(HexImage *image, const HexInput *in, HexNoteKind kind, long offset, int length, long address,
          int type, int given, int sum)
{
    HexNotes &n = image->notes;
    if (n.count[kind]++ < 3)
        n.notes.push_back({kind, offset, in->counting ? lineNow(in, offset) : 0, length, address, type, given, sum});
}

// Loads records until input ends or a record of length zero is met. Bytes
// whose address passes the end of the image are dropped, not wrapped; a record
// cut short by the end of input keeps the bytes it had.
void loadRecords(HexImage *image, HexInput *in)
{
    while (skipToColon(in)) {
        long offset = in->base + static_cast<long>(in->pos) - 1;
        if (in->end - in->pos < longestRecord + 2 && !in->ended)
            refill(in);
        std::size_t left = in->end - in->pos;
        const unsigned char *text = in->text + in->pos;
        if (left >= 8) {
            unsigned flags = 0;
            int length = static_cast<int>(pairAt(text, flags));
            if (length == 0) {
                image->notes.ended = true;
                return;
            }
            std::size_t span = 8 + 2 * static_cast<std::size_t>(length);
            if (left >= span) {
                // The record's address and type, its data and, where it is
                // there, its checksum. The data go straight into the image
                // unless they would pass its end.
                bool checked = left >= span + 2;
                unsigned high = pairAt(text + 2, flags), low = pairAt(text + 4, flags);
                int32_t address = static_cast<int32_t>(high * 256 + low);
                if (address + length > image->maxAddress)
                    image->maxAddress = address + length;
                int type = static_cast<int>(pairAt(text + 6, flags));
                unsigned sum = static_cast<unsigned>(length) + high + low + static_cast<unsigned>(type);
                int32_t room = imageSize - address;
                unsigned char spare[255];
                unsigned char *data = length <= room ? image->memory + address : spare;
                unsigned char dataSum = 0;
                int i = 0;
                bool clean = true;
                for (; clean && i + 16 <= length; i += 16)
                    clean = decode16(data + i, text + 8 + 2 * i, &dataSum);
                if (!clean) {
                    // A character that is no digit: every pair one by one,
                    // as the table reads it.
                    i = 0;
                    dataSum = 0;
                }
                for (; i < length; i++) {
                    data[i] = static_cast<unsigned char>(pairAt(text + 8 + 2 * i, flags));
                    dataSum = static_cast<unsigned char>(dataSum + data[i]);
                }
                if (data == spare)
                    std::memcpy(image->memory + address, spare, static_cast<std::size_t>(room));
                sum += dataSum;
                int given = checked ? static_cast<int>(pairAt(text + span, flags)) : 0;
                sum += static_cast<unsigned>(given);
                // A record whose line ends before its data does takes the
                // next line as data: the loader keeps it, but says so.
                // Only a record with a character that is no digit can be one.
                const void *cut = nullptr;
                if ((flags & notDigit) != 0) {
                    std::size_t whole = checked ? span + 2 : span;
                    cut = std::memchr(text, '\n', whole);
                    if (cut == nullptr)
                        cut = std::memchr(text, ':', whole);
                    if (cut == nullptr)
                        cut = std::memchr(text, '\r', whole);
                }
                if (cut != nullptr) {
                    note(image, in, hexCutShort, offset, length, address, type, 0, 0);
                } else if (checked && (sum & 0xFF) != 0) {
                    note(image, in, hexChecksum, offset, length, address, type, given, (sum - given) & 0xFF);
                }
                if (type != 0)
                    note(image, in, hexType, offset, length, address, type, 0, 0);
                // A checksum of two digits holds no colon.
                in->pos += (flags & notDigit) == 0 && checked ? span + 2 : span;
                continue;
            }
        }

        // Only a record that the end of input cuts is read here.
        int length = getByte(in);
        if (length <= 0) {
            image->notes.ended = length == 0;
            return;
        }
        int high = getByte(in);
        int low = high < 0 ? -1 : getByte(in);
        note(image, in, hexCutShort, offset, length, high < 0 || low < 0 ? 0 : high * 256 + low, -1, 0, 0);
        if (low < 0)
            return;
        int32_t address = high * 256 + low;
        if (address + length > image->maxAddress)
            image->maxAddress = address + length;
        if (getByte(in) < 0) // the type, which changes nothing
            return;
        for (int i = 0; i < length; i++, address++) {
            int value = getByte(in);
            if (value < 0)
                return;
            if (address < imageSize)
                image->memory[address] = static_cast<unsigned char>(value);
        }
    }
}

// The lines of the places the notes name, found now that they are known:
// counted through the bytes, or through the stream read again. A clean
// file never comes here.
void findLines(HexImage *image, HexInput *in, long endOffset)
{
    HexNotes &n = image->notes;
    bool wantEnd = !n.ended && image->maxAddress > 0;
    if (in->counting) {
        if (wantEnd)
            n.line = lineNow(in, endOffset);
        return;
    }
    std::vector<long> wanted;
    for (const HexNote &note : n.notes)
        wanted.push_back(note.offset);
    if (wantEnd)
        wanted.push_back(endOffset);
    if (wanted.empty())
        return;
    std::sort(wanted.begin(), wanted.end());
    std::vector<long> lines(wanted.size());
    long count = 0, at = 0;
    std::size_t next = 0;
    auto walk = [&](const unsigned char *text, std::size_t size) {
        for (std::size_t i = 0; i < size && next < wanted.size(); i++, at++) {
            while (next < wanted.size() && wanted[next] == at)
                lines[next++] = count + 1;
            count += text[i] == '\n';
        }
    };
    if (in->stream == nullptr) {
        walk(in->text, in->end);
    } else {
        std::rewind(in->stream);
        std::size_t got;
        while (next < wanted.size() && (got = std::fread(in->buffer.get(), 1, bufferSize, in->stream)) > 0)
            walk(in->buffer.get(), got);
    }
    while (next < wanted.size())
        lines[next++] = count + 1;
    auto lineOf = [&](long offset) {
        return lines[static_cast<std::size_t>(std::lower_bound(wanted.begin(), wanted.end(), offset) - wanted.begin())];
    };
    for (HexNote &note : n.notes)
        note.line = lineOf(note.offset);
    if (wantEnd)
        n.line = lineOf(endOffset);
}

void clearImage(HexImage *image)
{
    image->maxAddress = 0;
    std::memset(image->memory, 0, sizeof image->memory);
    image->notes = HexNotes{};
}

} // namespace

void hexInputStart(HexInput *input, std::FILE *stream, const unsigned char *bytes, std::size_t size)
{
    input->stream = stream;
    input->pos = 0;
    input->base = 0;
    input->lines = 0;
    input->counting = false;
    if (stream == nullptr) {
        input->text = bytes;
        input->end = size;
        input->ended = true;
        return;
    }
    input->buffer.reset(new unsigned char[bufferSize]);
    input->text = input->buffer.get();
    input->end = 0;
    input->ended = false;
    // A stream that cannot be read again (a pipe) has its line ends
    // counted as it goes by.
    input->counting = std::fseek(stream, 0, SEEK_CUR) != 0;
}

int aton(int character)
{
    return chars.value[static_cast<unsigned char>(character)] & 15;
}

int getByte(HexInput *input)
{
    int high = readChar(input);
    if (high == EOF)
        return -1;
    int low = readChar(input);
    if (low == EOF)
        return -1;
    return 16 * aton(high) + aton(low);
}

int hex2mem(HexImage *image, const char *path, int *error)
{
    clearImage(image);
    std::FILE *stream = std::fopen(path, "rb");
    if (stream == nullptr) {
        *error = errno;
        return hexCannotOpen;
    }
    HexInput in;
    hexInputStart(&in, stream);
    loadRecords(image, &in);
    // A stream that opens but will not read (a directory, say) looks just
    // like an empty file unless the error flag is asked.
    bool failed = std::ferror(stream) != 0;
    if (failed) {
        *error = errno;
    } else {
        long size = in.base + static_cast<long>(in.end);
        findLines(image, &in, size);
    }
    std::fclose(stream);
    return failed ? hexCannotRead : hexLoaded;
}

int32_t hexLowestAddress(const unsigned char *bytes, std::size_t size)
{
    // The records as the loader finds them, their addresses only; kept out
    // of the loader, whose every record counts, and off its helpers, which
    // it keeps inline.
    int32_t lowest = 0x10000;
    std::size_t at = 0;
    while (at < size) {
        const void *colon = std::memchr(bytes + at, ':', size - at);
        if (colon == nullptr)
            break;
        at = static_cast<std::size_t>(static_cast<const unsigned char *>(colon) - bytes) + 1;
        if (size - at < 6)
            break;
        unsigned flags = 0;
        unsigned length = pairAt(bytes + at, flags);
        if (length == 0)
            break;
        int32_t address = static_cast<int32_t>(pairAt(bytes + at + 2, flags) * 256 + pairAt(bytes + at + 4, flags));
        if (address < lowest)
            lowest = address;
        std::size_t span = 8 + 2 * static_cast<std::size_t>(length);
        if (size - at >= span)
            at += span;
    }
    return lowest;
}

void hexLoad(HexImage *image, const unsigned char *bytes, std::size_t size)
{
    clearImage(image);
    HexInput in;
    hexInputStart(&in, nullptr, bytes, size);
    loadRecords(image, &in);
    findLines(image, &in, static_cast<long>(size));
}
