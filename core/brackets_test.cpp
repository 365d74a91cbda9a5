/*
 * Pins down which bracket wins around a caret and that positions count characters, not bytes, both
 * in short literals and in a text of about 120 KB.
 */
#include "core/brackets.hpp"

#include <gtest/gtest.h>

namespace quarn::core {
namespace {

using linecraft::TextLine;

TEST(FindMatchingBracket, AfterOrBeforeTheCaretAndOnlyItsOwnKind) {
    struct Case {
        std::string_view text;
        std::size_t caret;
        std::optional<BracketPair> pair;
    };
    // A caret of 1 in ")(" tries the '(' at 1, then the ')' at 0. A caret of 9 in "()" lies past
    // the end, and neither 9 nor 8 holds a bracket.
    const Case cases[] = {
        {"f(x)", 4, BracketPair{1, 3}},  // right after ')'
        {"f(x)", 1, BracketPair{1, 3}},  // right before '('
        {"f(x)", 2, BracketPair{1, 3}},  // after '(': the character before the caret
        {"f(x)", 0, std::nullopt},
        {")(", 1, std::nullopt},  // neither has a partner
        {"{ ( } )", 0, BracketPair{0, 4}},
        {"{ ( } )", 2, BracketPair{2, 6}},
        {"( [ )", 0, BracketPair{0, 4}},
        {"((a)(b))", 0, BracketPair{0, 7}},
        {"((a)(b))", 8, BracketPair{0, 7}},
        {"ab(", 3, std::nullopt},  // unmatched at the end
        {"é(ü)ö", 1, BracketPair{1, 3}},
        {"<a>\"b\"", 0, std::nullopt},  // angle brackets and quotes are no brackets
        {"", 0, std::nullopt},
        {"()", 9, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_matching_bracket(TextLine::from_string(std::string(c.text)), c.caret),
                  c.pair)
            << c.text << " @" << c.caret;
    }
}

TEST(BracketAt, PartnerFarAwayAcrossChunks) {
    std::string text = "[";
    for (int i = 0; i < 20000; ++i) text += "ä[x]\n";
    text += "]";
    const TextLine line = TextLine::from_string(text);
    // Each round adds 5 characters in 6 bytes, so `last` is 20000 * 5 + 1 = 100001; an index taken
    // from the byte size would lie past the end.
    const std::size_t last = line.char_count() - 1;
    EXPECT_EQ(bracket_at(line, 0), (BracketPair{0, last}));
    EXPECT_EQ(bracket_at(line, last), (BracketPair{0, last}));
    EXPECT_EQ(bracket_at(line, 2), (BracketPair{2, 4}));
}

}  // namespace
}  // namespace quarn::core
