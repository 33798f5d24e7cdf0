// Each program's problems have kinds its manual page lists, and each JSON
// report has the keys its page lists: no more, and, over inputs of every
// sort, no fewer.
#include "formats/conversion.h"
#include "formats/hex.h"
#include "model/problem.h"
#include "reports.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cctype>
#include <set>
#include <memory>
#include <sys/stat.h>

namespace {

const char *const programs[] = {"p6tape", "p6check", "p6wav", "p6auto", "p6run", "p6rec", "p6bas", "p6rom"};

// Gathers the names of all the pages before looking for gaps: a kind need stand on only one page,
// while a name that is no kind fails on whichever page has it.
TEST(ReportsTest, EveryKindIsListedOnThePagesOfTheProgramsThatReportIt)
{
    std::set<std::string> known, listed;
    // Relies on the kinds being numbered from 0 to problemKinds - 1 without gaps.
    for (int k = 0; k < problemKinds; k++)
        known.insert(problemName(static_cast<ProblemKind>(k)));
    for (const char *program : programs) {
        SCOPED_TRACE(program);
        std::vector<std::string> kinds = manualList(program, "PROBLEMS");
        EXPECT_FALSE(kinds.empty());
        std::set<std::string> once(kinds.begin(), kinds.end());
        EXPECT_EQ(once.size(), kinds.size()) << "a kind is listed twice";
        for (const std::string &kind : kinds) {
            EXPECT_EQ(known.count(kind), 1u) << kind << " is no kind";
            listed.insert(kind);
        }
    }
    for (const std::string &kind : known)
        EXPECT_EQ(listed.count(kind), 1u) << kind << " is on no page";
}

// A manual page's section, as its source says it.
std::string manualSection(const std::string &program, const std::string &section)
{
    std::string page = readFile(std::string(P6TAPE_SOURCE_DIR) + "/docs/" + program + ".1.in");
    std::size_t at = page.find("\n.SH " + section + "\n");
    if (at == std::string::npos)
        return "";
    at += section.size() + 6;
    std::size_t end = page.find("\n.SH ", at);
    return page.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The options a text names: -x and --word.
std::set<std::string> optionsIn(const std::string &text)
{
    std::set<std::string> found;
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
    for (std::size_t at = 0; at < text.size(); at++) {
        if (text[at] != '-' || (at > 0 && (word(text[at - 1]) || text[at - 1] == '_')))
            continue;
        std::size_t end = at + (at + 1 < text.size() && text[at + 1] == '-' ? 2 : 1);
        if (end >= text.size() || !std::isalnum(static_cast<unsigned char>(text[end])))
            continue;
        while (end < text.size() && word(text[end]))
            end++;
        found.insert(text.substr(at, end - at));
        at = end;
    }
    return found;
}

// The numbers of one to three digits a text names, each as a word.
std::vector<std::string> numbersIn(const std::string &text)
{
    std::vector<std::string> found;
    for (std::size_t at = 0; at < text.size(); at++) {
        if (!std::isdigit(static_cast<unsigned char>(text[at])) || (at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1]))))
            continue;
        std::size_t end = at;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            end++;
        if (end - at <= 3 && (end == text.size() || text[end] == ' ' || text[end] == '\n'))
            found.push_back(text.substr(at, end - at));
        at = end;
    }
    return found;
}

