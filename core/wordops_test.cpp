/*
 * Tests swap() through marked text: swapped() parses the marks, applies the edit, moves the caret
 * to the returned bounds and writes the marks back, so one string comparison covers both text and
 * caret. A separate test checks the edit's own range, which the marked results cannot show.
 */
#include "core/wordops.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/test_support.hpp"
#include "linecraft/unicode.hpp"

namespace quarn::core {
namespace {

using linecraft::TextLine;

// The expected text carries the marks too, so a caret in the wrong place fails the case even when
// the words are right.
struct SwapCase {
    std::string_view name;
    std::string_view before;  // one caret, with or without a selection
    SwapDirection direction;
    std::string_view after;  // the same as before when nothing changes
};

// Applies the swap as the editor does: a selection comes back forward over the moved text.
std::string swapped(std::string_view marked, SwapDirection direction) {
    testing::Marked in = testing::parse_marked(marked);
    TextLine text = TextLine::from_string(in.text);
    Caret caret = in.carets.front();
    // The call is qualified because the variable being declared has the same name and already
    // hides the function here.
    const std::optional<WordSwap> swap =
        core::swap(text, caret.position, caret.anchor.value_or(caret.position), direction);
    if (!swap) return std::string(marked);
    (void)apply_edit(text, swap->edit);
    // A swap only rearranges characters, so their number must not change.
    EXPECT_EQ(text.char_count(), linecraft::utf8_char_count(in.text));
    EXPECT_EQ(swap->edit.position, swap->end);
    caret.position = swap->end;
    // The anchor goes to the start and the position to the end, whichever way the selection
    // pointed before.
    if (caret.anchor) caret.anchor = swap->start;
    return testing::show_marked(text, {caret});
}

TEST(WordSwap, ExchangesWithTheNeighbouringWord) {
    using enum SwapDirection;
    // In "o^ne tw|o three" the selection ends inside "two", so the gap is empty and the neighbour
    // is the remaining "o", which moves in front: "oo^ne tw| three".
    const SwapCase cases[] = {
        {"RightCarriesTheCaret", "one tw|o three", Right, "one three tw|o"},
        {"LeftCarriesTheCaret", "one tw|o three", Left, "tw|o one three"},
        {"LastWordRight", "one tw|o", Right, "one tw|o"},
        {"FirstWordLeft", "o|ne two", Left, "o|ne two"},
        {"LeadingSeparatorsOnlyLeft", "  o|ne two", Left, "  o|ne two"},
        {"NoWordTouchesTheCaret", "a  |  b", Right, "a  |  b"},
        {"CaretJustAfterAWordTakesIt", "ab| cd", Right, "cd ab|"},
        {"CaretJustBeforeAWordTakesIt", "ab |cd", Left, "|cd ab"},
        {"PunctuationGapStays", "x|.y", Right, "y.x|"},
        {"CommaGapStays", "a|, b", Right, "b, a|"},
        {"SelectionMovesAsItIs", "^one two| three", Right, "three ^one two|"},
        {"BackwardSelectionComesBackForward", "|one two^ three", Right, "three ^one two|"},
        {"SelectionEndingInsideAWord", "o^ne tw|o three", Right, "oo^ne tw| three"},
        {"UnderscoreAndDigitsAreWordCharacters", "fo|o_1 bar", Right, "bar fo|o_1"},
        {"AcrossLines", "a en|d\nnext b", Right, "a next\nen|d b"},
        {"NonAsciiWords", "éa| üb", Right, "üb éa|"},
        {"EmptyText", "|", Right, "|"},
    };
    for (const SwapCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(swapped(c.before, c.direction), c.after);
    }
}

TEST(WordSwap, TheEditSpansTheTwoWordsAndTheGapOnly) {
    const TextLine text = TextLine::from_string("aaa bb, cc ddd");
    const std::optional<WordSwap> swap = core::swap(text, 5, 5, SwapDirection::Right);
    ASSERT_TRUE(swap);
    // "aaa " and " ddd" stay outside the edit, which a replacement of the whole line would also
    // have left looking right.
    EXPECT_EQ(swap->edit, (TextEdit{4, 10, "cc, bb", 9}));
}

}  // namespace
}  // namespace quarn::core
