#include "rescue/structure.h"

#include "model/digits.h"
#include "model/tape.h"

#include <algorithm>

namespace {

const float doubted = static_cast<float>(recoveryTrusted / 2);

void doubt(HeardBlock *block, std::size_t at)
{
    if (at < block->bytes.size())
        block->bytes[at].trust = std::min(block->bytes[at].trust, doubted);
}

std::vector<unsigned char> valuesOf(const HeardBlock &block)
{
    std::vector<unsigned char> values;
    for (const HeardByte &byte : block.bytes)
        values.push_back(byte.value);
    return values;
}

// A loader line, 10 EXEC &Hxxxx: its statement, its literal and the ends of
// the line and of the text are fixed; p6tape's layout has a RET three bytes
// after the nine bytes it copies.
bool doubtLoader(HeardBlock *block, const std::vector<unsigned char> &v)
{
    if (v.size() < 14)
        return false;
    // Told by most of its fixed bytes, so that one that was read wrong is
    // still seen as a loader.
    int fixed = (v[4] == 0xA5) + (v[5] == '&') + (v[6] == 'H' || v[6] == 'h');
    for (std::size_t i = 7; i < 11; i++)
        fixed += hexDigit(v[i]) >= 0;
    for (std::size_t i = 11; i < 14; i++)
        fixed += v[i] == 0;
    if (fixed < 7 || v[5] == 0)
        return false;
    if (v[4] != 0xA5)
        doubt(block, 4);
    if (v[5] != '&')
        doubt(block, 5);
    if (v[6] != 'H' && v[6] != 'h')
        doubt(block, 6);
    long literal = 0;
    for (std::size_t i = 7; i < 11; i++) {
        int digit = hexDigit(v[i]);
        if (digit < 0)
            doubt(block, i);
        literal = literal * 16 + std::max(digit, 0);
    }
    for (std::size_t i = 11; i < 14; i++)
        if (v[i] != 0)
            doubt(block, i);
    if ((literal & 0xFF) == 0x12 && modeOfBase(literal - 0x12) != 0 && v.size() > 0x19) {
        static const unsigned char ret[] = {0xC9, 0x00, 0x00};
        for (std::size_t i = 0; i < 3; i++)
            if (v[0x17 + i] != ret[i])
                doubt(block, 0x17 + i);
        // The RET a byte or two from its place: bytes were lost or gained
        // before it, and every byte after it stands off its place.
        bool placed = v[0x17] == 0xC9 && v[0x18] == 0 && v[0x19] == 0;
        for (std::size_t at : {0x15, 0x16, 0x18, 0x19})
            if (!placed && at + 3 <= v.size() && std::equal(ret, ret + 3, v.begin() + static_cast<long>(at))) {
                for (std::size_t k = 11; k < v.size(); k++)
                    doubt(block, k);
                break;
            }
    }
    return true;
}

// The offset after the zero that ends the line at at, or the size.
std::size_t lineEnd(const std::vector<unsigned char> &v, std::size_t at)
{
    std::size_t zero = at + 4;
    while (zero < v.size() && v[zero] != 0)
        zero++;
    return zero + 1;
}

// How many of a BASIC program's links fit from offset at on, the program
// read from base.
int fitsFrom(const std::vector<unsigned char> &v, std::size_t at, long base)
{
    int fits = 0;
    while (at + 4 <= v.size()) {
        long link = v[at] | v[at + 1] << 8;
        std::size_t end = lineEnd(v, at);
        if (link == 0 || link - (base + 1) != static_cast<long>(end))
            break;
        fits++;
        at = end;
    }
    return fits;
}

// A BASIC program: each link points just past the zero that ends its line,
// and the line numbers rise. Where a link does not fit, the link or a byte
// of its line is wrong: all of them are doubted, and the walk goes on from
// where the next line begins by the link or by the zero, whichever fits.
// Where a BASIC program's links tell that bytes are missing (a cut took
// them: every line after it points so many bytes further than it lies),
// the offset to put their places at and how many, found by doubtBasic.
struct Missing {
    std::size_t at;
    long bytes;
};

void doubtBasic(HeardBlock *block, const std::vector<unsigned char> &v, Missing *missing)
{
    // The base whose links fit best; from the second line on, should the
    // first be broken. Text that is no BASIC program is not judged.
    long base = 0x8400;
    int most = 0;
    std::size_t second = lineEnd(v, 0);
    for (long candidate : {0xC400L, 0x8400L, 0x8000L}) {
        int fits = fitsFrom(v, 0, candidate);
        if (second + 4 <= v.size() && fits == 0)
            fits = fitsFrom(v, second, candidate);
        if (fits > most) {
            most = fits;
            base = candidate;
        }
    }
    if (most < 2)
        return;
    std::size_t at = 0;
    long previous = -1;
    while (at + 4 <= v.size()) {
        long link = v[at] | v[at + 1] << 8;
        if (link == 0)
            return;
        long line = v[at + 2] | v[at + 3] << 8;
        std::size_t end = lineEnd(v, at);
        long byLink = link - (base + 1);
        if (byLink != static_cast<long>(end)) {
            // Where the line's own sound is in doubt, before its shape puts
            // all of it in doubt.
            std::size_t heardDoubt = end - 1;
            for (std::size_t k = at + 4; k + 1 < end && k < v.size(); k++)
                if (block->bytes[k].trust < recoveryTrusted && !block->bytes[k].lost) {
                    heardDoubt = k;
                    break;
                }
            bool linkGoesOn = byLink > static_cast<long>(at) && static_cast<std::size_t>(byLink) + 4 <= v.size() &&
                              fitsFrom(v, static_cast<std::size_t>(byLink), base) > 0;
            // The lines the link passes over, where it leads to one; a link
            // that leads nowhere (a byte of it lost or misread) tells
            // nothing of the bytes after its line.
            std::size_t to = linkGoesOn ? std::max(end, static_cast<std::size_t>(byLink)) : end;
            for (std::size_t k = at; k < to && k < v.size(); k++)
                doubt(block, k);
            if (!linkGoesOn && end + 4 <= v.size() && fitsFrom(v, end, base) == 0) {
                // Bytes lost or gained move every address after them: the
                // lines from here tell their own base, if two agree on it.
                long told = (v[end] | v[end + 1] << 8) - 1 - static_cast<long>(lineEnd(v, end));
                if (fitsFrom(v, end, told) >= 2) {
                    // As many bytes as the lines after moved are missing in
                    // this line, where it is in doubt from its own sound.
                    long lost = told - base;
                    if (lost > 0 && lost <= 64 && missing->bytes == 0)
                        *missing = {heardDoubt, lost};
                    base = told;
                }
            }
            at = linkGoesOn ? static_cast<std::size_t>(byLink) : end;
            previous = -1;
            continue;
        }
        if (previous >= 0 && line <= previous) {
            doubt(block, at + 2);
            doubt(block, at + 3);
        }
        previous = line;
        at = end;
    }
}

} // namespace

