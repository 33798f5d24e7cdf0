// p6check: tells, before anyone types CLOAD, whether a PC-6001 cassette image
// will load completely and start. The judging is the shared tape model's;
// this file builds one report of it for each input and writes it as text
// and, where asked, as JSON.
#include "cli/cli.h"
#include "cli/json.h"
#include "cli/known.h"
#include "formats/softlist.h"
#include "formats/p6t.h"
#include "formats/probe.h"
#include "formats/program.h"
#include "formats/rom.h"
#include "model/listing.h"
#include "model/problems.h"
#include "model/tape.h"
#include "platform/files.h"
#include "rescue/recover.h"
#include "signal/hearing.h"
#include "signal/subcpu.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Everything but main is this program's own: one module may hold every
// program of the family.
namespace {

// The codes start above 255, so an option without a letter cannot be mistaken for one whose code
// is its character.
enum { optJson = 256, optSoftlist };

static const CliOption options[] = {{optJson, 0, "json", true}, {optSoftlist, 0, "softlist", true}, P6_KNOWN_OPTIONS,
                                    {0, 0, nullptr, false}};

static const CliProgram program = {
    "p6check",
    "usage: p6check [--json FILE] [--softlist FILE] [--hashpath DIR] [-v] FILE...\n",
    "Tells for each cassette image, P6T tape, WAV recording or cartridge image whether\n"
    "it will load completely and start (a cartridge image: whether it will start).\n"
    "  --json FILE        the reports as JSON (- for standard output; the text then\n"
    "                     goes to standard error)\n"
    "  --softlist FILE    a software list entry for each file that no list knows, to\n"
    "                     add it to MAME's list (- for standard output)\n"
    P6_KNOWN_HELP
    "  --help, --version  this help, or the version\n"
    "Status: 0 every file will load completely and start, 1 at least one will not, 2 a\n"
    "file cannot be read, or a wrong command line.\n",
    options,
    0,
    "file",
    2,
    2,
    false,
    cliAnyOrder,
    nullptr,
};

// One file of the tape, as the report shows it.
struct FileReport {
    // check keeps the file's problems as the tape model gave them; the copy in problems is the one
    // that gets times in a recording and is printed.
    FileCheck check;
    bool judged;                   // not past the bytes that damage to a recording lost
    std::vector<Problem> problems; // with their times in a recording
};

// Everything p6check says about one input.
struct Report {
    std::string path;
    std::string unreadable; // what could not be done with it ("cannot open the file"), or empty
    // Zero where the failure was no system error, such as input that is too large. main and
    // jsonReport add the system's words only when it is not zero.
    int error;              // the errno of that
    std::string format;     // cas, p6t or wav
    // A recording.
    WavFormat wav;
    // Set as well when a recording was read but nothing could be heard in it. A filled wavWhy
    // means that there is no tape to report, and printReport, jsonReport and examine all test it.
    std::string wavWhy;     // why it cannot be decoded, or empty
    DecodedTape heard;
    // A P6T footer.
    bool p6t;
    P6tFooter footer;
    std::string footerWhy;
    // One for each of footer.blocks, at the same index. Filled only for a valid footer, so the
    // block loops must not run without one.
    std::vector<std::string> blockLabels;
    // The tape.
    std::vector<unsigned char> tape;
    TapeCheck check;
    std::vector<FileReport> files;
    // Its size decides the verdict and the status, so a problem that is printed but not added here
    // would not count.
    std::vector<Problem> problems; // every one, in the order of the text
    std::vector<std::string> hints;
    bool startChecked;
    // A cartridge image.
    bool rom;
    RomCheck romCheck;
    std::vector<Problem> romNotes;
    // What MAME's lists know of it.
    std::vector<unsigned char> file; // as read, for its digests
    FileKind kind;
    std::vector<KnownMatch> known;
    // 0 for no problem, 1 for a problem, 2 for a file that could not be read. examine starts it at
    // -1, meaning not decided yet.
    int status;
};

static void printPages(std::FILE *out, const FileCheck &c)
{
    // With no answer that works there is nothing to print, and c.pages[c.pageCount - 1] below
    // would be out of range.
    if (c.pageCount == 0)
        return;
    std::fprintf(out, "  How Many Pages?: answer ");
    // The last answer is joined with "or" and the others with commas: 2, 3 and 4 print as "2, 3 or
    // 4".
    for (int i = 0; i < c.pageCount; i++)
        std::fprintf(out, "%s%d", i == 0 ? "" : i == c.pageCount - 1 ? " or " : ", ", c.pages[i]);
    // A loader says its own mode; a plain BASIC program is taken in the mode the check chose for
    // it.
    int mode = c.loader.exec ? c.loader.mode : c.basicMode;
    long line = 0;
    // At most one of these reasons is given, and the program's own need for pages goes first. The
    // call also sets line, which the message names.
    if (!c.loader.exec && basicPagesIn(c, mode, &line) > 1)
        std::fprintf(out, " (it needs %d pages: line %ld names page %d)", c.basicPages, line, c.basicPages);
    else if (mode == 5 && c.loader.exec)
        std::fprintf(out, " (with 3 or 4 BASIC moves up and the code lands at the wrong address)");
    else if (mode == 5)
        std::fprintf(out, " (with 3 or 4 BASIC moves up)");
    // Looks at the first answer above the last one that works: with 1 and 2 accepted, after is 3.
    // If a CLEAR in the program is what rules it out, that line is named.
    int after = c.pages[c.pageCount - 1] + 1;
    if (!c.loader.exec && after <= mostPages && clearRefused(c, mode, after))
        std::fprintf(out, " (line %ld's %s ends BASIC's memory past what more pages leave)", c.use.clearLine,
                     c.use.clearText.c_str());
    else if (mode == 1)
        std::fprintf(out, " (the 16 KiB machine has no more)");
    std::fprintf(out, "\n");
}

static void printProblems(std::FILE *out, const std::vector<Problem> &problems)
{
    for (const Problem &p : problems)
        std::fprintf(out, "  problem: %s\n", describe(p).c_str());
}

// The kinds are tried in a fixed order: a loader that ends in EXEC, then a later file that only
// holds data, then BASIC. A damaged program counts as BASIC even if no line was read from it, so
// that its fault is not passed off as "no BASIC program".
static void printFile(std::FILE *out, const Report &r, const FileReport &f)
{
    const FileCheck &c = f.check;
    std::fprintf(out, "  tape name: %s\n", tapeNameWords(c.name).c_str());
    if (c.loader.exec) {
        std::fprintf(out, "  loader: %ld EXEC &H%04lX -> mode %d, entry 0x%04lX\n", c.loader.line, c.loader.entry,
                     c.loader.mode, c.loader.entry);
        std::fprintf(out, "  machine: %s\n", machineFor(c.loader.mode));
    } else if (c.data && c.index > 1) {
        std::fprintf(out, "  data: no BASIC program, but bytes for the program before it to read\n");
    } else if (c.basic.lines > 0 || c.basic.fault != basicIntact) {
        std::fprintf(out, "  a BASIC program: %s", counted(c.basic.lines, "line", "lines").c_str());
        if (c.basic.lines > 1)
            std::fprintf(out, ", from line %ld to line %ld", c.basic.firstLine, c.basic.lastLine);
        else if (c.basic.lines == 1)
            std::fprintf(out, ", line %ld", c.basic.firstLine);
        std::fprintf(out, " (text from 0x%04lX, as its first link word says)\n", c.first);
        // Only keywords that N60-BASIC lacks make a program one for mode 5. A program saved in
        // mode 5 without them gets the second text, since it loads in the other modes too.
        if (usesMode5Basic(c))
            std::fprintf(out, "  BASIC: mode 5's N66-BASIC (it uses %s, line %ld); started in mode %d\n",
                         basicKeyword(c.use.mode5Token, basicN66), c.use.mode5Line, c.basicMode);
        else if (c.basicMode == 5)
            std::fprintf(out, "  BASIC: N60-BASIC's keywords only, saved in mode 5 and started there; it loads in "
                              "modes 1 and 2 as well (CLOAD relinks it where the mode's text begins)\n");
        else
            std::fprintf(out, "  BASIC: N60-BASIC, for modes 1 and 2 (CLOAD relinks it where the mode's text "
                              "begins), and mode 5 as well; started in mode %d\n",
                         c.basicMode);
        std::fprintf(out, "  machine: %s\n", machineFor(c.basicMode));
        std::fprintf(out, "  listing: p6bas %s\n", r.path.c_str());
    } else {
        std::fprintf(out, "  no BASIC program: its text ends at once; loading simulated from base 0x%04lX\n",
                     c.loader.base);
    }
    // With nothing stored there is no address range to show.
    if (c.file.stored == 0)
        std::fprintf(out, "  CLOAD stores nothing\n");
    else
        std::fprintf(out, "  CLOAD stores %s at 0x%04lX-0x%04lX\n",
                     counted(static_cast<long>(c.file.stored), "byte", "bytes").c_str(), c.first, c.last);
    // A jump that leaves the loaded code is already told as a problem, so its target is not shown
    // here as if it were usable.
    if (c.entry.kind == entryJump && !hasProblem(c.problems, problemEntryOutside))
        std::fprintf(out, "  entry: jumps to 0x%04lX\n", c.entry.target);
    // What the file is and where it lies has been printed by now; its problems, notes and pages
    // are held back, as they may come only from the lost bytes. judgeBytes leaves the same
    // problems out of the count.
    if (!f.judged) {
        std::fprintf(out, "  (what follows from the bytes the damage lost is not judged)\n");
        return;
    }
    printProblems(out, f.problems);
    for (const Problem &note : c.notes)
        std::fprintf(out, "  note: %s\n", describe(note).c_str());
    printPages(out, c);
}

static void printTape(std::FILE *out, const Report &r)
{
    // Problems of the tape as a whole come before those of its files, the order in which
    // judgeBytes gathers them.
    printProblems(out, r.check.problems);
    std::size_t count = r.files.size();
    for (std::size_t i = 0; i < count; i++) {
        if (count > 1)
            std::fprintf(out, "  file %zu of %zu, at file offset %zu:\n", i + 1, count, r.files[i].check.file.header);
        printFile(out, r, r.files[i]);
    }
}

static const char *channelsName(int channels)
{
    return channels == 1 ? "mono" : channels == 2 ? "stereo" : "multichannel";
}

static void printWav(std::FILE *out, const Report &r)
{
    const WavFormat &format = r.wav;
    const DecodedTape &decoded = r.heard;
    std::string bits = std::to_string(format.bits) + "-bit";
    // Samples may be stored in more room than they use: 20 bits in a container of 3 bytes print as
    // "20-bit in 24". Encoding 1 is WAV's tag for PCM and 3 its tag for floating point.
    if (format.encoding == 1 && format.bits != format.container * 8)
        bits += " in " + std::to_string(format.container * 8);
    std::fprintf(out, "  WAV: %ld Hz, %s %s%s, %s, %.1f s\n", format.rate, bits.c_str(),
                 format.encoding == 3 ? "float" : "PCM", format.extensible ? " (extensible)" : "",
                 channelsName(format.channels), wavSeconds(format, format.frames));
    double peak = decoded.peak;
    // The logarithm of 0 is not finite, so silence has its own words. A peak of 0.5 gives 20 *
    // log10(0.5), or -6.0 dBFS, and 50 %.
    if (peak > 0)
        std::fprintf(out, "  level: peak %.1f dBFS (%.0f %% of full scale)\n", 20 * std::log10(peak), 100 * peak);
    else
        std::fprintf(out, "  level: silent\n");
    std::fprintf(out, "  decoded: %s, %s%s\n", counted(static_cast<long>(decoded.bytes.size()), "byte", "bytes").c_str(),
                 decoded.inverted ? "only with the phase inverted (rising edges)"
                                  : "in the phase p6wav writes (falling edges)",
                 format.channels < 2 ? "" : decoded.channel == 0 ? ", left channel" : ", right channel");
    // Both are zero when no tones were measured, and the line is then left out.
    if (decoded.shortHz > 0 || decoded.longHz > 0)
        std::fprintf(out, "  tones: %.0f Hz and %.0f Hz (2400 Hz and 1200 Hz expected)\n", decoded.shortHz,
                     decoded.longHz);
    if (!decoded.carriers.empty()) {
        std::fprintf(out, "  carrier:");
        // A carrier before byte 0 comes ahead of all data, so it is the tape's leader; the others
        // are gaps between bytes.
        for (std::size_t i = 0; i < decoded.carriers.size(); i++)
            std::fprintf(out, "%s %.2f s before byte %zu%s", i == 0 ? "" : ",", decoded.carriers[i].seconds,
                         decoded.carriers[i].beforeByte, decoded.carriers[i].beforeByte == 0 ? " (leader)" : "");
        std::fprintf(out, "\n");
    }
    // 0.1 of full scale is -20 dBFS. This is a note and not a problem, so a quiet recording that
    // decodes keeps its verdict.
    if (peak > 0 && peak < 0.1)
        std::fprintf(out, "  note: the level is low (peak %.0f %% of full scale): the player's volume must make up "
                          "for it, or the machine hears nothing\n",
                     100 * peak);
    printProblems(out, decoded.problems);
}

static void printP6t(std::FILE *out, const Report &r)
{
    const P6tFooter &footer = r.footer;
    if (!footer.valid) {
        // This relies on examineTape adding the footer's problem before it judges the tape, which
        // keeps it at the front of r.problems.
        printProblems(out, {r.problems.front()});
        return;
    }
    std::fprintf(out, "  P6T: mode %d, %d page%s, auto-start %s, keys \"", footer.mode, footer.pages,
                 footer.pages == 1 ? "" : "s", footer.autoStart ? "on" : "off");
    // The keys are shown so that they stay on one line and inside the quotes: newline and return
    // by their usual escapes, and other bytes outside 0x20 to 0x7E as \xNN. A quote or backslash
    // becomes \x22 or \x5C for the same reason.
    for (unsigned char c : footer.keys) {
        if (c == '\n')
            std::fprintf(out, "\\n");
        else if (c == '\r')
            std::fprintf(out, "\\r");
        else if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            std::fputc(c, out);
        else
            std::fprintf(out, "\\x%02X", c);
    }
    std::fprintf(out, "\", %s\n", counted(static_cast<long>(footer.blocks.size()), "block", "blocks").c_str());
    for (std::size_t i = 0; i < footer.blocks.size(); i++) {
        const P6tBlock &b = footer.blocks[i];
        // The precision stops the name at sixteen characters, even if no zero byte ends it
        // earlier.
        std::fprintf(out, "  %s \"%.16s\": %s at offset %u, %u ms silence, %u ms carrier\n", r.blockLabels[i].c_str(),
                     b.name, counted(static_cast<long>(b.size), "byte", "bytes").c_str(), b.offset, b.silenceMs,
                     b.carrierMs);
    }
}

static void printRom(std::FILE *out, const Report &r)
{
    const RomCheck &c = r.romCheck;
    // Whole KiB are shown as such, anything else in bytes: 16384 prints as 16 KiB, 10000 as 10000
    // bytes.
    std::string size = c.size % 1024 == 0 ? std::to_string(c.size / 1024) + " KiB"
                                          : counted(static_cast<long>(c.size), "byte", "bytes");
    if (c.marked)
        std::fprintf(out, "  cartridge: %s, \"%c%c\", BASIC calls 0x%04lX as it starts\n", size.c_str(), c.mark[0],
                     c.mark[1], c.entry);
    else
        std::fprintf(out, "  cartridge: %s, with no mark that BASIC looks for\n", size.c_str());
    // Name, mode and pages are known only when the image carries a program in the form that
    // checkRom recognises.
    if (c.ours)
        std::fprintf(out, "  program: %s, %ld bytes at 0x%04lX, stored as CLOAD stores it and started as RUN starts "
                          "it, in mode %d with %s\n",
                     shownName(c.program.name).c_str(), c.program.length, c.program.text, c.program.mode,
                     counted(c.program.pages, "page", "pages").c_str());
    std::fprintf(out, "  needs: %s\n", romNeeds(c).c_str());
    printProblems(out, r.problems);
    for (const Problem &p : r.romNotes)
        std::fprintf(out, "  note: %s\n", describe(p).c_str());
    for (const std::string &hint : r.hints)
        std::fprintf(out, "  hint: %s\n", hint.c_str());
    std::fprintf(out, "  verdict: %s\n", romVerdict(r.problems.size()).c_str());
}

static void printReport(std::FILE *out, const Report &r)
{
    // An input that could not be read gets one line, and one that could not be decoded gets its
    // reason and hints. Neither has a verdict, since nothing was judged.
    if (!r.unreadable.empty()) {
        std::fprintf(out, "%s: %s\n", r.path.c_str(), r.unreadable.c_str());
        return;
    }
    if (!r.wavWhy.empty()) {
        std::fprintf(out, "%s: %s\n", r.path.c_str(), r.wavWhy.c_str());
        for (const std::string &hint : r.hints)
            std::fprintf(out, "  hint: %s\n", hint.c_str());
        return;
    }
    std::fprintf(out, "%s\n", r.path.c_str());
    printKnown(out, "  ", r.known);
    // printRom writes its own hints and verdict, so the tape's part below must be skipped.
    if (r.rom) {
        printRom(out, r);
        return;
    }
    if (r.format == "wav")
        printWav(out, r);
    if (r.p6t)
        printP6t(out, r);
    printTape(out, r);
    // The footer's problems are worked out again because r.problems holds them mixed with all the
    // others. They are printed last, as examineTape also adds them after the tape's.
    if (r.p6t && r.footer.valid)
        printProblems(out, p6tProblems(r.footer, r.check));
    for (const std::string &hint : r.hints)
        std::fprintf(out, "  hint: %s\n", hint.c_str());
    std::fprintf(out, "  verdict: %s\n",
                 verdictSentence(static_cast<int>(r.problems.size()), r.startChecked).c_str());
}

// Judges the tape's bytes, started in startMode (0: its first file's);
// places in a recording are given as times, and nothing is judged from the
// first byte that damage lost.
static void judgeBytes(Report *r, int startMode, const std::vector<float> *seconds, std::size_t damagedFrom)
{
    r->check = checkTape(r->tape.data(), r->tape.size(), startMode);
    r->problems.insert(r->problems.end(), r->check.problems.begin(), r->check.problems.end());
    for (const FileCheck &c : r->check.files) {
        // next is where the file after this one would begin. With damage from byte 300, a file
        // whose next is 200 is judged and one whose next is 500 is not. Callers pass SIZE_MAX when
        // nothing is lost, which lets every file through.
        FileReport f{c, c.file.next < damagedFrom, c.problems};
        if (seconds != nullptr)
            placeInRecording(&f.problems, *seconds);
        // Files that are not judged are still reported, but their problems stay out of the list
        // that makes the verdict.
        if (f.judged)
            r->problems.insert(r->problems.end(), f.problems.begin(), f.problems.end());
        r->files.push_back(f);
    }
    r->startChecked = startKnown(r->check);
    // HEX text is no tape, so whatever problems were found are joined by the way to turn it into
    // one.
    if (r->check.hex)
        r->hints.push_back("this is an Intel HEX file; convert it first: p6tape " + r->path);
}

// Hears a recording as the machine would, and judges what it heard; where
// its decoding broke, the rescue hears it again, to say whether p6rec can
// recover it. A fault of the tape itself the rescue cannot mend.
static void examineWav(Report *r, std::FILE *in, const unsigned char riff[12])
{
    r->format = "wav";
    Recording recording;
    recording.path = r->path;
    // Hearing a recording a second time needs input that can be read again, which a pipe cannot
    // offer; only a regular file is marked so.
    recording.again = isRegularFile(r->path.c_str());
    int result = wavOpen(&recording.stream, in, riff, &r->wavWhy);
    r->wav = recording.stream.format;
    // The first hearing uses the decoder that stands for the machine alone, so the verdict rests
    // on what the machine would hear and not on what a better decoder could find.
    const TapeDecoder *machine[] = {&machineDecoder};
    if (result == wavOk)
        result = listen(&recording, machine, 1, hearBoth, &r->heard, nullptr, nullptr);
    r->wav = recording.stream.format;
    if (result == wavReadError) {
        r->wavWhy.clear();
        r->unreadable = "cannot read the file";
        r->error = errno;
        r->status = 2;
        return;
    }
    // There is no tape to judge in either case. The first problem of the hearing explains why
    // nothing was heard, so that list must not be empty when heard is false.
    if (result == wavUnsupported || !r->heard.heard) {
        Problem p = result == wavUnsupported ? problemOf(problemRecordingUnreadable) : r->heard.problems.front();
        if (result == wavUnsupported)
            addWords(&p, pv::why, r->wavWhy);
        r->wavWhy = describe(p);
        r->problems.push_back(p);
        // The rescue decoder may accept a lower rate than the machine's. The hint is given only if
        // the recording's rate is one it can take.
        if (p.kind == problemRateTooLow && r->wav.rate >= rescueDecoder.lowestRate)
            r->hints.push_back("p6rec reads recordings from " + std::to_string(rescueDecoder.lowestRate) +
                               " Hz: p6rec " + r->path);
        r->status = 1;
        return;
    }
    const DecodedTape &heard = r->heard;
    // The problems of the hearing are set first, and judgeBytes then adds the tape's after them,
    // which is the order of the printed text.
    r->problems = heard.problems;
    // SIZE_MAX stands for no damage. The smallest byte wins: damage at 900 and at 300 gives 300,
    // whatever the order in the list.
    std::size_t damagedFrom = SIZE_MAX;
    for (const Damage &d : heard.damage)
        damagedFrom = std::min(damagedFrom, d.byte);
    // In a recording that stops early, all bytes after the last one heard are missing. With
    // damagedFrom at the number of bytes, a file that reaches the end is not judged, while those
    // before it are.
    if (wavCutShort(r->wav))
        damagedFrom = std::min(damagedFrom, heard.bytes.size());
    r->tape = heard.bytes;
    judgeBytes(r, 0, &heard.seconds, damagedFrom);
    // A recording that gave no bytes at all counts as damaged too, so that the rescue is tried on
    // it.
    bool damaged = !heard.damage.empty() || heard.errors > 0 || heard.bytes.empty();
    if (damaged) {
        const TapeDecoder *rescue[] = {&rescueDecoder};
        DecodedTape rescued;
        // p6rec is recommended only when the second hearing worked, gave bytes that differ from
        // the first, and those bytes make a tape without problems. The comparison of bytes avoids
        // sending the user to p6rec for the same tape.
        if (listenAgain(&recording, rescue, 1, hearBoth, &rescued, nullptr, nullptr) == wavOk &&
            !rescued.bytes.empty() && rescued.bytes != heard.bytes &&
            problemCount(checkTape(rescued.bytes.data(), rescued.bytes.size())) == 0) {
            // Bytes that the rescue could not fully vouch for are counted, so that the hint does
            // not promise more than was recovered.
            long suspect = untrusted(rescued, recoveryTrusted);
            r->hints.push_back("the machine may not load this recording as it is; p6rec can recover it" +
                               (suspect == 0 ? std::string()
                                             : ", all but " + counted(suspect, "byte", "bytes") + " to check") +
                               ": p6rec " + r->path);
        }
    }
}

// Judges a tape, or a P6T's tape and then what its footer gets wrong.
static void examineTape(Report *r, FileKind kind)
{
    // The name follows what the probe found, and "cas" covers the rest. A footer that is found
    // changes it to "p6t" further down.
    r->format = kind == fileHex ? "hex" : kind == fileListing ? "listing" : kind == fileUnknown ? "unknown" : "cas";
    // The listing is still judged as a tape afterwards, so the hint comes with the problems of
    // having no tape in it.
    if (kind == fileListing)
        r->hints.push_back("this is a BASIC listing; make a tape of it: p6bas -o TAPE.cas " + r->path);
    r->p6t = findP6t(r->tape.data(), r->tape.size(), &r->footer, &r->footerWhy);
    if (!r->p6t) {
        judgeBytes(r, 0, nullptr, SIZE_MAX);
        return;
    }
    r->format = "p6t";
    // The footer's bytes are no part of the tape and would be taken for data after the last file.
    // r->file still has them for the digests.
    r->tape.resize(r->footer.offset);
    // A footer that was found but cannot be read is one problem; the tape before it is still
    // judged, started as its first file says.
    if (!r->footer.valid) {
        Problem p = problemOf(problemP6tUnreadable);
        addWords(&p, pv::why, r->footerWhy);
        r->problems.push_back(p);
        judgeBytes(r, 0, nullptr, SIZE_MAX);
        return;
    }
    // The blocks are labelled by the files they cover, so the tape is split before the labels are
    // made, and after the footer has been cut off.
    std::vector<TapeFile> files = splitTape(r->tape.data(), r->tape.size());
    for (const P6tBlock &b : r->footer.blocks)
        r->blockLabels.push_back(p6tBlockLabel(b, files));
    // The footer's mode is the one an emulator would start, so the tape is judged in it. A number
    // that is no mode falls back to 0, the first file's own.
    judgeBytes(r, isMode(r->footer.mode) ? r->footer.mode : 0, nullptr, SIZE_MAX);
    std::vector<Problem> footer = p6tProblems(r->footer, r->check);
    r->problems.insert(r->problems.end(), footer.begin(), footer.end());
}

// Reads one input once, so that a pipe works as well: its first bytes tell
// a WAV recording, which is heard as it streams, from a tape.
static void examineRom(Report *r)
{
    r->format = "rom";
    r->rom = true;
    // Works on r->tape, so the caller must have put the image there. judgeProgram then gives the
    // problems that make the verdict, and the notes, which do not count.
    r->romCheck = checkRom(r->tape.data(), r->tape.size());
    ProgramInput image{};
    image.kind = programRom;
    image.rom = r->romCheck;
    ProgramVerdict v = judgeProgram(image, 0, 0);
    r->problems = v.problems;
    r->romNotes = v.notes;
}

static Report examine(const char *path, const KnownSettings &settings, KnownLists *known)
{
    Report r{};
    r.path = path;
    // The code below sets 1 or 2 where a case is settled early; a -1 that is left at the end is
    // decided by the number of problems.
    r.status = -1;
    std::FILE *in = inOpen(path);
    if (in == nullptr) {
        r.unreadable = "cannot open the file";
        r.error = errno;
        r.status = 2;
        return r;
    }
    unsigned char start[12];
    std::size_t got = std::fread(start, 1, sizeof start, in);
    int error = errno;
    int read = std::ferror(in) ? readFailed : readOk;
    if (read == readOk && looksLikeWav(start, got)) {
        // examineWav gets the twelve bytes already read, since the stream cannot be taken back.
        // The file is closed only after it returns, because it hears the recording from the open
        // stream.
        examineWav(&r, in, start);
        inClose(in);
        r.kind = fileWav;
        // Only a recording that gave a tape can be looked up.
        if (r.unreadable.empty() && r.wavWhy.empty())
            r.known = cliIdentify(program, settings, known, path, r.tape.data(), r.tape.size(), fileWav);
    } else {
        r.tape.assign(start, start + got);
        if (read == readOk)
            read = readStream(in, &r.tape, &error);
        inClose(in);
        if (read == readTooLarge) {
            // r.error stays 0 here, so no system message is added to these words.
            r.unreadable = tooLargeWords("a tape or a cartridge image");
            r.status = 2;
            return r;
        }
        if (read != readOk) {
            r.unreadable = "cannot read the file";
            r.error = error;
            r.status = 2;
            return r;
        }
        FileProbe probe = probeFile(path, r.tape.data(), r.tape.size());
        // Copied before any of the examinations below changes r.tape.
        r.file = r.tape;
        r.kind = probe.kind;
        ProgramInput code;
        // An empty answer from readProgram means success. HEX code that is not for a cartridge
        // fails this test and goes on to examineTape, which names it HEX and hints at p6tape.
        if (probe.kind == fileHex && readProgram(path, r.tape, 0, nullptr, &code).empty() &&
            code.kind == programRom) {
            // Code for the cartridge, judged as the image it makes.
            r.tape = code.tape;
            examineRom(&r);
            // examineRom has set "rom"; the report should name the format of the input itself.
            r.format = "hex";
            r.hints.push_back("this is code for the cartridge; p6rom makes its image: p6rom " + r.path);
        } else if (probe.kind == fileRom) {
            examineRom(&r);
        } else {
            examineTape(&r, probe.kind);
        }
        if (r.rom || probe.kind == fileCas || probe.kind == fileP6t)
            r.known = cliIdentify(program, settings, known, path, r.file.data(), r.file.size(), r.rom ? fileRom : probe.kind);
    }
    if (r.status < 0)
        r.status = r.problems.empty() ? 0 : 1;
    return r;
}

static void jsonWav(Json *j, const Report &r)
{
    const WavFormat &f = r.wav;
    const DecodedTape &d = r.heard;
    jsonKey(j, "wav");
    jsonBegin(j, '{');
    jsonIntegerField(j, "rate", f.rate);
    jsonIntegerField(j, "bits", f.bits);
    jsonStringField(j, "encoding", f.encoding == 3 ? "float" : "pcm");
    jsonIntegerField(j, "channels", f.channels);
    jsonNumberField(j, "seconds", wavSeconds(f, f.frames));
    // The format comes from the header and is given even when decoding failed. The rest describes
    // the hearing, so it appears only when there is a tape to describe.
    if (r.wavWhy.empty()) {
        jsonNumberField(j, "peak", d.peak, "%.4f");
        jsonIntegerField(j, "decoded", static_cast<long>(d.bytes.size()));
        jsonBoolField(j, "inverted", d.inverted);
        jsonStringField(j, "channel", f.channels < 2 ? "mono" : d.channel == 0 ? "left" : "right");
        jsonKey(j, "tones");
        jsonBegin(j, '[', true);
        jsonNumber(j, d.shortHz, "%.0f");
        jsonNumber(j, d.longHz, "%.0f");
        jsonEnd(j);
        jsonKey(j, "carriers");
        jsonBegin(j, '[');
        for (const Carrier &c : d.carriers) {
            jsonBegin(j, '{', true);
            jsonNumberField(j, "seconds", c.seconds, "%.2f");
            jsonIntegerField(j, "beforeByte", static_cast<long>(c.beforeByte));
            jsonEnd(j);
        }
        jsonEnd(j);
    }
    jsonEnd(j);
}

static void jsonP6t(Json *j, const Report &r)
{
    const P6tFooter &footer = r.footer;
    jsonKey(j, "p6t");
    jsonBegin(j, '{');
    jsonBoolField(j, "valid", footer.valid);
    // An invalid footer is written as "valid" alone: its other values mean nothing, and it has no
    // block labels to index.
    if (footer.valid) {
        jsonIntegerField(j, "mode", footer.mode);
        jsonIntegerField(j, "pages", footer.pages);
        jsonBoolField(j, "autoStart", footer.autoStart != 0);
        jsonStringField(j, "keys", footer.keys, true);
        jsonKey(j, "blocks");
        jsonBegin(j, '[');
        for (std::size_t i = 0; i < footer.blocks.size(); i++) {
            const P6tBlock &b = footer.blocks[i];
            jsonBegin(j, '{', true);
            jsonStringField(j, "holds", r.blockLabels[i]);
            jsonStringField(j, "name", b.name, true);
            jsonIntegerField(j, "offset", static_cast<long>(b.offset));
            jsonIntegerField(j, "bytes", static_cast<long>(b.size));
            jsonIntegerField(j, "silenceMs", static_cast<long>(b.silenceMs));
            jsonIntegerField(j, "carrierMs", static_cast<long>(b.carrierMs));
            jsonEnd(j);
        }
        jsonEnd(j);
    }
    jsonEnd(j);
}

static void jsonFile(Json *j, const FileReport &f)
{
    const FileCheck &c = f.check;
    jsonBegin(j, '{');
    jsonIntegerField(j, "index", static_cast<long>(c.index));
    jsonIntegerField(j, "offset", static_cast<long>(c.file.header));
    jsonStringField(j, "name", shownName(c.name));
    jsonStringField(j, "program",
                    c.loader.exec ? "loader" : c.basic.lines > 0 || c.basic.fault != basicIntact ? "basic" : "none");
    int mode = c.loader.exec ? c.loader.mode : c.basicMode;
    jsonIntegerField(j, "mode", mode);
    jsonStringField(j, "machine", machineFor(mode));
    if (c.loader.exec) {
        jsonIntegerField(j, "entry", c.loader.entry);
        if (c.entry.kind == entryJump)
            jsonIntegerField(j, "jump", c.entry.target);
    } else if (c.basic.lines > 0) {
        jsonIntegerField(j, "lines", c.basic.lines);
        jsonIntegerField(j, "firstLine", c.basic.firstLine);
        jsonIntegerField(j, "lastLine", c.basic.lastLine);
    }
    jsonIntegerField(j, "stores", static_cast<long>(c.file.stored));
    jsonIntegerField(j, "from", c.first);
    jsonIntegerField(j, "to", c.last);
    jsonKey(j, "pages");
    jsonBegin(j, '[', true);
    for (int i = 0; i < c.pageCount; i++)
        jsonInteger(j, c.pages[i]);
    jsonEnd(j);
    // Tells a reader of the JSON whether this file's problems were counted in the list at the end
    // of the report.
    jsonBoolField(j, "judged", f.judged);
    jsonProblems(j, "notes", c.notes);
    jsonEnd(j);
}

static void jsonRom(Json *j, const Report &r)
{
    const RomCheck &c = r.romCheck;
    jsonKey(j, "rom");
    jsonBegin(j, '{');
    jsonIntegerField(j, "size", static_cast<long>(c.size));
    // The length is given, so both characters are taken whatever their values, with no need for a
    // zero byte after them.
    jsonStringField(j, "mark", std::string(c.mark, 2), true);
    jsonIntegerField(j, "entry", c.entry);
    jsonStringField(j, "needs", romNeeds(c));
    if (c.ours) {
        jsonKey(j, "program");
        jsonBegin(j, '{', true);
        jsonStringField(j, "name", shownName(c.program.name));
        jsonIntegerField(j, "mode", c.program.mode);
        jsonIntegerField(j, "pages", c.program.pages);
        jsonIntegerField(j, "text", c.program.text);
        jsonIntegerField(j, "bytes", c.program.length);
        jsonEnd(j);
    }
    jsonProblems(j, "notes", r.romNotes);
    jsonEnd(j);
}

static void jsonReport(Json *j, const Report &r)
{
    jsonBegin(j, '{');
    jsonStringField(j, "input", r.path);
    if (!r.unreadable.empty()) {
        // An unreadable input has only "input", "error" and "status". The system's words are added
        // where there was an errno: "cannot open the file: No such file or directory".
        jsonStringField(j, "error", r.unreadable + (r.status == 2 && r.error != 0 ? std::string(": ") + std::strerror(r.error) : ""));
    } else {
        jsonStringField(j, "format", r.format);
        jsonKnown(j, r.known);
        if (r.format == "wav")
            jsonWav(j, r);
        if (r.p6t)
            jsonP6t(j, r);
        if (r.rom)
            jsonRom(j, r);
        // Present for a cartridge too, as an empty array, so that a reader can rely on the key.
        jsonKey(j, "files");
        jsonBegin(j, '[');
        for (const FileReport &f : r.files)
            jsonFile(j, f);
        jsonEnd(j);
        jsonProblems(j, "problems", r.problems);
        jsonKey(j, "hints");
        jsonBegin(j, '[');
        for (const std::string &hint : r.hints)
            jsonString(j, hint);
        jsonEnd(j);
        // Left out for a recording that could not be decoded, just as in the text; the status
        // still says 1.
        if (r.wavWhy.empty())
            jsonStringField(j, "verdict", r.rom ? romVerdict(r.problems.size())
                                                : verdictSentence(static_cast<int>(r.problems.size()), r.startChecked));
    }
    jsonIntegerField(j, "status", r.status);
    jsonEnd(j);
}

struct Settings {
    // Null means not asked for, and "-" means standard output; main tells the three cases apart.
    const char *json = nullptr;
    const char *softlist = nullptr;
    KnownSettings known;
};

static Next apply(const CliGiven &given, Settings *s)
{
    if (given.code == optJson)
        s->json = given.argument;
    else if (given.code == optSoftlist)
        s->softlist = given.argument;
    else
        applyKnownOption(given, &s->known);
    return goOn();
}

// A software list's name: the tape's name, or the file's, in the letters,
// digits and underscores the lists use.
static std::string entryName(const std::string &words)
{
    // The name has at most sixteen characters. Separators become one underscore, which never comes
    // first, doubled or last, and not in the sixteenth place; other characters are dropped. "Space
    // War-2" gives space_war_2. The result may be empty, and the caller must deal with that.
    std::string name;
    for (char c : words)
        if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80 && name.size() < 16)
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if ((c == ' ' || c == '_' || c == '-') && !name.empty() && name.back() != '_' && name.size() < 15)
            name += '_';
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

static std::string baseName(const std::string &path)
{
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The entry that would make MAME's list know the file: named as its tape
// is, and started as the loader's mode and the answers it takes say.
static std::string softlistEntry(const Report &r)
{
    NewEntry e{};
    std::string file = baseName(r.path);
    // Without a dot find_last_of gives npos, and substr then takes the whole name.
    std::string stem = file.substr(0, file.find_last_of('.'));
    e.fileName = file;
    // This points into r.file and copies nothing, so e may be used only while the report lives and
    // its bytes stay put.
    e.bytes = r.file.data();
    e.size = r.file.size();
    if (r.rom) {
        e.interface = "pc6001_cart";
        e.partName = "cart";
        e.areaName = "rom";
    } else {
        e.interface = "pc6001_snap";
        e.partName = "snap";
        e.areaName = "snap";
    }
    std::string tapeName;
    if (!r.rom && !r.check.files.empty()) {
        const FileCheck &c = r.check.files.front();
        // A tape name shorter than the full length ends at a zero byte. Characters outside
        // printable ASCII are left out, so a name made of them alone is treated as no name.
        for (int k = 0; k < tapeNameLength && c.name[k] != 0; k++)
            if (c.name[k] >= 0x20 && c.name[k] < 0x7F)
                tapeName += static_cast<char>(c.name[k]);
        int mode = c.loader.exec ? c.loader.mode : c.basicMode;
        if (isMode(mode) && c.pageCount > 0) {
            // The first answer is the one recommended, the others follow in brackets: mode 5 with
            // 2, 3 and 4 gives "Mode 5, Page 2 (or 3, 4)".
            e.usage = "Mode " + std::to_string(mode) + ", Page " + std::to_string(c.pages[0]);
            for (int i = 1; i < c.pageCount; i++)
                e.usage += std::string(i == 1 ? " (or " : ", ") + std::to_string(c.pages[i]);
            if (c.pageCount > 1)
                e.usage += ")";
        }
    }
    while (!tapeName.empty() && tapeName.back() == ' ')
        tapeName.pop_back();
    // The tape's name is tried first, then the file's without its ending, and "unnamed" is used if
    // neither leaves a usable character.
    e.name = entryName(tapeName);
    if (e.name.empty())
        e.name = entryName(stem);
    if (e.name.empty())
        e.name = "unnamed";
    e.description = tapeName.empty() ? stem : tapeName;
    return softwareEntry(e);
}

} // namespace

int main(int argc, char *argv[])
{
    CliLine line;
    Settings s;
    Next next = cliOptions(program, argc, argv, &line, &s, apply);
    if (next.stop)
        return next.status;
    bool jsonOut = s.json != nullptr && std::strcmp(s.json, "-") == 0;
    if (s.json != nullptr && !jsonOut) {
        // Outputs are checked before any input is examined, so a wrong name is told at once and no
        // input is overwritten by a report.
        if ((next = cliOutputIsInput(program, s.json, line.inputs, "--json")).stop ||
            (next = cliCheckOutput(program, s.json)).stop)
            return next.status;
    }
    bool softlistOut = s.softlist != nullptr && std::strcmp(s.softlist, "-") == 0;
    // Two documents on one stream could not be told apart afterwards.
    if (softlistOut && jsonOut)
        return cliWrong(program, "--json and --softlist cannot both be standard output").status;
    if (s.softlist != nullptr && !softlistOut) {
        if ((next = cliOutputIsInput(program, s.softlist, line.inputs, "--softlist")).stop ||
            (next = cliCheckOutput(program, s.softlist)).stop ||
            (s.json != nullptr && !jsonOut &&
             (next = cliOutputsClash(program, s.json, "--json", s.softlist, "--softlist")).stop))
            return next.status;
    }
    KnownLists known;
    cliFindKnown(program, s.known, s.json != nullptr, &known);
    std::string entries;
    // With the JSON on standard output, the words go to standard error.
    std::FILE *out = jsonOut || softlistOut ? stderr : stdout;
    // The JSON is built alongside the text whether or not it was asked for, and is written only at
    // the end if --json was given. This keeps one path through the loop.
    Json j;
    jsonBegin(&j, '{');
    jsonKnownLists(&j, known);
    jsonKey(&j, "inputs");
    jsonBegin(&j, '[');
    int worst = 0;
    for (const char *path : line.inputs) {
        Report r = examine(path, s.known, &known);
        printReport(out, r);
        // An entry is of use only for a file that was read and that no list knows. Problems do not
        // prevent one, so a tape with status 1 may still get an entry.
        if (s.softlist != nullptr && r.unreadable.empty() && r.known.empty()) {
            if (r.kind == fileWav)
                cliWarn(program, std::string(path) + ": a recording has no entry of its own; make its tape first: p6rec " + path);
            else if (r.rom || r.kind == fileCas || r.kind == fileP6t)
                entries += softlistEntry(r);
            else
                cliWarn(program, std::string(path) + ": no tape or cartridge image, so no entry");
        }
        // The text report names the failure; this adds the system's reason as an error message.
        // The loop goes on to the remaining inputs.
        if (r.status == 2 && r.error != 0)
            cliFileFail(program, std::string(path) + ": " + std::strerror(r.error));
        jsonReport(&j, r);
        // Keeps the highest status seen: a 2 replaces anything, a 1 replaces only 0. For inputs
        // with 1, 2 and 1 the result is 2.
        if (r.status == 2 || (r.status == 1 && worst == 0))
            worst = r.status;
    }
    // The overall status is known only after the last input, so the array is closed first and the
    // status becomes the last key of the outer object.
    jsonEnd(&j);
    jsonIntegerField(&j, "status", worst);
    jsonEnd(&j);
    if (softlistOut) {
        // The flush is tested as well as fputs, because buffered output may fail only when it is
        // really written, as on a full disk. Such a failure takes the place of the inputs' status.
        if (std::fputs(entries.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
            return cliFileFail(program, std::string("standard output: ") + std::strerror(errno)).status;
    } else if (s.softlist != nullptr &&
               (next = cliWriteFile(program, s.softlist, std::vector<unsigned char>(entries.begin(), entries.end()))).stop) {
        return next.status;
    }
    if (s.json == nullptr)
        return worst;
    // The file is written whole at the end, after the software list. If it cannot be written, that
    // status is returned in place of worst.
    if (!jsonOut)
        return (next = cliWriteFile(program, s.json, std::vector<unsigned char>(j.text.begin(), j.text.end()))).stop
                   ? next.status
                   : worst;
    // The text report went to standard error in this case; flushing it first keeps it ahead of the
    // JSON where both end up in the same place.
    std::fflush(stderr);
    if (std::fputs(j.text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
        return cliFileFail(program, std::string("standard output: ") + std::strerror(errno)).status;
    return worst;
}
