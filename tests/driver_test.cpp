// The driver's pieces that are easiest to reach in-process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Both functions are declared here by hand, so these signatures must stay in step with the
// definitions the test is linked with.
std::string changeExt(const char *name, const char *ext);
int p6tape_main(int argc, char *argv[]);

namespace {

TEST(ChangeExtTest, ReplacesOrAppendsTheLastExtension)
{
    // Each pair is a name and the result expected for the extension "cas", which is passed without
    // its dot: "a.b.c" loses only its last part and becomes "a.b.cas".
    const std::pair<const char *, const char *> cases[] = {
        {"game.hex", "game.cas"},         {"game", "game.cas"},
        {".hex", ".hex.cas"},             {"a.b.c", "a.b.cas"},
        {"a.", "a.cas"},                  {"", ".cas"},
        {"./game", "./game.cas"},         {"-", "-.cas"},
        // Only the last path component can hold the extension, and a dot
        // that starts it is none.
        {"dir.old/game", "dir.old/game.cas"}, {"../game", "../game.cas"},
        {"v1.2/prog", "v1.2/prog.cas"},   {"../sub/prog", "../sub/prog.cas"},
        {"dir/.hex", "dir/.hex.cas"},     {"dir/game.hex", "dir/game.cas"},
        {"a.d/b.hex", "a.d/b.cas"},       {"a.d/", "a.d/.cas"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(changeExt(c.first, "cas"), c.second) << "from \"" << c.first << "\"";
    }
}

TEST(DriverTest, EmptyArgumentVectorNamesTheProgramItself)
{
    // With argc 0 even argv[0] is null, so the banner's "p6tape" can't have been taken from the
    // command line, and the run must still end normally with status 1.
    char *argv[] = {nullptr};
    ::testing::internal::CaptureStdout();
    int status = p6tape_main(0, argv);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "p6tape : Convert Intel hex file to PC-6001 cas file version " P6TAPE_VERSION "\n"
              "Copyright (C) 2026 The p6tape authors\n"
              "\n"
              "no input specified\n");
    EXPECT_EQ(status, 1);
}

} // namespace
