// A 100 MB input of nothing but records, run through the built program: it
// must finish in bounded time with the right image. Slow under sanitizers,
// so it is built only with P6TAPE_LARGE_TESTS and carries the label "large".
#include "support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace {

TEST(LargeInputTest, HundredMegabytesOfRecordsGiveTheLastImage)
{
    // One round writes 16 KiB of code from 0x841B in 16-byte records; every
    // round after the first overwrites the one before with new bytes.
    const int recordsPerRound = 1024;
    const std::size_t target = 100u * 1000 * 1000;
    std::string dir = makeScratchDir();
    std::string path = dir + "/big.hex";

    // The nine bytes jump to the code, so a clean tape gives no warning.
    const Bytes jump = {0, 0, 0, 0xC3, 0x1B, 0x84, 0, 0, 0};
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string first = hexRecord(0x0100, jump);
    ASSERT_EQ(std::fwrite(first.data(), 1, first.size(), f), first.size());
    std::size_t written = first.size();
    Bytes last;
    for (unsigned round = 0; written < target; round++) {
        Bytes code = pattern(16 * recordsPerRound, round);
        std::string text;
        for (int r = 0; r < recordsPerRound; r++) {
            auto from = code.begin() + 16 * r;
            text += hexRecord(0x841B + 16 * r, Bytes(from, from + 16));
        }
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
        written += text.size();
        last = code;
    }
    const std::string end = ":00000001FF\n";
    ASSERT_EQ(std::fwrite(end.data(), 1, end.size(), f), end.size());
    ASSERT_EQ(std::fclose(f), 0);

    auto began = std::chrono::steady_clock::now();
    RunResult run = runProgram(P6TAPE_BINARY, {"big.hex"}, dir);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_LT(seconds, 60.0) << "a 100 MB file should take seconds, not minutes";
    EXPECT_EQ(readBytes(dir + "/big.cas"), casImage("Defalt", "84", jump, last));
    removeTree(dir);
}

} // namespace
