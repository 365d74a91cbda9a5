#pragma once
// The ranges that the screen layers onto the text and that the tokenizer and the searches
// produce. Character ranges are positions (characters); syntax spans are the one exception and
// count bytes of the UTF-8 text, since the tokenizer scans bytes.

#include <cstddef>
#include <cstdint>

#include "linecraft/selection.hpp"

namespace quarn::core {

// Half-open [start, end) of character positions; the one range type of selections, search
// matches and highlights.
using CharRange = linecraft::CharRange;

// The kind of a highlighted stretch of text, in the order of its colour table.
enum class Class : std::uint8_t { Comment, String, Keyword, Type, Number };

// A classified half-open byte range of the document text.
struct SyntaxSpan {
    std::size_t start_byte = 0;
    std::size_t end_byte = 0;
    Class kind = Class::Comment;
    friend bool operator==(const SyntaxSpan&, const SyntaxSpan&) = default;
};

}  // namespace quarn::core
