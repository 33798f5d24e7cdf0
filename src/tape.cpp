/*
 * Cuts a cassette image into its files, works out where each would load and run, and words what is
 * wrong as messages. checkTape drives the analysis: splitTape finds the file limits, then
 * checkFile takes the load address from findLoader and follows either the machine code entry or
 * the BASIC line links. The findings are kept as flags in FileCheck, which tapeProblems,
 * fileProblems and fileNotes only read, so the checks must run before the messages. Offsets count
 * from the start of the image, addresses from the base: the byte at data offset k loads at base +
 * 1 + k.
 */
#include "tape.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// The size is tested before a byte is read, so the short rest of a tape, or no bytes at all, is
// simply not a mark. A longer run of 0xD3 matches too, and its surplus bytes then fall into the
// name.
bool isTapeMark(const unsigned char *bytes, std::size_t size)
{
    if (size < static_cast<std::size_t>(tapeMarkLength))
        return false;
    for (int i = 0; i < tapeMarkLength; i++)
        if (bytes[i] != 0xD3)
            return false;
    return true;
}

static bool isHexDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A colon and one hex digit are enough; no record is parsed, so this serves only as a hint once
// the tape mark has been ruled out.
bool looksLikeHex(const unsigned char *bytes, std::size_t size)
{
    return size >= 2 && bytes[0] == ':' && isHexDigit(bytes[1]);
}

std::string notATape(const char *name, const unsigned char *bytes, std::size_t size)
{
    if (isTapeMark(bytes, size))
        return "";
    std::string why = std::string(name) +
                      " is not a cassette image: it does not begin with ten 0xD3 bytes";
    if (looksLikeHex(bytes, size))
        why += " (it is an Intel HEX file: convert it with p6tape first)";
    return why;
}

