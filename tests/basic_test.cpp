// The BASIC model: its keyword table against the ROM sources, tokenizing as
// the ROM's CNVIL does, LIST's view of stored text, and listings both ways.
#include "model/charset.h"
#include "model/basic.h"
#include "model/listing.h"
#include "model/problems.h"
#include "model/tape.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<TypedChar> typed(const std::string &text)
{
    std::vector<TypedChar> out;
    for (char c : text)
        out.push_back({static_cast<unsigned char>(c), false});
    return out;
}

Bytes bytes(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

// The keywords a table of the ROM source lists, in order: each begins with
// 'X'+80h, and the strings after it are the rest.
std::vector<std::string> romTable(const std::string &source, const std::string &label)
{
    std::vector<std::string> words;
    std::size_t at = source.find("\n" + label + ":");
    if (at == std::string::npos)
        return words;
    at = source.find('\n', at + 1);
    while (at != std::string::npos && at + 1 < source.size()) {
        std::size_t end = source.find('\n', at + 1);
        std::string line = source.substr(at + 1, end - at - 1);
        at = end;
        std::size_t db = line.find("\tdb\t");
        if (db == std::string::npos) {
            if (line.find_first_not_of(" \t") == std::string::npos)
                continue;
            break;
        }
        std::string rest = line.substr(db + 4);
        std::size_t i = 0;
        while (i < rest.size()) {
            if (rest[i] == '\'' && i + 2 < rest.size()) {
                words.push_back(std::string(1, rest[i + 1]));
                i += 3;
            } else if (rest[i] == '"') {
                std::size_t close = rest.find('"', i + 1);
                words.back() += rest.substr(i + 1, close - i - 1);
                i = close + 1;
            } else if (rest.compare(i, 3, "80h") == 0 && (i == 0 || rest[i - 1] != '+')) {
                return words; // the table's end mark
            } else {
                i++;
            }
        }
    }
    return words;
}

std::string readSource(const std::string &path)
{
    return fileExists(path) ? readFile(path) : "";
}

} // namespace

// Every keyword and its token as the free ROMs list them: CMDNAME from
// 0x80, FNCNAME from TAB( (0xC2), and mode 5's CMDNAMEEX after NEW and
// FNCNAMEEX after TIME.
TEST(BasicTest, TheKeywordTableIsTheRomsOwn)
{
    // The sources lie with the ROMs: where P6RUN_TEST_ROMS says as the tests
    // run, else as the build was set up.
    const char *now = std::getenv("P6RUN_TEST_ROMS");
    std::string sources = (now != nullptr && *now != '\0' ? std::string(now) : std::string(P6RUN_TEST_ROMS)) + "/src";
    std::string n60 = readSource(sources + "/basic60/basicrom.asm");
    std::string n66 = readSource(sources + "/basic66/basicrom.asm");
    if (n60.empty() || n66.empty())
        GTEST_SKIP() << "no ROM sources in " << sources;
    struct {
        const std::string *source;
        const char *label;
        unsigned char first;
        BasicDialect dialect;
    } tables[] = {
        {&n60, "CMDNAME", 0x80, basicN60}, {&n60, "FNCNAME", 0xC2, basicN60},
        {&n66, "CMDNAME", 0x80, basicN66}, {&n66, "FNCNAME", 0xC2, basicN66},
        {&n66, "CMDNAMEEX", 0xAB, basicN66}, {&n66, "FNCNAMEEX", 0xF2, basicN66},
    };
    int checked = 0;
    for (const auto &t : tables) {
        std::vector<std::string> words = romTable(*t.source, t.label);
        ASSERT_FALSE(words.empty()) << t.label;
        for (std::size_t i = 0; i < words.size(); i++) {
            unsigned char token = static_cast<unsigned char>(t.first + i);
            const char *ours = basicKeyword(token, t.dialect);
            ASSERT_NE(ours, nullptr) << t.label << " " << words[i];
            EXPECT_EQ(ours, words[i]) << t.label << " token " << static_cast<int>(token);
            checked++;
        }
    }
    EXPECT_EQ(basicKeyword(0xAB, basicN60), nullptr);
    EXPECT_EQ(basicKeyword(0xF2, basicN60), nullptr);
    EXPECT_EQ(basicKeyword(0xFA, basicN66), nullptr);
    EXPECT_EQ(basicKeyword(0x7F, basicN66), nullptr);
    EXPECT_GT(checked, 100);
}

