// MAME's software lists: the reader of their XML, the digests, the usage
// texts, and a file told as a dump they know, in-process and through every
// program that takes --hashpath.
#include "formats/digest.h"
#include "formats/known.h"
#include "formats/p6t.h"
#include "formats/softlist.h"
#include "formats/usage.h"
#include "formats/xml.h"
#include "noise.h"
#include "platform/files.h"
#include "signal/csave.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/stat.h>

namespace {

// The bytes 0xC3, 0x1B, 0x84 are a Z80 JP to 0x841B, low byte first. That is the address
// fuzz_convert.cpp pairs with mode 2, so both tapes built with this jump are mode 2 machine-code
// programs.
const Bytes jump = {0, 0, 0, 0xC3, 0x1B, 0x84, 0, 0, 0};

// Two small programs with different names and code, so that a match on one cannot be taken for a
// match on the other. The four code bytes of GAME bring its image to 58 bytes, a size that later
// rows spell out as "size=58" and "offsets 0-57"; changing the code means changing those rows too.
const Bytes game = casImage(name6("GAME"), "84", jump, {0x21, 0x00, 0x00, 0xC9});
const Bytes other = casImage(name6("OTHER"), "84", jump, {0x3E, 0x01, 0x32, 0x00, 0xC0, 0xC9});

// Carries the bytes over unchanged, zeros included, because the length comes from the iterators
// and not from a terminator. The program tests need this to hand tape images to writeFile as
// strings.
std::string text(const Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

// Puts the parts end to end in the order given, with nothing between them, so an offset in the
// result is the sum of the sizes before it. The ranges expected in KnownTest are worked out that
// way.
Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &p : parts)
        append(all, p);
    return all;
}

// The folder is set at build time by a macro. The tests that use it skip themselves when it is not
// there, so a checkout without the shared lists still passes.
std::string sharedLists() { return P6TAPE_HASH_LISTS; }

// For lists a test expects to be well formed. A fault is reported with the reader's own reason,
// but the list is returned all the same: gtest's ASSERT macros cannot be used in a function that
// returns a value, so the caller goes on with whatever was read.
SoftwareList listOf(const std::string &xml)
{
    SoftwareList list;
    std::string why;
    EXPECT_TRUE(readSoftwareList(reinterpret_cast<const unsigned char *>(xml.data()), xml.size(), &list, &why)) << why;
    return list;
}

} // namespace

TEST(DigestTest, GivesTheDigestsTheListsGive)
{
    // Each row gives the same bytes to both digests. The lengths are picked around SHA-1's 64-byte
    // block: none, a few, 56 and 64, where the closing bit and the 8-byte length no longer fit
    // beside the data, and a million for many blocks in a row.
    struct Case {
        std::string bytes;
        const char *sha1;
        const char *crc;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "00000000"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d", "352441c2"},
        {"123456789", "f7c3bc1d808e04732adf679965ccc34ca7ae3441", "cbf43926"},
        // 56 and 64 bytes: the padding falls into a block of its own.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "171a3f5f"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d", "89b46555"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f", "dc25bfbc"},
    };
    for (const Case &c : cases) {
        // Cut to 20 characters so that a failure in the last row does not print a million letters.
        SCOPED_TRACE(c.bytes.substr(0, 20));
        const auto *p = reinterpret_cast<const unsigned char *>(c.bytes.data());
        EXPECT_EQ(sha1Of(p, c.bytes.size()), c.sha1);
        EXPECT_EQ(crc32Of(p, c.bytes.size()), c.crc);
        // Taken in pieces of every length it is the same.
        Sha1 s;
        // Pieces grow 1, 2, 3 up to 97 and then start again at 1, so they end at many different
        // places within a 64-byte block. The step adds the old n to the position before n changes;
        // the other way round, bytes would be skipped. The min trims the last piece to what is
        // left.
        sha1Start(&s);
        for (std::size_t at = 0, n = 1; at < c.bytes.size(); at += n, n = n % 97 + 1)
            sha1Add(&s, p + at, std::min(n, c.bytes.size() - at));
        EXPECT_EQ(sha1Hex(s), c.sha1);
    }
}

