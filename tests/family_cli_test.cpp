// What every program of the family does alike: --help, --version, "--",
// a wrong command line; outputs that keep the permissions of the file they
// replace; and no temporary file left behind by a signal.
#include "support.h"
#include "platform/process.h"
#include "signal/csave.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <csignal>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One row of the table behind the first test. name does double duty: it prefixes the expected
// error lines and selects special cases in inputFor and afterBanner, so a renamed program needs
// those comparisons changed as well.
struct Program {
    std::string path;
    std::string name;
    std::string usage;
    // The exit status for a command line the program refuses. It differs between programs: 1 for
    // p6tape, 2 for p6check and 4 for p6run.
    int wrongStatus;
    std::string inputs; // what "no ... given" names
    std::string input;  // a file it takes, made by the test as in.X and as -in.X
    std::string output; // what it makes of -in.X, when it writes a file
    std::vector<std::string> more = {}; // for -- -in.X: what it needs besides
    // Zero except for p6run, which is given a MAME that does not exist and so ends with 4 even
    // though its command line is right.
    int status = 0;                     // and what that gives
};

// The middle three bytes are a Z80 jump, C3 with its address low byte first: 1B 84 is 0x841B. The
// HEX inputs below put their code record at that same address. It lies nine bytes, the length of
// this array, after 0x8412, the address in the listing that DashReadsStandardInput expects.
const Bytes jump = {0, 0, 0, 0xC3, 0x1B, 0x84, 0, 0, 0};
// The length 6 is given because the name has zero bytes in it; without it the string would stop at
// the first one and hold four characters. This definition reads jump, so it has to stay below it.
const Bytes tape = casImage(std::string("GAME\0\0", 6), "84", jump, {0x21, 0x00, 0x00, 0xC9});

// The usage texts are compared character for character, so a program's help and its row here
// change together. Rows that stop early take the defaults: no further arguments and status 0. An
// empty output, as for p6check and p6run, means that no file is looked for afterwards.
std::vector<Program> programs()
{
    return {
        {P6TAPE_BINARY, "p6tape", "usage: p6tape [-1|-2|-5] [-n NAME] [-o FILE] FILE.hex\n", 1,
         "input file", "in.hex", "-in.cas"},
        {P6CHECK_BINARY, "p6check", "usage: p6check [--json FILE] [--softlist FILE] [--hashpath DIR] [-v] FILE...\n", 2, "file", "in.cas", ""},
        {P6WAV_BINARY, "p6wav",
         "usage: p6wav [-r RATE] [-b BITS] [-i] [--sine] [--leader SECONDS] [--stop-bits N]\n"
         "             [--level PERCENT] [-f] [--hashpath DIR] [-v] [-o OUT.wav]\n"
         "             FILE.cas|FILE.p6t\n",
         1, "input file", "in.cas", "-in.wav"},
        {P6AUTO_BINARY, "p6auto",
         "usage: p6auto [-m MODE] [-p PAGES] [-k KEYS] [-f] [--hashpath DIR] [-v] [-o OUT.p6t]\n"
         "              FILE.cas|FILE.p6t\n", 1,
         "input file", "in.cas", "-in.p6t"},
        // Without MAME it stops after reading the tape.
        {P6RUN_BINARY, "p6run",
         "usage: p6run [-1|-2|-5] [--machine pc6001|pc6001mk2] [--pages N] [--rompath DIR]\n"
         "             [--mame PATH] [--symbols FILE] [--expect ADDR=HEXBYTES]...\n"
         "             [--until-text TEXT] [--until-pc ADDR] [--seconds N] [--run TEXT]\n"
         "             [--keys TEXT] [--screen] [--snapshot FILE.png] [--json FILE]\n"
         "             [--allow-error] [--window] [--real-tape] [--exit-port PORT]\n"
         "             [--print-port PORT] [-f] [--hashpath DIR] [-v]\n"
         "             FILE.cas|FILE.p6t|FILE.hex|FILE.rom\n"
         "       p6run --rompath DIR\n",
         4, "input file", "in.cas", "", {"--mame", "no-mame"}, 4},
        {P6REC_BINARY, "p6rec",
         "usage: p6rec [-f] [-o OUT.cas|OUT.p6t] [--json FILE] [--labels FILE.txt]\n"
         "             [--channel left|right|both] [--hashpath DIR] [-v] RECORDING.wav\n"
         "             [MORE.wav...]\n",
         2, "recording", "in.wav", "-in.cas"},
        {P6BAS_BINARY, "p6bas",
         "usage: p6bas [-o OUT.txt] [--hashpath DIR] [-v] TAPE.cas|TAPE.p6t|RECORDING.wav\n"
         "       p6bas [-1|-2|-5] [-n NAME] -o OUT.cas|OUT.p6t PROGRAM.bas\n",
         2, "input file", "in.bas", "out.cas", {"-o", "out.cas"}},
        {P6ROM_BINARY, "p6rom",
         "usage: p6rom [-s 8|16] [-f] [-o OUT.rom] PROGRAM.hex\n"
         "       p6rom [-1|-2|-5] [-p PAGES] [-n NAME] [-s 8|16] [-f] [--hashpath DIR] [-v]\n"
         "             [-o OUT.rom] TAPE.cas|TAPE.p6t|PROGRAM.hex\n",
         1, "input file", "in.cas", "-in.rom"},
    };
}

