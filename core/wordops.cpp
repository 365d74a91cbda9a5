/*
 * Computes a word swap as one replacement over both words and the gap. swap() first settles the
 * moving range, from the selection or from the word around the caret, then uses run_end or
 * run_start twice to cross the gap and the neighbouring word. It reads the text without changing
 * it; the caller applies the edit.
 */
#include "core/wordops.hpp"

#include <algorithm>
#include <string>

#include "core/completion.hpp"

namespace quarn::core {
namespace {

using linecraft::CharCursor;
using linecraft::TextLine;

// The first position at or after `from` whose character is (or is not) a word character, or the
// end of the text.
[[nodiscard]] std::size_t run_end(const TextLine& text, std::size_t from, bool word) {
    CharCursor cursor(text, from);
    while (!cursor.at_end() && is_word_char(cursor.get()) == word) cursor.next();
    return cursor.pos();
}

// The start of the run of (non-)word characters that ends at `to`.
[[nodiscard]] std::size_t run_start(const TextLine& text, std::size_t to, bool word) {
    CharCursor cursor(text, to);
    while (!cursor.at_start() && is_word_char(cursor.get_before()) == word) cursor.prev();
    return cursor.pos();
}

}  // namespace

std::optional<WordSwap> swap(const TextLine& text, std::size_t a, std::size_t b,
                             SwapDirection direction) {
    const std::size_t count = text.char_count();
    // Clamped before the selection test, so a caret and anchor that both lie past the end count as
    // no selection.
    std::size_t start = std::min({a, b, count});
    std::size_t end = std::min(std::max(a, b), count);
    const bool selection = start != end;
    const std::size_t caret = std::min(a, count);
    if (!selection) {
        start = run_start(text, caret, true);
        end = run_end(text, caret, true);
        if (start == end) return std::nullopt;
    }
    // The moving range's new start; the caret keeps its offset in it.
    std::size_t moved_start = 0;
    TextEdit edit;
    switch (direction) {
        case SwapDirection::Right: {
            const std::size_t gap_end = run_end(text, end, false);
            // Only separators are left up to the end. Otherwise a word character stands at
            // gap_end, so the neighbour is never empty.
            if (gap_end == count) return std::nullopt;
            const std::size_t word_end = run_end(text, gap_end, true);
            std::string exchanged = text.text_range(gap_end, word_end);
            exchanged += text.text_range(end, gap_end);
            exchanged += text.text_range(start, end);
            // In "aaa bb, cc ddd" with the caret at 5, the range is 4 to 6, the gap ends at 8 and
            // the neighbour at 10. The new text is "cc, bb", "bb" starts at 4 + (10 - 6) = 8, and
            // the caret lands at 8 + (5 - 4) = 9.
            moved_start = start + (word_end - end);
            edit = TextEdit{start, word_end, std::move(exchanged), 0};
            break;
        }
        case SwapDirection::Left: {
            const std::size_t gap_start = run_start(text, start, false);
            if (gap_start == 0) return std::nullopt;
            const std::size_t word_start = run_start(text, gap_start, true);
            std::string exchanged = text.text_range(start, end);
            exchanged += text.text_range(gap_start, start);
            exchanged += text.text_range(word_start, gap_start);
            // Going left, the moving range takes over the place where the neighbour began.
            moved_start = word_start;
            edit = TextEdit{word_start, end, std::move(exchanged), 0};
            break;
        }
    }
    WordSwap result;
    if (selection) {
        result.start = moved_start;
        result.end = moved_start + (end - start);
    } else {
        result.start = result.end = moved_start + (caret - start);
    }
    // Both branches leave the position at 0 because it is known only now; it has to be set before
    // the edit is moved into the result.
    edit.position = result.end;
    result.edit = std::move(edit);
    return result;
}

}  // namespace quarn::core
