#include "core/completion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "linecraft/unicode.hpp"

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
    // The answers kept for the Basic Multilingual Plane are the Unicode data's, and so are those
    // past it.
    for (char32_t ch = 0x80; ch < 0x10100; ++ch) {
        ASSERT_EQ(is_word_char(ch), linecraft::is_alphanumeric(ch)) << std::hex << +ch;
    }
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
        index.finish(text);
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
    index.finish(TextLine::from_string(text));
    EXPECT_TRUE(index.complete());
    const std::vector<WordCount> top = index.top("w", 8);
    ASSERT_EQ(top.size(), 8U);
    EXPECT_EQ(top[0], (WordCount{"wjx", 3}));
    EXPECT_EQ(top[1], (WordCount{"wax", 2}));
    EXPECT_EQ(top[7], (WordCount{"wgx", 1}));
    const std::vector<WordCount> all = matches(collect_words(text), "w");
    EXPECT_EQ(top, std::vector<WordCount>(all.begin(), all.begin() + 8));
}

// Texts whose words cross the text's pieces (the small-chunk build makes pieces of 64 bytes),
// with multi-byte word characters, counts past a byte, more distinct words than one sorted block,
// one page of them or one counting batch holds, and words that differ in one bit: the packed
// count must equal the plain one.
TEST(CountWords, EqualsThePlainCount) {
    std::string many;  // 70,000 distinct words: 210 counting batches of a part's share, merged
    for (int i = 0; i < 70'000; ++i) many += "w" + std::to_string(i * 7919 % 100'000) + " ";
    // 3,000 words spread over about 165 batches, so that the same word comes from several runs
    // of every merge, and one word in ten the same, so that its count passes 255 while merging.
    std::string overlapping;
    for (int i = 0; i < 60'000; ++i) {
        overlapping += i % 10 == 0 ? "often " : "r" + std::to_string(i * 7919 % 3001) + " ";
    }
    std::string lines;  // counted in three parts cut at line starts
    for (int i = 0; i < 3'000; ++i) lines += "line" + std::to_string(i % 311) + " été ab\n";
    std::string repeated;  // counts of 300 and 1
    for (int i = 0; i < 300; ++i) repeated += "again été_漢字 ";
    repeated += "once";
    // Words of equal length whose bytes differ only between 'a' and 'c' (one bit): every word of
    // 3 to 10 such letters, so that every tail of 1 to 7 bytes past a whole 8 is told apart.
    std::string near;
    for (std::size_t length = 3; length <= 10; ++length) {
        for (std::size_t bits = 0; bits < (std::size_t{1} << length); ++bits) {
            for (std::size_t k = 0; k < length; ++k) near += (bits >> k & 1) != 0 ? 'c' : 'a';
            near += bits % 3 == 0 ? "\n" : " ";
        }
    }
    // Long runs of ASCII, read 64 bytes at a time, broken now and then by a character of two to
    // four bytes (a letter or not), with words of 1 to 5 characters: words of ASCII only, of
    // other characters only and of both, just under and just over the least length, starting and
    // ending at every offset of a 64-byte step and crossing into the bytes read one at a time.
    std::string blocks;
    std::mt19937 random(11);
    const std::string pieces[] = {"a",  "Z", "_", "7",  " ",      ".", "-",
                                  "\n", "(", "é", "中", "\u00A0", "½", "\U0001D400"};
    while (blocks.size() < 20'000) {
        const bool rare = random() % 40 == 0;
        const std::size_t pick = rare ? 9 + random() % 5 : random() % 9;
        const std::size_t repeat = pick < 4 ? 1 + random() % 5 : 1;
        for (std::size_t i = 0; i < repeat; ++i) blocks += pieces[pick];
    }
    const std::string cases[] = {
        "",
        "ab",
        blocks,
        std::string(100, 'x') + "\xC3\xA9" + std::string(62, 'y'),
        "abc",
        std::string(200, 'x'),
        "alpha beta,beta\nZed ab gamma beta-alpha Zed été",
        "ééé ßßß\u00A0漢字漢 ٣٣٣ ab\u0301cd x½y " + std::string(61, 'q') + "ü" +
            std::string(70, 'r'),
        many,
        overlapping,
        lines,
        repeated,
        near,
    };
    for (const std::string& text : cases) {
        // Small batches, and up to three parts of 100 characters or more counted apart.
        const SortedWords counted = count_words(TextLine::from_string(text), {}, 1000, 100, 3);
        std::vector<WordCount> words;
        for (SortedWords::Reader reader(counted, 0); !reader.done(); reader.next()) {
            words.emplace_back(std::string(reader.word()), counted.count(reader.index()));
        }
        std::vector<WordCount> expected = collect_words(text);
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(words, expected) << text.substr(0, 80);
        for (std::size_t i = 0; i < expected.size(); i += 97) {
            EXPECT_EQ(counted.search(expected[i].first), std::make_pair(i, true));
            EXPECT_EQ(counted.search(expected[i].first + "\x01").first, i + 1);
        }
    }
}

// Words of the giant length or more leave the list for their places, in text order: within one
// piece, across pieces, of two-byte characters, in every part, and ending the text.
TEST(CountWords, GiantWordsGoByTheirPlaces) {
    const std::string long_ascii(300, 'q');
    std::string long_greek;
    for (int i = 0; i < 40; ++i) long_greek += "\xCE\xB1";  // alpha, 40 characters
    const std::string text = "ab abc " + long_ascii + " tiny\n" + long_greek + " abcdefghijkl\n" +
                             std::string(150, '-') + "\nzz " + long_ascii + "\n" + long_greek;
    const TextLine line = TextLine::from_string(text);
    std::vector<WordPlace> giants;
    const SortedWords counted = count_words(line, {}, 1000, 100, 3, &giants, 12);
    std::vector<WordPlace> expected;
    std::vector<WordCount> small;
    for (std::size_t at = 0; at < line.char_count();) {
        const auto [start, end] = current_word(line, at);
        if (end == at) {
            ++at;
            continue;
        }
        if (end - start >= 12) {
            expected.push_back({start, end - start});
        } else if (end - start >= 3) {
            small.emplace_back(line.text_range(start, end), 1);
        }
        at = end;
    }
    EXPECT_EQ(giants, expected);
    EXPECT_EQ(giants.size(), 5U);
    std::vector<WordCount> words;
    for (SortedWords::Reader reader(counted, 0); !reader.done(); reader.next()) {
        words.emplace_back(std::string(reader.word()), counted.count(reader.index()));
    }
    std::sort(small.begin(), small.end());
    EXPECT_EQ(words, small);
}

// The place of any key among packed words, against a binary search of the plain list: keys equal
// to a word, between two, before the first and after the last, prefixes of words and words
// extended, across blocks and their shared leading bytes.
TEST(SortedWords, SearchFindsEveryKeysPlace) {
    std::set<std::string> distinct{"a", "ab", "abc", "abd", "b", "\xc3\xa9t\xc3\xa9", "zz"};
    for (const std::string stem : {"count", "counter", "co", "x"}) {
        for (int i = 0; i < 40; ++i) distinct.insert(stem + std::to_string(i * 7));
    }
    const std::vector<std::string> words(distinct.begin(), distinct.end());
    SortedWords packed;
    for (const std::string& word : words) packed.push_back(word, 1);
    std::vector<std::string> keys{"", "0", "\xff", "zzz"};
    for (const std::string& word : words) {
        std::string above = word;
        above.back() = static_cast<char>(above.back() + 1);
        keys.insert(keys.end(), {word, word + "\x01", word.substr(0, word.size() - 1), above});
    }
    for (const std::string& key : keys) {
        const auto place = std::lower_bound(words.begin(), words.end(), key);
        const auto index = static_cast<std::size_t>(place - words.begin());
        EXPECT_EQ(packed.search(key), std::make_pair(index, place != words.end() && *place == key))
            << key;
    }
}

// The best words of any range of a packed list, through random changes of counts (zeros and
// ties included), against sorting the range.
TEST(SortedWords, BestOfARangeIsTheSortedRangesHead) {
    std::mt19937 random(3);
    SortedWords words;
    std::vector<std::size_t> counts;
    for (int i = 0; i < 1000; ++i) {
        counts.push_back(random() % 4 == 0 ? 0 : random() % 6 + (random() % 50 == 0 ? 300 : 0));
        words.push_back("w" + std::to_string(10000 + i), counts.back());
    }
    words.rank();
    for (int step = 0; step < 400; ++step) {
        const std::size_t at = random() % counts.size();
        counts[at] = random() % 7;
        words.set_count(at, counts[at]);
        const std::size_t first = random() % counts.size();
        const std::size_t last = first + random() % (counts.size() - first + 1);
        const std::size_t skip = first + random() % 3;
        const std::size_t limit = 1 + random() % 9;
        std::vector<std::pair<std::size_t, std::size_t>> expected;
        for (std::size_t i = first; i < last; ++i)
            if (counts[i] > 0 && !(i == skip && counts[i] == 1))
                expected.emplace_back(i, counts[i]);
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        expected.resize(std::min(expected.size(), limit));
        ASSERT_EQ(words.best(first, last, limit, skip), expected)
            << "step " << step << " [" << first << ", " << last << ") limit " << limit;
    }
}

// Random edits, some caught up while the first count is still under way on its thread, some
// after it was taken: the counts, and the best words under a prefix or for the word around a
// place, must always be those of a fresh count of the whole text. With a low giant threshold and
// few separators, many words are kept by their places, edited inside, split, joined and repeated.
TEST(WordIndex, IncrementalCountsMatchAFreshCount) {
    struct Case {
        std::string alphabet;
        std::size_t giant_chars;
    };
    const Case cases[] = {
        {"aab_ c\né.-xyz", giant_word_chars},
        {"aab_ c\né.-xyz", 4},
        {"aaaab_bbé\u00e9 x", 6},
        {"ab", 3},
    };
    const auto expect_fresh = [](const WordIndex& index, const TextLine& text,
                                 std::mt19937& random) {
        const std::vector<WordCount> fresh = collect_words(text.to_string());
        ASSERT_EQ(index.list(), fresh);
        for (const std::string_view prefix :
             {"", "a", "ab", "aab", "aaaa", "abab", "x", "\xC3\xA9", "b_"}) {
            std::vector<WordCount> best = matches(fresh, prefix);
            best.resize(std::min<std::size_t>(best.size(), 3));
            ASSERT_EQ(index.top(prefix, 3), best) << "prefix " << prefix;
        }
        // The word around a place, as the popup asks for it.
        for (int k = 0; k < 4; ++k) {
            const auto [start, end] = current_word(text, random() % (text.char_count() + 1));
            const std::string word = text.text_range(start, end);
            std::vector<WordCount> best = matches(fresh, word);
            best.resize(std::min<std::size_t>(best.size(), 3));
            ASSERT_EQ(index.top_of(text, start, end, 3), best) << "word " << word;
        }
    };
    std::mt19937 random(14);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alphabet);
        SCOPED_TRACE(c.giant_chars);
        const std::string& alphabet = c.alphabet;
        for (int round = 0; round < 30; ++round) {
            std::string seed;
            for (int i = 0; i < 400; ++i) seed += alphabet[random() % alphabet.size()];
            TextLine text = TextLine::from_string(seed);
            WordIndex index(c.giant_chars);
            for (int step = 0; step < 60; ++step) {
                const std::size_t count = text.char_count();
                const std::size_t at = random() % (count + 1);
                const std::size_t end = std::min(count, at + random() % 6);
                std::string insert;
                for (std::size_t i = random() % 5; i > 0; --i) {
                    insert += alphabet[random() % alphabet.size()];
                }
                // Now and then a copy of a piece of the text, which repeats its words.
                if (random() % 10 == 0) insert = text.text_range(at / 2, at / 2 + random() % 40);
                text.replace_range(at, end, insert);
                const auto roll = random() % 8;
                if (roll == 0) continue;  // caught up later, over several edits at once
                if (roll == 1) {
                    index.finish(text);
                    SCOPED_TRACE(round);
                    expect_fresh(index, text, random);
                } else if (roll < 4) {
                    index.examine(text);
                } else {
                    index.update(text);
                }
            }
            index.finish(text);
            SCOPED_TRACE(round);
            expect_fresh(index, text, random);
        }
    }
}

