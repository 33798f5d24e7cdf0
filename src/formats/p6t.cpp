/*
 * Reads, builds, writes and judges the footer that follows the raw bytes of a P6T tape. findP6t
 * starts from the offset in the last four bytes, fills a P6tFooter and hands it to checkRules,
 * which lists broken format rules; when the offset leads nowhere, damagedFooter searches backwards
 * for the footer. In the other direction p6tFor makes a footer from the files splitTape finds, and
 * p6tBytes writes it in the field order that findP6t reads.
 */
#include "formats/p6t.h"

#include "formats/bytes.h"
#include "model/problems.h"

#include <cstdio>
#include <cstring>

const char p6tDefaultKeys[] = "CLOAD\nRUN\r";

// Adds one broken rule and leaves footer->valid alone. A format may use at most two numbers, both
// as %ld, so callers cast sizes and unsigned offsets to long; text past 299 characters is cut off.
static void broken(P6tFooter *footer, const char *format, long a = 0, long b = 0)
{
    char text[300];
    std::snprintf(text, sizeof text, format, a, b);
    footer->broken.push_back(text);
}

// Checks the rules that an emulator's reader relies on.
static void checkRules(P6tFooter *f)
{
    if (f->autoStart != 0 && f->autoStart != 1)
        broken(f, "the auto-start flag is %ld; it must be 0 or 1", f->autoStart);
    if (f->autoStart == 1 && f->keys.empty())
        broken(f, "auto-start is on but there are no keys to type, which crashes the emulator's "
                  "reader: give keys (p6auto -k) or turn auto-start off");
    if (f->keys.size() > p6tMaxKeys)
        broken(f, "the footer has %ld key bytes; readers type at most %ld", static_cast<long>(f->keys.size()),
               static_cast<long>(p6tMaxKeys));
    if (f->keys.find('\0') != std::string::npos)
        broken(f, "the keys hold a 0x00 byte, which ends them early in the emulator");
    if (f->mode < 1 || f->mode > 6)
        broken(f, "the footer's BASIC mode is %ld; it must be 1 to 6", f->mode);
    if (f->pages < 1 || f->pages > 4)
        broken(f, "the footer asks for %ld pages; it must be 1 to 4", f->pages);
    else if (basicMode(static_cast<int>(f->mode)) != nullptr && !pagesFit(static_cast<int>(f->mode), static_cast<int>(f->pages)))
        f->broken.push_back("the footer asks for " + std::to_string(f->pages) + " pages: " +
                            pagesFault(static_cast<int>(f->mode), static_cast<int>(f->pages)));
    if (f->count < 1 || f->count > 255)
        broken(f, "the footer's block count is %ld; it must be 1 to 255", f->count);
    // at is where the next block has to begin. After a block of offset 0 and size 50, one at 60
    // leaves a gap of 10 bytes and one at 45 overlaps.
    uint32_t at = 0;
    for (const P6tBlock &block : f->blocks) {
        if (block.offset > at)
            broken(f, ("a gap of " + counted(static_cast<long>(block.offset - at), "byte", "bytes") +
                       " before the block at offset %ld: blocks must follow one another from "
                       "offset 0").c_str(),
                   static_cast<long>(block.offset));
        else if (block.offset < at)
            broken(f, "the block at offset %ld overlaps the one before it (which ends at %ld)",
                   static_cast<long>(block.offset), static_cast<long>(at));
        at = block.offset + block.size;
        // The second test catches a sum that wraps in 32 bits: offset 0xFFFFFFF0 with size 0x20
        // ends at 0x10, below its own start. After that at is no guide to the next block, so the
        // check stops.
        if (at > f->offset || at < block.offset) {
            broken(f, "a block runs past the footer at offset %ld", static_cast<long>(f->offset));
            return;
        }
    }
    if (!f->blocks.empty() && at != f->offset)
        broken(f, "the blocks end at offset %ld, not at the footer (offset %ld)", static_cast<long>(at),
               static_cast<long>(f->offset));
}

