// p6wav and p6auto run as a user runs them: one row per command line, with
// the exit status, both streams and every file left behind.
#include "formats/p6t.h"
#include "support.h"
#include "signal/csave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The programs under test are found through macros fixed at compile time, so the tests run exactly
// the binaries they were built for and search no PATH. runRows cuts the last path component from
// these strings to name the program in a failure trace.
const std::string p6wav = P6WAV_BINARY;
const std::string p6auto = P6AUTO_BINARY;
const std::string p6check = P6CHECK_BINARY;
const std::string p6bas = P6BAS_BINARY;
const std::string p6rom = P6ROM_BINARY;
const std::string p6run = P6RUN_BINARY;
const std::string p6rec = P6REC_BINARY;

// Nine bytes that stand between the loader line and the code. The fourth, 0xC3, is the Z80's JP,
// and its operand 1B 84 is low byte first, so it jumps to 0x841B. With the text loaded from 0x8401
// this 0xC3 lies at 0x8412, which is the address the loader line's EXEC names. Moving it by a byte
// would send EXEC into the zeros or the operand.
const Bytes jump = {0, 0, 0, 0xC3, 0x1B, 0x84, 0, 0, 0};

// The tape most rows play, 58 bytes: a 16-byte header (ten 0xD3 and a six-byte name) and 42 bytes
// of data. File offset 16 loads at 0x8401, so the four code bytes start at offset 42, which is
// 0x841B, and twelve zeros end the file. Reports, P6T footers and suspect offsets further down are
// written out for this layout. It is built from jump, which must therefore be defined before it.
const Bytes game = casImage(name6("GAME"), "84", jump, {0x21, 0x00, 0x00, 0xC9});

// The tape with two bytes after its closing zeros. They follow a complete file and have no 0xD3
// header of their own, so p6wav warns about 2 bytes but still plays them, unlike junk in front of
// a header.
Bytes withLost()
{
    Bytes tape = game;
    append(tape, {7, 8});
    return tape;
}

std::string text(const Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

// The sink that writeWav hands its output to. The context pointer must be a Bytes, because it is
// cast back without a check; pieces are appended in the order they arrive, so the vector ends up
// as the complete WAV file. It reports success every time.
bool collect(void *context, const unsigned char *bytes, std::size_t count)
{
    auto *out = static_cast<Bytes *>(context);
    out->insert(out->end(), bytes, bytes + count);
    return true;
}

// What one p6wav run is expected to give: the bytes of the file, and the playing time worded as in
// the program's message, for example "5.7 s".
struct Wav {
    Bytes bytes;
    std::string seconds;
};

// The WAV file p6wav must write for tape, made here through the library.
Wav wavFor(const Bytes &tape, void (*change)(WavSettings *) = nullptr)
{
    // The defaults go in first and change then alters them, so a row states just what its options
    // differ in. Calling change before wavDefaults would lose its settings.
    WavSettings w;
    wavDefaults(&w);
    if (change != nullptr)
        change(&w);
    // The same stretches are used for the samples and for the sample count, so the length in the
    // expected message belongs to the bytes in the expected file.
    std::vector<TapeStretch> pieces = wavStretches(tape.data(), tape.size(), w);
    Wav wav;
    writeWav(tape.data(), pieces, w, collect, nullptr, &wav.bytes);
    // Samples divided by the rate give seconds, rounded to one decimal as p6wav prints them: the
    // 5.680 seconds of game.wav become "5.7 s".
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s",
                  static_cast<double>(wavSampleCount(pieces, w)) / static_cast<double>(w.rate));
    wav.seconds = seconds;
    return wav;
}

// The library's counterpart of the one row in wavRows that gives all these options on its command
// line. The values here and the arguments there must be changed together, or the two files differ.
void allOptions(WavSettings *w)
{
    w->rate = 22050;
    w->bits = 8;
    w->invert = true;
    w->sine = true;
    w->leader = 2;
    w->stopBits = 4;
    w->level = 50;
}

void rate48k(WavSettings *w) { w->rate = 48000; }

// Bytes in front of the header, which CLOAD passes over.
Bytes behindJunk(const Bytes &tape)
{
    // Seven bytes, the number the warnings name. Five 0xD3 are too few for a header, which needs
    // ten in a row, and the 0x00 and 0x11 after them break the run; without those two the five
    // would join the real header's ten and make a longer run.
    Bytes out = {0xD3, 0xD3, 0xD3, 0xD3, 0xD3, 0x00, 0x11};
    append(out, tape);
    return out;
}

// One command line and all it must leave behind. The tables fill the members by position, so their
// order matters, and the two with defaults come last because most rows leave them out. A row that
// needs platform has to spell out binary before it.
struct Row {
    std::vector<std::string> args;
    // The meaning of a status depends on the program: p6wav and p6auto give 1 for a wrong command
    // line and 2 for a file that cannot be opened, while p6rec gives 2 for both and keeps 1 for a
    // tape written with suspect bytes.
    int status;
    std::string out;
    std::string err;
    // Names relative to the scratch folder, with the content each file must have after the run. A
    // name that is also an input means the program was meant to replace it. An empty map means
    // that no new file may appear.
    std::map<std::string, Bytes> outputs;
    bool binary = false; // standard output is a file's bytes
    int platform = 0;    // 0 everywhere, 1 POSIX only (its own errors), 2 Windows only
};

// One line says what is wrong; a wrong command line adds the usage.
const std::string wavUsage =
    "usage: p6wav [-r RATE] [-b BITS] [-i] [--sine] [--leader SECONDS] [--stop-bits N]\n"
    "             [--level PERCENT] [-f] [--hashpath DIR] [-v] [-o OUT.wav]\n"
         "             FILE.cas|FILE.p6t\n";
std::string wavError(const std::string &line) { return "p6wav: " + line + "\n"; }
// The usage follows the message on the same stream, so a row that uses this asserts that p6wav
// blamed the command line, and one that uses wavError that it blamed something else.
std::string wavWrong(const std::string &line) { return wavError(line) + wavUsage; }

std::vector<Row> wavRows()
{
    // The expected recordings come from the library with the settings put in directly. The rows
    // therefore show that options, file names and messages reach the library properly; a wrong
    // waveform would be the same on both sides and would pass here.
    Wav plain = wavFor(game);
    Wav all = wavFor(game, allOptions);
    Wav fast = wavFor(game, rate48k);
    Wav lost = wavFor(withLost());
    return {
        {{"game.cas"}, 0, "game.wav: " + plain.seconds + "\n", "", {{"game.wav", plain.bytes}}},
        // What CLOAD passes over is not played.
        {{"junk.cas"}, 0, "junk.wav: " + plain.seconds + "\n",
         wavError("warning: 7 bytes before the header are not played: CSAVE never writes such, and CLOAD "
                  "passes over them"),
         {{"junk.wav", plain.bytes}}},
        {{"-o", "-", "game.cas"}, 0, text(plain.bytes), "standard output: " + plain.seconds + "\n",
         {}, true},
        {{"-r", "22050", "-b", "8", "-i", "--sine", "--leader", "2", "--stop-bits", "4",
          "--level", "50", "game.cas", "-o", "out.wav"},
         0, "out.wav: " + all.seconds + "\n", "", {{"out.wav", all.bytes}}},
        {{"--rate=48000", "game.cas"}, 0, "game.wav: " + fast.seconds + "\n", "",
         {{"game.wav", fast.bytes}}},
        {{"lost.cas"}, 0, "lost.wav: " + lost.seconds + "\n",
         "p6wav: warning: 2 bytes after an end of a file on the tape are no file and will not "
         "load; they are written all the same\n",
         {{"lost.wav", lost.bytes}}},
        {{}, 1, "", wavWrong("no input file given"), {}},
        {{"-r", "12345", "game.cas"}, 1, "",
         wavWrong("the rate must be 11025, 22050, 44100 or 48000, not 12345"), {}},
        {{"-b", "24", "game.cas"}, 1, "", wavWrong("the bits must be 8 or 16, not 24"), {}},
        {{"--stop-bits", "1", "game.cas"}, 1, "", wavWrong("the stop bits must be 2 to 10, not 1"),
         {}},
        {{"--level", "0", "game.cas"}, 1, "", wavWrong("the level must be 1 to 100 percent, not 0"),
         {}},
        {{"--leader", "61", "game.cas"}, 1, "",
         wavWrong("the leader must be 0.5 to 60 seconds, not 61"), {}},
        {{"--leader", "3s", "game.cas"}, 1, "",
         wavWrong("the leader is written as plain seconds, such as 3 or 3.5, not 3s"), {}},
        {{"--leader", "1e1", "game.cas"}, 1, "",
         wavWrong("the leader is written as plain seconds, such as 3 or 3.5, not 1e1"), {}},
        {{"-x", "game.cas"}, 1, "", wavWrong("unknown option -x"), {}},
        {{"--speed", "game.cas"}, 1, "", wavWrong("unknown option --speed"), {}},
        {{"--sine=yes", "game.cas"}, 1, "", wavWrong("option --sine takes no argument"), {}},
        {{"game.cas", "--rate"}, 1, "", wavWrong("option --rate needs an argument"), {}},
        {{"game.cas", "other.cas"}, 1, "",
         wavWrong("only one input file can be given, not also other.cas"), {}},
        // The input is never written over, however the output names it.
        {{"game.cas", "-o", "game.cas"}, 1, "",
         wavError("game.cas is the input game.cas; it is left as it is: give -o another name"), {}},
        {{"game.cas", "-o", "./game.cas"}, 1, "",
         wavError("./game.cas is the input game.cas; it is left as it is: give -o another name"), {}},
        {{"game.cas", "-o", "link.cas"}, 1, "",
         wavError("link.cas is the input game.cas; it is left as it is: give -o another name"), {},
         false, 1},
        {{"--", "-odd.cas"}, 0, "-odd.wav: " + plain.seconds + "\n", "", {{"-odd.wav", plain.bytes}}},
        {{"game.hex"}, 1, "",
         "p6wav: game.hex is not a cassette image: it holds no ten 0xD3 bytes in a row, which "
         "begin a tape's header (it is an Intel HEX file: convert it with p6tape first)\n",
         {}},
        {{"missing.cas"}, 2, "", "p6wav: missing.cas: No such file or directory\n", {}},
        {{"adir"}, 2, "", "p6wav: adir: Is a directory\n", {}, false, 1},
        {{"adir"}, 2, "", "p6wav: adir: Permission denied\n", {}, false, 2},
        {{"game.cas", "-o", "nodir/out.wav"}, 2, "",
         "p6wav: nodir/out.wav: No such file or directory\n", {}},
        {{"game.cas", "-o", "adir"}, 2, "", "p6wav: adir: Is a directory\n", {}},
        {{"game.cas", "-o", "/dev/full"}, 2, "", "p6wav: /dev/full: No space left on device\n", {},
         false, 1},
        // An existing file is replaced whole.
        {{"game.cas", "-o", "old.wav"}, 0, "old.wav: " + plain.seconds + "\n", "",
         {{"old.wav", plain.bytes}}},
    };
}