// Hands the pieces of a WAV file to a string as writeWav produces them. The bytes are appended by
// count, since samples may hold zeros, and the result is true because appending has no failure to
// report.
bool collect(void *context, const unsigned char *bytes, std::size_t count)
{
    // context is the address of the string in recording(); the two functions must agree on that
    // type, as the cast checks nothing.
    auto *out = static_cast<std::string *>(context);
    out->append(reinterpret_cast<const char *>(bytes), count);
    return true;
}

// The tape as p6wav plays it, for p6rec.
std::string recording()
{
    // The same settings go to wavStretches and to writeWav, so the stretches are worked out for
    // the format in which they are then written.
    WavSettings w;
    wavDefaults(&w);
    std::string wav;
    writeWav(tape.data(), wavStretches(tape.data(), tape.size(), w), w, collect, nullptr, &wav);
    return wav;
}

// Chooses the content by program name: HEX text for p6tape, a WAV for p6rec, a BASIC line for
// p6bas, and the tape image for the others. A program added to the table gets the tape image
// unless it has a case here.
std::string inputFor(const Program &p, const std::string &hex)
{
    if (p.name == "p6tape")
        return hex;
    if (p.name == "p6rec")
        return recording();
    if (p.name == "p6bas")
        return "10 PRINT 1\n";
    // Built from iterators, so the zero bytes of the image are kept.
    return std::string(tape.begin(), tape.end());
}

// p6tape's own lines on standard output come after its banner.
std::string afterBanner(const Program &p, const std::string &out)
{
    // The other programs print no banner, and their output may hold a blank line of its own, so it
    // is returned whole.
    if (p.name != "p6tape")
        return out;
    // The banner ends at the first blank line: from "banner\n\nusage" the result is "usage", the 2
    // stepping over both newlines. Output with no blank line comes back unchanged, so a mismatch
    // still shows what was printed.
    std::size_t end = out.find("\n\n");
    return end == std::string::npos ? out : out.substr(end + 2);
}

// Runs each program of the table through the same seven command lines, with expectations put
// together from its row. The last one is a real run, and the file it leaves is checked after the
// loop.
TEST(FamilyCliTest, EveryProgramAnswersAlike)
{
    for (const Program &p : programs()) {
        // A directory for each program, because their files share names: p6tape and p6rec both
        // make -in.cas, and a leftover from one would satisfy the check meant for the other.
        std::string dir = makeScratchDir();
        // The same jump and code as in the tape, as HEX records at 0x0100 and 0x841B, closed by
        // the end-of-file record.
        std::string hex = hexRecord(0x0100, jump) + hexRecord(0x841B, {0x21, 0x00, 0x00, 0xC9}) +
                          ":00000001FF\n";
        // The copy with a leading dash is for the "--" row, where a name such as -in.cas must be
        // read as a file and not as an option.
        for (const std::string &name : {p.input, "-" + p.input})
            writeFile(dir + "/" + name, inputFor(p, hex));
        // err is compared whole, except for p6tape's failures, while out is compared as a
        // beginning. That lets --help and --version be followed by more text.
        struct {
            std::vector<std::string> args;
            int status;
            std::string out; // the start of it
            std::string err;
        } rows[] = {
            {{"--help"}, 0, p.usage, ""},
            {{p.input, "--help"}, 0, p.usage, ""},
            {{"--version"}, 0, p.name + " " P6TAPE_VERSION "\n", ""},
            {{"-Z", p.input}, p.wrongStatus, "", p.name + ": unknown option -Z\n" + p.usage},
            {{"--no-such-option", p.input}, p.wrongStatus, "",
             p.name + ": unknown option --no-such-option\n" + p.usage},
            {{}, p.wrongStatus, "", p.name + ": no " + p.inputs + " given\n" + p.usage},
            {{"--", "-" + p.input}, p.status, "", ""},
        };
        // The further arguments go in front of "--", since after it they would be read as file
        // names. For p6bas the line becomes: -o out.cas -- -in.bas. The index 6 is the "--" row,
        // so a row added above it must move the index too.
        rows[6].args.insert(rows[6].args.begin(), p.more.begin(), p.more.end());
        // Reaching the complaint about MAME shows that p6run took -in.cas as its input; a refused
        // command line would give an unknown option and the usage instead.
        if (p.name == "p6run")
            rows[6].err = p.name + ": no-mame is not a program that can be run: install MAME "
                                   "(Debian: apt-get install mame), or give --mame PATH\n";
        for (const auto &row : rows) {
            std::string trace = p.name;
            for (const auto &a : row.args)
                trace += " " + a;
            SCOPED_TRACE(trace);
            RunResult run = runProgram(p.path, row.args, dir);
            EXPECT_EQ(run.status, row.status) << run.err;
            std::string out = afterBanner(p, run.out);
            // The output is cut to the length of the expected text. An empty expectation therefore
            // matches whatever was printed, and the rows that use it rest on the status and
            // standard error.
            EXPECT_EQ(out.substr(0, row.out.size()), row.out);
            if (p.name != "p6tape" || row.status == 0) {
                EXPECT_EQ(run.err, row.err);
            } else {
                // p6tape's status line stays on standard output; the cause and
                // the usage come on standard error just the same.
                EXPECT_EQ(run.err.substr(run.err.size() - p.usage.size()), p.usage);
            }
        }
        // The file comes from the "--" row, the one row that does real work. Its name keeps the
        // dash of the input, as in -in.cas giving -in.wav.
        if (!p.output.empty()) {
            EXPECT_TRUE(fileExists(dir + "/" + p.output)) << p.name << " -- " << p.input;
        }
        removeTree(dir);
    }
}

