/*
 * Checks the key-value reader in two ways: over text in memory, where tables of cases give the
 * expected map or the expected refusal, and over files of several kinds made in a temporary
 * directory. Refusals are compared by kind, by the whole error or by its description. The white
 * space set is held against ICU's, and word splitting is checked on its own.
 */
#include "keyfold/key_value.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <string>

#include "testing/temp_dir.hpp"

namespace quarn::keyfold {
namespace {

using quarn::testing::TempDir;
using quarn::testing::write_bytes;

TEST(WhiteSpace, MatchesTheUnicodeProperty) {
    // The range takes in the surrogate values too, which are no characters but must still get an
    // answer. ASSERT ends the test at the first mismatch.
    for (char32_t ch = 0; ch <= 0x10FFFF; ++ch) {
        ASSERT_EQ(is_white_space(ch), u_isUWhiteSpace(static_cast<UChar32>(ch)) != 0)
            << "U+" << std::hex << static_cast<unsigned>(ch);
    }
}

struct MapCase {
    const char* name;
    // A std::string with its own length, as one case holds a zero byte: its 7 bytes are passed
    // with their count, where a plain C string would end after 4.
    std::string text;
    KeyValueMap expected;
};

TEST(TextToKeyValueMap, SplitsAtTheFirstWhiteSpace) {
    // The first whitespace character ends the key, and the value loses whitespace at both ends but
    // not inside: "keywords  if else" gives "if else", and a carriage return before the feed is
    // gone. Leading whitespace is not skipped, so " x y" has an empty key, while a line of
    // whitespace alone gives no entry.
    const MapCase cases[] = {
        {"TwoSpacesKeepTheInnerOne", "keywords  if else\n", {{"keywords", "if else"}}},
        {"Tab", "types\tint char\n", {{"types", "int char"}}},
        {"NoBreakSpace", "key\u00A0value\n", {{"key", "value"}}},
        {"IdeographicSpace", "key\u3000 value \u3000\n", {{"key", "value"}}},
        {"CarriageReturnLineFeed", "a 1\r\nb 2\r\n", {{"a", "1"}, {"b", "2"}}},
        {"LastLineWithoutFeed", "a 1\nb 2", {{"a", "1"}, {"b", "2"}}},
        {"BlankAndSpaceOnlyLinesSkipped", "\n   \n\t\na 1\n", {{"a", "1"}}},
        {"LineWithoutWhiteSpaceSkipped", "lonely\na 1\n", {{"a", "1"}}},
        {"TrailingSpaceGivesEmptyValue", "line_comment \n", {{"line_comment", ""}}},
        {"LeadingSpaceGivesEmptyKey", " x y\n", {{"", "x y"}}},
        {"HashIsAKey", "# a remark\n", {{"#", "a remark"}}},
        {"BinaryButValidBytes",
         std::string("k \x01\x02\0z\n", 7),
         {{"k", std::string("\x01\x02\0z", 4)}}},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto map = text_to_key_value_map(c.text);
        // Ends the test before the map is read, since an error holds none to compare.
        ASSERT_TRUE(map.has_value()) << describe(map.error());
        EXPECT_EQ(*map, c.expected);
    }
}

TEST(TextToKeyValueMap, RefusesRepeatedKeysAndInvalidText) {
    // Both lines start with their separator, so the empty key occurs twice; that one is a space
    // and the other a tab makes no difference.
    auto empty_twice = text_to_key_value_map(" a\n\tb\n");
    ASSERT_FALSE(empty_twice);
    EXPECT_EQ(empty_twice.error(), (KeyValueError{KeyValueErrorKind::DuplicateKey, {}, ""}));
    // With no comment syntax, two remarks are two entries under the key "#". The entry between
    // them shows that repeats need not be neighbours.
    auto remarks = text_to_key_value_map("# one\nx 1\n# two\n");
    ASSERT_FALSE(remarks);
    EXPECT_EQ(describe(remarks.error()), "duplicate key: #");
    // In turn: a byte that UTF-8 never uses, an overlong form, a surrogate and a value past
    // U+10FFFF. The first case has a good line before the bad one, which must not come back as a
    // partial map.
    for (const char* bad :
         {"a 1\nb \xFF\n", "a \xC0\xAF\n", "a \xED\xA0\x80\n", "a \xF4\x90\x80\x80"}) {
        auto invalid = text_to_key_value_map(bad);
        ASSERT_FALSE(invalid);
        EXPECT_EQ(invalid.error().kind, KeyValueErrorKind::CannotRead);
    }
}

TEST(FileToKeyValueMap, ReportsFilesThatCannotBeRead) {
    TempDir dir;
    write_bytes(dir / "good", "extensions c h\n");
    auto good = file_to_key_value_map(dir / "good");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->at("extensions"), "c h");

    auto missing = file_to_key_value_map(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, KeyValueErrorKind::CannotOpen);

    std::filesystem::create_directory(dir / "folder");
    auto folder = file_to_key_value_map(dir / "folder");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, KeyValueErrorKind::CannotRead);

    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    auto pipe = file_to_key_value_map(dir / "pipe");  // must not wait for a writer
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error().kind, KeyValueErrorKind::CannotRead);

    if (::geteuid() != 0) {  // root reads anything
        write_bytes(dir / "locked", "a 1\n");
        std::filesystem::permissions(dir / "locked", std::filesystem::perms::none);
        auto locked = file_to_key_value_map(dir / "locked");
        ASSERT_FALSE(locked);
        // Refused when opened, unlike the directory and the pipe above, which count as read
        // failures.
        EXPECT_EQ(locked.error().kind, KeyValueErrorKind::CannotOpen);
    }

    // A 10 MB line reads whole.
    write_bytes(dir / "long", "k " + std::string(10'000'000, 'x') + "\n");
    auto long_line = file_to_key_value_map(dir / "long");
    ASSERT_TRUE(long_line);
    EXPECT_EQ(long_line->at("k").size(), 10'000'000u);
}

TEST(SplitWords, SeparatesAtRunsOfWhiteSpace) {
    // The no-break space and the line separator U+2028 split words as a blank does, and whitespace
    // at either end makes no empty word. The views point into string literals, which outlive them.
    EXPECT_EQ(split_words("  /*\u00A0*/ \t nested\u2028"),
              (std::vector<std::string_view>{"/*", "*/", "nested"}));
    EXPECT_TRUE(split_words(" \u3000 ").empty());
}

}  // namespace
}  // namespace quarn::keyfold
