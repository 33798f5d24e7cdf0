// p6run's command lines that are refused before MAME starts: every one
// gives status 4 and one line of cause, on every platform.
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Writes a few inputs and symbol files into a scratch directory, then runs p6run on command lines
// that must all fail early, comparing its messages word for word. After the table the directory is
// listed, to show that no refusal left a file behind. The last part changes this process's display
// variables, which p6run inherits, and puts them back before the test ends. A good tape stands
// behind most rows, so the cause reported is the option under test and not the input.
const std::string p6run = P6RUN_BINARY;

// The mode-2 example: nine bytes with the jump, then code that ends in RET.
Bytes sumTape()
{
    // JP 0x841B, low byte first, in the middle of the nine bytes.
    const Bytes jump = {0, 0, 0, 0xC3, 0x1B, 0x84, 0, 0, 0};
    // Adds 100 down to 1 and stores the sum, 5050 or 0x13BA, at 0x842A as BA 13. The code starts
    // at 0x841B and is 15 bytes long up to its ret at 0x8429; the two 0x01 behind it are the word
    // it overwrites.
    return casImage(std::string("SUM\0\0\0", 6), "84", jump,
                    {0x21, 0x00, 0x00, 0x16, 0x00, 0x06, 0x64, 0x58, 0x19, 0x10, 0xFC, 0x22, 0x2A,
                     0x84, 0xC9, 0x01, 0x01});
}

