// The loader and the writer, called directly on small files.
#include "formats/cas.h"
#include "formats/hex.h"
#include "formats/symbols.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

// Each test gets a new object of its class, and with it an empty folder and a fresh image. Within
// one test the image is reused, so a second load also shows whether the first one's results are
// cleared.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override { dir = makeScratchDir(); }
    void TearDown() override { removeTree(dir); }
    std::string path(const std::string &name) const { return dir + "/" + name; }

    // Loads text as a HEX file and returns hex2mem's result.
    int load(const std::string &text)
    {
        writeFile(path("in.hex"), text);
        int error = 0;
        return hex2mem(&image, path("in.hex").c_str(), &error);
    }

    std::string dir;
    // Must stay above the three names below, which are bound to it in order of declaration. The
    // image holds its 64 KiB of memory within itself, so it is kept on the heap.
    std::unique_ptr<HexImage> owned{new HexImage()};
    HexImage &image = *owned;
    unsigned char *memory = image.memory;
    int32_t &maxAddress = image.maxAddress;
};

struct Block {
    int address;
    Bytes bytes;
};

struct LoadCase {
    const char *what;
    std::string text;
    // One past the last address that a record declares: three bytes at 0x841B give 0x841E. It can
    // exceed 0x10000 when a record runs over the top of memory.
    int32_t maxAddress;
    std::vector<Block> image; // everything else must be zero
};

// GoogleTest finds this by the type of its argument and prints the row's text for a failing case,
// rather than the raw bytes of the struct.
void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.what; }

class LoadTest : public ScratchTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTest, FillsTheImageAsTheRecordsSay)
{
    const LoadCase &c = GetParam();
    std::memset(memory, 0x5A, sizeof image.memory); // a load must clear what was there
    // A value no row expects, so a load that leaves the old end in place fails even where the end
    // should be 0.
    maxAddress = 12345;

    ASSERT_EQ(load(c.text), 0);

    EXPECT_EQ(maxAddress, c.maxAddress);
    Bytes expected(0x10000, 0);
    for (const Block &block : c.image)
        for (std::size_t i = 0; i < block.bytes.size(); i++)
            expected[block.address + i] = block.bytes[i];
    // The whole of memory is compared, which shows a stray write anywhere. ASSERT stops at the
    // first wrong address, where one shifted record could otherwise report a great many.
    for (int a = 0; a < 0x10000; a++)
        ASSERT_EQ(memory[a], expected[a]) << "at address " << a;
}

const std::string endRecord = ":00000001FF\n";

