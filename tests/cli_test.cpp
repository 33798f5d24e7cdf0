// The built program, run as a user runs it: one row per command line, with
// the exit status, what follows the banner, and every file left behind.
#include "support.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace {

const std::string program = P6TAPE_BINARY;

const std::string banner = program +
                           " : Convert Intel hex file to PC-6001 cas file version 1.0.1\n"
                           "Copyright (C) 2026 The p6tape authors\n"
                           "\n";

// The worked example: nine bytes at 0x0100 and 229 bytes of code at 0x841B.
const Bytes nine = pattern(9, 1);
const Bytes code = pattern(229, 2);

std::string gameHex()
{
    std::string text = hexRecord(0x0100, nine);
    for (std::size_t i = 0; i < code.size(); i += 32) {
        std::size_t n = std::min<std::size_t>(32, code.size() - i);
        text += hexRecord(0x841B + static_cast<int>(i),
                          Bytes(code.begin() + i, code.begin() + i + n));
    }
    return text + ":00000001FF\n";
}

// A record at the very top of memory that declares 255 bytes.
std::string topHex()
{
    return hexRecord(0x0100, nine) + hexRecord(0xFFFF, Bytes(255, 0x66));
}

const std::string noName("Defalt");
const std::string game("GAME\0\0", 6);

Bytes mode2(const std::string &name) { return casImage(name, "84", nine, code); }
Bytes mode1(const std::string &name) { return casImage(name, "C4", nine, {}); }
Bytes mode5(const std::string &name)
{
    Bytes fromStart(0x841B - 0x801B, 0x00);
    append(fromStart, code);
    return casImage(name, "80", nine, fromStart);
}

Bytes topOfMemory()
{
    Bytes fromStart(0xFFFF - 0x841B, 0x00);
    fromStart.push_back(0x66);
    return casImage(noName, "84", nine, fromStart);
}

// Bytes that hold no colon, so that nothing in them is a record.
std::string noise()
{
    Bytes bytes = pattern(100000, 5);
    for (auto &b : bytes)
        if (b == ':')
            b = 0;
    return std::string(bytes.begin(), bytes.end());
}

// NUL bytes inside records read as the digit 0.
std::string nulHex()
{
    const std::string nul(1, '\0');
    return ":090100000000" + nul + nul + "C31B84000000" + nul + "0\n" + ":02841B00C" + nul +
           "01" + nul + nul + "\n:00000001FF\n";
}

const std::string longName(5000, 'x');

struct CliCase {
    std::vector<std::string> args;
    int status;
    std::string out; // after the banner
    std::map<std::string, Bytes> outputs;
    std::map<std::string, std::string> extraInputs;
};

std::string generating(const std::string &name) { return "Generating file: " + name + "\n"; }

const std::string noInput = "no input specified\n";

const CliCase cases[] = {
    {{}, 1, noInput, {}, {}},
    {{"-1"}, 1, noInput, {}, {}},
    {{"--"}, 1, noInput, {}, {}},
    {{"-n", "GAME", "game.hex"}, 0, generating("game.cas"), {{"game.cas", mode2(game)}}, {}},
    {{"game.hex"}, 0, generating("game.cas"), {{"game.cas", mode2(noName)}}, {}},
    {{"-1", "-n", "GAME", "-o", "out.cas", "game.hex"}, 0, generating("out.cas"),
     {{"out.cas", mode1(game)}}, {}},
    {{"game.hex", "-1", "-n", "GAME", "-o", "out.cas"}, 0, generating("out.cas"),
     {{"out.cas", mode1(game)}}, {}},
    {{"-15", "game.hex"}, 0, generating("game.cas"), {{"game.cas", mode5(noName)}}, {}},
    {{"-5", "game.hex", "-2"}, 0, generating("game.cas"), {{"game.cas", mode2(noName)}}, {}},
    {{"-oout.cas", "game.hex"}, 0, generating("out.cas"), {{"out.cas", mode2(noName)}}, {}},
    {{"-o", "a.cas", "-o", "b.cas", "game.hex"}, 0, generating("b.cas"),
     {{"b.cas", mode2(noName)}}, {}},
    {{"-n", "LONGNAME", "game.hex"}, 0, generating("game.cas"),
     {{"game.cas", mode2("LONGNA")}}, {}},
    {{"-n", "LONGNAME", "-n", "AB", "game.hex"}, 0, generating("game.cas"),
     {{"game.cas", mode2(std::string("AB\0\0\0\0", 6))}}, {}},
    {{"-nGAME", "game.hex"}, 0, generating("game.cas"), {{"game.cas", mode2(game)}}, {}},
    {{"-n", "", "game.hex"}, 0, generating("game.cas"), {{"game.cas", mode2(noName)}}, {}},
    {{"-o", "-x", "game.hex"}, 0, generating("-x"), {{"-x", mode2(noName)}}, {}},
    {{"-"}, 0, generating("-.cas"), {{"-.cas", mode2(noName)}}, {{"-", gameHex()}}},
    {{"--", "-x"}, 0, generating("-x.cas"), {{"-x.cas", mode2(noName)}}, {{"-x", gameHex()}}},
    {{"top.hex"}, 0, generating("top.cas"), {{"top.cas", topOfMemory()}}, {}},
    {{"game.hex", "other.hex"}, 1, "unknown argument: other.hex \n", {}, {}},
    {{"game.hex", "--", "other.hex", "x"}, 1, "unknown argument: other.hex x \n", {}, {}},
    {{"-x", "game.hex"}, 1, "unknown option: x\n", {}, {}},
    {{"-1x", "game.hex"}, 1, "unknown option: x\n", {}, {}},
    {{"-:", "game.hex"}, 1, "unknown option: :\n", {}, {}},
    {{"--foo", "game.hex"}, 1, "unknown option: -\n", {}, {}},
    {{"game.hex", "-o"}, 1, "unknown option: o\n", {}, {}},
    {{"-n"}, 1, "unknown option: n\n", {}, {}},
    {{"missing.hex"}, 255, generating("missing.cas") + "cannot open input file\n", {}, {}},
    {{"adir"}, 255, generating("adir.cas") + "cannot read input file\n", {}, {}},
    {{"-o", "", "game.hex"}, 1, generating("") + "cannot open output file\n", {}, {}},
    {{"-o", "nodir/out.cas", "game.hex"}, 1,
     generating("nodir/out.cas") + "cannot open output file\n", {}, {}},
    {{"-o", "adir", "game.hex"}, 1, generating("adir") + "cannot open output file\n", {}, {}},
    {{"-o", "/dev/full", "game.hex"}, 1, generating("/dev/full") + "cannot write output file\n",
     {}, {}},
    {{longName + ".hex"}, 255, generating(longName + ".cas") + "cannot open input file\n", {}, {}},
    {{"-o", longName, "game.hex"}, 1, generating(longName) + "cannot open output file\n", {}, {}},
    {{"noise.bin"}, 0, generating("noise.cas"), {{"noise.cas", casImage(noName, "84", Bytes(9), {})}},
     {{"noise.bin", noise()}}},
    {{"nul.hex"}, 0, generating("nul.cas"),
     {{"nul.cas", casImage(noName, "84", {0, 0, 0, 0xC3, 0x1B, 0x84, 0, 0, 0}, {0xC0, 0x01})}},
     {{"nul.hex", nulHex()}}},
};