TEST(BasicTest, LinesAreTokenizedAsTheRomTypesThem)
{
    struct {
        BasicDialect dialect;
        std::string typed;
        Bytes stored;
    } rows[] = {
        {basicN60, "PRINT 1", {0x95, ' ', '1'}},
        {basicN60, "?A", {0x95, 'A'}},
        {basicN60, "print a", {0x95, ' ', 'A'}},
        // Keywords are found inside names, first in table order.
        {basicN60, "FORT=1TO9", {0x81, 'T', 0xD2, '1', 0xC3, '9'}},
        {basicN60, "ONX", {0x91, 'X'}},
        {basicN60, "XOR1", {'X', 0xD0, '1'}},
        {basicN60, "A=B+-1*2/3^4", {'A', 0xD2, 'B', 0xCA, 0xCB, '1', 0xCC, '2', 0xCD, '3', 0xCE, '4'}},
        {basicN60, "IF A<>B THEN 10", {0x8A, ' ', 'A', 0xD3, 0xD1, 'B', ' ', 0xC7, ' ', '1', '0'}},
        // GOTO alone may have spaces inside.
        {basicN60, "GO TO 10", {0x88, ' ', '1', '0'}},
        {basicN60, "G O T O", {0x88}},
        {basicN60, "GO SUB", {'G', 'O', ' ', 'S', 'U', 'B'}},
        // Strings, REM and DATA as they are; DATA up to a colon outside quotes.
        {basicN60, "PRINT \"?for\";", {0x95, ' ', '"', '?', 'f', 'o', 'r', '"', ';'}},
        {basicN60, "REM ?for:print", {0x8E, ' ', '?', 'f', 'o', 'r', ':', 'p', 'r', 'i', 'n', 't'}},
        {basicN60, "DATA a,\"b:c\",for:?", {0x83, ' ', 'a', ',', '"', 'b', ':', 'c', '"', ',', 'f', 'o', 'r', ':', 0x95}},
        {basicN60, "PRINT \"ab", {0x95, ' ', '"', 'a', 'b'}},
        // The hex literal &HDEF0 holds DEF, as on the machine.
        {basicN60, "A=&HDEF0", {'A', 0xD2, '&', 'H', 0x93, '0'}},
        // Mode 5's keywords are letters to N60-BASIC.
        {basicN60, "CIRCLE", {'C', 'I', 'R', 'C', 'L', 'E'}},
        {basicN66, "CIRCLE", {0xAC}},
        {basicN66, "LOCATE", {0xA1}},
        {basicN66, "X=LOF(1)", {'X', 0xD2, 0xF4, '(', '1', ')'}},
        // A graphic character comes as 0x14 and its code + 0x30.
        {basicN60, "A$=\x14\x31", {'A', '$', 0xD2, 0x14, 0x31}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed);
        Bytes stored;
        EXPECT_EQ(crunchLine(typed(row.typed), row.dialect, &stored), -1);
        EXPECT_EQ(stored, row.stored);
    }
    // Katakana outside a string is dropped by BASIC: refused here.
    std::vector<TypedChar> kana = typed("A=1");
    kana.insert(kana.begin() + 1, {0xB1, false});
    Bytes stored;
    EXPECT_EQ(crunchLine(kana, basicN60, &stored), 1);
    // A byte given as such is stored as it stands.
    std::vector<TypedChar> verbatim = {{0xC5, true}, {'?', false}};
    EXPECT_EQ(crunchLine(verbatim, basicN60, &stored), -1);
    EXPECT_EQ(stored, (Bytes{0xC5, 0x95}));
}

