#include "model/tape.h"

#include "model/digits.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

bool isTapeMark(const unsigned char *bytes, std::size_t size)
{
    if (size < static_cast<std::size_t>(tapeMarkLength))
        return false;
    for (int i = 0; i < tapeMarkLength; i++)
        if (bytes[i] != 0xD3)
            return false;
    return true;
}

std::size_t findHeader(const unsigned char *bytes, std::size_t size)
{
    int run = 0;
    for (std::size_t i = 0; i < size; i++) {
        run = bytes[i] == tapeMarkByte ? run + 1 : 0;
        if (run == tapeMarkLength)
            return i + 1 - tapeMarkLength;
    }
    return size;
}

bool endsWithEndRun(const unsigned char *bytes, std::size_t size)
{
    if (size < static_cast<std::size_t>(tapeEndRun))
        return false;
    for (std::size_t i = size - tapeEndRun; i < size; i++)
        if (bytes[i] != 0)
            return false;
    return true;
}

bool isMode(int mode)
{
    return basicMode(mode) != nullptr;
}

// A mode's row, or the default mode's for one the family does not run.
static const BasicMode &rowOf(int mode)
{
    const BasicMode *m = basicMode(mode);
    return m != nullptr ? *m : *basicMode(defaultMode);
}

bool looksLikeHex(const unsigned char *bytes, std::size_t size)
{
    return size >= 2 && bytes[0] == ':' && hexDigit(bytes[1]) >= 0;
}

std::string notATape(const char *name, const unsigned char *bytes, std::size_t size)
{
    if (findHeader(bytes, size) < size)
        return "";
    std::string why = std::string(name) +
                      " is not a cassette image: it holds no ten 0xD3 bytes in a row, which begin a tape's header";
    if (looksLikeHex(bytes, size))
        why += " (it is an Intel HEX file: convert it with p6tape first)";
    return why;
}

std::vector<TapeFile> splitTape(const unsigned char *tape, std::size_t size)
{
    std::vector<TapeFile> files;
    std::size_t at = findHeader(tape, size);
    while (at < size && isTapeMark(tape + at, size - at)) {
        TapeFile file{};
        file.header = at;
        file.data = at + tapeHeaderLength;
        file.complete = file.data <= size;
        if (!file.complete) {
            file.data = size;
            file.next = size;
            files.push_back(file);
            break;
        }
        // CLOAD stores every byte until it has read ten zeros in a row;
        // the bytes up to the next zero are passed over in one go.
        std::size_t i = file.data;
        int zeros = 0;
        while (i < size && zeros < tapeEndRun) {
            if (tape[i] != 0) {
                const void *zero = std::memchr(tape + i, 0, size - i);
                i = zero != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char *>(zero) - tape) : size;
                zeros = 0;
                continue;
            }
            zeros++;
            i++;
        }
        file.stored = i - file.data;
        file.ended = zeros == tapeEndRun;
        file.endRun = file.ended ? i - tapeEndRun : 0;
        // After the end run, zeros are only the tape running on; another
        // header starts the next file, and anything else is never loaded.
        zeros = 0;
        while (i < size && !isTapeMark(tape + i, size - i)) {
            if (tape[i] != 0) {
                if (file.lost == 0)
                    file.firstLost = i;
                file.lost++;
                zeros = 0;
            } else if (file.lost > 0 && ++zeros == tapeEndRun) {
                file.lostEnded = true;
            }
            i++;
        }
        file.next = i;
        files.push_back(file);
        at = i;
    }
    return files;
}

std::vector<TapeStretch> casStretches(const unsigned char *tape, std::size_t size, long leaderMs)
{
    std::vector<TapeStretch> stretches;
    for (const TapeFile &file : splitTape(tape, size)) {
        stretches.push_back({500, leaderMs, file.header, file.data - file.header, 0});
        if (file.next > file.data)
            stretches.push_back({0, 500, file.data, file.next - file.data, 100});
        else
            stretches.back().afterMs = 100;
    }
    return stretches;
}

