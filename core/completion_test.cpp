#include "core/completion.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace quarn::core {
namespace {

TEST(IsWordChar, LettersDigitsAndUnderscoreOfEveryScript) {
    struct Case {
        char32_t ch;
        bool word;
    };
    const Case cases[] = {
        {U'a', true},       {U'Z', true},  {U'7', true},       {U'_', true},
        {U'-', false},      {U' ', false}, {U'\n', false},     {U'.', false},
        {U'é', true},       {U'ß', true},  {U'漢', true},      {U'٣', true},  // Nd
        {U'Ⅻ', true},       {U'½', true},  {U'\u0301', false},  // Nl, No, a combining mark
        {U'\u00A0', false}, {U'‿', false},                      // Pc other than '_'
    };
    for (const Case& c : cases) EXPECT_EQ(is_word_char(c.ch), c.word) << std::hex << +c.ch;
}

}  // namespace
}  // namespace quarn::core

namespace quarn::core {
namespace {

using linecraft::TextLine;

TEST(CollectWords, CountsDescendingThenBytesAscending) {
    const std::vector<WordCount> expected = {
        {"beta", 3}, {"Zed", 2}, {"alpha", 2}, {"gamma", 1}, {"été", 1}};
    // "ab" is too short; "Zed" sorts before "alpha" by bytes, "gamma" before "été" (0xC3 ...);
    // "été" counts three characters, not five bytes.
    EXPECT_EQ(collect_words("alpha beta,beta\nZed ab gamma beta-alpha Zed été"), expected);
    EXPECT_TRUE(collect_words("").empty());
}

TEST(Matches, PrefixIsExactAndAWordTypedOnceIsLeftOut) {
    struct Case {
        std::string text;
        std::string prefix;
        std::vector<WordCount> expected;
    };
    const Case cases[] = {
        {"alpha alpine al", "al", {{"alpha", 1}, {"alpine", 1}}},
        {"beta beta bet", "bet", {{"beta", 2}}},
        {"foo foo", "foo", {{"foo", 2}}},
        {"Foo", "f", {}},
        {"ab xy abc", "a", {{"abc", 1}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matches(collect_words(c.text), c.prefix), c.expected) << c.text;
        const TextLine text = TextLine::from_string(c.text);
        WordIndex index;
        while (index.build_some(text, 4)) {
        }
        EXPECT_EQ(index.top(c.prefix, 8), c.expected) << c.text;
    }
}

TEST(CurrentWordAndCharToByte, RunsAroundThePosition) {
    const TextLine text = TextLine::from_string("foo_bar(1) ab  cd é");
    EXPECT_EQ(current_word(text, 4), std::make_pair(std::size_t{0}, std::size_t{7}));
    EXPECT_EQ(current_word(text, 7), std::make_pair(std::size_t{0}, std::size_t{7}));
    EXPECT_EQ(current_word(text, 14), std::make_pair(std::size_t{14}, std::size_t{14}));
    EXPECT_EQ(current_word(text, 999), std::make_pair(std::size_t{18}, std::size_t{19}));
    EXPECT_EQ(char_to_byte("aé b", 2), 3U);
    EXPECT_EQ(char_to_byte("aé b", 4), 5U);
    EXPECT_EQ(char_to_byte("aé b", 40), 5U);
}

TEST(WordIndex, TopKeepsTheBestEightWithTiesByBytes) {
    std::string text;
    for (int i = 0; i < 10; ++i) text += "w" + std::string(1, static_cast<char>('a' + i)) + "x ";
    text += "wjx wjx wax";
    WordIndex index;
    // The largest budget counts everything at once.
    EXPECT_FALSE(index.build_some(TextLine::from_string(text), SIZE_MAX));
    EXPECT_TRUE(index.complete());
    const std::vector<WordCount> top = index.top("w", 8);
    ASSERT_EQ(top.size(), 8U);
    EXPECT_EQ(top[0], (WordCount{"wjx", 3}));
    EXPECT_EQ(top[1], (WordCount{"wax", 2}));
    EXPECT_EQ(top[7], (WordCount{"wgx", 1}));
    const std::vector<WordCount> all = matches(collect_words(text), "w");
    EXPECT_EQ(top, std::vector<WordCount>(all.begin(), all.begin() + 8));
}

// Random edits, some while the first count is still being made in slices: the counts must
// always be those of a fresh count of the whole text.
TEST(WordIndex, IncrementalCountsMatchAFreshCount) {
    std::mt19937 random(14);
    const std::string alphabet = "aab_ c\né.-xyz";
    for (int round = 0; round < 30; ++round) {
        std::string seed;
        for (int i = 0; i < 400; ++i) seed += alphabet[random() % alphabet.size()];
        TextLine text = TextLine::from_string(seed);
        WordIndex index;
        for (int step = 0; step < 60; ++step) {
            const std::size_t count = text.char_count();
            const std::size_t at = random() % (count + 1);
            const std::size_t end = std::min(count, at + random() % 6);
            std::string insert;
            for (std::size_t i = random() % 5; i > 0; --i) {
                insert += alphabet[random() % alphabet.size()];
            }
            text.replace_range(at, end, insert);
            const auto roll = random() % 4;
            if (roll == 0) continue;  // caught up later, over several edits at once
            if (roll == 1) {
                (void)index.build_some(text, random() % 50);
            } else {
                index.update(text);
            }
        }
        while (index.build_some(text, 37)) {
        }
        ASSERT_EQ(index.list(), collect_words(text.to_string())) << "round " << round;
    }
}

// A large text replaced wholesale is counted afresh, and the result is the same.
TEST(WordIndex, AWholeLargeTextReplacedIsCountedAfresh) {
    std::string before;
    std::string after;
    for (int i = 0; i < 200'000; ++i) {
        before += "old" + std::to_string(i % 97) + " ";
        after += "new" + std::to_string(i % 89) + " ";
    }
    WordIndex index;
    TextLine text = TextLine::from_string(before);
    while (index.build_some(text, 1 << 20)) {
    }
    text.replace_range(0, text.char_count(), after);
    index.update(text);
    EXPECT_FALSE(index.complete());
    while (index.build_some(text, 1 << 20)) {
    }
    EXPECT_EQ(index.list(), collect_words(after));
}

}  // namespace
}  // namespace quarn::core
