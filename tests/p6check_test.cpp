// p6check on small cassette images built here, one row per kind of tape.
#include "reports.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <sys/stat.h>

namespace {

// Builds cassette images byte by byte, runs the p6check program on them as a child process and
// compares its exit status, printed report and JSON problem kinds with tables of expected values.
// The small builders below compose: a name, a jump block and code go into an image, which is then
// cut, joined or patched to show one defect. The later tests feed p6check with what p6tape and
// p6wav produce, so that the tools are held to agree with each other. Each test works in a scratch
// directory of its own and shares only the constants and builders defined here.
const std::string p6check = P6CHECK_BINARY;
const std::string p6tape = P6TAPE_BINARY;

// The nine bytes with a jump to the start address of the mode.
Bytes jumpTo(int start)
{
    // 0xC3 is the Z80's JP, and its address follows low byte first: for 0x841B the block is 0, 0,
    // 0, C3, 1B, 84, 0, 0, 0. The casts keep the low eight bits of each half.
    return {0, 0, 0, 0xC3, static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8), 0, 0, 0};
}

// Code with no zero byte in it, and the same with a run of zeros inside.
Bytes code(std::size_t length)
{
    // Setting bit 0 makes each byte odd and so never zero. The expected byte counts rest on this:
    // a zero at the end of the code would lengthen the closing run of zeros and move the address
    // where loading stops.
    Bytes bytes = pattern(length, 9);
    for (auto &b : bytes)
        b |= 1;
    return bytes;
}

// The zeros lie between two stretches of 20 non-zero bytes, so their number is exactly run. Nine
// must load through; ten must end the load at that point. With code from 0x841B the run starts 20
// bytes on, at 0x842F.
Bytes withZeros(std::size_t run)
{
    Bytes bytes = code(20);
    Bytes zeros(run, 0);
    append(zeros, code(20));
    append(bytes, zeros);
    return bytes;
}

// A tape name padded with zero bytes to its six.
std::string name(const char *text)
{
    // The name field of the header is six bytes with no terminator, so "GAME" gains two zeros and
    // "ABCDEF" fills it. A longer text would be cut to six by the same resize.
    std::string padded(text);
    padded.resize(6, '\0');
    return padded;
}

// The page is the high byte of the mode's text address as hex digits, and start must belong to the
// same mode, as "84" goes with 0x841B. Rows that want a mismatch call casImage themselves.
Bytes good(const char *page, int start) { return casImage(name("GAME"), page, jumpTo(start), code(40)); }

// Takes the image by value and shortens that copy. drop must not exceed the size, or the
// subtraction wraps. Dropping 5 from a good image leaves 7 of its 12 closing zeros, fewer than the
// ten that end a load.
Bytes cut(Bytes image, std::size_t drop)
{
    image.resize(image.size() - drop);
    return image;
}

// Leaves nine 0xD3 bytes where the header needs ten, so no header is found although all the rest
// of the tape is intact. The image must not be empty.
Bytes withoutFirstByte(const Bytes &image) { return Bytes(image.begin() + 1, image.end()); }

// A BASIC program from elsewhere: 10 PRINT, at 0x8401 with its link word,
// and the end of the program text.
Bytes foreign()
{
    Bytes image(10, 0xD3);
    append(image, {'H', 'E', 'L', 'L', 'O', 0});
    append(image, {0x08, 0x84, 0x0A, 0x00, 0x91, 0x00, 0x00, 0x00});
    // Together with the three zeros before them these make fifteen, and the load stops at the
    // tenth. The five bytes up to 0x91 plus ten zeros give the 15 bytes at 0x8401-0x840F that the
    // report must show.
    append(image, Bytes(12, 0));
    return image;
}

// Two tapes one after the other, as cat would join them.
Bytes joined(const Bytes &first, const Bytes &second)
{
    // Nothing is put between the two, so the second starts at an offset equal to the size of the
    // first. A good image is 94 bytes long, hence "file offset 94" in the reports; three stray
    // bytes in between make it 97.
    Bytes both = first;
    append(both, second);
    return both;
}

// A BASIC program saved from 0x8401: each line its link word, number,
// text and closing zero, then the zero link that ends the text. A broken
// copy has one byte of the second link changed.
struct BasicLine {
    // Written to the tape as two bytes, low one first. Numbers may be given in falling order,
    // which one row does to provoke the complaint about it.
    int number;
    // The text as BASIC keeps it, with keywords as single bytes from 0x80 up, and without the
    // closing zero, which basicTape adds.
    std::string text;
};