bool looksLikeHeader(const HeardBlock &block)
{
    if (block.bytes.size() < static_cast<std::size_t>(tapeMarkLength) || block.bytes.size() > 24)
        return false;
    int marks = 0;
    for (int k = 0; k < tapeMarkLength; k++)
        marks += block.bytes[static_cast<std::size_t>(k)].value == tapeMarkByte;
    return marks >= 5;
}

void doubtByStructure(std::vector<HeardBlock> *blocks)
{
    // Every file's data follows its header: data right after a file that
    // ended had its header lost (unheard, or cut out), and gets its places
    // back, the mark as every header has it and the name unknown, in doubt.
    for (std::size_t i = 1; i < blocks->size(); i++) {
        const HeardBlock &before = (*blocks)[i - 1], &block = (*blocks)[i];
        std::vector<unsigned char> ended = valuesOf(before);
        if (looksLikeHeader(before) || looksLikeHeader(block) || block.bytes.size() <= 24 ||
            !endsWithEndRun(ended.data(), ended.size()))
            continue;
        HeardBlock header = block;
        header.bytes.clear();
        header.start = header.end = block.carrierAt;
        header.carrierAt = block.carrierAt;
        header.carrierMs = header.silenceMs = 0;
        HeardByte mark{tapeMarkByte, 0, static_cast<float>(block.carrierAt), {}, 0, false};
        HeardByte name{0xFF, 0, static_cast<float>(block.carrierAt), {}, 0, true};
        header.bytes.assign(static_cast<std::size_t>(tapeMarkLength), mark);
        header.bytes.insert(header.bytes.end(), static_cast<std::size_t>(tapeNameLength), name);
        blocks->insert(blocks->begin() + static_cast<long>(i), header);
        i++;
    }
    // Headers and data take turns: a short block where a header is due is
    // one, however its mark was read.
    bool headerDue = true;
    for (std::size_t i = 0; i < blocks->size(); i++) {
        HeardBlock &header = (*blocks)[i];
        bool due = headerDue && header.bytes.size() >= static_cast<std::size_t>(tapeMarkLength) &&
                   header.bytes.size() <= 24;
        headerDue = true;
        if (!looksLikeHeader(header) && !due)
            continue;
        // The mark is the same on every tape: a byte of it read otherwise
        // was read wrong, and is what the mark holds, in doubt.
        for (std::size_t k = 0; k < static_cast<std::size_t>(tapeMarkLength); k++)
            if (header.bytes[k].value != tapeMarkByte) {
                header.bytes[k].value = tapeMarkByte;
                header.bytes[k].lost = false;
                doubt(&header, k);
            }
        // A byte more or less, and the name is not where it should be.
        if (header.bytes.size() != static_cast<std::size_t>(tapeHeaderLength))
            for (std::size_t k = tapeMarkLength; k < header.bytes.size(); k++)
                doubt(&header, k);
        if (i + 1 == blocks->size() || looksLikeHeader((*blocks)[i + 1]))
            continue;
        HeardBlock &data = (*blocks)[++i];
        std::vector<unsigned char> v = valuesOf(data);
        if (doubtLoader(&data, v))
            continue;
        // A program whose links tell of bytes missing gets their places
        // back, so that every byte after stands where it belongs; then it is
        // judged again.
        for (int round = 0; round < 8; round++) {
            Missing missing{0, 0};
            HeardBlock judged = data;
            doubtBasic(&judged, v, &missing);
            if (missing.bytes == 0)
                break;
            HeardByte place{0xFF, 0, data.bytes[missing.at].seconds, {}, 0, true};
            data.bytes.insert(data.bytes.begin() + static_cast<long>(missing.at), static_cast<std::size_t>(missing.bytes),
                              place);
            v = valuesOf(data);
        }
        Missing ignored{0, 0};
        doubtBasic(&data, v, &ignored);
    }
}

std::vector<HeardBlock> dropHeaderless(std::vector<HeardBlock> *blocks)
{
    // CSAVE leads a header with a carrier twice as long as the one before
    // its data: a block of a header's length after one is a header, however
    // badly its mark was heard.
    const double headerLeaderMs = 1000;
    std::size_t first = 0;
    while (first < blocks->size() && !looksLikeHeader((*blocks)[first]) &&
           !((*blocks)[first].carrierMs >= headerLeaderMs &&
             (*blocks)[first].bytes.size() >= static_cast<std::size_t>(tapeMarkLength) &&
             (*blocks)[first].bytes.size() <= 24))
        first++;
    std::vector<HeardBlock> dropped(blocks->begin(), blocks->begin() + static_cast<long>(first));
    blocks->erase(blocks->begin(), blocks->begin() + static_cast<long>(first));
    return dropped;
}
