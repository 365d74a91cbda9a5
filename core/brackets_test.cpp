#include "core/brackets.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "core/background.hpp"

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

// The editor measures a snapshot on another thread while this one may already search the same
// parts (a bracket typed right after opening): both store what they measure in the parts the
// copies share, and every answer stays the one a plain scan gives. The thread sanitizer build
// runs this too.
TEST(BracketAt, AnswersStayRightWhileASnapshotIsMeasuredOnAnotherThread) {
    std::string text;
    while (text.size() < 300'000) text += "f(a[i], {b}) ; (( x )\n";
    const TextLine line = TextLine::from_string(text);
    Background<bool> measuring([snapshot = line](std::stop_token stop) {
        return snapshot.measure_parts(std::numeric_limits<std::size_t>::max(), stop);
    });
    // What a scan with a stack per kind pairs, for the first of each line's brackets.
    std::vector<std::size_t> open_round;
    std::vector<std::size_t> close_of(text.size(), 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(') open_round.push_back(i);
        if (text[i] == ')' && !open_round.empty()) {
            close_of[open_round.back()] = i;
            open_round.pop_back();
        }
    }
    for (std::size_t at = 1; at < text.size(); at += 4099) {
        const std::size_t open = text.find('(', at);
        if (open == std::string::npos) break;
        const std::optional<BracketPair> pair = bracket_at(line, open);
        if (close_of[open] == 0) {
            EXPECT_EQ(pair, std::nullopt) << "at " << open;
        } else {
            EXPECT_EQ(pair, (BracketPair{open, close_of[open]})) << "at " << open;
        }
    }
    EXPECT_EQ(measuring.take(), true);
    EXPECT_TRUE(line.measure_parts(0));
}

}  // namespace
}  // namespace quarn::core
