#pragma once
// Word completion's text functions and the word counts behind the popup. A word is a maximal run
// of word characters; the same rule drives the prompt's word steps and the word swap. Only words
// of at least 3 characters (Unicode scalar values) are counted; words compare by their bytes.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "linecraft/text_line.hpp"

namespace quarn::core {

// Unicode alphanumeric (Alphabetic, or general category Nd, Nl or No) or the underscore. ASCII
// is decided without a table look-up. Cost: O(1).
[[nodiscard]] bool is_word_char(char32_t ch) noexcept;

// (word, number of occurrences).
using WordCount = std::pair<std::string, std::size_t>;

// The word list of a text: every word of 3+ characters once, by count descending, then by bytes
// ascending. Cost: O(bytes · log words).
[[nodiscard]] std::vector<WordCount> collect_words(std::string_view text);

// (start, end) character positions of the word around `position` (clamped to the text): the run
// of word characters right before it and the run starting at it. Equal when no word character
// touches the position. Cost: O(log n + word length).
[[nodiscard]] std::pair<std::size_t, std::size_t> current_word(const linecraft::TextLine& text,
                                                               std::size_t position);

// The entries of `words` (in its order) that begin with `prefix` (bytes, case-sensitive), leaving
// out a word equal to the prefix that occurs once: that occurrence is the word being typed.
[[nodiscard]] std::vector<WordCount> matches(const std::vector<WordCount>& words,
                                             std::string_view prefix);

// Byte offset of character `position` of UTF-8 `text`; the byte length at or past the end.
[[nodiscard]] std::size_t char_to_byte(std::string_view text, std::size_t position) noexcept;

// The word counts of a text, kept in step with its edits: `update` recounts only the words that
// overlap what changed since the last state seen (found by TextLine::changed_range), so an edit
// costs what it touched, not the document. The first count of a text can be made in slices
// (`build_some`); a question that needs the counts finishes it first.
class WordIndex {
public:
    // Catches up with `text`: the words around the changed range are taken out as they were and
    // counted again as they are. Cost: O(log n + changed range + its words · log words).
    void update(const linecraft::TextLine& text);
    // Catches up, then counts about `budget` more characters of a first count. True while some
    // of the text is still uncounted.
    bool build_some(const linecraft::TextLine& text, std::size_t budget);
    [[nodiscard]] bool complete() const noexcept { return complete_; }

    // The first `limit` entries of matches(word list, prefix). Requires: complete(). Cost:
    // O(log words + words with the prefix · limit) (a one-letter prefix over a huge vocabulary
    // walks every word starting with that letter, never the whole list).
    [[nodiscard]] std::vector<WordCount> top(std::string_view prefix, std::size_t limit) const;
    // The whole word list, as collect_words orders it. Requires: complete(). For tests.
    [[nodiscard]] std::vector<WordCount> list() const;

private:
    void count_range(const linecraft::TextLine& text, std::size_t from, std::size_t to, int delta);

    linecraft::TextLine text_{};  // the state the counts describe
    // Words of [0, counted_) of text_; counted_ never lies inside a word.
    std::size_t counted_ = 0;
    bool complete_ = false;
    std::map<std::string, std::size_t, std::less<>> counts_{};
};

}  // namespace quarn::core