// Keeps the tape's zero bytes, since the string takes its length from the range.
std::string text(const Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

// What p6run refuses before it starts MAME, on every platform.
TEST(P6runTest, RefusesWhatCannotRun)
{
    std::string dir = makeScratchDir();
    writeFile(dir + "/sum.cas", text(sumTape()));
    writeFile(dir + "/notes.txt", "nothing to run\n");
    // Names in the form of a linker's .noi file. big lies past 0xFFFF on purpose, to tell a name
    // that is unknown from one whose address does not fit in 16 bits.
    writeFile(dir + "/csum.noi", "DEF s__CODE 0x841B\nDEF _main 0x841B\nDEF _result 0x8437\nDEF big 0x12000\n");
    // The same kind of table as pasmo writes it, with EQU and hex digits ending in H. done is the
    // address of the tape's ret.
    writeFile(dir + "/sum.sym", "main\t\tEQU 0841BH\ndone\t\tEQU 08429H\n");
    // A thousand bytes that are no header stand before a good tape. Its row must get as far as
    // looking for MAME, which shows that they were passed over.
    Bytes junk(1000, 'U');
    append(junk, sumTape());
    writeFile(dir + "/junk.cas", text(junk));
    // Whether this text follows the cause is part of each check: a row about a bad value expects
    // it, one about a missing file or program expects the cause alone.
    const std::string usage =
        "usage: p6run [-1|-2|-5] [--machine pc6001|pc6001mk2] [--pages N] [--rompath DIR]\n"
        "             [--mame PATH] [--symbols FILE] [--expect ADDR=HEXBYTES]...\n"
        "             [--until-text TEXT] [--until-pc ADDR] [--seconds N] [--run TEXT]\n"
        "             [--keys TEXT] [--screen] [--snapshot FILE.png] [--json FILE]\n"
        "             [--allow-error] [--window] [--real-tape] [--exit-port PORT]\n"
        "             [--print-port PORT] [-f] [--hashpath DIR] [-v]\n"
        "             FILE.cas|FILE.p6t|FILE.hex|FILE.rom\n"
        "       p6run --rompath DIR\n";
    // Holds no status, since each row must give the same one.
    struct {
        std::vector<std::string> args;
        // The whole of standard error, so a second complaint, or one in another order, fails the
        // row.
        std::string err;
    } rows[] = {
        {{"--expect", "842A", "sum.cas"},
         "p6run: an expectation is ADDR=HEXBYTES, such as 842A=BA13, not 842A\n" + usage},
        {{"--expect", "842A=BA1", "sum.cas"},
         "p6run: the bytes of 842A=BA1 must be an even number of hex digits\n" + usage},
        {{"--expect", "10000=00", "sum.cas"},
         "p6run: --expect 10000=00: 10000 is not a 16-bit hex address; a name needs --symbols FILE\n" +
             usage},
        {{"--expect", "FFFF=0000", "sum.cas"}, "p6run: --expect FFFF=0000 runs past 0xFFFF\n" + usage},
        {{"--exit-port", "256", "sum.cas"}, "p6run: a port is 0 to 255 (0x00 to 0xFF), not 256\n" + usage},
        {{"--print-port", "0x3G", "sum.cas"}, "p6run: a port is 0 to 255 (0x00 to 0xFF), not 0x3G\n" + usage},
        {{"--exit-port", "", "sum.cas"}, "p6run: a port is 0 to 255 (0x00 to 0xFF), not \n" + usage},
        // Names: looked up in the symbol file, hex where it has none, the
        // nearest offered where it is neither.
        {{"--symbols", "csum.noi", "--expect", "_reslt=BA13", "sum.cas"},
         "p6run: --expect _reslt=BA13: _reslt is neither a 16-bit hex address nor a name in csum.noi; "
         "nearest: _result, _main, s__CODE\n" + usage},
        {{"--until-pc", "_done", "--symbols", "sum.sym", "sum.cas"},
         "p6run: --until-pc _done is neither a 16-bit hex address nor a name in sum.sym; nearest: "
         "done, main\n" + usage},
        {{"--symbols", "csum.noi", "--expect", "big=00", "sum.cas"},
         "p6run: --expect big=00: big is 0x12000 in csum.noi, past 0xFFFF\n" + usage},
        {{"--symbols", "notes.txt", "--expect", "x=00", "sum.cas"},
         "p6run: notes.txt holds no symbols: give the linker's .map or .noi file, or pasmo's symbol "
         "file\n"},
        {{"--symbols", "missing.map", "--expect", "x=00", "sum.cas"},
         "p6run: missing.map: No such file or directory\n"},
        {{"--pages", "5", "sum.cas"}, "p6run: the pages must be 1 to 4, not 5\n" + usage},
        {{"--machine", "pc8001", "sum.cas"},
         "p6run: the machine must be pc6001 or pc6001mk2, not pc8001\n" + usage},
        {{"-5", "--machine", "pc6001", "sum.cas"},
         "p6run: mode 5 is N66-BASIC, which only the pc6001mk2 has\n" + usage},
        {{"-1", "--pages", "3", "sum.cas"}, "p6run: mode 1 has only 1 or 2 pages, not 3\n" + usage},
        {{"--seconds", "1e3", "sum.cas"},
         "p6run: the seconds must be 0.1 to 3600, written as plain seconds such as 30 or 2.5, not "
         "1e3\n" + usage},
        {{"--keys", "IF A<B THEN\\r", "sum.cas"},
         "p6run: the keys hold '<', which MAME's PC-6001 keyboard cannot type\n" + usage},
        {{"--until-pc", "xyz", "sum.cas"},
         "p6run: --until-pc xyz is not a 16-bit hex address; a name needs --symbols FILE\n" + usage},
        {{"notes.txt"},
         "p6run: notes.txt is neither a cassette image, a P6T tape, an Intel HEX file nor a cartridge image\n"},
        {{"missing.cas"}, "p6run: missing.cas: No such file or directory\n"},
        // Bytes before the header are CLOAD's to pass over: the tape runs.
        {{"--mame", "no-such-mame", "junk.cas"},
         "p6run: no-such-mame is not a program that can be run: install MAME (Debian: apt-get "
         "install mame), or give --mame PATH\n"},
        {{"--run", "", "sum.cas"}, "p6run: --run takes one command, not empty and without line ends\n" + usage},
        {{"--json", "sum.cas", "sum.cas"},
         "p6run: sum.cas is the input sum.cas; it is left as it is: give --json another name\n"},
        {{"--mame", "no-such-mame", "sum.cas"},
         "p6run: no-such-mame is not a program that can be run: install MAME (Debian: apt-get "
         "install mame), or give --mame PATH\n"},
        // Outputs that could not be written are refused before MAME starts.
        {{"--json", "nowhere/run.json", "sum.cas"}, "p6run: nowhere/run.json: No such file or directory\n"},
        {{"--json", "same.out", "--snapshot", "same.out", "sum.cas"},
         "p6run: same.out is given to both --json and --snapshot: give each its own name\n"},
        {{"--json", "-", "--snapshot", "-", "sum.cas"},
         "p6run: the JSON and the picture cannot both go to standard output\n" + usage},
        {{}, "p6run: no input file given\n" + usage},
    };
    // The checks in the loop are EXPECTs, so one bad row does not hide the rows after it.
    for (const auto &row : rows) {
        // The last row has no arguments, and front() of an empty vector is undefined, hence the
        // test before it.
        SCOPED_TRACE(row.args.empty() ? "" : row.args.front());
        // Run in dir, which the relative names rely on: nowhere/run.json must fail because dir has
        // no such folder.
        RunResult run = runProgram(p6run, row.args, dir);
        EXPECT_EQ(run.status, 4);
        // Refusals belong on standard error alone; a script that reads the report must find
        // nothing here.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, row.err);
    }
    // Just the five files written above, in sorted order. A same.out or any other output would
    // show that p6run opened it before it refused.
    EXPECT_EQ(listDir(dir), std::vector<std::string>({"csum.noi", "junk.cas", "notes.txt", "sum.cas", "sum.sym"}));
    // A display that nothing serves is refused at once, as no display is.
    if (!underRunner()) {
        // A null pointer means that the variable was not set, which is not the same as empty; the
        // restoring code below relies on the difference.
        const char *display = std::getenv("DISPLAY"), *wayland = std::getenv("WAYLAND_DISPLAY");
        // Copied now, because setenv and unsetenv may invalidate the text that getenv points to.
        // Afterwards the pointers are only compared with null, not read.
        std::string keptDisplay = display != nullptr ? display : "", keptWayland = wayland != nullptr ? wayland : "";
        // Leaves DISPLAY alone to decide. With a Wayland display still set, the second case could
        // not expect "neither".
        unsetenv("WAYLAND_DISPLAY");
        struct {
            // Null stands for a variable that is not set, a state that no string can express.
            const char *display;
            std::string err;
        } displays[] = {
            {":4711", "p6run: --window: the display DISPLAY=:4711 does not open: no X server listens there; run "
                      "without --window, or where a display is\n"},
            {nullptr, "p6run: --window: there is no display to show a window on (neither DISPLAY nor "
                      "WAYLAND_DISPLAY is set); run without --window, or where a display is\n"},
        };
        for (const auto &d : displays) {
            // Each case sets or removes the variable itself, so nothing carries over from the case
            // before.
            if (d.display != nullptr)
                setenv("DISPLAY", d.display, 1);
            else
                unsetenv("DISPLAY");
            // The tape is good, so the display is the one thing left to refuse.
            RunResult run = runProgram(p6run, {"--window", "sum.cas"}, dir);
            // An EXPECT and not an ASSERT: the test must go on to restore the environment even
            // when this fails.
            EXPECT_EQ(run.status, 4);
            EXPECT_EQ(run.err, d.err);
        }
        // Puts back exactly what was there: an empty value is set again as empty, and a variable
        // that was not set is removed. Tests that run later in this process see the same
        // environment.
        if (display != nullptr)
            setenv("DISPLAY", keptDisplay.c_str(), 1);
        else
            unsetenv("DISPLAY");
        // Needs no else: the variable was removed above and nothing has set it since.
        if (wayland != nullptr)
            setenv("WAYLAND_DISPLAY", keptWayland.c_str(), 1);
    }
    removeTree(dir);
}

} // namespace