// Inputs whose content is "->NAME" are made as a link to NAME where the
// platform has links.
void runRows(const std::string &program, const std::vector<Row> &rows,
             const std::map<std::string, std::string> &inputs)
{
    // Each row gets a new scratch folder with a full set of inputs, so that no row sees what
    // another one wrote and a single row can be added or removed without regard to its neighbours.
    for (const Row &row : rows) {
        // Under the runner the rows marked 1 are skipped, and without it those marked 2, so the
        // runner stands for a Windows build. A row marked 0 matches neither and runs in both
        // cases.
        if (row.platform == (underRunner() ? 1 : 2))
            continue;
        // The bare program name and its quoted arguments make the trace readable as a command
        // line. Where the path has no slash, rfind gives npos, adding 1 wraps it to 0, and the
        // whole string is kept.
        std::string trace = program.substr(program.rfind('/') + 1);
        for (const auto &a : row.args)
            trace += " '" + a + "'";
        SCOPED_TRACE(trace);
        std::string dir = makeScratchDir();
        // A folder that rows name as input or output to provoke an error. The fatal assertion
        // leaves runRows at once, since rows run without it would fail for the wrong reason.
        ASSERT_EQ(mkdir((dir + "/adir").c_str(), 0755), 0);
        for (const auto &in : inputs) {
            // The marker is two characters long, so "->game.cas" becomes a link whose target is
            // "game.cas". The target is relative and is resolved in the folder of the link, so it
            // points at this row's own input. Under the runner the input is left out altogether.
            if (in.second.compare(0, 2, "->") == 0) {
                if (!underRunner()) {
                    ASSERT_EQ(symlink(in.second.c_str() + 2, (dir + "/" + in.first).c_str()), 0);
                }
            } else {
                writeFile(dir + "/" + in.first, in.second);
            }
        }

        // The program runs with the scratch folder as its current directory, which is why rows
        // give plain file names and expect the messages to repeat them unchanged. The binary flag
        // goes along because some rows take a whole file from standard output.
        RunResult run = runProgram(program, row.args, dir, row.binary);

        // Both streams are compared whole, so one extra line of output fails the row as surely as
        // a missing one. These checks are not fatal: the files are still examined when a message
        // is wrong.
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(run.err, row.err);
        // An output may replace an input; every other input stays as it was.
        std::vector<std::string> expected;
        // Inputs that a row replaces are left out here because they come in again from outputs; a
        // name listed twice would not match the folder. Links that were never made under the
        // runner are left out too. The folder adir is not added either, so listFiles is relied on
        // to name files and no folders.
        for (const auto &in : inputs)
            if (row.outputs.count(in.first) == 0 && (!underRunner() || in.second.compare(0, 2, "->") != 0))
                expected.push_back(in.first);
        for (const auto &out : row.outputs)
            expected.push_back(out.first);
        // The inputs and the outputs are each in the order of their maps, but one list behind the
        // other is not sorted, and the comparison with the folder depends on order.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listFiles(dir), expected); // nothing half-written is left behind
        // A link's text here is its marker and not what reading it would give, so links are passed
        // over. What they point to is an input itself and is compared under its own name.
        for (const auto &in : inputs)
            if (row.outputs.count(in.first) == 0 && in.second.compare(0, 2, "->") != 0) {
                EXPECT_EQ(readFile(dir + "/" + in.first), in.second) << in.first << " was changed";
            }
        // A missing output has already failed the comparison of file lists, so it is not read here
        // and adds no second, misleading failure.
        for (const auto &out : row.outputs)
            if (fileExists(dir + "/" + out.first)) {
                // As text, so that a failure shows where the files differ.
                EXPECT_EQ(readFile(dir + "/" + out.first), text(out.second)) << out.first;
            }
        removeTree(dir);
    }
}

