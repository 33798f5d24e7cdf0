// The tape model on small images built here.
#include "support.h"
#include "formats/p6t.h"
#include "formats/probe.h"
#include "model/problems.h"
#include "model/tape.h"

#include <gtest/gtest.h>

namespace {

// Ten bytes of 0xD3 and six of name make 16, which is why a file's data starts 16 bytes after its
// header in the rows below. A longer name is cut to six.
Bytes header(const char *name)
{
    Bytes bytes(10, 0xD3);
    std::string padded(name);
    padded.resize(6, '\0');
    append(bytes, Bytes(padded.begin(), padded.end()));
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &part : parts)
        append(all, part);
    return all;
}

TEST(TapeTest, SplitsFilesAtTheirEndRunsAndHeaders)
{
    // The single zero inside data must not end the file; ten in a row do, and one row below shows
    // that nine do not.
    const Bytes data = {1, 2, 0, 3};
    const Bytes end(10, 0);
    // Traced for the row with spare zeros: the header takes 0 to 15, the four data bytes 16 to 19,
    // and the end run starts at 20. Stored is 14, the data and ten zeros; the two further zeros
    // count neither as stored nor as lost, but next passes over them to 32. In the row with lost
    // bytes, 0 7 0 8 stand from 26, so two non-zero bytes are lost, the first at 27.
    struct {
        const char *what;
        Bytes tape;
        // header, data, stored, complete, ended, endRun, next, lost, firstLost, lostEnded
        std::vector<TapeFile> files;
    } cases[] = {
        {"not a tape", {0xD3, 1, 2}, {}},
        {"one file and the zeros behind it", concat({header("A"), data, end, Bytes(2, 0)}),
         {{0, 16, 14, true, true, 20, 32, 0, 0, false}}},
        {"two files", concat({header("A"), data, end, header("B"), data, end}),
         {{0, 16, 14, true, true, 20, 30, 0, 0, false}, {30, 46, 14, true, true, 50, 60, 0, 0, false}}},
        {"lost bytes, then a second file",
         concat({header("A"), end, {0, 7, 0, 8}, header("B"), end}),
         {{0, 16, 10, true, true, 16, 30, 2, 27, false}, {30, 46, 10, true, true, 46, 56, 0, 0, false}}},
        // What follows a zero run inside a program ends with its own end run.
        {"a zero run inside the program", concat({header("A"), {1, 2}, end, {3, 4}, end}),
         {{0, 16, 12, true, true, 18, 40, 2, 28, true}}},
        {"nine zeros do not end it", concat({header("A"), Bytes(9, 0), {5}}),
         {{0, 16, 10, true, false, 0, 26, 0, 0, false}}},
        {"a cut header", Bytes(12, 0xD3), {{0, 12, 0, false, false, 0, 12, 0, 0, false}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TapeFile> files = splitTape(c.tape.data(), c.tape.size());
        // An assertion, since the loop below indexes both lists; a wrong count ends the whole
        // test.
        ASSERT_EQ(files.size(), c.files.size());
        for (std::size_t i = 0; i < files.size(); i++) {
            const TapeFile &got = files[i], &want = c.files[i];
            EXPECT_EQ(got.header, want.header);
            EXPECT_EQ(got.data, want.data);
            EXPECT_EQ(got.stored, want.stored);
            EXPECT_EQ(got.complete, want.complete);
            EXPECT_EQ(got.ended, want.ended);
            // A file that has not ended has no place for its end run, so the 0 in such a row is
            // only a filler and is not compared.
            if (want.ended) {
                EXPECT_EQ(got.endRun, want.endRun);
            }
            EXPECT_EQ(got.next, want.next);
            EXPECT_EQ(got.lost, want.lost);
            if (want.lost > 0) {
                EXPECT_EQ(got.firstLost, want.firstLost);
            }
            EXPECT_EQ(got.lostEnded, want.lostEnded);
        }
    }
}

// The length is given because a string made from the bare literal would stop at the first zero
// byte, and casImage would then put all that follows five bytes too early.
const std::string nameA("A\0\0\0\0\0", 6);

TEST(TapeTest, ReadsTheLoaderLineAndFollowsTheEntry)
{
    // Text loaded at 0x8401 puts these nine bytes at 0x840F, so the entry &H8412 meets the jump
    // 0xC3, whose target, low byte first, is 0x841B, the first byte of the code. With page C4 the
    // text lies at 0xC401 and the same target falls outside it.
    const Bytes jump = {0, 0, 0, 0xC3, 0x1B, 0x84, 0, 0, 0};
    struct {
        const char *what;
        Bytes tape;
        bool ours;
        int mode;
        EntryKind entry;
        long target;
        bool inside;
    } cases[] = {
        {"mode 2 with its jump", casImage(nameA, "84", jump, {0xC9}), true, 2, entryJump,
         0x841B, true},
        {"mode 1 with mode 2's jump", casImage(nameA, "C4", jump, {0xC9}), true, 1,
         entryJump, 0x841B, false},
        {"mode 5, zeros then a RET", casImage(nameA, "80", Bytes(9, 0), {0xC9}), true, 5,
         entryNothing, 0, false},
        {"another instruction", casImage(nameA, "84", {0, 0, 0, 0x3E, 1, 0xC9, 0, 0, 0}, {}),
         true, 2, entryOther, 0, false},
        // Any one-line EXEC is a loader; the link word tells the mode where
        // the literal does not.
        {"an EXEC of an address that was not loaded", casImage(nameA, "90", jump, {0xC9}), true,
         2, entryNothing, 0, false},
        {"mode 1 with its own text start as the link", [&] {
             Bytes tape = casImage(nameA, "C4", jump, {0xC9});
             // Byte 17 is the high byte of the link word, 0x840D before and 0xC40D after.
             tape[17] = 0xC4;
             return tape;
         }(),
         true, 1, entryJump, 0x841B, false},
        {"no EXEC: a BASIC line", [&] {
             Bytes tape = casImage(nameA, "84", jump, {0xC9});
             tape[20] = 0x91;
             return tape;
         }(),
         false, 2, entryOther, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TapeCheck check = checkTape(c.tape.data(), c.tape.size());
        ASSERT_EQ(check.files.size(), 1u);
        const FileCheck &f = check.files[0];
        EXPECT_EQ(f.loader.exec, c.ours);
        EXPECT_EQ(f.loader.mode, c.mode);
        if (!c.ours)
            continue;
        EXPECT_EQ(f.entry.kind, c.entry);
        if (c.entry == entryJump) {
            EXPECT_EQ(f.entry.target, c.target);
            EXPECT_EQ(f.entry.inside, c.inside);
            EXPECT_EQ(hasProblem(f.problems, problemEntryOutside), !c.inside);
        }
    }
}

TEST(TapeTest, PageAnswersKeepTheProgramInTheTextArea)
{
    // The mode 2 rows stand at the limits: an end at 0x9FFF still allows all four answers and one
    // at 0xA000 drops the 4; 0xF9FF allows 1 and 0xFA00 none.
    struct {
        int mode;
        long last;
        std::vector<int> answers;
    } cases[] = {
        {2, 0x9FFF, {1, 2, 3, 4}}, {2, 0xA000, {1, 2, 3}}, {2, 0xDFFF, {1, 2}},
        {2, 0xF9FF, {1}},          {2, 0xFA00, {}},        {1, 0x9000, {1, 2}},
        {1, 0xE000, {1}},
        // Mode 5's text ends at 0xF9D1 for every answer, and 3 or 4 pages
        // move it, and code with it (measured in MAME).
        {5, 0x9000, {1, 2}},       {5, 0xE000, {1, 2}},    {5, 0xF9D1, {1, 2}},    {5, 0xF9D2, {}},
    };
    for (const auto &c : cases) {
        int answers[4];
        int count = fittingPages(c.mode, c.last, answers);
        EXPECT_EQ(std::vector<int>(answers, answers + count), c.answers)
            << "mode " << c.mode << " to " << std::hex << c.last;
    }
}

} // namespace

// One reading of what a file is: each row's bytes, named so, are one kind.
TEST(ProbeTest, EachFileIsOneKindInOneOrder)
{
    Bytes tape = casImage(std::string("GAME\0\0", 6), "84", {0, 0, 0, 0xC3, 0x1B, 0x84, 0, 0, 0}, {0xC9});
    Bytes p6t = p6tBytes(tape.data(), tape.size(), p6tFor(tape.data(), tape.size(), 2, 1, "CLOAD\nRUN\r"));
    Bytes marked4k(4096, 0xFF);
    marked4k[0] = 'A', marked4k[1] = 'B', marked4k[2] = 0x04, marked4k[3] = 0x40;
    Bytes marked16k = marked4k;
    marked16k.resize(16384, 0xFF);
    Bytes markedWithHeader = marked16k;
    // A whole tape with its header inside a marked 16K image must still be taken for a ROM,
    // whereas in tapeAfterAB the letters AB before a tape do not make one.
    std::copy(tape.begin(), tape.end(), markedWithHeader.begin() + 100);
    Bytes cd = marked4k;
    cd[0] = 'C', cd[1] = 'D';
    Bytes tapeAfterAB = concat({{'A', 'B', 0, 0}, tape});
    // Without a mark such a block counts as a ROM only with a fitting extension, in capitals or
    // not, and a fitting size, as the rows with .dat, with 8191 bytes and with the extension on
    // the folder show.
    Bytes plain8k(8192, 0xC9);
    std::string riff = std::string("RIFF\0\0\0\0WAVEfmt ", 16);
    auto bytes = [](const std::string &s) { return Bytes(s.begin(), s.end()); };
    // Content goes before the name: RIFF bytes named .cas are a WAV file and a tape named .rom is
    // a cassette image.
    struct {
        const char *name;
        Bytes bytes;
        FileKind kind;
    } rows[] = {
        {"take.wav", bytes(riff), fileWav},
        {"take.cas", bytes(riff), fileWav},
        {"game.p6t", p6t, fileP6t},
        {"game.cas", tape, fileCas},
        {"game.rom", tape, fileCas},
        {"cart.rom", marked4k, fileRom},
        {"cart.dat", marked4k, fileRom},
        {"cart.rom", cd, fileRom},
        {"cart.bin", marked16k, fileRom},
        {"cart.bin", markedWithHeader, fileRom},
        {"game.cas", tapeAfterAB, fileCas},
        {"plain.bin", plain8k, fileRom},
        {"PLAIN.ROM", plain8k, fileRom},
        {"plain.dat", plain8k, fileUnknown},
        {"dir.rom/plain", plain8k, fileUnknown},
        {"plain.bin", Bytes(8191, 0xC9), fileUnknown},
        {"game.hex", bytes(":0100000000FF\n:00000001FF\n"), fileHex},
        {"game.bas", bytes("10 PRINT 1\n"), fileListing},
        {"game.txt", bytes("\xEF\xBB\xBF\r\n  20 GOTO 10\r\n"), fileListing},
        {"notes.txt", bytes("nothing\n"), fileUnknown},
        {"zero.bas", bytes(std::string("10 PRINT\0", 9)), fileUnknown},
        {"empty", {}, fileUnknown},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name + std::string(" of ") + std::to_string(row.bytes.size()) + " bytes");
        FileProbe probe = probeFile(row.name, row.bytes.data(), row.bytes.size());
        EXPECT_EQ(probe.kind, row.kind);
        EXPECT_EQ(probe.evidence.empty(), row.kind == fileUnknown);
    }
}

TEST(ProbeTest, AnOutputNameSaysTheKindItsExtensionNames)
{
    // Only the name is looked at, and only its last part, so a dot in a folder's name says
    // nothing. x.bin is unknown here, though probeFile takes 8192 plain bytes of that extension
    // for a ROM.
    struct {
        const char *name;
        FileKind kind;
    } rows[] = {{"x.wav", fileWav}, {"X.P6T", fileP6t}, {"x.rom", fileRom}, {"x.cas", fileCas},
                {"x.ihx", fileHex}, {"x.bas", fileListing}, {"x.bin", fileUnknown}, {"x", fileUnknown},
                {"dir.cas/x", fileUnknown}, {"-", fileUnknown}};
    for (const auto &row : rows)
        EXPECT_EQ(kindOfName(row.name), row.kind) << row.name;
}
