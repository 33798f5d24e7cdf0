// p6run against a real MAME and the compatible ROMs beside the project: one
// row per run, argv -> status and lines of the report. The programs are
// assembled here by hand, byte by byte.
#include "formats/p6t.h"
#include "reports.h"
#include "support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string p6run = P6RUN_BINARY;

// The ROMs: P6RUN_TEST_ROMS as the tests run, else as the build was set up.
std::string testRoms()
{
    const char *now = std::getenv("P6RUN_TEST_ROMS");
    return now != nullptr && *now != '\0' ? std::string(now) : std::string(P6RUN_TEST_ROMS);
}
const std::string roms = testRoms();

Bytes jumpTo(int start)
{
    return {0, 0, 0, 0xC3, static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8), 0, 0, 0};
}

// Adds 1 to 100 and leaves 5050 (BA 13) in the word at start + 0x0F.
Bytes sumCode(int start)
{
    int result = start + 0x0F;
    return {0x21, 0x00, 0x00,                    // ld hl, 0
            0x16, 0x00,                          // ld d, 0
            0x06, 0x64,                          // ld b, 100
            0x58,                                // next: ld e, b
            0x19,                                // add hl, de
            0x10, 0xFC,                          // djnz next
            0x22, static_cast<uint8_t>(result), static_cast<uint8_t>(result >> 8), // ld (result), hl
            0xC9,                                // ret
            0x01, 0x01};                         // result, overwritten
}

Bytes sumTape(const char *page, int start)
{
    return casImage(name6("SUM"), page, jumpTo(start), sumCode(start));
}

// Writes "HI" on the mode-2 text screen's row 10 and loops for ever.
const Bytes loopCode = {0x21, 0x40, 0x83, // ld hl, 0x8340
                        0x36, 0x48,       // ld (hl), 'H'
                        0x23,             // inc hl
                        0x36, 0x49,       // ld (hl), 'I'
                        0x18, 0xFE};      // 0x8423: jr $

// Sets 0xF000 to 1, then, at 0x8420, to 2, and loops for ever.
const Bytes twiceCode = {0x3E, 0x01, 0x32, 0x00, 0xF0, // ld a, 1: ld (0xF000), a
                         0x3E, 0x02, 0x32, 0x00, 0xF0, // 0x8420: ld a, 2: ld (0xF000), a
                         0x18, 0xFE};                  // jr $

// Writes HELLO on row 10 of the mode-2 text screen, below where BASIC's
// cursor stands, and returns.
Bytes helloCode()
{
    Bytes code = {0x21, 0x40, 0x83}; // ld hl, 0x8340
    for (char c : std::string("HELLO"))
        code.insert(code.end(), {0x36, static_cast<uint8_t>(c), 0x23}); // ld (hl), c: inc hl
    code.push_back(0xC9);
    return code;
}

// Code of 30000 bytes, none of them zero, that ends in RET: too long for
// four pages of mode 2.
Bytes bigCode()
{
    Bytes code;
    for (int i = 0; i < 30000; i++)
        code.push_back(static_cast<uint8_t>((i * 7) | 1));
    code.back() = 0xC9;
    return code;
}

// A BASIC program of untokenised lines for mode 2, its text at 0x8401.
Bytes basicTape(const std::string &name, const std::vector<std::pair<int, std::string>> &lines, int address = 0x8401)
{
    Bytes tape(10, 0xD3);
    std::string padded = name6(name.c_str());
    tape.insert(tape.end(), padded.begin(), padded.end());
    for (const auto &line : lines) {
        int next = address + 4 + static_cast<int>(line.second.size()) + 1;
        tape.insert(tape.end(), {static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8),
                                 static_cast<uint8_t>(line.first), static_cast<uint8_t>(line.first >> 8)});
        tape.insert(tape.end(), line.second.begin(), line.second.end());
        tape.push_back(0);
        address = next;
    }
    tape.insert(tape.end(), 12, 0);
    return tape;
}

