// The built program, run as a user runs it: one row per command line, with
// the exit status, what follows the banner, and every file left behind.
#include "support.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string program = P6TAPE_BINARY;

// Each row's standard output must begin with this text, even when the run fails or just asks for
// --version. The version is joined to its neighbours as a literal, so the build must define it as
// a quoted string.
const std::string banner = shownProgram(program) +
                           " : Convert Intel hex file to PC-6001 cas file version " P6TAPE_VERSION "\n"
                           "Copyright (C) 2026 The p6tape authors\n"
                           "\n";

// The worked example: nine bytes at 0x0100 with a jump to the code, and 229
// bytes of code at 0x841B with no run of zeros in them.
const Bytes nine = {0x00, 0x00, 0x00, 0xC3, 0x1B, 0x84, 0x00, 0x00, 0x00};

// Setting the lowest bit turns 0x00 into 0x01 and leaves odd bytes alone, so no byte can be zero.
// Ten zeros in a row would bring a warning of their own, beside the one a row is meant to test.
Bytes noZeros(std::size_t length, unsigned seed)
{
    Bytes bytes = pattern(length, seed);
    for (auto &b : bytes)
        b |= 1;
    return bytes;
}

// 229 bytes are 0xE5, so the code fills 0x841B-0x84FF, the range quoted in the expected warnings.
// Another length would change those texts and the 283 bytes of the worked example.
const Bytes code = noZeros(229, 2);

// Builds a whole HEX file: the block in one record at 0x0100, the data in records of at most 32
// bytes, and the end record. The 229 bytes of code give seven full records and one of 5 bytes at
// 0x84FB.
std::string hexOf(const Bytes &block, int address, const Bytes &data)
{
    std::string text = hexRecord(0x0100, block);
    for (std::size_t i = 0; i < data.size(); i += 32) {
        std::size_t n = std::min<std::size_t>(32, data.size() - i);
        text += hexRecord(address + static_cast<int>(i),
                          Bytes(data.begin() + i, data.begin() + i + n));
    }
    return text + ":00000001FF\n";
}

std::string gameHex() { return hexOf(nine, 0x841B, code); }

// A record at the very top of memory that declares 255 bytes.
std::string topHex()
{
    return hexRecord(0x0100, nine) + hexRecord(0xFFFF, Bytes(255, 0x66));
}

const std::string noName("Defalt");
// The length is given because the constructor from a plain literal stops at the first NUL and
// would lose the two that pad the name to six bytes.
const std::string game("GAME\0\0", 6);

Bytes mode2(const std::string &name) { return casImage(name, "84", nine, code); }
// The code is empty: game.hex ends at 0x84FF, and mode 1 copies from 0xC41B upwards.
Bytes mode1(const std::string &name) { return casImage(name, "C4", nine, {}); }
// Mode 5 copies from 0x801B, so the 0x400 zero bytes between there and 0x841B go onto the tape
// before the code.
Bytes mode5(const std::string &name)
{
    Bytes fromStart(0x841B - 0x801B, 0x00);
    append(fromStart, code);
    return casImage(name, "80", nine, fromStart);
}

// 31716 zeros stand for 0x841B-0xFFFE, and the one byte that fits follows at 0xFFFF. The rest of
// the record must neither wrap round nor lengthen the tape.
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

// Programs that convert but will not run as they are.
const Bytes noJump = {0, 0, 0, 0, 0, 0, 0, 0, 0};
const Bytes jumpFar = {0, 0, 0, 0xC3, 0x00, 0x90, 0, 0, 0};
// The zeros start at 0x841B + 16 = 0x842B, the address in the expected warning. Ten is the
// shortest run that ends CLOAD, so nine here would bring no warning.
Bytes withGap()
{
    Bytes bytes = noZeros(16, 3);
    append(bytes, Bytes(10, 0));
    append(bytes, noZeros(16, 4));
    return bytes;
}
// Sized by its end: the last byte lies at 0xFAFF, past the 0xF9FF that the warning gives as the
// highest usable address.
const Bytes big = noZeros(0xFB00 - 0x841B, 6);