TEST(XmlTest, ReadsTheListsSubsetAndNamesTheLineOfAFault)
{
    // The prologue holds traps for a reader that merely looks for the next bracket: a byte order
    // mark, a comment inside the DOCTYPE that contains "] >", and a quoted default of ">". The
    // list below it mixes both quote styles, named, decimal and hexadecimal references, and a
    // CDATA section.
    const std::string good = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n"
                             "<!DOCTYPE softwarelist [\n<!ELEMENT x (#PCDATA)> <!-- ] > -->\n<!ATTLIST x a CDATA \">\">\n]>\n"
                             "<!-- a comment -->\n"
                             "<list a='1' b=\"&lt;&amp;&#65;&#x263A;&quot;\">\n"
                             "  <item>T&amp;E <![CDATA[<raw> & ]]>text</item>\n"
                             "  <empty name=\"x\"/>\n"
                             "</list>\n";
    XmlElement root;
    std::string why;
    long line = 0;
    ASSERT_TRUE(readXml(reinterpret_cast<const unsigned char *>(good.data()), good.size(), &root, &why, &line)) << why;
    EXPECT_EQ(root.name, "list");
    EXPECT_EQ(root.line, 7);
    EXPECT_EQ(xmlAttribute(root, "a"), "1");
    // The five references become <, &, A (65), the three UTF-8 bytes of U+263A and a double quote.
    EXPECT_EQ(xmlAttribute(root, "b"), "<&A\xE2\x98\xBA\"");
    ASSERT_EQ(root.children.size(), 2u);
    // Text around and inside the CDATA section is joined into one string. The markup characters
    // within the section stay as they are, while &amp; outside it is resolved.
    EXPECT_EQ(root.children[0].text, "T&E <raw> & text");
    EXPECT_EQ(root.children[1].line, 9);
    EXPECT_EQ(xmlAttribute(root.children[1], "name"), "x");

    struct Bad {
        std::string doc;
        long line;
        const char *why;
    };
    // Each row holds one fault, with the line and the exact wording to be reported. Programs pass
    // these words on to the user, as the broken lists in KnownCliTest show, so rewording one in
    // the reader means changing it here and there.
    const Bad bad[] = {
        {"<a>\n<b>\n</a>", 3, "an end tag that closes another element"},
        {"<a>\n\n<b x=1/></a>", 3, "an attribute value without quotes"},
        {"<a>&nbsp;</a>", 1, "an entity that is not one of XML's five"},
        {"<a>&#0;</a>", 1, "a character reference to no character"},
        {"<a>\n<!-- open", 2, "a comment that does not end"},
        {"<a>\n<![CDATA[ open", 2, "a CDATA section that does not end"},
        {"<a x=\"1\" x=\"2\"/>", 1, "an attribute given twice"},
        {"<a/>\n<b/>", 2, "more than one root element"},
        {"text", 1, "text before the root element"},
        {"", 1, "no element"},
        {"<a>\n<b>", 2, "the file ends before the end tag"},
        {std::string(100000, '<'), 1, "a name was expected"},
        {[] {
             // A hundred open elements and no end tag. The depth has to be refused on the way
             // down: a reader without a limit would reach the end and report a missing end tag
             // instead.
             std::string deep;
             for (int i = 0; i < 100; i++)
                 deep += "<a>";
             return deep;
         }(),
         1, "elements nested too deep"},
    };
    // The same root, reason and line number are handed to every call, so a row also fails if the
    // reader leaves an earlier row's answer standing.
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.doc.substr(0, 40));
        EXPECT_FALSE(readXml(reinterpret_cast<const unsigned char *>(b.doc.data()), b.doc.size(), &root, &why, &line));
        EXPECT_EQ(why, b.why);
        EXPECT_EQ(line, b.line);
    }
}

TEST(SoftwareListTest, ReadsEveryShippedListWhole)
{
    if (!isFolder(sharedLists().c_str()))
        GTEST_SKIP() << "no software lists in " << sharedLists() << ": these rows need ../shared";
    // Totals over all six lists, compared after the loop. An entry or a dump dropped without an
    // error would pass the checks inside the loop, but not these.
    long entries = 0, roms = 0, usages = 0;
    for (const char *name : {"pc6001_cart", "pc6001_cass", "pc6001mk2_cass", "pc6001mk2sr_cass", "pc6001mk2_flop",
                             "pc6001mk2sr_flop"}) {
        SCOPED_TRACE(name);
        Bytes xml = readBytes(sharedLists() + "/" + name + ".xml");
        SoftwareList list;
        std::string why;
        ASSERT_TRUE(readSoftwareList(xml.data(), xml.size(), &list, &why)) << why;
        EXPECT_EQ(list.name, name);
        entries += static_cast<long>(list.software.size());
        for (const Software &s : list.software) {
            EXPECT_FALSE(s.description.empty()) << s.name;
            usages += s.usage.empty() ? 0 : 1;
            for (const SoftwarePart &p : s.parts)
                for (const SoftwareRom &r : p.roms) {
                    // A SHA-1 of 20 bytes written as 40 hex digits. Identifying a dump by its
                    // bytes needs it, so a dump without one counts as a failure here.
                    EXPECT_EQ(r.sha1.size(), 40u) << s.name;
                    roms++;
                }
        }
    }
    // As the lists' README counts them.
    EXPECT_EQ(entries, 130);
    EXPECT_EQ(roms, 206);
    EXPECT_EQ(usages, 108);
    // A list that is not one is named with the line.
    std::string notList = "<?xml version=\"1.0\"?>\n<softwarelists>\n</softwarelists>\n";
    SoftwareList list;
    std::string why;
    EXPECT_FALSE(readSoftwareList(reinterpret_cast<const unsigned char *>(notList.data()), notList.size(), &list, &why));
    EXPECT_EQ(why, "line 2: the root element is <softwarelists>, not <softwarelist>");
}

