// p6bas from its command line: listing tapes, making tapes from listings,
// and what it refuses, one row per case.
#include "support.h"
#include "signal/csave.h"

#include <gtest/gtest.h>

#include <map>

namespace {

const std::string p6bas = P6BAS_BINARY;

Bytes textBytes(const std::string &text)
{
    // Copies character for character, zero bytes included, so a string stands for the same bytes
    // on the tape.
    return Bytes(text.begin(), text.end());
}

// The tape CSAVE writes of a program of mode 2 whose lines are given as
// stored.
Bytes saved(const std::string &name, const std::vector<std::pair<int, std::string>> &lines, long start = 0x8401)
{
    // Ten 0xD3 bytes and the six bytes of name put the program at offset 16 of the result; the
    // tests that patch single bytes count from there.
    Bytes tape(10, 0xD3);
    // The name must have at most six characters: with a longer one the unsigned subtraction wraps
    // round and asks for an impossibly long string.
    std::string padded = name + std::string(6 - name.size(), '\0');
    append(tape, textBytes(padded));
    // Runs along the memory addresses the lines would have once loaded, not along tape offsets,
    // because the links written below are addresses.
    long address = start;
    for (const auto &line : lines) {
        // A line takes two bytes of link, two of number, its text and a closing zero. The first
        // line of hello has 8 bytes of text, so from 0x8401 the next line is at 0x8401 + 13 =
        // 0x840E.
        long next = address + 4 + static_cast<long>(line.second.size()) + 1;
        append(tape, {static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8), static_cast<uint8_t>(line.first),
                      static_cast<uint8_t>(line.first >> 8)});
        append(tape, textBytes(line.second));
        tape.push_back(0);
        address = next;
    }
    // The first two of these zeros are the empty link that ends the program, and the sizes p6bas
    // reports count them: hello is 13 + 9 + 2 = 24 bytes. With the closing zero of the last line
    // there are twelve zeros in a row, more than the ten that the message for empty.cas asks for;
    // a tape without lines still has eleven.
    append(tape, Bytes(11, 0));
    return tape;
}

std::string text(const Bytes &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Sink for writeWav that gathers the sound in memory. The context must point to a std::string,
// since the cast cannot check it; there is no failure to report, so it returns true each time.
bool collect(void *context, const unsigned char *bytes, std::size_t count)
{
    static_cast<std::string *>(context)->append(reinterpret_cast<const char *>(bytes), count);
    return true;
}

// Gives the WAV file of a tape under the default settings, so that a recording can be listed
// without a sound file kept beside the tests.
std::string played(const Bytes &tape)
{
    WavSettings w;
    wavDefaults(&w);
    std::string wav;
    writeWav(tape.data(), wavStretches(tape.data(), tape.size(), w), w, collect, nullptr, &wav);
    return wav;
}

// The texts are already in stored form: 0xA0 is CLS, 0x95 PRINT, 0x88 GOTO, and 0xB1 0xB2 are the
// two katakana that the listing below shows in UTF-8.
const Bytes hello = saved("HELLO", {{10, "\xA0:\x95 \"\xB1\xB2\""}, {20, "\x88 10"}});
const std::string helloListing = "10 CLS:PRINT \"ｱｲ\"\n20 GOTO 10\n";

// One run of p6bas and all that is expected of it. Status 2 with an empty err stands for a wrong
// command line, where the loop looks for the usage text instead of comparing the whole message.
struct Row {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    // An entry without bytes asks just that the file exists, as for s.p6t.
    std::map<std::string, Bytes> outputs = {}; // files it writes, and their bytes
    bool posixOnly = false; // an argument that a Windows command line cannot carry
};

} // namespace

