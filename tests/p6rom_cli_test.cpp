// p6rom's command lines, one row per case: argv -> status, what it says
// and the image it writes; then what p6check reads back of the images.
#include "support.h"

#include <gtest/gtest.h>

namespace {

// Builds small tapes, HEX files and a raw image in a scratch directory, runs p6rom there on each
// command line, and compares the status, both output streams and the size of the image exactly.
// The inputs are written once, before the table, and the rows share them; out.rom is deleted
// before each row, so no row sees another's result. After the table two images are made under
// names of their own and compared by their bytes. p6check then reads those same two files, so they
// must still be there when it runs.
const std::string p6rom = P6ROM_BINARY;

// Nine bytes with a Z80 jump in them: 0xC3 is JP and its address follows low byte first, so 1B 84
// leads to 0x841B. The code of a program that uses this must lie there.
const Bytes jump = {0, 0, 0, 0xC3, 0x1B, 0x84, 0, 0, 0};
// ld hl, 0 and ret. The reports give these 4 bytes as a program of 40 from 0x8401: 26 come before
// 0x841B, and ten after the code.
const Bytes code = {0x21, 0x00, 0x00, 0xC9};

// Built from the range, not from a C string, so zero bytes are kept: the tapes are full of them.
std::string text(const Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

// Code for the cartridge: the mark, the address to call, then code.
std::string cartridgeHex(const Bytes &mark, long entry, const Bytes &body, long at = 0x4004)
{
    // The mark must be two bytes long, or the address pushed behind it would not lie at 0x4002.
    Bytes head = mark;
    // Low byte first, as the Z80 reads a word: 0x4004 becomes 04 40.
    head.push_back(static_cast<uint8_t>(entry));
    head.push_back(static_cast<uint8_t>(entry >> 8));
    // The head fills 0x4000 to 0x4003, so a body at the default 0x4004 follows it without a gap.
    // The last record is Intel HEX's end of file.
    return hexRecord(0x4000, head) + hexRecord(static_cast<int>(at), body) + ":00000001FF\n";
}

// A BASIC tape of one line, PRINT 1, linked for text at base.
Bytes basicTape(int base)
{
    // Ten 0xD3 bytes are the tape's header, and the name behind them is padded with zeros to six.
    Bytes tape(10, 0xD3);
    append(tape, {'B', 'A', 'S', 0, 0, 0});
    // The line takes 7 bytes: link 2, number 2, token, digit and closing zero. With base 0x8001
    // the link is therefore 0x8008, stored as 08 80.
    int next = base + 7;
    append(tape, {static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8), 10, 0, 0x95, '1', 0});
    // A run of ten zero bytes ends the tape; p6check's model counts a tape without it as cut off.
    append(tape, Bytes(10, 0));
    return tape;
}

TEST(P6romTest, MakesImagesAndRefusesWhatCannotStart)
{
    std::string dir = makeScratchDir();
    // The length 6 is given because the name ends in zeros, which a constructor from the bare
    // literal would drop.
    const Bytes game = casImage(std::string("GAME\0\0", 6), "84", jump, code);
    writeFile(dir + "/game.cas", text(game));
    Bytes two = game;
    // Appends the original to a copy, which gives two whole files on one tape.
    append(two, game);
    writeFile(dir + "/two.cas", text(two));
    writeFile(dir + "/cart.hex", cartridgeHex({'A', 'B'}, 0x4004, {0x3E, 0x01, 0xC9}));
    // 0x6000 is the first address past an 8 KiB image (0x4000 + 0x2000), so this one byte forces
    // 16 KiB, and is refused under -s 8.
    writeFile(dir + "/high.hex", cartridgeHex({'A', 'B'}, 0x4004, {0xC9}, 0x6000));
    writeFile(dir + "/unmarked.hex", cartridgeHex({'X', 'Y'}, 0x4004, {0xC9}));
    // The address to call is one past the 8 KiB image's last byte, 0x5FFF: the upper edge of the
    // check.
    writeFile(dir + "/far.hex", cartridgeHex({'A', 'B'}, 0x6000, {0xC9}));
    // The lower edge: 0x4002 is inside the image, but it is the address word itself, not code,
    // which begins at 0x4004.
    writeFile(dir + "/self.hex", cartridgeHex({'A', 'B'}, 0x4002, {0xC9}));
    // 0x8000 is one past the largest cartridge's end. Its record comes first, so the addresses in
    // the file do not rise.
    writeFile(dir + "/spill.hex", hexRecord(0x8000, {0xC9}) + cartridgeHex({'A', 'B'}, 0x4004, {0xC9}));
    // The same program as game.cas in pieces, so its row expects the same 40 bytes at 0x8401; HEX
    // holds no program name, hence the row's -n.
    writeFile(dir + "/ram.hex", hexRecord(0x0100, jump) + hexRecord(0x841B, code) + ":00000001FF\n");
    // 9000 bytes of code, none of them zero: past 8 KiB with its start-up.
    Bytes big(9000, 0x01);
    // The program and its start-up come to the code's length plus 205: 9205 bytes here, more than
    // 8192 but within 16384.
    writeFile(dir + "/big.cas", text(casImage(std::string("BIG\0\0\0", 6), "84", jump, big)));
    Bytes huge(17000, 0x01);
    // 17000 + 205 = 17205 bytes, more than the 16384 of the largest image, so there is no bigger
    // size to advise.
    writeFile(dir + "/huge.cas", text(casImage(std::string("HUGE\0\0", 6), "84", jump, huge)));
    writeFile(dir + "/basic5.cas", text(basicTape(0x8001)));
    writeFile(dir + "/notes.txt", "nothing\n");
    // A mark, 0x4004 as the address to call, and a ret there. Grown to 6229 bytes, it leaves 1963
    // to pad up to 8 KiB.
    Bytes authored = {'A', 'B', 0x04, 0x40, 0xC9};
    authored.resize(6229, 0x01);
    writeFile(dir + "/authored.rom", text(authored));
    const std::string usage = "usage: p6rom [-s 8|16] [-f] [-o OUT.rom] PROGRAM.hex\n"
                              "       p6rom [-1|-2|-5] [-p PAGES] [-n NAME] [-s 8|16] [-f] [--hashpath DIR] [-v]\n"
                              "             [-o OUT.rom] TAPE.cas|TAPE.p6t|PROGRAM.hex\n";
    // Both streams are compared whole, so a row with an empty err also says that p6rom gives no
    // warning.
    struct Row {
        std::vector<std::string> args;
        // 0 when the image is made, 1 when p6rom refuses, 2 when the input cannot be opened.
        int status;
        std::string out, err;
        std::size_t size; // of out.rom, 0 where none is written
    } rows[] = {
        // Code for the cartridge, in each size.
        {{"-o", "out.rom", "cart.hex"}, 0,
         "out.rom: 8 KiB cartridge; calls 0x4004; code 0x4000-0x4006; starts on the PC-6001 and the mkII\n", "",
         8192},
        {{"-s", "16", "-o", "out.rom", "cart.hex"}, 0,
         "out.rom: 16 KiB cartridge; calls 0x4004; code 0x4000-0x4006; starts on the PC-6001 and the mkII\n", "",
         16384},
        {{"-o", "out.rom", "high.hex"}, 0,
         "out.rom: 16 KiB cartridge; calls 0x4004; code 0x4000-0x6000; starts on the PC-6001 and the mkII\n", "",
         16384},
        {{"-s", "8", "-o", "out.rom", "high.hex"}, 1, "",
         "p6rom: high.hex has bytes up to 0x6000, past the 8 KiB image's end at 0x5FFF: give -s 16\n", 0},
        {{"-o", "out.rom", "unmarked.hex"}, 1, "",
         "p6rom: unmarked.hex does not start with \"AB\" at 0x4000, which BASIC looks for to call a cartridge: "
         "begin the code with db \"AB\" and the address to call (dw start)\n",
         0},
        {{"-o", "out.rom", "far.hex"}, 1, "",
         "p6rom: far.hex gives 0x6000 at 0x4002 as the address to call, outside the image's code "
         "(0x4004-0x5FFF)\n",
         0},
        {{"-o", "out.rom", "self.hex"}, 1, "",
         "p6rom: self.hex gives 0x4002 at 0x4002 as the address to call, outside the image's code "
         "(0x4004-0x5FFF)\n",
         0},
        {{"-o", "out.rom", "spill.hex"}, 1, "",
         "p6rom: spill.hex has bytes at 0x8000, outside the cartridge's 0x4000-0x7FFF: assemble the code for "
         "0x4000 (org 4000h), or give a program for RAM with -1, -2 or -5\n",
         0},
        // A RAM program: from a tape, from HEX for RAM.
        {{"-o", "out.rom", "game.cas"}, 0,
         "out.rom: 8 KiB cartridge; starts the program GAME in mode 2 with 1 page (40 bytes at 0x8401); needs "
         "a PC-6001 with 32 KiB (mode 2)\n",
         "", 8192},
        {{"-n", "RAM", "-o", "out.rom", "ram.hex"}, 0,
         "out.rom: 8 KiB cartridge; starts the program RAM in mode 2 with 1 page (40 bytes at 0x8401); needs "
         "a PC-6001 with 32 KiB (mode 2)\n",
         "", 8192},
        {{"-o", "out.rom", "big.cas"}, 0,
         "out.rom: 16 KiB cartridge; starts the program BIG in mode 2 with 1 page (9036 bytes at 0x8401); needs "
         "a PC-6001 with 32 KiB (mode 2)\n",
         "", 16384},
        {{"-s", "8", "-o", "out.rom", "big.cas"}, 1, "",
         "p6rom: big.cas: the program and its start-up are 9205 bytes, more than the 8 KiB image holds: give -s "
         "16\n",
         0},
        {{"-o", "out.rom", "huge.cas"}, 1, "",
         "p6rom: huge.cas: the program and its start-up are 17205 bytes, more than the 16 KiB image holds\n", 0},
        {{"-1", "-o", "out.rom", "game.cas"}, 1, "",
         "p6rom: game.cas will not load completely and start in mode 1 with 1 page:\n"
         "  problem: the loader of file 1 is for mode 2, but the tape is started in mode 1, where CLOAD puts this "
         "file's text at 0xC401 and its code lands at the wrong address: convert it for mode 1 (p6tape -1).\n"
         "p6rom: nothing written (-f makes the cartridge all the same)\n",
         0},
        {{"-f", "-1", "-o", "out.rom", "game.cas"}, 0,
         "out.rom: 8 KiB cartridge; starts the program GAME in mode 1 with 1 page (40 bytes at 0xC401); needs a "
         "PC-6001 with 16 KiB, or a mkII (mode 1)\n",
         "p6rom: game.cas will not load completely and start in mode 1 with 1 page:\n"
         "  problem: the loader of file 1 is for mode 2, but the tape is started in mode 1, where CLOAD puts this "
         "file's text at 0xC401 and its code lands at the wrong address: convert it for mode 1 (p6tape -1).\n",
         8192},
        {{"-o", "out.rom", "two.cas"}, 1, "",
         "p6rom: two.cas holds 2 files; a cartridge starts the first, and a program that reads the others from "
         "the tape has none to read: give a tape of one file\n",
         0},
        {{"-o", "out.rom", "notes.txt"}, 1, "",
         "p6rom: notes.txt is neither a cassette image, a P6T tape, an Intel HEX file nor a cartridge image\n", 0},
        {{"-s", "12", "game.cas"}, 1, "", "p6rom: the size must be 8 or 16 (KiB), not 12\n" + usage, 0},
        // An image as its author made it, padded as an EPROM holds it.
        {{"-o", "out.rom", "authored.rom"}, 0, "out.rom: 8 KiB cartridge; the image of 6229 bytes, padded with 0xFF\n",
         "", 8192},
        {{"-s", "16", "-o", "out.rom", "authored.rom"}, 0,
         "out.rom: 16 KiB cartridge; the image of 6229 bytes, padded with 0xFF\n", "", 16384},
        {{"-o", "game.cas", "game.cas"}, 1, "",
         "p6rom: game.cas is the input game.cas; it is left as it is: give -o another name\n", 0},
        {{"-o", "out.rom", "missing.cas"}, 2, "", "p6rom: missing.cas: No such file or directory\n", 0},
    };
    for (const Row &row : rows) {
        std::string trace = "p6rom";
        for (const auto &a : row.args)
            trace += " " + a;
        SCOPED_TRACE(trace);
        // Without this, an image left by the row before would pass for one written by a refused
        // row.
        std::remove((dir + "/out.rom").c_str());
        // Run inside dir, so the rows and the messages hold bare file names, not the scratch path.
        RunResult run = runProgram(p6rom, row.args, dir);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(run.err, row.err);
        // No file counts as 0, so this also catches an image written in spite of an error.
        EXPECT_EQ(fileExists(dir + "/out.rom") ? readFile(dir + "/out.rom").size() : 0u, row.size);
    }

    // The code's image is its bytes from 0x4000, then 0xFF.
    ASSERT_EQ(runProgram(p6rom, {"-o", "cart.rom", "cart.hex"}, dir).status, 0);
    std::string cart = readFile(dir + "/cart.rom");
    // Four bytes of head and three of code, 0x4000 to 0x4006.
    EXPECT_EQ(cart.substr(0, 7), std::string("AB\x04\x40\x3E\x01\xC9", 7));
    // Starts at offset 7, right behind the code; npos means that nothing but 0xFF follows, to the
    // end.
    EXPECT_EQ(cart.find_first_not_of('\xFF', 7), std::string::npos);
    // An image is never made of an image.
    RunResult again = runProgram(p6rom, {"-o", "out.rom", "cart.rom"}, dir);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "p6rom: cart.rom is a cartridge image already\n");