TEST(UsageTest, ReadsWhatATextSaysPlainlyForThePartAndNothingElse)
{
    // A usage text belongs to a whole entry, but its answer may differ from part to part, so each
    // row gives both. Mode and pages are compared for texts that are read, and the words wherever
    // a row gives them; nullptr leaves the words unchecked.
    struct Case {
        const char *usage;
        const char *part;
        bool read;
        int mode;
        int pages;
        const char *words;
    };
    // Pages 0 means the text names none. The rows fix how parts are told apart: "all but" gives
    // the exception to the named part and the first answer to the others, "Demo" also covers a
    // part called "Demonstration", and "Quest (Mode 4)" still gets mode 2, because the text
    // decides and not the part's name. Two answers for one part count as unread, and "Mode 12"
    // must not be taken for mode 1.
    const Case cases[] = {
        {"Mode 2, Page 4", "snap", true, 2, 4, "mode 2, 4 pages"},
        {"Mode 5, Page 3, BASIC", "cass1", true, 5, 3, "mode 5, 3 pages"},
        {"Mode 5, Page 2, MONITOR R-0 then G9000", "snap", true, 5, 2, "mode 5, 2 pages"},
        {"Mode 6", "snap", true, 6, 0, "mode 6 (N66SR BASIC), which the family does not run"},
        {"Mode 6. Hold space while pushing towards a block to use a bomb.", "snap", true, 6, 0, nullptr},
        {"Mode 4, Page 3 - PC-6001 requires N60 Extended BASIC cartridge", "snap", true, 4, 3,
         "mode 4, 3 pages (N60 Extended BASIC (32K)), which the family does not run"},
        {"Mode 2, Page 2, has optional support for Mode 4", "snap", true, 2, 2, nullptr},
        {"Mode 1, Page 2 for all but Demo (Mode 1, Page 1)", "Demo", true, 1, 1, "mode 1, 1 page"},
        {"Mode 1, Page 2 for all but Demo (Mode 1, Page 1)", "Inter-Fight", true, 1, 2, nullptr},
        {"Mode 1, Page 1 for all but for Powered Knight (Mode 2, Page 1)", "Powered Knight", true, 2, 1, nullptr},
        {"Mode 1, Page 1 for all but for Powered Knight (Mode 2, Page 1)", "Demonstration", true, 1, 1, nullptr},
        {"Mode 2, Page 2 for Olion. Mode 2, Page 1 for Quest", "Quest (Mode 4)", true, 2, 1, nullptr},
        {"Mode 2, Page 2 for Olion. Mode 2, Page 1 for Quest", "Olion (Mode 3)", true, 2, 2, nullptr},
        {"Mode 2, Page 1 for Outlaw and The Seven Bibles, Mode 2, Page 2 for Pop Hand and Risuning",
         "The Seven Bibles", true, 2, 1, nullptr},
        {"Mode 2, Page 1 for Outlaw and The Seven Bibles, Mode 2, Page 2 for Pop Hand and Risuning", "Risuning", true,
         2, 2, nullptr},
        {"Mode 1, Page 1 for Demo, Cosmic Revo, Micro Othello and Slot Poker. Mode 1, Page 2 for Inter-Fight",
         "Demonstration", true, 1, 1, nullptr},
        {"Mode 1, Page 1 for Demonstration, Nostromo and Steal Alien. Mode 1, Page 2 for Dual Alien and In the Woods",
         "Bonus", false, 0, 0, "not read: gives answers for other parts only"},
        {"Mode 5, Page 1 to load the demo. Mode 5, Page 3 CLOAD\"GAME to load the game.", "snap", false, 0, 0,
         "not read: gives more than one answer"},
        {"Type CLOAD, then RUN", "snap", false, 0, 0, "not read: names no mode"},
        {"Mode 12, Page 1", "snap", false, 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.usage) + " / " + c.part);
        UsageReading r = readUsage(c.usage, c.part);
        EXPECT_EQ(r.read, c.read);
        if (c.read) {
            EXPECT_EQ(r.mode, c.mode);
            EXPECT_EQ(r.pages, c.pages);
        }
        if (c.words != nullptr) {
            EXPECT_EQ(usageWords(r), c.words);
        }
    }
}