std::string text(const Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

const std::string longName(5000, 'x');

// Rows fill these fields by position, so a new field belongs at the end with a default value, as
// platform has; elsewhere it would shift the values of the rows below.
struct CliCase {
    std::vector<std::string> args;
    // 255 stands for an input that could not be opened or read; bad arguments, failing output and
    // refused input give 1, and warnings alone leave it at 0.
    int status;
    std::string out; // after the banner
    std::string err;
    // Relative path to full contents. An empty map demands that no new file is left, which is how
    // the failing rows check that nothing stays behind half written.
    std::map<std::string, Bytes> outputs;
    // Added to game.hex, other.hex and top.hex. A value that begins with -> is not content but the
    // target of a symbolic link.
    std::map<std::string, std::string> extraInputs;
    int platform = 0; // 0 everywhere, 1 POSIX only (its own errors), 2 Windows only
};

// Rows with a missing input still show this line, so it must be printed before the input is
// opened; rows with bad arguments must not show it.
std::string generating(const std::string &name) { return "Generating file: " + name + "\n"; }

const std::string noInput = "no input specified\n";
const std::string usage = "usage: p6tape [-1|-2|-5] [-n NAME] [-o FILE] FILE.hex\n";
const std::string noInputErr = "p6tape: no input file given\n" + usage;
const std::string help =
    usage + "  -1        mode 1: code from 0xC41B, BASIC text at 0xC400 (16 KiB)\n"
            "  -2        mode 2, the default: code from 0x841B, BASIC text at 0x8400\n"
            "  -5        mode 5: code from 0x801B, BASIC text at 0x8000\n"
            "  -n NAME   tape name that CLOAD\"NAME\" finds, six characters at most (default "
            "Defalt)\n"
            "  -o FILE   output file (default: the input's name with the extension cas)\n"
            "  --        ends the scan it stands in: the name after it may begin with -\n"
            "  --help    shows this help\n"
            "  --version shows the version\n";
std::string warning(const std::string &line) { return "p6tape: warning: " + line + "\n"; }

// A program built for one mode and converted for another: the mode is the
// cause, and the zeros up to the code are only its consequence.
const std::string builtForMode2 =
    warning("nothing at or above 0xC41B, where mode 1's code starts, was loaded: the records lie "
            "at 0x841B-0x84FF, which fits mode 2 (code from 0x841B): convert with -2, or build "
            "the program for 0xC41B");
// With -5 the program on the tape begins at 0x8001, and its last non-zero byte before the long
// zeros, C9, lies 23 bytes on at 0x8018. The load ends in those zeros, so 0x841B counts as outside
// although its bytes are on the tape.
const std::string mode5Warnings =
    warning("the jump at 0x0103 leads to 0x841B, outside the program on the tape "
            "(0x8001-0x8018): the program was built for mode 2; convert with -2 (the zeros up to "
            "that code end CLOAD early)");
const Bytes nine1 = {0x00, 0x00, 0x00, 0xC3, 0x1B, 0xC4, 0x00, 0x00, 0x00};
// For mode 2 the copy starts at 0x841B, so 0x4000 zeros stand before code that was built for
// 0xC41B, and CLOAD ends in them.
Bytes mode1CodeAsMode2()
{
    Bytes fromStart(0xC41B - 0x841B, 0x00);
    append(fromStart, code);
    return casImage(noName, "84", nine1, fromStart);
}

// A program that fills memory up to 0xFFFF.
const Bytes toTheTop = noZeros(0x10000 - 0x841B, 7);

// Records that a careful reader would question, loaded all the same.
std::string badChecksumHex()
{
    std::string text = hexOf(nine, 0x841B, code);
    std::size_t third = text.find('\n', text.find('\n') + 1) + 1;
    std::size_t end = text.find('\n', third);
    // The digit becomes 0, or 1 if it was 0 already, so the checksum is sure to change. Here 0x03
    // becomes 0x00.
    text[end - 1] = text[end - 1] == '0' ? '1' : '0'; // the last checksum digit
    return text;
}
// The first record puts its 2 bytes at 0x0000, which no mode copies to the tape, so the expected
// image is the same as for game.hex.
std::string typedHex() { return ":020000040000FA\n" + gameHex(); }
std::string cutLineHex()
{
    // Ten of the sixteen data bytes the record declares stand on its line.
    return hexRecord(0x0100, nine) + ":10841B00" + std::string(20, '1') + "\n" +
           hexRecord(0x842B, noZeros(16, 8)) + ":00000001FF\n";
}
// The loader reads on into the next line: its line end and colon as a zero,
// then its length, address and type, then its first data byte.
Bytes cutLineCode()
{
    Bytes bytes(10, 0x11);
    append(bytes, {0x00, 0x10, 0x84, 0x2B, 0x00, noZeros(16, 8)[0]});
    return bytes;
}
// A record of 16 bytes at 0x841C with one left when the input ends: the
// rest of its declared length is zero.
std::string cutAtEndHex() { return hexRecord(0x0100, nine) + hexRecord(0x841B, {0xC9}) + ":10841C0011"; }
// C9 at 0x841B comes from the whole record, 0x11 at 0x841C from the cut one. That one declares an
// end of 0x841C + 16 = 0x842C, so 17 bytes go onto the tape: these two and 15 zeros.
Bytes cutAtEndCode()
{
    Bytes bytes = {0xC9, 0x11};
    append(bytes, Bytes(15, 0));
    return bytes;
}

// No row depends on another. Of repeated options the last counts: -15 means mode 5, and -n
// LONGNAME -n AB warns of nothing. The argument of -o may begin with a dash. Texts are matched to
// the byte, so a reworded message needs its rows changed too.
const CliCase cases[] = {
    {{}, 1, noInput, noInputErr, {}, {}},
    {{"-1"}, 1, noInput, noInputErr, {}, {}},
    {{"--"}, 1, noInput, noInputErr, {}, {}},
    {{"-n", "GAME", "game.hex"}, 0, generating("game.cas"), "", {{"game.cas", mode2(game)}}, {}},
    {{"game.hex"}, 0, generating("game.cas"), "", {{"game.cas", mode2(noName)}}, {}},
    {{"-1", "-n", "GAME", "-o", "out.cas", "game.hex"}, 0, generating("out.cas"), builtForMode2,
     {{"out.cas", mode1(game)}}, {}},
    {{"game.hex", "-1", "-n", "GAME", "-o", "out.cas"}, 0, generating("out.cas"), builtForMode2,
     {{"out.cas", mode1(game)}}, {}},
    {{"-15", "game.hex"}, 0, generating("game.cas"), mode5Warnings,
     {{"game.cas", mode5(noName)}}, {}},
    {{"-5", "game.hex", "-2"}, 0, generating("game.cas"), "", {{"game.cas", mode2(noName)}}, {}},
    {{"-oout.cas", "game.hex"}, 0, generating("out.cas"), "", {{"out.cas", mode2(noName)}}, {}},
    {{"-o", "a.cas", "-o", "b.cas", "game.hex"}, 0, generating("b.cas"), "",
     {{"b.cas", mode2(noName)}}, {}},
    {{"-n", "LONGNAME", "game.hex"}, 0, generating("game.cas"),
     warning("the tape name \"LONGNAME\" was cut to six characters: \"LONGNA\""),
     {{"game.cas", mode2("LONGNA")}}, {}},
    {{"-n", "LONGNAME", "-n", "AB", "game.hex"}, 0, generating("game.cas"), "",
     {{"game.cas", mode2(std::string("AB\0\0\0\0", 6))}}, {}},
    {{"-n", "A\x01" "B", "game.hex"}, 0, generating("game.cas"),
     warning("the tape name holds 1 byte outside printable ASCII (0x01): the machine shows its "
             "own characters for it, and CLOAD\"...\" can hardly name it"),
     {{"game.cas", mode2(std::string("A\x01" "B\0\0\0", 6))}}, {}},
    {{"-nGAME", "game.hex"}, 0, generating("game.cas"), "", {{"game.cas", mode2(game)}}, {}},
    {{"-n", "", "game.hex"}, 0, generating("game.cas"), "", {{"game.cas", mode2(noName)}}, {}},
    {{"-o", "-x", "game.hex"}, 0, generating("-x"), "", {{"-x", mode2(noName)}}, {}},
    {{"-"}, 0, generating("-.cas"), "", {{"-.cas", mode2(noName)}}, {{"-", gameHex()}}},
    {{"--", "-x"}, 0, generating("-x.cas"), "", {{"-x.cas", mode2(noName)}}, {{"-x", gameHex()}}},
    // The zeros below 0xFFFF end the load long before the top.
    {{"top.hex"}, 0, generating("top.cas"),
     warning("the input ends at line 3 without an end record (:00000001FF): the HEX file may be "
             "cut short") +
     warning("the jump at 0x0103 leads to 0x841B, outside the program on the tape "
             "(0x8401-0x8418): point it at the program, from 0x841B") +
         warning("ten zero bytes in a row at 0x8419 end CLOAD early, and the 1 non-zero byte "
                 "after them is never loaded: keep runs of zeros in the program shorter than ten"),
     {{"top.cas", topOfMemory()}}, {}},
    // A dot in a folder's name or at the start of a name is no extension.
    {{"v1.2/prog"}, 0, generating("v1.2/prog.cas"), "", {{"v1.2/prog.cas", mode2(noName)}},
     {{"v1.2/prog", gameHex()}}},
    {{"sub/.hex"}, 0, generating("sub/.hex.cas"), "", {{"sub/.hex.cas", mode2(noName)}},
     {{"sub/.hex", gameHex()}}},
    {{"game.hex", "other.hex"}, 1, "unknown argument: other.hex \n",
     "p6tape: only one input file can be given, not also other.hex\n" + usage, {}, {}},
    {{"game.hex", "--", "other.hex", "x"}, 1, "unknown argument: other.hex x \n",
     "p6tape: only one input file can be given, not also other.hex\n" + usage, {}, {}},
    {{"-x", "game.hex"}, 1, "unknown option: x\n", "p6tape: unknown option -x\n" + usage, {}, {}},
    {{"-1x", "game.hex"}, 1, "unknown option: x\n", "p6tape: unknown option -x\n" + usage, {}, {}},
    {{"-:", "game.hex"}, 1, "unknown option: :\n", "p6tape: unknown option -:\n" + usage, {}, {}},
    {{"--foo", "game.hex"}, 1, "unknown option: -\n", "p6tape: unknown option --foo\n" + usage,
     {}, {}},
    {{"game.hex", "-o"}, 1, "unknown option: o\n",
     "p6tape: option -o needs an argument\n" + usage, {}, {}},
    {{"-n"}, 1, "unknown option: n\n", "p6tape: option -n needs an argument\n" + usage, {}, {}},
    {{"--help"}, 0, help, "", {}, {}},
    {{"game.hex", "--help"}, 0, help, "", {}, {}},
    {{"-1", "--version", "game.hex"}, 0, "p6tape " P6TAPE_VERSION "\n", "", {}, {}},
    {{"game.hex", "-5", "--version"}, 0, "p6tape " P6TAPE_VERSION "\n", "", {}, {}},
    {{"--", "--help"}, 255, generating("--help.cas") + "cannot open input file\n",
     "p6tape: --help: No such file or directory\n", {}, {}},
    {{"missing.hex"}, 255, generating("missing.cas") + "cannot open input file\n",
     "p6tape: missing.hex: No such file or directory\n", {}, {}},
    {{"adir"}, 255, generating("adir.cas") + "cannot read input file\n",
     "p6tape: adir: Is a directory\n", {}, {}, 1},
    {{"-o", "", "game.hex"}, 1, generating("") + "cannot open output file\n",
     "p6tape: : No such file or directory\n", {}, {}},
    {{"-o", "nodir/out.cas", "game.hex"}, 1,
     generating("nodir/out.cas") + "cannot open output file\n",
     "p6tape: nodir/out.cas: No such file or directory\n", {}, {}},
    {{"-o", "adir", "game.hex"}, 1, generating("adir") + "cannot open output file\n",
     "p6tape: adir: Is a directory\n", {}, {}},
    {{"-o", "/dev/full", "game.hex"}, 1, generating("/dev/full") + "cannot write output file\n",
     "p6tape: /dev/full: No space left on device\n", {}, {}, 1},
    {{longName + ".hex"}, 255, generating(longName + ".cas") + "cannot open input file\n",
     "p6tape: " + longName + ".hex: File name too long\n", {}, {}, 1},
    {{"-o", longName, "game.hex"}, 1, generating(longName) + "cannot open output file\n",
     "p6tape: " + longName + ": File name too long\n", {}, {}, 1},
    // Windows cannot open a folder to read at all, and has no name too long.
    {{"adir"}, 255, generating("adir.cas") + "cannot open input file\n",
     "p6tape: adir: Permission denied\n", {}, {}, 2},
    {{longName + ".hex"}, 255, generating(longName + ".cas") + "cannot open input file\n",
     "p6tape: " + longName + ".hex: No such file or directory\n", {}, {}, 2},
    // A backslash separates folders there.
    {{"v1.2\\prog"}, 0, generating("v1.2\\prog.cas"), "", {{"v1.2/prog.cas", mode2(noName)}},
     {{"v1.2/prog", gameHex()}}, 2},
    // The input is never overwritten, by its own name or by a swapped line.
    {{"-o", "game.hex", "game.hex"}, 1, generating("game.hex") + "input and output are the same file\n",
     "p6tape: game.hex would be overwritten by its own tape; give -o another name\n", {}, {}},
    {{"-o", "./game.hex", "game.hex"}, 1,
     generating("./game.hex") + "input and output are the same file\n",
     "p6tape: game.hex would be overwritten by its own tape; give -o another name\n", {}, {}},
    {{"-o", "link.hex", "game.hex"}, 1, generating("link.hex") + "input and output are the same file\n",
     "p6tape: game.hex would be overwritten by its own tape; give -o another name\n", {},
     {{"link.hex", "->game.hex"}}, 1},
    {{"-o", "game.hex", "game.cas"}, 1,
     generating("game.hex") + "input is a cassette image, not an Intel HEX file\n",
     "p6tape: game.cas is already a tape; give the HEX file as the input (are the input and -o "
     "swapped?)\n",
     {}, {{"game.cas", text(mode2(noName))}}},
    {{"noise.bin"}, 0, generating("noise.cas"),
     warning("the input held no data record at all; is it an Intel HEX file?"),
     {{"noise.cas", casImage(noName, "84", Bytes(9), {})}}, {{"noise.bin", noise()}}},
    {{"nulls.hex"}, 0, generating("nulls.cas"),
     warning("line 1: checksum 0x00, the record's bytes add up to 0x6C (the checksum would be "
             "0x94); the record is loaded as it stands") +
         warning("line 2: checksum 0x00, the record's bytes add up to 0x62 (the checksum would "
                 "be 0x9E); the record is loaded as it stands"),
     {{"nulls.cas", casImage(noName, "84", {0, 0, 0, 0xC3, 0x1B, 0x84, 0, 0, 0}, {0xC0, 0x01})}},
     {{"nulls.hex", nulHex()}}},
    // No record at 0x0100: the missing block is the cause, not the zeros.
    {{"nojump.hex"}, 0, generating("nojump.cas"),
     warning("the nine bytes at 0x0100-0x0108 are all zero: nothing runs at the entry 0x8412, "
             "and their zeros end CLOAD before the program; put the nine-byte block with a jump "
             "to the program (C3 low high) at 0x0103"),
     {{"nojump.cas", casImage(noName, "84", noJump, code)}},
     {{"nojump.hex", hexOf(noJump, 0x841B, code)}}},
    {{"far.hex"}, 0, generating("far.cas"),
     warning("the jump at 0x0103 leads to 0x9000, outside the program on the tape "
             "(0x8401-0x84FF): point it at the program, from 0x841B"),
     {{"far.cas", casImage(noName, "84", jumpFar, code)}},
     {{"far.hex", hexOf(jumpFar, 0x841B, code)}}},
    {{"gap.hex"}, 0, generating("gap.cas"),
     warning("ten zero bytes in a row at 0x842B end CLOAD early, and the 16 non-zero bytes after "
             "them are never loaded: keep runs of zeros in the program shorter than ten"),
     {{"gap.cas", casImage(noName, "84", nine, withGap())}},
     {{"gap.hex", hexOf(nine, 0x841B, withGap())}}},
    {{"big.hex"}, 0, generating("big.cas"),
     warning("the program reaches 0xFAFF, past the end of BASIC's text area with every answer "
             "to \"How Many Pages?\" (0xF9FF at most, with 1 page). Make it smaller."),
     {{"big.cas", casImage(noName, "84", nine, big)}}, {{"big.hex", hexOf(nine, 0x841B, big)}}},
    // Up to 0xFFFF: the ten zeros of the end run are no part of the program.
    {{"ffff.hex"}, 0, generating("ffff.cas"),
     warning("the program reaches 0xFFFF, past the end of BASIC's text area with every answer "
             "to \"How Many Pages?\" (0xF9FF at most, with 1 page). Make it smaller."),
     {{"ffff.cas", casImage(noName, "84", nine, toTheTop)}},
     {{"ffff.hex", hexOf(nine, 0x841B, toTheTop)}}},
    {{"one.hex"}, 0, generating("one.cas"),
     warning("the jump at 0x0103 leads to 0xC41B, outside the program on the tape "
             "(0x8401-0x8418): the program was built for mode 1; convert with -1 (the zeros up "
             "to that code end CLOAD early)"),
     {{"one.cas", mode1CodeAsMode2()}}, {{"one.hex", hexOf(nine1, 0xC41B, code)}}},
    // What the lenient loader reads anyway, said on standard error.
    {{"sums.hex"}, 0, generating("sums.cas"),
     warning("line 3: checksum 0x00, the record's bytes add up to 0xFD (the checksum would be "
             "0x03); the record is loaded as it stands"),
     {{"sums.cas", mode2(noName)}}, {{"sums.hex", badChecksumHex()}}},
    {{"typed.hex"}, 0, generating("typed.cas"),
     warning("line 1: a record of type 04 (extended linear address) is loaded as 2 data bytes "
             "at 0x0000, since p6tape reads every record as data; that changes nothing on the "
             "tape"),
     {{"typed.cas", mode2(noName)}}, {{"typed.hex", typedHex()}}},
    {{"cutline.hex"}, 0, generating("cutline.cas"),
     warning("line 2: the record is cut short: its line ends before the 16 data bytes it "
             "declares and its checksum, so what follows is read as its data"),
     {{"cutline.cas", casImage(noName, "84", nine, cutLineCode())}}, {{"cutline.hex", cutLineHex()}}},
    {{"cutend.hex"}, 0, generating("cutend.cas"),
     warning("line 3: the input ends inside a record that declares 16 data bytes; what it holds "
             "is loaded") +
         warning("the input ends at line 3 without an end record (:00000001FF): the HEX file may "
                 "be cut short"),
     {{"cutend.cas", casImage(noName, "84", nine, cutAtEndCode())}}, {{"cutend.hex", cutAtEndHex()}}},
};

// Names the failing row in the test's output. Arguments of more than 40 characters are cut to 20,
// or the 5000 of longName would bury the message.
std::string describe(const std::vector<std::string> &args)
{
    std::string text = "p6tape";
    for (const auto &a : args)
        text += " '" + (a.size() > 40 ? a.substr(0, 20) + "..." : a) + "'";
    return text;
}

// For each row the test fills a new folder, runs the program there, and compares the status, both
// streams, the list of files and their contents. Checks after the run are EXPECT, so a row shows
// all its differences and later rows still run; a failed ASSERT in the set-up ends the whole test.
TEST(CliTest, EachCommandLineGivesItsStatusMessagesAndFiles)
{
    for (const CliCase &c : cases) {
        // Under a runner the POSIX rows (1) are passed over, otherwise the Windows rows (2).
        // Platform 0 equals neither, so those rows run in both settings.
        if (c.platform == (underRunner() ? 1 : 2))
            continue;
        SCOPED_TRACE(describe(c.args));
        std::string dir = makeScratchDir();
        std::map<std::string, std::string> inputs = {
            {"game.hex", gameHex()}, {"other.hex", gameHex()}, {"top.hex", topHex()}};
        // insert keeps what is there: a row cannot replace game.hex, other.hex or top.hex by
        // listing the same name, and must use a new one.
        inputs.insert(c.extraInputs.begin(), c.extraInputs.end());
        // A folder for the rows that name one as input or output. It is not among expectedNames,
        // so listFiles has to leave it out.
        ASSERT_EQ(mkdir((dir + "/adir").c_str(), 0755), 0);
        for (const auto &in : inputs) {
            std::size_t slash = in.first.find('/');
            if (slash != std::string::npos)
                mkdir((dir + "/" + in.first.substr(0, slash)).c_str(), 0755);
            if (in.second.compare(0, 2, "->") == 0) {
                // Skips the two characters of the mark. The target is relative to the link's own
                // folder, so link.hex reaches the game.hex beside it.
                ASSERT_EQ(symlink(in.second.c_str() + 2, (dir + "/" + in.first).c_str()), 0);
            } else {
                writeFile(dir + "/" + in.first, in.second);
            }
        }

        RunResult run = runProgram(program, c.args, dir);

        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, banner + c.out);
        EXPECT_EQ(run.err, c.err);

        // Inputs and outputs together are the whole content expected, which catches stray files as
        // well as missing ones. The lists are compared by position, hence the sort.
        std::vector<std::string> expectedNames;
        for (const auto &in : inputs)
            expectedNames.push_back(in.first);
        for (const auto &out : c.outputs)
            expectedNames.push_back(out.first);
        std::sort(expectedNames.begin(), expectedNames.end());
        EXPECT_EQ(listFiles(dir), expectedNames);

        // A run must leave its inputs as they were, above all where -o names the input. Links are
        // passed over, since their value is a target; the file they lead to is checked under its
        // own name.
        for (const auto &in : inputs)
            if (in.second.compare(0, 2, "->") != 0) {
                EXPECT_EQ(readFile(dir + "/" + in.first), in.second) << in.first << " was changed";
            }
        for (const auto &out : c.outputs) {
            // A missing output has already failed the comparison of names, so its contents are not
            // read.
            if (fileExists(dir + "/" + out.first)) {
                EXPECT_EQ(readBytes(dir + "/" + out.first), out.second) << out.first;
            }
        }
        removeTree(dir);
    }
}

