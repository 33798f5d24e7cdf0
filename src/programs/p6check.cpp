// p6check: tells, before anyone types CLOAD, whether a PC-6001 cassette image
// will load completely and start. The judging is the shared tape model's;
// this file only prints it.
#include "cli/cli.h"
#include "formats/p6t.h"
#include "model/problems.h"
#include "model/tape.h"
#include "platform/files.h"
#include "rescue/recover.h"
#include "signal/subcpu.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

static const CliOption options[] = {{0, 0, nullptr, false}};

static const CliProgram program = {
    "p6check",
    "usage: p6check FILE...\n",
    "Tells for each cassette image, P6T tape or WAV recording whether it will load\n"
    "completely and start.\n"
    "  --help, --version  this help, or the version\n",
    options,
    0,
    "file",
    2,
    2,
    false,
    cliAnyOrder,
    nullptr,
};

static int problems;

static void problem(const std::string &text)
{
    problems++;
    std::printf("  problem: %s\n", text.c_str());
}

// Prints the six-byte tape name, with the bytes that cannot be typed shown
// as \xNN, and says how to load it.
static void reportName(const unsigned char *name)
{
    int length = tapeNameLength;
    while (length > 0 && name[length - 1] == 0)
        length--;
    bool typeable = length > 0;
    std::printf("  tape name: \"");
    for (int i = 0; i < length; i++) {
        if (name[i] >= 0x20 && name[i] < 0x7F && name[i] != '"') {
            std::putchar(name[i]);
        } else {
            std::printf("\\x%02X", name[i]);
            typeable = false;
        }
    }
    std::printf("\"");
    if (typeable)
        std::printf(" (CLOAD or CLOAD\"%.*s\" loads it)\n", length, reinterpret_cast<const char *>(name));
    else
        std::printf(" (plain CLOAD loads it; CLOAD\"...\" cannot name it)\n");
}

static void reportPages(const FileCheck &c)
{
    if (c.pageCount == 0)
        return;
    std::printf("  How Many Pages?: answer ");
    for (int i = 0; i < c.pageCount; i++)
        std::printf("%s%d", i == 0 ? "" : i == c.pageCount - 1 ? " or " : ", ", c.pages[i]);
    int mode = c.loader.exec ? c.loader.mode : c.basicMode;
    long line = 0;
    if (!c.loader.exec && basicPagesIn(c, mode, &line) > 1)
        std::printf(" (it needs %d pages: line %ld names page %d)", c.basicPages, line, c.basicPages);
    else if (mode == 5 && c.loader.exec)
        std::printf(" (with 3 or 4 BASIC moves up and the code lands at the wrong address)");
    else if (mode == 5)
        std::printf(" (with 3 or 4 BASIC moves up)");
    if (mode == 1)
        std::printf(" (the 16 KiB machine has no more)");
    std::printf("\n");
}

// Where the bytes of a recording come from, for the report on its tape.
struct Heard {
    const std::vector<float> *seconds; // each byte's place in the recording
    std::size_t damagedFrom;           // the first byte that damage lost, or SIZE_MAX
};

// The file the report is on, for the listing line.
static const char *listedName = "";