TEST(BasicTest, StoredTextIsShownAsListShowsIt)
{
    struct {
        Bytes stored;
        std::string shown;
    } rows[] = {
        {{0x95, ' ', '"', 'H', 'I', '"'}, "PRINT \"HI\""},
        {{0x8E, ' ', 0x95, 0xB1}, "REM \xC2\x95\xEF\xBD\xB1"},
        {{0x83, ' ', 0x95, ':', 0x95}, "DATA \xC2\x95:PRINT"},
        {{'"', 0xB1, 0xDD, '"'}, "\"ｱﾝ\""},
        {{'"', 0x14, 0x31, 0x14, 0x4D, '"', 0x14, 0x32}, "\"月大\"火"},
        {{'"', 0x07, 0x60, 0x7F, '"'}, "\"\\x07\\x60\\x7F\""},
        {{'A', 0x5C, 'B'}, "A¥B"},
        // A token without a keyword, though 0xFA is a hiragana in a string.
        {{0xAC, 0xF9, 0xFA, '"', 0xFA}, "CIRCLEMKS$\\xFA\"れ"},
        {{0x14, 0x20}, "\\x14 "},
    };
    // 0x95 is a hiragana in a REM or DATA, as the font shows it.
    rows[1].shown = std::string("REM ") + "お" + "ｱ";
    rows[2].shown = std::string("DATA ") + "お" + ":PRINT";
    for (const auto &row : rows) {
        EXPECT_EQ(listText(row.stored.data(), row.stored.size()), row.shown);
    }
}

TEST(BasicTest, ListingsThatCannotBeTypedNameTheirLineAndColumn)
{
    struct {
        std::string text;
        int line, column;
        ProblemKind kind;
        std::string why;
    } rows[] = {
        {"10 PRINT\nPRINT 2\n", 2, 1, problemListingNoNumber, "begins with its number"},
        {"10 A=1\n65530 END\n", 2, 1, problemListingNumberTooLarge, "line numbers go up to 65529"},
        {"10 A=1\n20 B=ｱ\n", 2, 6, problemListingKanaDropped, "only in strings, REM and DATA"},
        {"10 A=1\n\n20 B=1\n10 C=2\n", 4, 1, problemListingLineTwice, "line 10 is given twice, first in line 1"},
        {"10 PRINT \"\tX\"\n", 1, 11, problemListingControl, "a tab is no key of the machine's: indent with spaces"},
        {"10 PRINT \"\x01X\"\n", 1, 11, problemListingControl, "control character \\x01"},
        {"10 REM が\n", 1, 8, problemListingUnknownCharacter, "its keyboard types the kana and then the mark, かﾞ"},
        {"10 REM パ\n", 1, 8, problemListingUnknownCharacter, "the mark, ﾊﾟ"},
        {"10 PRINT \"€\"\n", 1, 11, problemListingUnknownCharacter, "'€' is no character of the machine"},
        {"10 PRINT \"\\x00\"\n", 1, 11, problemListingNul, "\\x00 cannot stand in a line"},
        {"10   \n", 1, 6, problemListingLineEmpty, "line 10 has no text"},
        // The keyboard gives 71 characters of a line, the 72nd is refused;
        // the space after the number need not be typed.
        {"10 A$=\"" + std::string(65, 'X') + "\"\n", 1, 72, problemListingLineTooLong,
         "line 10 is 73 characters as typed; the machine takes 71"},
        // A long line is refused without reading all of it.
        {"10 A$=\"" + std::string(1000000, 'X') + "\"\n", 1, 72, problemListingLineTooLong,
         "line 10 is 1000008 characters as typed"},
        // A graphic character is one key and two bytes.
        {"10 A$=\"" + [] { std::string s; for (int i = 0; i < 33; i++) s += "\xE6\x9C\x88"; return s; }() + "\"\n", 1, 1,
         problemListingLineTooLong, "bytes long with its number, once its keywords are tokens"},
        {"10 \xFF\n", 1, 4, problemListingNotUtf8, "not UTF-8"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        std::vector<ListingLine> lines;
        ListingError error{};
        ASSERT_FALSE(readListing(row.text, basicN60, &lines, &error));
        EXPECT_EQ(error.line, row.line);
        EXPECT_EQ(error.column, row.column);
        EXPECT_EQ(problemName(error.problem.kind), std::string(problemName(row.kind)));
        EXPECT_EQ(error.problem.line, row.line);
        EXPECT_NE(describe(error.problem).find(row.why), std::string::npos) << describe(error.problem);
    }
    // 71 bytes with the number is the most the input buffer holds; comments,
    // blank lines, trailing blanks and CR LF are passed over.
    std::vector<ListingLine> lines;
    ListingError error{};
    ASSERT_TRUE(readListing("# made by hand\r\n\r\n20 B=2  \r\n10 A$=\"" + std::string(63, 'X') + "\"\r\n",
                            basicN60, &lines, &error))
        << describe(error.problem);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].number, 10);
    EXPECT_EQ(lines[0].fileLine, 4);
    EXPECT_EQ(lines[1].text, bytes("B\xD2" "2"));
    // The number reader passes over spaces; LIST's PRINT was typed as ?; a
    // ' is no comment.
    ASSERT_TRUE(readListing("1 0 PRINT \"" + std::string(61, 'X') + "\":PRINT\n20 A=1' NOTE\n", basicN60, &lines,
                            &error))
        << describe(error.problem);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].number, 10);
    EXPECT_EQ(lines[0].typed, 79);
    EXPECT_EQ(lines[0].typedShort, 69);
    EXPECT_FALSE(lines[0].quoteComment);
    EXPECT_TRUE(lines[1].quoteComment);
}

