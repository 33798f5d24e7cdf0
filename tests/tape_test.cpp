// The tape model on small images built here.
#include "support.h"
#include "tape.h"

#include <gtest/gtest.h>

namespace {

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
    const Bytes data = {1, 2, 0, 3};
    const Bytes end(10, 0);
    struct {
        const char *what;
        Bytes tape;
        std::vector<TapeFile> files; // header, data, stored, complete, ended, endRun, next, lost, firstLost
    } cases[] = {
        {"not a tape", {0xD3, 1, 2}, {}},
        {"one file and the zeros behind it", concat({header("A"), data, end, Bytes(2, 0)}),
         {{0, 16, 14, true, true, 20, 32, 0, 0}}},
        {"two files", concat({header("A"), data, end, header("B"), data, end}),
         {{0, 16, 14, true, true, 20, 30, 0, 0}, {30, 46, 14, true, true, 50, 60, 0, 0}}},
        {"lost bytes, then a second file",
         concat({header("A"), end, {0, 7, 0, 8}, header("B"), end}),
         {{0, 16, 10, true, true, 16, 30, 2, 27}, {30, 46, 10, true, true, 46, 56, 0, 0}}},
        {"nine zeros do not end it", concat({header("A"), Bytes(9, 0), {5}}),
         {{0, 16, 10, true, false, 0, 26, 0, 0}}},
        {"a cut header", Bytes(12, 0xD3), {{0, 12, 0, false, false, 0, 12, 0, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TapeFile> files = splitTape(c.tape.data(), c.tape.size());
        ASSERT_EQ(files.size(), c.files.size());
        for (std::size_t i = 0; i < files.size(); i++) {
            const TapeFile &got = files[i], &want = c.files[i];
            EXPECT_EQ(got.header, want.header);
            EXPECT_EQ(got.data, want.data);
            EXPECT_EQ(got.stored, want.stored);
            EXPECT_EQ(got.complete, want.complete);
            EXPECT_EQ(got.ended, want.ended);
            if (want.ended) {
                EXPECT_EQ(got.endRun, want.endRun);
            }
            EXPECT_EQ(got.next, want.next);
            EXPECT_EQ(got.lost, want.lost);
            if (want.lost > 0) {
                EXPECT_EQ(got.firstLost, want.firstLost);
            }
        }
    }
}

const std::string nameA("A\0\0\0\0\0", 6);

TEST(TapeTest, ReadsTheLoaderLineAndFollowsTheEntry)
{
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
        {"a literal of no mode", casImage(nameA, "90", jump, {0xC9}), false, 2, entryOther,
         0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TapeCheck check = checkTape(c.tape.data(), c.tape.size());
        ASSERT_EQ(check.files.size(), 1u);
        const FileCheck &f = check.files[0];
        EXPECT_EQ(f.loader.ours, c.ours);
        EXPECT_EQ(f.loader.mode, c.mode);
        if (!c.ours)
            continue;
        EXPECT_EQ(f.entry.kind, c.entry);
        if (c.entry == entryJump) {
            EXPECT_EQ(f.entry.target, c.target);
            EXPECT_EQ(f.entry.inside, c.inside);
            EXPECT_EQ(f.jumpOutside, !c.inside);
        }
    }
}

TEST(TapeTest, PageAnswersKeepTheProgramInTheTextArea)
{
    struct {
        int mode;
        long last;
        std::vector<int> answers;
    } cases[] = {
        {2, 0x9FFF, {1, 2, 3, 4}}, {2, 0xA000, {1, 2, 3}}, {2, 0xDFFF, {1, 2}},
        {2, 0xF9FF, {1}},          {2, 0xFA00, {}},        {1, 0x9000, {1, 2}},
        {1, 0xE000, {1}},          {5, 0x9000, {1, 2}},    {5, 0xE000, {1}},
    };
    for (const auto &c : cases) {
        int answers[4];
        int count = fittingPages(c.mode, c.last, answers);
        EXPECT_EQ(std::vector<int>(answers, answers + count), c.answers)
            << "mode " << c.mode << " to " << std::hex << c.last;
    }
}

} // namespace