// Every usage text of the shipped lists, for each of its parts: read into
// a mode the lists have and an answer BASIC asks for, or shown unread with
// why. The two kinds of text that are worded for their parts are held to
// what they say.
TEST(UsageTest, EveryShippedTextIsReadOrShownUnread)
{
    if (!isFolder(sharedLists().c_str()))
        GTEST_SKIP() << "no software lists in " << sharedLists() << ": these rows need ../shared";
    // Filled by the loop so that two entries can be looked up by name after it.
    std::map<std::string, std::string> readings; // software/part -> reading
    for (const char *name : {"pc6001_cass", "pc6001mk2_cass", "pc6001mk2sr_cass"}) {
        Bytes xml = readBytes(sharedLists() + "/" + name + ".xml");
        SoftwareList list;
        std::string why;
        ASSERT_TRUE(readSoftwareList(xml.data(), xml.size(), &list, &why)) << why;
        for (const Software &s : list.software)
            for (const SoftwarePart &p : s.parts) {
                if (s.usage.empty())
                    continue;
                // A part without an id is known to the usage reader by its plain name, the same
                // choice fuzz_softlist.cpp makes.
                UsageReading r = readUsage(s.usage, p.partId.empty() ? p.name : p.partId);
                if (r.read) {
                    EXPECT_TRUE(r.mode >= 1 && r.mode <= 6) << s.usage;
                    EXPECT_TRUE(r.pages >= 0 && r.pages <= 4) << s.usage;
                    // Checked in both directions: a text that starts with "Mode 6" must be read as
                    // 6, and no other text may be.
                    EXPECT_EQ(r.mode == 6, s.usage.compare(0, 6, "Mode 6") == 0) << s.usage;
                } else {
                    EXPECT_FALSE(r.why.empty()) << s.usage;
                }
                readings[s.name + "/" + p.partId] = usageWords(r);
            }
    }
    // The part names carry modes 3 and 4, yet both readings are mode 2, as the usage text says. A
    // missing part fails here as well, since looking it up in the map yields an empty string.
    EXPECT_EQ(readings["ax5/Quest (Mode 3)"], "mode 2, 1 page");
    EXPECT_EQ(readings["ax5/Olion (Mode 4)"], "mode 2, 2 pages");
}

TEST(KnownTest, NamesAFileByItsBytesOrByWhatCloadReads)
{
    // Two files as a dump holds them; a rescue of the same cassette has a
    // byte of noise before them and more zeros after.
    Bytes two = joined({game, other});
    // One byte in front moves the match to offset 1, and the 40 zeros behind must stay out of it.
    // That is why this case expects the range from 1 to 1 plus the size of the two files.
    Bytes rescue = joined({{0x55}, game, other, Bytes(40, 0)});
    // A 4 KiB cartridge: "AB", then the entry address 0x4004 with its low byte first. The list
    // knows it filled up to 8 KiB with 0xFF, so the expected range 0 to 8192 runs past the 4096
    // bytes of the file itself. fuzz_softlist.cpp allows for such a range by adding the dump's
    // size to its limit.
    Bytes cartridge(4096, 0x00);
    cartridge[0] = 'A', cartridge[1] = 'B', cartridge[2] = 0x04, cartridge[3] = 0x40;
    Bytes padded = cartridge;
    padded.resize(8192, 0xFF);
    KnownLists known;
    known.lists.push_back(listOf(softwareListXml(
        "pc6001_cass", {{"game", "Mode 2, Page 3", "game.cas", game}, {"two", "", "two.cas", two}})));
    known.lists.push_back(listOf(softwareListXml("pc6001_cart", {{"cart", "", "cart.bin", padded}})));
    // One flipped bit at offset 20, inside the 58 bytes of the tape. A match that forgives zeros
    // at the end must still refuse this.
    Bytes changed = game;
    changed[20] ^= 1;
    Bytes longer = joined({game, Bytes(25, 0)});
    // The footer follows the tape in a P6T, so the digest of the whole file cannot be the dump's.
    // The match has to come from the tape held inside, and its range ends where the tape does.
    P6tFooter footer = p6tFor(game.data(), game.size(), 2, 1, "CLOAD\nRUN\r");
    Bytes p6t = p6tBytes(game.data(), game.size(), footer);

    struct Case {
        const char *what;
        Bytes bytes;
        FileKind kind;
        const char *software; // nullptr: none
        MatchHow how;
        std::vector<std::pair<std::size_t, std::size_t>> same;
    };
    // The ranges are offsets in the file given, with the end not included. Cutting 5 bytes takes
    // only zeros off the end run and leaves a match over 53 bytes; cutting 13 goes through that
    // run into the code, and nothing may match. In rows without a software name the way of
    // matching is a filler and is not compared.
    const Case cases[] = {
        {"the dump itself", game, fileCas, "game", matchWholeFile, {{0, game.size()}}},
        {"more zeros after it", longer, fileCas, "game", matchCloadReads, {{0, game.size()}}},
        {"a byte changed", changed, fileCas, nullptr, matchWholeFile, {}},
        // Cut inside its end run, every byte it has is the dump's.
        {"zeros of its end run cut", Bytes(game.begin(), game.end() - 5), fileCas, "game", matchCloadReads,
         {{0, game.size() - 5}}},
        {"its last instruction cut", Bytes(game.begin(), game.end() - 13), fileCas, nullptr, matchWholeFile, {}},
        {"its P6T", p6t, fileP6t, "game", matchHeldTape, {{0, game.size()}}},
        {"two files rescued", rescue, fileCas, "two", matchCloadReads, {{1, 1 + two.size()}}},
        {"a cartridge as authors make it", cartridge, fileRom, "cart", matchAsHeld, {{0, 8192}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<KnownMatch> m = identifyFile(&known, c.bytes.data(), c.bytes.size(), c.kind);
        if (c.software == nullptr) {
            EXPECT_TRUE(m.empty());
            continue;
        }
        // Exactly one match is asked for, because the first is used straight after and a second
        // would mean that another dump was taken for the same tape.
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].software->name, c.software);
        EXPECT_EQ(m[0].how, c.how);
        EXPECT_EQ(m[0].same, c.same);
    }
    // The list's answer, and where it came from.
    std::vector<KnownMatch> m = identifyTape(&known, longer.data(), longer.size());
    // The tape has 25 zeros too many, so this also shows that a match by what CLOAD reads is good
    // enough to take the start from. Mode 2 and 3 pages are what "Mode 2, Page 3" says.
    ASSERT_EQ(m.size(), 1u);
    int mode = 0, pages = 0;
    EXPECT_TRUE(knownStart(m[0], &mode, &pages));
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(knownSource(m[0]), "from MAME's list pc6001_cass: game");
    EXPECT_EQ(knownName(m[0]), "pc6001_cass: game \"game & more\" (1983, Test), part snap");
}

