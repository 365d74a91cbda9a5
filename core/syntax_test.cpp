/*
 * Tests how a syntax definition is read, chosen for a file and applied to text. The tests go from
 * text to key-value map to Syntax through parsed(), or from files in a temporary directory through
 * Syntax::load and syntax::for_path. Load errors are checked by the key they name, while for_path
 * is expected to answer with nothing when no usable definition claims the extension. The last test
 * runs small definitions over short texts and compares the exact spans.
 */
#include "core/syntax.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"

namespace quarn::core {

// googletest finds this by argument-dependent lookup when a span comparison fails, so it has to
// stay outside the anonymous namespace below.
void PrintTo(const SyntaxSpan& span, std::ostream* out) {
    // Indexed by the numeric value of the span's kind, so the names must keep the order of the
    // Class enumerators; a new kind needs a new entry here.
    static constexpr const char* names[] = {"Comment", "String", "Keyword", "Type", "Number"};
    *out << "{" << span.start_byte << ", " << span.end_byte << ", "
         << names[static_cast<int>(span.kind)] << "}";
}

namespace {

using quarn::testing::TempDir;
using quarn::testing::write_bytes;

// The example definition: curly braces languages.
constexpr const char* curly =
    "extensions src inc\n"
    "line_comment //\n"
    "block_comment /* */\n"
    "strings \" \\\n"
    "keywords if else while for return\n"
    "types int char void\n";

// Uses EXPECT and falls back to an empty Syntax because the ASSERT macros return void and cannot
// be used in a function that returns a value.
[[nodiscard]] Syntax parsed(std::string_view text) {
    auto map = keyfold::text_to_key_value_map(text);
    EXPECT_TRUE(map.has_value());
    auto syntax = Syntax::from_map(*map);
    // The streamed describe() runs only when the expectation fails, so error() is not asked of a
    // Syntax that loaded.
    EXPECT_TRUE(syntax.has_value()) << describe(syntax.error());
    return syntax ? *syntax : Syntax{};
}

TEST(SyntaxLoad, ReadsTheSixKeys) {
    const Syntax syntax = parsed(curly);
    EXPECT_EQ(syntax.extensions, (std::vector<std::string>{"src", "inc"}));
    EXPECT_EQ(syntax.line_comment, "//");
    EXPECT_EQ(syntax.block_comment, (Block{"/*", "*/", false}));
    EXPECT_EQ(syntax.strings, (StringRule{"\"", "\\"}));
    EXPECT_EQ(syntax.keywords.size(), 5u);
    EXPECT_TRUE(syntax.types.contains("char"));

    // Surplus words: "x" after the two block delimiters is skipped and "nested" is still seen,
    // while a line comment keeps its whole value, spaces included. The repeated keyword "a" counts
    // once, which leaves two.
    const Syntax odd = parsed(
        "block_comment {- -} x nested\nstrings \" ' ignored\nline_comment -- a b\nkeywords a a "
        "b\n");
    EXPECT_EQ(odd.block_comment, (Block{"{-", "-}", true}));
    EXPECT_EQ(odd.strings, (StringRule{"\"", "'"}));  // a second quote is the escape
    EXPECT_EQ(odd.line_comment, "-- a b");
    EXPECT_EQ(odd.keywords.size(), 2u);
    // A quote is one character, not one byte or one word: "«»" has no space in it, so only "«" is
    // taken and no escape is set.
    EXPECT_EQ(parsed("strings «»\n").strings, (StringRule{"«"}));
    EXPECT_EQ(parsed("line_comment \n").line_comment, std::nullopt);  // empty: none
}

TEST(SyntaxLoad, NamesTheKeyWithAnUnusableValue) {
    struct Case {
        const char* name;
        const char* text;
        const char* key;
    };
    // A no-break space alone counts as an empty value. In the last case both values are bad and
    // strings comes first in the text, yet block_comment is the key reported, so the order of the
    // lines does not decide which error is named.
    const Case cases[] = {
        {"OneWordBlock", "block_comment /*\nstrings \"\n", "block_comment"},
        {"EmptyStrings", "strings \u00A0\n", "strings"},
        {"BlockBeforeStrings", "strings \t\nblock_comment x\n", "block_comment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto map = keyfold::text_to_key_value_map(c.text);
        ASSERT_TRUE(map);
        auto syntax = Syntax::from_map(*map);
        ASSERT_FALSE(syntax);
        EXPECT_EQ(syntax.error().key, c.key);
    }
    TempDir dir;
    // A repeated key is an error of the text itself, found before any value is looked at as a
    // rule; load() must pass it on in a form that describe() can print.
    write_bytes(dir / "twice.quarn", "extensions c\nextensions h\n");
    auto twice = Syntax::load(dir / "twice.quarn");
    ASSERT_FALSE(twice);
    EXPECT_EQ(describe(twice.error()), "duplicate key: extensions");
}

TEST(SyntaxForPath, PicksTheFirstListedDefinitionForTheExtension) {
    TempDir dir;
    const std::filesystem::path syntax_dir = *syntax::directory(dir / "quarn");
    EXPECT_EQ(syntax_dir, dir / "quarn" / "syntax");
    std::filesystem::create_directories(syntax_dir);
    write_bytes(syntax_dir / "curly.quarn", curly);
    write_bytes(syntax_dir / "text.quarn", "extensions txt\nkeywords TODO\n");
    // From here on each entry but the folder claims "md" and has to be passed over for its own
    // reason: a suffix in the wrong case, a block comment with one delimiter, "#" lines that are
    // not skipped as remarks, and bytes that are not UTF-8. The folder has the right suffix but is
    // no file.
    write_bytes(syntax_dir / "upper.QUARN", "extensions md\n");
    write_bytes(syntax_dir / "broken.quarn", "extensions md\nblock_comment /*\n");
    write_bytes(syntax_dir / "remarks.quarn", "extensions md\n# one\n# two\n");
    write_bytes(syntax_dir / "binary.quarn", "extensions md\n\xFF\xFE\n");
    std::filesystem::create_directory(syntax_dir / "folder.quarn");

    // None of the paths asked about exist on disk, so the choice rests on the name alone.
    const auto found = syntax::for_path(dir / "a.b.src", syntax_dir);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->line_comment, "//");
    EXPECT_TRUE(syntax::for_path(dir / "notes.txt", syntax_dir));
    EXPECT_FALSE(syntax::for_path(dir / "notes.TXT", syntax_dir));  // case matters
    EXPECT_FALSE(syntax::for_path(dir / "readme.md", syntax_dir));  // every claimant is bad
    EXPECT_FALSE(syntax::for_path(dir / "Makefile", syntax_dir));
    EXPECT_FALSE(syntax::for_path(dir / ".src", syntax_dir));
    // A missing syntax directory, or none at all, means no definition rather than an error or an
    // exception.
    EXPECT_FALSE(syntax::for_path(dir / "x.src", dir / "missing"));
    EXPECT_FALSE(syntax::for_path(dir / "x.src", std::nullopt));
    EXPECT_FALSE(syntax::directory(std::nullopt));

    // Two definitions claiming one extension: the listing's first wins, the other is never read.
    write_bytes(syntax_dir / "one.quarn", "extensions dup\nkeywords one\n");
    write_bytes(syntax_dir / "two.quarn", "extensions dup\nkeywords two\n");
    // The order of a directory listing is unspecified, so the expected winner is read from a
    // listing made here, after both files are written. This relies on an unchanged directory being
    // listed in the same order again.
    std::string first;
    for (const auto& entry : std::filesystem::directory_iterator(syntax_dir)) {
        const std::string name = entry.path().filename();
        if (name == "one.quarn" || name == "two.quarn") {
            first = name == "one.quarn" ? "one" : "two";
            break;
        }
    }
    const auto dup = syntax::for_path(dir / "x.dup", syntax_dir);
    ASSERT_TRUE(dup);
    EXPECT_TRUE(dup->keywords.contains(first));
}

// Dots in directory names do not count, nor does a dot that begins the file name or ends it. In
// "..x" the last dot is the second character, so "x" is an extension.
TEST(SyntaxExtension, IsWhatFollowsTheLastDot) {
    EXPECT_EQ(syntax::extension_of("dir.d/name.tar.gz"), "gz");
    EXPECT_EQ(syntax::extension_of("dir.d/Makefile"), std::nullopt);
    EXPECT_EQ(syntax::extension_of(".profile"), std::nullopt);
    EXPECT_EQ(syntax::extension_of("name."), std::nullopt);
    EXPECT_EQ(syntax::extension_of("..x"), "x");
}

// The examples shipped for users to copy must load and pick their own files.
TEST(SyntaxExamples, LoadAndClaimTheirExtensions) {
    // Unset and empty both fall back to "..", which is relative to the working directory and so
    // expects the tests to run one level below the source tree.
    const char* top = std::getenv("QUARN_SOURCE_DIR");
    const std::filesystem::path examples =
        std::filesystem::path(top != nullptr && *top != '\0' ? top : "..") / "docs" / "syntax";
    struct Case {
        const char* file;
        const char* extension;
    };
    for (const Case c : {Case{"c.quarn", "cpp"}, Case{"python.quarn", "py"},
                         Case{"shell.quarn", "sh"}, Case{"markdown.quarn", "md"}}) {
        SCOPED_TRACE(c.file);
        // Loaded directly first, because for_path would only answer with nothing for a bad file
        // and hide the reason.
        auto syntax = Syntax::load(examples / c.file);
        ASSERT_TRUE(syntax) << describe(syntax.error());
        EXPECT_NE(std::find(syntax->extensions.begin(), syntax->extensions.end(), c.extension),
                  syntax->extensions.end());
        const auto found = syntax::for_path(std::string("x.") + c.extension, examples);
        ASSERT_TRUE(found);
        // Equal extension lists show that the lookup chose this example and not another one
        // claiming the same extension.
        EXPECT_EQ(found->extensions, syntax->extensions);
    }
}

// Spans are half-open byte ranges, so "für" ends at 4, and text that no rule claims has no span.
struct SpanCase {
    const char* name;
    const char* definition;
    std::string text;
    std::vector<SyntaxSpan> expected;
};

// The scan goes left to right and a match consumes its text: a keyword inside a comment or string
// gets no span of its own. A word starting with an ASCII digit is a number even when it is listed
// as a keyword.
TEST(SyntaxSpans, FollowTheFirstRuleThatApplies) {
    using enum Class;
    const char* nested = "block_comment /* */ nested\nkeywords if\n";
    const SpanCase cases[] = {
        {"Example",
         curly,
         "int x = 42; // note\nx",
         {{0, 3, Type}, {8, 10, Number}, {12, 19, Comment}}},
        {"UnterminatedBlock", curly, "a /* b\nc", {{2, 8, Comment}}},
        {"Nested", nested, "/* /* */ if */ if", {{0, 14, Comment}, {15, 17, Keyword}}},
        {"NotNested", curly, "/* /* */ if */", {{0, 8, Comment}, {9, 11, Keyword}}},
        {"EscapedQuote", curly, "\"a\\\"b\" if", {{0, 6, String}, {7, 9, Keyword}}},
        {"NoEscape",
         "strings \"\nkeywords b\n",
         "\"a\\\"b\"",
         {{0, 4, String}, {4, 5, Keyword}, {5, 6, String}}},
        {"EscapedLineFeed", curly, "\"a\\\nb\" x", {{0, 6, String}}},
        {"UnterminatedString", curly, "x \"abc\nif", {{2, 9, String}}},
        {"DigitFirstIsANumber", "keywords 2nd\n", "2nd 0x1F x2", {{0, 3, Number}, {4, 8, Number}}},
        {"WholeWordsOnly", curly, "iffy if If", {{5, 7, Keyword}}},
        {"OpenerAfterWord", curly, "x/*c*/y//z", {{1, 6, Comment}, {7, 10, Comment}}},
        // An Arabic-Indic digit is a word character but not an ASCII digit.
        {"UnicodeWords", "keywords für\n", "für füra ٣x", {{0, 4, Keyword}}},
        {"EqualDelimitersNeverNest",
         "block_comment ## ## nested\n",
         "## a ## b",
         {{0, 7, Comment}}},
        {"QuoteAsItsOwnEscape", "strings ' '\n", "'a''b' c", {{0, 3, String}, {3, 6, String}}},
        {"LineCommentAtEnd", curly, "a //", {{2, 4, Comment}}},
        {"OnlyExtensions", "extensions x\n", "if 1 /* \"", {{3, 4, Number}}},
    };
    for (const SpanCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsed(c.definition).spans(c.text), c.expected);
    }
}

}  // namespace
}  // namespace quarn::core