// damage is added to the link of the second line only, so it has no effect on a tape of one line.
// It must be small enough not to carry into the high byte if just one byte is to change.
Bytes basicTape(const std::vector<BasicLine> &lines, int damage = 0)
{
    Bytes tape(10, 0xD3);
    append(tape, {'B', 'A', 'S', 0, 0, 0});
    long address = 0x8401;
    for (std::size_t i = 0; i < lines.size(); i++) {
        // The link points just past the line: two bytes of link, two of number, the text and its
        // zero. The first of threeLines has 5 characters, so it leads from 0x8401 to 0x840B; the
        // second has 10 and leads to 0x841A.
        long next = address + 4 + static_cast<long>(lines[i].text.size()) + 1;
        // With damage 3 the second link of threeLines becomes 0x841D instead of 0x841A. That line
        // starts at file offset 16 + 10 = 26, the place the report names.
        long link = i == 1 ? next + damage : next;
        append(tape, {static_cast<uint8_t>(link), static_cast<uint8_t>(link >> 8),
                      static_cast<uint8_t>(lines[i].number), static_cast<uint8_t>(lines[i].number >> 8)});
        append(tape, Bytes(lines[i].text.begin(), lines[i].text.end()));
        tape.push_back(0);
        // Goes on from the true address, not from the damaged link, so the lines after a broken
        // one are still correct and the report has a single problem to name.
        address = next;
    }
    // Two of these are the zero link that ends the program. With the closing zero of the last line
    // the run is thirteen long, more than the ten that end a load.
    append(tape, Bytes(12, 0));
    return tape;
}

// Shared by the intact and the damaged rows, whose expected offsets depend on these exact lengths.
// A hex escape swallows all hex digits after it, so the character following each one here must not
// be such a digit.
const std::vector<BasicLine> threeLines = {{10, "\x91\"HI\""}, {20, "\x81 I=1 TO 9"}, {30, "\x82"}};

// A one-line loader as another tool writes it: the link word of mode 1's
// own text start.
Bytes otherToolsLoader(int start)
{
    // The start address is a parameter so that the same loader can be given a jump that fits its
    // mode, 0xC41B, or one that belongs to mode 2, 0x841B.
    Bytes tape = casImage(name("OTHER"), "C4", jumpTo(start), code(40));
    // Ten header bytes and six of name come first, so offsets 16 and 17 are the low and high byte
    // of the first link. It becomes 0xC40D; the rest of the loader line stays as casImage made it.
    tape[16] = 0x0D;
    tape[17] = 0xC4;
    return tape;
}

// Code built for mode 1 and converted for mode 2: the gap up to it is zero.
Bytes mode1AsMode2()
{
    // The distance between the two code areas is 0x4000, so 16384 zeros come first. If all of it
    // loaded, the code would lie at 0xC41B where the jump leads, but the zeros end the load long
    // before that.
    Bytes gap(0xC41B - 0x841B, 0);
    append(gap, code(40));
    return casImage(name("WRONG"), "84", jumpTo(0xC41B), gap);
}

// A mode 2 program that reaches past 0xFFFF.
Bytes overTheTop() { return casImage(name("TOP"), "84", jumpTo(0x841B), code(0x10100 - 0x841B)); }

Bytes hexText()
{
    // One data record for the nine bytes at 0x0100 and the standard end-of-file record. The image
    // is plain text and contains no 0xD3, so p6check finds no header and must recognise the format
    // for its hint.
    std::string text = hexRecord(0x0100, jumpTo(0x841B)) + ":00000001FF\n";
    return Bytes(text.begin(), text.end());
}

// Bytes in front of a tape, which CLOAD passes over on its way to the header.
Bytes behind(const Bytes &junk, const Bytes &tape)
{
    // The junk must not count towards the header's ten marks. One row puts five 0xD3 and then two
    // other bytes in front, and the report must still count exactly 7 bytes passed over.
    Bytes out = junk;
    append(out, tape);
    return out;
}

// One row of the table, filled by position. Rows that expect no problem leave out kinds, and the
// empty default then demands that the JSON names none.
struct CheckCase {
    const char *what;
    // The whole content of tape.cas, in memory until the test writes it out, so a row needs no
    // file of its own.
    Bytes image;
    // Expected from both runs, the printed report and the JSON: 0 when the tape will load and
    // start, 1 when it has a problem.
    int status;
    std::vector<std::string> lines; // each must appear in the report
    std::vector<std::string> kinds = {}; // of its problems, in the JSON
};

// Kept above the table because namespace-scope objects of one source file are initialised in order
// of definition. The rows copy these strings, so a definition further down would be read before it
// was constructed. The same holds for threeLines.
const std::string loads = "  verdict: will load completely and start";
// Has no line end, so rows can append " (1 problem)" to pin the count. Since lines are matched as
// substrings, a row using it bare accepts more than one problem.
const std::string fails = "  verdict: will NOT load completely and start";

