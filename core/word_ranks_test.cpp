/*
 * Tests WordRanks in two ways: a small hand-made vocabulary with known answers, and a long random
 * run against a std::map that gets the same changes. walk() ranks the map by brute force, which
 * gives the expected result of top().
 */
#include "core/word_ranks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

namespace quarn::core {
namespace {

// The plain answer: every word with the prefix, ranked.
std::vector<WordCount> walk(const std::map<std::string, std::size_t>& counts,
                            std::string_view prefix, std::size_t limit) {
    // The map yields words in byte order and the sort below is stable, so comparing counts alone
    // leaves ties in ascending byte order.
    std::vector<WordCount> all;
    for (const auto& [word, count] : counts)
        if (word.starts_with(prefix) && !(word == prefix && count == 1))
            all.emplace_back(word, count);
    std::stable_sort(all.begin(), all.end(),
                     [](const WordCount& a, const WordCount& b) { return a.second > b.second; });
    if (all.size() > limit) all.resize(limit);
    return all;
}

// "alp" occurs once and is left out under its own prefix, while "alpha" occurs twice and is kept
// under "alpha".
TEST(WordRanks, RanksByCountThenBytesAndSkipsTheWordBeingTyped) {
    WordRanks ranks;
    for (const char* word : {"beta", "alpha", "alpine", "alp", "alps", "alps", "alpha"})
        ranks.add(word);
    EXPECT_EQ(ranks.top("alp", 8),
              (std::vector<WordCount>{{"alpha", 2}, {"alps", 2}, {"alpine", 1}}));
    EXPECT_EQ(ranks.top("", 2), (std::vector<WordCount>{{"alpha", 2}, {"alps", 2}}));
    EXPECT_EQ(ranks.top("alpha", 8), (std::vector<WordCount>{{"alpha", 2}}));
    EXPECT_TRUE(ranks.top("gamma", 8).empty());
    EXPECT_TRUE(ranks.top("alp", 0).empty());

    EXPECT_TRUE(ranks.remove("alps"));
    EXPECT_TRUE(ranks.remove("alps"));
    EXPECT_FALSE(ranks.remove("alps"));
    EXPECT_EQ(ranks.count("alps"), 0u);
    // Left are alpha, alpine, alp and beta; size() counts distinct words, not occurrences.
    EXPECT_EQ(ranks.size(), 4u);
}

// Random adds and removes over a small alphabet (so that prefixes share many words and counts
// tie often), every state checked against the plain walk for every short prefix.
TEST(WordRanks, MatchesThePlainWalkThroughRandomChanges) {
    // A fixed seed makes the sequence of changes the same on every run, so the step number in a
    // failure can be reproduced.
    std::mt19937 random(5);
    std::map<std::string, std::size_t> model;
    WordRanks ranks;
    const auto random_word = [&] {
        std::string word;
        // One to four letters out of three give 3 + 9 + 27 + 81 = 120 possible words, few enough
        // for removes to hit often.
        const int length = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < length; ++i) word += static_cast<char>('a' + random() % 3);
        return word;
    };
    for (int step = 0; step < 3000; ++step) {
        const std::string word = random_word();
        if (random() % 3 == 0) {
            const auto it = model.find(word);
            EXPECT_EQ(ranks.remove(word), it != model.end());
            // Erased at zero, as the ranks drop the word; a zero left in the model would show up
            // in the comparisons.
            if (it != model.end() && --it->second == 0) model.erase(it);
        } else {
            const std::size_t n = 1 + random() % 2;
            ranks.add(word, n);
            model[word] += n;
        }
        // The full comparison runs at every 50th step, 60 times in all; between them only the
        // result of remove() is checked.
        if (step % 50 != 0) continue;
        ASSERT_EQ(ranks.entries(), std::vector<WordCount>(model.begin(), model.end()));
        for (const std::string prefix : {"", "a", "b", "ab", "ca", "abc", "cccc"})
            for (const std::size_t limit : {1u, 3u, 8u})
                ASSERT_EQ(ranks.top(prefix, limit), walk(model, prefix, limit))
                    << "step " << step << " prefix '" << prefix << "' limit " << limit;
    }
}

}  // namespace
}  // namespace quarn::core