// The mask can be read only by setting it, so it is set to 022 for a moment and then put back. It
// belongs to the whole process: a file created by another thread between the two calls would get
// the wrong mode.
mode_t currentUmask()
{
    mode_t mask = umask(022);
    umask(mask);
    return mask;
}

// Masking with 07777 drops the file type and keeps the permission bits with set-user-ID,
// set-group-ID and sticky, so the result compares directly with a value such as 0600. The check
// inside is an EXPECT because an ASSERT can't be used in a function that returns a value.
mode_t modeOf(const std::string &path)
{
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A replaced output keeps its permissions, as sed -i does; a new one gets
// the usual mode.
TEST(FamilyCliTest, ReplacedOutputsKeepTheirPermissions)
{
    // GTEST_SKIP returns from the test, so it stands before the scratch directory is made and
    // nothing is left to remove.
    if (underRunner())
        GTEST_SKIP() << "POSIX permissions";
    std::string dir = makeScratchDir();
    writeFile(dir + "/game.cas", std::string(tape.begin(), tape.end()));
    writeFile(dir + "/game.hex", hexRecord(0x0100, jump) + hexRecord(0x841B, {0xC9}));
    writeFile(dir + "/game.wav", recording());
    writeFile(dir + "/game.bas", "10 PRINT 1\n");
    // The rows share one directory, so no output may take the name of an input: the tapes are
    // called rescued.cas and made.cas because game.cas is still read by other rows. Outputs are
    // given with -o, since a name made from the input's would be refused on the second run.
    struct {
        std::string program;
        std::vector<std::string> args;
        std::string output;
    } rows[] = {
        {P6TAPE_BINARY, {"-o", "out.cas", "game.hex"}, "out.cas"},
        {P6WAV_BINARY, {"game.cas", "-o", "out.wav"}, "out.wav"},
        {P6AUTO_BINARY, {"game.cas", "-o", "out.p6t"}, "out.p6t"},
        {P6REC_BINARY, {"game.wav", "-o", "rescued.cas"}, "rescued.cas"},
        {P6BAS_BINARY, {"-o", "made.cas", "game.bas"}, "made.cas"},
        {P6BAS_BINARY, {"-o", "listed.txt", "game.cas"}, "listed.txt"},
        {P6ROM_BINARY, {"-o", "game.rom", "game.cas"}, "game.rom"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.output);
        std::string path = dir + "/" + row.output;
        ASSERT_EQ(runProgram(row.program, row.args, dir).status, 0);
        // What a newly created file gets: with a mask of 022, 0666 becomes 0644.
        EXPECT_EQ(modeOf(path), 0666 & ~currentUmask());
        // A mode that a new file would not have under the usual mask, so the second run can't pass
        // by creating the file afresh with 0644.
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        std::string before = readFile(path);
        // Other content goes in before the second run. If that run wrote nothing, the comparison
        // with before would find "old".
        writeFile(path, "old");
        ASSERT_EQ(runProgram(row.program, row.args, dir).status, 0);
        EXPECT_EQ(modeOf(path), 0600u);
        EXPECT_EQ(readFile(path), before);
    }
    removeTree(dir);
}

// A name a program made from its input's never replaces a file: the run is
// refused, with the name and the way on, and the file is left as it was;
// -f or --force replaces it, and so does -o. p6tape replaces its default
// output, as builds rely on.
TEST(FamilyCliTest, ADerivedNameReplacesNoFile)
{
    std::string dir = makeScratchDir();
    writeFile(dir + "/game.cas", std::string(tape.begin(), tape.end()));
    // Named take and not game, because p6rec derives take.cas from it; from game.wav it would
    // derive game.cas, the input of the other rows.
    writeFile(dir + "/take.wav", recording());
    writeFile(dir + "/game.hex", hexRecord(0x0100, jump) + hexRecord(0x841B, {0xC9}));
    struct {
        std::string program, name;
        std::string input, derived;
    } rows[] = {
        {P6WAV_BINARY, "p6wav", "game.cas", "game.wav"},
        {P6AUTO_BINARY, "p6auto", "game.cas", "game.p6t"},
        {P6REC_BINARY, "p6rec", "take.wav", "take.cas"},
        {P6ROM_BINARY, "p6rom", "game.cas", "game.rom"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = dir + "/" + row.derived;
        writeFile(path, "precious");
        // No -o and no -f here, so the program makes the output's name itself and meets the file
        // just written.
        RunResult refused = runProgram(row.program, {row.input}, dir);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, row.name + ": " + row.derived +
                                   " exists already, and a name made from the input's replaces no file: give -o "
                                   "NAME for another, or -f to replace it\n");
        EXPECT_EQ(readFile(path), "precious");
        // The three ways to allow the replacement: -f, --force and naming the output. The first
        // list is spelled out as a vector because the loop takes its element type from it; the
        // bare braces after it have none of their own.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"-f", row.input}, {row.input, "--force"}, {"-o", row.derived, row.input}}) {
            // Written again for each spelling, since the one before has replaced it. Otherwise a
            // run that wrote nothing would still find something other than "precious" and pass.
            writeFile(path, "precious");
            EXPECT_EQ(runProgram(row.program, args, dir).status, 0) << args[0];
            EXPECT_NE(readFile(path), "precious") << args[0];
        }
    }
    // p6tape derives game.cas from game.hex. This comes last because it overwrites the tape that
    // the rows above read.
    writeFile(dir + "/game.cas", "old");
    EXPECT_EQ(runProgram(P6TAPE_BINARY, {"game.hex"}, dir).status, 0);
    EXPECT_NE(readFile(dir + "/game.cas"), "old");
    removeTree(dir);
}