// Each program's manual names the options its --help lists, and no others,
// and the statuses its --help gives.
TEST(ReportsTest, EveryManualSaysWhatHelpSays)
{
    const std::map<std::string, std::string> binaries = {
        {"p6check", P6CHECK_BINARY}, {"p6wav", P6WAV_BINARY}, {"p6auto", P6AUTO_BINARY}, {"p6run", P6RUN_BINARY},
        {"p6rec", P6REC_BINARY},     {"p6bas", P6BAS_BINARY}, {"p6rom", P6ROM_BINARY}};
    for (const auto &program : binaries) {
        SCOPED_TRACE(program.first);
        std::string help = runProgram(program.second, {"--help"}, ".").out;
        std::string helpOptions, line;
        for (std::size_t at = 0; at < help.size();) {
            std::size_t end = help.find('\n', at);
            line = help.substr(at, end - at);
            at = end + 1;
            // An option's line: its spellings, then two spaces or more.
            if (line.compare(0, 3, "  -") == 0)
                helpOptions += line.substr(0, line.find("  ", 3)) + "\n";
        }
        // The page's: the heading line of each item.
        std::string section = manualSection(program.first, "OPTIONS"), options;
        for (std::size_t at = 0; (at = section.find(".TP\n", at)) != std::string::npos;) {
            at += 4;
            options += section.substr(at, section.find('\n', at) - at) + "\n";
        }
        for (std::size_t at; (at = options.find("\\-")) != std::string::npos;)
            options.replace(at, 2, "-");
        std::set<std::string> inHelp = optionsIn(helpOptions), inPage = optionsIn(options);
        inPage.erase("--help"), inPage.erase("--version"), inHelp.erase("--help"), inHelp.erase("--version");
        for (const std::string &o : inHelp)
            EXPECT_EQ(inPage.count(o), 1u) << o << " is in --help, not on the page";
        for (const std::string &o : inPage)
            EXPECT_EQ(inHelp.count(o), 1u) << o << " is on the page, not in --help";
        // The statuses: every number --help gives is one the page gives.
        ASSERT_NE(help.find("Status:"), std::string::npos);
        std::string statuses = help.substr(help.find("Status:"));
        std::string page = manualSection(program.first, "EXIT STATUS");
        for (const std::string &code : numbersIn(statuses)) {
            if (code == "16" || code == "8")
                continue; // sizes, not statuses
            EXPECT_NE(page.find(".B " + code + "\n"), std::string::npos) << "status " << code << " is not on the page";
        }
    }
}

// Every key a report holds is on the page, and every key on the page is in
// some report; those of a problem, which one writer writes for all, are
// held to the pages once.
void expectKeysOfPage(const std::string &program, const std::set<std::string> &found, bool problemKeys)
{
    std::vector<std::string> page = manualList(program, "JSON");
    std::set<std::string> listed(page.begin(), page.end());
    for (const std::string &key : found)
        EXPECT_EQ(listed.count(key), 1u) << program << " writes " << key << ", which its page does not list";
    // The 11 is the length of "problems[].". Without problemKeys such keys may be absent from the
    // reports, but any that were found must still be on the page, by the loop above.
    for (const std::string &key : listed)
        if (problemKeys || key.compare(0, 11, "problems[].") != 0) {
            EXPECT_EQ(found.count(key), 1u) << program << "'s page lists " << key << ", which no report held";
        }
}

// Owns a scratch directory for one test. The destructor removes it even when an ASSERT leaves the
// test early; a copy would remove the same directory again.
struct Files {
    std::string dir;
    Files() : dir(makeScratchDir()) {}
    ~Files() { removeTree(dir); }
};

// A home whose mame.ini names a folder of lists that know tape twice: once
// with a usage that reads, once with none; and a list that does not read.
void knownHome(const std::string &dir, const Bytes &tape)
{
    for (const char *folder : {"/.mame", "/lists"})
        mkdir((dir + folder).c_str(), 0755);
    writeFile(dir + "/.mame/mame.ini", "hashpath $HOME/lists\n");
    writeFile(dir + "/lists/pc6001_cass.xml",
              softwareListXml("pc6001_cass", {{"game", "Mode 2, Page 1", "game.cas", tape}, {"again", "", "again.cas", tape}}));
    writeFile(dir + "/lists/pc6001_cart.xml", "<softwarelist>\n");
    runWithHome(dir);
}

const Bytes jump = {0, 0, 0, 0xC3, 0x1B, 0x84, 0, 0, 0};

// The length 6 is needed: built from the literal alone, the name would end at the first zero byte,
// after four characters.
Bytes tape() { return casImage(std::string("GAME\0\0", 6), "84", jump, {0x21, 0x00, 0x00, 0xC9}); }

