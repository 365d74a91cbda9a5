#pragma once
// Word completion's text functions. A word is a maximal run of word characters; the same rule
// drives the prompt's word steps and the word swap.

namespace quarn::core {

// Unicode alphanumeric (Alphabetic, or general category Nd, Nl or No) or the underscore. ASCII
// is decided without a table look-up. Cost: O(1).
[[nodiscard]] bool is_word_char(char32_t ch) noexcept;

}  // namespace quarn::core