TEST(KnownTest, FindsTheListsWhereMameFindsThem)
{
    std::string home = makeScratchDir();
    for (const char *folder : {"/.mame", "/a", "/b"})
        ASSERT_EQ(mkdir((home + folder).c_str(), 0700), 0);
    // The value is quoted and uses both $HOME and ${HOME}, and the rompath line before it has to
    // be passed over.
    writeFile(home + "/.mame/mame.ini", "# MAME's own\nrompath   roms\nhashpath                  \"$HOME/a;${HOME}/b\"\n");
    // The first file of a name is the one taken, whether or not it reads.
    writeFile(home + "/a/pc6001_cass.xml", "<?xml version=\"1.0\"?>\n<softwarelist name=\"pc6001_cass\">\n<software>\n");
    // A good list under the same name as the broken one in folder a. It must not step in for it:
    // folder a comes first in the path, so its file takes the name.
    writeFile(home + "/b/pc6001_cass.xml", softwareListXml("pc6001_cass", {{"game", "", "game.cas", game}}));
    writeFile(home + "/b/pc6001_cart.xml", softwareListXml("pc6001_cart", {}));
    const char *kept = std::getenv("HOME");
    // Copied before HOME is changed, since setenv may make the text behind getenv's pointer
    // invalid. After that the pointer serves only to tell whether HOME was set at all.
    std::string was = kept != nullptr ? kept : "";
    setenv("HOME", home.c_str(), 1);
    KnownLists known = findKnownLists(nullptr);
    KnownLists given = findKnownLists((home + "/b").c_str());
    // Put back before the checks, because a failed ASSERT leaves the test at once and later tests
    // would then run with the scratch folder as their home.
    if (kept != nullptr)
        setenv("HOME", was.c_str(), 1);
    else
        unsetenv("HOME");
    EXPECT_EQ(known.ini, home + "/.mame/mame.ini");
    EXPECT_EQ(known.folders, (std::vector<std::string>{home + "/a", home + "/b"}));
    ASSERT_EQ(known.broken.size(), 1u);
    EXPECT_EQ(known.broken[0], home + "/a/pc6001_cass.xml: line 4: the file ends before the end tag");
    ASSERT_EQ(known.lists.size(), 1u);
    EXPECT_EQ(known.lists[0].path, home + "/b/pc6001_cart.xml");
    // A folder given outright replaces the search: no mame.ini is named, and both lists of folder
    // b are read. The cassette list comes first although its file name sorts after the cartridge
    // list's.
    EXPECT_EQ(given.ini, "");
    ASSERT_EQ(given.lists.size(), 2u);
    EXPECT_EQ(given.lists[0].name, "pc6001_cass");
    // A key that merely begins with "hashpath" is not the key. Tabs count as space before the
    // value, and the spaces and carriage return after it are dropped.
    EXPECT_EQ(iniHashpath("hashpathx x\nhashpath\t\thash;more  \r\n"), "hash;more");
    removeTree(home);
}

