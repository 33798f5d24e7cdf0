#include "model/problems.h"

#include <cstdarg>
#include <cstdio>

std::string counted(long count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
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

// What a BASIC program names that asks for pages, for the reader: " (SCREEN
// in line 30 names page 2)".
static std::string pagesReason(const FileCheck &c, int mode)
{
    long line = 0;
    int pages = basicPagesIn(c, mode, &line);
    if (pages <= 1)
        return "";
    bool screen = c.use.screenPages == pages && c.use.screenLine == line;
    return " (" + std::string(screen ? "SCREEN" : "a POKE") + " in line " + std::to_string(line) +
           (screen ? " names page " : " writes to page ") + std::to_string(pages) + ")";
}

static std::string basicSizeProblem(const FileCheck &c)
{
    int mode = c.basicMode;
    long last = textStart(mode) + static_cast<long>(c.file.stored) - 1;
    int named = basicPagesIn(c, mode, nullptr);
    char text[400];
    if (textEnd(mode, named) < 0)
        std::snprintf(text, sizeof text,
                      "the program needs %d pages%s, and mode %d has only %d: it stops with ?FC "
                      "Error there. Run it in a mode with more pages, or use fewer.",
                      named, pagesReason(c, mode).c_str(), mode, mode == 2 ? 4 : 2);
    else
        std::snprintf(text, sizeof text,
                      "the program reaches 0x%04lX in mode %d, past the end of BASIC's text area "
                      "with %d pages (0x%04lX)%s. Make it smaller.",
                      last, mode, named, textEnd(mode, named), pagesReason(c, mode).c_str());
    return text;
}

std::string sizeProblem(const FileCheck &c)
{
    if (!c.loader.exec)
        return c.noPageFits ? basicSizeProblem(c) : "";
    char text[400];
    if (c.pastTop) {
        std::snprintf(text, sizeof text,
                      "the program runs past the end of memory (0xFFFF): %s off the top, and "
                      "only %ld fit from 0x%04lX. Make it smaller.",
                      counted(c.offTop, "byte falls", "bytes fall").c_str(),
                      topOfMemory - c.loader.base, c.first);
        return text;
    }
    if (c.noPageFits && c.lastCode <= textEnd(c.loader.mode, 1)) {
        // CLOAD stores the end run too, and runs out of memory on it.
        std::snprintf(text, sizeof text,
                      "the program ends at 0x%04lX, but the ten zeros that end it reach 0x%04lX, "
                      "past the end of BASIC's text area with every answer to \"How Many "
                      "Pages?\" (0x%04lX at most, with 1 page): CLOAD stores them too. Make it "
                      "smaller.",
                      c.lastCode, c.last, textEnd(c.loader.mode, 1));
        return text;
    }
    if (c.noPageFits) {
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
    if (seconds == nullptr || offset >= seconds->size())
        return "";
    char text[60];
    std::snprintf(text, sizeof text, ", %.2f s into the recording", (*seconds)[offset]);
    return text;
}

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
    if (c.pagesShort)
        out->push_back(pagesProblem(c) + ".");
    if (c.mode5Keyword)
        add(out,
            "the BASIC program uses %s (line %ld), a keyword of mode 5's N66-BASIC, and is "
            "started in mode %d, whose BASIC stops there with ?SN Error. Start it in mode 5.",
            basicKeyword(c.use.mode5Token, basicN66), c.use.mode5Line, c.startMode);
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

void fileNotes(const FileCheck &c, std::vector<std::string> *out)
{
    if (c.skipped > 0)
        add(out,
            "%s before the header %s passed over: CLOAD waits for the header's ten 0xD3 bytes "
            "and reads on from there.",
            counted(static_cast<long>(c.skipped), "byte", "bytes").c_str(), c.skipped == 1 ? "is" : "are");
    if (c.trailing)
        add(out,
            "%s after the end of the file, from file offset %zu, %s not part of any file; "
            "CLOAD never reads %s.",
            counted(static_cast<long>(c.file.lost), "non-zero byte", "non-zero bytes").c_str(),
            c.file.firstLost, c.file.lost == 1 ? "is" : "are", c.file.lost == 1 ? "it" : "them");
}

std::string pagesProblem(const FileCheck &c)
{
    if (!c.pagesShort)
        return "";
    char text[300];
    if (!c.loader.exec && c.runPages < c.basicPages)
        std::snprintf(text, sizeof text, "the program needs %d pages%s, and is given %d: answer %d",
                      c.basicPages, pagesReason(c, c.basicMode).c_str(), c.runPages, c.pages[0]);
    else if (!c.loader.exec)
        std::snprintf(text, sizeof text,
                      "with %d pages BASIC's text area ends at 0x%04lX, before the program's end at 0x%04lX: "
                      "answer %d",
                      c.runPages, textEnd(c.basicMode, c.runPages),
                      textStart(c.basicMode) + static_cast<long>(c.file.stored) - 1, c.pages[0]);
    else
        std::snprintf(text, sizeof text,
                      "with %d pages BASIC's text area ends at 0x%04lX, before the program's end at 0x%04lX: "
                      "answer %d",
                      c.runPages, textEnd(c.loader.mode, c.runPages), c.last, c.pages[0]);
    std::string answer = text;
    if (c.pageCount > 1)
        answer += " to " + std::to_string(c.pages[c.pageCount - 1]);
    return answer;
}

std::string verdictSentence(int problems, bool startKnown)
{
    if (problems > 0)
        return "will NOT load completely and start (" + counted(problems, "problem", "problems") + ")";
    return startKnown ? "will load completely and start" : "will load completely (where it starts is not known)";
}

std::vector<std::string> allProblems(const TapeCheck &check)
{
    std::vector<std::string> all;
    tapeProblems(check, &all);
    for (const FileCheck &file : check.files)
        fileProblems(file, &all);
    return all;
}

int problemCount(const TapeCheck &check)
{
    return static_cast<int>(allProblems(check).size());
}

bool startKnown(const TapeCheck &check)
{
    if (check.files.empty())
        return false;
    const FileCheck &first = check.files[0];
    return first.loader.exec || first.basic.lines > 0;
}