// "-" is standard input for every program that reads one file, as "-o -"
// is standard output; a name can be made from it for no output.
TEST(FamilyCliTest, DashReadsStandardInput)
{
    std::string dir = makeScratchDir();
    writeFile(dir + "/game.cas", std::string(tape.begin(), tape.end()));
    writeFile(dir + "/take.wav", recording());
    // The rows that fail are those with "-" alone for a program that has to name a file: p6rom,
    // p6wav and p6rec. p6check and p6bas take "-" alone and succeed, as their result goes to
    // standard output.
    struct {
        std::string program, input;
        std::vector<std::string> args;
        int status;
        std::string out; // the start of standard output
    } rows[] = {
        {P6CHECK_BINARY, "game.cas", {"-"}, 0, "-\n  tape name: \"GAME\""},
        {P6CHECK_BINARY, "take.wav", {"-"}, 0, "-\n  WAV: 44100 Hz"},
        {P6WAV_BINARY, "game.cas", {"-o", "out.wav", "-"}, 0, "out.wav: 5.7 s"},
        {P6AUTO_BINARY, "game.cas", {"-o", "out.p6t", "-"}, 0, "out.p6t: mode 2"},
        {P6REC_BINARY, "take.wav", {"-o", "out.cas", "-"}, 0, "-: 44100 Hz"},
        {P6BAS_BINARY, "game.cas", {"-"}, 0, "10 EXEC&H8412"},
        {P6ROM_BINARY, "game.cas", {"-o", "out.rom", "-"}, 0, "out.rom: 8 KiB cartridge"},
        {P6ROM_BINARY, "game.cas", {"-"}, 1, ""},
        {P6WAV_BINARY, "game.cas", {"-"}, 1, ""},
        {P6REC_BINARY, "take.wav", {"-"}, 2, ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(shownProgram(row.program) + " < " + row.input);
        // The input stays set beyond the call, so it is set for this one run and put back before
        // the checks; the next runProgram would otherwise inherit it.
        runWithInput(dir + "/" + row.input);
        RunResult run = runProgram(row.program, row.args, dir);
        runWithInput("");
        EXPECT_EQ(run.status, row.status) << run.err;
        EXPECT_EQ(run.out.substr(0, row.out.size()), row.out);
        if (row.status != 0) {
            EXPECT_NE(run.err.find("standard input has no name to make the output's from: give -o NAME"),
                      std::string::npos)
                << run.err;
        }
    }
    removeTree(dir);
}

// A recording given where a tape is asked for is named so, with the program
// that reads one.
TEST(FamilyCliTest, ARecordingWhereATapeIsAskedForPointsToP6rec)
{
    std::string dir = makeScratchDir();
    std::string wav = recording();
    writeFile(dir + "/take.wav", wav);
    // Silence: the machine's decoding hears no file in it.
    std::string silence = wav.substr(0, 44) + std::string(88200, '\0');
    // Bytes 40 to 43 of the header hold the length of the sample data, low byte first. 88 58 01 00
    // is 0x15888, or 88200, the number of zeros appended above. A different amount of silence
    // needs these bytes changed with it.
    silence[40] = static_cast<char>(0x88), silence[41] = static_cast<char>(0x58), silence[42] = 1, silence[43] = 0;
    writeFile(dir + "/quiet.wav", silence);
    const std::string said = "take.wav is a WAV recording, not a cassette image: p6rec recovers the tape it holds "
                             "(p6rec -o TAPE.cas take.wav)\n";
    // err leaves out the program's name, which the loop puts in front; that is how four programs
    // can share one expected message.
    struct {
        std::string program, name;
        std::vector<std::string> args;
        int status;
        std::string err;
    } rows[] = {
        {P6WAV_BINARY, "p6wav", {"-o", "out.wav", "take.wav"}, 1, said},
        {P6AUTO_BINARY, "p6auto", {"-o", "out.p6t", "take.wav"}, 1, said},
        {P6RUN_BINARY, "p6run", {"--mame", "no-mame", "take.wav"}, 4, said},
        {P6ROM_BINARY, "p6rom", {"-o", "out.rom", "take.wav"}, 1, said},
        {P6BAS_BINARY, "p6bas", {"quiet.wav"}, 1,
         "quiet.wav: the tape holds no file; p6rec recovers what a damaged recording holds (p6rec -o TAPE.cas "
         "quiet.wav)\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        RunResult run = runProgram(row.program, row.args, dir);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.err, row.name + ": " + row.err);
        // A refused input must not leave an output behind, not even an empty one. The directory is
        // shared, so a file left by one row fails the rows after it too.
        EXPECT_FALSE(fileExists(dir + "/out.wav") || fileExists(dir + "/out.p6t"));
    }
    removeTree(dir);
}

// Every program tells a file by one reading: given a kind it does not
// take, it says what it got and which program takes it; code for the
// cartridge is a cartridge everywhere; an output's extension names what is
// written there.
TEST(FamilyCliTest, EachKindOfFileIsToldAlikeAndSentWhereItIsTaken)
{
    std::string dir = makeScratchDir();
    writeFile(dir + "/game.cas", std::string(tape.begin(), tape.end()));
    writeFile(dir + "/game.bas", "10 PRINT 1\n");
    // A 4 KiB image filled with FF, then five bytes at its start: the mark "AB", the address 04
    // 40, low byte first, which is 0x4004, and C9, a Z80 return. With the image at 0x4000, that
    // address is offset 4, where the C9 stands.
    std::string cart(4096, '\xFF');
    cart.replace(0, 5, "AB\x04\x40\xC9");
    writeFile(dir + "/small.rom", cart);
    // The same image grown to 8 KiB, with its address changed to 0x3000. That lies below 0x4000,
    // where the image begins, so the call goes outside it. The bytes are set by index because a
    // zero in a string literal would end it.
    std::string far = cart;
    far.resize(8192, '\xFF');
    far[2] = 0x00, far[3] = 0x30;
    writeFile(dir + "/far.rom", far);
    // The five bytes that start small.rom, as a HEX record at 0x4000. The mark at that address
    // makes it code for the cartridge and not a RAM program.
    writeFile(dir + "/code.hex", hexRecord(0x4000, {'A', 'B', 0x04, 0x40, 0xC9}) + ":00000001FF\n");
    // 16 KiB without "AB" at the start; p6rom must still answer that it is a cartridge image
    // already.
    writeFile(dir + "/plain.bin", std::string(16384, '\xC9'));
    // Starts with a space because the file's name is put in front of it in the rows.
    const std::string rom = " is a cartridge image (\"AB\" at its start), not a tape: p6check judges it and p6run "
                            "runs it\n";
    const std::string listing = "game.bas is a BASIC listing, not a tape: p6bas makes a tape of it (p6bas -o "
                                "TAPE.cas game.bas)\n";
    // Refusals about the options end with the usage, while those about the kind of file do not.
    // This text and rom1 repeat what programs() holds for p6bas and p6rom, so a changed usage is
    // changed in both places.
    const std::string bas = "usage: p6bas [-o OUT.txt] [--hashpath DIR] [-v] TAPE.cas|TAPE.p6t|RECORDING.wav\n"
                            "       p6bas [-1|-2|-5] [-n NAME] -o OUT.cas|OUT.p6t PROGRAM.bas\n";
    const std::string rom1 = "usage: p6rom [-s 8|16] [-f] [-o OUT.rom] PROGRAM.hex\n"
                             "       p6rom [-1|-2|-5] [-p PAGES] [-n NAME] [-s 8|16] [-f] [--hashpath DIR] [-v]\n"
                             "             [-o OUT.rom] TAPE.cas|TAPE.p6t|PROGRAM.hex\n";
    struct {
        std::string name;
        std::vector<std::string> args;
        int status;
        std::string out, err; // err after "name: "
    } rows[] = {
        {"p6wav", {"-o", "out.wav", "small.rom"}, 1, "", "small.rom" + rom},
        {"p6auto", {"-o", "out.p6t", "small.rom"}, 1, "", "small.rom" + rom},
        {"p6wav", {"-o", "out.wav", "game.bas"}, 1, "", listing},
        {"p6auto", {"-o", "out.p6t", "game.bas"}, 1, "", listing},
        {"p6bas", {"small.rom"}, 1, "",
         "small.rom is a cartridge image (\"AB\" at its start), not a tape or a BASIC listing: p6check judges it "
         "and p6run runs it\n"},
        {"p6bas", {"code.hex"}, 1, "",
         "code.hex is an Intel HEX file, not a tape or a BASIC listing: convert it with p6tape first\n"},
        {"p6rom", {"-o", "out.rom", "plain.bin"}, 1, "", "plain.bin is a cartridge image already\n"},
        {"p6rom", {"-o", "out.rom", "game.bas"}, 1, "",
         "game.bas is a BASIC listing, not a tape, a cartridge image or an Intel HEX file: p6bas makes a tape of "
         "it (p6bas -o TAPE.cas game.bas)\n"},
        // Code for the cartridge is one whatever a RAM program's options say.
        {"p6rom", {"-2", "-o", "out.rom", "code.hex"}, 1, "",
         "-1, -2, -5, -m, -p and -n are for a RAM program; code.hex is code for the cartridge (a mark at "
         "0x4000)\n" + rom1},
        {"p6rom", {"-n", "FOO", "-o", "out.rom", "game.cas"}, 1, "",
         "-n names the program of a HEX file; game.cas is a tape, whose program keeps its name\n" + rom1},
        {"p6run", {"--mame", "no-mame", "game.bas"}, 4, "",
         "game.bas is a BASIC listing, not a tape, a cartridge image or an Intel HEX file: p6bas makes a tape of "
         "it (p6bas -o TAPE.cas game.bas)\n"},
        {"p6rec", {"-o", "out.cas", "game.cas"}, 2, "",
         "game.cas is a cassette image, not a WAV recording: p6check judges it, p6run runs it, p6rom makes a "
         "cartridge of it\n"},
        {"p6rec", {"-o", "out.cas", "game.bas"}, 2, "", "game.bas is a BASIC listing, not a WAV recording: p6bas "
                                                        "makes a tape of it (p6bas -o TAPE.cas game.bas)\n"},
        // An output named for another kind than what is written there.
        {"p6bas", {"-o", "out.rom", "game.bas"}, 2, "",
         "out.rom names a cartridge image, and p6bas writes a cassette image or a P6T tape there: give -o OUT.cas "
         "or -o OUT.p6t\n"},
        {"p6wav", {"-o", "out.cas", "game.cas"}, 1, "",
         "out.cas names a cassette image, and p6wav writes a WAV recording there: give -o OUT.wav\n"},
        {"p6auto", {"-o", "out.cas", "game.cas"}, 1, "",
         "out.cas names a cassette image, and p6auto writes a P6T tape there: give -o OUT.p6t\n"},
        {"p6rom", {"-o", "out.cas", "code.hex"}, 1, "",
         "out.cas names a cassette image, and p6rom writes a cartridge image there: give -o OUT.rom\n"},
        {"p6bas", {"-o", "out.cas", "game.cas"}, 2, "",
         "game.cas is a tape already, and its listing would go to out.cas: give -o OUT.txt\n" + bas},
    };
    // The rows carry the short name because it also begins the error line; the path is looked up
    // here. at() throws for a name with no entry, so a row for another program needs one added.
    const std::map<std::string, std::string> binaries = {{"p6wav", P6WAV_BINARY}, {"p6auto", P6AUTO_BINARY},
                                                         {"p6bas", P6BAS_BINARY}, {"p6rom", P6ROM_BINARY},
                                                         {"p6run", P6RUN_BINARY}, {"p6rec", P6REC_BINARY}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name + " " + row.args[0] + " " + row.args.back());
        RunResult run = runProgram(binaries.at(row.name), row.args, dir);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(run.err, row.name + ": " + row.err);
        // Checked after each row for the four names used with -o, since a refusal must come before
        // an output is created.
        EXPECT_FALSE(fileExists(dir + "/out.wav") || fileExists(dir + "/out.p6t") || fileExists(dir + "/out.rom") ||
                     fileExists(dir + "/out.cas"));
    }
    // p6check judges the code as the image it makes, and an image calling
    // outside itself will not start: p6run says so with the same status.
    RunResult code = runProgram(P6CHECK_BINARY, {"code.hex"}, dir);
    EXPECT_EQ(code.status, 0);
    // The record of five bytes is judged as the 8 KiB cartridge it would become, and 0x4004 is the
    // address in its bytes 04 40.
    EXPECT_NE(code.out.find("cartridge: 8 KiB, \"AB\", BASIC calls 0x4004"), std::string::npos) << code.out;
    RunResult farCheck = runProgram(P6CHECK_BINARY, {"far.rom"}, dir);
    EXPECT_EQ(farCheck.status, 1);
    EXPECT_NE(farCheck.out.find("verdict: will NOT start (1 problem)"), std::string::npos);
    removeTree(dir);
}

// A report that cannot be written changes the status, and the words say
// the status the program exits with.
TEST(FamilyCliTest, TheStatusSaidIsTheStatusExited)
{
    // /dev/full is a Linux device on which writing fails for lack of space, which gives a report
    // that opens but can't be written.
    if (underRunner() || !fileExists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    std::string dir = makeScratchDir();
    writeFile(dir + "/take.wav", recording());
    RunResult run = runProgram(P6REC_BINARY, {"-o", "r.cas", "--json", "/dev/full", "take.wav"}, dir);
    EXPECT_EQ(run.status, 2);
    // The tape itself was written and is still reported; the failed report alone turns the status
    // into 2, and the words must name that same number.
    EXPECT_NE(run.out.find("tape: r.cas, "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nnot written: /dev/full (status 2)\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "p6rec: /dev/full: No space left on device\n");
    removeTree(dir);
}

// One idea has one spelling in every program, and the older spellings
// still work: each group of command lines writes the same bytes.
TEST(FamilyCliTest, OneIdeaOneSpelling)
{
    std::string dir = makeScratchDir();
    writeFile(dir + "/game.cas", std::string(tape.begin(), tape.end()));
    writeFile(dir + "/game.bas", "10 PRINT 1\n");
    // The key strings reach the program as a backslash and a letter, the C++ escape being doubled,
    // so it is the program that turns \r into a key.
    struct {
        std::string program;
        std::vector<std::vector<std::string>> spellings; // each then gets -o out and the input
        std::string input;
    } groups[] = {
        {P6AUTO_BINARY, {{"-2"}, {"-m", "2"}, {"--mode", "2"}}, "game.cas"},
        {P6AUTO_BINARY, {{"-p", "2"}, {"--pages", "2"}}, "game.cas"},
        {P6AUTO_BINARY, {{"-k", "RUN\\r"}, {"--keys", "RUN\\r"}}, "game.cas"},
        {P6AUTO_BINARY, {{"-f", "-5"}, {"--force", "-m", "5"}}, "game.cas"},
        {P6BAS_BINARY, {{"-5"}, {"-m", "5"}, {"--mode", "5"}}, "game.bas"},
        {P6ROM_BINARY, {{"-2"}, {"-m", "2"}, {"--mode", "2"}}, "game.cas"},
        {P6ROM_BINARY, {{"-p", "2"}, {"--pages", "2"}}, "game.cas"},
        {P6ROM_BINARY, {{"-s", "16"}, {"--size", "16"}}, "game.cas"},
    };
    for (const auto &group : groups) {
        std::string first;
        for (const auto &spelling : group.spellings) {
            std::vector<std::string> args = spelling;
            // One output name serves the three programs because .bin is accepted by each, whereas
            // a name such as out.cas is refused by those that write another kind. Since it is
            // given with -o, each run may replace the file of the run before.
            args.insert(args.end(), {"-o", "out.bin", group.input});
            SCOPED_TRACE(shownProgram(group.program) + " " + spelling[0]);
            ASSERT_EQ(runProgram(group.program, args, dir).status, 0);
            std::string bytes = readFile(dir + "/out.bin");
            // The first spelling sets the reference and is compared with itself; the later ones
            // are compared with its bytes.
            if (first.empty())
                first = bytes;
            EXPECT_EQ(bytes, first);
        }
    }
    // p6run reads them before it looks for MAME.
    struct {
        std::vector<std::string> args;
        std::string said;
    } wrong[] = {
        {{"-m", "3"}, "the mode must be 1, 2 or 5, not 3"},
        {{"--mode", "4"}, "the mode must be 1, 2 or 5, not 4"},
        {{"-p", "9"}, "the pages must be 1 to 4, not 9"},
        {{"-k", "\\q"}, "keys"},
    };
    for (const auto &row : wrong) {
        std::vector<std::string> args = row.args;
        args.insert(args.end(), {"--mame", "no-mame", "game.cas"});
        RunResult run = runProgram(P6RUN_BINARY, args, dir);
        EXPECT_EQ(run.status, 4) << row.args[0];
        // The text is what decides here. A missing MAME also ends with status 4, so the status
        // alone would not show that the bad value was noticed first.
        EXPECT_NE(run.err.find(row.said), std::string::npos) << run.err;
    }
    removeTree(dir);
}

// An output that the user may not write is left as it is, as opening it
// would have failed; root runs the programs as nobody for this.
TEST(FamilyCliTest, AnOutputTheUserMayNotWriteIsLeftAlone)
{
    if (underRunner())
        GTEST_SKIP() << "POSIX permissions";
    std::string dir = makeScratchDir();
    // Any user may create and rename files in this directory, so a refusal can come only from the
    // output's own mode. A program that wrote a temporary file and renamed it without asking would
    // succeed here and replace the read-only file.
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    writeFile(dir + "/game.cas", std::string(tape.begin(), tape.end()));
    writeFile(dir + "/game.hex", hexRecord(0x0100, jump) + hexRecord(0x841B, {0xC9}));
    writeFile(dir + "/game.wav", recording());
    writeFile(dir + "/game.bas", "10 PRINT 1\n");
    struct {
        std::string program;
        std::vector<std::string> args;
        int status;
        std::string out; // the end of it
        std::string err;
    } rows[] = {
        {P6TAPE_BINARY, {"-o", "out", "game.hex"}, 1, "cannot open output file\n", "p6tape: out: Permission denied\n"},
        {P6WAV_BINARY, {"game.cas", "-o", "out"}, 2, "", "p6wav: out: Permission denied\n"},
        {P6AUTO_BINARY, {"game.cas", "-o", "out"}, 2, "", "p6auto: out: Permission denied\n"},
        {P6REC_BINARY, {"game.wav", "-o", "out"}, 2, "", "p6rec: out: Permission denied\n"},
        {P6BAS_BINARY, {"-o", "out", "game.bas"}, 2, "", "p6bas: out: Permission denied\n"},
        {P6ROM_BINARY, {"-o", "out", "game.cas"}, 2, "", "p6rom: out: Permission denied\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.program);
        writeFile(dir + "/out", "kept");
        // Readable and not writable, even for its owner.
        ASSERT_EQ(chmod((dir + "/out").c_str(), 0444), 0);
        // A copy of the program, where that user can reach it.
        std::string program = makeScratchDir();
        // The other user needs search permission on the directory to reach the copy, and execute
        // permission on the copy itself, which is set below.
        ASSERT_EQ(chmod(program.c_str(), 0755), 0);
        program += "/program";
        writeFile(program, readFile(row.program));
        ASSERT_EQ(chmod(program.c_str(), 0755), 0);
        // Root passes permission checks, so the 0444 would not stop it. The user stays set until
        // it is put back, which happens before the clean-up and the checks.
        runAsUser(65534);
        RunResult run = runProgram(program, row.args, dir);
        runAsUser(-1);
        // Cutting at the last slash takes "/program" off again and leaves the scratch directory.
        removeTree(program.substr(0, program.rfind('/')));
        EXPECT_EQ(run.status, row.status);
        EXPECT_GE(run.out.size(), row.out.size());
        // The end of the output is compared. The min keeps the start position from going below
        // zero: with 3 characters printed and 24 expected, it begins at 0 and the comparison fails
        // normally, where substr would otherwise throw.
        EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), row.out.size())), row.out);
        EXPECT_EQ(run.err, row.err);
        EXPECT_EQ(readFile(dir + "/out"), "kept");
        // Besides the untouched content, the directory must hold the four inputs and the output
        // and nothing else, so a temporary file left by a refused run shows up here.
        EXPECT_EQ(listDir(dir), std::vector<std::string>({"game.bas", "game.cas", "game.hex", "game.wav", "out"}));
    }
    removeTree(dir);
}