namespace {

// A recording of tape whose noise leaves some bytes in doubt, all of them
// read right.
Bytes noisyWav(const Bytes &tape, double level, unsigned seed)
{
    WavSettings w;
    wavDefaults(&w);
    std::vector<TapeStretch> pieces = wavStretches(tape.data(), tape.size(), w);
    Bytes wav;
    // The callback captures nothing, so it can be passed as a plain function; the vector reaches
    // it through the context pointer. It simply appends, so the bytes must arrive in file order.
    writeWav(
        tape.data(), pieces, w,
        [](void *context, const unsigned char *bytes, std::size_t count) {
            auto *out = static_cast<Bytes *>(context);
            out->insert(out->end(), bytes, bytes + count);
            return true;
        },
        nullptr, &wav);
    Noise noise(seed);
    // Starts behind the 44-byte header of a plain PCM WAV file, which must stay as written for the
    // file to be readable. Samples are 16 bits, low byte first.
    for (std::size_t at = 44; at + 1 < wav.size(); at += 2) {
        // The level is a share of full scale: at 0.7, each unit of noise is worth about 22937
        // steps.
        double v = static_cast<int16_t>(wav[at] | wav[at + 1] << 8) + level * 32767 * noise.normal();
        // Limited to the 16-bit range before the cast, because converting a double that does not
        // fit is undefined. Loud noise therefore clips at the ends of the range.
        auto s = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, v)));
        wav[at] = static_cast<unsigned char>(s & 0xFF);
        wav[at + 1] = static_cast<unsigned char>((s >> 8) & 0xFF);
    }
    return wav;
}

// One run of one program. The expected texts are searched for as pieces of the output, so a row
// fixes just the lines it cares about and other output may change freely.
struct KnownRow {
    std::string program;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out; // each found in standard output
    std::vector<std::string> err; // each found in standard error
    bool posixOnly = false;
};

} // namespace

