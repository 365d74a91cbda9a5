#pragma once
// The tokenizer of syntax.hpp as a resumable machine: it is fed the text in pieces and can stop at
// any of its stops and go on later from a saved `ScanState`. A stop is a position where the whole
// of the scanner's knowledge is the state: the rules are about to be tried there (Top) or the scan
// is inside a token. Everything the scan does from a stop on depends only on the state and the
// bytes from the stop on; what it decided before a stop read at most `Rules::lookahead` - 1 bytes
// past that stop. The highlighter's checkpoints rest on these two facts.

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/spans.hpp"
#include "core/syntax.hpp"
#include "linecraft/unicode.hpp"

namespace quarn::core::scan {

// ASCII letters and digits, the underscore, and from U+00AA on what is alphabetic or numeric.
[[nodiscard]] inline bool is_word_char(char32_t ch) {
    if (ch < 0x80) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
               ch == '_';
    }
    return ch >= 0xAA && (linecraft::is_alphabetic(ch) || linecraft::is_numeric(ch));
}

enum class Mode : std::uint8_t { Top, LineComment, Block, String, Word };
// What a word in progress will be. Unknown: short enough to still be a keyword or type, so its
// bytes are kept (in the scanner, not in the state: the scan never pauses on such a word).
enum class WordKind : std::uint8_t { Unknown, Number, Plain };

struct ScanState {
    Mode mode = Mode::Top;
    WordKind word = WordKind::Plain;
    bool escaped = false;         // String: the next character is skipped
    std::size_t depth = 0;        // Block: open comments
    std::size_t token_start = 0;  // byte where the token in progress began
    friend bool operator==(const ScanState&, const ScanState&) = default;
};

// A Syntax prepared for scanning: which bytes can start something in each mode.
struct Rules {
    explicit Rules(const Syntax& syntax);

    const Syntax& syntax;
    std::string line_comment;  // empty: none
    const Block* block = nullptr;
    std::string quote;   // empty: no strings
    std::string escape;  // empty: no escape
    std::size_t longest_word = 0;
    // Bytes a decision at a stop may read, counting the stop's own byte: the longest delimiter,
    // at least one character.
    std::size_t lookahead = 4;
    std::array<bool, 256> top_start{};
    std::array<bool, 256> block_start{};
    std::array<bool, 256> string_start{};
    std::array<bool, 256> ascii_word{};
    std::array<bool, 256> listed_start{};  // first bytes of the keywords and types
};

// Receives each span as the scan finishes it, in order.
template <class Sink>
concept SpanSink = requires(Sink& sink, SyntaxSpan span) {
    sink(span);
};

class Scanner {
public:
    Scanner(const Rules& rules, ScanState state, std::size_t byte)
        : rules_(rules), state_(state), byte_(byte) {}

    [[nodiscard]] const ScanState& state() const { return state_; }
    // The next stop.
    [[nodiscard]] std::size_t byte() const { return byte_; }

    // Scans `view`, whose first byte is text byte `base` (base <= byte() <= base + size), up to the
    // first stop at or past `limit` (a word that may still be a keyword is finished first), or as
    // far as the bytes allow. `last`: the view ends the text. Requires: the view ends at a
    // character boundary.
    template <SpanSink Sink>
    void feed(std::string_view view, std::size_t base, bool last, std::size_t limit, Sink& sink);

private:
    template <SpanSink Sink>
    void finish_word(std::size_t end, Sink& sink) {
        Class kind = Class::Number;
        bool coloured = state_.word == WordKind::Number;
        if (state_.word == WordKind::Unknown) {
            if (rules_.syntax.keywords.contains(word_)) {
                kind = Class::Keyword;
                coloured = true;
            } else if (rules_.syntax.types.contains(word_)) {
                kind = Class::Type;
                coloured = true;
            }
        }
        if (coloured) sink(SyntaxSpan{state_.token_start, end, kind});
        state_.mode = Mode::Top;
        word_.clear();
    }

    const Rules& rules_;
    ScanState state_;
    std::size_t byte_;
    std::string word_;  // the bytes of an Unknown word so far
};

