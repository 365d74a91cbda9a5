#pragma once
// Words with their counts, ordered by their bytes, that also answer "the best `limit` words under
// this prefix" without visiting every word that has it. Completion asks that on every key: a walk
// over all words with a one-letter prefix costs the whole vocabulary of a large file (millions
// of words in a log) per key, so each subtree keeps its best entry and the question is a
// best-first descent: O((limit + log words) · log words).
//
// "Best" is count descending, then bytes ascending.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn::core {

using WordCount = std::pair<std::string, std::size_t>;

class WordRanks {
public:
    struct Node;  // defined beside the code

    WordRanks();
    WordRanks(WordRanks&&) noexcept;
    WordRanks& operator=(WordRanks&&) noexcept;
    WordRanks(const WordRanks&) = delete;
    WordRanks& operator=(const WordRanks&) = delete;
    ~WordRanks();

    // Adds `n` (at least 1) to the word's count, adding the word at n. Cost: O(log words).
    void add(std::string_view word, std::size_t n = 1);
    // Takes one from the word's count and drops the word at zero; false when the word is not
    // there. Cost: O(log words).
    bool remove(std::string_view word);
    [[nodiscard]] std::size_t count(std::string_view word) const;
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    void clear() noexcept;

    // The best `limit` words that start with `prefix`, best first, leaving out the prefix itself
    // when it occurs once (the word being typed is not its own completion).
    [[nodiscard]] std::vector<WordCount> top(std::string_view prefix, std::size_t limit) const;
    // Every word with its count, by bytes. Cost: O(words).
    [[nodiscard]] std::vector<WordCount> entries() const;

private:
    std::unique_ptr<Node> root_;
    std::size_t size_ = 0;
};

}  // namespace quarn::core