// The expected numbers follow from the layout: 16 bytes of header and name, 17 of loader line, 9
// of jump block, the code, 12 zeros. With 40 bytes of code that is 94 in the file. CLOAD stores 17
// + 9 + 40 and ten of the zeros, 76 bytes, which from 0x8401 ends at 0x844C. Changing the code
// length in good, or the layout, moves the offsets and addresses in many rows.
const CheckCase cases[] = {
    {"mode 1", good("C4", 0xC41B), 0,
     {"  tape name: \"GAME\" (CLOAD or CLOAD\"GAME\" loads it)",
      "  loader: 10 EXEC &HC412 -> mode 1, entry 0xC412",
      "  CLOAD stores 76 bytes at 0xC401-0xC44C", "  entry: jumps to 0xC41B",
      "  How Many Pages?: answer 1 or 2 (the 16 KiB machine has no more)", loads}},
    {"mode 1 past the two-page text area", casImage(name("M1"), "C4", jumpTo(0xC41B),
                                                     code(0xE100 - 0xC41B)), 0,
     {"  How Many Pages?: answer 1 (the 16 KiB machine has no more)", loads}},
    {"code for mode 2 converted for mode 1", casImage(name("WRONG"), "C4", jumpTo(0x841B), {}), 1,
     {"  CLOAD stores 34 bytes at 0xC401-0xC422",
      "  problem: the jump at the entry leads to 0x841B, outside the loaded program "
      "(0xC401-0xC418), where nothing was loaded; it lies in mode 2's code area (from 0x841B): "
      "the program was built for mode 2, so convert it with p6tape -2, or build it for 0xC41B.",
      fails + " (1 problem)"}, {"entry-outside"}},
    {"two files on one tape", joined(good("84", 0x841B), casImage(name("DATA"), "84",
                                                                   jumpTo(0x841B), code(8))), 0,
     {"  file 1 of 2, at file offset 0:\n  tape name: \"GAME\"",
      "  file 2 of 2, at file offset 94:\n  tape name: \"DATA\"",
      "  CLOAD stores 44 bytes at 0x8401-0x842C", loads}},
    // Bytes appended to a whole tape are no part of it, and keep nothing
    // from loading; a zero run inside a program is followed by an end run.
    {"a tape with bytes appended", joined(good("84", 0x841B), {1, 2, 3}), 0,
     {"  note: 3 non-zero bytes after the end of the file, from file offset 94, are not part of "
      "any file; CLOAD never reads them.",
      loads}},
    {"a second file for another mode, behind bytes that are lost",
     joined(joined(good("84", 0x841B), {1, 2, 3}), good("80", 0x801B)), 1,
     {"  file 2 of 2, at file offset 97:",
      "  problem: the loader of file 2 is for mode 5, but the tape is started in mode 2, where "
      "CLOAD puts this file's text at 0x8401 and its code lands at the wrong address: convert "
      "it for mode 2 (p6tape -2).",
      fails + " (1 problem)"}, {"loader-other-mode"}},
    {"a second file cut inside its header", joined(good("84", 0x841B), Bytes(12, 0xD3)), 1,
     {"  problem: the tape ends inside the header of its file 2, before the name is complete",
      fails + " (1 problem)"}, {"header-cut"}},
    {"a program that runs off the top of memory", overTheTop(), 1,
     {"  CLOAD stores 32009 bytes at 0x8401-0xFFFF",
      "  problem: the program runs past the end of memory (0xFFFF): 256 bytes fall off the top, "
      "and only 31743 fit from 0x8401. Make it smaller.",
      fails + " (1 problem)"}, {"past-top"}},
    {"an Intel HEX file given by mistake", hexText(), 1,
     {"  problem: no tape header",
      "  hint: this is an Intel HEX file; convert it first: p6tape tape.cas", fails}, {"no-header"}},
    {"mode 2", good("84", 0x841B), 0,
     {"  loader: 10 EXEC &H8412 -> mode 2, entry 0x8412",
      "  CLOAD stores 76 bytes at 0x8401-0x844C", "  How Many Pages?: answer 1, 2, 3 or 4",
      loads}},
    {"mode 5", good("80", 0x801B), 0,
     {"  loader: 10 EXEC &H8012 -> mode 5, entry 0x8012",
      "  How Many Pages?: answer 1 or 2 (with 3 or 4 BASIC moves up and the code lands at the "
      "wrong address)",
      loads}},
    {"nine zeros inside the code", casImage(name("NINE"), "84", jumpTo(0x841B), withZeros(9)), 0,
     {"  CLOAD stores 85 bytes at 0x8401-0x8455", loads}},
    {"ten zeros inside the code", casImage(name("TEN"), "84", jumpTo(0x841B), withZeros(10)), 1,
     {"  CLOAD stores 56 bytes at 0x8401-0x8438",
      "  problem: loading stops early: CLOAD takes ten zero bytes in a row as the end of the "
      "program, and there is such a run at 0x842F (file offset 62). The 20 non-zero bytes after "
      "it are never loaded.",
      fails + " (1 problem)"}, {"zero-run-inside"}},
    // The nine bytes missing from the HEX file are the cause, not the zeros.
    {"an empty nine-byte block", casImage(name("EMPTY"), "84", Bytes(9), code(40)), 1,
     {"  problem: nothing to run: the nine bytes at 0x0100-0x0108 of the HEX file are all zero, "
      "so the entry 0x8412 holds no jump, and with the end of the loader line they make ten "
      "zeros in a row, which end CLOAD before the program.",
      fails + " (1 problem)"}, {"block-missing"}},
    {"no program at all", casImage(name("NONE"), "84", Bytes(9), {}), 1,
     {"  problem: the tape holds no program: behind the loader line there are only zeros and "
      "the RET that p6tape adds",
      fails + " (1 problem)"}, {"no-program"}},
    {"code for mode 1 converted for mode 2", mode1AsMode2(), 1,
     {"  problem: the jump at the entry leads to 0xC41B, outside the loaded program "
      "(0x8401-0x8418), where nothing was loaded; it lies in mode 1's code area (from 0xC41B): "
      "the program was built for mode 1, so convert it with p6tape -1, or build it for 0x841B "
      "(the zeros up to that code are what ends CLOAD early).",
      fails + " (1 problem)"}, {"entry-outside"}},
    {"a loader with mode 1's own link word", otherToolsLoader(0xC41B), 0,
     {"  loader: 10 EXEC &HC412 -> mode 1, entry 0xC412",
      "  machine: a 16 KiB PC-6001, or a mkII (or later) in mode 1", loads}},
    {"the same loader with a jump for mode 2", otherToolsLoader(0x841B), 1,
     {"it lies in mode 2's code area (from 0x841B): the program was built for mode 2",
      fails + " (1 problem)"}, {"entry-outside"}},
    {"a program up to 0xFFFF", casImage(name("FULL"), "84", jumpTo(0x841B), code(0x10000 - 0x841B)),
     1,
     {"  problem: the program reaches 0xFFFF, past the end of BASIC's text area with every "
      "answer to \"How Many Pages?\" (0xF9FF at most, with 1 page). Make it smaller.",
      fails + " (1 problem)"}, {"text-area-full"}},
    {"an intact BASIC program", basicTape(threeLines), 0,
     {"  a BASIC program: 3 lines, from line 10 to line 30 (text from 0x8401, as its first link "
      "word says)",
      "  BASIC: N60-BASIC, for modes 1 and 2 (CLOAD relinks it where the mode's text begins), and mode 5 as "
      "well; started in mode 2",
      "  listing: p6bas tape.cas", loads}},
    // Saved in mode 5, it is started there: it may use the mkII's ports.
    {"a BASIC program saved in mode 5", []() {
         Bytes tape = basicTape({{10, "\x80"}});
         // Only the high byte changes, so the link goes from 0x8407 to 0x8007. That is still the
         // end of this six-byte line, now counted from 0x8001, so the tape stays intact and merely
         // belongs to another mode.
         tape[17] = 0x80; // the link of mode 5's text
         return tape;
     }(),
     0,
     {"  BASIC: N60-BASIC's keywords only, saved in mode 5 and started there; it loads in modes 1 and 2 as well",
      "  machine: PC-6001mkII or later in mode 5 (N66-BASIC)", loads}},
    {"a BASIC program with a broken link", basicTape(threeLines, 3), 1,
     {"  problem: the BASIC program is damaged at line 20 (file offset 26): its link word says "
      "0x841D, which is not just past the end of that line.",
      fails + " (1 problem)"}, {"link-broken"}},
    {"a BASIC program whose line numbers fall",
     basicTape({{10, "\x91"}, {30, "\x91"}, {20, "\x82"}}), 1,
     {"  problem: the BASIC program is damaged at file offset 30: line 20 follows line 30, and "
      "line numbers must rise.",
      fails + " (1 problem)"}, {"line-numbers-fall"}},
    {"the jump replaced by zeros but a RET left",
     casImage(name("RET"), "84", {1, 2, 3, 0, 0, 0, 0, 0, 0}, code(40)), 1,
     {"  problem: nothing to run", fails + " (1 problem)"}, {"nothing-to-run"}},
    {"no header", withoutFirstByte(good("84", 0x841B)), 1, {"  problem: no tape header", fails}, {"no-header"}},
    {"an empty file", {}, 1, {"  problem: no tape header", fails}, {"no-header"}},
    {"a tail cut to seven zeros", cut(good("84", 0x841B), 5), 1,
     {"  problem: the tape ends without ten zero bytes in a row", "?TR Error", fails}, {"end-run-missing"}},
    {"a name of six characters", casImage(name("ABCDEF"), "84", jumpTo(0x841B), code(40)), 0,
     {"  tape name: \"ABCDEF\" (CLOAD or CLOAD\"ABCDEF\" loads it)", loads}},
    {"a name that cannot be typed", casImage(name("A\x01" "B"), "84", jumpTo(0x841B), code(4)),
     0, {"  tape name: \"A\\x01B\" (plain CLOAD loads it; CLOAD\"...\" cannot name it)", loads}},
    {"a data file after a machine-code file", joined(good("84", 0x841B), dataFile(0x82, 0xB7)), 0,
     {"  data: no BASIC program, but bytes for the program before it to read",
      "  note: holds data, not a BASIC program: its first link word, 0xB782, points into no text area.", loads}},
    {"a damaged BASIC program after a machine-code file", joined(good("84", 0x841B), dataFile(0x10, 0x84)), 1,
     {"  problem: the BASIC program is damaged at line", fails}, {"link-broken"}},
    {"a program from another tool", foreign(), 0,
     {"  tape name: \"HELLO\"",
      "  a BASIC program: 1 line, line 10 (text from 0x8401, as its first link word says)",
      "  CLOAD stores 15 bytes at 0x8401-0x840F", loads}},
    {"a mode 5 program that passes the two-page text area",
     casImage(name("BIG"), "80", jumpTo(0x801B), code(0xE100 - 0x801B)), 0,
     {"  How Many Pages?: answer 1 or 2 (with 3 or 4", loads}},
    {"a program that passes BASIC's text area",
     casImage(name("HUGE"), "80", jumpTo(0x801B), code(0xFB00 - 0x801B)), 1,
     {"  problem: the program reaches 0xFAFF, past the end of BASIC's text area", fails}, {"text-area-full"}},
    {"four zeros before the header", behind(Bytes(4, 0), good("84", 0x841B)), 0,
     {"  note: 4 bytes before the header are passed over: CLOAD waits for the header's ten 0xD3 "
      "bytes and reads on from there.",
      "  loader: 10 EXEC &H8412 -> mode 2", loads}},
    {"noise before the header", behind({0xFF, 0x12, 0x34}, good("84", 0x841B)), 0,
     {"  note: 3 bytes before the header are passed over", loads}},
    {"a thousand U before a BASIC program", behind(Bytes(1000, 'U'), basicTape(threeLines)), 0,
     {"  note: 1000 bytes before the header are passed over", "  a BASIC program: 3 lines", loads}},
    {"a broken mark before the header", behind({0xD3, 0xD3, 0xD3, 0xD3, 0xD3, 0, 0x11}, good("84", 0x841B)),
     0, {"  note: 7 bytes before the header are passed over", loads}},
    {"a BASIC program that shows page 2", basicTape({{10, " 1,2,2"}}), 0,
     {"  How Many Pages?: answer 2, 3 or 4 (it needs 2 pages: line 10 names page 2)", loads}},
    {"a BASIC program that pokes into page 3", basicTape({{10, "&HC000,1"}}), 0,
     {"  How Many Pages?: answer 3 or 4 (it needs 3 pages: line 10 names page 3)", loads}},
    {"a BASIC program of mode 5", basicTape({{10, "¬(9,9),5"}, {20, ""}}), 0,
     {"  BASIC: mode 5's N66-BASIC (it uses CIRCLE, line 10); started in mode 5",
      "  machine: PC-6001mkII or later in mode 5 (N66-BASIC)", loads}},
    {"a BASIC program saved in mode 1", []() {
         Bytes tape = basicTape({{10, "\x80"}});
         // Turns the link 0x8407 into 0xC407, the end of the same six-byte line when the text
         // begins at 0xC401. p6check must take the mode from this address.
         tape[17] = 0xC4; // the link of mode 1's text
         return tape;
     }(),
     0, {"started in mode 1", "  machine: a 16 KiB PC-6001", "  How Many Pages?: answer 1 or 2 (the 16 KiB machine has no more)", loads}},
    {"a 16 KiB BASIC program that needs page 3", []() {
         Bytes tape = basicTape({{10, "\x9F 3,3,3"}});
         // The line is 12 bytes long, so its link goes from 0x840D to 0xC40D and stays consistent.
         // The only problem left is the page number, which is more than mode 1 has.
         tape[17] = 0xC4;
         return tape;
     }(),
     1,
     {"  problem: the program needs 3 pages (SCREEN in line 10 names page 3), and mode 1 has only 2", fails}, {"needs-more-pages"}},
};

