#include "tape.h"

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

static bool isHexDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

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

std::vector<TapeFile> splitTape(const unsigned char *tape, std::size_t size)
{
    std::vector<TapeFile> files;
    std::size_t at = 0;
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
        // CLOAD stores every byte until it has read ten zeros in a row.
        std::size_t i = file.data;
        int zeros = 0;
        while (i < size && zeros < tapeEndRun) {
            zeros = tape[i] == 0 ? zeros + 1 : 0;
            i++;
        }
        file.stored = i - file.data;
        file.ended = zeros == tapeEndRun;
        file.endRun = file.ended ? i - tapeEndRun : 0;
        // After the end run, zeros are only the tape running on; another
        // header starts the next file, and anything else is never loaded.
        while (i < size && !isTapeMark(tape + i, size - i)) {
            if (tape[i] != 0) {
                if (file.lost == 0)
                    file.firstLost = i;
                file.lost++;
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

Loader findLoader(const unsigned char *data, std::size_t stored)
{
    static const unsigned char line10[] = {0x0D, 0x84, 0x0A, 0x00, 0xA5, '&', 'H'};
    Loader loader{};
    if (stored >= 14 && std::memcmp(data, line10, sizeof line10) == 0 && data[9] == '1' &&
        data[10] == '2' && data[11] == 0 && data[12] == 0 && data[13] == 0) {
        if (data[7] == 'C' && data[8] == '4')
            loader.base = 0xC400;
        else if (data[7] == '8' && data[8] == '4')
            loader.base = 0x8400;
        else if (data[7] == '8' && data[8] == '0')
            loader.base = 0x8000;
        loader.ours = loader.base != 0;
    }
    if (!loader.ours) {
        // The first link word points a little past the start of the text.
        long link = stored >= 2 ? data[0] | data[1] << 8 : 0;
        loader.base = link > 0xC400 ? 0xC400 : link > 0x8400 ? 0x8400 : 0x8000;
    }
    loader.mode = modeOfBase(loader.base);
    loader.entry = loader.base + 0x12;
    return loader;
}

int modeOfBase(long base)
{
    return base == 0xC400 ? 1 : base == 0x8000 ? 5 : 2;
}

long codeStart(int mode)
{
    return mode == 1 ? 0xC41B : mode == 5 ? 0x801B : 0x841B;
}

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
static Entry findEntry(const unsigned char *data, std::size_t stored, long first, long lastCode)
{
    Entry entry{};
    std::size_t i = 0x12 - 1; // base + 0x12, counted from base + 1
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

static FileCheck checkFile(const unsigned char *tape, const TapeFile &file)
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
    check.offTop = end > topOfMemory ? end - topOfMemory : 0;
    // The end run holds nothing of the program.
    long codeEnd = file.ended ? end - tapeEndRun : end;
    check.lastCode = codeEnd < topOfMemory ? codeEnd : topOfMemory;

    check.unterminated = !file.ended;
    check.stopsEarly = file.ended && file.lost > 0;
    check.pastTop = check.offTop > 0;
    if (check.loader.ours) {
        check.entry = findEntry(data, file.stored, check.first, check.lastCode);
        check.nothingToRun = check.entry.kind == entryNothing;
        check.jumpOutside = check.entry.kind == entryJump && !check.entry.inside;
        if (!check.pastTop) {
            check.pageCount = fittingPages(check.loader.mode, check.last, check.pages);
            check.noPageFits = check.pageCount == 0;
        }
    }
    return check;
}

TapeCheck checkTape(const unsigned char *tape, std::size_t size)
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
        } else {
            check.headerCut = true;
            check.cutFile = i + 1;
        }
    }
    return check;
}

static void add(std::vector<std::string> *out, const char *format, ...)
{
    char text[800];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    out->push_back(text);
}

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

void fileProblems(const FileCheck &c, std::vector<std::string> *out)
{
    long base = c.loader.base;
    if (c.unterminated) {
        add(out, "the tape ends without ten zero bytes in a row, which is how CLOAD knows the "
                 "program is complete: BASIC reports ?TR Error and loses the program, or CLOAD "
                 "waits for ever. The image is cut short; make it again.");
    } else if (c.stopsEarly) {
        long stop = base + 1 + static_cast<long>(c.file.endRun - c.file.data);
        add(out,
            "loading stops early: CLOAD takes ten zero bytes in a row as the end of the program, "
            "and there is such a run at 0x%04lX (file offset %zu). The %zu non-zero byte%s after "
            "it %s never loaded. Keep every run of zero bytes in the program shorter than ten: "
            "fill buffers and tables with zeros at run time instead of storing them, and close "
            "gaps between blocks of code.",
            stop < topOfMemory ? stop : topOfMemory, c.file.endRun, c.file.lost,
            c.file.lost == 1 ? "" : "s", c.file.lost == 1 ? "is" : "are");
    }
    if (c.pastTop)
        add(out,
            "the program runs past the end of memory (0xFFFF): %ld byte%s fall%s off the top, "
            "and only %ld fit from 0x%04lX. Make it smaller.",
            c.offTop, c.offTop == 1 ? "" : "s", c.offTop == 1 ? "s" : "", topOfMemory - base,
            c.first);
    if (c.nothingToRun)
        add(out,
            "nothing to run: the bytes from the entry 0x%04lX up to the RET (0xC9) are all zero, "
            "so RUN comes straight back. Put a jump to your program (C3 low high) at address "
            "0x0103 of the HEX file.",
            c.loader.entry);
    if (c.jumpOutside) {
        char where[200];
        if (c.entry.targetMode != 0 && c.entry.targetMode != c.loader.mode)
            std::snprintf(where, sizeof where,
                          "it lies in mode %d's code area (from 0x%04lX): the program was built "
                          "for mode %d, so convert it with p6tape -%d, or build it for 0x%04lX",
                          c.entry.targetMode, codeStart(c.entry.targetMode), c.entry.targetMode,
                          c.entry.targetMode, codeStart(c.loader.mode));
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
        add(out,
            "the program reaches 0x%04lX, past the end of BASIC's text area with every answer to "
            "\"How Many Pages?\" (0x%04lX at most, with 1 page). Make it smaller.",
            c.last, textEnd(c.loader.mode, 1));
}

int problemCount(const TapeCheck &check)
{
    std::vector<std::string> all;
    tapeProblems(check, &all);
    for (const FileCheck &file : check.files)
        fileProblems(file, &all);
    return static_cast<int>(all.size());
}
