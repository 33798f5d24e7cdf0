// p6bas against the machine itself, in MAME with the compatible ROMs: the
// machine's LIST of p6bas's tapes is p6bas's listing, and what BASIC stores
// of a listing typed at its keyboard is what p6bas makes of it, for every
// keyword of both BASICs.
#include "model/basic.h"
#include "model/charset.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string p6run = P6RUN_BINARY;
const std::string p6bas = P6BAS_BINARY;

std::string testRoms()
{
    const char *now = std::getenv("P6RUN_TEST_ROMS");
    return now != nullptr && *now != '\0' ? std::string(now) : std::string(P6RUN_TEST_ROMS);
}

bool ready(std::string *why)
{
    struct stat st;
    std::string roms = testRoms();
    if (underRunner())
        *why = "MAME runs beside the Linux build only";
    else if (access("/usr/games/mame", X_OK) != 0 && std::system("command -v mame > /dev/null 2>&1") != 0)
        *why = "MAME is not installed (Debian: apt-get install mame)";
    else if (stat((roms + "/pc6001/basicrom.60").c_str(), &st) != 0 ||
             stat((roms + "/pc6001mk2/basicrom.62").c_str(), &st) != 0)
        *why = "no compatible ROMs in " + roms;
    return why->empty();
}

struct Dialect {
    BasicDialect basic;
    int mode;
    int cols;
    const char *flag;
};

const Dialect dialects[] = {{basicN60, 2, 32, "-2"}, {basicN66, 5, 40, "-5"}};

// Every keyword of the dialect, as lines of statements apart by colons that
// fit in width characters; REM ends a line, and < and > only where typeable
// says they may stand.
std::vector<std::string> keywordLines(BasicDialect dialect, int first, std::size_t width, bool typeable)
{
    std::vector<std::string> lines;
    std::string line;
    int number = first;
    auto flush = [&]() {
        if (!line.empty())
            lines.push_back(line);
        line.clear();
        number += 10;
    };
    for (int token = 0x80; token <= 0xFF; token++) {
        const char *word = basicKeyword(static_cast<unsigned char>(token), dialect);
        if (word == nullptr || token == tokenRem)
            continue;
        std::string w = word;
        if (typeable && (w == "<" || w == ">"))
            continue;
        if (!line.empty() && line.size() + 1 + w.size() > width)
            flush();
        line += line.empty() ? std::to_string(number) + " " + w : ":" + w;
    }
    line += line.empty() ? std::to_string(number) + " REM" : ":REM END";
    flush();
    return lines;
}

// The rows of the screen that p6run --screen printed after its report.
std::vector<std::string> screenRows(const std::string &out)
{
    std::vector<std::string> rows;
    std::size_t at = out.find("\n  status ");
    at = at == std::string::npos ? std::string::npos : out.find('\n', at + 1);
    while (at != std::string::npos && at + 1 < out.size()) {
        std::size_t end = out.find('\n', at + 1);
        rows.push_back(out.substr(at + 1, end - at - 1));
        at = end;
    }
    return rows;
}

// A listing line as the screen shows it: cut into rows of cols characters.
std::vector<std::string> asRows(const std::string &line, int cols)
{
    std::vector<unsigned char> codes;
    EXPECT_TRUE(pc6001Codes(line, &codes)) << line;
    std::vector<std::string> rows;
    for (std::size_t at = 0; at < codes.size(); at += static_cast<std::size_t>(cols)) {
        std::size_t n = std::min(codes.size() - at, static_cast<std::size_t>(cols));
        rows.push_back(pc6001Text(codes.data() + at, n));
    }
    return rows;
}

std::string join(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

RunResult run(const std::vector<std::string> &args, const std::string &dir)
{
    std::vector<std::string> all = {"--rompath", testRoms()};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(p6run, all, dir);
}

} // namespace