// The base of the text area in which address lies.
static long baseAround(long address)
{
    // The highest base at or below the address; the lowest below them all.
    long found = -1, lowest = 0x10000;
    for (int mode : {1, 2, 5}) {
        long base = basicMode(mode)->base;
        lowest = base < lowest ? base : lowest;
        if (address >= base && base > found)
            found = base;
    }
    return found >= 0 ? found : lowest;
}

Loader findLoader(const unsigned char *data, std::size_t stored)
{
    // link, line number, EXEC, &H, four digits, end of line, end of text.
    Loader loader{};
    loader.link = stored >= 2 ? data[0] | data[1] << 8 : 0;
    loader.line = stored >= 4 ? data[2] | data[3] << 8 : 0;
    long literal = 0;
    bool digits = stored >= 14 && data[4] == 0xA5 && data[5] == '&' &&
                  (data[6] == 'H' || data[6] == 'h');
    for (int i = 7; digits && i < 11; i++) {
        int v = hexDigit(data[i]);
        digits = v >= 0;
        literal = literal * 16 + v;
    }
    loader.exec = digits && loader.link != 0 && data[11] == 0 && data[12] == 0 && data[13] == 0;
    if (loader.exec) {
        // p6tape's layout names base + 0x12; other tools give the link word
        // of the mode's real text start.
        long byLink = loader.link - 13;
        if ((literal & 0xFF) == 0x12 && modeOfBase(literal - 0x12) != 0)
            loader.base = literal - 0x12;
        else if (modeOfBase(byLink) != 0)
            loader.base = byLink;
        else
            loader.base = baseAround(literal);
        loader.entry = literal;
    } else {
        // The first link word points a little past the start of the text.
        loader.base = baseAround(loader.link - 1);
        loader.entry = loader.base + 0x12;
    }
    loader.mode = modeOfBase(loader.base);
    if (loader.mode == 0)
        loader.mode = defaultMode;
    return loader;
}

long codeStart(int mode)
{
    return rowOf(mode).codeStart;
}

int modeOfAddress(long address)
{
    // The mode whose code area starts highest at or below the address.
    int found = 0;
    long highest = -1;
    for (int mode : {1, 2, 5}) {
        long start = basicMode(mode)->codeStart;
        if (address >= start && start > highest) {
            found = mode;
            highest = start;
        }
    }
    return found;
}

const char *machineFor(int mode)
{
    const BasicMode *m = basicMode(mode);
    return m != nullptr ? m->machine : "a machine that has this BASIC mode";
}

long textEnd(int mode, int pages)
{
    if (pages < 1 || pages > mostPages)
        return -1;
    return rowOf(mode).textEnd[pages - 1];
}

long basicTextStart(int mode, int pages)
{
    if (pages < 1 || pages > rowOf(mode).pages)
        return textStart(mode);
    return rowOf(mode).textStart[pages - 1];
}

int fittingPages(int mode, long last, int answers[4])
{
    int count = 0;
    for (int pages = 1; pages <= 4; pages++) {
        long end = textEnd(mode, pages);
        // Machine code lies where it was built for: where an answer moves
        // the text, the code and the EXEC that starts it are elsewhere.
        bool moves = basicTextStart(mode, pages) != textStart(mode);
        if (end >= 0 && !moves && last <= end)
            answers[count++] = pages;
    }
    return count;
}

// Follows line 10's EXEC: zeros slide on to the next instruction.
static Entry findEntry(const unsigned char *data, std::size_t stored, long base, long entryAddress,
                       long first, long lastCode)
{
    Entry entry{};
    long from = entryAddress - (base + 1);
    if (from < 0) {
        entry.kind = entryOther;
        return entry;
    }
    std::size_t i = static_cast<std::size_t>(from);
    while (i < stored && data[i] == 0)
        i++;
    if (i >= stored || data[i] == 0xC9) {
        entry.kind = entryNothing;
    } else if (data[i] == 0xC3 && i + 2 < stored) {
        entry.kind = entryJump;
        entry.target = data[i + 1] | data[i + 2] << 8;
        entry.inside = entry.target >= first && entry.target <= lastCode;
        entry.targetMode = modeOfAddress(entry.target);
    } else {
        entry.kind = entryOther;
    }
    return entry;
}

