#pragma once
// Test support: texts with carets written inline, the one notation every caret test reads and
// writes. "|" is a caret's position and "^" its anchor, paired with the "|" right after it
// ("a^bc|d": anchor 1, position 3) or, when no "|" follows, with the "|" right before it
// ("a|bc^d": position 1, anchor 3). Positions count characters, not bytes. The last caret in
// the text is the primary one, as normalising a list without a primary caret makes it.

#include <string>
#include <string_view>
#include <vector>

#include "core/caret.hpp"
#include "linecraft/text_line.hpp"

namespace quarn::core::testing {

struct Marked {
    std::string text;
    // In text order, the last one primary; overlaps are kept as written. One primary caret at 0
    // when none is marked.
    std::vector<Caret> carets;
};

[[nodiscard]] Marked parse_marked(std::string_view marked);
// The text with the carets written back inline; carets outside the text fail the test.
[[nodiscard]] std::string show_marked(const linecraft::TextLine& text,
                                      const std::vector<Caret>& carets);

}  // namespace quarn::core::testing