// Two characters make a byte, and what is no digit counts as 0: 4G is 0x40. A line end and a colon
// inside a short record are thus one zero byte, which gives 11 00 01 02 for the swallowed line. A
// length of 0 ends the load, as the blank and the s after "Note:" do. The end is raised once
// length and address are read, before type and data: :100100 gives 0x0100 + 0x10 = 0x0110, but
// :1001 leaves 0.
INSTANTIATE_TEST_SUITE_P(
    Records, LoadTest,
    ::testing::Values(
        LoadCase{"empty file", "", 0, {}},
        LoadCase{"text without a colon", "no records here\r\n\n", 0, {}},
        LoadCase{"only the end record", endRecord, 0, {}},
        LoadCase{"two records, CRLF, blank lines and noise between",
                 ":0201000031323A\r\n\r\n-- comment --\r\n:03841B00C3030100\r\n" + endRecord,
                 0x841E, {{0x0100, {0x31, 0x32}}, {0x841B, {0xC3, 0x03, 0x01}}}},
        LoadCase{"records after a zero-length one are ignored",
                 ":01010000AA00\n:00000000\n:01020000BB00\n", 0x0101, {{0x0100, {0xAA}}}},
        LoadCase{"lower-case digits and a wrong checksum",
                 ":02c41b00abcd99\n", 0xC41D, {{0xC41B, {0xAB, 0xCD}}}},
        LoadCase{"the type is ignored: an extended-address record lands at 0x0000",
                 ":020000040001F9\n:01C0000177FF\n", 0xC001, {{0x0000, {0x00, 0x01}}, {0xC000, {0x77}}}},
        LoadCase{"a colon in a comment starts a record that ends the load",
                 "Note: see below\n:01010000AA00\n", 0, {}},
        LoadCase{"characters that are not digits read as 0",
                 ":020100004GZ100\n", 0x0102, {{0x0100, {0x40, 0x01}}}},
        LoadCase{"NUL bytes inside a record read as 0",
                 std::string(":0201000012\0\0" "00\n", 16), 0x0102, {{0x0100, {0x12, 0x00}}}},
        LoadCase{"the later of two overlapping records wins; the largest end counts",
                 ":0401000011111111\n:0201010022220000\n", 0x0104,
                 {{0x0100, {0x11, 0x22, 0x22, 0x11}}}},
        LoadCase{"a short record swallows the next one as data",
                 ":0401000011\n:01020000BB\n", 0x0104, {{0x0100, {0x11, 0x00, 0x01, 0x02}}}},
        LoadCase{"a file ending inside the data keeps what it had, with no fill",
                 ":04010000AABB", 0x0104, {{0x0100, {0xAA, 0xBB}}}},
        LoadCase{"a file ending after one digit of a data pair",
                 ":04010000AAB", 0x0104, {{0x0100, {0xAA}}}},
        LoadCase{"no data at all: the declared end still counts", ":10010000", 0x0110, {}},
        LoadCase{"a missing type still raises the end", ":100100", 0x0110, {}},
        LoadCase{"a missing low address byte stops before the end is raised", ":1001", 0, {}},
        LoadCase{"bytes past 0xFFFF are dropped, not wrapped to 0x0000",
                 ":03FFFE00112233\n", 0x10001, {{0xFFFE, {0x11, 0x22}}}},
        LoadCase{"a record at 0xFFFF declaring 255 bytes",
                 ":FFFFFF00" + std::string(510, '7') + "\n", 0xFFFF + 255, {{0xFFFF, {0x77}}}}),
    [](const ::testing::TestParamInfo<LoadCase> &info) {
        // A test's name may not hold the blanks and commas of the row's text, so the row's number,
        // counted from 0, serves instead.
        return "case" + std::to_string(info.index);
    });

TEST_F(ScratchTest, BinaryNoiseLoadsWithoutHarm)
{
    Bytes noise = pattern(200000, 7);
    ASSERT_EQ(load(std::string(noise.begin(), noise.end())), 0);
    EXPECT_GE(maxAddress, 0);
    // The highest address, 0xFFFF, with the largest length a byte can declare bounds the end at
    // 0x100FE, whatever the noise holds.
    EXPECT_LE(maxAddress, 0xFFFF + 255);
}

TEST_F(ScratchTest, RecordsSpanningTheReadBufferLoadWhole)
{
    // Enough records that fields are cut at every place by buffer refills.
    Bytes code = pattern(0x7BE5, 3);
    // 0x841B + 0x7BE5 is 0x10000, so the data fills memory exactly to its top while it crosses the
    // buffer's ends.
    ASSERT_EQ(load(hexFile(0x841B, code)), 0);
    EXPECT_EQ(maxAddress, 0x841B + static_cast<int32_t>(code.size()));
    EXPECT_EQ(0, std::memcmp(memory + 0x841B, code.data(), code.size()));
}

TEST_F(ScratchTest, InputThatCannotBeOpenedOrRead)
{
    struct {
        const char *what;
        std::string path;
        int result;
    } cases[] = {
        {"missing file", path("missing.hex"), hexCannotOpen},
        {"a folder", dir, hexCannotRead},
    };
    for (const auto &c : cases) {
        // A good load first sets maxAddress to 0x0102, so the 0 expected below must come from the
        // failed call.
        ASSERT_EQ(load(":0201000011220000\n"), 0);
        int error = 0;
        ::testing::internal::CaptureStdout();
        int result = hex2mem(&image, c.path.c_str(), &error);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.what << ": the library prints nothing";
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_NE(error, 0) << c.what;
        EXPECT_EQ(maxAddress, 0) << c.what;
    }
}

