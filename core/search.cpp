/*
 * Finds matches with an automaton over fold keys: fold_key turns a character into one integer,
 * Pattern prepares the keys and failure table once, and step advances a state that the caller
 * holds. Forward searches over a TextLine go through scan, which carries that state from chunk to
 * chunk, so a match may cross a chunk border. The backward search walks a cursor left with the
 * reversed pattern. The word steps and the line number parser do not use the matching.
 */
#include "core/search.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "core/completion.hpp"
#include "keyfold/key_value.hpp"
#include "linecraft/unicode.hpp"

namespace quarn::core {
namespace {

using linecraft::TextLine;

// Covers ASCII only, so each lookup has to test for a value below 0x80 first. 'A' (65) maps to 97,
// and '[' (91) to itself.
constexpr std::array<std::uint8_t, 128> ascii_lower = [] {
    std::array<std::uint8_t, 128> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<std::uint8_t>(i >= 'A' && i <= 'Z' ? i - 'A' + 'a' : i);
    }
    return table;
}();

// A mapping of more than one character is packed into the high range: 21 bits per character and
// the top bit set, which no single code point reaches.
constexpr FoldKey packed_flag = FoldKey{1} << 63;

// Stops at the maximum instead of wrapping. first_match_from has the maximum as its default
// `before`; adding a pattern length to it would otherwise wrap to a tiny bound and end the search
// at once.
[[nodiscard]] std::size_t saturating_add(std::size_t a, std::size_t b) {
    return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max()
                                                           : a + b;
}

// Feeds the characters [from, to) of the text to the pattern's automaton and calls
// on_match(start) for each match completed inside them, until it returns false. While no match
// is in progress, ASCII bytes that cannot begin one are skipped without the automaton: the common
// case of a search through mostly ASCII text.
template <class OnMatch>
void scan(const TextLine& text, const Pattern& pattern, std::size_t from, std::size_t to,
          OnMatch&& on_match) {
    if (pattern.empty() || from >= to) return;
    const std::size_t m = pattern.size();
    // first() reads the front key, which exists only because the empty pattern has already
    // returned.
    const FoldKey first = pattern.first();
    std::size_t state = 0;
    std::size_t pos = from;
    text.for_each_chunk(from, to, [&](std::string_view bytes) -> bool {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
        const std::size_t n = bytes.size();
        std::size_t i = 0;
        while (i < n) {
            // The skip halts at each byte from 0x80 up, because a non-ASCII character can still
            // fold to an ASCII key: the Kelvin sign U+212A folds to 'k'.
            if (state == 0) {
                const std::size_t start = i;
                while (i < n && b[i] < 0x80 && ascii_lower[b[i]] != first) ++i;
                // Only ASCII bytes were skipped, so the byte count is also the character count.
                pos += i - start;
                if (i == n) break;
            }
            FoldKey key = 0;
            if (b[i] < 0x80) {
                key = ascii_lower[b[i]];
                ++i;
            } else {
                // Decoding sees this chunk's bytes alone, so it relies on chunks not splitting a
                // character.
                const linecraft::Decoded decoded = linecraft::decode_utf8(bytes.substr(i));
                key = fold_key(decoded.ch);
                i += decoded.length;
            }
            ++pos;
            // pos already stands after the match's last character: "bc" in "abc" completes at pos
            // 3, and 3 - 2 gives start 1.
            if (pattern.step(state, key) && !on_match(pos - m)) return false;
        }
        return true;
    });
}

}  // namespace

FoldKey fold_key(char32_t ch) noexcept {
    if (ch < 0x80) return ascii_lower[ch];
    const linecraft::LowerChars lower = linecraft::lowercase_full(ch);
    if (lower.size == 1) return lower.chars[0];
    // 'İ' lowers to U+0069 U+0307, stored as 0x69 in the lowest 21 bits and 0x307 in the next 21.
    // Three characters fill the 63 bits below the flag.
    FoldKey key = packed_flag;
    for (std::size_t i = 0; i < lower.size; ++i) key |= FoldKey{lower.chars[i]} << (21 * i);
    return key;
}

Pattern::Pattern(std::u32string_view chars) {
    keys_.reserve(chars.size());
    for (const char32_t ch : chars) keys_.push_back(fold_key(ch));
    failure_.assign(keys_.size(), 0);
    std::size_t k = 0;
    // k is the border length of the prefix before i. A mismatch falls back to the next shorter
    // border instead of starting over: "abab" gives 0, 0, 1, 2, and in "aaab" the final 'b' drops
    // k from 2 through 1 to 0.
    for (std::size_t i = 1; i < keys_.size(); ++i) {
        while (k > 0 && keys_[i] != keys_[k]) k = failure_[k - 1];
        if (keys_[i] == keys_[k]) ++k;
        failure_[i] = k;
    }
}

Pattern Pattern::from_utf8(std::string_view text) { return Pattern(linecraft::to_u32(text)); }

