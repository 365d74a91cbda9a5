#include "core/search.hpp"

#include <gtest/gtest.h>

#include <random>

#include "linecraft/unicode.hpp"

namespace quarn::core {
namespace {

using linecraft::TextLine;
using Matches = std::vector<std::size_t>;

TEST(FindMatches, CaseFoldsCharacterByCharacterWithFullLowercase) {
    struct Case {
        std::string_view text;
        std::string_view pattern;
        Matches matches;
    };
    const Case cases[] = {
        {"a A b", "A", {0, 2}},
        {"ǆ ǅ Ǆ", "ǅ", {0, 2, 4}},       // one lowercase for three title/upper forms
        {"ß ss SS", "ss", {2, 5}},       // 'ß' lowers to itself, never to "ss"
        {"ẞ ß", "ß", {0, 2}},            // capital sharp s lowers to 'ß'
        {"İ i̇ I i", "İ", {0}},           // 'İ' lowers to two characters: only itself matches
        {"İ i̇ I i", "i", {2, 5, 7}},     // not the first character of 'İ'
        {"\u212A k K", "k", {0, 2, 4}},  // the Kelvin sign lowers to 'k'
        {"ΣΑΣ σας", "σας", {4}},         // no final-sigma rule: "Σ" lowers to "σ", never to "ς"
        {"aaaa", "aa", {0, 1, 2}},       // overlapping
        {"abab", "ab", {0, 2}},
        {"ab", "abc", {}},
        {"abc", "", {}},
        {"", "a", {}},
        {"e\u0301e\u0301", "\u0301", {1, 3}},  // combining marks alone
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_matches(c.text, c.pattern), c.matches) << c.text << " / " << c.pattern;
    }
}

// The document searches against the whole-string model over a text of many chunks, with
// patterns that repeat themselves (where a naive restart after a partial match goes wrong) and
// characters that lower to other characters or to two.
TEST(DocumentSearch, AgreesWithTheModelAcrossChunks) {
    const std::u32string alphabet = U"aAbß\u0130i\n";
    std::mt19937 random(7);
    std::u32string chars;
    for (std::size_t i = 0; i < 60000; ++i) chars += alphabet[random() % alphabet.size()];
    // Long runs of one letter cross chunk boundaries with a match in progress.
    chars.insert(20000, std::u32string(40000, U'a'));
    const std::string utf8 = linecraft::to_utf8(chars);
    const TextLine text = TextLine::from_string(utf8);
    ASSERT_EQ(text.char_count(), chars.size());

    for (const std::u32string pattern : {U"a", U"aa", U"AaB", U"ab", U"\u0130", U"aaaaaaaaaaaa"}) {
        const Matches all = find_matches_in(chars, pattern);
        const Pattern compiled(pattern);
        EXPECT_EQ(matches_between(text, compiled, 0, text.char_count()), all);
        for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{16383},
                                     std::size_t{30000}, std::size_t{59999}, chars.size()}) {
            const auto after = std::lower_bound(all.begin(), all.end(), at);
            const std::optional<std::size_t> next =
                after == all.end() ? std::nullopt : std::optional{*after};
            EXPECT_EQ(first_match_from(text, compiled, at), next) << at;
            const std::optional<std::size_t> previous =
                after == all.begin() ? std::nullopt : std::optional{*(after - 1)};
            EXPECT_EQ(last_match_before(text, compiled, at), previous) << at;
            // Bounded: only starts in [at / 2, at).
            const auto low = std::lower_bound(all.begin(), all.end(), at / 2);
            const std::optional<std::size_t> bounded_first =
                low != after ? std::optional{*low} : std::nullopt;
            EXPECT_EQ(first_match_from(text, compiled, at / 2, at), bounded_first) << at;
            EXPECT_EQ(last_match_before(text, compiled, at, at / 2),
                      low != after ? previous : std::nullopt)
                << at;
            // A window: every match starting inside it, also one running past its end.
            const auto window_end = std::lower_bound(all.begin(), all.end(), at + 500);
            EXPECT_EQ(matches_between(text, compiled, at, at + 500), Matches(after, window_end));
        }
    }
}

TEST(WordSteps, WordsAreRunsOfWordCharacters) {
    struct Case {
        std::u32string_view text;
        std::size_t from;
        std::size_t right;
        std::size_t left;
    };
    const Case cases[] = {
        {U"  foo.bar", 0, 5, 0},
        {U"  foo.bar", 5, 9, 2},
        {U"  foo.bar", 9, 9, 6},
        {U"foo  bar", 8, 8, 5},
        {U"foo  bar", 5, 8, 0},
        {U"hello", 3, 5, 0},  // from inside a word: its end, its start
        {U"größe_1 x", 0, 7, 0},
        {U"a-b", 0, 1, 0},
        {U"a-b", 1, 3, 0},
        {U"ab", 7, 7, 0},  // past the end: right leaves it, left walks from the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(word_right(c.text, c.from), c.right) << c.from;
        EXPECT_EQ(word_left(c.text, c.from), c.left) << c.from;
    }
}

TEST(ParseLineNumber, DigitsWithAnOptionalPlusAndSpaceAround) {
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> number;
    };
    const Case cases[] = {
        {"3", 3},
        {"  +3 ", 3},
        {"\u3000 12\u00A0\t", 12},  // Unicode white space
        {"0", 0},
        {"007", 7},
        {"18446744073709551615", 18446744073709551615u},
        {"18446744073709551616", std::nullopt},  // one past 64 bits
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"-3", std::nullopt},
        {"++3", std::nullopt},
        {"3a", std::nullopt},
        {"3 4", std::nullopt},
        {"\u0663", std::nullopt},  // an Arabic-Indic digit
        {"\uFF13", std::nullopt},  // a fullwidth digit
    };
    for (const Case& c : cases) EXPECT_EQ(parse_line_number(c.text), c.number) << c.text;
}

}  // namespace
}  // namespace quarn::core