// A footer whose end is damaged still shows where it begins: "P6" and
// version 2, then keys, an extension and block records that begin with
// "TI". Returns its offset, or size when there is none near the end.
static std::size_t damagedFooter(const unsigned char *bytes, std::size_t size, std::size_t *end)
{
    // The footer of 255 blocks with the longest keys and extension is the
    // largest there is.
    const std::size_t reach = 9 + 0xFFFF + 2 + 0xFFFF + 255 * p6tBlockRecord + 4;
    std::size_t from = size > reach ? size - reach : 0;
    // Its mark, version, count and keys' length take nine bytes.
    if (size < 9)
        return size;
    // Starting at size - 9 keeps the nine fixed bytes readable, and going backwards takes the
    // match nearest the end of the file.
    for (std::size_t c = size - 9; c + 1 > from; c--) {
        if (bytes[c] == 'P' && bytes[c + 1] == '6' && bytes[c + 2] == 2) {
            std::size_t at = c + 7;
            std::size_t keys = le16(bytes + at);
            at += 2 + keys;
            if (at + 2 <= size) {
                std::size_t extension = le16(bytes + at);
                at += 2 + extension;
                std::size_t count = bytes[c + 3];
                // The mark could turn up in tape data, so a first record with "TI" is needed too.
                // *end is worked out from the count and may lie past size, by which findP6t tells
                // a file cut short.
                if (count > 0 && at + 2 <= size && bytes[at] == 'T' && bytes[at + 1] == 'I') {
                    *end = at + count * p6tBlockRecord;
                    return c;
                }
            }
        }
        if (c == 0)
            break;
    }
    return size;
}

// A return of true means the bytes are taken for a P6T, not that the footer is usable: a failure
// then sets *why and leaves valid false, so look at valid before the fields. A false return leaves
// *footer zeroed and *why untouched.
bool findP6t(const unsigned char *bytes, std::size_t size, P6tFooter *footer, std::string *why)
{
    *footer = P6tFooter{};
    if (size < 4 + 2)
        return false;
    std::size_t end = size - 4; // the footer's offset field
    uint32_t offset = le32(bytes + end);
    // The range test must come first: it keeps the two bytes that memcmp reads in front of the
    // offset field.
    if (offset > end - 2 || std::memcmp(bytes + offset, "P6", 2) != 0) {
        // Not a P6T, or one whose last bytes are damaged: say which.
        std::size_t footerEnds = 0;
        std::size_t at = damagedFooter(bytes, size, &footerEnds);
        char text[300];
        if (at < size) {
            footer->offset = static_cast<uint32_t>(at);
            // A footer at 1000 with one block, no keys and no extension takes 9 + 2 + 33 bytes and
            // ends at 1044, so the file should have 1048. With 1040 bytes it needs 8 more, with
            // 1048 only the offset is wrong, with 1050 there are 2 too many.
            if (footerEnds + 4 > size)
                std::snprintf(text, sizeof text,
                              "the P6T file is cut short: its footer, from offset %zu, and the "
                              "four bytes of its offset need %s more",
                              at, counted(static_cast<long>(footerEnds + 4 - size), "byte",
                                          "bytes").c_str());
            else if (footerEnds + 4 == size)
                std::snprintf(text, sizeof text,
                              "the P6T footer's offset, in the last four bytes, says %lu, but the "
                              "footer begins at offset %zu",
                              static_cast<unsigned long>(offset), at);
            else
                std::snprintf(text, sizeof text,
                              "the P6T footer, from offset %zu, is followed by %s that belong to "
                              "no block",
                              at, counted(static_cast<long>(size - footerEnds - 4), "byte",
                                          "bytes").c_str());
            *why = text;
            return true;
        }
        // The offset still points at the footer, whose mark is broken.
        std::size_t mark = offset;
        // Version 2 here and "TI" after the keys and extension must both be found before the mark
        // is called damaged. Otherwise a file of another kind whose last four bytes happen to
        // point inside it could pass for a P6T.
        if (mark + 9 <= end && bytes[mark + 2] == 2) {
            std::size_t keys = le16(bytes + mark + 7);
            std::size_t records = mark + 9 + keys;
            std::size_t extension = records + 2 <= end ? le16(bytes + records) : 0;
            records += 2 + extension;
            if (records + 2 <= end && bytes[records] == 'T' && bytes[records + 1] == 'I') {
                footer->offset = offset;
                std::snprintf(text, sizeof text,
                              "the P6T footer at offset %lu does not begin with \"P6\" but with "
                              "0x%02X 0x%02X: the mark is damaged",
                              static_cast<unsigned long>(offset), bytes[offset], bytes[offset + 1]);
                *why = text;
                return true;
            }
        }
        return false;
    }
    footer->offset = offset;

    // Reads n bytes of the footer, never past its end.
    std::size_t at = offset + 2;
    // at never passes end, so end - at cannot wrap. A refused read leaves at unmoved, so the bytes
    // left after the last record can be counted.
    auto take = [&](std::size_t n) -> const unsigned char * {
        if (n > end - at)
            return nullptr;
        const unsigned char *p = bytes + at;
        at += n;
        return p;
    };
    const unsigned char *head = take(5);
    if (head == nullptr) {
        *why = "the P6T footer is cut short";
        return true;
    }
    footer->version = head[0];
    if (footer->version != 2) {
        *why = "the P6T footer is version " + std::to_string(footer->version) +
               "; only version 2 is read";
        return true;
    }
    footer->count = head[1];
    footer->autoStart = head[2];
    footer->mode = head[3];
    footer->pages = head[4];
    const unsigned char *p = take(2);
    const unsigned char *keys = p != nullptr ? take(le16(p)) : nullptr;
    const unsigned char *q = keys != nullptr ? take(2) : nullptr;
    if (q == nullptr || take(le16(q)) == nullptr) {
        *why = "the P6T footer is cut short";
        return true;
    }
    // Assigning with a length keeps 0x00 bytes in the keys, which checkRules looks for.
    footer->keys.assign(reinterpret_cast<const char *>(keys), le16(p));
    // The block records: as many as the footer says, and any that follow.
    while (const unsigned char *record = take(p6tBlockRecord)) {
        if (std::memcmp(record, "TI", 2) != 0) {
            *why = "a P6T block record does not begin with \"TI\"";
            return true;
        }
        P6tBlock block{};
        block.id = record[2];
        // block{} has zeroed the 17th byte, so the name stays NUL-terminated when all 16 are used.
        std::memcpy(block.name, record + 3, 16);
        block.baud = le16(record + 19);
        block.silenceMs = le16(record + 21);
        block.carrierMs = le16(record + 23);
        block.offset = le32(record + 25);
        block.size = le32(record + 29);
        footer->blocks.push_back(block);
    }
    if (at != end) {
        *why = "the P6T footer ends in " + counted(static_cast<long>(end - at), "byte", "bytes") +
               " that are no block";
        return true;
    }
    // valid says only that the fields could be read; rules broken from here on go to
    // footer->broken and do not clear it.
    footer->valid = true;
    if (static_cast<std::size_t>(footer->count) != footer->blocks.size())
        broken(footer, ("the footer's block count is %ld, but it holds " +
                        counted(static_cast<long>(footer->blocks.size()), "block", "blocks")).c_str(),
               footer->count);
    checkRules(footer);
    return true;
}