// Tapes p6bas made, loaded and listed by the machine's own LIST: the rows
// on its screen are p6bas's listing, keywords, strings, REM, DATA, kana,
// hiragana and graphic characters alike.
TEST(P6basMameTest, TheMachineListsATapeAsP6basDoes)
{
    std::string why;
    if (!ready(&why))
        GTEST_SKIP() << why;
    std::string dir = makeScratchDir();
    for (const Dialect &d : dialects) {
        SCOPED_TRACE(d.flag);
        std::vector<std::string> lines = keywordLines(d.basic, 10, static_cast<std::size_t>(d.cols) - 1, false);
        int n = 10 * static_cast<int>(lines.size()) + 10;
        for (const char *text : {"PRINT \"ｱｲｳｴｵ ﾊﾟﾋﾟｰ ｦﾝ｡｢｣､･\";", "A$=\"月火水木金土日年円時分秒百千万π\"",
                                 "B$=\"┴┬┤├┼│─┌┐└┘×大中小\"", "C$=\"♠♥♣♦○●をぁぃゃっあいかさたなはまやらわん\"",
                                 "REM ｹﾞｰﾑ \"あい\":?", "DATA ｱ,\"B:C\",月:? 1", "IF A<>B THEN ?A<=B ELSE",
                                 "print \"lower ¥[]{}\";a"}) {
            lines.push_back(std::to_string(n) + " " + text);
            n += 10;
        }
        // As the machine lists it: keywords in capitals, ? spelled out.
        std::string listing = join(lines);
        writeFile(dir + "/prog.bas", listing);
        RunResult made = runProgram(p6bas, {d.flag, "-o", "prog.cas", "prog.bas"}, dir);
        ASSERT_EQ(made.status, 0) << made.err;
        RunResult listed = runProgram(p6bas, {"prog.cas"}, dir);
        ASSERT_EQ(listed.status, 0) << listed.err;
        std::vector<std::string> expected;
        std::size_t from = 0;
        while (from < listed.out.size()) {
            std::size_t end = listed.out.find('\n', from);
            expected.push_back(listed.out.substr(from, end - from));
            from = end + 1;
        }
        ASSERT_EQ(expected.size(), lines.size());
        // A few lines at a time, so that nothing scrolls off the screen.
        for (std::size_t at = 0; at < expected.size(); at += 4) {
            std::size_t to = std::min(expected.size(), at + 4) - 1;
            std::string range = "LIST " + expected[at].substr(0, expected[at].find(' ')) + "-" +
                                expected[to].substr(0, expected[to].find(' '));
            SCOPED_TRACE(range);
            RunResult r = run({d.flag, "--run", range, "--screen", "prog.cas"}, dir);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            std::vector<std::string> rows = screenRows(r.out);
            std::size_t start = 0;
            while (start < rows.size() && rows[start] != range)
                start++;
            ASSERT_LT(start, rows.size()) << r.out;
            std::vector<std::string> shown;
            for (std::size_t i = start + 1; i < rows.size() && rows[i] != "Ok"; i++)
                if (!rows[i].empty())
                    shown.push_back(rows[i]);
            std::vector<std::string> want;
            for (std::size_t i = at; i <= to; i++)
                for (const std::string &row : asRows(expected[i], d.cols))
                    if (!row.empty())
                        want.push_back(row);
            EXPECT_EQ(join(shown), join(want));
        }
    }
    removeTree(dir);
}

// Listings typed at the machine's keyboard: what BASIC stores is byte for
// byte what p6bas makes, and the tape BASIC would save of it lists and is
// made again the same.
TEST(P6basMameTest, WhatBasicStoresOfATypedListingIsWhatP6basMakes)
{
    std::string why;
    if (!ready(&why))
        GTEST_SKIP() << why;
    std::string dir = makeScratchDir();
    for (const Dialect &d : dialects) {
        SCOPED_TRACE(d.flag);
        std::vector<std::string> lines = {
            "10 print \"a?b\";:?\"for\":goto 10", "20 GO TO 30:rem ?x:print", "30 data 1,\"x:y\",for:? 2",
            "40 IF A=1THEN20ELSE30", "50 FORT=1TO9:NEXTT:A=&HDEF0", "60 A$=\"lower\"+\"@[]^_{}!#%&'\"",
            "70 ?TAB(3);SPC(2);INKEY$;CHR$(65)", "80 A=1' NOTE:? 1", "9 0 B=2"};
        for (const std::string &line : keywordLines(d.basic, 100, 60, true))
            lines.push_back(line);
        std::string listing = join(lines);
        writeFile(dir + "/typed.bas", listing);
        writeFile(dir + "/one.bas", "10 END\n");
        ASSERT_EQ(runProgram(p6bas, {d.flag, "-o", "typed.cas", "typed.bas"}, dir).status, 0);
        ASSERT_EQ(runProgram(p6bas, {d.flag, "-o", "one.cas", "one.bas"}, dir).status, 0);
        Bytes tape = readBytes(dir + "/typed.cas");
        ASSERT_GT(tape.size(), 25u);
        Bytes program(tape.begin() + 16, tape.end() - 9);
        std::string hex;
        for (unsigned char b : program) {
            char two[3];
            std::snprintf(two, sizeof two, "%02X", b);
            hex += two;
        }
        std::string keys;
        for (const std::string &line : lines)
            keys += line + "\\r";
        keys += "PRINT \"DO\"+\"NE\"\\r";
        char start[8];
        std::snprintf(start, sizeof start, "%04X", d.mode == 5 ? 0x8001 : 0x8401);
        RunResult r = run({d.flag, "--run", "NEW", "--keys", keys, "--until-text", "DONE", "--seconds", "600",
                           "--expect", std::string(start) + "=" + hex, "--json", "run.json", "one.cas"},
                          dir);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(": found " ), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(", holds\n"), std::string::npos) << r.out;

        // The tape CSAVE writes of what BASIC stored: its header, the
        // program as found in memory, nine zeros.
        std::string json = readFile(dir + "/run.json");
        std::size_t found = json.find("\"found\": \"");
        ASSERT_NE(found, std::string::npos) << json;
        std::string stored = json.substr(found + 10, hex.size());
        Bytes saved(10, 0xD3);
        append(saved, {'T', 'Y', 'P', 'E', 'D', 0});
        for (std::size_t i = 0; i + 1 < stored.size(); i += 2)
            saved.push_back(static_cast<unsigned char>(std::strtoul(stored.substr(i, 2).c_str(), nullptr, 16)));
        append(saved, Bytes(9, 0));
        writeFile(dir + "/saved.cas", std::string(saved.begin(), saved.end()));
        RunResult listed = runProgram(p6bas, {"-o", "saved.bas", "saved.cas"}, dir);
        ASSERT_EQ(listed.status, 0) << listed.err;
        ASSERT_EQ(runProgram(p6bas, {d.flag, "-n", "TYPED", "-o", "again.cas", "saved.bas"}, dir).status, 0);
        EXPECT_EQ(readBytes(dir + "/again.cas"), saved);
    }
    removeTree(dir);
}
