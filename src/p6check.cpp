// p6check: tells, before anyone types CLOAD, whether a PC-6001 cassette image
// will load completely and start. The judging is the shared tape model's;
// this file only prints it.
#include "cli.h"
#include "files.h"
#include "p6t.h"
#include "tape.h"
#include "wavread.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Reads each named file once, prints the shared tape model's findings and ends with a verdict and
// an exit status. checkPath sorts the input: a WAV recording goes to checkWav, which decodes it to
// tape bytes, a tape with a P6T footer to reportP6t, and anything else straight to reportTape. The
// first two also lead to reportTape, which runs checkTape and has reportFile print each file
// found. Problems printed through problem() add to one shared count, which verdict and the return
// value read, so it must be 0 before a file's first problem and be read after its last.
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
};

// Counts for the file being reported, not for the whole run: checkWav and checkPath set it back to
// 0 after printing the path line. Without that, a bad first file would spoil the verdict on a good
// second one.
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
    // Trailing zero bytes are padding and are dropped: 41 42 00 00 00 00 gives length 2 and prints
    // AB. A zero between other bytes stays in and is shown as \x00. A name of zeros alone gives
    // length 0, and then only plain CLOAD is offered.
    int length = tapeNameLength;
    while (length > 0 && name[length - 1] == 0)
        length--;
    bool typeable = length > 0;
    std::printf("  tape name: \"");
    for (int i = 0; i < length; i++) {
        // A double quote is printable but would close the string in CLOAD"...", so it is escaped
        // and makes the name untypeable just as a control code does.
        if (name[i] >= 0x20 && name[i] < 0x7F && name[i] != '"') {
            std::putchar(name[i]);
        } else {
            std::printf("\\x%02X", name[i]);
            typeable = false;
        }
    }
    std::printf("\"");
    // The length bounds the text because a name that fills all six bytes has no zero after it to
    // stop printf.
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
    // Each number but the first brings its separator along, and the last one gets "or": 2, 3 and 4
    // print as "2, 3 or 4". The first is tested for before the last, so a single answer gets no
    // "or".
    for (int i = 0; i < c.pageCount; i++)
        std::printf("%s%d", i == 0 ? "" : i == c.pageCount - 1 ? " or " : ", ", c.pages[i]);
    if (c.loader.mode == 5)
        std::printf(" (with 3 or 4 BASIC moves up and the code lands at the wrong address)");
    if (c.loader.mode == 1)
        std::printf(" (the 16 KiB machine has no more)");
    std::printf("\n");
}

static void reportFile(const FileCheck &c)
{
    reportName(c.name);
    if (c.loader.ours)
        std::printf("  loader: 10 EXEC &H%04lX -> mode %d, entry 0x%04lX\n", c.loader.entry,
                    c.loader.mode, c.loader.entry);
    else
        std::printf("  loader: not a p6tape loader line; loading simulated from base 0x%04lX, "
                    "guessed from the first link word\n",
                    c.loader.base);
    if (c.file.stored == 0)
        std::printf("  CLOAD stores nothing\n");
    else
        std::printf("  CLOAD stores %zu bytes at 0x%04lX-0x%04lX\n", c.file.stored, c.first, c.last);
    if (c.entry.kind == entryJump && !c.jumpOutside)
        std::printf("  entry: jumps to 0x%04lX\n", c.entry.target);
    std::vector<std::string> found;
    fileProblems(c, &found);
    for (const std::string &text : found)
        problem(text);
    reportPages(c);
}

// Prints the report on one tape's bytes and returns whether where it starts
// was checked.
static bool reportTape(const unsigned char *tape, std::size_t size)
{
    // Problems of the tape as a whole are printed even when no file was found and the loop below
    // has nothing to do.
    TapeCheck check = checkTape(tape, size);
    std::vector<std::string> found;
    tapeProblems(check, &found);
    for (const std::string &text : found)
        problem(text);
    if (check.hex)
        std::printf("  hint: this is an Intel HEX file; convert it first: p6tape FILE.hex\n");

    std::size_t count = check.files.size();
    for (std::size_t i = 0; i < count; i++) {
        if (count > 1)
            std::printf("  file %zu of %zu, at file offset %zu:\n", i + 1, count,
                        check.files[i].file.header);
        reportFile(check.files[i]);
    }
    // Only the first file's loader decides this. An unknown start is not counted as a problem; it
    // only makes verdict promise less.
    return count > 0 && check.files[0].loader.ours;
}