// A plain substring search, so an expected text may be the start or the middle of a report line.
// One with a line break inside also pins that two lines follow each other.
bool contains(const std::string &text, const std::string &line)
{
    return text.find(line) != std::string::npos;
}

// The checks in the loop are EXPECT, not ASSERT, so one failing row does not hide the rows after
// it, and SCOPED_TRACE names the row in the failure message.
TEST(P6checkTest, EachTapeGetsItsReportAndStatus)
{
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = makeScratchDir();
        // Built from iterators, so the string keeps the zero bytes; building it from a C string
        // would end at the first of them.
        writeFile(dir + "/tape.cas", std::string(c.image.begin(), c.image.end()));

        RunResult run = runProgram(p6check, {"tape.cas"}, dir);

        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, "");
        // The report must open with the file name as it was given and a line end, nine characters
        // together.
        EXPECT_EQ(run.out.substr(0, 9), "tape.cas\n");
        for (const auto &line : c.lines)
            EXPECT_TRUE(contains(run.out, line)) << "missing: " << line << "\nin:\n" << run.out;
        // The second run on the same file shows that the JSON form gives the same exit status. "-"
        // sends it to standard output, where jsonKinds reads it.
        RunResult json = runProgram(p6check, {"--json", "-", "tape.cas"}, dir);
        EXPECT_EQ(json.status, c.status);
        // Compares the whole list, so an extra problem fails the row even if the lines it looks
        // for are all present in the printed report.
        EXPECT_EQ(jsonKinds(json.out), c.kinds) << json.out;
        removeTree(dir);
    }
}