TEST(ReportsTest, P6checkJsonHoldsTheKeysItsPageLists)
{
    Files f;
    Bytes good = tape();
    writeFile(f.dir + "/good.cas", std::string(good.begin(), good.end()));
    Bytes cut(good.begin(), good.end() - 5);
    writeFile(f.dir + "/cut.cas", std::string(cut.begin(), cut.end()));
    // 10 PRINT and 20 PRINT, the second link pointing into its own line.
    Bytes basic(10, 0xD3);
    append(basic, {'B', 'A', 'S', 0, 0, 0, 0x07, 0x84, 10, 0, 0x91, 0, 0x0A, 0x84, 20, 0, 0x91, 0, 0, 0});
    append(basic, Bytes(12, 0));
    writeFile(f.dir + "/basic.cas", std::string(basic.begin(), basic.end()));
    ASSERT_EQ(runProgram(P6AUTO_BINARY, {"good.cas"}, f.dir).status, 0);
    ASSERT_EQ(runProgram(P6WAV_BINARY, {"good.cas"}, f.dir).status, 0);
    std::string wav = readFile(f.dir + "/good.wav");
    std::string hole = wav;
    std::size_t at = 44 + 2 * static_cast<std::size_t>(4.8 * 44100);
    std::fill(hole.begin() + static_cast<long>(at), hole.begin() + static_cast<long>(at + 2 * 1323), '\0');
    writeFile(f.dir + "/hole.wav", hole);
    std::string slow = wav;
    slow[24] = 0x40;
    slow[25] = 0x1F;
    slow[26] = slow[27] = 0;
    writeFile(f.dir + "/slow.wav", slow);
    // Cartridges: one p6rom makes of the tape, and a mkII one of no size.
    ASSERT_EQ(runProgram(P6ROM_BINARY, {"good.cas"}, f.dir).status, 0);
    Bytes cd = {'C', 'D', 0x04, 0x40, 0xC9};
    writeFile(f.dir + "/cd.rom", std::string(cd.begin(), cd.end()));
    knownHome(f.dir, good);
    RunResult run = runProgram(P6CHECK_BINARY,
                               {"--json", "-", "good.cas", "cut.cas", "basic.cas", "good.p6t", "good.wav", "hole.wav",
                                "slow.wav", "good.rom", "cd.rom", "missing.cas"},
                               f.dir);
    runWithHome("");
    EXPECT_EQ(run.status, 2);
    expectKeysOfPage("p6check", jsonKeyPaths(run.out), true);
    EXPECT_EQ(jsonKinds(run.out), (std::vector<std::string>{"end-run-missing", "link-broken", "recording-damaged",
                                                            "rate-too-low"}));
    std::vector<std::string> notes = jsonKinds(run.out, "notes");
    EXPECT_NE(std::find(notes.begin(), notes.end(), "rom-mkii-only"), notes.end());
}

TEST(ReportsTest, P6recJsonHoldsTheKeysItsPageLists)
{
    Files f;
    // A longer program, so that silence in its middle takes whole bytes.
    Bytes code(200, 0x21);
    Bytes longer = casImage(std::string("LONG\0\0", 6), "84", jump, code);
    writeFile(f.dir + "/long.cas", std::string(longer.begin(), longer.end()));
    ASSERT_EQ(runProgram(P6WAV_BINARY, {"long.cas"}, f.dir).status, 0);
    std::string wav = readFile(f.dir + "/long.wav");
    std::string cut = wav;
    std::size_t at = 44 + 2 * static_cast<std::size_t>(5.2 * 44100);
    std::fill(cut.begin() + static_cast<long>(at), cut.begin() + static_cast<long>(at + 2 * 4410), '\0');
    writeFile(f.dir + "/cut.wav", cut);
    writeFile(f.dir + "/silence.wav", wav.substr(0, 44) + std::string(88200, '\0'));
    std::set<std::string> found;
    std::vector<std::string> kinds;
    knownHome(f.dir, longer);
    for (const char *recording : {"long.wav", "cut.wav", "silence.wav"}) {
        SCOPED_TRACE(recording);
        RunResult run = runProgram(P6REC_BINARY, {"--json", "-", "-o", "out.cas", recording}, f.dir);
        std::set<std::string> paths = jsonKeyPaths(run.out);
        found.insert(paths.begin(), paths.end());
        for (const std::string &kind : jsonKinds(run.out))
            kinds.push_back(kind);
    }
    runWithHome("");
    expectKeysOfPage("p6rec", found, false);
    EXPECT_EQ(kinds, std::vector<std::string>{"no-carrier"});
}

} // namespace
