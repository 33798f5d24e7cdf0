// p6wav and p6auto run as a user runs them: one row per command line, with
// the exit status, both streams and every file left behind.
#include "p6t.h"
#include "support.h"
#include "wav.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sys/stat.h>

namespace {

const std::string p6wav = P6WAV_BINARY;

const Bytes jump = {0, 0, 0, 0xC3, 0x1B, 0x84, 0, 0, 0};
const Bytes game = casImage("GAME\0\0", "84", jump, {0x21, 0x00, 0x00, 0xC9});

Bytes withLost()
{
    Bytes tape = game;
    append(tape, {7, 8});
    return tape;
}

std::string text(const Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

bool collect(void *context, const unsigned char *bytes, std::size_t count)
{
    auto *out = static_cast<Bytes *>(context);
    out->insert(out->end(), bytes, bytes + count);
    return true;
}

struct Wav {
    Bytes bytes;
    std::string seconds;
};

// The WAV file p6wav must write for tape, made here through the library.
Wav wavFor(const Bytes &tape, void (*change)(WavSettings *) = nullptr)
{
    WavSettings w;
    wavDefaults(&w);
    if (change != nullptr)
        change(&w);
    std::vector<WavPiece> pieces = casPieces(tape.data(), tape.size(), w);
    Wav wav;
    writeWav(tape.data(), pieces, w, collect, nullptr, &wav.bytes);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s",
                  static_cast<double>(wavSampleCount(pieces, w)) / static_cast<double>(w.rate));
    wav.seconds = seconds;
    return wav;
}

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

struct Row {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    std::map<std::string, Bytes> outputs;
};

const std::string wavUsage =
    "usage: p6wav [-r RATE] [-b BITS] [-i] [--sine] [--leader SECONDS] [--stop-bits N]\n"
    "             [--level PERCENT] [-o OUT.wav] FILE.cas\n";

std::string wavError(const std::string &line) { return "p6wav: " + line + "\n" + wavUsage; }

std::vector<Row> wavRows()
{
    Wav plain = wavFor(game);
    Wav all = wavFor(game, allOptions);
    Wav fast = wavFor(game, rate48k);
    Wav lost = wavFor(withLost());
    return {
        {{"game.cas"}, 0, "game.wav: " + plain.seconds + "\n", "", {{"game.wav", plain.bytes}}},
        {{"-o", "-", "game.cas"}, 0, text(plain.bytes), "standard output: " + plain.seconds + "\n",
         {}},
        {{"-r", "22050", "-b", "8", "-i", "--sine", "--leader", "2", "--stop-bits", "4",
          "--level", "50", "game.cas", "-o", "out.wav"},
         0, "out.wav: " + all.seconds + "\n", "", {{"out.wav", all.bytes}}},
        {{"--rate=48000", "game.cas"}, 0, "game.wav: " + fast.seconds + "\n", "",
         {{"game.wav", fast.bytes}}},
        {{"lost.cas"}, 0, "lost.wav: " + lost.seconds + "\n",
         "p6wav: warning: 2 bytes after an end of a file on the tape are no file and will not "
         "load; they are written all the same\n",
         {{"lost.wav", lost.bytes}}},
        {{}, 1, "", wavError("no input file given"), {}},
        {{"-r", "12345", "game.cas"}, 1, "",
         wavError("the rate must be 11025, 22050, 44100 or 48000, not 12345"), {}},
        {{"-b", "24", "game.cas"}, 1, "", wavError("the bits must be 8 or 16, not 24"), {}},
        {{"--stop-bits", "1", "game.cas"}, 1, "", wavError("the stop bits must be 2 to 10, not 1"),
         {}},
        {{"--level", "0", "game.cas"}, 1, "", wavError("the level must be 1 to 100 percent, not 0"),
         {}},
        {{"--leader", "3s", "game.cas"}, 1, "",
         wavError("the leader must be 0.5 to 60 seconds, not 3s"), {}},
        {{"-x", "game.cas"}, 1, "", wavError("unknown option -x"), {}},
        {{"--speed", "game.cas"}, 1, "", wavError("unknown option --speed"), {}},
        {{"game.cas", "--rate"}, 1, "", wavError("option needs an argument: --rate"), {}},
        {{"game.cas", "other.cas"}, 1, "",
         wavError("only one input file can be given, not also other.cas"), {}},
        {{"game.hex"}, 1, "",
         "p6wav: game.hex is not a cassette image: it does not begin with ten 0xD3 bytes (it "
         "is an Intel HEX file: convert it with p6tape first)\n",
         {}},
        {{"missing.cas"}, 2, "", "p6wav: missing.cas: No such file or directory\n", {}},
        {{"adir"}, 2, "", "p6wav: adir: Is a directory\n", {}},
        {{"game.cas", "-o", "nodir/out.wav"}, 2, "",
         "p6wav: nodir/out.wav: No such file or directory\n", {}},
        {{"game.cas", "-o", "adir"}, 2, "", "p6wav: adir: Is a directory\n", {}},
        {{"game.cas", "-o", "/dev/full"}, 2, "", "p6wav: /dev/full: No space left on device\n", {}},
        {{"--version"}, 0, "p6wav 1.0.1\n", "", {}},
    };
}

void runRows(const std::string &program, const std::vector<Row> &rows,
             const std::map<std::string, std::string> &inputs)
{
    for (const Row &row : rows) {
        std::string trace = program.substr(program.rfind('/') + 1);
        for (const auto &a : row.args)
            trace += " '" + a + "'";
        SCOPED_TRACE(trace);
        std::string dir = makeScratchDir();
        ASSERT_EQ(mkdir((dir + "/adir").c_str(), 0755), 0);
        for (const auto &in : inputs)
            writeFile(dir + "/" + in.first, in.second);

        RunResult run = runProgram(program, row.args, dir);

        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(run.err, row.err);
        std::vector<std::string> expected;
        for (const auto &in : inputs)
            expected.push_back(in.first);
        for (const auto &out : row.outputs)
            expected.push_back(out.first);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listFiles(dir), expected); // nothing half-written is left behind
        for (const auto &in : inputs)
            EXPECT_EQ(readFile(dir + "/" + in.first), in.second) << in.first << " was changed";
        for (const auto &out : row.outputs)
            if (fileExists(dir + "/" + out.first)) {
                EXPECT_EQ(readBytes(dir + "/" + out.first), out.second) << out.first;
            }
        removeTree(dir);
    }
}

TEST(P6wavCliTest, EachCommandLineGivesItsStatusMessagesAndFiles)
{
    runRows(p6wav, wavRows(),
            {{"game.cas", text(game)},
             {"other.cas", text(game)},
             {"lost.cas", text(withLost())},
             {"game.hex", ":0100000000FF\n"}});
    // As root a rename could replace the device itself; it must stay one.
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

} // namespace