// The inputs are prepared for the rows of wavRows by name. old.wav holds plain text, so a run that
// failed to replace it cannot pass for a recording, and -odd.cas starts with a dash to show that
// "--" ends the options.
TEST(P6wavCliTest, EachCommandLineGivesItsStatusMessagesAndFiles)
{
    runRows(p6wav, wavRows(),
            {{"game.cas", text(game)},
             {"other.cas", text(game)},
             {"lost.cas", text(withLost())},
             {"junk.cas", text(behindJunk(game))},
             {"old.wav", "an older recording"},
             {"-odd.cas", text(game)},
             {"link.cas", "->game.cas"},
             {"game.hex", ":0100000000FF\n"}});
    // As root a rename could replace the device itself; it must stay one.
    struct stat st;
    // Where the system has no such device stat fails and there is nothing to check.
    if (stat("/dev/full", &st) == 0) {
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

// The P6T that p6auto must write for game.cas, spelled out byte for byte.
Bytes gameP6t()
{
    // The tape comes first and unchanged, then the footer, then four bytes with the footer's
    // offset, which is the tape's length, 58. This is the one P6T here that does not come from the
    // library, so a mistake in p6tBytes that p6tOf would share shows up against these bytes.
    Bytes bytes = game;
    // Numbers are stored low byte first. In the header block B0 04 is 0x04B0, 1200 baud; 48 0D is
    // 3400 ms of silence and 90 1A is 6800 ms of carrier; then come offset 0 and size 16. The data
    // block has no silence, E8 03 for 1000 ms of carrier, offset 16 and size 42, so the two blocks
    // cover all 58 bytes without a gap.
    const Bytes footer = {
        'P', '6', 2, 2, 1, 2, 1,                                   // version, blocks, auto, mode, pages
        10, 0, 'C', 'L', 'O', 'A', 'D', 0x0A, 'R', 'U', 'N', 0x0D, // keys
        0, 0,                                                      // no extension
        'T', 'I', 0, 'G', 'A', 'M', 'E', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0xB0, 0x04, 0x48, 0x0D, 0x90, 0x1A, 0, 0, 0, 0, 16, 0, 0, 0, // header block
        'T', 'I', 0, 'G', 'A', 'M', 'E', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0xB0, 0x04, 0x00, 0x00, 0xE8, 0x03, 16, 0, 0, 0, 42, 0, 0, 0, // data block
        58, 0, 0, 0};                                                 // the footer's offset
    append(bytes, footer);
    return bytes;
}

// The P6T of tape with the default keys, made here through the library.
Bytes p6tOf(const Bytes &tape, int mode, int pages, const std::string &keys = p6tDefaultKeys)
{
    // The footer is worked out from the tape and the answers, then joined to the tape's bytes. The
    // rows thus check which mode, pages and keys p6auto chose, while gameP6t checks the layout
    // itself.
    P6tFooter footer = p6tFor(tape.data(), tape.size(), mode, pages, keys);
    return p6tBytes(tape.data(), tape.size(), footer);
}

// The smallest program for mode 1: the text base is 0xC400, so the jump's operand 1B C4 leads to
// 0xC41B, where the single code byte 0xC9, a Z80 RET, lies. The page "C4" for the loader line and
// the high byte in the jump must agree.
const Bytes mode1 = casImage(name6("ONE"), "C4", {0, 0, 0, 0xC3, 0x1B, 0xC4, 0, 0, 0}, {0xC9});
// The same program for mode 5, with base 0x8000 and its code at 0x801B.
const Bytes mode5 = casImage(name6("FIVE"), "80", {0, 0, 0, 0xC3, 0x1B, 0x80, 0, 0, 0}, {0xC9});
Bytes twoFiles()
{
    // Both files are built for mode 2, so one starting mode suits the whole tape. With a header
    // block and a data block for each file, the P6T holds 4 blocks.
    Bytes tape = game;
    append(tape, casImage(name6("DATA"), "84", jump, {0x3E, 0x01, 0xC9}));
    return tape;
}
// A second file for another mode than the first, which the tape starts in.
Bytes mixedModes()
{
    // The first file makes p6auto start the tape in mode 2, where the second file, whose loader
    // names page C4, cannot run. The order matters: the expected message blames file 2.
    Bytes tape = game;
    append(tape, mode1);
    return tape;
}
// A BASIC program from elsewhere: 10 PRINT, and the end of the text.
Bytes basic()
{
    Bytes tape(10, 0xD3);
    append(tape, {'H', 'E', 'L', 'L', 'O', 0, 0x08, 0x84, 0x0A, 0x00, 0x91, 0x00, 0x00, 0x00});
    // CLOAD takes ten zeros in a row as the end of a program, so these twelve close the file
    // whatever stands before them.
    append(tape, Bytes(12, 0));
    return tape;
}
// BASIC with one line of stored text, its link that of mode 2's text.
Bytes basicLine(const std::string &name, const std::string &line)
{
    // Names may have at most six characters: the subtraction is unsigned, and a longer name would
    // wrap it to a huge count and make the string constructor throw. "SCREEN" has exactly six and
    // gets no padding.
    Bytes tape(10, 0xD3);
    std::string padded = name + std::string(6 - name.size(), '\0');
    append(tape, Bytes(padded.begin(), padded.end()));
    // The link is the address of whatever follows this line: the text starts at 0x8401, and the
    // line takes two bytes of link, two of line number, the text and a closing zero. For the seven
    // bytes of the SCREEN line that is 0x8401 + 4 + 7 + 1 = 0x840D, stored as 0D 84.
    long next = 0x8401 + 4 + static_cast<long>(line.size()) + 1;
    append(tape, {static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8), 10, 0});
    append(tape, Bytes(line.begin(), line.end()));
    // The first of these zeros ends the line and is the one byte counted for it in next. The
    // eleven left are still enough for the run of ten that ends the file.
    append(tape, Bytes(12, 0));
    return tape;
}
// The code fills 0x801B up to 0xE0FF, 24805 bytes. The filler is not zero, because a long run of
// zeros would end the loading early and the row about the pages would fail for another reason.
Bytes bigMode5() { return casImage(name6("BIG"), "80", {0, 0, 0, 0xC3, 0x1B, 0x80, 0, 0, 0}, Bytes(0xE100 - 0x801B, 0x11)); }
// The code starts at 0x841B, file offset 42, with a 1; the zeros begin one byte later, at 0x841C
// and offset 43, as the expected problem says. The 2 behind them is the one non-zero byte that
// CLOAD never reaches, and without it nothing of the program would be lost.
Bytes broken() { return casImage(name6("BAD"), "84", jump, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}); }

const std::string autoUsage =
    "usage: p6auto [-m MODE] [-p PAGES] [-k KEYS] [-f] [--hashpath DIR] [-v] [-o OUT.p6t]\n"
         "              FILE.cas|FILE.p6t\n";
std::string autoError(const std::string &line) { return "p6auto: " + line + "\n"; }
std::string autoWrong(const std::string &line) { return autoError(line) + autoUsage; }
// Kept apart because many rows end in this requirement; it includes the line end, so nothing may
// be added behind it.
const std::string needs2 = "needs PC-6001 with 32 KiB, or mkII in mode 2\n";