static void reportFile(const FileCheck &c, const Heard &heard)
{
    reportName(c.name);
    if (c.loader.exec) {
        std::printf("  loader: %ld EXEC &H%04lX -> mode %d, entry 0x%04lX\n", c.loader.line,
                    c.loader.entry, c.loader.mode, c.loader.entry);
        std::printf("  machine: %s\n", machineFor(c.loader.mode));
    } else if (c.basic.lines > 0 || c.basic.fault != basicIntact) {
        std::printf("  a BASIC program: %s", counted(c.basic.lines, "line", "lines").c_str());
        if (c.basic.lines > 1)
            std::printf(", from line %ld to line %ld", c.basic.firstLine, c.basic.lastLine);
        else if (c.basic.lines == 1)
            std::printf(", line %ld", c.basic.firstLine);
        std::printf(" (text from 0x%04lX, as its first link word says)\n", c.first);
        if (usesMode5Basic(c))
            std::printf("  BASIC: mode 5's N66-BASIC (it uses %s, line %ld); started in mode %d\n",
                        basicKeyword(c.use.mode5Token, basicN66), c.use.mode5Line, c.basicMode);
        else
            std::printf("  BASIC: N60-BASIC, for modes 1 and 2 (CLOAD relinks it where the mode's text "
                        "begins); started in mode %d\n",
                        c.basicMode);
        std::printf("  machine: %s\n", machineFor(c.basicMode));
        std::printf("  listing: p6bas %s\n", listedName);
    } else {
        std::printf("  no BASIC program: its text ends at once; loading simulated from base "
                    "0x%04lX\n",
                    c.loader.base);
    }
    if (c.file.stored == 0)
        std::printf("  CLOAD stores nothing\n");
    else
        std::printf("  CLOAD stores %s at 0x%04lX-0x%04lX\n",
                    counted(static_cast<long>(c.file.stored), "byte", "bytes").c_str(), c.first,
                    c.last);
    if (c.entry.kind == entryJump && !hasProblem(c.problems, problemEntryOutside))
        std::printf("  entry: jumps to 0x%04lX\n", c.entry.target);
    if (c.file.next >= heard.damagedFrom) {
        std::printf("  (what follows from the bytes the damage lost is not judged)\n");
        return;
    }
    std::vector<Problem> found = c.problems;
    if (heard.seconds != nullptr)
        placeInRecording(&found, *heard.seconds);
    for (const Problem &p : found)
        problem(describe(p));
    for (const Problem &note : c.notes)
        std::printf("  note: %s\n", describe(note).c_str());
    reportPages(c);
}

// Prints the report on one tape's bytes, started in startMode (0: its first
// file's), and returns whether where it starts was checked.
static bool reportTape(const char *path, const unsigned char *tape, std::size_t size,
                       int startMode = 0, const Heard &heard = {nullptr, SIZE_MAX})
{
    TapeCheck check = checkTape(tape, size, startMode);
    listedName = path;
    for (const Problem &p : check.problems)
        problem(describe(p));
    if (check.hex)
        std::printf("  hint: this is an Intel HEX file; convert it first: p6tape %s\n", path);

    std::size_t count = check.files.size();
    for (std::size_t i = 0; i < count; i++) {
        if (count > 1)
            std::printf("  file %zu of %zu, at file offset %zu:\n", i + 1, count,
                        check.files[i].file.header);
        reportFile(check.files[i], heard);
    }
    return startKnown(check);
}

static void verdict(bool startChecked)
{
    std::printf("  verdict: %s\n", verdictSentence(problems, startChecked).c_str());
}

static const char *channelsName(int channels)
{
    return channels == 1 ? "mono" : channels == 2 ? "stereo" : "multichannel";
}