TEST(P6checkTest, StatusOfSeveralFilesIsTheWorst)
{
    std::string dir = makeScratchDir();
    Bytes ok = good("84", 0x841B);
    // Five zeros fewer leave a run of seven, so this tape is readable but will not load: status 1,
    // as opposed to the 2 of a file that cannot be read.
    Bytes bad = cut(ok, 5);
    writeFile(dir + "/ok.cas", std::string(ok.begin(), ok.end()));
    writeFile(dir + "/bad.cas", std::string(bad.begin(), bad.end()));
    // Named like a tape, so that the folder itself and not its name is what p6check has to turn
    // down.
    mkdir((dir + "/folder.cas").c_str(), 0755);

    // Both orders of good and bad are tried, so taking just the first or the last status would
    // fail one of them. A missing file gives 2 even when a bad tape follows it, and so does a call
    // with no file at all.
    struct {
        std::vector<std::string> files;
        int status;
    } rows[] = {
        {{"ok.cas", "ok.cas"}, 0},
        {{"ok.cas", "bad.cas"}, 1},
        {{"bad.cas", "ok.cas"}, 1},
        {{"missing.cas", "bad.cas"}, 2},
        {{"folder.cas"}, 2},
        {{}, 2},
    };
    for (const auto &row : rows) {
        RunResult run = runProgram(p6check, row.files, dir);
        EXPECT_EQ(run.status, row.status) << run.out;
    }
    RunResult missing = runProgram(p6check, {"missing.cas"}, dir);
    // The failure is told twice: standard output gets a line in the place of the report, and
    // standard error gets the program's name and the system's own reason.
    EXPECT_EQ(missing.out, "missing.cas: cannot open the file\n");
    EXPECT_EQ(missing.err, "p6check: missing.cas: No such file or directory\n");
    // Windows will not even open a folder.
    RunResult folder = runProgram(p6check, {"folder.cas"}, dir);
    // The build run under the runner fails when opening the folder, the other only when reading
    // from it, so the wording of both streams depends on where the test runs.
    EXPECT_EQ(folder.out, underRunner() ? "folder.cas: cannot open the file\n"
                                        : "folder.cas: cannot read the file\n");
    EXPECT_EQ(folder.err, underRunner() ? "p6check: folder.cas: Permission denied\n"
                                        : "p6check: folder.cas: Is a directory\n");
    removeTree(dir);
}