P6tFooter p6tFor(const unsigned char *tape, std::size_t size, int mode, int pages,
                 const std::string &keys)
{
    P6tFooter f{};
    f.valid = true;
    f.offset = static_cast<uint32_t>(size);
    f.version = 2;
    f.autoStart = 1;
    f.mode = mode;
    f.pages = pages;
    f.keys = keys;
    int id = 0;
    for (const TapeFile &file : splitTape(tape, size)) {
        P6tBlock block{};
        block.id = id++;
        // The block name is the tape name, without the padding.
        std::memcpy(block.name, tape + file.header + tapeMarkLength,
                    file.complete ? tapeNameLength : 0);
        block.baud = 1200;
        block.silenceMs = 3400;
        block.carrierMs = 6800;
        // Blocks follow one another from the tape's start: bytes before the
        // first header go with it, and CLOAD passes over them.
        std::size_t from = f.blocks.empty() ? 0 : file.header;
        block.offset = static_cast<uint32_t>(from);
        block.size = static_cast<uint32_t>(file.data - from);
        f.blocks.push_back(block);
        // A file without data gets no second block. The block object is reused, so both halves
        // keep one id, name and baud; the silence of 0 tells p6tStretches that this block carries
        // on from the header.
        if (file.next > file.data) {
            block.silenceMs = 0;
            block.carrierMs = 1000;
            block.offset = static_cast<uint32_t>(file.data);
            block.size = static_cast<uint32_t>(file.next - file.data);
            f.blocks.push_back(block);
        }
    }
    f.count = static_cast<int>(f.blocks.size());
    return f;
}

