/*
 * Checks the commands that delete, move, swap and dedent lines or words at several carets at once.
 * Table cases write the text with its carets in it: | is a caret's position and ^ the other end of
 * its selection. run_cases builds an editor from that, applies the command, compares text and
 * carets in the same notation and then undoes. The last test uses random lines instead and
 * compares move_segment with a small model that works out where each line goes.
 */
#include "tui/line_editing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tui/editing.hpp"
#include "tui/test_support.hpp"

namespace quarn::tui {
namespace {

using core::MoveDirection;
using core::SegmentKind;
using core::SwapDirection;

std::string show(const Editor& editor) {
    return core::testing::show_marked(editor.text(), editor.carets);
}

// Both before and after carry the caret marks. The command is a std::function so that a plain
// function such as delete_line and a lambda with captured arguments fit the same table.
struct CommandCase {
    std::string_view name, before;
    std::function<void(Editor&)> command;
    std::string_view after;
};

// Runs each case, then checks that one undo gives the text back as it was.
void run_cases(std::span<const CommandCase> cases) {
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor = testing::editor_with(c.before);
        // Taken from the editor and not from c.before, which still holds the caret marks.
        const std::string before = editor.text().to_string();
        c.command(editor);
        EXPECT_EQ(show(editor), c.after);
        EXPECT_TRUE(core::carets_are_normal(editor.carets, editor.text().char_count()));
        EXPECT_EQ(editor.text().check_invariants(), std::nullopt);
        // A case whose command changes nothing passes through here too: with nothing to undo, the
        // text must simply stay. Only the text is compared afterwards, not the carets.
        undo(editor);
        EXPECT_EQ(editor.text().to_string(), before);
    }
}

// Captures by value, since the returned command runs long after this call has ended.
auto move(SegmentKind kind, MoveDirection direction) {
    return [=](Editor& editor) { move_segment(editor, kind, direction); };
}

TEST(DeleteLine, TakesTheLineOfEachCaretsPositionOnce) {
    // Only the line under a caret's position goes, so "a^\nb|\nc" loses b and keeps a. A last line
    // has no feed of its own and takes the one before it: "a\nb|" becomes "a|", not "a" with an
    // empty line after it.
    const CommandCase cases[] = {
        {"OnlyLineEmptiesTheText", "ab|c", delete_line, "|"},
        {"LastLineTakesTheFeedBefore", "a\nb|", delete_line, "a|"},
        {"EmptyLastLine", "a\n|", delete_line, "a|"},
        {"MiddleLine", "a\nb|\nc", delete_line, "a\n|c"},
        {"TwoCaretsOnOneLineDeleteItOnce", "a\nb|b|\nc", delete_line, "a\n|c"},
        {"SelectionDoesNotWiden", "a^\nb|\nc", delete_line, "a\n|c"},
        {"TheLastTwoLines", "a|\nb|", delete_line, "|"},
        {"EveryOtherLine", "1|\n2\n3|\n4", delete_line, "|2\n|4"},
        // A caret on line 1 and a selection from line 1 to line 3: each position's line goes.
        {"CaretsSharingAStartLineDeleteTheirOwnLines", "0\n1|x^y\n2\n3|\n4", delete_line,
         "0\n|2\n|4"},
    };
    run_cases(cases);
}

TEST(MoveSegmentAtCarets, EachBlockMovesOnceAndCaretsStayOnTheirText) {
    using enum SegmentKind;
    using enum MoveDirection;
    const CommandCase cases[] = {
        {"LineDown", "a|b\ncd", move(Line, Down), "cd\na|b"},
        {"FirstLineUpNothing", "a|b\ncd", move(Line, Up), "a|b\ncd"},
        {"TwoCaretsOnOneLineMoveIt", "a|b|\nc", move(Line, Down), "c\na|b|"},
        {"NeighbouringLinesUpTogether", "0\n1|\n2|\n3", move(Line, Up), "1|\n2|\n0\n3"},
        {"NeighbouringLinesDownTogether", "0\n1|\n2|\n3", move(Line, Down), "0\n3\n1|\n2|"},
        {"LinesApartEachPassTheirNeighbour", "0\n1|\n2\n3|\n4", move(Line, Up), "1|\n0\n3|\n2\n4"},
        {"TwoCaretsInOneParagraphMoveItOnce", "a|\nb|\n\nc", move(Paragraph, Down), "c\n\na|\nb|"},
        {"NeighbouringParagraphsUpTogether", "x\n\na|\n\nb|", move(Paragraph, Up), "a|\n\nb|\n\nx"},
        {"CaretOnABlankLineFollowsIt", "aa\n|\nb|", move(Paragraph, Up), "b|\n|\naa"},
        {"SectionAndItsSubsectionMoveOnce", "# A|\nx\n## A1\ny|\n# B\nz", move(Section, Down),
         "# B\nz\n# A|\nx\n## A1\ny|"},
        {"SelectionMovesItsLines", "1\n2^2\n3\n|4", move(Line, Down), "1\n4\n2^2\n3|"},
        {"SelectionKeepsItsDirection", "1\n2|2\n3^3\n4", move(Line, Up), "2|2\n3^3\n1\n4"},
    };
    run_cases(cases);
}

TEST(SwapWordAtCarets, EachCaretCarriesItsWord) {
    const auto right = [](Editor& editor) { swap_word(editor, SwapDirection::Right); };
    const auto left = [](Editor& editor) { swap_word(editor, SwapDirection::Left); };
    // With two carets each word passes its own neighbour: in "a| b c| d" a trades places with b
    // and c with d. A selection moves as one piece and comes back with its position at the end,
    // whichever way it pointed before.
    const CommandCase cases[] = {
        {"Right", "one tw|o three", right, "one three tw|o"},
        {"Left", "one tw|o three", left, "tw|o one three"},
        {"LastWordRightNothing", "one tw|o", right, "one tw|o"},
        {"TwoCarets", "a| b c| d", right, "b a| d c|"},
        {"SelectionComesBackForward", "|one two^ three", right, "three ^one two|"},
    };
    run_cases(cases);
}

TEST(DedentAtCarets, EachLineOnceByTheTabWidth) {
    // Up to one tab width of leading spaces goes, here four: five spaces leave one. A caret
    // standing inside the removed spaces ends at column 0.
    const CommandCase cases[] = {
        {"SixSpacesLoseFour", "      x|", dedent, "  x|"},
        {"TwoCaretsOnOneLine", "    a|b|", dedent, "a|b|"},
        {"CaretInsideTheSpacesGoesToLineStart", "  |  x", dedent, "|x"},
        {"TabLineUnchanged", "\tx|", dedent, "\tx|"},
        {"SelectionDropped", "    ^ab|", dedent, "ab|"},
        {"TwoLines", "  a|\n     b|", dedent, "a|\n b|"},
    };
    run_cases(cases);
}

TEST(DedentAtCarets, RepeatedUntilNothingIsLeft) {
    Editor editor = testing::editor_with("      x|");
    editor.tab_width = 4;
    // Six spaces become two, then none; the third call finds nothing to remove and must leave the
    // x alone.
    dedent(editor);
    dedent(editor);
    EXPECT_EQ(show(editor), "x|");
    dedent(editor);
    EXPECT_EQ(show(editor), "x|");
    editor.tab_width = 0;
    editor = testing::editor_with("  x|");
    // Has to follow the assignment of a new editor, which brings its own width. With width 0 there
    // is nothing to remove, so both spaces stay.
    editor.tab_width = 0;
    dedent(editor);
    EXPECT_EQ(show(editor), "  x|");
}

// Many carets on random lines: the runs of neighbouring caret lines move as blocks, each past the
// line beyond it, and every caret stays on its own line's text at its column.
TEST(MoveSegmentAtCarets, RunsOfCaretLinesMoveAsBlocksOnRandomTexts) {
    // Fixed seeds make the same texts on every run, and the trace names the seed of a failing one.
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const std::size_t count = 1 + rng() % 30;
        std::vector<std::string> lines;
        // Lines are zero to four copies of one letter, so empty lines occur and neighbours can be
        // told apart unless they are empty.
        for (std::size_t i = 0; i < count; ++i)
            lines.push_back(std::string(rng() % 5, static_cast<char>('a' + i % 26)));
        std::vector<bool> marked(count, false);
        // One to eight picks, which may hit the same line twice; at least one line is marked in
        // any case, so the caret list below is never empty.
        for (std::size_t k = rng() % 8 + 1; k > 0; --k) marked[rng() % count] = true;
        const bool down = rng() % 2 == 0;

        std::string joined;
        for (std::size_t i = 0; i < count; ++i) joined += (i ? "\n" : "") + lines[i];
        Editor editor = testing::editor_with("");
        editor.document.adopt(core::PlainText{linecraft::TextLine::from_string(joined), {}, {}});
        editor.carets.clear();
        std::vector<std::size_t> columns(count, 0);
        for (std::size_t i = 0; i < count; ++i) {
            if (!marked[i]) continue;
            // The + 1 lets the caret stand behind the last character, and keeps the divisor above
            // zero for an empty line.
            columns[i] = rng() % (lines[i].size() + 1);
            editor.carets.push_back(
                core::primary_caret_at(editor.text().position_of(i, columns[i])));
        }
        // Exactly one caret is primary, the last. This waits until all carets are in, because
        // push_back may move the elements and change their addresses.
        for (core::Caret& caret : editor.carets) caret.primary = &caret == &editor.carets.back();

        // The model: where each line goes.
        std::vector<std::size_t> order(count);  // order[new line] = old line
        std::iota(order.begin(), order.end(), std::size_t{0});
        for (std::size_t i = 0; i < count;) {
            if (!marked[i]) {
                ++i;
                continue;
            }
            // Finds the run [i, end) of neighbouring marked lines, which moves as one block.
            std::size_t end = i;
            while (end < count && marked[end]) ++end;
            if (down && end < count) {
                std::rotate(order.begin() + static_cast<std::ptrdiff_t>(i),
                            order.begin() + static_cast<std::ptrdiff_t>(end),
                            order.begin() + static_cast<std::ptrdiff_t>(end + 1));
            } else if (!down && i > 0) {
                std::rotate(order.begin() + static_cast<std::ptrdiff_t>(i - 1),
                            order.begin() + static_cast<std::ptrdiff_t>(i),
                            order.begin() + static_cast<std::ptrdiff_t>(end));
            }
            // At least one unmarked line lies between two runs, and each run trades only with the
            // one on its moving side, so the rotated ranges never overlap.
            i = end;
        }
        std::string expected;
        std::vector<core::Caret> expected_carets;
        for (std::size_t line = 0; line < count; ++line) {
            if (line > 0) expected += "\n";
            // Must come before the line's text is appended: expected.size() is then the offset
            // where the line starts.
            if (marked[order[line]]) {
                expected_carets.push_back(core::primary_caret_at(
                    expected.size() + columns[order[line]]));  // ASCII: bytes = chars
            }
            expected += lines[order[line]];
        }
        move_segment(editor, SegmentKind::Line, down ? MoveDirection::Down : MoveDirection::Up);
        ASSERT_EQ(editor.text().to_string(), expected);
        // Asserted, not expected, because the loop below indexes both lists by the same number.
        ASSERT_EQ(editor.carets.size(), expected_carets.size());
        for (std::size_t i = 0; i < expected_carets.size(); ++i) {
            EXPECT_EQ(editor.carets[i].position, expected_carets[i].position);
        }
    }
}

}  // namespace
}  // namespace quarn::tui
