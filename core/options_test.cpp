/*
 * Checks parsing from strings in a table, then saving and loading through real files in a
 * temporary directory. The failure cases expect defaults from load and a specific error from save.
 */
#include "core/options.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "testing/temp_dir.hpp"

namespace quarn::core {

// Lets GoogleTest print Options readably. It is found through the argument's namespace, so it must
// stay outside the unnamed one below.
void PrintTo(const Options& options, std::ostream* out) {
    *out << "{tab_width " << options.tab_width << ", soft_wrap " << options.soft_wrap << "}";
}

namespace {

using quarn::testing::read_bytes;
using quarn::testing::TempDir;
using quarn::testing::write_bytes;

struct ParseCase {
    const char* name;
    std::string text;
    Options expected;
};

TEST(OptionsParse, KeepsDefaultsForWhatIsUnusable) {
    // Expected values are tab width, then wrap. Both 20-digit numbers are huge, but the one equal
    // to 2^64 - 1 still parses and is clamped to 16, while the other overflows and leaves 4. In
    // "Minus" the rejected -2 keeps the 6 from the line before.
    const ParseCase cases[] = {
        {"Empty", "", {4, true}},
        {"Zero", "tab-width 0\n", {1, true}},
        {"NinetyNine", "tab-width 99\n", {16, true}},
        {"Plus", "tab-width +8\n", {8, true}},
        {"Minus", "tab-width 6\ntab-width -2\n", {6, true}},
        {"TrailingLetter", "tab-width 8x\n", {4, true}},
        {"LoneSign", "tab-width +\n", {4, true}},
        {"TwentyDigits", "tab-width 99999999999999999999\n", {4, true}},
        {"FitsIn64Bits", "tab-width 18446744073709551615\n", {16, true}},
        {"ExtraWords", "tab-width 2 spaces\n", {2, true}},
        {"WrapFalse", "wrap false\n", {4, false}},
        {"WrapNo", "wrap no\n", {4, false}},
        {"WrapCapitalTrue", "wrap True\n", {4, false}},
        {"WrapWithoutValue", "wrap false\nwrap\n", {4, false}},
        {"LaterLineWins", "wrap false\r\nwrap true\r\n", {4, true}},
        {"KeysAreCaseSensitive", "Wrap false\nTAB-WIDTH 2\n", {4, true}},
        {"UnicodeWhiteSpace", "\u3000tab-width\u00A07\u2029\n", {7, true}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Options::parse(c.text), c.expected);
    }
}

TEST(OptionsFile, SavesTheTwoLinesAndLoadsThemBack) {
    TempDir dir;
    // Neither "config" nor "quarn" exists yet, so the first save has to create both.
    const auto file = Options::path(dir / "config" / "quarn");
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, dir / "config" / "quarn" / "options.conf");
    EXPECT_EQ(Options::load(file), Options{});  // no file yet

    ASSERT_TRUE(Options::save(Options{.tab_width = 8, .soft_wrap = false}, file));
    EXPECT_EQ(read_bytes(*file), "wrap false\ntab-width 8\n");
    EXPECT_EQ(Options::load(file), (Options{.tab_width = 8, .soft_wrap = false}));
    // The new text is 22 bytes over the old 23, so a file not truncated would show a leftover
    // byte.
    ASSERT_TRUE(Options::save(Options{}, file));
    EXPECT_EQ(read_bytes(*file), "wrap true\ntab-width 4\n");
}

TEST(OptionsFile, BadFilesGiveDefaultsAndSavingReportsWhy) {
    TempDir dir;
    const std::filesystem::path file = dir / "options.conf";
    write_bytes(file, "wrap false\xFF\ntab-width 2\n");  // not UTF-8: nothing of it is used
    EXPECT_EQ(Options::load(file), Options{});
    // The explicit length 13 is needed because the text starts with a NUL, which would otherwise
    // end it at once. These bytes are valid UTF-8, but the first word is not "wrap".
    write_bytes(file, std::string("\0\x01wrap false\n", 13) + std::string(10'000'000, 'x'));
    EXPECT_EQ(Options::load(file), Options{});

    std::filesystem::remove(file);
    // With a directory in the file's place, creating the parent succeeds and it is the open that
    // fails.
    std::filesystem::create_directory(file);
    EXPECT_EQ(Options::load(file), Options{});
    auto into_directory = Options::save(Options{}, file);
    ASSERT_FALSE(into_directory);
    EXPECT_EQ(describe(into_directory.error()), "Is a directory");

    auto nowhere = Options::save(Options{}, std::nullopt);
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(describe(nowhere.error()), "no config directory");
    EXPECT_EQ(Options::load(std::nullopt), Options{});

    write_bytes(dir / "plain", "x");  // a file where the directory should be
    // Fails before any open, since the parent path is a regular file.
    auto under_file = Options::save(Options{}, dir / "plain" / "options.conf");
    ASSERT_FALSE(under_file);
    EXPECT_EQ(under_file.error().kind, OptionsErrorKind::CreateDirectory);
}

}  // namespace
}  // namespace quarn::core