std::vector<Row> autoRows()
{
    // This text serves two rows. Without -f it is printed as it stands, followed by the refusal;
    // with -f the first line is worded differently, so that row cuts the text after its first line
    // end and keeps just the problem.
    const std::string brokenProblem =
        "p6auto: bad.cas will not load completely and start:\n"
        "  problem: loading stops early: CLOAD takes ten zero bytes in a row as the end of the "
        "program, and there is such a run at 0x841C (file offset 43). The 1 non-zero byte after "
        "it is never loaded. Keep every run of zero bytes in the program shorter than ten: fill "
        "buffers and tables with zeros at run time instead of storing them, and close gaps "
        "between blocks of code.\n";
    // Most expected tapes come from p6tOf with the mode and pages that the row's message also
    // names, so the report and the file are checked against the same answers.
    return {
        {{"game.cas"}, 0, "game.p6t: mode 2, 1 page, keys CLOAD\\nRUN\\r, 2 blocks; " + needs2, "",
         {{"game.p6t", gameP6t()}}},
        {{"one.cas"}, 0,
         "one.p6t: mode 1, 1 page, keys CLOAD\\nRUN\\r, 2 blocks; needs a 16 KiB PC-6001, or a "
         "mkII (or later) in mode 1\n",
         "", {{"one.p6t", p6tOf(mode1, 1, 1)}}},
        {{"five.cas", "-p", "2"}, 0,
         "five.p6t: mode 5, 2 pages, keys CLOAD\\nRUN\\r, 2 blocks; needs PC-6001mkII or later in "
         "mode 5 (N66-BASIC)\n",
         "", {{"five.p6t", p6tOf(mode5, 5, 2)}}},
        {{"two.cas", "-o", "both.p6t"}, 0, "both.p6t: mode 2, 1 page, keys CLOAD\\nRUN\\r, 4 blocks; " + needs2,
         "", {{"both.p6t", p6tOf(twoFiles(), 2, 1)}}},
        {{"-m", "2", "-k", "RUN\\r", "basic.cas"}, 0, "basic.p6t: mode 2, 1 page, keys RUN\\r, 2 blocks; " + needs2,
         "", {{"basic.p6t", p6tOf(basic(), 2, 1, "RUN\r")}}},
        {{"junk.cas"}, 0, "junk.p6t: mode 2, 1 page, keys CLOAD\\nRUN\\r, 2 blocks; " + needs2, "",
         {{"junk.p6t", p6tOf(behindJunk(game), 2, 1)}}},
        // The pages a BASIC program shows, and the BASIC its keywords need.
        {{"screen.cas"}, 0, "screen.p6t: mode 2, 2 pages, keys CLOAD\\nRUN\\r, 2 blocks; " + needs2, "",
         {{"screen.p6t", p6tOf(basicLine("SCREEN", "\x9F 1,2,2"), 2, 2)}}},
        {{"-m", "2", "circle.cas"}, 1, "",
         "p6auto: circle.cas will not load completely and start:\n"
         "  problem: the BASIC program uses CIRCLE (line 10), a keyword of mode 5's N66-BASIC, and is "
         "started in mode 2, whose BASIC stops there with ?SN Error. Start it in mode 5.\n"
         "p6auto: nothing written; -f writes it all the same\n",
         {}},
        {{"old.p6t", "-p", "4", "-o", "again.p6t"}, 0,
         "again.p6t: mode 2, 4 pages, keys CLOAD\\nRUN\\r, 2 blocks; " + needs2, "",
         {{"again.p6t", p6tOf(game, 2, 4)}}},
        {{"-o", "-", "game.cas"}, 0, text(gameP6t()),
         "standard output: mode 2, 1 page, keys CLOAD\\nRUN\\r, 2 blocks; " + needs2, {}, true},
        {{"bad.cas"}, 1, "", brokenProblem + "p6auto: nothing written; -f writes it all the same\n", {}},
        {{"mixed.cas"}, 1, "",
         "p6auto: mixed.cas will not load completely and start:\n"
         "  problem: the loader of file 2 is for mode 1, but the tape is started in mode 2, where "
         "CLOAD puts this file's text at 0x8401 and its code lands at the wrong address: convert "
         "it for mode 2 (p6tape -2).\n"
         "p6auto: nothing written; -f writes it all the same\n",
         {}},
        {{"-f", "bad.cas"}, 0, "bad.p6t: mode 2, 1 page, keys CLOAD\\nRUN\\r, 2 blocks; " + needs2,
         "p6auto: bad.p6t is written although bad.cas will not load completely and start:\n" +
             brokenProblem.substr(brokenProblem.find('\n') + 1),
         {{"bad.p6t", p6tOf(broken(), 2, 1)}}},
        // A BASIC program loads in its BASIC's modes, wherever it was saved.
        {{"basic.cas"}, 0, "basic.p6t: mode 2, 1 page, keys CLOAD\\nRUN\\r, 2 blocks; " + needs2, "",
         {{"basic.p6t", p6tOf(basic(), 2, 1)}}},
        {{"-m", "1", "game.cas"}, 1, "",
         "p6auto: the loader line of game.cas is for mode 2; started in mode 1 the program lands "
         "at the wrong address (-f writes it all the same)\n",
         {}},
        // Mode 5's third and fourth page move BASIC's text, and machine code
        // is not where its EXEC leads; its text ends at 0xF9D1 for every
        // answer (measured in MAME).
        {{"-p", "3", "five.cas"}, 1, "",
         "p6auto: with 3 pages mode 5 moves BASIC's text to 0x8801, and the machine code built for 0x8001 lands "
         "0x800 higher, where its EXEC does not lead: answer 1 to 2\n",
         {}},
        {{"-p", "2", "big.cas"}, 0,
         "big.p6t: mode 5, 2 pages, keys CLOAD\\nRUN\\r, 2 blocks; needs PC-6001mkII or later in mode 5 (N66-BASIC)\n",
         "", {{"big.p6t", p6tOf(bigMode5(), 5, 2)}}},
        {{"-p", "5", "game.cas"}, 1, "", autoWrong("the pages must be 1 to 4, not 5"), {}},
        {{"-m", "7", "game.cas"}, 1, "", autoWrong("the mode must be 1, 2 or 5, not 7"), {}},
        {{"-m", "3", "game.cas"}, 1, "", autoWrong("the mode must be 1, 2 or 5, not 3"), {}},
        {{"-k", "", "game.cas"}, 1, "",
         autoWrong("the keys must not be empty: the emulator types them to start the tape"), {}},
        {{"-k", std::string(64, 'A'), "game.cas"}, 1, "",
         autoWrong("the keys are 64 bytes; emulators type at most 63"), {}},
        {{"-k", "RUN\\t", "game.cas"}, 1, "",
         autoWrong("the keys may hold only the escapes \\r, \\n and \\\\: RUN\\t"), {}},
        {{"-k", "RUN\t", "game.cas"}, 1, "",
         autoWrong("the keys hold the byte 0x09, which the machine's keyboard cannot type: give "
                   "printable ASCII, with \\r for Return and \\n for Return and a wait"), {}},
        // An accented letter: UTF-8 here, the ANSI code page on Windows.
        {{"-k", "PRINT \"\xC3\xA9\"\\r", "game.cas"}, 1, "",
         autoWrong("the keys hold the byte 0xC3, which the machine's keyboard cannot type: give "
                   "printable ASCII, with \\r for Return and \\n for Return and a wait"), {},
         false, 1},
        {{"-k", "PRINT \"\xC3\xA9\"\\r", "game.cas"}, 1, "",
         autoWrong("the keys hold the byte 0xE9, which the machine's keyboard cannot type: give "
                   "printable ASCII, with \\r for Return and \\n for Return and a wait"), {},
         false, 2},
        {{"-k", "LOAD\\\\X\\r", "game.cas", "-o", "slash.p6t"}, 0,
         "slash.p6t: mode 2, 1 page, keys LOAD\\X\\r, 2 blocks; " + needs2, "",
         {{"slash.p6t", p6tOf(game, 2, 1, "LOAD\\X\r")}}},
        {{}, 1, "", autoWrong("no input file given"), {}},
        {{"-x", "game.cas"}, 1, "", autoWrong("unknown option -x"), {}},
        {{"game.cas", "-k"}, 1, "", autoWrong("option -k needs an argument"), {}},
        {{"game.cas", "two.cas"}, 1, "", autoWrong("only one input file can be given, not also two.cas"), {}},
        // The input is never written over, however the output names it.
        {{"-o", "game.cas", "game.cas"}, 1, "",
         autoError("game.cas is the input game.cas; it is left as it is: give -o another name"), {}},
        {{"-o", "./game.cas", "game.cas"}, 1, "",
         autoError("./game.cas is the input game.cas; it is left as it is: give -o another name"), {}},
        {{"-o", "link.cas", "game.cas"}, 1, "",
         autoError("link.cas is the input game.cas; it is left as it is: give -o another name"), {},
         false, 1},
        {{"old.p6t"}, 1, "",
         autoError("old.p6t is a P6T tape already, and its new tape would replace it: give -o "
                   "OUT.p6t"), {}},
        {{"-o", "old.p6t", "old.p6t", "-p", "2"}, 1, "",
         autoError("old.p6t is the input old.p6t; it is left as it is: give -o another name"), {}},
        // A P6T made with other keys keeps them.
        {{"keys.p6t", "-p", "2", "-o", "again.p6t"}, 0,
         "again.p6t: mode 2, 2 pages, keys RUN\\r, 2 blocks; " + needs2, "",
         {{"again.p6t", p6tOf(game, 2, 2, "RUN\r")}}},
        {{"game.hex"}, 1, "",
         "p6auto: game.hex is not a cassette image: it holds no ten 0xD3 bytes in a row, which "
         "begin a tape's header (it is an Intel HEX file: convert it with p6tape first)\n",
         {}},
        {{"missing.cas"}, 2, "", "p6auto: missing.cas: No such file or directory\n", {}},
        {{"game.cas", "-o", "nodir/x.p6t"}, 2, "", "p6auto: nodir/x.p6t: No such file or directory\n", {}},
    };
}

// Shared by the table of command lines and by the test that hands p6auto's output to p6check.
// old.p6t has the default keys and keys.p6t has RUN and Return alone, which shows that a new
// footer takes its keys from the old one.
std::map<std::string, std::string> autoInputs()
{
    return {{"game.cas", text(game)},      {"one.cas", text(mode1)},
            {"five.cas", text(mode5)},     {"two.cas", text(twoFiles())},
            {"mixed.cas", text(mixedModes())},
            {"basic.cas", text(basic())},  {"big.cas", text(bigMode5())},
            {"junk.cas", text(behindJunk(game))},
            {"screen.cas", text(basicLine("SCREEN", "\x9F 1,2,2"))},
            {"circle.cas", text(basicLine("CIRCLE", "\xAC(9,9),5"))},
            {"bad.cas", text(broken())},   {"old.p6t", text(gameP6t())},
            {"keys.p6t", text(p6tOf(game, 2, 1, "RUN\r"))},
            {"link.cas", "->game.cas"},    {"game.hex", ":0100000000FF\n"}};
}

TEST(P6autoCliTest, EachCommandLineGivesItsStatusMessagesAndFiles)
{
    // A P6T as the input gets a new footer on the same tape.
    runRows(p6auto, autoRows(), autoInputs());
}

// Every P6T p6auto writes, p6check reads back and agrees with: the footer
// names the loader's mode and a fitting page count.
TEST(P6autoCliTest, P6checkAcceptsWhatP6autoWrites)
{
    // The footer text is searched for within p6check's report, so a row may give just the
    // beginning of a line. The first row gives the complete description with both blocks, and its
    // numbers are those spelled out in gameP6t.
    struct {
        std::vector<std::string> args;
        std::string footer;
    } rows[] = {
        {{"game.cas"},
         "  P6T: mode 2, 1 page, auto-start on, keys \"CLOAD\\nRUN\\r\", 2 blocks\n"
         "  file 1 header \"GAME\": 16 bytes at offset 0, 3400 ms silence, 6800 ms carrier\n"
         "  file 1 data \"GAME\": 42 bytes at offset 16, 0 ms silence, 1000 ms carrier\n"},
        {{"one.cas"}, "  P6T: mode 1, 1 page, auto-start on"},
        {{"five.cas", "-p", "2"}, "  P6T: mode 5, 2 pages"},
        {{"two.cas"}, "  P6T: mode 2, 1 page, auto-start on, keys \"CLOAD\\nRUN\\r\", 4 blocks\n"},
        {{"-m", "2", "-k", "RUN\\r", "basic.cas"}, "  P6T: mode 2, 1 page, auto-start on, keys \"RUN\\r\""},
    };
    std::string dir = makeScratchDir();
    // The link is left out because no row here uses it, and its marker would otherwise be written
    // as the content of a file.
    for (const auto &in : autoInputs())
        if (in.second.compare(0, 2, "->") != 0)
            writeFile(dir + "/" + in.first, in.second);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.args.back());
        std::vector<std::string> args = row.args;
        // The rows share one folder and one output name, so each run replaces the tape of the row
        // before.
        args.insert(args.end(), {"-o", "out.p6t"});
        // Fatal, because after a failed run p6check would read the out.p6t of an earlier row and
        // judge the wrong tape.
        ASSERT_EQ(runProgram(p6auto, args, dir).status, 0);
        RunResult run = runProgram(p6check, {"out.p6t"}, dir);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find(row.footer), std::string::npos) << run.out;
        // The absence of the word is checked besides the status, so a complaint that did not
        // change the status would be noticed too.
        EXPECT_EQ(run.out.find("problem"), std::string::npos) << run.out;
    }
    removeTree(dir);
}

