#pragma once
// Word swap: the word at a caret (or the selected text) exchanged with the next or the previous
// word. Words are the maximal runs of is_word_char; everything else, line feeds included, is the
// gap between them, which stays in the middle ("a, b" becomes "b, a"). The answer is a local edit
// over the two words and the gap; the text keeps its characters, only rearranged.

#include <cstddef>
#include <optional>

#include "core/edits.hpp"
#include "linecraft/text_line.hpp"

namespace quarn::core {

enum class SwapDirection { Left, Right };

struct WordSwap {
    TextEdit edit;  // its position is `end`
    // The caret's new bounds: without a selection both are its new position (its offset in the
    // moved word, from that word's new start); with one, the moved text's new bounds.
    std::size_t start = 0;
    std::size_t end = 0;
};

// `a` and `b` are a caret's position and anchor (equal without a selection), each clamped to the
// text. Without a selection the moving range is the word touching the caret (the runs of word
// characters just before and from it); a selection is used as it is, even when it ends inside a
// word (the rest of that word is then the next word, across an empty gap). Nothing when no word
// touches the caret or no word lies beyond the gap in that direction.
// Cost: O(log n + characters of the two words and the gap).
[[nodiscard]] std::optional<WordSwap> swap(const linecraft::TextLine& text, std::size_t a,
                                           std::size_t b, SwapDirection direction);

}  // namespace quarn::core