// A large text replaced wholesale is counted afresh, and so is a text whose edits added more
// distinct words than the packed list holds; the results are the same as a plain count, and the
// counts answer all along.
TEST(WordIndex, LargeChangesAreCountedAfresh) {
    std::string before;
    std::string after;
    for (int i = 0; i < 200'000; ++i) {
        before += "old" + std::to_string(i % 97) + " ";
        after += "new" + std::to_string(i % 89) + " ";
    }
    WordIndex index;
    TextLine text = TextLine::from_string(before);
    index.finish(text);
    text.replace_range(0, text.char_count(), after);
    index.update(text);
    EXPECT_FALSE(index.complete());
    index.finish(text);
    EXPECT_TRUE(index.complete());
    EXPECT_EQ(index.list(), collect_words(after));

    // 80,000 new words (each twice) typed in pieces of 8,000, each small enough to be caught up
    // word by word.
    for (int piece = 0; piece < 10; ++piece) {
        std::string words;
        for (int i = 0; i < 8'000; ++i) {
            const std::string word = "add" + std::to_string(piece * 8'000 + i) + "z";
            words += word + " " + word + "\n";
        }
        text.insert(text.char_count() / 2, words);
        index.update(text);
        const std::string word = "add" + std::to_string(piece * 8'000 + 17) + "z";
        EXPECT_EQ(index.top(word, 8), (std::vector<WordCount>{{word, 2}}));
    }
    index.finish(text);
    EXPECT_EQ(index.list(), collect_words(text.to_string()));
}

}  // namespace
}  // namespace quarn::core