// Every program that reads a tape, a P6T or a cartridge image takes the
// lists alike: it names what they know, and takes their answers where the
// command line gives none.
TEST(KnownCliTest, EveryProgramTakesTheListsAlike)
{
    // A one-line BASIC tape: ten 0xD3 bytes, a six-byte name, then the program. The link 0x8407
    // points just past the line's six bytes, which puts the start at 0x8401; then come line number
    // 10, one byte of text, the line's closing zero and a zero link that ends the program. The
    // p6bas row looks for that "10 ".
    Bytes basic(10, 0xD3);
    append(basic, {'B', 'A', 'S', 0, 0, 0, 0x07, 0x84, 10, 0, 0x91, 0, 0, 0});
    append(basic, Bytes(12, 0));
    Bytes rescued = joined({game, Bytes(17, 0)});
    // Level and seed belong to the p6rec rows: the noise must leave some bytes suspect, yet all of
    // them read right. Cleaner noise gives nothing to clear, and stronger noise may spoil the
    // match, so a change to either number needs both rows checked again.
    Bytes noisy = noisyWav(game, 0.7, 3);
    // The entry "basic" has a usage text with two answers. This lets a row show a tape that is
    // known while its start is not.
    const std::string list =
        softwareListXml("pc6001_cass", {{"game", "Mode 2, Page 3", "game.cas", game},
                                        {"basic", "Mode 5, Page 1 to load the demo. Mode 5, Page 3 to load the game.",
                                         "basic.cas", basic}});
    // The start of the entry expected for other.cas. The row that uses it also passes game.cas,
    // which the list knows and which therefore has no entry to add.
    const std::string softlistOfNew = "\t<software name=\"other\" supported=\"yes\">\n"
                                      "\t\t<description>OTHER</description>\n";
    const std::vector<KnownRow> rows = {
        {"p6check", {"--hashpath", "lists", "game.cas", "rescued.cas", "other.cas"}, 0,
         {"game.cas\n  known: pc6001_cass: game \"game & more\" (1983, Test), part snap, by the whole file\n"
          "  usage: \"Mode 2, Page 3\": mode 2, 3 pages; needs PC-6001 with 32 KiB, or mkII in mode 2\n  tape name:",
          "rescued.cas\n  known: pc6001_cass: game \"game & more\" (1983, Test), part snap, by what CLOAD reads\n",
          "other.cas\n  tape name:"},
         {}},
        {"p6check", {"--hashpath", "lists", "basic.cas"}, 0,
         {"  usage: \"Mode 5, Page 1 to load the demo. Mode 5, Page 3 to load the game.\": not read: gives more than "
          "one answer\n"},
         {}},
        {"p6check", {"-v", "--hashpath", "lists;nowhere", "game.cas"}, 0, {},
         {"p6check: software lists looked for in --hashpath: lists;nowhere\n"
          "p6check: software list pc6001_cass read: lists/pc6001_cass.xml, 2 entries\n",
          "p6check: game.cas: known: pc6001_cass: game"}},
        // With -v every list is read, and one that cannot know the file is
        // named too.
        {"p6check", {"-v", "--hashpath", "broken", "game.cas"}, 0, {},
         {"p6check: warning: software list not read: broken/pc6001mk2_cass.xml: line 2: an end tag that closes "
          "another element\n"}},
        // A list that does not parse is named with its line; the rest work.
        // Without -v a list is read only where it may know the file: this
        // one names a size of 58 bytes, game.cas's.
        {"p6check", {"--hashpath", "broken;lists", "game.cas"}, 0, {"  known: pc6001_cass: game"},
         {"p6check: warning: software list not read: broken/pc6001_cart.xml: line 2: an end tag that closes "
          "another element\n"}},
        // Without --hashpath, where MAME's own mame.ini says.
        {"p6check", {"game.cas"}, 0, {"  known: pc6001_cass: game"}, {}, true},
        {"p6check", {"--hashpath", "lists", "--softlist", "-", "game.cas", "other.cas"}, 0,
         {softlistOfNew + "\t\t<year>19?\?</year>\n\t\t<publisher>&lt;unknown&gt;</publisher>\n"
                          "\t\t<info name=\"usage\" value=\"Mode 2, Page 1 (or 2, 3, 4)\"/>\n"
                          "\t\t<part name=\"snap\" interface=\"pc6001_snap\">\n"
                          "\t\t\t<dataarea name=\"snap\" size=\"" +
          std::to_string(other.size()) + "\">\n\t\t\t\t<rom name=\"other.cas\" size=\"" + std::to_string(other.size()) +
          "\" crc=\"" + crc32Of(other.data(), other.size()) + "\" sha1=\"" + sha1Of(other.data(), other.size()) +
          "\" offset=\"0\"/>\n"},
         {"other.cas\n  tape name:"}},
        {"p6auto", {"--hashpath", "lists", "-o", "out.p6t", "rescued.cas"}, 0,
         {"out.p6t: mode 2, 3 pages (from MAME's list pc6001_cass: game), keys"}, {}},
        {"p6auto", {"--hashpath", "lists", "-p", "1", "-o", "out.p6t", "rescued.cas"}, 0, {"out.p6t: mode 2, 1 page, keys"},
         {}},
        {"p6rom", {"--hashpath", "lists", "-o", "out.rom", "game.cas"}, 0,
         {"in mode 2 with 3 pages", "(mode and pages from MAME's list pc6001_cass: game)\n"}, {}},
        {"p6wav", {"-v", "--hashpath", "lists", "-o", "out.wav", "rescued.cas"}, 0, {},
         {"p6wav: rescued.cas: known: pc6001_cass: game \"game & more\" (1983, Test), part snap, by what CLOAD reads; "
          "usage \"Mode 2, Page 3\": mode 2, 3 pages\n"}},
        {"p6bas", {"-v", "--hashpath", "lists", "basic.cas"}, 0, {"10 "},
         {"p6bas: basic.cas: known: pc6001_cass: basic"}},
        {"p6bas", {"-v", "--hashpath", "lists", "other.cas"}, 0, {}, {"p6bas: other.cas: no software list read knows it\n"}},
        // A rescue whose bytes are the dump's: every one of them confirmed.
        {"p6rec", {"--hashpath", "lists", "--labels", "out.txt", "-o", "out.cas", "noisy.wav"}, 0,
         {"known: pc6001_cass: game \"game & more\" (1983, Test), part snap, by the whole file\n",
          "confirmed: offsets 0-57 are the dump's bytes; ", " suspect bytes cleared by the match\n",
          "tape: out.cas, 58 bytes, every byte trusted\n"},
         {}},
        {"p6rec", {"--hashpath", "none", "-o", "out.cas", "noisy.wav"}, 1, {" bytes suspect\n"}, {}},
    };
    for (const KnownRow &row : rows) {
        // This row finds its lists through HOME and mame.ini, which the test sets for the
        // program's own run. It is left out when the programs are started through a runner.
        if (row.posixOnly && underRunner())
            continue;
        std::string trace = row.program;
        for (const std::string &a : row.args)
            trace += " '" + a + "'";
        SCOPED_TRACE(trace);
        // A new folder for each row, so an out.p6t or out.cas left by one row cannot satisfy the
        // next.
        std::string dir = makeScratchDir();
        for (const char *folder : {"/lists", "/broken", "/.mame"})
            ASSERT_EQ(mkdir((dir + folder).c_str(), 0755), 0);
        writeFile(dir + "/lists/pc6001_cass.xml", list);
        writeFile(dir + "/broken/pc6001_cart.xml",
                  "<softwarelist name=\"pc6001_cart\">\n<software></a>\n<dataarea size=\"58\">\n");
        writeFile(dir + "/broken/pc6001mk2_cass.xml", "<softwarelist name=\"pc6001mk2_cass\">\n<software></a>\n");
        writeFile(dir + "/.mame/mame.ini", "hashpath $HOME/lists\n");
        writeFile(dir + "/game.cas", text(game));
        writeFile(dir + "/rescued.cas", text(rescued));
        writeFile(dir + "/other.cas", text(other));
        writeFile(dir + "/basic.cas", text(basic));
        writeFile(dir + "/noisy.wav", text(noisy));
        if (row.posixOnly)
            runWithHome(dir);
        std::map<std::string, std::string> binaries = {
            {"p6check", P6CHECK_BINARY}, {"p6auto", P6AUTO_BINARY}, {"p6rom", P6ROM_BINARY},
            {"p6wav", P6WAV_BINARY},     {"p6bas", P6BAS_BINARY},   {"p6rec", P6REC_BINARY}};
        RunResult run = runProgram(binaries[row.program], row.args, dir);
        // Cleared after every run, so that a later row does not find the lists through this row's
        // mame.ini.
        runWithHome("");
        EXPECT_EQ(run.status, row.status) << run.out << run.err;
        for (const std::string &o : row.out)
            EXPECT_NE(run.out.find(o), std::string::npos) << o << "\nnot in\n" << run.out;
        for (const std::string &e : row.err)
            EXPECT_NE(run.err.find(e), std::string::npos) << e << "\nnot in\n" << run.err;
        // Looks into the tape that was made and not just at the message: 3 pages from the list's
        // usage text, or 1 where the row passes -p, since the command line goes before the list.
        if (row.program == "p6auto" && run.status == 0) {
            Bytes p6t = readBytes(dir + "/out.p6t");
            P6tFooter footer;
            std::string why;
            ASSERT_TRUE(findP6t(p6t.data(), p6t.size(), &footer, &why));
            bool asked = std::find(row.args.begin(), row.args.end(), "-p") != row.args.end();
            EXPECT_EQ(footer.pages, asked ? 1 : 3);
        }
        // Offsets 0-57 include both ends and so cover all 58 bytes of the tape. As the match
        // clears each suspect byte, no label may still call one suspect.
        if (std::find(row.args.begin(), row.args.end(), "--labels") != row.args.end()) {
            std::string labels = readFile(dir + "/out.txt");
            EXPECT_NE(labels.find("\tconfirmed: offsets 0-57 are from MAME's list pc6001_cass: game, its suspect bytes "
                                  "cleared\n"),
                      std::string::npos)
                << labels;
            EXPECT_EQ(labels.find("suspect:"), std::string::npos) << labels;
        }
        removeTree(dir);
    }
}

