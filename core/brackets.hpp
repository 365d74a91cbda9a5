#pragma once
// The bracket pair the screen marks around the primary caret. Pairs are '(' ')', '[' ']' and
// '{' '}'; only the kind of the bracket at hand is counted, so in "( [ )" the '(' pairs with the
// ')'. Brackets inside strings and comments count like all others. There is no scan limit: a
// partner gigabytes away is found, by stepping over whole parts of the text whose brackets
// balance (TextLine::bracket_partner).

#include <cstddef>
#include <optional>
#include <utility>

#include "linecraft/text_line.hpp"

namespace quarn::core {

// (opening, closing) positions.
using BracketPair = std::pair<std::size_t, std::size_t>;

// The pair when the character at `position` is a bracket with a partner: an opening bracket
// looks right for its partner, a closing one left, counting nesting of its own kind only.
// Cost: O(log n) once the text between has been measured (see TextLine::bracket_partner).
[[nodiscard]] std::optional<BracketPair> bracket_at(const linecraft::TextLine& text,
                                                    std::size_t position);
// The caret stands before the character at `position`: that character's pair wins; otherwise
// the pair of the character before the caret.
[[nodiscard]] std::optional<BracketPair> find_matching_bracket(const linecraft::TextLine& text,
                                                               std::size_t position);

}  // namespace quarn::core