// The notes name the lines of their records, whether the input is a file,
// bytes in memory or a pipe that cannot be read twice.
TEST_F(ScratchTest, NotesNameTheirLines)
{
    // More than the reader's buffer holds, so that a pipe is read in pieces.
    std::string text = "\n:020100001122CA\n\n:020100001122FF\n";
    for (int i = 0; i < 6000; i++)
        text += ":020100001122CA\n";
    text += ":0401000011\n:0101000004FF\n";
    // Gathers the lines of the notes in their order, then adds the line reached when the input
    // ended.
    auto lines = [](const HexImage &loaded) {
        std::vector<long> found;
        for (const HexNote &n : loaded.notes.notes)
            found.push_back(n.line);
        found.push_back(loaded.notes.line);
        return found;
    };
    // The checksum, the record cut by its line end, and the input that ends
    // with no end record.
    const std::vector<long> want = {4, 6005, 6007};
    ASSERT_EQ(load(text), 0);
    EXPECT_EQ(lines(image), want) << "a file";
    // The image still holds the notes of the file just loaded, so an equal result also shows that
    // a load drops the old ones.
    hexLoad(&image, reinterpret_cast<const unsigned char *>(text.data()), text.size());
    EXPECT_EQ(lines(image), want) << "bytes";
#ifndef _WIN32
    std::string fifo = path("pipe.hex");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for writing waits until a reader opens it, so the writer needs a thread of
    // its own. It uses fifo and text by reference, and join has to come before they go out of
    // scope.
    std::thread writer([&] { writeFile(fifo, text); });
    int error = 0;
    EXPECT_EQ(hex2mem(&image, fifo.c_str(), &error), 0);
    writer.join();
    EXPECT_EQ(lines(image), want) << "a pipe";
#endif
}

TEST(ReaderTest, AtonAndGetByte)
{
    // 0xC1 and -63 are the same byte, seen as unsigned and as signed char; both must read as 0,
    // like other characters that are no digit.
    const std::pair<int, int> digits[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10},
                                          {'f', 15}, {'G', 0}, {'g', 0},  {' ', 0}, {0xC1, 0},
                                          {-63, 0}};
    for (auto d : digits)
        EXPECT_EQ(aton(d.first), d.second) << d.first;

    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs("3eFf7", f);
    // A stream that was written to needs a seek before it can be read.
    std::rewind(f);
    HexInput in;
    hexInputStart(&in, f);
    EXPECT_EQ(getByte(&in), 0x3E);
    // FF comes back as 255, distinct from the -1 that marks the end. A single character left over
    // counts as the end too, and asking again still gives -1.
    EXPECT_EQ(getByte(&in), 0xFF);
    EXPECT_EQ(getByte(&in), -1); // one character left
    EXPECT_EQ(getByte(&in), -1);
    std::fclose(f);
}

// A first byte of 0 stands for no name given, and the writer then puts Defalt on the tape.
const unsigned char noName[6] = {0};

class WriterTest : public ScratchTest {
protected:
    // An image with distinct bytes at 0x0100 and in every mode's code range.
    void fillImage(int32_t end)
    {
        // Memory is filled to the top whatever end is, so a tape that takes bytes from beyond end
        // shows them as wrong.
        Bytes all = pattern(0x10000, 11);
        std::memcpy(memory, all.data(), all.size());
        maxAddress = end;
    }

    // The byte at to is left out. A to at or below from gives no bytes, so a row can put 0 where
    // no code is expected.
    Bytes imageRange(int32_t from, int32_t to)
    {
        return to > from ? Bytes(memory + from, memory + to) : Bytes();
    }

    int write(const std::string &out, const unsigned char *name, uint8_t mode)
    {
        int error = 0;
        return mem2cas(image, out.c_str(), name, mode, &error);
    }
};