std::string text(const Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

bool haveMame()
{
    return access("/usr/games/mame", X_OK) == 0 || std::system("command -v mame > /dev/null 2>&1") == 0;
}

bool haveRoms()
{
    struct stat st;
    return stat((roms + "/pc6001/basicrom.60").c_str(), &st) == 0 &&
           stat((roms + "/pc6001mk2/basicrom.62").c_str(), &st) == 0;
}

// Why MAME cannot run the tests here, or empty.
std::string whyNoMame()
{
    if (underRunner())
        return "MAME runs beside the Linux build only";
    if (!haveMame())
        return "MAME is not installed (Debian: apt-get install mame)";
    if (!haveRoms())
        return "no compatible ROMs in " + roms;
    return "";
}

// The tapes the rows run, written into dir.
// Prints c and "K", a line end, to the print port and writes verdict to
// the exit port; then waits, so that only the exit port ends the run.
Bytes reportCode(char c, int verdict, int exitPort = 0x3E)
{
    return {0x3E, static_cast<uint8_t>(c), 0xD3, 0x3F,                // ld a, c: out (3Fh), a
            0x3E, 'K', 0xD3, 0x3F, 0x3E, '\r', 0xD3, 0x3F,           // "K", CR
            0x3E, static_cast<uint8_t>(verdict), 0xD3, static_cast<uint8_t>(exitPort), // the verdict
            0x18, 0xFE};                                             // jr $
}

void writeRunTapes(const std::string &dir)
{
    Bytes sum2 = sumTape("84", 0x841B);
    writeFile(dir + "/sum.cas", text(sum2));
    writeFile(dir + "/sum1.cas", text(sumTape("C4", 0xC41B)));
    writeFile(dir + "/sum5.cas", text(sumTape("80", 0x801B)));
    P6tFooter footer = p6tFor(sum2.data(), sum2.size(), 2, 1, p6tDefaultKeys);
    writeFile(dir + "/sum.p6t", text(p6tBytes(sum2.data(), sum2.size(), footer)));
    writeFile(dir + "/sum.hex", hexRecord(0x0100, jumpTo(0x841B)) + hexRecord(0x841B, sumCode(0x841B)) +
                                    ":00000001FF\n");
    writeFile(dir + "/loop.hex", hexRecord(0x0100, jumpTo(0x841B)) + hexRecord(0x841B, loopCode) +
                                     ":00000001FF\n");
    writeFile(dir + "/cut.cas", text(Bytes(sum2.begin(), sum2.begin() + 40)));
    writeFile(dir + "/twice.cas", text(casImage(name6("TWICE"), "84", jumpTo(0x841B), twiceCode)));
    writeFile(dir + "/hello.cas", text(casImage(name6("HELLO"), "84", jumpTo(0x841B), helloCode())));
    writeFile(dir + "/big.cas", text(casImage(name6("BIG"), "84", jumpTo(0x841B), bigCode())));
    writeFile(dir + "/bad.cas", text(basicTape("BAD", {{10, "A"}})));
    writeFile(dir + "/cls.cas", text(basicTape("CLS", {{10, "\xA0:\x95\"HI\""}})));
    writeFile(dir + "/screen.cas", text(basicTape("SCREEN", {{10, "\x9F 1,2,2"}, {20, "\x9F 1,1,1"}})));
    Bytes junk = {0xFF, 0x12, 0x34};
    junk.insert(junk.end(), sum2.begin(), sum2.end());
    writeFile(dir + "/junk.cas", text(junk));
    writeFile(dir + "/rep.cas", text(casImage(name6("REP"), "84", jumpTo(0x841B), reportCode('O', 0))));
    writeFile(dir + "/fail.cas", text(casImage(name6("FAIL"), "84", jumpTo(0x841B), reportCode('X', 7))));
    P6tFooter named = p6tFor(sum2.data(), sum2.size(), 2, 1, "CLOAD\"XYZ\"\nRUN\r");
    writeFile(dir + "/xyz.p6t", text(p6tBytes(sum2.data(), sum2.size(), named)));
}

struct RunRow {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> lines; // each in the report
};

TEST(P6runTest, RunsTapesInMameAndAnswersWithAStatus)
{
    std::string unready = whyNoMame();
    if (!unready.empty())
        GTEST_SKIP() << unready;

    std::string dir = makeScratchDir();
    writeRunTapes(dir);
    ASSERT_EQ(mkdir((dir + "/noroms").c_str(), 0755), 0);

    const std::string holds = "  expect 0x842A = BA 13: found BA 13, holds";
    const RunRow rows[] = {
        {{"--expect", "842A=BA13", "sum.cas"}, 0,
         {"sum.cas: pc6001, mode 2, 1 page\n", "  tape model: will load completely and start\n",
          "until it returned to Ok\n", holds, "  status 0: every expectation held\n"}},
        {{"--expect", "0xC42A=BA13", "sum1.cas"}, 0,
         {"sum1.cas: pc6001, mode 1, 1 page\n", "  expect 0xC42A = BA 13: found BA 13, holds"}},
        {{"--machine", "pc6001mk2", "--expect", "C42A=BA13", "sum1.cas"}, 0,
         {"sum1.cas: pc6001mk2, mode 1, 1 page\n", "found BA 13, holds"}},
        {{"--expect", "802A=BA13", "sum5.cas"}, 0,
         {"sum5.cas: pc6001mk2, mode 5, 1 page\n", "  expect 0x802A = BA 13: found BA 13, holds"}},
        {{"--expect", "842A=BA13", "sum.p6t"}, 0, {"sum.p6t: pc6001, mode 2, 1 page\n", holds}},
        {{"--expect", "842A=BA13", "--screen", "sum.hex"}, 0, {holds, "\nFound:Defalt\n"}},
        {{"--expect", "842A=0000", "--expect", "842A=BA13", "sum.cas"}, 1,
         {"  expect 0x842A = 00 00: found BA 13, FAILS\n", holds,
          "  status 1: an expectation failed\n"}},
        // A program that loops, stopped by what it wrote or where it went.
        {{"--until-text", "HI", "--screen", "loop.hex"}, 0,
         {"until the text appeared\n", "\nRUN\n\n\nHI\n"}},
        {{"--until-pc", "8423", "loop.hex"}, 0, {"until the CPU reached the address\n"}},
        {{"--until-text", "NEVER", "--seconds", "1", "loop.hex"}, 2,
         {"until the time ran out\n",
          "  status 2: the --until condition was not met within 1.000 emulated seconds\n"}},
        // The operand of the loop's jump is read, but no instruction starts there.
        {{"--until-pc", "8424", "--seconds", "1", "loop.hex"}, 2, {"until the time ran out\n"}},
        {{"--until-text", "HI", "--seconds", "5", "sum.cas"}, 2,
         {"  status 2: the program returned to Ok before the --until condition was met\n"}},
        {{"--keys", "PRINT 6*7\\r", "--until-text", " 42", "sum.cas"}, 0,
         {"until the text appeared\n"}},
        // Each \n waits until BASIC takes the next line: Ok after a command,
        // a moment after a numbered line, which it stores without a word.
        {{"--run", "NEW", "--keys", "10 PRINT 1\\n20 PRINT 2\\n30 PRINT 3\\nLIST\\n", "--screen", "sum.cas"}, 0,
         {"until it returned to Ok\n", "\nLIST\n\n10 PRINT 1\n20 PRINT 2\n30 PRINT 3\nOk\n"}},
        // Keys never typed are no run of what was asked.
        {{"--keys", "PRINT 1\\nPRINT 2\\n", "--seconds", "2", "loop.hex"}, 5,
         {"  status 5: 8 keys were never typed: the run ended first (give more --seconds)\n"}},
        {{"cut.cas"}, 3,
         {"  problem: the tape ends without ten zero bytes in a row",
          "  tape model: will NOT load completely and start (2 problems)\n",
          "  status 3: the tape did not load: CLOAD never came back\n"}},
        // BASIC prints its error and Ok at once: the error is what counts.
        {{"--pages", "4", "big.cas"}, 3,
         {"  problem: with 4 pages BASIC's text area ends at 0x9FFF, before the program's end at 0xF954: "
          "answer 1.\n",
          "  tape model: will NOT load completely and start (1 problem)\n",
          "  status 3: the tape did not load: ?OM Error\n"}},
        {{"--screen", "xyz.p6t"}, 3, {"\nSkip:SUM\n", "  status 3: the tape did not load: ?TR Error\n"}},
        // An error after RUN is a failure, unless it is allowed.
        {{"bad.cas"}, 1,
         {"until BASIC reported an error\n", "  status 1: the program stopped with an error: ?SN Error in 10\n"}},
        // Allowed, BASIC's error is still said, in the text and the JSON.
        {{"--allow-error", "bad.cas"}, 0,
         {"until it returned to Ok after BASIC's error\n", "  status 0: done (BASIC's error, allowed: ?SN Error in 10)\n"}},
        {{"--allow-error", "--json", "-", "bad.cas"}, 0, {"\"stop\": \"error\", \"error\": \"?SN Error in 10\""}},
        // What was on the screen before RUN is not what the program wrote.
        {{"--until-text", "SUM", "--seconds", "3", "sum.cas"}, 2,
         {"  status 2: the program returned to Ok before the --until condition was met\n"}},
        // Memory as it was when the instruction was fetched, not a frame on.
        {{"--until-pc", "8420", "--expect", "F000=01", "twice.cas"}, 0,
         {"until the CPU reached the address\n", "  expect 0xF000 = 01: found 01, holds\n"}},
        // Ok is seen where BASIC writes it, whatever stands below.
        {{"hello.cas"}, 0, {"until it returned to Ok\n", "  status 0: done\n"}},
        // CLOAD passes over what comes before the header.
        {{"--expect", "842A=BA13", "junk.cas"}, 0,
         {"  tape model: will load completely and start\n", holds}},
        // A BASIC program that shows page 2 is given two pages.
        {{"screen.cas"}, 0,
         {"screen.cas: pc6001, mode 2, 2 pages\n", "  listing: p6bas screen.cas\n", "  status 0: done\n"}},
        {{"--pages", "1", "screen.cas"}, 1,
         {"  problem: the program needs 2 pages (SCREEN in line 10 names page 2), and is given 1: answer 2 to 4.\n",
          "  status 1: the program stopped with an error: ?FC Error in 10\n"}},
        // A program that clears the screen and writes Ok's row again at once.
        {{"cls.cas"}, 0, {"until it returned to Ok\n", "  status 0: done\n"}},
        {{"-5", "cls.cas"}, 0, {"cls.cas: pc6001mk2, mode 5, 1 page\n", "until it returned to Ok\n"}},
        // Keys after a wait for Ok, and a command in place of RUN.
        {{"--keys", "PRINT 12*3\\nPRINT 7*6\\r", "--until-text", " 42", "sum.cas"}, 0,
         {"until the text appeared\n"}},
        {{"--run", "PRINT 6*7", "--screen", "sum.cas"}, 0, {"\nPRINT 6*7\n 42\nOk\n"}},
        // The model judges the run as it is started.
        {{"-1", "--expect", "C42A=BA13", "sum.cas"}, 1,
         {"  problem: the loader of file 1 is for mode 2, but the tape is started in mode 1",
          "  tape model: will NOT load completely and start (1 problem)\n"}},
    };
    for (const RunRow &row : rows) {
        std::vector<std::string> args = {"--rompath", roms};
        args.insert(args.end(), row.args.begin(), row.args.end());
        std::string trace = "p6run";
        for (const auto &a : row.args)
            trace += " " + a;
        SCOPED_TRACE(trace);
        RunResult run = runProgram(p6run, args, dir);
        EXPECT_EQ(run.status, row.status) << run.out << run.err;
        for (const std::string &line : row.lines)
            EXPECT_NE(run.out.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << run.out;
    }

    // Missing ROMs: what the folder lacks, in words a newcomer can act on.
    ASSERT_EQ(mkdir((dir + "/noroms/pc6001").c_str(), 0755), 0);
    writeFile(dir + "/noroms/pc6001/basicrom.60", readFile(roms + "/pc6001/basicrom.60"));
    const RunRow romRows[] = {
        {{"--rompath", "noroms", "sum.cas"}, 4, {}},
        {{"--rompath", "noroms/pc6001", "sum.cas"}, 4, {}},
    };
    const char *const romErrors[] = {
        "p6run: MAME cannot run pc6001: noroms/pc6001 lacks cgrom60.60, which MAME needs for pc6001 (it has "
        "basicrom.60) (p6run --rompath DIR lists what a folder holds)\n",
        "p6run: MAME cannot run pc6001: noroms/pc6001 holds the ROM files themselves: give the folder above it, "
        "which holds pc6001/, with --rompath (p6run --rompath DIR lists what a folder holds)\n"};
    for (std::size_t i = 0; i < 2; i++) {
        RunResult missing = runProgram(p6run, romRows[i].args, dir);
        EXPECT_EQ(missing.status, 4);
        EXPECT_EQ(missing.err, romErrors[i]);
    }
    RunResult listed = runProgram(p6run, {"--rompath", roms}, dir);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, roms + "/pc6001: found basicrom.60 and cgrom60.60\n" + roms +
                              "/pc6001mk2: found basicrom.62, voicerom.62, cgrom60.62, cgrom60m.62 and kanjirom.62\n");
    RunResult lacking = runProgram(p6run, {"--rompath", "noroms"}, dir);
    EXPECT_EQ(lacking.status, 4);
    EXPECT_NE(lacking.out.find("noroms/pc6001: found basicrom.60; missing cgrom60.60\n"), std::string::npos)
        << lacking.out;

    // An interrupt ends MAME at once, and leaves nothing (on a loaded
    // machine the kernel's reaping of MAME alone can take seconds).
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(p6run.c_str(), p6run.c_str(), "--rompath", roms.c_str(), "--seconds", "600",
              (dir + "/loop.hex").c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    sleep(3);
    auto interrupted = std::chrono::steady_clock::now();
    kill(child, SIGINT);
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - interrupted).count();
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGINT);
    EXPECT_LT(took, 10.0);

    // The ROMs from the environment, and the report as files.
    setenv("P6RUN_ROMPATH", roms.c_str(), 1);
    RunResult files = runProgram(p6run, {"--expect", "842A=BA13", "--json", "run.json", "--snapshot",
                                         "screen.png", "sum.cas"},
                                 dir);
    unsetenv("P6RUN_ROMPATH");
    EXPECT_EQ(files.status, 0) << files.out << files.err;
    std::string json = fileExists(dir + "/run.json") ? readFile(dir + "/run.json") : "";
    for (const char *part : {"\"machine\": \"pc6001\"", "\"mode\": 2", "\"pages\": 1",
                             "\"cload\": {\"emulated\": ", "\"stop\": \"ok\"",
                             "{\"address\": 33834, \"want\": \"BA13\", \"found\": \"BA13\", \"held\": true}",
                             "    \"Found:SUM\",", "\"status\": 0"})
        EXPECT_NE(json.find(part), std::string::npos) << part << " in\n" << json;
    // A report that cannot be written: the status said is the one exited.
    RunResult full = runProgram(p6run, {"--rompath", roms, "--json", "/dev/full", "sum.cas"}, dir);
    EXPECT_EQ(full.status, 4);
    EXPECT_NE(full.out.find("  status 4: the JSON report could not be written (see above)\n"), std::string::npos)
        << full.out;
    std::string png = fileExists(dir + "/screen.png") ? readFile(dir + "/screen.png") : "";
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");

    // The JSON's keys are its page's: a run that held, one that stopped with
    // an error, and one the tape model has problems with.
    std::set<std::string> keys = jsonKeyPaths(json);
    std::vector<std::string> kinds;
    // A list that knows bad.cas twice: with a usage that reads, and with none.
    mkdir((dir + "/lists").c_str(), 0755);
    Bytes bad = readBytes(dir + "/bad.cas");
    writeFile(dir + "/lists/pc6001_cass.xml", softwareListXml("pc6001_cass", {{"bad", "Mode 2, Page 3", "bad.cas", bad},
                                                                             {"again", "", "again.cas", bad}}));
    for (const char *tape : {"bad.cas", "cut.cas", "rep.cas"}) {
        RunResult more = runProgram(p6run, {"--rompath", roms, "--hashpath", "lists", "--json", "-", tape}, dir);
        if (std::string(tape) == "bad.cas") {
            EXPECT_NE(more.err.find("bad.cas: pc6001, mode 2, 3 pages (from MAME's list pc6001_cass: bad)\n"
                                    "  known: pc6001_cass: bad \"bad & more\" (1983, Test), part snap, by the whole "
                                    "file\n  usage: \"Mode 2, Page 3\": mode 2, 3 pages; needs PC-6001 with 32 KiB, or mkII in mode 2\n"),
                      std::string::npos)
                << more.err;
        }
        std::set<std::string> found = jsonKeyPaths(more.out);
        keys.insert(found.begin(), found.end());
        for (const std::string &kind : jsonKinds(more.out))
            kinds.push_back(kind);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"end-run-missing", "entry-outside"}));
    std::vector<std::string> page = manualList("p6run", "JSON");
    std::set<std::string> onPage(page.begin(), page.end());
    for (const std::string &key : keys)
        EXPECT_EQ(onPage.count(key), 1u) << "p6run writes " << key << ", which its page does not list";
    for (const std::string &key : onPage)
        if (key.compare(0, 11, "problems[].") != 0) {
            EXPECT_EQ(keys.count(key), 1u) << "p6run's page lists " << key << ", which no report held";
        }
    removeTree(dir);
}

