/*
 * Turns the text's partner look-up into ordered pairs, trying the character after the caret first.
 */
#include "core/brackets.hpp"

#include <algorithm>

namespace quarn::core {

std::optional<BracketPair> bracket_at(const linecraft::TextLine& text, std::size_t position) {
    const std::optional<std::size_t> partner = text.bracket_partner(position);
    if (!partner) return std::nullopt;
    return BracketPair{std::min(position, *partner), std::max(position, *partner)};
}

std::optional<BracketPair> find_matching_bracket(const linecraft::TextLine& text,
                                                 std::size_t position) {
    if (auto pair = bracket_at(text, position)) return pair;
    // At 0 no character stands before the caret, and position - 1 would wrap to a huge number.
    if (position == 0) return std::nullopt;
    return bracket_at(text, position - 1);
}

}  // namespace quarn::core