// With the end at 0xC500, mode 1 copies 0xE5 bytes, mode 2 0x40E5 and mode 5 0x44E5; 0, 3 and 255
// act as mode 2. The same out.cas is written each time, and a shorter tape follows mode 5, so the
// old contents must be cut off.
TEST_F(WriterTest, EachModeWritesItsLiteralAndCodeRange)
{
    struct {
        uint8_t mode;
        const char *page;
        int32_t start;
    } modes[] = {{1, "C4", 0xC41B}, {2, "84", 0x841B}, {5, "80", 0x801B},
                 {0, "84", 0x841B}, {3, "84", 0x841B}, {255, "84", 0x841B}};
    for (const auto &m : modes) {
        fillImage(0xC500);
        ASSERT_EQ(write(path("out.cas"), noName, m.mode), 0);
        Bytes expected = casImage("Defalt", m.page, imageRange(0x0100, 0x0109),
                                  imageRange(m.start, 0xC500));
        EXPECT_EQ(readBytes(path("out.cas")), expected) << "mode " << int(m.mode);
    }
}

TEST_F(WriterTest, CodeLengthFollowsTheEndOfTheImage)
{
    // An end of 0x841B means that the last byte lies just below the code range, so nothing is
    // copied; 0x841C gives one byte. An end past 0x10000 is held to 0x10000, or the copy would
    // read outside memory.
    struct {
        int32_t maxAddress;
        int32_t copiedTo;
    } ends[] = {{0, 0}, {0x0109, 0}, {0x841B, 0}, {0x841C, 0x841C},
                {0x10000, 0x10000}, {0xFFFF + 255, 0x10000}};
    for (const auto &e : ends) {
        fillImage(e.maxAddress);
        ASSERT_EQ(write(path("out.cas"), noName, 2), 0);
        Bytes expected = casImage("Defalt", "84", imageRange(0x0100, 0x0109),
                                  imageRange(0x841B, e.copiedTo));
        EXPECT_EQ(readBytes(path("out.cas")), expected) << "maxAddress " << e.maxAddress;
    }
}

TEST_F(WriterTest, TapeNameIsSixBytesAsGiven)
{
    // The first byte alone decides on the default: 0 B C gives Defalt, while A 0 C keeps its inner
    // NUL.
    struct {
        unsigned char name[7]; // the seventh byte must never be read
        std::string written;
    } names[] = {
        {{'G', 'A', 'M', 'E', 0, 0, 'X'}, std::string("GAME\0\0", 6)},
        {{'A', 'B', 'C', 'D', 'E', 'F', 'X'}, "ABCDEF"},
        {{0, 'B', 'C', 0, 0, 0, 'X'}, "Defalt"},
        {{'A', 0, 'C', 0, 0, 0, 'X'}, std::string("A\0C\0\0\0", 6)},
    };
    fillImage(0);
    for (const auto &n : names) {
        ASSERT_EQ(write(path("out.cas"), n.name, 2), 0);
        EXPECT_EQ(readBytes(path("out.cas")),
                  casImage(n.written, "84", imageRange(0x0100, 0x0109), {}));
    }
}

TEST_F(WriterTest, OutputThatCannotBeOpenedOrWritten)
{
    struct {
        std::string path;
        int result;
    } cases[] = {
        {path("no/such/dir/out.cas"), casCannotOpen},
        {dir, casCannotOpen},
        {"", casCannotOpen},
        {"/dev/full", casCannotWrite},
    };
    fillImage(0xC000);
    for (const auto &c : cases) {
        // The device can be opened but refuses the data, which reaches the write error; systems
        // without it pass this row over.
        if (c.path == "/dev/full" && !fileExists("/dev/full"))
            continue;
        ::testing::internal::CaptureStdout();
        int result = write(c.path, noName, 2);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.path;
        EXPECT_EQ(result, c.result) << c.path;
    }
    // Nothing is left behind beside the output, nor in the folder.
    EXPECT_EQ(listDir(dir), std::vector<std::string>({}));
}

} // namespace