// Decodes a WAV recording as the machine would hear it, reports on the
// signal, and then on the bytes as for a cassette image.
static int checkWav(const char *path, std::FILE *in, const unsigned char riff[12])
{
    WavFormat format;
    WavDecoded decoded;
    std::string why;
    int result = decodeWavAfter(in, riff, &format, &decoded, &why);
    if (result == wavReadError) {
        std::printf("%s: cannot read the file\n", path);
        std::fprintf(stderr, "p6check: %s: %s\n", path, std::strerror(errno));
        return 2;
    }
    if (result == wavUnsupported) {
        std::printf("%s: %s\n", path, why.c_str());
        if (decoded.rateTooLow && format.rate >= recoveryLowestRate)
            std::printf("  hint: p6rec reads recordings from %ld Hz: p6rec %s\n", recoveryLowestRate, path);
        return 1;
    }

    std::printf("%s\n", path);
    problems = 0;
    std::string bits = std::to_string(format.bits) + "-bit";
    if (format.encoding == 1 && format.bits != format.container * 8)
        bits += " in " + std::to_string(format.container * 8);
    std::printf("  WAV: %ld Hz, %s %s%s, %s, %.1f s\n", format.rate, bits.c_str(),
                format.encoding == 3 ? "float" : "PCM", format.extensible ? " (extensible)" : "",
                channelsName(format.channels), wavSeconds(format, format.frames));
    double peak = decoded.peak;
    if (peak > 0)
        std::printf("  level: peak %.1f dBFS (%.0f %% of full scale)\n", 20 * std::log10(peak),
                    100 * peak);
    else
        std::printf("  level: silent\n");
    std::printf("  decoded: %s, %s%s\n",
                counted(static_cast<long>(decoded.bytes.size()), "byte", "bytes").c_str(),
                decoded.inverted ? "only with the phase inverted (rising edges)"
                                 : "in the phase p6wav writes (falling edges)",
                format.channels < 2 ? "" : decoded.channel == 0 ? ", left channel" : ", right channel");
    if (decoded.shortHz > 0 || decoded.longHz > 0)
        std::printf("  tones: %.0f Hz and %.0f Hz (2400 Hz and 1200 Hz expected)\n",
                    decoded.shortHz, decoded.longHz);
    if (!decoded.carriers.empty()) {
        std::printf("  carrier:");
        for (std::size_t i = 0; i < decoded.carriers.size(); i++)
            std::printf("%s %.2f s before byte %zu%s", i == 0 ? "" : ",", decoded.carriers[i].seconds,
                        decoded.carriers[i].beforeByte,
                        decoded.carriers[i].beforeByte == 0 ? " (leader)" : "");
        std::printf("\n");
    }
    if (peak > 0 && peak < 0.1)
        std::printf("  note: the level is low (peak %.0f %% of full scale): the player's volume "
                    "must make up for it, or the machine hears nothing\n",
                    100 * peak);

    Heard heard = {&decoded.byteSeconds, SIZE_MAX};
    if (wavCutShort(format)) {
        char text[300];
        std::snprintf(text, sizeof text,
                      "the WAV file is cut short: its header promises %.1f s of audio, the file "
                      "holds %.1f s. Copy or record it again whole.",
                      wavSeconds(format, format.promised), wavSeconds(format, format.frames));
        problem(text);
        heard.damagedFrom = decoded.bytes.size();
    }
    for (const Damage &d : decoded.damage) {
        char text[400];
        std::snprintf(text, sizeof text,
                      "the recording is damaged at %.2f s: decoding broke off in the middle of "
                      "byte %zu of the tape, where the signal drops out or is too noisy, so "
                      "bytes are missing from there on. Record that part again.",
                      d.seconds, d.byte);
        problem(text);
        if (d.byte < heard.damagedFrom)
            heard.damagedFrom = d.byte;
    }
    if (decoded.inverted)
        problem("the audio decodes only with its phase inverted: it loads only where the "
                "playback chain turns the signal upside down (what p6wav -i makes for such a "
                "chain). For any other, make it again without -i, or flip it: sox IN.wav "
                "OUT.wav vol -1.");
    bool startChecked = reportTape(path, decoded.bytes.data(), decoded.bytes.size(), 0, heard);
    // Where the machine's decoding broke on the recording, the rescue
    // decoder may not: it is worth reading the file again (a pipe cannot
    // be) to say so. A fault in the tape itself it cannot mend.
    bool damaged = !decoded.damage.empty() || decoded.errors > 0 || decoded.bytes.empty();
    std::vector<unsigned char> recovered;
    long suspect = damaged && isRegularFile(path) ? recoverFile(path, &recovered) : -1;
    if (suspect >= 0 && recovered != decoded.bytes)
        std::printf("  hint: the machine may not load this recording as it is; p6rec can recover it%s: "
                    "p6rec %s\n",
                    suspect == 0 ? "" : (", all but " + counted(suspect, "byte", "bytes") + " to check").c_str(),
                    path);
    verdict(startChecked);
    return problems == 0 ? 0 : 1;
}

// What a P6T block holds: a file's header or its data, as the tape model
// splits the tape.
static std::string blockLabel(const P6tBlock &b, const std::vector<TapeFile> &files)
{
    for (std::size_t i = 0; i < files.size(); i++) {
        if (b.offset == files[i].header && b.size == files[i].data - files[i].header)
            return "file " + std::to_string(i + 1) + " header";
        if (b.offset == files[i].data)
            return "file " + std::to_string(i + 1) + " data";
    }
    return "block " + std::to_string(b.id);
}

