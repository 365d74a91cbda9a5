#pragma once
// Text matching for find, replace and the highlighting of occurrences, and the small parsers of
// the search prompt. Matching is case-insensitive, one character against one: two characters
// match when their full Unicode lowercase mappings are the same sequence ('ǅ' matches 'ǆ', 'İ'
// lowers to "i̇", 'ss' never matches 'ß'). Matches may overlap ('aa' in 'aaaa' at 0, 1 and 2) and
// come in ascending order. Positions count characters (Unicode scalar values).
//
// The document is never gathered into one string: the functions over a TextLine stream its
// chunks through a KMP automaton over the characters' lowercase keys, so a search costs
// O(characters scanned + pattern length) however the pattern repeats itself.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linecraft/text_line.hpp"

namespace quarn::core {

// Equal for two characters exactly when their full lowercase mappings are equal. Cost: O(1).
using FoldKey = std::uint64_t;
[[nodiscard]] FoldKey fold_key(char32_t ch) noexcept;

// A search text prepared for matching: its characters' keys and the automaton's failure table.
// An empty pattern matches nowhere.
class Pattern {
public:
    Pattern() = default;
    // Cost: O(characters).
    explicit Pattern(std::u32string_view chars);
    [[nodiscard]] static Pattern from_utf8(std::string_view text);

    [[nodiscard]] std::size_t size() const noexcept { return keys_.size(); }
    [[nodiscard]] bool empty() const noexcept { return keys_.empty(); }
    // The same characters in reverse order: what a walk towards the start of a text matches.
    [[nodiscard]] Pattern reversed() const;

    // Feeds one text character's key to a match in progress (`state`: characters matched so
    // far, 0 to begin); true when the character completes a match. Cost: amortised O(1).
    [[nodiscard]] bool step(std::size_t& state, FoldKey key) const noexcept;
    [[nodiscard]] FoldKey first() const noexcept { return keys_.front(); }

private:
    std::vector<FoldKey> keys_;
    // failure_[i]: the length of the longest proper border of keys_[0..i].
    std::vector<std::size_t> failure_;
};

// Every match of `pattern` in `text` (both UTF-8), ascending. Empty for an empty pattern or one
// longer than the text. Cost: O(text + pattern).
[[nodiscard]] std::vector<std::size_t> find_matches(std::string_view text,
                                                    std::string_view pattern);
[[nodiscard]] std::vector<std::size_t> find_matches_in(std::u32string_view text,
                                                       std::u32string_view pattern);

// --- Over a document ---

// The matches that start in [from, to), ascending. Reads the characters from `from` up to
// to + pattern length - 1. Cost: O(log n + characters read).
[[nodiscard]] std::vector<std::size_t> matches_between(const linecraft::TextLine& text,
                                                       const Pattern& pattern, std::size_t from,
                                                       std::size_t to);
// The first match starting in [from, before). Cost: O(log n + distance to it).
[[nodiscard]] std::optional<std::size_t> first_match_from(
    const linecraft::TextLine& text, const Pattern& pattern, std::size_t from,
    std::size_t before = std::numeric_limits<std::size_t>::max());
// The last match starting in [from, before), read from `before` towards the start.
// Cost: O(log n + distance to it).
[[nodiscard]] std::optional<std::size_t> last_match_before(const linecraft::TextLine& text,
                                                           const Pattern& pattern,
                                                           std::size_t before,
                                                           std::size_t from = 0);

// --- The prompt's text ---

// From `position`, past the run of non-word characters and then the word after it; a position
// past the end is returned unchanged. Words are runs of is_word_char.
[[nodiscard]] std::size_t word_right(std::u32string_view text, std::size_t position);
// Back past the run of non-word characters before `position` and the word before that; 0 stays 0.
[[nodiscard]] std::size_t word_left(std::u32string_view text, std::size_t position);

// A line number as typed: Unicode white space around it, an optional '+', then ASCII digits
// only, fitting 64 bits. Nothing for anything else (empty, a sign alone, '-', other digits).
[[nodiscard]] std::optional<std::uint64_t> parse_line_number(std::string_view text);

}  // namespace quarn::core