TEST(P6basCliTest, EachCommandLineGivesItsStatusMessagesAndFiles)
{
    Bytes broken = hello;
    // The program starts at 16 and its first line fills 13 bytes, so the second line's link is at
    // 16 + 13 and the low byte of its number at 16 + 15 = 31, the offset the expected message
    // names. The high byte is already zero, so the number becomes 5.
    broken[16 + 15] = 5; // the second line's number, 20, falls to 5
    Bytes loader = casImage(std::string("GAME\0\0", 6), "84", {0, 0, 0, 0xC3, 0x1B, 0x84, 0, 0, 0}, {0x21, 0x00, 0x00, 0xC9});
    Bytes two = hello;
    append(two, saved("TWO", {{5, "\x80"}}));
    Bytes junk(1000, 'U');
    append(junk, hello);
    // Each row gets all of these files. Tapes are held as strings too, and literals with zero
    // bytes need their length given, or they would end at the first zero. hello.bas has its lines
    // out of order, in small letters and with ? for PRINT, yet must give the bytes of hello.
    std::map<std::string, std::string> inputs = {
        {"hello.cas", text(hello)},
        {"hello.wav", played(hello)},
        {"broken.cas", text(broken)},
        {"game.cas", text(loader)},
        {"two.cas", text(two)},
        {"junk.cas", text(junk)},
        {"hello.bas", "20 goto 10\n10 cls:? \"ｱｲ\"\n"},
        {"bad.bas", "10 PRINT 1\n20 A=ｱ\n"},
        {"circle.bas", "10 CIRCLE(9,9),5\n"},
        {"screen.bas", "10 SCREEN 1,2,2\n"},
        {"empty.bas", "# nothing\n"},
        {"lp.bas", "10 L?1\n"},
        {"quote.bas", "1 0 A=1' NOTE\n"},
        {"two.bas", "# file 1 of 2: \"HELLO\"\n" + helloListing + "# file 2 of 2: \"TWO\"\n5 END\n"},
        // A header and a name, and no line: the listing is empty.
        {"empty.cas", std::string(10, '\xD3') + std::string("EMPTY\0", 6)},
        {"big.bas", [] {
             std::string big;
             // Each line is stored as 12 bytes of text and 5 around it, so 3000 lines and the
             // closing link make 3000 * 17 + 2 = 51002 bytes, well over the 30207 that fit.
             for (int i = 1; i <= 3000; i++)
                 big += std::to_string(i) + " PRINT \"ABCDEFGH\"\n";
             return big;
         }()},
    };
    const std::string made = "hello.cas: 2 lines, 24 bytes of BASIC for mode 2 (text from 0x8401), name \"HELLO\"\n";
    // The same lines from another start address differ from hello in their links alone: the first
    // is 0x800E here, not 0x840E.
    Bytes hello5 = saved("HELLO", {{10, "\xA0:\x95 \"\xB1\xB2\""}, {20, "\x88 10"}}, 0x8001);
    Bytes circle = saved("CIRCLE", {{10, "\xAC(9,9),5"}}, 0x8001);
    Bytes kana = saved("XX", {{10, "\xA0:\x95 \"\xB1\xB2\""}, {20, "\x88 10"}});
    // The name begins right after the ten header bytes, so these two replace the XX and the four
    // zeros of padding stay.
    kana[10] = 0xB1;
    kana[11] = 0xB2;
    // A tape made without -n is named after its input, not its output: c.cas from circle.bas is
    // called CIRCLE. Where an expected text is split, as in "L\x95" "1", the split keeps the digit
    // or letter from being read as part of the hex escape.
    Row rows[] = {
        {{"hello.cas"}, 0, helloListing, ""},
        {{"hello.wav"}, 0, helloListing, ""},
        {{"junk.cas"}, 0, helloListing, ""},
        {{"-o", "list.txt", "hello.cas"}, 0, "", "", {{"list.txt", textBytes(helloListing)}}},
        {{"two.cas"}, 0, "# file 1 of 2: \"HELLO\"\n" + helloListing + "# file 2 of 2: \"TWO\"\n5 END\n", ""},
        // A damaged program is listed as far as it holds.
        {{"broken.cas"}, 1, "10 CLS:PRINT \"ｱｲ\"\n",
         "p6bas: broken.cas: problem: the BASIC program is damaged at file offset 31: line 5 follows line 10, "
         "and line numbers must rise. The tape has no checksum, so this is where it was copied or decoded "
         "wrong; make it again from a good copy.\n"},
        // p6tape's loader, and the machine code after it.
        {{"game.cas"}, 0, "10 EXEC&H8412\n",
         "p6bas: warning: game.cas: 16 bytes from 0x840F after the program's end are not BASIC (machine code, "
         "as a rule), and are not listed\n"},
        {{"-o", "hello.cas", "hello.bas"}, 0, made, "", {{"hello.cas", hello}}},
        {{"-5", "-o", "hello.cas", "hello.bas"}, 0,
         "hello.cas: 2 lines, 24 bytes of BASIC for mode 5 (text from 0x8001), name \"HELLO\"\n", "",
         {{"hello.cas", hello5}}},
        {{"-n", "ｱｲ", "-o", "kana.cas", "hello.bas"}, 0,
         "kana.cas: 2 lines, 24 bytes of BASIC for mode 2 (text from 0x8401), name \"ｱｲ\"\n", "",
         {{"kana.cas", kana}}, true},
        {{"-5", "-o", "c.cas", "circle.bas"}, 0,
         "c.cas: 1 line, 15 bytes of BASIC for mode 5 (text from 0x8001), name \"CIRCLE\"\n", "",
         {{"c.cas", circle}}},
        {{"-o", "c.cas", "circle.bas"}, 0,
         "c.cas: 1 line, 20 bytes of BASIC for mode 2 (text from 0x8401), name \"CIRCLE\"\n",
         "p6bas: warning: circle.bas: line 10 spells CIRCLE, a keyword of mode 5's N66-BASIC only, which mode 2 "
         "takes as letters: give -5 for a mode-5 tape\n",
         {{"c.cas", saved("CIRCLE", {{10, "CIRCLE(9,9),5"}})}}},
        {{"-o", "s.p6t", "screen.bas"}, 0,
         "s.p6t: 1 line, 14 bytes of BASIC for mode 2 (text from 0x8401), name \"SCREEN\", 2 pages, keys "
         "CLOAD\\nRUN\\r\n",
         "", {{"s.p6t", {}}}},
        // What cannot be typed is named, and nothing is written.
        {{"-o", "bad.cas", "bad.bas"}, 1, "",
         "p6bas: bad.bas:2:6: BASIC takes katakana, hiragana and the card and circle signs only in strings, "
         "REM and DATA, and drops them elsewhere; nothing written\n"},
        // Letters before a keyword list as another keyword.
        {{"-o", "lp.cas", "lp.bas"}, 0, "lp.cas: 1 line, 10 bytes of BASIC for mode 2 (text from 0x8401), name \"LP\"\n",
         "p6bas: warning: lp.bas:1: line 10 lists as \"10 LPRINT1\", which BASIC reads back as other keywords; a "
         "space keeps letters apart from the keyword after them\n",
         {{"lp.cas", saved("LP", {{10, "L\x95" "1"}})}}},
        // The number reader passes over spaces; ' is no comment.
        {{"-o", "q.cas", "quote.bas"}, 0, "q.cas: 1 line, 14 bytes of BASIC for mode 2 (text from 0x8401), name \"QUOTE\"\n",
         "p6bas: warning: quote.bas:1: line 10 holds ' outside a string: it is no comment in this BASIC, which reads "
         "on as statements (RUN stops with ?SN Error); write REM\n",
         {{"q.cas", saved("QUOTE", {{10, "A\xD2" "1' \xC8" "E"}})}}},
        {{"empty.cas"}, 1, "",
         "p6bas: empty.cas: problem: the tape ends without ten zero bytes in a row, which is how CLOAD knows the "
         "program is complete: BASIC reports ?TR Error and loses the program, or CLOAD waits for ever. The image "
         "is cut short; make it again.\n"},
        // What the lister writes of a tape of two files makes that tape.
        {{"-o", "back.cas", "two.bas"}, 0,
         "back.cas: file 1 of 2, 2 lines, 24 bytes of BASIC for mode 2 (text from 0x8401), name \"HELLO\"\n"
         "back.cas: file 2 of 2, 1 line, 8 bytes of BASIC for mode 2 (text from 0x8401), name \"TWO\"\n",
         "", {{"back.cas", two}}},
        {{"-o", "big.cas", "big.bas"}, 1, "",
         "p6bas: big.bas: the program is 51002 bytes, and mode 2 with 1 page holds 30207; nothing written\n"},
        {{"-o", "e.cas", "empty.bas"}, 1, "", "p6bas: empty.bas holds no numbered line; nothing written\n"},
        {{"hello.bas"}, 2, "", ""},
        {{"-o", "hello.bas", "hello.bas"}, 2, "",
         "p6bas: hello.bas is the input hello.bas; it is left as it is: give -o another name\n"},
        {{"-o", "x.cas", "hello.cas"}, 2, "", ""},
        {{"-2", "hello.cas"}, 2, "", ""},
        // A longer name is cut, as p6tape cuts it.
        {{"-n", "TOOLONG", "-o", "x.cas", "hello.bas"}, 0,
         "x.cas: 2 lines, 24 bytes of BASIC for mode 2 (text from 0x8401), name \"TOOLON\"\n",
         "p6bas: warning: the tape name \"TOOLONG\" was cut to six characters: \"TOOLON\"\n",
         {{"x.cas", saved("TOOLON", {{10, "\xA0:\x95 \"\xB1\xB2\""}, {20, "\x88 10"}})}}},
        {{"missing.cas"}, 2, "", "p6bas: missing.cas: No such file or directory\n"},
    };
    for (const Row &row : rows) {
        if (row.posixOnly && underRunner())
            continue;
        std::string trace = "p6bas";
        for (const auto &a : row.args)
            trace += " '" + a + "'";
        SCOPED_TRACE(trace);
        // A new directory for each row keeps the files one run writes from being read or counted
        // in the next.
        std::string dir = makeScratchDir();
        for (const auto &in : inputs)
            writeFile(dir + "/" + in.first, in.second);
        RunResult run = runProgram(p6bas, row.args, dir);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.out, row.out);
        // The line break before usage must be there, so a run that prints the usage without a
        // cause above it fails. Status 2 rows that give a message, such as missing.cas, are
        // compared in full.
        if (row.status == 2 && row.err.empty()) {
            // A wrong command line: one line of cause, then the usage.
            EXPECT_NE(run.err.find("\nusage: p6bas"), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, row.err);
        }
        std::size_t expected = inputs.size();
        for (const auto &out : row.outputs) {
            // An output that replaces an input, such as hello.cas, adds no file to the directory.
            if (inputs.count(out.first) == 0)
                expected++;
            // Stops the whole test when the file is missing, as there would be nothing to read
            // below.
            ASSERT_TRUE(fileExists(dir + "/" + out.first)) << out.first;
            if (!out.second.empty()) {
                EXPECT_EQ(readBytes(dir + "/" + out.first), out.second) << out.first;
            }
        }
        // Counting the files finds what the row did not list, such as a tape left behind by a run
        // that should have written nothing.
        EXPECT_EQ(listFiles(dir).size(), expected);
        removeTree(dir);
    }
}

