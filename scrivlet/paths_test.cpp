/*
 * Checks how path text is normalised, named, expanded, shortened and completed, mostly by running
 * a table of cases through one function. The loops set SCOPED_TRACE to the row's name and use
 * EXPECT, so a failing row is named and the rows after it still run. The completion tests build
 * real files and directories in a temporary directory, since their results depend on what the disk
 * holds.
 */
#include "scrivlet/paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "testing/temp_dir.hpp"

namespace quarn::scrivlet {
namespace {

struct NormaliseCase {
    std::string_view name, path, expected;
};

// A `..` removes the name before it but stays when only the root is before it. In "/a/../.." the
// first one removes a and the second then follows the root, which leaves "/..".
constexpr NormaliseCase normalise_cases[] = {
    {"Plain", "/a/b", "/a/b"},
    {"DotDrops", "/a/./b/.", "/a/b"},
    {"DotDotRemovesName", "/a/x/../b", "/a/b"},
    {"DoubledAndTrailingSlashes", "//a//b/", "/a/b"},
    {"DotDotAfterRootStays", "/../a", "/../a"},
    {"DotDotBackToRootThenStays", "/a/../..", "/.."},
    {"RootStaysRoot", "/", "/"},
    {"EmptyStaysEmpty", "", ""},
};

TEST(NormalisedAbsolute, RebuildsLexically) {
    for (const NormaliseCase& c : normalise_cases) {
        SCOPED_TRACE(c.name);
        // Compares native strings because path equality goes by components: "/a//b" equals "/a/b"
        // there, so a doubled slash left behind would go unnoticed.
        EXPECT_EQ(normalised_absolute(c.path).native(), c.expected);
    }
}

TEST(NormalisedAbsolute, RelativeGetsCurrentDirectory) {
    const std::filesystem::path cwd = std::filesystem::current_path();
    EXPECT_EQ(normalised_absolute("./sub/../notes.txt"), normalised_absolute(cwd / "notes.txt"));
    EXPECT_TRUE(normalised_absolute("notes.txt").is_absolute());
}

struct NameCase {
    std::string_view name, path;
    std::optional<std::string_view> expected;
};

// A hex escape takes in every hex digit that follows, so the literals are split before c, which
// would otherwise join the escape. E2 82 begins a three-byte character that y cuts short, and the
// two bytes together become one U+FFFD (EF BF BD).
const NameCase name_cases[] = {
    {"Plain", "/home/u/notes.txt", "notes.txt"},
    {"Relative", "notes.txt", "notes.txt"},
    {"MultiByteKept", "caf\xC3\xA9", "caf\xC3\xA9"},
    {"InvalidByteReplaced",
     "/a/b\xFF"
     "c",
     "b\xEF\xBF\xBD"
     "c"},
    {"TruncatedSequenceIsOneReplacement", "x\xE2\x82y", "x\xEF\xBF\xBDy"},
    {"Root", "/", std::nullopt},
    {"Empty", "", std::nullopt},
    {"TrailingSlash", "dir/", std::nullopt},
    {"EndsInDotDot", "a/..", std::nullopt},
};

TEST(FinalName, IsValidUtf8OrNothing) {
    for (const NameCase& c : name_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(final_name(c.path), c.expected);
    }
}

struct ExpandCase {
    std::string_view name, text;
    std::optional<std::string> home;
    std::string_view expected;
};

// A tilde means home only when it stands alone or before a slash, and only when a home is given;
// otherwise it is an ordinary name under the base.
const ExpandCase expand_cases[] = {
    {"Relative", "notes.txt", "/home/u", "/base/notes.txt"},
    {"Trimmed", "  notes.txt\t", "/home/u", "/base/notes.txt"},
    {"Absolute", "/etc/x", "/home/u", "/etc/x"},
    {"TildeSlash", "~/notes.txt", "/home/u", "/home/u/notes.txt"},
    {"TildeAlone", "~", "/home/u", "/home/u/"},
    {"TildeUserIsAName", "~bob/x", "/home/u", "/base/~bob/x"},
    {"NoHomeTildeIsAName", "~/x", std::nullopt, "/base/~/x"},
    {"Empty", "", "/home/u", "/base/"},
};

TEST(Expand, HomeBaseOrAbsolute) {
    for (const ExpandCase& c : expand_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(expand("/base", c.text, c.home).native(), c.expected);
    }
}

struct ShortenCase {
    std::string_view name, directory;
    std::optional<std::string> home;
    std::string_view expected;
};

// Home must match whole components, so "/home/u2" is not inside "/home/u". A slash at the end of
// either makes no difference.
const ShortenCase shorten_cases[] = {
    {"Home", "/home/u", "/home/u", "~/"},
    {"HomeWithSlash", "/home/u/", "/home/u", "~/"},
    {"Inside", "/home/u/src", "/home/u", "~/src/"},
    {"InsideDeeper", "/home/u/src/a", "/home/u/", "~/src/a/"},
    {"SiblingWithSamePrefix", "/home/u2", "/home/u", "/home/u2/"},
    {"Outside", "/etc", "/home/u", "/etc/"},
    {"NoHome", "/home/u/src", std::nullopt, "/home/u/src/"},
    {"Empty", "", "/home/u", "/"},
    {"Root", "/", "/home/u", "/"},
    {"InvalidUtf8", "/tmp/a\xFF", std::nullopt, "/tmp/a\xEF\xBF\xBD/"},
};

TEST(Shorten, TildeForHomeAndAlwaysASlash) {
    for (const ShortenCase& c : shorten_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shorten(c.directory, c.home), c.expected);
    }
}

class CompleteTest : public ::testing::Test {
protected:
    void file(std::string_view name) { quarn::testing::write_bytes(dir / name, ""); }
    void directory(std::string_view name) { std::filesystem::create_directories(dir / name); }
    [[nodiscard]] std::optional<std::string> complete_in_dir(std::string_view text) const {
        // Home lies inside the temporary directory and exists only in a test that creates it.
        return complete(dir.path(), text, std::string((dir / "home").native()));
    }
    quarn::testing::TempDir dir;
};

TEST_F(CompleteTest, CompletesAsFarAsTheCandidatesAgree) {
    file("mail.txt");
    directory("make");
    directory("sub/inner");
    file("sub/one.txt");
    file("sub/two.txt");
    file(".hidden");
    directory("home/docs");
    std::filesystem::create_directory_symlink(dir / "sub", dir / "linkdir");

    struct Case {
        std::string_view name, text;
        std::optional<std::string_view> expected;
    };
    // A result is the whole new text, with the typed directory or tilde kept as written. For "ma"
    // the candidates mail.txt and make/ agree on no more than "ma", so there is no result, while
    // "mai" leaves only one.
    const Case cases[] = {
        {"CommonPrefixNoLonger", "ma", std::nullopt},
        {"UniqueFile", "mai", "mail.txt"},
        {"UniqueDirectoryGetsSlash", "mak", "make/"},
        {"KeptPrefix", "sub/o", "sub/one.txt"},
        {"SeveralAgreeSoFar", "sub/", std::nullopt},  // inner/, one.txt, two.txt
        {"SeveralAgreeOnMore", "sub/in", "sub/inner/"},
        {"HiddenOnlyAfterDot", ".h", ".hidden"},
        {"NoMatch", "zzz", std::nullopt},
        {"LinkToDirectoryIsNotOne", "lin", "linkdir"},
        {"Tilde", "~/d", "~/docs/"},
        {"MissingDirectory", "nowhere/x", std::nullopt},
        {"AlreadyComplete", "mail.txt", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(complete_in_dir(c.text), c.expected);
    }
}

TEST_F(CompleteTest, EmptyTextOffersTheOneVisibleEntry) {
    file(".hidden");
    // The home directory is not created here, as it would be a second visible entry.
    directory("only");
    EXPECT_EQ(complete_in_dir(""), "only/");
}

TEST_F(CompleteTest, CommonPrefixStopsAtWholeCharacters) {
    file("caf\xC3\xA9-1");  // é is C3 A9
    file("caf\xC3\xA8-2");  // è is C3 A8: the two share the byte C3 only
    // The names agree for four bytes, but ending after C3 would cut a character in half, so the
    // result stops at three.
    EXPECT_EQ(complete_in_dir("c"), "caf");
}

}  // namespace
}  // namespace quarn::scrivlet