// What a run's JSON says of the machine, without its timings.
std::string machineState(const std::string &json)
{
    std::string kept;
    std::size_t at = 0;
    while (at < json.size()) {
        std::size_t end = json.find('\n', at);
        std::string line = json.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? json.size() : end + 1;
        if (line.compare(0, 9, "  \"cload\"") == 0 || line.compare(0, 8, "  \"wall\"") == 0)
            continue;
        if (line.compare(0, 7, "  \"run\"") == 0)
            line = line.substr(line.find("\"stop\""));
        kept += line + "\n";
    }
    return kept;
}

// CLOAD given the tape at once leaves what it leaves at the tape's pace:
// the same status, the same stop, the same bytes from the text start to
// the program's end, the same screen; for every tape the rows above run.
TEST(P6runTest, TheTapeAtOnceLeavesWhatItsPaceLeaves)
{
    std::string unready = whyNoMame();
    if (!unready.empty())
        GTEST_SKIP() << unready;
    std::string dir = makeScratchDir();
    writeRunTapes(dir);
    struct {
        std::vector<std::string> args;
        const char *from; // the text start
        std::size_t bytes;
    } rows[] = {
        {{"sum.cas"}, "8401", 43},
        {{"sum1.cas"}, "C401", 43},
        {{"--machine", "pc6001mk2", "sum1.cas"}, "C401", 43},
        {{"sum5.cas"}, "8001", 43},
        {{"sum.p6t"}, "8401", 43},
        {{"sum.hex"}, "8401", 43},
        {{"--until-pc", "8423", "loop.hex"}, "8401", 36},
        {{"--until-pc", "8420", "twice.cas"}, "8401", 38},
        {{"hello.cas"}, "8401", 45},
        {{"junk.cas"}, "8401", 43},
        {{"bad.cas"}, "8401", 18},
        {{"cls.cas"}, "8401", 25},
        {{"-5", "cls.cas"}, "8001", 25},
        {{"screen.cas"}, "8401", 37},
        {{"--pages", "1", "screen.cas"}, "8401", 37},
        {{"--screen", "xyz.p6t"}, "8401", 43},
        {{"cut.cas"}, "8401", 24},
        {{"--pages", "4", "big.cas"}, "8401", 4096},
        // Mode 5's pages, where CLOAD relinks a BASIC text it moves.
        {{"-5", "--pages", "2", "sum5.cas"}, "8001", 40},
        {{"-5", "--pages", "3", "hi5.cas"}, "8801", 21},
        {{"-5", "--pages", "4", "hi5.cas"}, "C801", 21},
        // Keys after RUN, and a command in place of RUN.
        {{"--keys", "PRINT 6*7\\r", "--until-text", " 42", "sum.cas"}, "8401", 40},
        {{"--run", "LIST", "screen.cas"}, "8401", 37},
        // A tape p6bas made of a listing.
        {{"listed.cas"}, "8401", 40},
    };
    writeFile(dir + "/hi5.cas", text(basicTape("HI", {{10, "\xA0:\x95\"HI\""}}, 0x8001)));
    writeFile(dir + "/listed.bas", "10 FOR I=1 TO 3:PRINT I;:NEXT\n20 PRINT \"DONE\"\n");
    ASSERT_EQ(runProgram(P6BAS_BINARY, {"-o", "listed.cas", "listed.bas"}, dir).status, 0);
    for (const auto &row : rows) {
        std::vector<std::string> args = {"--rompath", roms, "--json", "-", "--expect",
                                         std::string(row.from) + "=" + std::string(row.bytes * 2, '0')};
        args.insert(args.end(), row.args.begin(), row.args.end());
        SCOPED_TRACE(row.args.back());
        RunResult fast = runProgram(p6run, args, dir);
        args.insert(args.begin(), "--real-tape");
        RunResult paced = runProgram(p6run, args, dir);
        EXPECT_EQ(fast.status, paced.status) << fast.err << paced.err;
        // One that reads past the tape's end is run again at its pace.
        bool past = fast.err.find("CLOAD reads past the end of") != std::string::npos;
        EXPECT_EQ(past, row.args.back() == "xyz.p6t" || row.args.back() == "cut.cas") << fast.err;
        EXPECT_NE(fast.out.find(past ? "\"fast\": false" : "\"fast\": true"), std::string::npos) << fast.out;
        EXPECT_NE(paced.out.find("\"fast\": false"), std::string::npos) << paced.out;
        EXPECT_EQ(machineState(fast.out), machineState(paced.out));
    }
    // A tape with more after the file CLOAD reads is played at its pace.
    Bytes two = sumTape("84", 0x841B);
    Bytes second = sumTape("84", 0x841B);
    two.insert(two.end(), second.begin(), second.end());
    writeFile(dir + "/two.cas", text(two));
    RunResult more = runProgram(p6run, {"--rompath", roms, "--json", "-", "two.cas"}, dir);
    EXPECT_EQ(more.status, 0) << more.err;
    EXPECT_NE(more.out.find("\"fast\": false"), std::string::npos) << more.out;
    EXPECT_EQ(more.err.substr(0, more.err.find('\n') + 1),
              "p6run: two.cas holds more than the file CLOAD reads, for a program that reads the tape itself: "
              "it is played at its own pace\n");
    removeTree(dir);
}