// A footer that types nothing (auto-start off) has an empty key string,
// which is no fault of the footer.
TEST(P6autoCliTest, P6checkReadsAFooterWithoutKeys)
{
    // The footer is made with an empty key string and then has auto-start switched off by hand.
    // Both are needed: with the flag left on, empty keys are a fault that p6check reports, as a
    // row of the next test shows.
    P6tFooter footer = p6tFor(game.data(), game.size(), 2, 1, "");
    footer.autoStart = 0;
    std::string dir = makeScratchDir();
    writeFile(dir + "/nokeys.p6t", text(p6tBytes(game.data(), game.size(), footer)));
    RunResult run = runProgram(p6check, {"nokeys.p6t"}, dir);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("  P6T: mode 2, 1 page, auto-start off, keys \"\", 2 blocks\n"),
              std::string::npos)
        << run.out;
    // An empty string has length zero and takes no bytes in the footer. Reading on must find the
    // blocks straight after it and must not take the missing text for a truncated footer.
    EXPECT_EQ(run.out.find("cut short"), std::string::npos) << run.out;
    removeTree(dir);
}

// P6T files that break a rule, each caught by p6check.
TEST(P6autoCliTest, P6checkFindsBrokenP6tFiles)
{
    // Starts from a sound P6T each time and overwrites bytes in place, so the length stays as it
    // was and a row differs in nothing but the bytes it names. The position plus the number of new
    // bytes must stay inside the file.
    auto changed = [](std::size_t at, std::initializer_list<uint8_t> with) {
        Bytes p6t = gameP6t();
        std::size_t i = at;
        for (uint8_t b : with)
            p6t[i++] = b;
        return p6t;
    };
    // The footer begins where the tape ends, at 58. Counted from here, byte 2 is the version, 3
    // the block count, 5 the mode and 6 the pages; the rows change them by these distances.
    const std::size_t f = game.size(); // where the footer starts
    // The records start 21 bytes into the footer: 7 fixed bytes, 2 for the length of the keys, 10
    // keys and 2 for the extension. That is right for the default keys alone. A record is 33 bytes
    // long with its offset field at byte 25, so blocks + 33 + 25 is the low byte of the data
    // block's offset, where 15 makes an overlap and 17 a gap.
    const std::size_t blocks = f + 21;   // the first block record
    Bytes extra = gameP6t();
    // The last record lies just before the four offset bytes. It is copied into a vector of its
    // own because inserting into extra would invalidate iterators that point into extra.
    Bytes lastBlock(extra.end() - 4 - 33, extra.end() - 4);
    const Bytes whole = gameP6t();
    // Five bytes of a footer, followed by a correct offset. The footer is found through that
    // offset and has its mark, but it ends before the mode, so the fault reported is the missing
    // rest.
    Bytes cut = game;
    append(cut, {'P', '6', 2, 2, 1});
    append(cut, {static_cast<uint8_t>(f), 0, 0, 0});
    // The copy goes in front of the four offset bytes, which must stay last. The footer still
    // counts 2 blocks while it now holds 3.
    extra.insert(extra.end() - 4, lastBlock.begin(), lastBlock.end());
    struct {
        const char *what;
        Bytes p6t;
        std::string problem;
    } rows[] = {
        // A damaged footer is told as such, and the tape before it judged alone.
        {"footer offset past the end", changed(gameP6t().size() - 4, {0xFF, 0xFF, 0, 0}),
         "  problem: the P6T footer's offset, in the last four bytes, says 65535, but the footer "
         "begins at offset 58.\n"},
        {"wrong magic", changed(f, {'P', '7'}),
         "  problem: the P6T footer at offset 58 does not begin with \"P6\" but with 0x50 0x37: "
         "the mark is damaged.\n"},
        {"cut by a byte", Bytes(whole.begin(), whole.end() - 1),
         "  problem: the P6T file is cut short: its footer, from offset 58, and the four bytes of "
         "its offset need 1 byte more.\n"},
        {"version 1", changed(f + 2, {1}),
         "  problem: the P6T footer is version 1; only version 2 is read."},
        {"block count that does not match", changed(f + 3, {3}),
         "  problem: P6T: the footer's block count is 3, but it holds 2 blocks."},
        {"one block too many", extra, "  problem: P6T: the footer's block count is 2, but it holds 3 blocks."},
        {"blocks that overlap", changed(blocks + 33 + 25, {15}),
         "  problem: P6T: the block at offset 15 overlaps the one before it (which ends at 16)."},
        {"blocks that leave a gap", changed(blocks + 33 + 25, {17}),
         "  problem: P6T: a gap of 1 byte before the block at offset 17"},
        {"keys empty with the flag set", [&] {
             // This footer is written by hand: no blocks, auto-start on, mode 2, 1 page, and zero
             // lengths for the keys and the extension. The flag with an empty key string is the
             // fault that must be named.
             Bytes p6t(game);
             append(p6t, {'P', '6', 2, 0, 1, 2, 1, 0, 0, 0, 0});
             append(p6t, {static_cast<uint8_t>(f), 0, 0, 0});
             return p6t;
         }(),
         "  problem: P6T: auto-start is on but there are no keys to type, which crashes the "
         "emulator's reader"},
        // (Mode 5 takes 1 to 4 pages, as mode 2 does.)
        {"mode 1 with 3 pages", changed(f + 5, {1, 3}),
         "  problem: P6T: the footer asks for 3 pages: mode 1 has only 1 or 2 pages, not 3."},
        {"mode 1 on a mode 2 loader", changed(f + 5, {1}),
         "  problem: P6T: the footer starts BASIC in mode 1, but the loader line is for mode 2"},
        {"a footer cut short", cut, "  problem: the P6T footer is cut short."},
        {"pages that do not fit",
         p6tOf(casImage(name6("BIG2"), "84", jump, Bytes(0xA100 - 0x841B, 0x11)), 2, 4),
         "  problem: P6T: the footer answers \"How Many Pages?\" with 4, which does not keep the "
         "program inside BASIC's text area; answer 1 to 3 (p6auto -p 1)."},
    };
    std::string dir = makeScratchDir();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(dir + "/bad.p6t", text(row.p6t));
        RunResult run = runProgram(p6check, {"bad.p6t"}, dir);
        // p6check must find the fault and say so by its status; the message is then looked for
        // anywhere in the report, since the tape in front of the footer is described there as
        // well.
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find(row.problem), std::string::npos) << run.out;
    }
    removeTree(dir);
}

