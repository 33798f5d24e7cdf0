/*
 * Builds a cassette image in a buffer and writes it to a file. mem2image copies the constant
 * prefix and patches name and page in the copy, then appends the nine bytes from 0x0100, a return
 * with padding, the code and the trailer. mem2cas hands the result to an OutFile, which it commits
 * only after the whole write succeeded.
 */
#include "formats/cas.h"

#include "model/modes.h"
#include "platform/files.h"

#include <cstdio>
#include <cstring>
#include <memory>

const unsigned char prefix[] = {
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

namespace {

const int32_t imageSize = 0x10000;
const int nameOffset = 10;
const int nameLength = 6;
// The first digit after "&H": 10 mark bytes, 6 of name, 2 of link, 2 of line number, EXEC and "&H"
// come before it.
const int literalOffset = 23;

} // namespace

int mem2image(const HexImage &image, const unsigned char *name, uint8_t mode, unsigned char *out)
{
    static const unsigned char defaultName[] = {'D', 'e', 'f', 'a', 'l', 't'};
    static const unsigned char returnAndPad[] = {0xC9, 0x00, 0x00};

    // The loader's literal names the mode's text base by its high byte.
    const BasicMode *row = basicMode(mode);
    if (row == nullptr)
        row = basicMode(defaultMode);
    char page[3];
    std::snprintf(page, sizeof page, "%02lX", row->base >> 8);
    const int32_t start = static_cast<int32_t>(row->codeStart);

    // The clamp keeps the copy inside the image, and an end at or below start gives no code. Start
    // 0x841B and end 0x8500 give 0xE5, or 229 bytes.
    int32_t end = image.maxAddress < imageSize ? image.maxAddress : imageSize;
    int codeLength = end > start ? end - start : 0;
    unsigned char *at = out;
    std::memcpy(at, prefix, prefix_length);
    // The first byte alone selects the default; otherwise all six bytes are copied, zeros
    // included.
    std::memcpy(at + nameOffset, name[0] == 0 ? defaultName : name, nameLength);
    std::memcpy(at + literalOffset, page, 2);
    at += prefix_length;
    // These nine bytes and the three after them directly precede the code. With code at 0x841B
    // they begin at 0x840F, so entry 0x8412 is the copy of 0x0103.
    std::memcpy(at, image.memory + 0x0100, 9);
    at += 9;
    std::memcpy(at, returnAndPad, sizeof returnAndPad);
    at += sizeof returnAndPad;
    std::memcpy(at, image.memory + start, static_cast<std::size_t>(codeLength));
    at += codeLength;
    std::memcpy(at, suffix, suffix_length);
    at += suffix_length;
    return static_cast<int>(at - out);
}

int mem2cas(const HexImage &image, const char *path, const unsigned char *name, uint8_t mode, int *error)
{
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[casImageMax]);
    int length = mem2image(image, name, mode, bytes.get());

    OutFile out;
    if (outOpen(&out, path) != 0) {
        *error = out.error;
        return casCannotOpen;
    }
    if (!outWrite(&out, bytes.get(), static_cast<std::size_t>(length))) {
        *error = out.error;
        outAbort(&out);
        return casCannotWrite;
    }
    if (outCommit(&out) != 0) {
        *error = out.error;
        return casCannotWrite;
    }
    return casWritten;
}