// A listing made into a tape lists as it would on the machine, and that
// listing makes the same tape again; a P6T lists as its tape.
TEST(P6basCliTest, MakingAndListingRoundTrip)
{
    std::string dir = makeScratchDir();
    // The doubled backslash puts the four characters \x07 into the file, not the byte 7, and the
    // listing must give back those same four.
    const std::string listing =
        "10 REM ｹﾞｰﾑ ?\n20 DATA 1,\"A:B\",ｱ:PRINT\n30 IF A<>B THEN 10 ELSE\n40 A$=\"月火\\x07\"+CHR$(&H41)\n"
        "50 FOR I=1 TO 9 STEP 2:NEXT\n";
    writeFile(dir + "/game.bas", listing);
    // The order matters: game.cas is made in the first pass, and the second pass compares the tape
    // remade from the P6T's listing with it.
    for (const char *out : {"game.cas", "game.p6t"}) {
        SCOPED_TRACE(out);
        ASSERT_EQ(runProgram(p6bas, {"-o", out, "game.bas"}, dir).status, 0);
        RunResult listed = runProgram(p6bas, {out}, dir);
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(listed.out, listing);
        writeFile(dir + "/again.bas", listed.out);
        // Without -n the tape would take its name from again.bas, and the comparison below would
        // fail on the name bytes.
        ASSERT_EQ(runProgram(p6bas, {"-n", "GAME", "-o", "again.cas", "again.bas"}, dir).status, 0);
        EXPECT_EQ(readBytes(dir + "/again.cas"), readBytes(dir + "/game.cas"));
    }
    removeTree(dir);
}