// What p6tape writes, p6check must accept, and a gap in the HEX file that
// leaves ten zeros on the tape it must catch.
TEST(P6checkTest, AgreesWithWhatP6tapeWrites)
{
    std::string dir = makeScratchDir();
    // The jump block sits at 0x0100 in the HEX file, apart from the code, and p6tape has to move
    // it to behind the loader line. All three files share it.
    std::string block = hexRecord(0x0100, jumpTo(0x841B));
    writeFile(dir + "/whole.hex", block + hexRecord(0x841B, code(32)));
    // The first 16 bytes end at 0x842A and the next start at 0x8435, which leaves the ten
    // addresses 0x842B-0x8434 without data: just enough zeros to end the load.
    writeFile(dir + "/gap.hex",
              block + hexRecord(0x841B, code(16)) + hexRecord(0x841B + 16 + 10, code(16)));
    // One address fewer is left open. Nine zeros between non-zero bytes do not end a load, so this
    // file marks the other side of the limit.
    writeFile(dir + "/small-gap.hex",
              block + hexRecord(0x841B, code(16)) + hexRecord(0x841B + 16 + 9, code(16)));
    struct {
        const char *hex;
        int status;
    } rows[] = {{"whole.hex", 0}, {"gap.hex", 1}, {"small-gap.hex", 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.hex);
        // Each row overwrites the same out.cas. If p6tape failed and the loop went on, p6check
        // would judge the tape of the row before, hence ASSERT.
        ASSERT_EQ(runProgram(p6tape, {"-o", "out.cas", row.hex}, dir).status, 0);
        RunResult run = runProgram(p6check, {"out.cas"}, dir);
        EXPECT_EQ(run.status, row.status) << run.out;
    }
    removeTree(dir);
}

} // namespace