// A recording with stretches of it silenced, from and for seconds; with
// two channels, the second keeps the recording as it was.
Bytes silenced(const Bytes &wav, std::vector<std::pair<double, double>> stretches, bool stereo = false)
{
    // The first 44 bytes are taken as the whole header and the rest as 16-bit mono samples at
    // 44100 Hz, which is what wavFor makes with the default settings. Other settings would give
    // wrong sizes and times here.
    Bytes out(wav.begin(), wav.begin() + 44);
    std::vector<int16_t> samples;
    for (std::size_t at = 44; at + 1 < wav.size(); at += 2)
        samples.push_back(static_cast<int16_t>(wav[at] | wav[at + 1] << 8));
    // The silence goes into a copy, because the stereo form needs the untouched samples for its
    // second channel.
    std::vector<int16_t> cut = samples;
    // Times turn into sample numbers at 44100 a second: 4.80 for 0.03 silences about 1323 samples
    // from around 211680. A stretch that reaches past the end stops at the last sample.
    for (const auto &s : stretches)
        for (std::size_t i = static_cast<std::size_t>(s.first * 44100);
             i < static_cast<std::size_t>((s.first + s.second) * 44100) && i < cut.size(); i++)
            cut[i] = 0;
    int channels = stereo ? 2 : 1;
    uint32_t data = static_cast<uint32_t>(samples.size() * 2 * static_cast<std::size_t>(channels));
    // Writes the n low bytes of v, lowest first, as the fields of a WAV header are stored.
    auto put = [&](std::size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; i++)
            out[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    // The fields that depend on the channel count or the length are set again: the RIFF size, the
    // channels, the bytes a second, the bytes in a frame and the data size. Rate and bits stay as
    // copied.
    put(4, 36 + data, 4);
    put(22, static_cast<uint32_t>(channels), 2);
    put(28, static_cast<uint32_t>(44100 * 2 * channels), 4);
    put(32, static_cast<uint32_t>(2 * channels), 2);
    put(40, data, 4);
    out.reserve(44 + data);
    // In a stereo file the samples alternate, left first. The left channel is therefore the
    // silenced one and the right one is whole, which the rows with stereo.wav depend on; for mono
    // the loop stops after the silenced sample.
    for (std::size_t i = 0; i < samples.size(); i++)
        for (int16_t v : {cut[i], samples[i]}) {
            out.push_back(static_cast<uint8_t>(v & 0xFF));
            // The sample is made unsigned before the shift, so a negative value gives its plain
            // high byte without copies of the sign.
            out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
            if (!stereo)
                break;
        }
    return out;
}

// A mono recording from seconds on, as one started late.
Bytes startingAt(const Bytes &wav, double seconds)
{
    // The time is cut to a whole number of samples before it is doubled into bytes, so the new
    // start never falls in the middle of a sample: 10.0 seconds skip 882000 bytes. The time must
    // lie within the recording, since the range copied next begins there.
    auto skip = static_cast<std::size_t>(seconds * 44100) * 2;
    Bytes out(wav.begin(), wav.begin() + 44);
    out.insert(out.end(), wav.begin() + static_cast<long>(44 + skip), wav.end());
    auto data = static_cast<uint32_t>(out.size() - 44);
    // Two sizes have to follow the shorter data: the RIFF size at 4 and the data size at 40. Left
    // as copied they would promise more audio than the file holds.
    for (int i = 0; i < 4; i++) {
        out[4 + static_cast<std::size_t>(i)] = static_cast<uint8_t>((36 + data) >> (8 * i));
        out[40 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(data >> (8 * i));
    }
    return out;
}

const std::string recUsage = "usage: p6rec [-f] [-o OUT.cas|OUT.p6t] [--json FILE] [--labels FILE.txt]\n"
                             "             [--channel left|right|both] [--hashpath DIR] [-v] RECORDING.wav\n"
         "             [MORE.wav...]\n";
std::string recError(const std::string &line) { return "p6rec: " + line + "\n"; }
std::string recWrong(const std::string &line) { return recError(line) + recUsage; }

// The part of p6rec's report that is the same wherever game is read without damage; the rows put
// the lines about the recording in front and the line about the tape behind it. The wow, flutter
// and noise figures are measurements of p6wav's output, so a change to that waveform may change
// them here.
const std::string gameReport = "file 1 \"GAME\": 58 bytes at 0:04.000 to 0:05.080, mono\n"
                               "  speed: as it should be (1200 baud); wow 0.0 %, flutter 0.5 %\n"
                               "  signal-to-noise: 23 dB in a bit cell; polarity as CSAVE writes it\n"
                               "  checks: header whole; loader 10 EXEC &H8412 -> mode 2; end run found\n"
                               "  suspect: none\n";
// Written for a run with --hashpath none and -o out.cas, since both names appear in the text. The
// data starts at 4.660 and a byte lasts about 10 ms, which is how offsets and times belong
// together in the rows with silence.
const std::string gameJson =
    "{\n  \"softwareLists\": {\n    \"folders\": [\"none\"],\n    \"read\": [],\n    \"broken\": []\n  },\n"
    "  \"recordings\": [\n    {\"path\": \"game.wav\", \"rate\": 44100, \"bits\": 16, \"channels\": 1, "
    "\"seconds\": 5.680, \"cutShort\": false}\n  ],\n  \"tape\": \"out.cas\",\n  \"bytes\": 58,\n  \"suspect\": [],\n"
    "  \"known\": [],\n  \"confirmed\": [],\n  \"cleared\": [],\n"
    "  \"problems\": [],\n  \"notes\": [],\n  \"files\": [\n    {\n      \"name\": \"GAME\",\n      \"offset\": 0,\n      \"bytes\": 58,\n"
    "      \"from\": 4.000,\n      \"to\": 5.080,\n      \"data\": 16,\n      \"dataAt\": 4.660,\n"
    "      \"speed\": 1.0002,\n      \"wow\": 0.03,\n"
    "      \"flutter\": 0.51,\n      \"snr\": 23.4,\n      \"polarity\": \"normal\",\n      \"channel\": \"mono\",\n"
    "      \"problems\": [],\n      \"suspect\": [],\n      \"lost\": []\n    }\n  ],\n  \"status\": 0\n}\n";

// A program and the data its loader reads.
Bytes gameAndData()
{
    // The second file is data that no BASIC could list. Together the files take 58 + 626 = 684
    // bytes, the size the expected report gives.
    Bytes tape = game;
    append(tape, dataFile(0x82, 0xB7));
    return tape;
}

std::vector<Row> recRows()
{
    // What p6rec says on reading game.wav, before it reports on the tape. It goes to standard
    // output, or to standard error when the tape or the JSON takes standard output.
    const std::string heard = "game.wav: 44100 Hz, 16-bit PCM, mono, 5.7 s\n";
    const std::string trusted = "tape: game.cas, 58 bytes, every byte trusted\n";
    // What the silence left of the bytes it hit.
    Bytes cutTape = game;
    // The silence from 4.80 falls on offsets 30 to 32, the zeros at the start of jump: (4.80 -
    // 4.66) / 0.01 + 16 = 30. Those three are read wrongly. Their neighbours at 28, 29, 33 and 34
    // are suspect too but were read properly, so the tape differs from game in these three places
    // alone.
    cutTape[30] = 0xFE;
    cutTape[31] = cutTape[32] = 0xFF;
    // A printf format and not a finished text: the channel goes in for %s, and the percent signs
    // are doubled for that reason.
    const std::string cutReport =
        "file 1 \"GAME\": 58 bytes at 0:04.000 to 0:05.080, %s\n"
        "  speed: as it should be (1200 baud); wow 0.1 %%, flutter 0.6 %%\n"
        "  signal-to-noise: 23 dB in a bit cell; polarity as CSAVE writes it\n"
        "  checks: header whole; loader 10 EXEC &H8412 -> mode 2; end run found\n"
        "  suspect: 7 bytes: offset 28 at 0:04.780, offset 29 at 0:04.790, offset 30 at 0:04.800, offset 31 at "
        "0:04.811, offset 32 at 0:04.820, offset 33 at 0:04.830, offset 34 at 0:04.840\n"
        "tape: out.cas, 58 bytes, 7 bytes suspect\n";
    // The seven suspect offsets are consecutive, so they share one label with their range and the
    // bytes as they were read. The 00 00 at its start and the C3 1B at its end are the right
    // values.
    const std::string cutLabels = "4.000257\t5.080153\tfile 1 \"GAME\", 58 bytes\n"
                                  "4.780246\t4.849419\tsuspect: offsets 28-34, read 00 00 FE FF FF C3 1B, trust 0.0\n";
    // Puts the channel into the report. The buffer takes 999 characters; snprintf would cut a
    // longer report short without an error, and the row would then fail.
    auto with = [](const std::string &format, const char *channel) {
        char line[1000];
        std::snprintf(line, sizeof line, format.c_str(), channel);
        return std::string(line);
    };
    const std::string stereoHeard = "stereo.wav: 44100 Hz, 16-bit PCM, stereo, 5.7 s\n";
    return {
        // game.cas is there already: the name made from game.wav's replaces
        // it only when told.
        {{"game.wav"}, 2, "",
         "p6rec: game.cas exists already, and a name made from the input's replaces no file: give -o NAME for "
         "another, or -f to replace it\n",
         {}},
        {{"-f", "game.wav"}, 0, heard + gameReport + trusted, "", {{"game.cas", game}}},
        // The data a loader reads is no damaged BASIC program.
        {{"data.wav", "-o", "data.cas"}, 0,
         "data.wav: 44100 Hz, 16-bit PCM, mono, 16.5 s\n" + gameReport +
             "file 2 \"DATA\": 626 bytes at 0:09.180 to 0:15.940, mono\n"
             "  speed: as it should be (1200 baud); wow 0.0 %, flutter 0.4 %\n"
             "  signal-to-noise: 23 dB in a bit cell; polarity as CSAVE writes it\n"
             "  checks: header whole; data, not BASIC (its first link word points into no text area); end run "
             "found\n"
             "  suspect: none\n"
             "tape: data.cas, 684 bytes, every byte trusted\n",
         "", {{"data.cas", gameAndData()}}},
        {{"game.wav", "-o", "-"}, 0, text(game), heard + gameReport + "tape: standard output, 58 bytes, every byte trusted\n",
         {}, true},
        {{"--json", "out.json", "--hashpath", "none", "game.wav", "-o", "out.cas"}, 0,
         heard + gameReport + "tape: out.cas, 58 bytes, every byte trusted\n", "",
         {{"out.cas", game}, {"out.json", Bytes(gameJson.begin(), gameJson.end())}}},
        {{"--json", "-", "--hashpath", "none", "game.wav", "-o", "out.cas"}, 0, gameJson,
         heard + gameReport + "tape: out.cas, 58 bytes, every byte trusted\n", {{"out.cas", game}}},
        // Silence in the middle of the data: the bytes it took keep their
        // places, flagged.
        {{"cut.wav", "-o", "out.cas"}, 1, "cut.wav: 44100 Hz, 16-bit PCM, mono, 5.7 s\n" + with(cutReport, "mono"), "",
         {{"out.cas", cutTape}}},
        // Its label track: the file, and the run of bytes the silence hit.
        {{"cut.wav", "-o", "out.cas", "--labels", "cut.txt"}, 1,
         "cut.wav: 44100 Hz, 16-bit PCM, mono, 5.7 s\n" + with(cutReport, "mono"), "",
         {{"out.cas", cutTape}, {"cut.txt", Bytes(cutLabels.begin(), cutLabels.end())}}},
        {{"cut.wav", "cut2.wav", "--labels", "cut.txt"}, 2, "",
         recWrong("--labels marks the times of one recording: give only one"), {}},
        {{"game.wav", "--json", "x.txt", "--labels", "x.txt"}, 2, "",
         recError("x.txt is given to both --json and --labels: give each its own name"), {}},
        // Two recordings, each with its own silence, make the whole tape;
        // as do the two channels of one.
        {{"cut.wav", "cut2.wav", "-o", "out.cas"}, 0,
         "cut.wav: 44100 Hz, 16-bit PCM, mono, 5.7 s\ncut2.wav: 44100 Hz, 16-bit PCM, mono, 5.7 s\n"
         "file 1 \"GAME\": 58 bytes at 0:04.000 to 0:05.080, mono\n"
         "  speed: as it should be (1200 baud); wow 0.0 %, flutter 0.7 %\n"
         "  signal-to-noise: 23 dB in a bit cell; polarity as CSAVE writes it\n"
         "  checks: header whole; loader 10 EXEC &H8412 -> mode 2; end run found\n"
         "  suspect: none\n"
         "tape: out.cas, 58 bytes, every byte trusted\n",
         "", {{"out.cas", game}}},
        // The same recording twice is one witness, and is said to be.
        {{"game.wav", "./game.wav", "-o", "out.cas"}, 0,
         heard + "./game.wav: 44100 Hz, 16-bit PCM, mono, 5.7 s\n"
                 "note: ./game.wav is the same recording as game.wav: it is one witness, not two, and is heard once\n" +
             gameReport + "tape: out.cas, 58 bytes, every byte trusted\n",
         "", {{"out.cas", game}}},
        {{"stereo.wav", "-o", "out.cas"}, 0,
         stereoHeard + "file 1 \"GAME\": 58 bytes at 0:04.000 to 0:05.080, both channels\n" +
             gameReport.substr(gameReport.find('\n') + 1) + "tape: out.cas, 58 bytes, every byte trusted\n",
         "", {{"out.cas", game}}},
        {{"--channel", "left", "stereo.wav", "-o", "out.cas"}, 1, stereoHeard + with(cutReport, "left channel"), "",
         {{"out.cas", cutTape}}},
        {{"silence.wav"}, 2,
         "silence.wav: 44100 Hz, 16-bit PCM, mono, 1.0 s\n"
         "nothing recovered: no carrier (a steady tone near 2400 Hz) was found\n",
         recError("no tape could be recovered from the recording"), {}},
        // A recording that starts inside its only file's data holds no
        // header: that is what is named, and no speed is advised.
        {{"late.wav"}, 2,
         "late.wav: 44100 Hz, 16-bit PCM, mono, 6.5 s\n"
         "nothing recovered: the recording starts inside a file and holds no header: 583 bytes of a file's "
         "data, heard from 0:00.000 to 0:05.830, and the file's start (its leader and header) was not recorded. "
         "Record the tape again from before that file's leader.\n",
         recError("no tape could be recovered from the recording"), {}},
        // A carrier off the speeds it reads is named, with what to do.
        {{"fast.wav"}, 2,
         "fast.wav: 56000 Hz, 16-bit PCM, mono, 4.5 s\n"
         "nothing recovered: a carrier at 3043 Hz holds for 2.8 s: the tape plays 27 % too fast, and p6rec "
         "reads speeds from 0.78 to 1.22 (a carrier from 1872 to 2928 Hz); change its speed first, for "
         "example with sox IN.wav OUT.wav speed 0.789\n",
         recError("no tape could be recovered from the recording"), {}},
        // Two tapes are not one.
        {{"game.wav", "other.wav", "-o", "out.cas"}, 2, "",
         recError("other.wav holds another tape than game.wav (the names of its files or its data differ): "
                  "recover each on its own"),
         {}},
        {{"."}, 2, "", recError(".: Is a directory"), {}},
        {{"game.cas", "-o", "out.cas"}, 2, "",
         recError("game.cas is a cassette image, not a WAV recording: p6check judges it, p6run runs it, p6rom makes "
                  "a cartridge of it"),
         {}},
        {{"missing.wav"}, 2, "", recError("missing.wav: No such file or directory"), {}},
        {{}, 2, "", recWrong("no recording given"), {}},
        {{"--channel", "middle", "game.wav"}, 2, "", recWrong("the channel must be left, right or both, not middle"), {}},
        {{"-o", "-", "--json", "-", "game.wav"}, 2, "",
         recWrong("the tape and the JSON cannot both go to standard output"), {}},
        {{"game.wav", "-o", "game.wav"}, 2, "",
         recError("game.wav is the input game.wav; it is left as it is: give -o another name"), {}},
        {{"game.wav", "--json", "game.wav"}, 2, "",
         recError("game.wav is the input game.wav; it is left as it is: give --json another name"), {}},
        // Outputs that cannot both be written are refused before the work.
        {{"-o", "x.cas", "--json", "./x.cas", "game.wav"}, 2, "",
         recError("x.cas is given to both -o and --json: give each its own name"), {}},
        {{"game.wav", "--json", "nowhere/out.json"}, 2, "", recError("nowhere/out.json: No such file or directory"),
         {}},
        {{"game.wav", "-o", "adir"}, 2, "", recError("adir: Is a directory"), {}},
    };
}

TEST(P6recCliTest, EachCommandLineGivesItsStatusMessagesAndFiles)
{
    Bytes wav = wavFor(game).bytes;
    // The header of a real recording is kept, so that the file is a proper WAV and the silence is
    // what p6rec has to report. 88200 bytes are 44100 samples, the 1.0 s in the expected message,
    // and 88 58 01 is that size with its low byte first.
    Bytes silence(wav.begin(), wav.begin() + 44);
    append(silence, Bytes(88200, 0));
    silence[40] = 0x88;
    silence[41] = 0x58;
    silence[42] = 0x01;
    silence[43] = 0;
    // The same samples said to be at 56000 Hz: the tape plays 27 % fast.
    Bytes fast = wav;
    // C0 DA 00 is 56000, the rate, and 80 B5 01 is 112000, the bytes a second for 16-bit mono; the
    // two must agree. The samples are untouched, so the carrier of about 2400 Hz rises by 56000 /
    // 44100, or 1.27, which is outside the speeds p6rec reads.
    fast[24] = 0xC0;
    fast[25] = 0xDA;
    fast[26] = 0x00;
    fast[28] = 0x80;
    fast[29] = 0xB5;
    fast[30] = 0x01;
    // It differs from game in name and in code, so it cannot be taken for a second recording of
    // the same tape.
    Bytes other = casImage(name6("OTHER"), "84", jump, {0x3E, 0x01, 0x32, 0x00, 0xC0, 0xC9});
    // The silences in cut.wav and cut2.wav do not overlap, so a byte lost in one is heard in the
    // other and the two together give the whole tape. late.wav starts at 10.0 seconds, inside the
    // data of the second file, which runs from 9.180 to 15.940.
    runRows(p6rec, recRows(),
            {{"game.wav", text(wav)},
             {"cut.wav", text(silenced(wav, {{4.80, 0.03}}))},
             {"cut2.wav", text(silenced(wav, {{4.95, 0.03}}))},
             {"stereo.wav", text(silenced(wav, {{4.80, 0.03}}, true))},
             {"silence.wav", text(silence)},
             {"late.wav", text(startingAt(wavFor(gameAndData()).bytes, 10.0))},
             {"fast.wav", text(fast)},
             {"other.wav", text(wavFor(other).bytes)},
             {"data.wav", text(wavFor(gameAndData()).bytes)},
             {"game.cas", text(game)}});
}

// A P6T from a recording holds each block's silence, carrier and baud as
// they were recorded (here, as p6wav wrote them), and does not start.
TEST(P6recCliTest, P6tHoldsTheMeasuredTimings)
{
    WavSettings w;
    wavDefaults(&w);
    // The stretches p6wav is asked to write serve as the truth that the measured blocks are
    // compared with, one for one and in the same order.
    std::vector<TapeStretch> written = wavStretches(game.data(), game.size(), w);
    std::string dir = makeScratchDir();
    writeFile(dir + "/game.wav", text(wavFor(game).bytes));
    RunResult run = runProgram(p6rec, {"game.wav", "-o", "game.p6t"}, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    Bytes p6t = readBytes(dir + "/game.p6t");
    P6tFooter footer;
    std::string why;
    // Fatal, as is the check of valid below it: without a footer that was read properly the fields
    // compared afterwards mean nothing. The reason is printed when the footer is not valid.
    ASSERT_TRUE(findP6t(p6t.data(), p6t.size(), &footer, &why));
    ASSERT_TRUE(footer.valid) << why;
    // The footer's offset is also the length of the tape in front of it, so this compares the
    // recovered tape alone.
    EXPECT_EQ(Bytes(p6t.begin(), p6t.begin() + footer.offset), game);
    EXPECT_EQ(footer.autoStart, 0);
    // The loop uses one index for both lists, so unequal lengths must stop the test before it.
    ASSERT_EQ(footer.blocks.size(), written.size());
    for (std::size_t i = 0; i < written.size(); i++) {
        SCOPED_TRACE("block " + std::to_string(i));
        const P6tBlock &b = footer.blocks[i];
        EXPECT_EQ(b.offset, written[i].offset);
        EXPECT_EQ(b.size, written[i].size);
        // Timings are measured from sound and cannot be exact; 2 baud and 20 ms are what is
        // allowed. Offsets, sizes and names are read as data and must match exactly.
        EXPECT_NEAR(static_cast<double>(b.baud), 1200, 2);
        EXPECT_NEAR(static_cast<double>(b.carrierMs), static_cast<double>(written[i].carrierMs), 20);
        // Before the first block the recording starts, not silence.
        if (i > 0) {
            EXPECT_NEAR(static_cast<double>(b.silenceMs), static_cast<double>(written[i].silenceMs), 20);
        }
        EXPECT_STREQ(b.name, "GAME");
    }
    RunResult check = runProgram(p6check, {"game.p6t"}, dir);
    EXPECT_EQ(check.status, 0) << check.out;
    removeTree(dir);
}

// The label track as Audacity reads it: a label a line, its start and end
// in seconds and its text, tab apart; every byte the report doubts lies in
// a label of its own, at the time the report gives.
TEST(P6recCliTest, LabelsMarkEveryDoubtWhereItIsHeard)
{
    std::string dir = makeScratchDir();
    // The first silence falls between the header's bytes, which end near 4.16, and the data, which
    // starts at 4.66. The second covers about eight bytes from offset 20 on. Between them the
    // track must show lost stretches as well as suspect bytes.
    writeFile(dir + "/cut.wav", text(silenced(wavFor(game).bytes, {{4.45, 0.01}, {4.70, 0.08}})));
    RunResult run = runProgram(p6rec, {"cut.wav", "-o", "out.cas", "--labels", "cut.txt", "--json", "cut.json"}, dir);
    EXPECT_EQ(run.status, 1) << run.err;
    std::vector<std::pair<long, long>> marked; // offsets, from and to
    std::vector<std::string> kinds;
    std::string track = readFile(dir + "/cut.txt");
    // Each turn takes one line, and a label without a line end is a failure, so a track that was
    // cut off does not pass.
    for (std::size_t at = 0; at < track.size();) {
        std::size_t end = track.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the last label has no line end";
        std::string line = track.substr(at, end - at);
        at = end + 1;
        double from = 0, to = 0;
        int used = 0;
        // The %n stores how many characters were read up to the label's text and is not counted in
        // the result, so 2 means that both times were found.
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf\t%lf\t%n", &from, &to, &used), 2) << line;
        EXPECT_LE(from, to) << line;
        EXPECT_GE(from, 0) << line;
        std::string label = line.substr(static_cast<std::size_t>(used));
        // The kind is the text up to the first colon or space, whichever comes earlier: "suspect:
        // offsets 28-34" gives "suspect" and "file 1" gives "file". A character that is missing
        // yields npos, the largest value, so the other one decides.
        kinds.push_back(label.substr(0, label.find(':') < label.find(' ') ? label.find(':') : label.find(' ')));
        std::size_t offsets = label.find("offset");
        long a = 0, b = 0;
        // The range is tried first. A label with a single offset does not match its "offsets", and
        // the second form then sets b to a, so that "offset 28" becomes the range 28 to 28. A
        // label that names no offset adds no range.
        if (offsets != std::string::npos &&
            (std::sscanf(label.c_str() + offsets, "offsets %ld-%ld", &a, &b) == 2 ||
             (std::sscanf(label.c_str() + offsets, "offset %ld", &a) == 1 && (b = a) >= 0)))
            marked.push_back({a, b});
    }
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "file"), kinds.end()) << track;
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "suspect"), kinds.end()) << track;
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "lost"), kinds.end()) << track;
    std::string json = readFile(dir + "/cut.json");
    // The first list of this name in the JSON is the one for the whole tape; the lists of the
    // single files come after it, as gameJson shows.
    std::size_t list = json.find("\"suspect\": [");
    ASSERT_NE(list, std::string::npos);
    long count = 0;
    // Reads numbers until the closing bracket. strtol leaves next at p when it finds no number,
    // and the fatal check then ends a loop that would otherwise never move on.
    for (const char *p = json.c_str() + list + std::strlen("\"suspect\": ["); *p != ']';) {
        char *next = nullptr;
        long offset = std::strtol(p, &next, 10);
        ASSERT_NE(next, p);
        count++;
        bool inLabel = false;
        for (const auto &m : marked)
            inLabel = inLabel || (offset >= m.first && offset <= m.second);
        EXPECT_TRUE(inLabel) << "offset " << offset << " has no label in\n" << track;
        p = next;
        while (*p == ',' || *p == ' ')
            p++;
    }
    // With an empty list the loop has nothing to check, so this makes sure that the silences did
    // produce doubtful bytes.
    EXPECT_GT(count, 0);
    removeTree(dir);
}