// The entry p6check writes for a tape no list knows makes the list know it.
TEST(KnownCliTest, AnEntryOfSoftlistMakesTheListKnowTheTape)
{
    std::string dir = makeScratchDir();
    ASSERT_EQ(mkdir((dir + "/lists").c_str(), 0755), 0);
    writeFile(dir + "/other.cas", text(other));
    // The lists folder is still empty, so the tape is unknown and p6check writes an entry for it.
    RunResult entry = runProgram(P6CHECK_BINARY, {"--hashpath", "lists", "--softlist", "entry.xml", "other.cas"}, dir);
    ASSERT_EQ(entry.status, 0) << entry.err;
    // The file p6check writes holds just the software element, so a declaration and a root have to
    // be put around it before it reads as a list.
    writeFile(dir + "/lists/pc6001_cass.xml", "<?xml version=\"1.0\"?>\n<softwarelist name=\"pc6001_cass\">\n" +
                                                   readFile(dir + "/entry.xml") + "</softwarelist>\n");
    RunResult known = runProgram(P6CHECK_BINARY, {"--hashpath", "lists", "other.cas"}, dir);
    // The entry has to survive the whole round: "<unknown>" was escaped on writing and comes back
    // as it was, and the suggested usage reads as 1 page, with the choices in brackets left aside.
    EXPECT_NE(known.out.find("  known: pc6001_cass: other \"OTHER\" (19?\?, <unknown>), part snap, by the whole file\n"
                             "  usage: \"Mode 2, Page 1 (or 2, 3, 4)\": mode 2, 1 page; needs PC-6001 with 32 KiB, or mkII in mode 2\n"),
              std::string::npos)
        << known.out;
    // Known now, it has no entry to add.
    RunResult again = runProgram(P6CHECK_BINARY, {"--hashpath", "lists", "--softlist", "-", "other.cas"}, dir);
    // Standard output carries nothing but entries when "--softlist -" is given, so an empty one
    // means that no entry was offered.
    EXPECT_EQ(again.out, "");
    removeTree(dir);
}