    // A BASIC program moved by the pages is linked for where it lands, as
    // CLOAD links it: mode 5 with 3 pages puts the text at 0x8801.
    ASSERT_EQ(runProgram(p6rom, {"-5", "-p", "3", "-o", "basic.rom", "basic5.cas"}, dir).status, 0);
    std::string basic = readFile(dir + "/basic.rom");
    // Line number 10, the PRINT token, "1" and the closing zero. The line is searched for, so the
    // test need not know how long the start-up is.
    std::size_t line = basic.find(std::string("\x0A\x00\x95\x31\x00", 5));
    // Must stop the test on failure: substr below would throw on an offset taken from npos.
    ASSERT_NE(line, std::string::npos);
    // The link stands just before the line number. It must be 0x8801 + 7 = 0x8808, stored as 08
    // 88, where the tape had 08 80.
    EXPECT_EQ(basic.substr(line - 2, 2), std::string("\x08\x88", 2));
    // The mode 5 image is marked "CD", where the cartridges for mode 1 or 2 carry "AB".
    EXPECT_EQ(basic.substr(0, 2), "CD");

    // p6check reads each back: will it start, where, and what it needs.
    RunResult checked = runProgram(P6CHECK_BINARY, {"cart.rom", "basic.rom"}, dir);
    EXPECT_EQ(checked.status, 0) << checked.out;
    // One block for each image, in the order of the arguments. The 0x8801 here must agree with the
    // link checked above.
    EXPECT_EQ(checked.out, "cart.rom\n"
                           "  cartridge: 8 KiB, \"AB\", BASIC calls 0x4004 as it starts\n"
                           "  needs: a PC-6001 or a mkII, with what memory its code uses\n"
                           "  verdict: will start\n"
                           "basic.rom\n"
                           "  cartridge: 8 KiB, \"CD\", BASIC calls 0x4020 as it starts\n"
                           "  program: BAS, 16 bytes at 0x8801, stored as CLOAD stores it and started as RUN "
                           "starts it, in mode 5 with 3 pages\n"
                           "  needs: a PC-6001mkII (mode 5)\n"
                           "  verdict: will start\n");
    removeTree(dir);
}

} // namespace