// The noun phrase may carry its verb: with "byte falls" and "bytes fall", 1 gives "1 byte falls",
// while 0 and 2 take the plural.
std::string counted(long count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Bytes before a first mark are not searched: unless the mark stands at offset 0, the result is
// empty. Each pass ends at the next mark or at the end of the tape, so the files lie end to end,
// and as data lies past header the loop must advance.
std::vector<TapeFile> splitTape(const unsigned char *tape, std::size_t size)
{
    std::vector<TapeFile> files;
    std::size_t at = 0;
    while (at < size && isTapeMark(tape + at, size - at)) {
        TapeFile file{};
        file.header = at;
        file.data = at + tapeHeaderLength;
        file.complete = file.data <= size;
        // With the header cut, data and next are both set to the tape's end, so that ranges built
        // from them stay within the tape; stored and lost remain 0.
        if (!file.complete) {
            file.data = size;
            file.next = size;
            files.push_back(file);
            break;
        }
        // CLOAD stores every byte until it has read ten zeros in a row.
        std::size_t i = file.data;
        int zeros = 0;
        // Marks are not looked for here: ten 0xD3 bytes inside the program are stored like other
        // data. The loop stops right behind the tenth zero, and nine zeros followed by a 1 start
        // the count afresh.
        while (i < size && zeros < tapeEndRun) {
            zeros = tape[i] == 0 ? zeros + 1 : 0;
            i++;
        }
        // stored takes in the end run, and endRun is the offset of its first zero. With data at
        // 16, five non-zero bytes and ten zeros, i is 31, stored is 15 and endRun is 21. Zeros
        // that close the program itself count towards the run as well.
        file.stored = i - file.data;
        file.ended = zeros == tapeEndRun;
        file.endRun = file.ended ? i - tapeEndRun : 0;
        // After the end run, zeros are only the tape running on; another
        // header starts the next file, and anything else is never loaded.
        zeros = 0;
        while (i < size && !isTapeMark(tape + i, size - i)) {
            // lost counts the non-zero bytes only, while firstLost keeps the offset of the first
            // of them.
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

// Gives each file a stretch for its header and one for all that follows up to the next header,
// including lost bytes and spare zeros, so a marked image is covered without gaps.
std::vector<TapeStretch> casStretches(const unsigned char *tape, std::size_t size, long leaderMs)
{
    std::vector<TapeStretch> stretches;
    for (const TapeFile &file : splitTape(tape, size)) {
        stretches.push_back({500, leaderMs, file.header, file.data - file.header, 0});
        // A file without data gets no empty second stretch; the closing 100 ms then move to the
        // header stretch just added.
        if (file.next > file.data)
            stretches.push_back({0, 500, file.data, file.next - file.data, 100});
        else
            stretches.back().afterMs = 100;
    }
    return stretches;
}

static int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The base of the text area in which address lies.
static long baseAround(long address)
{
    // Takes the highest base that is not above the address: 0xD000 gives 0xC400. Whatever lies
    // below 0x8400 gives 0x8000, even an address below that.
    return address >= 0xC400 ? 0xC400 : address >= 0x8400 ? 0x8400 : 0x8000;
}

// Recognises a first line of the form EXEC &Hxxxx and derives base, mode and entry from it. For
// other text it still gives a base, judged by the first link word alone, so callers must look at
// exec before they rely on entry.
Loader findLoader(const unsigned char *data, std::size_t stored)
{
    // link, line number, EXEC, &H, four digits, end of line, end of text.
    Loader loader{};
    loader.link = stored >= 2 ? data[0] | data[1] << 8 : 0;
    loader.line = stored >= 4 ? data[2] | data[3] << 8 : 0;
    long literal = 0;
    // The 14 bytes asked for here cover every index up to data[13], which the digit loop and the
    // test for the closing zeros read without a check of their own.
    bool digits = stored >= 14 && data[4] == 0xA5 && data[5] == '&' &&
                  (data[6] == 'H' || data[6] == 'h');
    // The first character that is no hex digit ends the loop. The literal is then meaningless, but
    // exec becomes false and it is not used.
    for (int i = 7; digits && i < 11; i++) {
        int v = hexValue(data[i]);
        digits = v >= 0;
        literal = literal * 16 + v;
    }
    // The three zeros are the end of the line and the zero link that ends the text, so the EXEC
    // line must be the whole program. A link of zero would mean a text without lines.
    loader.exec = digits && loader.link != 0 && data[11] == 0 && data[12] == 0 && data[13] == 0;
    if (loader.exec) {
        // p6tape's layout names base + 0x12; other tools give the link word
        // of the mode's real text start.
        long byLink = loader.link - 13;
        // The literal is tried before the link word: 0x8412 gives base 0x8400. The EXEC line fills
        // data offsets 0 to 11, so its link names offset 12, which is base + 13: 0x840D also gives
        // 0x8400. If neither hits a known base, the area around the literal decides.
        if ((literal & 0xFF) == 0x12 && modeOfBase(literal - 0x12) != 0)
            loader.base = literal - 0x12;
        else if (modeOfBase(byLink) != 0)
            loader.base = byLink;
        else
            loader.base = baseAround(literal);
        loader.entry = literal;
    } else {
        // The first link word points a little past the start of the text.
        loader.base = loader.link > 0xC400 ? 0xC400 : loader.link > 0x8400 ? 0x8400 : 0x8000;
        loader.entry = loader.base + 0x12;
    }
    loader.mode = modeOfBase(loader.base);
    if (loader.mode == 0)
        loader.mode = 2;
    return loader;
}

// Only an exact base matches; findLoader uses the 0 for other values as its test of whether a
// candidate is a base at all.
int modeOfBase(long base)
{
    return base == 0xC400 ? 1 : base == 0x8400 ? 2 : base == 0x8000 ? 5 : 0;
}

// Each value is the mode's base plus 0x1B, and a mode other than 1 or 5 gets that of mode 2.
// fileProblems takes off 0x1A to name the text start, base + 1.
long codeStart(int mode)
{
    return mode == 1 ? 0xC41B : mode == 5 ? 0x801B : 0x841B;
}

// The areas have no upper limit here, so the highest must be tested first: 0xD000 is mode 1 and
// 0x9000 mode 2. 0x8410 still counts as mode 5, because mode 2's code begins at 0x841B.
int modeOfAddress(long address)
{
    if (address >= codeStart(1))
        return 1;
    if (address >= codeStart(2))
        return 2;
    if (address >= codeStart(5))
        return 5;
    return 0;
}

const char *machineFor(int mode)
{
    switch (mode) {
    case 1:
        return "a 16 KiB PC-6001, or a mkII (or later) in mode 1";
    case 2:
        return "PC-6001 with 32 KiB, or mkII in mode 2";
    case 5:
        return "PC-6001mkII or later in mode 5 (N66-BASIC)";
    default:
        return "a machine that has this BASIC mode";
    }
}

// Gives the last address the text may use for an answer to the pages question, or -1 where the
// mode does not allow that answer: three pages give 0xBFFF in mode 2 but -1 in mode 1.
long textEnd(int mode, int pages)
{
    static const long ends[] = {0xF9FF, 0xDFFF, 0xBFFF, 0x9FFF};
    if (pages < 1 || pages > 4)
        return -1;
    // Mode 1 is the 16 KiB machine, which has two pages only; in mode 5 more
    // than two pages move BASIC up, and the code with it.
    if ((mode == 1 || mode == 5) && pages > 2)
        return -1;
    return ends[pages - 1];
}

// Writes the fitting answers in rising order to the front of the array, leaves the rest untouched
// and returns their number. In mode 2 a program ending at 0xC800 fits below 0xF9FF and 0xDFFF but
// not 0xBFFF, so the result is 2 with answers 1 and 2.
int fittingPages(int mode, long last, int answers[4])
{
    int count = 0;
    for (int pages = 1; pages <= 4; pages++) {
        long end = textEnd(mode, pages);
        if (end >= 0 && last <= end)
            answers[count++] = pages;
    }
    return count;
}

// Follows line 10's EXEC: zeros slide on to the next instruction.
static Entry findEntry(const unsigned char *data, std::size_t stored, long base, long entryAddress,
                       long first, long lastCode)
{
    Entry entry{};
    // Turns the address into an offset, as data[0] loads at base + 1: entry 0x8412 with base
    // 0x8400 is offset 17. An entry before the data must be caught while the number is signed,
    // since the cast would make it huge.
    long from = entryAddress - (base + 1);
    if (from < 0) {
        entry.kind = entryOther;
        return entry;
    }
    std::size_t i = static_cast<std::size_t>(from);
    while (i < stored && data[i] == 0)
        i++;
    // Reaching the end of the stored bytes or a RET means that nothing was run. The bound must be
    // tested first, as i may equal stored. A C3 whose address is cut off falls through to
    // entryOther.
    if (i >= stored || data[i] == 0xC9) {
        entry.kind = entryNothing;
    } else if (data[i] == 0xC3 && i + 2 < stored) {
        entry.kind = entryJump;
        entry.target = data[i + 1] | data[i + 2] << 8;
        // Both limits are inclusive, and lastCode leaves out the end run, so a jump into the
        // closing zeros counts as outside.
        entry.inside = entry.target >= first && entry.target <= lastCode;
        entry.targetMode = modeOfAddress(entry.target);
    } else {
        entry.kind = entryOther;
    }
    return entry;
}

// Walks the program text from the start of the text area.
static BasicCheck walkBasic(const unsigned char *data, std::size_t stored, long base,
                            std::size_t dataOffset)
{
    BasicCheck basic{};
    // Links are absolute addresses; taking off the address of data[0] turns them into offsets.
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
        if (link == 0)
            return basic;
        // The -1 marks a line whose number is cut off. It can't clash with a real number, which is
        // 0 or more.
        long line = at + 4 <= stored ? data[at + 2] | data[at + 3] << 8 : -1;
        long next = link - start;
        // A line needs at least five bytes: link, number and closing zero. The tests before the
        // last one keep next - 1 within the data, and the minimum makes each step go forward, so
        // the walk ends. With start 0x8401, link 0x840D gives next 12, and data[11] must be zero.
        if (line < 0 || next < static_cast<long>(at) + 5 || next > static_cast<long>(stored) ||
            data[next - 1] != 0) {
            basic.fault = line < 0 ? basicNoEnd : basicBrokenLink;
            basic.faultLine = line;
            basic.faultOffset = dataOffset + at;
            basic.linkSays = link;
            return basic;
        }
        // Equal numbers are a fault too. As previous starts at -1, a first line numbered 0 passes.
        // The offset reported is that of the number, two bytes behind the link.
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
        at = static_cast<std::size_t>(next);
    }
}

// Whether nothing but zeros and p6tape's RET follow the loader line: a HEX
// file with no data record.
static bool onlyTheRet(const unsigned char *tape, const TapeFile &file)
{
    // Starts behind the 14 bytes of the loader line and goes on to the next header, not just to
    // the end run, so that code which was never loaded still counts as a program. The RET is
    // accepted at offset 0x17 only, right behind the nine bytes.
    for (std::size_t i = file.data + 0x0E; i < file.next; i++)
        if (tape[i] != 0 && !(i == file.data + 0x17 && tape[i] == 0xC9))
            return false;
    return true;
}

// Needs a file whose header is complete, since the name is copied from it. The limits are worked
// out first, then the entry or the BASIC text, and last the flags that depend on whether a more
// exact cause was found.
static FileCheck checkFile(const unsigned char *tape, const TapeFile &file)
{
    FileCheck check{};
    check.file = file;
    std::memcpy(check.name, tape + file.header + tapeMarkLength, tapeNameLength);
    const unsigned char *data = tape + file.data;
    check.loader = findLoader(data, file.stored);
    long base = check.loader.base;
    check.first = base + 1;
    // The first byte is at base + 1, so the last is at base + stored: 0x200 bytes from base 0x8400
    // end at 0x8600.
    long end = base + static_cast<long>(file.stored); // the last address, unclamped
    check.last = end < topOfMemory ? end : topOfMemory;
    // The end run holds nothing of the program.
    long codeEnd = file.ended ? base + static_cast<long>(file.endRun - file.data) : end;
    // Measured from the end of the code, so an end run that alone hangs over the top does no harm.
    // A codeEnd of 0x10003 is 4 bytes past 0xFFFF.
    check.offTop = codeEnd > topOfMemory ? codeEnd - topOfMemory : 0;
    check.lastCode = codeEnd < topOfMemory ? codeEnd : topOfMemory;

    check.unterminated = !file.ended;
    bool lost = file.ended && file.lost > 0;
    check.pastTop = check.offTop > 0;
    if (check.loader.exec) {
        check.entry = findEntry(data, file.stored, base, check.loader.entry, check.first,
                                check.lastCode);
        check.jumpOutside = check.entry.kind == entryJump && !check.entry.inside;
        // p6tape's own layout puts the nine bytes at the entry; any other
        // literal must name something that was loaded.
        check.execOutside = check.loader.entry != base + 0x12 &&
                            (check.loader.entry < check.first || check.loader.entry > check.lastCode);
        // An EXEC outside the program is reported by itself, so the empty entry that results from
        // it is not reported as well.
        check.nothingToRun = check.entry.kind == entryNothing && !check.execOutside;
        // Where the nine bytes are all zero, they and the loader's end make
        // the end run: the missing block is the cause, not the zeros.
        bool nineZero = true;
        // Limited by next instead of stored, because the end run may already have closed the
        // stored part inside these nine bytes.
        for (std::size_t i = file.data + 0x0E; i < file.data + 0x17 && i < file.next; i++)
            nineZero = nineZero && tape[i] == 0;
        // The loader line ends in zeros at offsets 11 to 13. Seven more from the block complete
        // the ten at offset 20, so the run starts at 11, well below 0x17.
        bool endsInBlock = file.ended && file.endRun - file.data < 0x17;
        check.emptyProgram = nineZero && endsInBlock && onlyTheRet(tape, file);
        check.blockMissing = !check.emptyProgram && check.nothingToRun && nineZero && endsInBlock;
        // The jump aims at another mode's code area and non-zero bytes lie behind the end run: the
        // gap of zeros up to that area is then taken as the reason why loading ended.
        check.modeGap = check.jumpOutside && lost && check.entry.targetMode != 0 &&
                        check.entry.targetMode != check.loader.mode;
        // The message for an empty program covers this; blockMissing needs no such step, as
        // fileProblems tests it ahead of nothingToRun.
        if (check.emptyProgram)
            check.nothingToRun = false;
        // A program past the top of memory has its own message, and lastCode is clamped there, so
        // page answers are not worked out.
        if (!check.pastTop) {
            check.pageCount = fittingPages(check.loader.mode, check.lastCode, check.pages);
            check.noPageFits = check.pageCount == 0;
        }
    } else {
        check.basic = walkBasic(data, file.stored, base, file.data);
        // In a file without an end run the text may simply be cut off, which unterminated reports
        // already.
        check.basicBroken = check.basic.fault != basicIntact && file.ended;
    }
    bool explained = check.emptyProgram || check.blockMissing || check.modeGap;
    // Lost bytes closed by an end run of their own are taken as the rest of the program, others as
    // stray bytes. Both flags stay off when a more exact cause explains the loss.
    check.stopsEarly = lost && file.lostEnded && !explained;
    check.trailing = lost && !file.lostEnded && !explained;
    return check;
}

// A startMode of 0 means that the first complete file sets the mode for the whole tape. Without a
// mark only the hex flag is worked out and no files are listed.
TapeCheck checkTape(const unsigned char *tape, std::size_t size, int startMode)
{
    TapeCheck check{};
    check.marked = isTapeMark(tape, size);
    check.hex = !check.marked && looksLikeHex(tape, size);
    if (!check.marked)
        return check;
    std::vector<TapeFile> files = splitTape(tape, size);
    for (std::size_t i = 0; i < files.size(); i++) {
        if (files[i].complete) {
            check.files.push_back(checkFile(tape, files[i]));
            FileCheck &file = check.files.back();
            file.index = i + 1;
            if (startMode == 0)
                startMode = file.loader.mode;
            file.startMode = startMode;
            // The first file is never held against the start mode, nor is one without an EXEC
            // line, whose mode rests on its link word alone.
            file.otherMode = i > 0 && file.loader.exec && file.loader.mode != startMode;
        } else {
            // Only the last file can get here, because splitTape stops at a cut header. cutFile
            // counts from 1, as index does.
            check.headerCut = true;
            check.cutFile = i + 1;
        }
    }
    return check;
}

// Formats like printf, so each argument must match its conversion. Text beyond 799 characters is
// cut off.
static void add(std::vector<std::string> *out, const char *format, ...)
{
    char text[800];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    out->push_back(text);
}

// Adds at most one message, about the tape as a whole; the single files are left to fileProblems.
void tapeProblems(const TapeCheck &check, std::vector<std::string> *out)
{
    if (!check.marked)
        add(out, "no tape header: a cassette image begins with ten 0xD3 bytes and a six-byte "
                 "name, and CLOAD waits for that. This is not a cassette image, or its start is "
                 "damaged.");
    else if (check.headerCut && check.cutFile == 1)
        add(out, "the tape ends inside its header, before the name is complete.");
    else if (check.headerCut)
        add(out,
            "the tape ends inside the header of its file %zu, before the name is complete: "
            "CLOAD of that file waits for ever. The tape is cut short; make it again.",
            check.cutFile);
}

// Returns an empty string if the size is no problem. The two cases exclude each other, as
// checkFile looks for fitting pages only when the program stays below the top.
std::string sizeProblem(const FileCheck &c)
{
    char text[400];
    if (c.pastTop) {
        // The room is topOfMemory - base because loading starts at base + 1: from base 0x8400 that
        // is 0x7BFF, or 31743 bytes.
        std::snprintf(text, sizeof text,
                      "the program runs past the end of memory (0xFFFF): %s off the top, and "
                      "only %ld fit from 0x%04lX. Make it smaller.",
                      counted(c.offTop, "byte falls", "bytes fall").c_str(),
                      topOfMemory - c.loader.base, c.first);
        return text;
    }
    if (c.noPageFits) {
        // One page leaves the highest text end of the answers, hence "at most".
        std::snprintf(text, sizeof text,
                      "the program reaches 0x%04lX, past the end of BASIC's text area with every "
                      "answer to \"How Many Pages?\" (0x%04lX at most, with 1 page). Make it "
                      "smaller.",
                      c.lastCode, textEnd(c.loader.mode, 1));
        return text;
    }
    return "";
}

// " (12.34 s into the recording)" for a tape offset, where times are known.
static std::string when(const std::vector<float> *seconds, std::size_t offset)
{
    // An offset can lie one past the last byte, as when BASIC text ends without its zero link; the
    // time is then left out.
    if (seconds == nullptr || offset >= seconds->size())
        return "";
    char text[60];
    std::snprintf(text, sizeof text, ", %.2f s into the recording", (*seconds)[offset]);
    return text;
}

// Several messages may be added for one file, but causes that explain each other are joined by
// else, so that a fault is not told twice. seconds holds a time for each byte of the image, or is
// null if the times are unknown.
void fileProblems(const FileCheck &c, std::vector<std::string> *out,
                  const std::vector<float> *seconds)
{
    long base = c.loader.base;
    if (c.otherMode)
        add(out,
            "the loader of file %zu is for mode %d, but the tape is started in mode %d, where "
            "CLOAD puts this file's text at 0x%04lX and its code lands at the wrong address: "
            "convert it for mode %d (p6tape -%d).",
            c.index, c.loader.mode, c.startMode, codeStart(c.startMode) - 0x1A, c.startMode,
            c.startMode);
    if (c.emptyProgram) {
        add(out, "the tape holds no program: behind the loader line there are only zeros and "
                 "the RET that p6tape adds, as from a HEX file without a data record. Convert "
                 "the HEX file that holds the program.");
    } else if (c.unterminated) {
        add(out, "the tape ends without ten zero bytes in a row, which is how CLOAD knows the "
                 "program is complete: BASIC reports ?TR Error and loses the program, or CLOAD "
                 "waits for ever. The image is cut short; make it again.");
    } else if (c.stopsEarly) {
        // The address of the first zero of the run, by the same base + 1 + offset rule, clamped to
        // the top of memory for display.
        long stop = base + 1 + static_cast<long>(c.file.endRun - c.file.data);
        add(out,
            "loading stops early: CLOAD takes ten zero bytes in a row as the end of the program, "
            "and there is such a run at 0x%04lX (file offset %zu%s). The %s after it %s never "
            "loaded. Keep every run of zero bytes in the program shorter than ten: fill buffers "
            "and tables with zeros at run time instead of storing them, and close gaps between "
            "blocks of code.",
            stop < topOfMemory ? stop : topOfMemory, c.file.endRun,
            when(seconds, c.file.endRun).c_str(), counted(static_cast<long>(c.file.lost), "non-zero byte", "non-zero bytes").c_str(),
            c.file.lost == 1 ? "is" : "are");
    }
    // Worded once but added at one of two places: past the top comes before the entry faults, no
    // fitting page after them. Only one of the flags can be set.
    std::string size = sizeProblem(c);
    if (c.pastTop)
        out->push_back(size);
    if (c.blockMissing)
        add(out,
            "nothing to run: the nine bytes at 0x0100-0x0108 of the HEX file are all zero, so "
            "the entry 0x%04lX holds no jump, and with the end of the loader line they make ten "
            "zeros in a row, which end CLOAD before the program. Put the nine-byte block with a "
            "jump to your program (C3 low high) at 0x0103 of the HEX file.",
            c.loader.entry);
    else if (c.nothingToRun)
        add(out,
            "nothing to run: the bytes from the entry 0x%04lX up to the RET (0xC9) are all zero, "
            "so RUN comes straight back. Put a jump to your program (C3 low high) at address "
            "0x0103 of the HEX file.",
            c.loader.entry);
    if (c.execOutside)
        add(out,
            "the loader line EXECs 0x%04lX, outside the loaded program (0x%04lX-0x%04lX): "
            "nothing the tape loads is there.",
            c.loader.entry, c.first, c.lastCode);
    if (c.jumpOutside) {
        char where[300];
        // A target in another mode's area points to a program built for that mode, so converting
        // anew is the advice; otherwise the jump address itself has to change.
        if (c.entry.targetMode != 0 && c.entry.targetMode != c.loader.mode)
            std::snprintf(where, sizeof where,
                          "it lies in mode %d's code area (from 0x%04lX): the program was built "
                          "for mode %d, so convert it with p6tape -%d, or build it for 0x%04lX%s",
                          c.entry.targetMode, codeStart(c.entry.targetMode), c.entry.targetMode,
                          c.entry.targetMode, codeStart(c.loader.mode),
                          c.modeGap ? " (the zeros up to that code are what ends CLOAD early)"
                                    : "");
        else
            std::snprintf(where, sizeof where,
                          "point the jump at 0x0103 of the HEX file at the program, which must "
                          "start at 0x%04lX or above in mode %d",
                          codeStart(c.loader.mode), c.loader.mode);
        add(out,
            "the jump at the entry leads to 0x%04lX, outside the loaded program (0x%04lX-0x%04lX), "
            "where nothing was loaded; %s.",
            c.entry.target, c.first, c.lastCode, where);
    }
    if (c.noPageFits)
        out->push_back(size);
    if (c.basicBroken) {
        const BasicCheck &b = c.basic;
        if (b.fault == basicBrokenLink)
            add(out,
                "the BASIC program is damaged at line %ld (file offset %zu%s): its link word "
                "says 0x%04lX, which is not just past the end of that line. The tape has no "
                "checksum, so this is where it was copied or decoded wrong; make it again from "
                "a good copy.",
                b.faultLine, b.faultOffset, when(seconds, b.faultOffset).c_str(), b.linkSays);
        else if (b.fault == basicFallingNumber)
            add(out,
                "the BASIC program is damaged at file offset %zu%s: line %ld follows line %ld, "
                "and line numbers must rise. The tape has no checksum, so this is where it was "
                "copied or decoded wrong; make it again from a good copy.",
                b.faultOffset, when(seconds, b.faultOffset).c_str(), b.faultLine, b.previousLine);
        else
            add(out,
                "the BASIC program is damaged: its text ends at file offset %zu%s without the "
                "zero link that closes it. Make it again from a good copy.",
                b.faultOffset, when(seconds, b.faultOffset).c_str());
    }
}

// Kept apart from fileProblems because stray bytes behind a complete file do not stop it from
// loading; problemCount leaves them out.
void fileNotes(const FileCheck &c, std::vector<std::string> *out)
{
    if (c.trailing)
        add(out,
            "%s after the end of the file, from file offset %zu, %s not part of any file; "
            "CLOAD never reads %s.",
            counted(static_cast<long>(c.file.lost), "non-zero byte", "non-zero bytes").c_str(),
            c.file.firstLost, c.file.lost == 1 ? "is" : "are", c.file.lost == 1 ? "it" : "them");
}

// Counts by building the messages themselves, so the number cannot drift from what tapeProblems
// and fileProblems report.
int problemCount(const TapeCheck &check)
{
    std::vector<std::string> all;
    tapeProblems(check, &all);
    for (const FileCheck &file : check.files)
        fileProblems(file, &all);
    return static_cast<int>(all.size());
}