template <SpanSink Sink>
void Scanner::feed(std::string_view v, std::size_t base, bool last, std::size_t limit, Sink& sink) {
    const std::size_t n = v.size();
    assert(byte_ >= base && byte_ <= base + n);
    const auto byte_at = [&v](std::size_t i) { return static_cast<unsigned char>(v[i]); };
    std::size_t lim = limit <= base ? 0 : std::min(n, limit - base);
    // A limit inside a character moves to its end: every stop is a character boundary.
    while (lim < n && (byte_at(lim) & 0xC0u) == 0x80u) ++lim;
    // The first byte is tested before the rest: most positions fail there.
    const auto starts = [&v, n = v.size()](std::size_t i, const std::string& s) {
        if (n - i < s.size() || v[i] != s[0]) return false;
        for (std::size_t k = 1; k < s.size(); ++k) {
            if (v[i + k] != s[k]) return false;
        }
        return true;
    };
    const auto char_length = [&](std::size_t i) {
        const unsigned char b = byte_at(i);
        const std::size_t length = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        return std::min(length, n - i);
    };
    std::size_t i = byte_ - base;
    // Whether the view ends inside what may still become `delimiter` at i: only then must the
    // scan wait for more bytes (a long delimiter must not make it wait everywhere).
    const auto cut_short = [&](const std::string& delimiter) {
        const std::size_t have = n - i;
        return have < delimiter.size() && delimiter.compare(0, have, v.substr(i)) == 0;
    };
    ScanState& s = state_;
    for (;;) {
        if (i >= lim && !(s.mode == Mode::Word && s.word == WordKind::Unknown)) break;
        switch (s.mode) {
            case Mode::Top: {
                if (i >= n) goto done;
                if (!last && i + rules_.lookahead > n &&
                    (cut_short(rules_.line_comment) ||
                     (rules_.block && cut_short(rules_.block->open)))) {
                    goto done;
                }
                if (!rules_.top_start[byte_at(i)]) {
                    ++i;
                    while (i < lim && !rules_.top_start[byte_at(i)]) ++i;
                    continue;
                }
                if (!rules_.line_comment.empty() && starts(i, rules_.line_comment)) {
                    s.mode = Mode::LineComment;
                    s.token_start = base + i;
                    i += rules_.line_comment.size();
                    continue;
                }
                if (rules_.block && starts(i, rules_.block->open)) {
                    s.mode = Mode::Block;
                    s.depth = 1;
                    s.token_start = base + i;
                    i += rules_.block->open.size();
                    continue;
                }
                if (!rules_.quote.empty() && starts(i, rules_.quote)) {
                    s.mode = Mode::String;
                    s.escaped = false;
                    s.token_start = base + i;
                    i += rules_.quote.size();
                    continue;
                }
                const unsigned char b = byte_at(i);
                const bool word = b < 0x80 ? rules_.ascii_word[b]
                                           : is_word_char(linecraft::decode_utf8(v.substr(i)).ch);
                if (word) {
                    s.mode = Mode::Word;
                    s.token_start = base + i;
                    // A word whose first byte starts no listed word cannot be one.
                    s.word = b >= '0' && b <= '9'     ? WordKind::Number
                             : rules_.listed_start[b] ? WordKind::Unknown
                                                      : WordKind::Plain;
                    word_.clear();
                    continue;
                }
                i += char_length(i);
                continue;
            }
            case Mode::LineComment: {
                const std::size_t end = std::min(n, lim);
                const void* feed = i < end ? std::memchr(v.data() + i, '\n', end - i) : nullptr;
                if (feed != nullptr) {
                    i = static_cast<std::size_t>(static_cast<const char*>(feed) - v.data());
                    sink(SyntaxSpan{s.token_start, base + i, Class::Comment});
                    s.mode = Mode::Top;
                    continue;
                }
                i = std::max(i, end);
                if (i >= n) {
                    if (last) {
                        sink(SyntaxSpan{s.token_start, base + n, Class::Comment});
                        s.mode = Mode::Top;
                    }
                    goto done;
                }
                continue;
            }
            case Mode::Block: {
                if (i >= n) {
                    if (last) {
                        sink(SyntaxSpan{s.token_start, base + n, Class::Comment});
                        s.mode = Mode::Top;
                    }
                    goto done;
                }
                if (!last && i + rules_.lookahead > n &&
                    (cut_short(rules_.block->close) ||
                     (rules_.block->nested && cut_short(rules_.block->open)))) {
                    goto done;
                }
                if (starts(i, rules_.block->close)) {
                    i += rules_.block->close.size();
                    if (--s.depth == 0) {
                        sink(SyntaxSpan{s.token_start, base + i, Class::Comment});
                        s.mode = Mode::Top;
                    }
                    continue;
                }
                if (rules_.block->nested && starts(i, rules_.block->open)) {
                    ++s.depth;
                    i += rules_.block->open.size();
                    continue;
                }
                // Continuation bytes are never a delimiter's first byte: stepping bytes until one
                // that may start a delimiter always stops on a character boundary.
                ++i;
                while (i < lim && !rules_.block_start[byte_at(i)]) ++i;
                continue;
            }
            case Mode::String: {
                if (i >= n) {
                    if (last) {
                        sink(SyntaxSpan{s.token_start, base + n, Class::String});
                        s.mode = Mode::Top;
                    }
                    goto done;
                }
                if (s.escaped) {
                    i += char_length(i);
                    s.escaped = false;
                    continue;
                }
                if (starts(i, rules_.quote)) {
                    i += rules_.quote.size();
                    sink(SyntaxSpan{s.token_start, base + i, Class::String});
                    s.mode = Mode::Top;
                    continue;
                }
                if (!rules_.escape.empty() && starts(i, rules_.escape)) {
                    s.escaped = true;
                    i += rules_.escape.size();
                    continue;
                }
                ++i;
                while (i < lim && !rules_.string_start[byte_at(i)]) ++i;
                continue;
            }
            case Mode::Word: {
                if (i >= n) {
                    if (last) finish_word(base + n, sink);
                    goto done;
                }
                const unsigned char b = byte_at(i);
                std::size_t length = 1;
                if (b < 0x80) {
                    if (!rules_.ascii_word[b]) {
                        finish_word(base + i, sink);
                        continue;
                    }
                    // The ASCII run at once; a word that may still be listed takes it whole (it is
                    // never paused in, so the limit does not cut it).
                    std::size_t j = i + 1;
                    const std::size_t run_end =
                        s.word == WordKind::Unknown ? n : std::max(lim, i + 1);
                    while (j < run_end && rules_.ascii_word[byte_at(j)]) ++j;
                    length = j - i;
                } else {
                    const linecraft::Decoded next = linecraft::decode_utf8(v.substr(i));
                    if (!is_word_char(next.ch)) {
                        finish_word(base + i, sink);
                        continue;
                    }
                    length = next.length;
                }
                if (s.word == WordKind::Unknown) {
                    word_.append(v.substr(i, length));
                    if (word_.size() > rules_.longest_word) {
                        s.word = WordKind::Plain;
                        word_.clear();
                    }
                    i += length;
                    continue;
                }
                i += length;
                continue;
            }
        }
    }
done:
    byte_ = base + i;
}

}  // namespace quarn::core::scan