// A cartridge p6rom makes of a tape leaves what CLOAD and RUN of the tape
// leave: the same bytes from the text start to the program's end, the same
// screen, the same status; for each mode's example and a BASIC program. And
// code built for the cartridge runs from power-on.
TEST(P6runTest, CartridgesStartAsTheirTapesDo)
{
    std::string unready = whyNoMame();
    if (!unready.empty())
        GTEST_SKIP() << unready;
    std::string dir = makeScratchDir();
    writeRunTapes(dir);
    writeFile(dir + "/hi.cas", text(basicTape("HI", {{10, "\x95\"HI\";1+2"}, {20, "A=5"}})));
    auto withoutName = [](const std::string &json) {
        std::string kept;
        std::size_t at = 0;
        while (at < json.size()) {
            std::size_t end = json.find('\n', at);
            std::string one = json.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? json.size() : end + 1;
            if (one.compare(0, 9, "  \"input\"") != 0 && one.compare(0, 9, "  \"model\"") != 0)
                kept += one + "\n";
        }
        return kept;
    };
    struct {
        const char *tape, *from;
        std::size_t bytes;
        const char *machine;
    } rows[] = {
        {"sum1.cas", "C401", 40, "pc6001"},
        {"sum.cas", "8401", 40, "pc6001"},
        {"sum5.cas", "8001", 40, "pc6001mk2"},
        {"hi.cas", "8401", 28, "pc6001"},
        {"cls.cas", "8401", 25, "pc6001"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tape);
        std::string rom = std::string(row.tape) + ".rom";
        RunResult made = runProgram(P6ROM_BINARY, {"-o", rom, row.tape}, dir);
        ASSERT_EQ(made.status, 0) << made.err;
        std::vector<std::string> args = {"--rompath", roms, "--json", "-", "--expect",
                                         std::string(row.from) + "=" + std::string(row.bytes * 2, '0')};
        std::vector<std::string> tapeArgs = args, romArgs = args;
        tapeArgs.push_back(row.tape);
        romArgs.push_back(rom);
        RunResult fromTape = runProgram(p6run, tapeArgs, dir);
        RunResult fromRom = runProgram(p6run, romArgs, dir);
        EXPECT_EQ(fromRom.status, fromTape.status) << fromRom.err;
        EXPECT_NE(fromRom.out.find(std::string("\"machine\": \"") + row.machine + "\""), std::string::npos)
            << fromRom.out;
        EXPECT_NE(fromRom.out.find("\"model\": \"its start-up loads "), std::string::npos) << fromRom.out;
        EXPECT_EQ(withoutName(machineState(fromRom.out)), withoutName(machineState(fromTape.out)));
    }

    // The mkII starts an "AB" cartridge in mode 1: mode 1's runs there, and
    // mode 2's is refused.
    RunResult mk2 = runProgram(p6run, {"--rompath", roms, "--machine", "pc6001mk2", "--expect", "C42A=BA13",
                                       "sum1.cas.rom"}, dir);
    EXPECT_EQ(mk2.status, 0) << mk2.out << mk2.err;
    // Its screen is read where the mkII shows it (there not at 0xC000, as
    // the menu's mode 1 has it): --screen, --until-text and JSON agree.
    writeFile(dir + "/hi1.bas", "10 PRINT \"HI ONE\"\n");
    ASSERT_EQ(runProgram(P6BAS_BINARY, {"-1", "-o", "hi1.cas", "hi1.bas"}, dir).status, 0);
    ASSERT_EQ(runProgram(P6ROM_BINARY, {"-o", "hi1.rom", "hi1.cas"}, dir).status, 0);
    RunResult shown = runProgram(p6run, {"--rompath", roms, "--machine", "pc6001mk2", "--until-text", "HI ONE",
                                         "--screen", "--json", "hi1.json", "hi1.rom"}, dir);
    EXPECT_EQ(shown.status, 0) << shown.out << shown.err;
    EXPECT_NE(shown.out.find("\nHI ONE\n"), std::string::npos) << shown.out;
    EXPECT_NE(readFile(dir + "/hi1.json").find("\"HI ONE\""), std::string::npos);
    // And its start-up leaves the screen where the menu's mode 1 does: BASIC
    // writes it at 0xC000 (0xFD91) and port 0xB0 shows it (BASIC's copy at
    // 0xFA27), on the mkII through its menu as from the cartridge.
    for (const char *input : {"hi1.cas", "hi1.rom"}) {
        SCOPED_TRACE(input);
        RunResult state = runProgram(p6run, {"--rompath", roms, "--machine", "pc6001mk2", "--expect", "FD91=C0",
                                             "--expect", "FA27=F0", input}, dir);
        EXPECT_EQ(state.status, 0) << state.out << state.err;
    }
    RunResult wrong = runProgram(p6run, {"--rompath", roms, "--machine", "pc6001mk2", "sum.cas.rom"}, dir);
    EXPECT_EQ(wrong.status, 4);
    EXPECT_EQ(wrong.err.substr(0, wrong.err.find('\n')),
              "p6run: sum.cas.rom starts its program in mode 2, and the mkII starts an \"AB\" cartridge in mode 1: "
              "run it on the pc6001");

    // Code for the cartridge: it writes with BASIC's PUTS, leaves BA 13 at
    // 0xF000 and waits.
    Bytes image = {'A', 'B', 0x04, 0x40,
                   0x21, 0x12, 0x40,       // ld hl, text
                   0xCD, 0xCF, 0x30,       // call PUTS
                   0x21, 0xBA, 0x13,       // ld hl, 13BAh
                   0x22, 0x00, 0xF0,       // ld (0F000h), hl
                   0x18, 0xFE};            // jr $
    for (char c : std::string("ROM OK\r\n"))
        image.push_back(static_cast<uint8_t>(c));
    image.push_back(0);
    writeFile(dir + "/cart.hex", hexRecord(0x4000, image) + ":00000001FF\n");
    ASSERT_EQ(runProgram(P6ROM_BINARY, {"cart.hex"}, dir).status, 0);
    RunResult run = runProgram(p6run, {"--rompath", roms, "--until-text", "ROM OK", "--expect", "F000=BA13",
                                       "--seconds", "5", "cart.rom"}, dir);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The mode is the one BASIC is in, read from the machine: it never took
    // an answer to "How Many Pages?", since the code does not return.
    for (const char *line : {"cart.rom: pc6001, mode 2, \"How Many Pages?\" not answered\n",
                             "  cartridge: BASIC calls 0x4004 as it starts\n", "until the text appeared\n",
                             "  expect 0xF000 = BA 13: found BA 13, holds\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " in\n" << run.out;
    RunResult onMk2 = runProgram(p6run, {"--rompath", roms, "--machine", "pc6001mk2", "--until-text", "ROM OK",
                                         "--seconds", "5", "cart.rom"}, dir);
    EXPECT_EQ(onMk2.status, 0) << onMk2.out << onMk2.err;
    EXPECT_EQ(onMk2.out.substr(0, onMk2.out.find('\n')), "cart.rom: pc6001mk2, mode 1, \"How Many Pages?\" not answered");
    // As its author made it, of its own bytes only: read as an EPROM holds
    // it, a note says so, and it runs.
    writeFile(dir + "/small.rom", text(image));
    RunResult small = runProgram(p6run, {"--rompath", roms, "--until-text", "ROM OK", "--seconds", "5", "small.rom"},
                                 dir);
    EXPECT_EQ(small.status, 0) << small.out << small.err;
    EXPECT_NE(small.out.find("  note: the image is 27 bytes, not the 8 or 16 KiB an EPROM holds"), std::string::npos)
        << small.out;
    RunResult smallCheck = runProgram(P6CHECK_BINARY, {"small.rom"}, dir);
    EXPECT_EQ(smallCheck.status, 0) << smallCheck.out;
    EXPECT_NE(smallCheck.out.find("  verdict: will start\n"), std::string::npos) << smallCheck.out;
    // The HEX itself is the same cartridge, and one that calls outside
    // itself will not start, as p6check says, with its status.
    RunResult hex = runProgram(p6run, {"--rompath", roms, "--until-text", "ROM OK", "--expect", "F000=BA13",
                                       "--seconds", "5", "cart.hex"}, dir);
    EXPECT_EQ(hex.status, 0) << hex.out << hex.err;
    EXPECT_NE(hex.out.find("  cartridge: BASIC calls 0x4004 as it starts\n"), std::string::npos) << hex.out;
    std::string far = readFile(dir + "/cart.rom");
    far[2] = 0x00, far[3] = 0x30;
    writeFile(dir + "/far.rom", far);
    RunResult outside = runProgram(p6run, {"--rompath", roms, "--seconds", "1", "far.rom"}, dir);
    EXPECT_EQ(outside.status, runProgram(P6CHECK_BINARY, {"far.rom"}, dir).status);
    EXPECT_NE(outside.out.find("  problem: the address to call at 0x4002 is 0x3000"), std::string::npos) << outside.out;
    EXPECT_NE(outside.out.find("  status 1: far.rom will NOT start (1 problem)\n"), std::string::npos) << outside.out;
    // One that never stops is stopped by the time; a wrong --run is refused.
    RunResult timed = runProgram(p6run, {"--rompath", roms, "--until-text", "NEVER", "--seconds", "1", "cart.rom"}, dir);
    EXPECT_EQ(timed.status, 2) << timed.out;
    RunResult typed = runProgram(p6run, {"--rompath", roms, "--run", "LIST", "cart.rom"}, dir);
    EXPECT_EQ(typed.status, 4);
    EXPECT_NE(typed.err.find("a cartridge starts by itself"), std::string::npos) << typed.err;
    removeTree(dir);
}

} // namespace

// Mode 5 with each answer to "How Many Pages?", checked in MAME: the page
// shown moves with the answer, and a third and fourth page move BASIC's
// text up, where CLOAD relinks a BASIC tape; machine code built for 0x801B
// starts with 1 or 2 pages and is refused with 3 or 4.
TEST(P6runTest, Mode5RunsWithEveryPageItCan)
{
    std::string unready = whyNoMame();
    if (!unready.empty())
        GTEST_SKIP() << unready;
    std::string dir = makeScratchDir();
    writeFile(dir + "/sum5.cas", text(sumTape("80", 0x801B)));
    // CLS:PRINT "HI", saved in mode 5.
    writeFile(dir + "/hi5.cas", text(basicTape("HI", {{10, "\xA0:\x95\"HI\""}}, 0x8001)));
    struct {
        std::string pages, tape, expect;
        int status;
        std::string line;
    } rows[] = {
        {"1", "hi5.cas", "8003=0A00", 0, "\nHI\n"},
        {"2", "hi5.cas", "8003=0A00", 0, "\nHI\n"},
        {"3", "hi5.cas", "8803=0A00", 0, "\nHI\n"},
        {"4", "hi5.cas", "C803=0A00", 0, "\nHI\n"},
        {"1", "sum5.cas", "802A=BA13", 0, "found BA 13, holds"},
        {"2", "sum5.cas", "802A=BA13", 0, "found BA 13, holds"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tape + " with " + row.pages + " pages");
        RunResult r = runProgram(p6run, {"--rompath", roms, "-5", "--pages", row.pages, "--screen", "--expect",
                                         row.expect, row.tape},
                                 dir);
        EXPECT_EQ(r.status, row.status) << r.out << r.err;
        EXPECT_NE(r.out.find(row.line), std::string::npos) << r.out;
    }
    // Saved in mode 5, a BASIC tape is started there unless told otherwise.
    RunResult own = runProgram(p6run, {"--rompath", roms, "--screen", "hi5.cas"}, dir);
    EXPECT_EQ(own.status, 0) << own.out << own.err;
    EXPECT_EQ(own.out.substr(0, own.out.find('\n')), "hi5.cas: pc6001mk2, mode 5, 1 page");
    RunResult refused = runProgram(p6run, {"--rompath", roms, "-5", "--pages", "3", "sum5.cas"}, dir);
    EXPECT_EQ(refused.status, 4);
    EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')),
              "p6run: with 3 pages mode 5 moves BASIC's text to 0x8801, and the machine code built for 0x8001 lands "
              "0x800 higher, where its EXEC does not lead: answer 1 to 2");
    removeTree(dir);
}