// f.count and f.blocks are written independently, so they must agree, and the tape must be the one
// the blocks describe. A 1000-byte tape with the ten default keys and two blocks becomes 1000 + 9
// + 10 + 2 + 66 + 4 = 1091 bytes.
std::vector<unsigned char> p6tBytes(const unsigned char *tape, std::size_t size,
                                    const P6tFooter &f)
{
    std::vector<unsigned char> out(tape, tape + size);
    out.push_back('P');
    out.push_back('6');
    out.push_back(static_cast<unsigned char>(f.version));
    out.push_back(static_cast<unsigned char>(f.count));
    out.push_back(static_cast<unsigned char>(f.autoStart));
    out.push_back(static_cast<unsigned char>(f.mode));
    out.push_back(static_cast<unsigned char>(f.pages));
    appendLe(&out, static_cast<unsigned>(f.keys.size()), 2);
    out.insert(out.end(), f.keys.begin(), f.keys.end());
    appendLe(&out, 0, 2); // no extension bytes
    for (const P6tBlock &b : f.blocks) {
        out.push_back('T');
        out.push_back('I');
        out.push_back(static_cast<unsigned char>(b.id));
        out.insert(out.end(), b.name, b.name + 16);
        appendLe(&out, b.baud, 2);
        appendLe(&out, b.silenceMs, 2);
        appendLe(&out, b.carrierMs, 2);
        appendLe(&out, b.offset, 4);
        appendLe(&out, b.size, 4);
    }
    // The footer starts right behind the tape, so its offset is size; f.offset is not used.
    appendLe(&out, static_cast<uint32_t>(size), 4);
    return out;
}

std::vector<TapeStretch> p6tStretches(const P6tFooter &footer)
{
    std::vector<TapeStretch> pieces;
    for (std::size_t i = 0; i < footer.blocks.size(); i++) {
        const P6tBlock &b = footer.blocks[i];
        // A run ends where no block follows or the next one has silence before it. Two files with
        // data from p6tFor have silences 3400, 0, 3400, 0, so the second and fourth blocks get
        // 100, the others 0.
        bool last = i + 1 == footer.blocks.size() || footer.blocks[i + 1].silenceMs > 0;
        pieces.push_back({static_cast<long>(b.silenceMs), static_cast<long>(b.carrierMs), b.offset,
                          b.size, last ? 100 : 0});
    }
    return pieces;
}

std::vector<Problem> p6tProblems(const P6tFooter &footer, const TapeCheck &tape)
{
    std::vector<Problem> out;
    for (const std::string &text : footer.broken) {
        Problem p = problemOf(problemP6tBroken);
        addWords(&p, pv::rule, text);
        out.push_back(p);
    }
    if (tape.files.empty() || !tape.files[0].loader.exec)
        return out;
    const FileCheck &first = tape.files[0];
    if (footer.mode != first.loader.mode) {
        Problem p = problemOf(problemP6tModeWrong, 1);
        addNumber(&p, pv::footerMode, footer.mode);
        addNumber(&p, pv::mode, first.loader.mode);
        out.push_back(p);
        return out;
    }
    bool fits = false;
    for (int i = 0; i < first.pageCount; i++)
        fits = fits || first.pages[i] == footer.pages;
    // Pages outside 1 to 4 are left out because checkRules lists them already. If the tape takes 2
    // or 3 pages and the footer asks for 4, answer is 2 and most is 3.
    if (!fits && first.pageCount > 0 && footer.pages >= 1 && footer.pages <= 4) {
        Problem p = problemOf(problemP6tPagesWrong, 1);
        addNumber(&p, pv::footerPages, footer.pages);
        addNumber(&p, pv::answer, first.pages[0]);
        addNumber(&p, pv::most, first.pages[first.pageCount - 1]);
        out.push_back(p);
    }
    return out;
}

// A header must match in both offset and size, data in offset alone. A first block that p6tFor
// stretched back over bytes before the header matches neither and is named by its id, as "block
// 0".
std::string p6tBlockLabel(const P6tBlock &block, const std::vector<TapeFile> &files)
{
    for (std::size_t i = 0; i < files.size(); i++) {
        if (block.offset == files[i].header && block.size == files[i].data - files[i].header)
            return "file " + std::to_string(i + 1) + " header";
        if (block.offset == files[i].data)
            return "file " + std::to_string(i + 1) + " data";
    }
    return "block " + std::to_string(block.id);
}