BasicCheck walkProgram(const unsigned char *data, std::size_t stored, long base, std::size_t dataOffset,
                       std::vector<BasicLineAt> *lines)
{
    BasicCheck basic{};
    long start = base + 1;
    std::size_t at = 0;
    long previous = -1;
    for (;;) {
        if (at + 2 > stored) {
            basic.fault = basicNoEnd;
            basic.faultOffset = dataOffset + at;
            return basic;
        }
        long link = data[at] | data[at + 1] << 8;
        if (link == 0) {
            basic.endLink = at;
            return basic;
        }
        long line = at + 4 <= stored ? data[at + 2] | data[at + 3] << 8 : -1;
        long next = link - start;
        if (line < 0 || next < static_cast<long>(at) + 5 || next > static_cast<long>(stored) ||
            data[next - 1] != 0) {
            basic.fault = line < 0 ? basicNoEnd : basicBrokenLink;
            basic.faultLine = line;
            basic.faultOffset = dataOffset + at;
            basic.linkSays = link;
            return basic;
        }
        if (previous >= 0 && line <= previous) {
            basic.fault = basicFallingNumber;
            basic.faultLine = line;
            basic.previousLine = previous;
            basic.faultOffset = dataOffset + at + 2;
            return basic;
        }
        if (basic.lines == 0)
            basic.firstLine = line;
        basic.lastLine = line;
        basic.lines++;
        previous = line;
        if (lines != nullptr)
            lines->push_back({at, line, at + 4, static_cast<std::size_t>(next) - at - 5});
        at = static_cast<std::size_t>(next);
    }
}

long textStart(int mode)
{
    return rowOf(mode).textStart[0];
}

bool usesMode5Basic(const FileCheck &file)
{
    return file.use.mode5Token != 0;
}

bool clearRefused(const FileCheck &file, int mode, int pages)
{
    // BASIC's CLEAR refuses (?FC Error) an end past its memory's, which the
    // answer sets.
    long end = textEnd(mode, pages);
    return file.use.clearAddress >= 0 && end >= 0 && file.use.clearAddress - 1 > end;
}

int basicPagesIn(const FileCheck &file, int mode, long *line)
{
    int pages = 1;
    long where = 0;
    if (file.use.screenPages > pages) {
        pages = file.use.screenPages;
        where = file.use.screenLine;
    }
    // A POKE above the text area writes to the page that lies there; at or
    // above the end a CLEAR gives BASIC's memory, to the program's own.
    for (std::size_t i = 0; i < file.use.pokes.size(); i++) {
        long address = file.use.pokes[i];
        if (file.use.clearAddress >= 0 && address >= file.use.clearAddress)
            continue;
        for (int page = 2; page <= 4; page++) {
            long below = textEnd(mode, page), above = textEnd(mode, page - 1);
            if (below >= 0 && address > below && address <= above && page > pages) {
                pages = page;
                where = file.use.pokeLines[i];
            }
        }
    }
    if (line != nullptr)
        *line = where;
    return pages;
}

// The answers that give a BASIC program the pages it names and room for its
// text, relinked to where the mode's text begins.
static int fittingBasicPages(const FileCheck &file, int mode, int answers[4])
{
    int count = 0;
    for (int pages = basicPagesIn(file, mode, nullptr); pages <= 4; pages++) {
        long last = basicTextStart(mode, pages) + static_cast<long>(file.file.stored) - 1;
        long end = textEnd(mode, pages);
        if (end >= 0 && last <= end && !clearRefused(file, mode, pages))
            answers[count++] = pages;
    }
    return count;
}

void holdBasicTo(FileCheck *file, int mode)
{
    file->basicMode = mode;
    file->basicPages = basicPagesIn(*file, mode, nullptr);
    file->pageCount = fittingBasicPages(*file, mode, file->pages);
}

// Whether nothing but zeros and p6tape's RET follow the loader line: a HEX
// file with no data record.
static bool onlyTheRet(const unsigned char *tape, const TapeFile &file)
{
    for (std::size_t i = file.data + 0x0E; i < file.next; i++)
        if (tape[i] != 0 && !(i == file.data + 0x17 && tape[i] == 0xC9))
            return false;
    return true;
}