// What BASIC prints is read once it is done printing: every error whole,
// in text and JSON, wherever in a frame the machine wrote it (the loops
// before the error move it there); and keys a P6T gives are typed as on
// the keyboard, its last command starting the program.
TEST(P6runTest, TheScreenIsReadWhenBasicIsDone)
{
    std::string unready = whyNoMame();
    if (!unready.empty())
        GTEST_SKIP() << unready;
    std::string dir = makeScratchDir();
    struct {
        const char *line;
        const char *error;
    } rows[] = {
        {"PRINT 1/0", "?/0 Error in 10"},  {"A$=1", "?TM Error in 10"},     {"GOTO 100", "?UL Error in 10"},
        {"RETURN", "?RG Error in 10"},     {"DIM A(5):A(6)=1", "?BS Error in 10"},
        {"NEXT", "?NF Error in 10"},       {"PRINT CHR$(300)", "?FC Error in 10"},
        {"READ A", "?OD Error in 10"},     {"X", "?SN Error in 10"},
    };
    int k = 0;
    for (const auto &row : rows) {
        for (int loops : {3, 13, 29}) {
            SCOPED_TRACE(std::string(row.line) + " after " + std::to_string(loops) + " loops");
            k++;
            std::string name = "e" + std::to_string(k);
            writeFile(dir + "/" + name + ".bas",
                      "1 FOR I=1 TO " + std::to_string(loops) + ":A=SIN(I):NEXT\n10 " + row.line + "\n");
            ASSERT_EQ(runProgram(P6BAS_BINARY, {"-o", name + ".cas", name + ".bas"}, dir).status, 0);
            RunResult r = runProgram(p6run, {"--rompath", roms, "--json", name + ".json", name + ".cas"}, dir);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.out.find(std::string("  status 1: the program stopped with an error: ") + row.error + "\n"),
                      std::string::npos)
                << r.out;
            EXPECT_NE(readFile(dir + "/" + name + ".json").find(std::string("\"error\": \"") + row.error + "\""),
                      std::string::npos);
        }
    }
    // A number as long as a line's can be, in mode 5.
    writeFile(dir + "/long.bas", "1 FOR I=1 TO 13:A=SIN(I):NEXT\n65529 PRINT 1/0\n");
    ASSERT_EQ(runProgram(P6BAS_BINARY, {"-5", "-o", "long.cas", "long.bas"}, dir).status, 0);
    RunResult five = runProgram(p6run, {"--rompath", roms, "long.cas"}, dir);
    EXPECT_NE(five.out.find("error: ?/0 Error in 65529\n"), std::string::npos) << five.out;

    // A graphics screen is said, with its mode, not shown as blank rows.
    for (int mode : {3, 4}) {
        std::string name = "gr" + std::to_string(mode);
        writeFile(dir + "/" + name + ".bas",
                  "10 SCREEN " + std::to_string(mode) + ",2,2:CLS:LINE(0,0)-(100,100),2\n20 GOTO 20\n");
        ASSERT_EQ(runProgram(P6BAS_BINARY, {"-o", name + ".cas", name + ".bas"}, dir).status, 0);
        RunResult r = runProgram(p6run, {"--rompath", roms, "--seconds", "2", "--screen", "--json", name + ".json",
                                         name + ".cas"}, dir);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("  screen: graphics, mode " + std::to_string(mode) + " as SCREEN names it"),
                  std::string::npos) << r.out;
        std::string json = readFile(dir + "/" + name + ".json");
        EXPECT_NE(json.find("\"graphics\": " + std::to_string(mode)), std::string::npos) << json;
        EXPECT_NE(json.find("\"screen\": []"), std::string::npos) << json;
    }

    writeFile(dir + "/hello.bas", "10 PRINT \"HELLO\"\n");
    ASSERT_EQ(runProgram(P6BAS_BINARY, {"-o", "hello.cas", "hello.bas"}, dir).status, 0);

    // Same tape, same stop: a tape cut before its end run, given at once and
    // at its pace, three times each.
    std::string hello = readFile(dir + "/hello.cas");
    writeFile(dir + "/noend.cas", hello.substr(0, hello.size() - 12));
    for (bool realTape : {false, true}) {
        std::string first;
        for (int run = 0; run < 3; run++) {
            std::vector<std::string> args = {"--rompath", roms, "--json", "-", "noend.cas"};
            if (realTape)
                args.insert(args.begin(), "--real-tape");
            RunResult r = runProgram(p6run, args, dir);
            std::string said = r.out.substr(r.out.find("\"says\""));
            if (run == 0)
                first = said;
            EXPECT_EQ(said, first) << (realTape ? "at the tape's pace" : "given at once");
        }
    }
    ASSERT_EQ(runProgram(P6AUTO_BINARY, {"-m", "2", "-p", "1", "-k", "CLOAD\\nRUN\\n", "-o", "v.p6t", "hello.cas"},
                         dir).status, 0);
    RunResult keys = runProgram(p6run, {"--rompath", roms, "--screen", "v.p6t"}, dir);
    EXPECT_EQ(keys.status, 0) << keys.out << keys.err;
    EXPECT_NE(keys.out.find("until it returned to Ok\n"), std::string::npos) << keys.out;
    EXPECT_NE(keys.out.find("\nHELLO\n"), std::string::npos) << keys.out;
    removeTree(dir);
}