std::string describe(const std::vector<std::string> &args)
{
    std::string text = "p6tape";
    for (const auto &a : args)
        text += " '" + (a.size() > 40 ? a.substr(0, 20) + "..." : a) + "'";
    return text;
}

TEST(CliTest, EachCommandLineGivesItsStatusMessagesAndFiles)
{
    for (const CliCase &c : cases) {
        SCOPED_TRACE(describe(c.args));
        std::string dir = makeScratchDir();
        std::map<std::string, std::string> inputs = {
            {"game.hex", gameHex()}, {"other.hex", gameHex()}, {"top.hex", topHex()}};
        inputs.insert(c.extraInputs.begin(), c.extraInputs.end());
        for (const auto &in : inputs)
            writeFile(dir + "/" + in.first, in.second);
        ASSERT_EQ(mkdir((dir + "/adir").c_str(), 0755), 0);

        RunResult run = runProgram(program, c.args, dir);

        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, banner + c.out);
        EXPECT_EQ(run.err, "");

        std::vector<std::string> expectedNames = {"adir"};
        for (const auto &in : inputs)
            expectedNames.push_back(in.first);
        for (const auto &out : c.outputs)
            expectedNames.push_back(out.first);
        std::sort(expectedNames.begin(), expectedNames.end());
        EXPECT_EQ(listDir(dir), expectedNames);
        EXPECT_EQ(listDir(dir + "/adir"), std::vector<std::string>());

        for (const auto &in : inputs)
            EXPECT_EQ(readFile(dir + "/" + in.first), in.second) << in.first << " was changed";
        for (const auto &out : c.outputs) {
            if (fileExists(dir + "/" + out.first)) {
                EXPECT_EQ(readBytes(dir + "/" + out.first), out.second) << out.first;
            }
        }
        removeTree(dir);
    }
}

TEST(CliTest, WorkedExampleIsTheDocumentedBytes)
{
    // -n GAME game.hex: 283 bytes, spelled out here rather than built.
    Bytes image = mode2(game);
    ASSERT_EQ(image.size(), 283u);
    const Bytes head = {0xD3, 0xD3, 0xD3, 0xD3, 0xD3, 0xD3, 0xD3, 0xD3, 0xD3, 0xD3,
                        'G',  'A',  'M',  'E',  0,    0,    0x0D, 0x84, 0x0A, 0x00,
                        0xA5, '&',  'H',  '8',  '4',  '1',  '2',  0,    0,    0};
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 30), head);
    EXPECT_EQ(Bytes(image.begin() + 30, image.begin() + 39), nine);
    EXPECT_EQ(Bytes(image.begin() + 39, image.begin() + 42), Bytes({0xC9, 0, 0}));
    EXPECT_EQ(Bytes(image.begin() + 42, image.begin() + 271), code);
    EXPECT_EQ(Bytes(image.begin() + 271, image.end()), Bytes(12, 0));
}

} // namespace