static void verdict(bool startChecked)
{
    // An unknown start matters only when nothing is wrong: once a problem is counted, the last
    // branch is taken whatever startChecked says.
    if (problems == 0 && !startChecked)
        std::printf("  verdict: will load completely (where it starts is not known)\n");
    else if (problems == 0)
        std::printf("  verdict: will load completely and start\n");
    else
        std::printf("  verdict: will NOT load completely and start (%d problem%s)\n", problems,
                    problems == 1 ? "" : "s");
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
    // A file that cannot be read gives 2 and a format that cannot be decoded gives 1. Both return
    // without a verdict.
    if (result == wavReadError) {
        std::printf("%s: cannot read the file\n", path);
        std::fprintf(stderr, "p6check: %s: %s\n", path, std::strerror(errno));
        return 2;
    }
    if (result == wavUnsupported) {
        std::printf("%s: %s\n", path, why.c_str());
        return 1;
    }

    std::printf("%s\n", path);
    problems = 0;
    std::printf("  WAV: %ld Hz, %d-bit %s%s, %s, %.1f s\n", format.rate, format.bits,
                format.encoding == 3 ? "float" : "PCM", format.extensible ? " (extensible)" : "",
                channelsName(format.channels),
                static_cast<double>(format.frames) / static_cast<double>(format.rate));
    std::printf("  decoded: %zu bytes, %s%s\n", decoded.bytes.size(),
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
    if (decoded.errors > 0)
        problem(std::to_string(decoded.errors) +
                " byte(s) broke off in the middle: the signal drops out or is too noisy there. "
                "Record it again, or turn the volume up.");
    if (decoded.inverted)
        problem("the audio decodes only with its phase inverted, and a machine that times "
                "falling edges reads nothing from it: make it again without p6wav --invert, or "
                "flip it (sox IN.wav OUT.wav vol -1). Keep it only for a machine that needs this "
                "phase, which p6wav --invert writes.");
    // The problems of the signal are already counted here, so the verdict weighs them together
    // with those found in the bytes.
    bool startChecked = reportTape(decoded.bytes.data(), decoded.bytes.size());
    verdict(startChecked);
    return problems == 0 ? 0 : 1;
}

// Reports a P6T footer, then the tape before it, then what the footer gets
// wrong about that tape.
static bool reportP6t(const unsigned char *bytes, const P6tFooter &footer, const std::string &why)
{
    // An invalid footer costs one problem but does not end the report: the bytes before its offset
    // are still checked as a tape. Only the comparison of footer and tape is left out.
    if (!footer.valid) {
        problem(why + ".");
        return reportTape(bytes, footer.offset);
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
    std::printf("\", %zu block%s\n", footer.blocks.size(), footer.blocks.size() == 1 ? "" : "s");
    for (const P6tBlock &b : footer.blocks)
        std::printf("  block %d \"%.16s\": %u bytes at offset %u, %u ms silence, %u ms carrier\n",
                    b.id, b.name, b.size, b.offset, b.silenceMs, b.carrierMs);
    bool startChecked = reportTape(bytes, footer.offset);
    // reportTape gives back only a flag, so the model runs again over the same bytes for
    // p6tProblems to compare with the footer.
    TapeCheck tape = checkTape(bytes, footer.offset);
    std::vector<std::string> found;
    p6tProblems(footer, tape, &found);
    for (const std::string &text : found)
        problem(text);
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
    // Saved right after fread, before fclose or another call can change errno. readStream gets its
    // address too, so one variable serves the message below.
    int error = errno;
    int read = std::ferror(in) ? readFailed : readOk;
    if (read == readOk && looksLikeWav(start, got)) {
        int result = checkWav(path, in, start);
        std::fclose(in);
        return result;
    }
    // The stream has moved past the bytes read for the WAV test, and a pipe cannot be wound back,
    // so they start the buffer. A file shorter than 12 bytes keeps its true length through got.
    std::vector<unsigned char> bytes(start, start + got);
    if (read == readOk)
        read = readStream(in, &bytes, &error);
    std::fclose(in);
    if (read == readTooLarge) {
        // Shifting by 20 turns the limit from bytes into MiB. Too large is a judgement on the
        // tape, status 1, and not a file that cannot be read, status 2.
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
        startChecked = reportP6t(bytes.data(), footer, why);
    else
        startChecked = reportTape(bytes.data(), bytes.size());
    verdict(startChecked);
    return problems == 0 ? 0 : 1;
}

int main(int argc, char *argv[])
{
    CliLine line;
    int status = cliParse(program, argc, argv, &line);
    if (status >= 0)
        return status;
    int worst = 0;
    for (const char *path : line.inputs) {
        int result = checkPath(path);
        // The worst status wins: 2 replaces 0 or 1, while 1 replaces only 0, so results of 1, 2
        // and 0 leave 2.
        if (result == 2 || (result == 1 && worst == 0))
            worst = result;
    }
    return worst;
}