// A program reports its own result: the exit port's first byte ends the
// run (0 passed, else failed, with the value), what it writes to the print
// port follows the report and is in the JSON; moved ports are watched
// instead; the examples built with pasmo and SDCC report so.
TEST(P6runTest, AProgramReportsItsOwnResult)
{
    std::string unready = whyNoMame();
    if (!unready.empty())
        GTEST_SKIP() << unready;
    std::string dir = makeScratchDir();
    writeRunTapes(dir);
    writeFile(dir + "/moved.cas", text(casImage(name6("MOVED"), "84", jumpTo(0x841B), reportCode('O', 0, 0x30))));
    struct {
        std::vector<std::string> args;
        int status;
        std::string said, printed;
    } rows[] = {
        {{"rep.cas"}, 0, "  status 0: the program reported that it passed\n", "OK\n"},
        {{"--expect", "842A=00", "rep.cas"}, 1, "  status 1: the program reported that it passed, but an expectation "
                                                "failed\n", "OK\n"},
        {{"fail.cas"}, 1, "  status 1: the program reported that it failed: it wrote 7 to port 0x3E\n", "XK\n"},
        {{"--exit-port", "0x30", "--print-port", "63", "moved.cas"}, 0,
         "  status 0: the program reported that it passed\n", "OK\n"},
        // Ports the program does not write: it runs until the time is up.
        {{"--seconds", "1", "--exit-port", "0x31", "--print-port", "0x32", "rep.cas"}, 0, "  status 0: done\n", ""},
        {{"--seconds", "1", "--exit-port", "0x31", "rep.cas"}, 0,
         "  status 0: done (it never wrote to the exit port 0x31)\n", "OK\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.args[0] + " " + row.args.back());
        std::vector<std::string> args = {"--rompath", roms};
        args.insert(args.end(), row.args.begin(), row.args.end());
        RunResult r = runProgram(p6run, args, dir);
        EXPECT_EQ(r.status, row.status) << r.out << r.err;
        std::size_t at = r.out.find(row.said);
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(at + row.said.size()), row.printed);
    }
    RunResult json = runProgram(p6run, {"--rompath", roms, "--json", "-", "fail.cas"}, dir);
    EXPECT_NE(json.out.find("\"stop\": \"exit\", \"exit\": 7}"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"printed\": \"XK\\u000a\""), std::string::npos) << json.out;

    // The examples, built as their comments say.
    std::string examples = std::string(P6TAPE_SOURCE_DIR) + "/examples";
    struct {
        const char *tool, *build;
    } builds[] = {
        {"pasmo", "pasmo --hex --equ START=0841BH '@/selftest.asm' selftest.hex"},
        {"sdcc", "sdasz80 -o crt0.rel '@/crt0.s' && sdcc -mz80 --no-std-crt0 --code-loc 0x841B --data-loc 0 "
                 "-o selftest.hex crt0.rel '@/ctest.c'"},
    };
    for (const auto &b : builds) {
        SCOPED_TRACE(b.tool);
        if (std::system(("command -v " + std::string(b.tool) + " > /dev/null").c_str()) != 0) {
            std::printf("[  SKIPPED ] no %s: its example is not built\n", b.tool);
            continue;
        }
        std::string command = b.build;
        for (std::size_t at; (at = command.find('@')) != std::string::npos;)
            command.replace(at, 1, examples);
        ASSERT_EQ(std::system(("cd '" + dir + "' && " + command + " > build.log 2>&1").c_str()), 0)
            << readFile(dir + "/build.log");
        ASSERT_EQ(runProgram(P6TAPE_BINARY, {"-o", "selftest.cas", "selftest.hex"}, dir).status, 0);
        RunResult r = runProgram(p6run, {"--rompath", roms, "selftest.cas"}, dir);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("  status 0: the program reported that it passed\nsum ok\n"), std::string::npos) << r.out;
    }
    removeTree(dir);
}