#include "formats/conversion.h"

namespace {

// Keeps the order of the problems, so a row also fixes which one is reported first.
std::vector<std::string> kindsOf(const std::vector<Problem> &problems)
{
    std::vector<std::string> kinds;
    for (const Problem &p : problems)
        kinds.push_back(problemName(p.kind));
    return kinds;
}

// What p6tape warns of, by kind, one row per cause.
TEST(ConversionTest, WarnsOfEachCauseByItsKind)
{
    const Bytes jump = {0, 0, 0, 0xC3, 0x1B, 0x84, 0, 0, 0};
    const std::string block = hexRecord(0x0100, jump), code = hexRecord(0x841B, {0x21, 0x00, 0x00, 0xC9});
    const std::string end = ":00000001FF\n";
    std::string badSum = code;
    // The last character is the line end, so the one before it is the last checksum digit: 0x73
    // becomes 0x70.
    badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '0' ? '1' : '0';
    Bytes gap = {0x21, 0x01};
    append(gap, Bytes(10, 0));
    // The C9 makes the run count as inside the program; zeros with nothing after them would lose
    // no byte and bring no such problem.
    append(gap, {0xC9});
    // A consequence is not reported beside its cause: with no data record at all, the missing nine
    // bytes go unmentioned. Code at 0x7000 gives two kinds, since it lies below the start of mode
    // 2 and the jump leads to it.
    struct {
        const char *what;
        std::string hex;
        const char *name;
        int mode;
        std::vector<std::string> kinds;
    } rows[] = {
        {"a clean program", block + code + end, "GAME", 2, {}},
        {"a wrong checksum", block + badSum + end, "GAME", 2, {"hex-checksum"}},
        {"a start record", block + code + hexRecord(0, {0, 0, 0, 0}, 3) + end, "GAME", 2, {"hex-record-type"}},
        {"no end record", block + code, "GAME", 2, {"hex-no-end-record"}},
        {"no data record", end, "GAME", 2, {"no-data-record"}},
        {"the nine bytes missing", code + end, "GAME", 2, {"block-missing"}},
        {"no jump", hexRecord(0x0100, {1, 2, 3, 0, 0, 0, 0, 0, 0}) + code + end, "GAME", 2, {"nothing-to-run"}},
        {"built for mode 1", hexRecord(0x0100, {0, 0, 0, 0xC3, 0x1B, 0xC4, 0, 0, 0}) + hexRecord(0xC41B, {0xC9}) + end,
         "GAME", 2, {"entry-outside"}},
        {"built below every mode", hexRecord(0x0100, {0, 0, 0, 0xC3, 0, 0x70, 0, 0, 0}) + hexRecord(0x7000, {0xC9}) + end,
         "GAME", 2, {"code-below-start", "entry-outside"}},
        {"ten zeros inside", block + hexRecord(0x841B, gap) + end, "GAME", 2, {"zero-run-inside"}},
        {"a name too long", block + code + end, "LONGNAME", 2, {"name-cut"}},
        {"a name that cannot be typed", block + code + end, "A\x01", 2, {"name-unprintable"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<HexImage> image(new HexImage);
        hexLoad(image.get(), reinterpret_cast<const unsigned char *>(row.hex.data()), row.hex.size());
        unsigned char name[6] = {0};
        std::size_t length = std::strlen(row.name);
        // At most six bytes are copied and no NUL is added: the field has a fixed size, and its
        // initialiser has already padded it with zeros.
        std::memcpy(name, row.name, std::min<std::size_t>(length, 6));
        // The full name is passed just when it is longer than six, because the six-byte field
        // alone cannot show that something was cut.
        std::vector<Problem> problems = conversionProblems(*image, name, length > 6 ? row.name : nullptr, row.mode);
        EXPECT_EQ(kindsOf(problems), row.kinds);
    }
}

} // namespace

// The symbol files of the walk-through's tools, as they write them: each
// gives its names and no other line counts as one.
TEST(SymbolsTest, ReadsTheFilesTheToolsWrite)
{
    // In the map a symbol's line gives the value first and then the name; the module may be
    // missing, and the line may end in CR LF. Area lines such as that of _CODE carry an address
    // too and must not count. Values are hexadecimal in all three formats: bare, with 0x, or with
    // a closing H.
    struct {
        const char *what;
        std::string text;
        std::vector<std::pair<std::string, long>> symbols;
    } rows[] = {
        {"sdld map",
         "ASxxxx Linker V03.00 + NoICE + sdld,  page 1.\nHexadecimal  [32-Bits]\n\n"
         "Area                                    Addr        Size        Decimal Bytes (Attributes)\n"
         "--------------------------------        ----        ----        ------- ----- ------------\n"
         ".  .ABS.                            00000000    00000000 =           0. bytes (ABS,CON)\n\n"
         "      Value  Global                              Global Defined In Module\n"
         "      -----  --------------------------------   ------------------------\n"
         "     00000000  .__.ABS.                           crt0\n"
         "     0000841B  s__CODE                         \n"
         "_CODE                               0000841B    0000001C =          28. bytes (REL,CON)\n"
         "     0000841B  _main                              csum\r\n"
         "     00008437  _result                            csum\n",
         {{".__.ABS.", 0}, {"s__CODE", 0x841B}, {"_main", 0x841B}, {"_result", 0x8437}}},
        {"NoICE", "DEF l__DATA 0x2\nDEF _result 0x8437\nLOAD csum.ihx\n", {{"l__DATA", 2}, {"_result", 0x8437}}},
        {"pasmo", "main\t\tEQU 0841BH\nnext\t\tEQU 08422H\nresult\t\tEQU 0842AH\n",
         {{"main", 0x841B}, {"next", 0x8422}, {"result", 0x842A}}},
    };
    for (const auto &row : rows) {
        std::vector<Symbol> symbols;
        std::string why;
        ASSERT_TRUE(readSymbols(reinterpret_cast<const unsigned char *>(row.text.data()), row.text.size(),
                                &symbols, &why))
            << row.what;
        ASSERT_EQ(symbols.size(), row.symbols.size()) << row.what;
        for (std::size_t i = 0; i < symbols.size(); i++) {
            EXPECT_EQ(symbols[i].name, row.symbols[i].first) << row.what;
            EXPECT_EQ(symbols[i].value, row.symbols[i].second) << row.what;
        }
    }
    std::vector<Symbol> none;
    std::string why;
    const std::string source = "int result;\nvoid main(void) { result = 1; }\n0000 zzzz zzzz zzzz\n";
    // The last line of the source begins with hex digits and still is no symbol. Finding none
    // counts as a failure, with the reason in why.
    EXPECT_FALSE(readSymbols(reinterpret_cast<const unsigned char *>(source.data()), source.size(), &none, &why));
    EXPECT_NE(why.find("no symbols"), std::string::npos);
}

TEST(SymbolsTest, OffersTheNearestNames)
{
    // _main stands twice: findSymbol must give the first, 0x841B and not 1, and nearestSymbols
    // must list the name once, so a limit of 5 yields 3 names.
    std::vector<Symbol> symbols = {{"_main", 0x841B}, {"_result", 0x8437}, {"_done", 0x8430}, {"_main", 1}};
    EXPECT_EQ(findSymbol(symbols, "_main")->value, 0x841B);
    // The match is exact, upper and lower case included, and a name that is not there gives a null
    // pointer.
    EXPECT_EQ(findSymbol(symbols, "_MAIN"), nullptr);
    EXPECT_EQ(nearestSymbols(symbols, "_DON", 2), (std::vector<std::string>{"_done", "_main"}));
    EXPECT_EQ(nearestSymbols(symbols, "x", 5).size(), 3u);
}