// A HEX file through a pipe loads whole: nothing reads it twice.
TEST(CliTest, InputFromAPipeLoadsWhole)
{
    if (underRunner())
        GTEST_SKIP() << "a POSIX shell's pipe";
    std::string dir = makeScratchDir();
    writeFile(dir + "/game.hex", gameHex());
    // The argument after the script becomes $0 in sh -c, so the program's path reaches the shell
    // as a value and needs no escaping inside the script.
    RunResult run = runProgram("/bin/sh", {"-c", "cat game.hex | \"$0\" -o out.cas /dev/stdin", program}, dir);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readBytes(dir + "/out.cas"), mode2(noName));
    removeTree(dir);
}

// Runs no program: it holds casImage, which builds the expected tapes of the other tests, to bytes
// written out by hand. Otherwise an error in that helper could hide the same error in the program.
TEST(CliTest, WorkedExampleIsTheDocumentedBytes)
{
    // -n GAME game.hex: 283 bytes, spelled out here rather than built.
    Bytes image = mode2(game);
    // ASSERT, because the slices below would run past the end of a shorter image. The length is 30
    // + 9 + 3 + 229 + 12.
    ASSERT_EQ(image.size(), 283u);
    const Bytes head = {0xD3, 0xD3, 0xD3, 0xD3, 0xD3, 0xD3, 0xD3, 0xD3, 0xD3, 0xD3,
                        'G',  'A',  'M',  'E',  0,    0,    0x0D, 0x84, 0x0A, 0x00,
                        0xA5, '&',  'H',  '8',  '4',  '1',  '2',  0,    0,    0};
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 30), head);
    // Offset 42 holds the byte for 0x841B, so offset 33, the C3 of the block, loads at 0x8412.
    // That is the address the head spells as &H8412, so none of these parts can change its length
    // on its own.
    EXPECT_EQ(Bytes(image.begin() + 30, image.begin() + 39), nine);
    EXPECT_EQ(Bytes(image.begin() + 39, image.begin() + 42), Bytes({0xC9, 0, 0}));
    EXPECT_EQ(Bytes(image.begin() + 42, image.begin() + 271), code);
    EXPECT_EQ(Bytes(image.begin() + 271, image.end()), Bytes(12, 0));
}

} // namespace