namespace {

const std::string p6wav = P6WAV_BINARY;

// What p6wav writes, p6check decodes as the machine would; one row per way
// a recording can be made or go wrong.
TEST(P6checkTest, JudgesWavRecordings)
{
    std::string dir = makeScratchDir();
    // The one intact tape from which nearly all recordings here are made. It decodes to 94 bytes,
    // and any other result in a row comes from what was done to the audio.
    Bytes tape = good("84", 0x841B);
    writeFile(dir + "/game.cas", std::string(tape.begin(), tape.end()));
    ASSERT_EQ(runProgram(p6wav, {"game.cas", "-o", "game.wav"}, dir).status, 0);
    ASSERT_EQ(runProgram(p6wav, {"-i", "game.cas", "-o", "inverted.wav"}, dir).status, 0);
    // Eight bits at 11025 Hz gives less than five samples to a cycle of 2400 Hz, close to the four
    // that p6check asks for.
    ASSERT_EQ(runProgram(p6wav, {"-r", "11025", "-b", "8", "game.cas", "-o", "small.wav"}, dir).status, 0);
    std::string wav = readFile(dir + "/game.wav");
    std::string adpcm = wav;
    // Offset 20 of a WAV file with the usual 44-byte header is the low byte of the format tag,
    // where 1 is PCM and 0x11 is IMA ADPCM. The samples stay as they were; the tag alone must be
    // enough to turn the file down.
    adpcm[20] = 0x11;
    writeFile(dir + "/adpcm.wav", adpcm);
    // Keeps the header and the length and sets the samples to zero, which is silence in signed
    // 16-bit audio. The file is valid, but there is no tone to decode.
    std::string silent = wav.substr(0, 44) + std::string(wav.size() - 44, '\0');
    writeFile(dir + "/silent.wav", silent);
    // A hole of 30 ms in the data, and the file cut there.
    std::size_t at = 44 + 2 * static_cast<std::size_t>(4.9 * 44100);
    std::string hole = wav;
    // 30 ms at 44100 Hz are 1323 samples of two bytes. Both ends are a whole number of samples
    // behind the 44-byte header, so the samples after the hole keep their byte order.
    std::fill(hole.begin() + static_cast<long>(at), hole.begin() + static_cast<long>(at + 2 * 1323), '\0');
    writeFile(dir + "/hole.wav", hole);
    // Ends where the hole would begin but keeps the header, whose data size still covers the full
    // recording. That difference is how p6check can tell that the file was cut short.
    writeFile(dir + "/cut.wav", wav.substr(0, at));
    char promised[80];
    // The promised length is computed from the file, since it depends on how much leader and
    // trailer p6wav writes. The time held is fixed by the cut at 4.9 s.
    std::snprintf(promised, sizeof promised, "its header promises %.1f s of audio, the file holds 4.9 s",
                  static_cast<double>(wav.size() - 44) / 2 / 44100);
    // The format fields take 16 bytes from offset 20, so at 30 bytes only ten of them are there.
    writeFile(dir + "/cutfmt.wav", wav.substr(0, 30));
    // Returns a changed copy and leaves wav as it is for the next call. The bytes go to successive
    // offsets, low byte first as WAV stores its numbers, and the file does not grow.
    auto patched = [&](std::size_t offset, std::initializer_list<unsigned char> bytes) {
        std::string copy = wav;
        for (unsigned char b : bytes)
            copy[offset++] = static_cast<char>(b);
        return copy;
    };
    // Offset 34 is the number of bits in a sample. The size of a sample frame is left at two
    // bytes, which is why the report speaks of 12 bits in 16.
    writeFile(dir + "/twelve.wav", patched(34, {12, 0}));
    // Offset 24 is the sample rate: 0x1F40 is 8000. That is below the 9600 Hz that four samples a
    // cycle of 2400 Hz need, but still a rate p6rec reads, so the hint must appear.
    writeFile(dir + "/slow.wav", patched(24, {0x40, 0x1F, 0, 0}));
    // 0x1770 is 6000 Hz, too low for p6rec as well, so here the hint must be absent.
    writeFile(dir + "/slower.wav", patched(24, {0x70, 0x17, 0, 0}));
    // Too short to hold a P6T footer, though it begins as one.
    writeFile(dir + "/eight.p6t", std::string("P6\x02\x00\xd3\xd3\x00\x60", 8));
    writeFile(dir + "/nochannels.wav", patched(22, {0, 0}));
    ASSERT_EQ(runProgram(p6wav, {"--level", "5", "game.cas", "-o", "quiet.wav"}, dir).status, 0);
    Bytes damaged = basicTape(threeLines, 3);
    writeFile(dir + "/basic.cas", std::string(damaged.begin(), damaged.end()));
    // No output name is given: the recording is expected as basic.wav beside the tape, and the
    // table below reads it under that name.
    ASSERT_EQ(runProgram(p6wav, {"basic.cas"}, dir).status, 0);
    const std::string notJudged = "  (what follows from the bytes the damage lost is not judged)\n";
    // After the tape, carrier and a start bit that no byte follows: where
    // CLOAD has stopped reading.
    std::string after = wav;
    {
        std::string tail;
        // Appends count square-wave cycles as 16-bit samples, the first half of each low and the
        // second high. At 2400 Hz a cycle is 18.375 samples; rounding each start from c * n makes
        // cycles of 18 or 19 samples and keeps the error from adding up.
        auto cycles = [&](double hz, int count) {
            double n = 44100 / hz;
            for (int c = 0; c < count; c++)
                for (long i = std::lround(c * n); i < std::lround((c + 1) * n); i++) {
                    int16_t v = i - std::lround(c * n) < n / 2 ? -29000 : 29000;
                    // WAV samples are stored low byte first, whatever the byte order of the host.
                    tail += static_cast<char>(v & 0xFF);
                    tail += static_cast<char>((v >> 8) & 0xFF);
                }
        };
        // 600 cycles of 2400 Hz are a quarter of a second of carrier. The single 1200 Hz cycle
        // after it is the start bit, and six more short cycles are too few to make up a byte.
        cycles(2400, 600);
        cycles(1200, 1);
        cycles(2400, 6);
        // 44100 zero bytes are 22050 samples, half a second of silence in which the begun byte
        // breaks off.
        tail += std::string(44100, '\0');
        after += tail;
        // The header has to be told of the added audio, or it would lie outside the data chunk and
        // go unread, and the row would test nothing.
        uint32_t data = static_cast<uint32_t>(after.size() - 44);
        for (int i = 0; i < 4; i++) {
            // Offset 40 holds the size of the data and offset 4 the size of all that follows the
            // first eight bytes, which is the data and 44 - 8 = 36 bytes of header.
            after[40 + static_cast<std::size_t>(i)] = static_cast<char>(data >> (8 * i));
            after[4 + static_cast<std::size_t>(i)] = static_cast<char>((data + 36) >> (8 * i));
        }
    }
    writeFile(dir + "/after.wav", after);

    // Defined only after the files are written because one row uses the text in promised. Unlike
    // CheckCase it has no JSON kinds, but it lists texts that must not appear.
    struct {
        const char *file;
        int status;
        std::vector<std::string> lines;
        // Guards against blaming the wrong cause, such as a fault in the program when the audio
        // lost its bytes. Rows that leave it out make no such demand.
        std::vector<std::string> absent = {};
    } rows[] = {
        {"game.wav", 0,
         {"game.wav\n  WAV: 44100 Hz, 16-bit PCM, mono, ",
          "  level: peak -0.9 dBFS (90 % of full scale)\n",
          "  decoded: 94 bytes, in the phase p6wav writes (falling edges)\n",
          "  tones: 2400 Hz and 1",
          "  carrier: 3.50 s before byte 0 (leader), 0.50 s before byte 16\n",
          "  tape name: \"GAME\"", loads}},
        {"small.wav", 0, {"  WAV: 11025 Hz, 8-bit PCM, mono, ", "  decoded: 94 bytes", loads}},
        {"after.wav", 0, {"  decoded: 94 bytes", loads}, {"problem"}},
        {"inverted.wav", 1,
         {"  decoded: 94 bytes, only with the phase inverted (rising edges)\n",
          "  problem: the audio decodes only with its phase inverted: it loads only where the "
          "playback chain turns the signal upside down (what p6wav -i makes for such a chain).",
          fails + " (1 problem)"}},
        // Damage in the audio is blamed on the audio, not on the program.
        {"hole.wav", 1,
         {"  problem: the recording is damaged at 4.9", "decoding broke off in the middle of byte ",
          notJudged,
          // The rescue decoder reads past the hole, and says which bytes it hit.
          "  hint: the machine may not load this recording as it is; p6rec can recover it, all but ",
          " bytes to check: p6rec hole.wav\n"},
         {"the tape ends without ten zero bytes", "nothing to run", "loading stops early"}},
        {"cut.wav", 1,
         {std::string("  problem: the WAV file is cut short: ") + promised, notJudged},
         {"the tape ends without ten zero bytes"}},
        {"cutfmt.wav", 1, {"cutfmt.wav: the WAV file's format chunk is cut short\n"}},
        {"twelve.wav", 0, {"  WAV: 44100 Hz, 12-bit in 16 PCM, mono, ", loads}},
        {"slow.wav", 1,
         {"slow.wav: the WAV file's rate, 8000 Hz, is too low to hear the 2400 Hz tone as the machine "
          "does, which needs 9600 Hz or more (four samples a cycle): record it again at 44100 Hz\n"
          "  hint: p6rec reads recordings from 8000 Hz: p6rec slow.wav\n"}},
        // Under what p6rec reads, only the machine's need is said.
        {"slower.wav", 1, {"the WAV file's rate, 6000 Hz, is too low to hear the 2400 Hz tone as"}, {"hint"}},
        {"eight.p6t", 1, {"  problem: no tape header: "}, {"P6T"}},
        {"nochannels.wav", 1,
         {"nochannels.wav: the WAV file's format chunk gives 0 channels: the file is broken\n"},
         {"sox"}},
        // A place on the tape is also a time in the recording.
        {"basic.wav", 1,
         {"  problem: the BASIC program is damaged at line 20 (file offset 26, 4.76 s into the "
          "recording): its link word says 0x841D"}},
        {"quiet.wav", 0,
         {"  level: peak -26.0 dBFS (5 % of full scale)\n",
          "  note: the level is low (peak 5 % of full scale): the player's volume must make up "
          "for it, or the machine hears nothing\n",
          loads}},
        {"adpcm.wav", 1,
         {"adpcm.wav: the WAV file holds IMA ADPCM audio, not PCM; convert it first, for example "
          "with sox IN.wav -e signed -b 16 OUT.wav\n"}},
        {"silent.wav", 1, {"  decoded: 0 bytes", "  problem: no tape header", fails}, {"hint:"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        RunResult run = runProgram(p6check, {row.file}, dir);
        EXPECT_EQ(run.status, row.status);
        for (const auto &line : row.lines)
            EXPECT_TRUE(contains(run.out, line)) << "missing: " << line << "\nin:\n" << run.out;
        for (const auto &line : row.absent)
            EXPECT_FALSE(contains(run.out, line)) << "wrongly: " << line << "\nin:\n" << run.out;
    }
    // Through a pipe, which can be read only once, recordings and tapes alike.
    if (!underRunner()) {
        // A pipe cannot be rewound, so p6check has to tell a recording from a tape and decode it
        // from what it has read once. Both forms must then give the same 76 bytes.
        for (const char *file : {"game.wav", "game.cas"}) {
            SCOPED_TRACE(std::string("a pipe from ") + file);
            RunResult run = runProgram(
                "/bin/sh", {"-c", std::string("cat ") + file + " | \"$0\" /dev/stdin", p6check}, dir);
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_TRUE(contains(run.out, "  CLOAD stores 76 bytes at 0x8401-0x844C")) << run.out;
        }
    }
    // Reached only if no ASSERT above failed, since a failed one returns at once and leaves the
    // directory with its files behind.
    removeTree(dir);
}

} // namespace