Pattern Pattern::reversed() const {
    Pattern out;
    out.keys_.assign(keys_.rbegin(), keys_.rend());
    // The keys are already folded, but the table has to be rebuilt, since borders change with
    // direction: "aab" has 0, 1, 0 and "baa" has 0, 0, 0.
    out.failure_.assign(out.keys_.size(), 0);
    std::size_t k = 0;
    for (std::size_t i = 1; i < out.keys_.size(); ++i) {
        while (k > 0 && out.keys_[i] != out.keys_[k]) k = out.failure_[k - 1];
        if (out.keys_[i] == out.keys_[k]) ++k;
        out.failure_[i] = k;
    }
    return out;
}

// Needs a non-empty pattern, as keys_[state] is read even at state 0; the searches here return
// early for an empty one. On return the state is below the pattern length, so the next call stays
// in range.
bool Pattern::step(std::size_t& state, FoldKey key) const noexcept {
    while (state > 0 && keys_[state] != key) state = failure_[state - 1];
    if (keys_[state] == key) ++state;
    if (state < keys_.size()) return false;
    // Falling back to the longest border lets matches overlap: for "aa" in "aaaa" the state
    // returns to 1 after each match, giving 0, 1 and 2.
    state = failure_[state - 1];
    return true;
}

std::vector<std::size_t> find_matches(std::string_view text, std::string_view pattern) {
    return find_matches_in(linecraft::to_u32(text), linecraft::to_u32(pattern));
}

std::vector<std::size_t> find_matches_in(std::u32string_view text, std::u32string_view pattern) {
    std::vector<std::size_t> matches;
    if (pattern.empty() || pattern.size() > text.size()) return matches;
    const Pattern compiled(pattern);
    std::size_t state = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (compiled.step(state, fold_key(text[i]))) matches.push_back(i + 1 - pattern.size());
    }
    return matches;
}

std::vector<std::size_t> matches_between(const TextLine& text, const Pattern& pattern,
                                         std::size_t from, std::size_t to) {
    std::vector<std::size_t> matches;
    if (pattern.empty() || from >= to) return matches;
    // `to` limits where a match starts, not where it ends. With to = 3 and a pattern of two,
    // characters up to index 3 are read, so a match at 2 can still complete.
    scan(text, pattern, from, saturating_add(to, pattern.size() - 1), [&](std::size_t start) {
        matches.push_back(start);
        return true;
    });
    return matches;
}

std::optional<std::size_t> first_match_from(const TextLine& text, const Pattern& pattern,
                                            std::size_t from, std::size_t before) {
    std::optional<std::size_t> found;
    if (pattern.empty()) return found;
    // When `before` is not above `from`, fewer characters than the pattern's length are read, so
    // nothing can match and an empty range needs no test of its own.
    const std::size_t to = std::min(text.char_count(), saturating_add(before, pattern.size() - 1));
    scan(text, pattern, from, to, [&](std::size_t start) {
        found = start;
        return false;
    });
    return found;
}

std::optional<std::size_t> last_match_before(const TextLine& text, const Pattern& pattern,
                                             std::size_t before, std::size_t from) {
    if (pattern.empty() || before == 0) return std::nullopt;
    // Walking left, the reversed pattern ends a match on the match's first character; starting
    // pattern length - 1 characters right of `before` lets the match at before - 1 complete.
    const Pattern reversed = pattern.reversed();
    // With before = 3 and a pattern of two, the walk begins at 4 and reads characters 3 and 2, so
    // the first start it can report is 2.
    linecraft::CharCursor cursor(text, saturating_add(before, pattern.size() - 1));
    std::size_t state = 0;
    // A match is reported at the character just read, so stopping at `from` rules out any earlier
    // start.
    while (cursor.pos() > from) {
        const char32_t ch = cursor.get_before();
        cursor.prev();
        if (reversed.step(state, fold_key(ch))) return cursor.pos();
    }
    return std::nullopt;
}

// In "  foo.bar", 0 leads to 5, the end of "foo", and 5 leads past the dot to 9.
std::size_t word_right(std::u32string_view text, std::size_t position) {
    std::size_t pos = position;
    while (pos < text.size() && !is_word_char(text[pos])) ++pos;
    while (pos < text.size() && is_word_char(text[pos])) ++pos;
    return pos;
}

std::size_t word_left(std::u32string_view text, std::size_t position) {
    // Clamping keeps text[pos - 1] in range when the position lies past the end.
    std::size_t pos = std::min(position, text.size());
    while (pos > 0 && !is_word_char(text[pos - 1])) --pos;
    while (pos > 0 && is_word_char(text[pos - 1])) --pos;
    return pos;
}

std::optional<std::uint64_t> parse_line_number(std::string_view text) {
    // Trimming works on whole characters because white space such as U+3000 takes several bytes in
    // UTF-8. Inner space stays, so "3 4" reaches the parser intact and is rejected.
    std::u32string chars = linecraft::to_u32(text);
    std::size_t begin = 0;
    std::size_t end = chars.size();
    while (begin < end && linecraft::is_white_space(chars[begin])) ++begin;
    while (end > begin && linecraft::is_white_space(chars[end - 1])) --end;
    // The options file reads its numbers the same way: an optional '+', ASCII digits, 64 bits.
    return keyfold::parse_unsigned(
        linecraft::to_utf8(std::u32string_view(chars).substr(begin, end - begin)));
}

}  // namespace quarn::core