// A signal that comes once a child is started, before it is waited for,
// ends the child, not this program: so Ctrl-C while MAME starts is said.
TEST(FamilyCliTest, ASignalWhileAChildStartsEndsTheChild)
{
    if (underRunner())
        GTEST_SKIP() << "POSIX signals";
    std::string dir = makeScratchDir();
    Child child;
    ASSERT_EQ(startChild({"sleep", "30"}, dir + "/log", &child), 0);
    // The signal goes to this process, whose default action would be to end. Getting past this
    // line depends on startChild having changed that, and waitChild then has to see the child
    // ended by it.
    raise(SIGINT);
    int signal = 0;
    bool timedOut = false;
    auto began = std::chrono::steady_clock::now();
    // The limit of 60 seconds is longer than the sleep of 30, so a child that missed the signal
    // would finish by itself, with no timeout and signal still 0.
    waitChild(&child, 60, &signal, &timedOut);
    EXPECT_EQ(signal, SIGINT);
    EXPECT_FALSE(timedOut);
    // Well below the 30 seconds of the sleep, so the wait must have been cut short by the signal.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), 10);
    removeTree(dir);
}

// p6wav killed while it writes a long recording leaves only what was there.
TEST(FamilyCliTest, ASignalLeavesNoTemporaryFileBehind)
{
    if (underRunner())
        GTEST_SKIP() << "POSIX signals";
    // Half an hour of audio at 48 kHz: some seconds to write.
    Bytes big = casImage(std::string("BIG\0\0\0", 6), "84", jump, pattern(200000, 4));
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        std::string dir = makeScratchDir();
        writeFile(dir + "/big.cas", std::string(big.begin(), big.end()));
        writeFile(dir + "/t.wav", "the old recording");
        // Forked here and not started with runProgram, because the signal must be sent while the
        // program is still running, and that needs its process number.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child leaves with _exit, which runs no exit handlers and flushes no buffers
            // copied from the test program. Its 126 and 127 are ordinary exits, so the check for
            // death by a signal fails and prints the status.
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            // The path is looked up after the change of directory, so P6WAV_BINARY has to be
            // absolute. The cast on the last argument is needed because a variable argument list
            // must end with a pointer of type char.
            execl(P6WAV_BINARY, "p6wav", "--leader", "60", "-r", "48000", "-o", "t.wav", "big.cas",
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        // Wait until the temporary file is being written, then signal.
        struct stat st;
        bool writing = false;
        // Up to 2000 looks, 5 ms apart, so about ten seconds at the longest.
        for (int i = 0; i < 2000 && !writing; i++) {
            // More than 1 MiB written means the signal lands in the middle of the work and not
            // before it has begun. The name t.wav.tmp0 is the one p6wav writes to, so the test
            // follows a change of that naming.
            writing = stat((dir + "/t.wav.tmp0").c_str(), &st) == 0 && st.st_size > (1 << 20);
            if (!writing)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // An EXPECT, so that a failure still goes on to kill and wait for the child and does not
        // leave it running.
        EXPECT_TRUE(writing) << "p6wav never started writing";
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        // The program must die of the signal itself. One that cleaned up and then called exit
        // would fail here, as its caller could not tell that it had been interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        // The temporary file seen above must be gone, and the old recording still in place under
        // its name.
        EXPECT_EQ(listDir(dir), std::vector<std::string>({"big.cas", "t.wav"}));
        EXPECT_EQ(readFile(dir + "/t.wav"), "the old recording");
        removeTree(dir);
    }
}

} // namespace