// Files too large for what they would become are refused before anything
// is written: a tape larger than any machine's, audio past what RIFF can
// count, more blocks than a P6T can number.
TEST(ToolsCliTest, RefuseWhatTheFormatsCannotHold)
{
    std::string dir = makeScratchDir();
    // One byte more than 16 MiB, the smallest size that must be refused. The content is no matter,
    // because the expected messages speak of the size alone.
    writeFile(dir + "/huge.cas", std::string((16u << 20) + 1, '\xD3'));
    // Small enough to be read, but too long to play: at about 10 ms a byte, 5000000 bytes last
    // some 50000 seconds, and at 88200 bytes a second that is 4.41 thousand million bytes, above 4
    // GiB. The filler is not zero, so no end of file appears within the code.
    Bytes longTape = casImage(name6("LONG"), "84", jump, Bytes(5000000, 0x11));
    writeFile(dir + "/long.cas", text(longTape));
    Bytes many;
    // 128 files of two blocks each make 256, the first count above 255. Each has its ten 0xD3, six
    // zeros for a name and ten zeros that end it, the least that counts as a file.
    for (int i = 0; i < 128; i++) {
        append(many, Bytes(10, 0xD3));
        append(many, Bytes(16, 0));
    }
    writeFile(dir + "/many.cas", text(many));

    WavSettings w;
    wavDefaults(&w);
    std::vector<TapeStretch> pieces = wavStretches(longTape.data(), longTape.size(), w);
    char hours[32];
    // The sample count divided by the rate and by 3600 gives hours, rounded as in p6wav's message.
    // The number is taken from the library, so it follows the default settings.
    std::snprintf(hours, sizeof hours, "%.1f",
                  static_cast<double>(wavSampleCount(pieces, w)) / w.rate / 3600);

    struct {
        std::string program;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } rows[] = {
        // Too large is one fault: the input cannot be read.
        {p6check, {"huge.cas"}, 2, "huge.cas: more than 16 MiB, too large to be a tape or a cartridge image\n", ""},
        {p6wav, {"huge.cas"}, 2, "", "p6wav: huge.cas is more than 16 MiB, too large to be a tape\n"},
        {p6auto, {"huge.cas"}, 2, "", "p6auto: huge.cas is more than 16 MiB, too large to be a tape\n"},
        {p6bas, {"huge.cas"}, 2, "", "p6bas: huge.cas is more than 16 MiB, too large to be a tape or a listing\n"},
        {p6rom, {"huge.cas"}, 2, "",
         "p6rom: huge.cas is more than 16 MiB, too large to be the program of a 16 KiB cartridge (p6tape converts a "
         "larger HEX file)\n"},
        {p6run, {"--mame", "no-mame", "huge.cas"}, 4, "",
         "p6run: huge.cas is more than 16 MiB, too large to be a tape, a cartridge image or a program's HEX file\n"},
        {p6wav, {"long.cas"}, 1, "",
         "p6wav: long.cas makes " + std::string(hours) +
             " hours of audio, more than a WAV file can hold (4 GiB); split the tape, or use -r "
             "11025 -b 8\n"},
        {p6auto, {"-m", "2", "many.cas"}, 1, "",
         "p6auto: many.cas holds 128 files; a P6T holds at most 255 blocks, two for each file: "
         "split the tape\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.args.back());
        RunResult run = runProgram(row.program, row.args, dir);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(run.err, row.err);
        // The folder must hold the three inputs and nothing else after each run: a refusal leaves
        // no output, not even an unfinished one. The names are given in sorted order, as the
        // comparison needs them.
        EXPECT_EQ(listFiles(dir), std::vector<std::string>({"huge.cas", "long.cas", "many.cas"}));
    }
    removeTree(dir);
}

} // namespace