// Whether a program's first link word can be BASIC's: just past a first
// line, in some mode's text area.
static bool linkCouldBeBasic(long link)
{
    const long starts[] = {0x8001, 0x8401, 0x8801, 0xC401, 0xC801};
    const long longestLine = 0x400;
    for (long start : starts)
        if (link >= start + 5 && link <= start + longestLine)
            return true;
    return false;
}

FileCheck readFileOnTape(const unsigned char *tape, const TapeFile &file)
{
    FileCheck check{};
    check.file = file;
    std::memcpy(check.name, tape + file.header + tapeMarkLength, tapeNameLength);
    const unsigned char *data = tape + file.data;
    check.loader = findLoader(data, file.stored);
    long base = check.loader.base;
    check.first = base + 1;
    long end = base + static_cast<long>(file.stored); // the last address, unclamped
    check.last = end < topOfMemory ? end : topOfMemory;
    // The end run holds nothing of the program.
    long codeEnd = file.ended ? base + static_cast<long>(file.endRun - file.data) : end;
    check.offTop = codeEnd > topOfMemory ? codeEnd - topOfMemory : 0;
    check.lastCode = codeEnd < topOfMemory ? codeEnd : topOfMemory;
    if (check.loader.exec) {
        check.entry = findEntry(data, file.stored, base, check.loader.entry, check.first,
                                check.lastCode);
        // Where the nine bytes are all zero, they and the loader's end make
        // the end run: the missing block is the cause, not the zeros.
        check.nineZero = true;
        for (std::size_t i = file.data + 0x0E; i < file.data + 0x17 && i < file.next; i++)
            check.nineZero = check.nineZero && tape[i] == 0;
        check.endsInBlock = file.ended && file.endRun - file.data < 0x17;
        check.onlyRet = onlyTheRet(tape, file);
        if (check.offTop == 0)
            check.pageCount = fittingPages(check.loader.mode, check.last, check.pages);
    } else {
        std::vector<BasicLineAt> lines;
        check.data = check.loader.link != 0 && !linkCouldBeBasic(check.loader.link);
        check.basic = walkProgram(data, file.stored, base, file.data, &lines);
        for (const BasicLineAt &line : lines)
            scanBasicLine(data + line.text, line.size, line.number, &check.use);
        // CLOAD relinks the text, so any mode of its BASIC loads it; it is
        // started in the one it was saved in (a program saved in mode 5 may
        // use the mkII's ports), and one of mode 5's keywords needs mode 5.
        int saved = modeOfBase(base);
        holdBasicTo(&check, usesMode5Basic(check) || saved == 5 ? 5 : saved == 1 ? 1 : 2);
    }
    return check;
}

TapeStart chooseStart(const TapeCheck &check, int askedMode, int askedPages, int footerMode,
                      int footerPages, bool followFooter)
{
    const FileCheck *first = check.files.empty() ? nullptr : &check.files[0];
    int loaderMode = first == nullptr ? 0 : first->loader.exec ? first->loader.mode : first->basic.lines > 0 ? first->basicMode : 0;
    TapeStart start{askedMode, askedPages};
    if (!isMode(footerMode))
        footerMode = 0;
    if (start.mode == 0)
        start.mode = followFooter && footerMode != 0 ? footerMode : loaderMode != 0 ? loaderMode : footerMode;
    if (start.pages == 0 && followFooter && footerPages >= 1 && footerPages <= 4)
        start.pages = footerPages;
    if (start.pages == 0 && first != nullptr && first->loader.exec && first->offTop == 0 && start.mode != 0) {
        int fitting[4];
        if (fittingPages(start.mode, first->last, fitting) > 0)
            start.pages = fitting[0];
    }
    if (start.pages == 0 && first != nullptr && !first->loader.exec && start.mode != 0) {
        int fitting[4];
        if (fittingBasicPages(*first, start.mode, fitting) > 0)
            start.pages = fitting[0];
    }
    if (start.pages == 0)
        start.pages = 1;
    return start;
}
