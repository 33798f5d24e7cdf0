/*
 * Turns the facts read from a cassette image into lists of problems and notes, and words the
 * verdict on them. checkTape finds the header, splits the tape, reads each complete file, settles
 * the mode the tape starts in and has every such file judged against it. checkRun and askPages
 * then change how one file is started and judge it again, which works because judging empties the
 * lists before filling them. Problems count against the verdict, while notes stay with their file
 * and are left out of the count.
 */
#include "model/problems.h"

// Anything but exactly 1 takes the plural, so 0 gives "0 bytes".
std::string counted(long count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

void judgeTape(TapeCheck *check)
{
    // Cleared first so that a second call does not double the entries.
    check->problems.clear();
    if (!check->marked) {
        check->problems.push_back(problemOf(problemNoHeader));
    } else if (check->headerCut) {
        // cutFile counts from 1, as FileCheck's index does.
        Problem p = problemOf(problemHeaderCut, check->cutFile);
        addNumber(&p, pv::file, static_cast<double>(check->cutFile));
        check->problems.push_back(p);
    }
}

namespace {

// What a BASIC program names that asks for pages, for the reader: " (SCREEN
// in line 30 names page 2)".
std::string pagesReason(const FileCheck &c, int mode)
{
    long line = 0;
    int pages = basicPagesIn(c, mode, &line);
    if (pages <= 1)
        return "";
    // basicPagesIn starts from SCREEN's page and lets a POKE replace it only with a higher one, so
    // an equal page and line mean that SCREEN was the cause.
    bool screen = c.use.screenPages == pages && c.use.screenLine == line;
    return " (" + std::string(screen ? "SCREEN" : "a POKE") + " in line " + std::to_string(line) +
           (screen ? " names page " : " writes to page ") + std::to_string(pages) + ")";
}

// A program too large for BASIC's text area with every answer.
Problem sizeProblem(const FileCheck &c)
{
    if (!c.loader.exec) {
        int mode = c.basicMode;
        int named = basicPagesIn(c, mode, nullptr);
        // A negative text end means the mode has no such answer, so the program needs pages the
        // mode cannot give; otherwise the pages exist and the text is too long for them.
        Problem p = problemOf(textEnd(mode, named) < 0 ? problemNeedsMorePages : problemTextAreaFull, c.index);
        addNumber(&p, pv::basic, 1);
        addNumber(&p, pv::mode, mode);
        addNumber(&p, pv::pages, named);
        addNumber(&p, pv::has, basicMode(mode) != nullptr ? basicMode(mode)->pages : mostPages);
        addNumber(&p, pv::last, static_cast<double>(textStart(mode) + static_cast<long>(c.file.stored) - 1));
        addNumber(&p, pv::end, static_cast<double>(textEnd(mode, named)));
        addWords(&p, pv::reason, pagesReason(c, mode));
        return p;
    }
    Problem p = problemOf(problemTextAreaFull, c.index);
    // From here on the file is machine code behind a loader, which is measured in the loader's
    // mode with answer 1.
    addNumber(&p, pv::basic, 0);
    // CLOAD stores the end run too, and runs out of memory on it.
    addNumber(&p, pv::endRunOnly, c.lastCode <= textEnd(c.loader.mode, 1) ? 1 : 0);
    addNumber(&p, pv::lastCode, static_cast<double>(c.lastCode));
    addNumber(&p, pv::last, static_cast<double>(c.last));
    addNumber(&p, pv::end, static_cast<double>(textEnd(c.loader.mode, 1)));
    return p;
}

// Needs pageCount above 0, since it reads the first and last fitting answers; judgeFile sees to
// that. The branches go from the most specific cause to the plain one, that the program runs past
// the end of the text area.
Problem pagesShort(const FileCheck &c)
{
    Problem p = problemOf(problemPagesShort, c.index);
    int mode = c.loader.exec ? c.loader.mode : c.basicMode;
    addNumber(&p, pv::given, c.runPages);
    // The fitting answers are stored in rising order, so the first is the smallest and the last
    // the largest.
    addNumber(&p, pv::answer, c.pages[0]);
    addNumber(&p, pv::most, c.pages[c.pageCount - 1]);
    // Machine code cannot be relinked as BASIC text can, so an answer that moves the text start
    // rules it out even where there is room.
    if (c.loader.exec && basicTextStart(mode, c.runPages) != textStart(mode)) {
        addNumber(&p, pv::mode, mode);
        addNumber(&p, pv::moved, static_cast<double>(basicTextStart(mode, c.runPages)));
        addNumber(&p, pv::built, static_cast<double>(textStart(mode)));
    } else if (!c.loader.exec && clearRefused(c, mode, c.runPages)) {
        p.line = c.use.clearLine;
        addNumber(&p, pv::end, static_cast<double>(textEnd(mode, c.runPages)));
        addNumber(&p, pv::clear, static_cast<double>(c.use.clearAddress));
        addWords(&p, pv::clearText, c.use.clearText);
    } else if (!c.loader.exec && c.runPages < c.basicPages) {
        addNumber(&p, pv::needs, c.basicPages);
        addWords(&p, pv::reason, pagesReason(c, c.basicMode));
    } else {
        addNumber(&p, pv::end, static_cast<double>(textEnd(mode, c.runPages)));
        addNumber(&p, pv::last, static_cast<double>(c.loader.exec ? c.last
                                                                : textStart(mode) + static_cast<long>(c.file.stored) - 1));
    }
    return p;
}

} // namespace

void judgeFile(FileCheck *file)
{
    FileCheck &c = *file;
    std::vector<Problem> &out = c.problems;
    out.clear();
    c.notes.clear();
    const TapeFile &f = c.file;
    long base = c.loader.base;
    // Bytes count as lost only after an end run; without one, CLOAD is still storing when the tape
    // stops.
    bool lost = f.ended && f.lost > 0;
    bool exec = c.loader.exec;
    bool pastTop = exec && c.offTop > 0;
    bool jumpOutside = exec && c.entry.kind == entryJump && !c.entry.inside;
    // p6tape's own layout puts the nine bytes at the entry; any other
    // literal must name something that was loaded.
    bool execOutside = exec && c.loader.entry != base + 0x12 &&
                       (c.loader.entry < c.first || c.loader.entry > c.lastCode);
    // The loader line ends in three zeros at offsets 0x0B to 0x0D. If the nine bytes after them
    // are zero too, the end run is complete at offset 0x14, so endRun lies at 0x0B, below 0x17,
    // and endsInBlock holds. With onlyRet as well, the tape carries no program at all.
    bool noProgram = exec && c.nineZero && c.endsInBlock && c.onlyRet;
    // Leaves out the two causes that have a problem of their own, so that one defect is not
    // reported twice.
    bool nothingToRun = exec && c.entry.kind == entryNothing && !execOutside && !noProgram;
    bool blockMissing = nothingToRun && c.nineZero && c.endsInBlock;
    // The jump leads into another mode's code area and bytes were left unloaded, so the lost part
    // is taken to be what the jump was meant to reach.
    bool modeGap = jumpOutside && lost && c.entry.targetMode != 0 && c.entry.targetMode != c.loader.mode;
    // Any of these already accounts for the bytes behind the end run, so neither the zero run
    // problem nor the trailing bytes note is added.
    bool explained = noProgram || blockMissing || modeGap;
    // Code past the top of memory has no answers worked out and gets problemPastTop instead. BASIC
    // text counts only when it is whole, since a broken one has a fault of its own to report.
    bool noPageFits = c.pageCount == 0 && (exec ? c.offTop == 0 : c.basic.fault == basicIntact && f.ended);

    if (c.heldToStart && exec && c.loader.mode != c.startMode) {
        Problem p = problemOf(problemLoaderOtherMode, c.index);
        addNumber(&p, pv::file, static_cast<double>(c.index));
        addNumber(&p, pv::mode, c.loader.mode);
        addNumber(&p, pv::startMode, c.startMode);
        addNumber(&p, pv::text, static_cast<double>(textStart(c.startMode)));
        out.push_back(p);
    }
    if (noProgram) {
        out.push_back(problemOf(problemNoProgram, c.index));
    } else if (!f.ended) {
        out.push_back(problemOf(problemEndRunMissing, c.index));
    } else if (lost && f.lostEnded && !explained) {
        // The lost bytes are closed by ten zeros of their own, so they look like the rest of the
        // program, cut off by zeros inside it. Without that second run they get just a note,
        // further down.
        Problem p = problemOf(problemZeroRunInside, c.index);
        p.offset = static_cast<long>(f.endRun);
        // The first data byte is stored at base + 1: with base 0x8400, an end run 0x40 bytes into
        // the data lies at 0x8441.
        addNumber(&p, pv::address, static_cast<double>(base + 1 + static_cast<long>(f.endRun - f.data)));
        addNumber(&p, pv::lost, static_cast<double>(f.lost));
        out.push_back(p);
    }
    if (pastTop) {
        Problem p = problemOf(problemPastTop, c.index);
        addNumber(&p, pv::offTop, static_cast<double>(c.offTop));
        addNumber(&p, pv::fit, static_cast<double>(topOfMemory - base));
        addNumber(&p, pv::first, static_cast<double>(c.first));
        out.push_back(p);
    }
    if (blockMissing || nothingToRun) {
        // blockMissing is a narrower case of nothingToRun, so it picks the kind and one problem is
        // added.
        Problem p = problemOf(blockMissing ? problemBlockMissing : problemNothingToRun, c.index);
        addNumber(&p, pv::entry, static_cast<double>(c.loader.entry));
        out.push_back(p);
    }
    if (execOutside) {
        Problem p = problemOf(problemExecOutside, c.index);
        addNumber(&p, pv::entry, static_cast<double>(c.loader.entry));
        addNumber(&p, pv::first, static_cast<double>(c.first));
        addNumber(&p, pv::lastCode, static_cast<double>(c.lastCode));
        out.push_back(p);
    }
    if (jumpOutside) {
        Problem p = problemOf(problemEntryOutside, c.index);
        addNumber(&p, pv::target, static_cast<double>(c.entry.target));
        addNumber(&p, pv::first, static_cast<double>(c.first));
        addNumber(&p, pv::lastCode, static_cast<double>(c.lastCode));
        addNumber(&p, pv::targetMode, c.entry.targetMode);
        addNumber(&p, pv::mode, c.loader.mode);
        addNumber(&p, pv::modeGap, modeGap ? 1 : 0);
        out.push_back(p);
    }
    if (noPageFits)
        out.push_back(sizeProblem(c));
    // runPages is 0 until an answer has been given. The loop drops the question once that answer
    // is found: with 1 and 2 fitting, 2 ends it and 3 is reported.
    bool asked = c.runPages > 0 && !pastTop && c.pageCount > 0;
    for (int i = 0; asked && i < c.pageCount; i++)
        asked = c.pages[i] != c.runPages;
    if (asked)
        out.push_back(pagesShort(c));
    if (!exec && usesMode5Basic(c) && c.startMode != 5) {
        Problem p = problemOf(problemMode5Keyword, c.index);
        p.line = c.use.mode5Line;
        addWords(&p, pv::keyword, basicKeyword(c.use.mode5Token, basicN66));
        addNumber(&p, pv::startMode, c.startMode);
        out.push_back(p);
    }
    if (!exec && c.use.tapeLine >= 0) {
        Problem p = problemOf(noteReadsTape, c.index);
        p.line = c.use.tapeLine;
        addWords(&p, pv::command, c.use.tapeText);
        c.notes.push_back(p);
    }
    // A file after the first that is no BASIC is read by the program before
    // it: CLOAD never runs it.
    bool data = c.data && c.index > 1;
    if (data) {
        Problem p = problemOf(noteDataFile, c.index);
        addNumber(&p, pv::link, static_cast<double>(c.loader.link));
        c.notes.push_back(p);
    }
    // An unended file already has problemEndRunMissing, and data is not expected to have BASIC's
    // links.
    if (!exec && !data && c.basic.fault != basicIntact && f.ended) {
        const BasicCheck &b = c.basic;
        Problem p = problemOf(b.fault == basicBrokenLink      ? problemLinkBroken
                              : b.fault == basicFallingNumber ? problemLineNumbersFall
                                                              : problemTextUnended,
                              c.index);
        p.offset = static_cast<long>(b.faultOffset);
        // For basicNoEnd walkProgram has no line number to give: it could not read one, or never
        // reached it.
        if (b.fault != basicNoEnd)
            p.line = b.faultLine;
        addNumber(&p, pv::linkSays, static_cast<double>(b.linkSays));
        addNumber(&p, pv::previous, static_cast<double>(b.previousLine));
        out.push_back(p);
    }

    if (c.skipped > 0) {
        Problem p = problemOf(noteBytesBeforeHeader, c.index);
        addNumber(&p, pv::bytes, static_cast<double>(c.skipped));
        c.notes.push_back(p);
    }
    if (lost && !f.lostEnded && !explained) {
        Problem p = problemOf(noteBytesAfterEnd, c.index);
        p.offset = static_cast<long>(f.firstLost);
        addNumber(&p, pv::bytes, static_cast<double>(f.lost));
        c.notes.push_back(p);
    }
}

TapeCheck checkTape(const unsigned char *tape, std::size_t size, int startMode)
{
    TapeCheck check{};
    check.skipped = findHeader(tape, size);
    check.marked = check.skipped < size;
    check.hex = !check.marked && looksLikeHex(tape, size);
    if (check.marked) {
        std::vector<TapeFile> files = splitTape(tape, size);
        for (std::size_t i = 0; i < files.size(); i++) {
            if (files[i].complete) {
                check.files.push_back(readFileOnTape(tape, files[i]));
                // This reference holds until the next push_back, which comes after the file is
                // judged.
                FileCheck &file = check.files.back();
                file.index = i + 1;
                file.skipped = i == 0 ? check.skipped : 0;
                // The first complete file settles an unasked mode; later files are then held to
                // it.
                if (startMode == 0)
                    startMode = file.loader.exec ? file.loader.mode : file.basicMode;
                file.startMode = startMode;
                file.heldToStart = i > 0;
                // readFileOnTape chose a mode for this file alone. The pages and fitting answers
                // must be worked out again for the start mode before judgeFile reads them.
                if (!file.loader.exec && file.basicMode != startMode)
                    holdBasicTo(&file, startMode);
                judgeFile(&file);
            } else {
                check.headerCut = true;
                check.cutFile = i + 1;
            }
        }
    }
    // Comes after the loop, which sets headerCut and cutFile.
    judgeTape(&check);
    return check;
}

TapeCheck checkRun(const unsigned char *tape, std::size_t size, int mode, int pages)
{
    TapeCheck check = checkTape(tape, size, mode);
    if (check.files.empty())
        return check;
    FileCheck &first = check.files[0];
    first.heldToStart = true;
    // The fitting answers were worked out for the loader's own mode, so an answer given in another
    // mode is not held against them; the differing mode is the problem reported.
    if (!(first.loader.exec && first.loader.mode != mode))
        first.runPages = pages;
    // checkTape judged this file without the answer, so it is judged once more.
    judgeFile(&first);
    return check;
}

// An answer of 0 takes the question back, and the other files on the tape are not touched.
void askPages(FileCheck *file, int pages)
{
    file->runPages = pages;
    judgeFile(file);
}

std::vector<Problem> allProblems(const TapeCheck &check)
{
    std::vector<Problem> all = check.problems;
    for (const FileCheck &file : check.files)
        all.insert(all.end(), file.problems.begin(), file.problems.end());
    return all;
}

// Problems with a negative offset, or one past the end of seconds, keep the time they had. Judging
// a file again rebuilds its list, so times must be placed after the last judging.
void placeInRecording(std::vector<Problem> *problems, const std::vector<float> &seconds)
{
    for (Problem &p : *problems)
        if (p.offset >= 0 && static_cast<std::size_t>(p.offset) < seconds.size())
            p.seconds = seconds[static_cast<std::size_t>(p.offset)];
}

// startKnown matters only when there are no problems.
std::string verdictSentence(int problems, bool startKnown)
{
    if (problems > 0)
        return "will NOT load completely and start (" + counted(problems, "problem", "problems") + ")";
    return startKnown ? "will load completely and start" : "will load completely (where it starts is not known)";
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
    // One readable line is enough, even if the text breaks further on.
    return first.loader.exec || first.basic.lines > 0;
}