// A program's bytes as BASIC keeps them, and the tape CSAVE makes of them.
TEST(BasicTest, AProgramIsLinkedForItsModesTextArea)
{
    std::vector<ListingLine> lines;
    ListingError error{};
    ASSERT_TRUE(readListing("20 END\n10 ?1\n", basicN60, &lines, &error));
    Bytes program = programBytes(lines, textStart(5));
    EXPECT_EQ(program, (Bytes{0x08, 0x80, 10, 0, 0x95, '1', 0, 0x0E, 0x80, 20, 0, 0x80, 0, 0, 0}));
    const unsigned char name[6] = {'A', 'B', 0, 0, 0, 0};
    Bytes tape = programTape(name, program);
    ASSERT_EQ(tape.size(), 16 + program.size() + 9);
    TapeCheck check = checkTape(tape.data(), tape.size());
    ASSERT_EQ(check.files.size(), 1u);
    EXPECT_EQ(check.files[0].basic.fault, basicIntact);
    EXPECT_EQ(check.files[0].basic.lines, 2);
    EXPECT_EQ(check.files[0].loader.base, 0x8000);
    EXPECT_EQ(textStart(1), 0xC401);
    EXPECT_EQ(textStart(2), 0x8401);
}

// Listing a made program and making it again gives the same bytes, for
// programs drawn from every keyword, character and layout the seed picks.
TEST(BasicTest, GeneratedProgramsRoundTripThroughTheirListing)
{
    const char *pieces[] = {"\"", ":", " ", ",", ";", "(", ")", "$", "&H", "X", "A1", "9", ".", "'",
                            "ｱ", "ﾝ", "月", "♠", "¥", "@", "[", "_", "{"};
    for (unsigned seed = 1; seed <= 300; seed++) {
        std::mt19937 random(seed);
        BasicDialect dialect = seed % 3 == 0 ? basicN66 : basicN60;
        std::string listing;
        long number = 0;
        int count = 1 + static_cast<int>(random() % 12);
        for (int l = 0; l < count; l++) {
            number += 1 + static_cast<long>(random() % 1000);
            std::string text;
            bool quoted = false, rest = false;
            int parts = 1 + static_cast<int>(random() % 10);
            for (int p = 0; p < parts; p++) {
                if (random() % 2 == 0) {
                    unsigned char token = static_cast<unsigned char>(0x80 + random() % 0x7A);
                    const char *word = basicKeyword(token, dialect);
                    if (word != nullptr)
                        text += word;
                } else {
                    std::string piece = pieces[random() % (sizeof pieces / sizeof pieces[0])];
                    // Kana only where BASIC keeps it.
                    bool machineOnly = static_cast<unsigned char>(piece[0]) >= 0xE0 && piece != "月";
                    if ((machineOnly || piece == "♠") && !quoted && !rest)
                        piece = "\"" + piece;
                    text += piece;
                }
                quoted = false;
                rest = false;
                for (std::size_t i = 0; i < text.size(); i++)
                    quoted = text[i] == '"' ? !quoted : quoted;
                rest = text.find("REM") != std::string::npos || text.find("DATA") != std::string::npos;
            }
            if (text.find_first_not_of(' ') == std::string::npos)
                text = "END";
            // A digit after the number is read as more of it.
            if (std::isdigit(static_cast<unsigned char>(text[text.find_first_not_of(' ')])))
                text = "A" + text;
            if (text.back() == ' ')
                text += "X";
            listing += std::to_string(number) + " " + text + "\n";
        }
        SCOPED_TRACE("seed " + std::to_string(seed) + ":\n" + listing);
        std::vector<ListingLine> lines;
        ListingError error{};
        if (!readListing(listing, dialect, &lines, &error)) {
            // Only what the generator cannot avoid: kana after a token that
            // closed a string, or a line too long.
            EXPECT_TRUE(error.problem.kind == problemListingKanaDropped ||
                        error.problem.kind == problemListingLineTooLong)
                << describe(error.problem);
            continue;
        }
        bool relists = false;
        for (const ListingLine &line : lines)
            relists = relists || line.relists;
        if (relists)
            continue; // p6bas warns of it; the listing types back otherwise
        Bytes program = programBytes(lines, textStart(dialect == basicN66 ? 5 : 2));
        std::string again;
        for (const ListingLine &line : lines)
            again += listLine(line.number, line.text.data(), line.text.size()) + "\n";
        std::vector<ListingLine> remade;
        ASSERT_TRUE(readListing(again, dialect, &remade, &error)) << describe(error.problem) << "\n" << again;
        EXPECT_EQ(programBytes(remade, textStart(dialect == basicN66 ? 5 : 2)), program) << again;
        std::string third;
        for (const ListingLine &line : remade)
            third += listLine(line.number, line.text.data(), line.text.size()) + "\n";
        EXPECT_EQ(third, again);
    }
}

// What a program prints, as lines: CR, LF and CR LF each end one.
TEST(CharsetTest, PrintedCodesBecomeLines)
{
    struct {
        std::string codes, lines;
    } rows[] = {
        {"", ""},          {"OK", "OK\n"},          {"OK\r\n", "OK\n"},   {"A\rB", "A\nB\n"},
        {"A\n\nB", "A\n\nB\n"}, {"\r\n\r\n", "\n\n"}, {"\xB1\xB2", "\xEF\xBD\xB1\xEF\xBD\xB2\n"},
    };
    for (const auto &row : rows) {
        const unsigned char *codes = reinterpret_cast<const unsigned char *>(row.codes.data());
        EXPECT_EQ(pc6001Lines(codes, row.codes.size()), row.lines) << row.codes;
    }
}