// The page answers p6check gives a program with a CLEAR are the ones the
// machine takes: each one listed runs, each other stops at CLEAR with ?FC
// Error; memory a CLEAR sets aside is the program's own, so a POKE there
// asks for no page.
TEST(P6runTest, TheAnswersACLEARLeavesAreTheMachinesOwn)
{
    std::string unready = whyNoMame();
    if (!unready.empty())
        GTEST_SKIP() << unready;
    std::string dir = makeScratchDir();
    struct {
        const char *name, *listing, *answers;
    } rows[] = {
        {"high", "10 CLEAR 200,57344\n20 PRINT \"DONE\"\n",
         "answer 1 or 2 (line 10's CLEAR 200,57344 ends BASIC's memory past what more pages leave)\n"},
        {"hex", "10 CLEAR 300,&HC000:PRINT \"DONE\"\n",
         "answer 1, 2 or 3 (line 10's CLEAR 300,&HC000 ends BASIC's memory past what more pages leave)\n"},
        {"own", "10 CLEAR100,&H9BFF\n20 POKE&HAF65,12:PRINT PEEK(&HAF65)\n", "answer 1, 2, 3 or 4\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::string tape = std::string(row.name) + ".cas";
        writeFile(dir + "/" + row.name + ".bas", row.listing);
        ASSERT_EQ(runProgram(P6BAS_BINARY, {"-o", tape, std::string(row.name) + ".bas"}, dir).status, 0);
        RunResult check = runProgram(P6CHECK_BINARY, {tape}, dir);
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_NE(check.out.find(std::string("How Many Pages?: ") + row.answers), std::string::npos) << check.out;
        for (int pages = 1; pages <= 4; pages++) {
            SCOPED_TRACE(pages);
            std::string answers = std::string(row.answers).substr(0, std::string(row.answers).find(" ("));
            bool listed = answers.find(std::to_string(pages)) != std::string::npos;
            RunResult run = runProgram(p6run, {"--rompath", roms, "-f", "-p", std::to_string(pages), tape}, dir);
            EXPECT_EQ(run.status, listed ? 0 : 1) << run.out;
            EXPECT_EQ(run.out.find("?FC Error in 10") != std::string::npos, !listed) << run.out;
            if (!listed) {
                RunResult refused = runProgram(p6run, {"--rompath", roms, "-p", std::to_string(pages), tape}, dir);
                EXPECT_EQ(refused.status, 4);
                EXPECT_NE(refused.err.find("line 10's CLEAR"), std::string::npos) << refused.err;
                EXPECT_NE(run.out.find("  problem: with " + std::to_string(pages) + " pages BASIC's memory ends at "),
                          std::string::npos)
                    << run.out;
            }
        }
    }
    removeTree(dir);
}

// A program that runs CLOAD itself: p6check notes it, p6rom makes no
// cartridge of it without -f, and p6run says which file it asked for.
TEST(P6runTest, AProgramThatReadsTheTapeIsSaid)
{
    std::string unready = whyNoMame();
    if (!unready.empty())
        GTEST_SKIP() << unready;
    std::string dir = makeScratchDir();
    writeFile(dir + "/two.bas", "10 PRINT \"PART 1\"\n20 CLOAD\"PART2\":RUN\n");
    ASSERT_EQ(runProgram(P6BAS_BINARY, {"-o", "two.cas", "two.bas"}, dir).status, 0);
    const std::string note = "line 20 runs CLOAD\"PART2\": the program reads the tape itself, so what it asks for "
                             "must follow on the tape (a cartridge has no tape to read)";
    RunResult check = runProgram(P6CHECK_BINARY, {"two.cas"}, dir);
    EXPECT_EQ(check.status, 0);
    EXPECT_NE(check.out.find("  note: " + note + "\n"), std::string::npos) << check.out;
    RunResult refused = runProgram(P6ROM_BINARY, {"-o", "two.rom", "two.cas"}, dir);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "p6rom: two.cas: " + note + ": give -f to make the cartridge all the same\n");
    EXPECT_EQ(runProgram(P6ROM_BINARY, {"-f", "-o", "two.rom", "two.cas"}, dir).status, 0);
    RunResult run = runProgram(p6run, {"--rompath", roms, "--seconds", "3", "--json", "two.json", "two.cas"}, dir);
    EXPECT_NE(run.out.find("  tape: the program ran CLOAD for \"PART2\"\n"), std::string::npos) << run.out;
    std::string json = readFile(dir + "/two.json");
    EXPECT_NE(json.find("\"tapeAsked\": true"), std::string::npos) << json;
    EXPECT_NE(json.find("\"asked\": \"PART2\""), std::string::npos) << json;
    RunResult cartridge = runProgram(p6run, {"--rompath", roms, "--seconds", "3", "two.rom"}, dir);
    EXPECT_NE(cartridge.out.find("  tape: the program ran CLOAD for \"PART2\"\n"), std::string::npos)
        << cartridge.out;
    removeTree(dir);
}

// Interrupted, p6run says so and ends as the signal ends a program: a shell
// sees 130 for Ctrl-C.
TEST(P6runTest, AnInterruptIsSaid)
{
    std::string unready = whyNoMame();
    if (!unready.empty())
        GTEST_SKIP() << unready;
    std::string dir = makeScratchDir();
    writeFile(dir + "/loop.hex", hexRecord(0x0100, jumpTo(0x841B)) + hexRecord(0x841B, loopCode) + ":00000001FF\n");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int err = open((dir + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || chdir(dir.c_str()) != 0 || dup2(err, 2) < 0)
            _exit(126);
        execl(p6run.c_str(), "p6run", "--rompath", roms.c_str(), "--seconds", "600", "loop.hex",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_NE(readFile(dir + "/err.txt").find("p6run: interrupted: MAME was stopped, and nothing was judged\n"),
              std::string::npos)
        << readFile(dir + "/err.txt");
    removeTree(dir);
}