// Reports a P6T footer, then the tape before it, then what the footer gets
// wrong about that tape.
static bool reportP6t(const char *path, const unsigned char *bytes, const P6tFooter &footer,
                      const std::string &why)
{
    if (!footer.valid) {
        problem(why + ".");
        return reportTape(path, bytes, footer.offset);
    }
    std::printf("  P6T: mode %d, %d page%s, auto-start %s, keys \"", footer.mode, footer.pages,
                footer.pages == 1 ? "" : "s", footer.autoStart ? "on" : "off");
    for (unsigned char c : footer.keys) {
        if (c == '\n')
            std::printf("\\n");
        else if (c == '\r')
            std::printf("\\r");
        else if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            std::putchar(c);
        else
            std::printf("\\x%02X", c);
    }
    std::printf("\", %s\n", counted(static_cast<long>(footer.blocks.size()), "block", "blocks").c_str());
    std::vector<TapeFile> files = splitTape(bytes, footer.offset);
    for (const P6tBlock &b : footer.blocks)
        std::printf("  %s \"%.16s\": %s at offset %u, %u ms silence, %u ms carrier\n",
                    blockLabel(b, files).c_str(), b.name,
                    counted(static_cast<long>(b.size), "byte", "bytes").c_str(), b.offset,
                    b.silenceMs, b.carrierMs);
    int startMode = isMode(footer.mode) ? footer.mode : 0;
    bool startChecked = reportTape(path, bytes, footer.offset, startMode);
    TapeCheck tape = checkTape(bytes, footer.offset, startMode);
    for (const Problem &p : p6tProblems(footer, tape))
        problem(describe(p));
    return startChecked;
}

// Checks one file and prints its report and verdict. Returns 0 when it will
// load completely and start, 1 when it will not, and 2 when it cannot be read.
static int checkPath(const char *path)
{
    // The file is read once, so that a pipe works as well: its first bytes
    // tell a WAV recording, which is decoded as it streams, from a tape.
    std::FILE *in = std::fopen(path, "rb");
    if (in == nullptr) {
        std::printf("%s: cannot open the file\n", path);
        std::fprintf(stderr, "p6check: %s: %s\n", path, std::strerror(errno));
        return 2;
    }
    unsigned char start[12];
    std::size_t got = std::fread(start, 1, sizeof start, in);
    int error = errno;
    int read = std::ferror(in) ? readFailed : readOk;
    if (read == readOk && looksLikeWav(start, got)) {
        int result = checkWav(path, in, start);
        std::fclose(in);
        return result;
    }
    std::vector<unsigned char> bytes(start, start + got);
    if (read == readOk)
        read = readStream(in, &bytes, &error);
    std::fclose(in);
    if (read == readTooLarge) {
        std::printf("%s: more than %zu MiB, too large to be a tape\n", path, tapeSizeLimit >> 20);
        return 1;
    }
    if (read != readOk) {
        std::printf("%s: cannot read the file\n", path);
        std::fprintf(stderr, "p6check: %s: %s\n", path, std::strerror(error));
        return 2;
    }

    std::printf("%s\n", path);
    problems = 0;
    P6tFooter footer;
    std::string why;
    bool startChecked;
    if (findP6t(bytes.data(), bytes.size(), &footer, &why))
        startChecked = reportP6t(path, bytes.data(), footer, why);
    else
        startChecked = reportTape(path, bytes.data(), bytes.size());
    verdict(startChecked);
    return problems == 0 ? 0 : 1;
}

int main(int argc, char *argv[])
{
    CliLine line;
    Next next = cliParse(program, argc, argv, &line);
    if (next.stop)
        return next.status;
    int worst = 0;
    for (const char *path : line.inputs) {
        int result = checkPath(path);
        if (result == 2 || (result == 1 && worst == 0))
            worst = result;
    }
    return worst;
}
