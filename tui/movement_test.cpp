/*
 * Checks caret movement, paging, view scrolling, click mapping and screen rows on editors built
 * from short marked texts. The smaller tests are mostly tables whose rows give a starting state, a
 * step and the expected outcome. They set wrapping, width, height and carets straight on the
 * editor, and a new view size or caret shows in the top row once set_viewport runs, as it would at
 * a frame. The later tests compare the lazily examined rows with a whole list from core::rows,
 * made afresh from the same text. The last one replays random input against a plain model that
 * keeps the top row as a number.
 */
#include "tui/movement.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tui/editing.hpp"
#include "tui/mouse.hpp"
#include "tui/test_support.hpp"

namespace quarn::core {

// Sits in the namespace of RowPlace because GoogleTest finds PrintTo by argument-dependent lookup.
// Without it a failed comparison of places would print raw bytes instead of line and row.
void PrintTo(const RowPlace& place, std::ostream* os) {
    *os << "line " << place.line << " row " << place.row;
}

}  // namespace quarn::core

namespace quarn::tui {
namespace {

using testing::editor_with;
using testing::marked;
using testing::scroll_to_row;
using testing::top_row_number;

using Move = void (*)(Editor&);

// Goes through screen_rows on each call, so the list reflects the width, wrapping and text the
// editor has at that moment, including changes a test made behind the editor's back.
std::vector<core::Row> all_rows(Editor& editor) {
    // The huge count stands for "to the end"; rows stops at the last row that exists.
    return screen_rows(editor).rows(0, std::numeric_limits<std::size_t>::max());
}

// Texts are written with their carets inline ("|" position, "^" anchor); `moves` run in order.
struct MoveCase {
    std::string_view name;
    std::string_view before;
    // Cases with fewer than three moves leave the remaining pointers null, and the test loop skips
    // those.
    Move moves[3];
    std::string_view after;
    bool soft_wrap = false;
    // Matters for wrapped cases; WrappedLinesUnwrapped sets 10 with wrapping off to show that a
    // 20-character line then stays one row.
    std::size_t width = 80;
};

// These wrappers give each key the plain signature that Move needs, so the table can name it. The
// three flags of move_horizontal are backward, by_word and extend, in that order.
void left(Editor& e) { move_horizontal(e, true, false, false); }
void right(Editor& e) { move_horizontal(e, false, false, false); }
void shift_left(Editor& e) { move_horizontal(e, true, false, true); }
void shift_right(Editor& e) { move_horizontal(e, false, false, true); }
void word_left(Editor& e) { move_horizontal(e, true, true, false); }
void word_right(Editor& e) { move_horizontal(e, false, true, false); }
void shift_word_left(Editor& e) { move_horizontal(e, true, true, true); }
void shift_word_right(Editor& e) { move_horizontal(e, false, true, true); }
void up(Editor& e) { move_vertical(e, -1, false); }
void down(Editor& e) { move_vertical(e, 1, false); }
void shift_up(Editor& e) { move_vertical(e, -1, true); }
void shift_down(Editor& e) { move_vertical(e, 1, true); }
void home(Editor& e) { move_row_start(e, false); }
void end(Editor& e) { move_row_end(e, false); }
void shift_home(Editor& e) { move_row_start(e, true); }
void shift_end(Editor& e) { move_row_end(e, true); }
void doc_start(Editor& e) { move_document_start(e, false); }
void doc_end(Editor& e) { move_document_end(e, false); }
void shift_doc_start(Editor& e) { move_document_start(e, true); }
void shift_doc_end(Editor& e) { move_document_end(e, true); }

// Some cases worth tracing: in GoalColumnSurvivesShortLine the caret starts at column 10, is
// clamped to 3 on "abc", and lands on 10 again in the third line.
// EndOnWrappedRowStopsBeforeBreakSpace expects 9, since position 10 already begins the next row.
// In ShiftDocumentEndMergesFromOutermostAnchor the carets at 1 and 3 both extend to 4, and the
// merged selection keeps the anchor at 1.
const MoveCase move_cases[] = {
    // By character.
    {"LeftAtStartStays", "|abc", {left}, "|abc"},
    {"RightAtEndStays", "abc|", {right}, "abc|"},
    {"LeftCountsCharactersNotBytes", "aé|x", {left, left}, "|aéx"},
    {"LeftCollapsesForwardSelectionToStart", "abc^defgh|ij", {left}, "abc|defghij"},
    {"LeftCollapsesBackwardSelectionToStart", "abc|defgh^ij", {left}, "abc|defghij"},
    {"RightCollapsesSelectionToEnd", "abc|defgh^ij", {right}, "abcdefgh|ij"},
    {"WordLeftCollapsesSelectionToStart", "ab^c de|f", {word_left}, "ab|c def"},
    {"WordRightCollapsesSelectionToEnd", "ab|c de^f", {word_right}, "abc de|f"},
    {"ShiftLeftAtStartSetsAnchor", "|abc", {shift_left}, "^|abc"},
    {"EmptySelectionDoesNotCollapse", "|abc", {shift_left, right}, "a|bc"},
    {"ShiftRightKeepsAnchor", "a|bcd", {shift_right, shift_right}, "a^bc|d"},
    {"ShiftLeftShrinksSelection", "a^bc|d", {shift_left}, "a^b|cd"},
    // By word.
    {"WordRightCrossesOneRun", "|foo bar", {word_right}, "foo| bar"},
    {"WordRightCrossesSpacesWithNextRun", "foo| bar", {word_right}, "foo bar|"},
    {"WordLeftToRunStart", "foo bar|", {word_left}, "foo |bar"},
    {"ShiftWordRightSelects", "|foo bar", {shift_word_right}, "^foo| bar"},
    {"ShiftWordLeftKeepsAnchor", "foo bar^|", {shift_word_left, shift_word_left}, "|foo bar^"},
    // Vertical, one row per line.
    {"UpOnFirstRowGoesToStart", "ab|c\ndef", {up}, "|abc\ndef"},
    {"DownOnLastRowGoesToEnd", "abc\nd|ef", {down}, "abc\ndef|"},
    {"DownKeepsColumn", "ab|c\ndef", {down}, "abc\nde|f"},
    {"DownClampsToShorterLine", "abcd|e\nxy", {down}, "abcde\nxy|"},
    {"GoalColumnSurvivesShortLine",
     "0123456789|AB\nabc\n0123456789ABCDEF",
     {down, down},
     "0123456789AB\nabc\n0123456789|ABCDEF"},
    {"UpDownReturnsToColumn", "abc\nab|cdef", {up, down}, "abc\nab|cdef"},
    {"ShiftDownSelects", "ab|c\ndef", {shift_down}, "ab^c\nde|f"},
    {"ShiftUpOnFirstRowSelectsToStart", "ab|c", {shift_up}, "|ab^c"},
    // Vertical over wrapped rows (width 10: rows 0..10 and 10..20 of one line).
    {"WrappedDownStaysInLine", "abcd|efghijklmnopqrst", {down}, "abcdefghijklmn|opqrst", true, 10},
    {"WrappedUpStaysInLine", "abcdefghijklmn|opqrst", {up}, "abcd|efghijklmnopqrst", true, 10},
    {"WrappedLinesUnwrapped",
     "abcd|efghijklmnopqrst\nx",
     {down},
     "abcdefghijklmnopqrst\nx|",
     false,
     10},
    // Home and End on screen rows ("aaaa bbbb cccc" at width 10: rows 0..10 and 10..14).
    {"HomeToLineStart", "ab\ncd|e", {home}, "ab\n|cde"},
    {"EndToLineEnd", "a|b\ncde", {end}, "ab|\ncde"},
    {"EndOnWrappedRowStopsBeforeBreakSpace", "aa|aa bbbb cccc", {end}, "aaaa bbbb| cccc", true, 10},
    {"EndOnLastWrappedRowGoesToLineEnd", "aaaa bbbb c|ccc", {end}, "aaaa bbbb cccc|", true, 10},
    {"HomeOnWrappedRowGoesToRowStart", "aaaa bbbb cc|cc", {home}, "aaaa bbbb |cccc", true, 10},
    {"HomeIgnoresIndentation", "   ab|c", {home}, "|   abc"},
    {"ShiftEndSelects", "a|bc\nd", {shift_end}, "a^bc|\nd"},
    {"ShiftHomeKeepsAnchor", "ab^c|d", {shift_home}, "|ab^cd"},
    // Document ends.
    {"DocumentStart", "ab\nc|d", {doc_start}, "|ab\ncd"},
    {"DocumentEnd", "a|b\ncd", {doc_end}, "ab\ncd|"},
    {"ShiftDocumentStartSelects", "ab\nc|d", {shift_doc_start}, "|ab\nc^d"},
    {"DocumentEndDropsSelection", "a^b|\ncd", {doc_end}, "ab\ncd|"},
    {"DocumentEndMergesCarets", "a|b|\nc|d", {doc_end}, "ab\ncd|"},
    {"ShiftDocumentEndMergesFromOutermostAnchor", "a|bc|d", {shift_doc_end}, "a^bcd|"},
};

TEST(Movement, MovesCaretsAsTabulated) {
    for (const MoveCase& c : move_cases) {
        SCOPED_TRACE(c.name);
        Editor editor = editor_with(c.before);
        // Wrapping and width must be in place before the first move, because vertical moves, Home
        // and End work on the rows they produce.
        editor.soft_wrap = c.soft_wrap;
        editor.text_width = c.width;
        for (const Move move : c.moves) {
            if (move) move(editor);
        }
        // The caret marks are written back into the text, so one string comparison covers
        // positions, anchors and the number of carets left after merging.
        EXPECT_EQ(marked(editor), c.after);
    }
}

// The goal column is the column a vertical run aims for. The marked text can't show it, so this
// test reads the field directly.
TEST(Movement, VerticalSetsGoalAndOtherMovesClearIt) {
    Editor editor = editor_with("abcdef\nab\nabcdef");
    editor.text_width = 80;
    editor.carets = {Caret{5, std::nullopt, std::nullopt, true}};
    move_vertical(editor, 1, false);
    // Column 5 is clamped to 2 on "ab", yet the goal must still read 5; storing the clamped column
    // would make the way back up end at column 2.
    EXPECT_EQ(editor.carets[0].goal_column, std::optional<std::size_t>{5});
    move_vertical(editor, -1, false);
    EXPECT_EQ(editor.carets[0].goal_column, std::optional<std::size_t>{5});
    move_horizontal(editor, true, false, false);
    EXPECT_EQ(editor.carets[0].goal_column, std::nullopt);
    // Off the first row the caret goes to 0, yet keeps the goal for the way back.
    editor.carets = {Caret{4, std::nullopt, std::nullopt, true}};
    // Starting from column 4, the caret goes to 0, then to the end of "ab" (4 clamped to 2), then
    // to column 4 of the last line. Had the goal been replaced by 0 at the top, the first move
    // down would give "|ab".
    move_vertical(editor, -1, false);
    move_vertical(editor, 1, false);
    EXPECT_EQ(marked(editor), "abcdef\nab|\nabcdef");
    move_vertical(editor, 1, false);
    EXPECT_EQ(marked(editor), "abcdef\nab\nabcd|ef");
}

TEST(Movement, SealsEditGroupAndHidesPopup) {
    Editor editor = editor_with("ab|c");
    // Set to Typing just before the move, so that None afterwards shows the move sealed the group.
    editor.last_edit = EditKind::Typing;
    editor.completion = Completion{{{"abc", 1}}, 0, true, false};
    move_horizontal(editor, true, false, false);
    EXPECT_EQ(editor.last_edit, EditKind::None);
    EXPECT_FALSE(editor.completion.visible);
}

// Thirty one-character lines: row r holds line r.
std::string numbered_lines(std::size_t count) {
    std::string text;
    // The last line gets no newline, so the text has exactly `count` lines; a trailing newline
    // would add an empty one and shift every expected last page. Line r starts at position 2r.
    for (std::size_t i = 0; i < count; ++i) text += i + 1 < count ? "x\n" : "x";
    return text;
}

// The caret starts at column 0 of caret_line with top_row as the first visible row; lines and rows
// have the same numbers here because wrapping is off.
struct PageCase {
    std::string_view name;
    std::size_t caret_line, top_row;
    std::ptrdiff_t delta;
    std::size_t expected_line, expected_top;
};

// The view scrolls by the rows the caret really moved, not by delta. In
// DownNeverScrollsPastLastPage the caret can go only from 25 to 29, so the top would become 18 + 4
// = 22 and is held at 30 - 10 = 20. In UnmovedCaretDoesNotScroll the caret moves to the end of its
// own row, which is no row change.
constexpr PageCase page_cases[] = {
    {"DownScrollsByPage", 0, 0, 10, 10, 10},
    {"DownKeepsCaretOffsetInView", 3, 1, 10, 13, 11},
    {"DownNeverScrollsPastLastPage", 25, 18, 10, 29, 20},
    {"UpFromTopRowsGoesToStart", 5, 5, -10, 0, 0},
    {"UpScrollsByPage", 25, 20, -10, 15, 10},
    {"UnmovedCaretDoesNotScroll", 29, 20, 10, 29, 20},
};

TEST(MovePage, MovesCaretAndScrollsTheSameRows) {
    for (const PageCase& c : page_cases) {
        SCOPED_TRACE(c.name);
        Editor editor = editor_with(numbered_lines(30));
        editor.soft_wrap = false;
        // Set by hand because no set_viewport call precedes the page move, and the last page
        // depends on the height.
        editor.text_height = 10;
        editor.carets = {core::primary_caret_at(editor.text().position_of(c.caret_line, 0))};
        scroll_to_row(editor, c.top_row);
        move_page(editor, c.delta, false);
        EXPECT_EQ(editor.text().line_of(editor.primary_position()), c.expected_line);
        EXPECT_EQ(top_row_number(editor), c.expected_top);
    }
}

// The starting view and caret for one set_viewport call, and the top row it must choose.
struct ViewportCase {
    std::string_view name;
    std::size_t height, top_row, caret_line, expected_top;
};

// The margin below the caret is min(3, (height - 1) / 2); moving up puts the caret on the top row.
constexpr ViewportCase viewport_cases[] = {
    {"Height5KeepsTwoBelow", 5, 0, 3, 1},
    {"Height5NoScrollWithRoom", 5, 0, 2, 0},
    {"Height1KeepsNone", 1, 0, 3, 3},
    {"Height1CaretOnTopRow", 1, 3, 3, 3},
    {"Height20KeepsThree", 20, 0, 17, 1},
    {"Height20NoScrollWithRoom", 20, 0, 16, 0},
    {"CaretAboveViewBecomesTopRow", 5, 10, 4, 4},
    {"FarBelowScrollsToCaret", 5, 0, 25, 23},
};

// With the caret on row r, the view scrolls down when r + margin reaches top + height, and the new
// top is r + margin - height + 1. For Height5KeepsTwoBelow the margin is 2, 3 + 2 reaches 5, and
// the top becomes 1. With the caret on row 2 the sum is 4, so the view stays.
TEST(SetViewport, KeepsMarginBelowCaret) {
    for (const ViewportCase& c : viewport_cases) {
        SCOPED_TRACE(c.name);
        Editor editor = editor_with(numbered_lines(30));
        editor.soft_wrap = false;
        scroll_to_row(editor, c.top_row);
        editor.carets = {core::primary_caret_at(editor.text().position_of(c.caret_line, 0))};
        set_viewport(editor, 40, c.height);
        EXPECT_EQ(top_row_number(editor), c.expected_top);
        EXPECT_EQ(editor.text_height, c.height);
    }
}

TEST(SetViewport, WheelScrolledViewStaysWhileCaretRests) {
    Editor editor = editor_with(numbered_lines(30));
    editor.carets = {core::primary_caret_at(editor.text().position_of(20, 0))};
    set_viewport(editor, 40, 10);
    // The margin is min(3, 9 / 2) = 3, so the top is 20 + 3 - 10 + 1 = 14.
    EXPECT_EQ(top_row_number(editor), 14u);
    scroll_to_row(editor, 0);  // the wheel
    // Same size and same caret as in the call before, so there is no reason to follow and the
    // scrolled view must survive the frame.
    set_viewport(editor, 40, 10);
    EXPECT_EQ(top_row_number(editor), 0u);
    move_vertical(editor, 1, false);
    set_viewport(editor, 40, 10);
    // The caret moved to row 21, which ends the rest: following starts from the wheel's top row 0
    // and gives 21 + 3 - 10 + 1 = 15.
    EXPECT_EQ(top_row_number(editor), 15u);
}

TEST(SetViewport, FollowsColumnOnlyWithoutWrapping) {
    Editor editor = editor_with(std::string(30, 'a') + "|");
    editor.soft_wrap = false;
    editor.carets = {core::primary_caret_at(25)};
    set_viewport(editor, 10, 5);
    // Column 25 has to be the last of ten visible columns, so the left edge is 25 - 10 + 1 = 16.
    // There is no sideways margin like the one below the caret.
    EXPECT_EQ(editor.left_column, 16u);
    editor.carets = {core::primary_caret_at(3)};
    set_viewport(editor, 10, 5);
    // Column 3 lies left of the edge at 16, so it becomes the new left edge itself.
    EXPECT_EQ(editor.left_column, 3u);
    editor.soft_wrap = true;
    editor.carets = {core::primary_caret_at(28)};
    set_viewport(editor, 10, 5);
    // Wrapped rows fit the width, so the sideways offset left over from the unwrapped view must be
    // dropped or the rows would show cut off.
    EXPECT_EQ(editor.left_column, 0u);
    // Wrapped at 10, column 28 lies on the third row.
    EXPECT_EQ(top_row_number(editor), 0u);
}

// Lines of 0 to 70 characters and spaces: at a width of 20 many of them wrap, over up to four
// rows.
std::string uneven_lines(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        // Since 7 and 71 share no factor, the lengths run through all of 0 to 70 before repeating.
        // A space at every ninth place gives the wrapping somewhere to break.
        for (std::size_t k = 0; k < i * 7 % 71; ++k) text += k % 9 == 8 ? ' ' : 'a';
        // Every line ends in a newline, so the text closes with an empty line, and a caret at the
        // document end stands at column 0 of a row of its own.
        text += '\n';
    }
    return text;
}

// Half-open range: takes `first` up to but not including `end`. The caller must keep first <= end
// <= rows.size(), as nothing is clipped here.
std::vector<core::Row> rows_between(const std::vector<core::Row>& rows, std::size_t first,
                                    std::size_t end) {
    return {rows.begin() + static_cast<std::ptrdiff_t>(first),
            rows.begin() + static_cast<std::ptrdiff_t>(end)};
}

// The view asks about the rows near its top and the caret only: jumping to the end of a wrapped
// text, paging up and typing there leave the lines above unexamined, and show what the whole row
// list shows there.
TEST(SetViewport, TheEndShowsWithoutExaminingTheRowsAbove) {
    Editor editor = editor_with(uneven_lines(3000));
    // Sets the width and height first, so that the jump to the end already works with rows 20
    // wide.
    set_viewport(editor, 20, 10);
    move_document_end(editor, false);
    set_viewport(editor, 20, 10);
    // The reference list comes from core::rows and not from screen_rows, since asking the editor's
    // index for everything would examine the very rows that must stay unexamined.
    std::vector<core::Row> all = core::rows(editor.text(), 20, true);
    std::size_t n = all.size();
    // The caret's row is the last; the margin keeps the view three rows further down.
    EXPECT_EQ(screen_rows(editor).rows_from(editor.top_row, 10), rows_between(all, n - 7, n));

    // The caret goes from row n - 1 to n - 11 and the top from n - 7 to n - 17. The caret is then
    // at offset 6 with three rows below it, so the following frame leaves the view alone.
    move_page(editor, -10, false);
    set_viewport(editor, 20, 10);
    EXPECT_EQ(screen_rows(editor).rows_from(editor.top_row, 10), rows_between(all, n - 17, n - 7));

    move_page(editor, 10, false);
    // The 30 characters go into the empty last line and make two rows of 20 and 10. That adds one
    // row, which is why the reference list and n are computed again, and it leaves the caret at
    // column 10 of the last row.
    insert_text_all(editor, std::string(30, 'b'), EditKind::Typing);
    set_viewport(editor, 20, 10);
    all = core::rows(editor.text(), 20, true);
    n = all.size();
    EXPECT_EQ(screen_rows(editor).rows_from(editor.top_row, 10), rows_between(all, n - 7, n));
    EXPECT_EQ(caret_on_screen(editor, 10), (std::pair<std::size_t, std::size_t>{6, 10}));
    // 1500 lies far above all that the view showed, so this fails if one of the steps went through
    // the rows from the top.
    EXPECT_FALSE(editor.rows_index->examined(1500));
}

// Where the rows above the view are known, an edit above it keeps the top row's number, as it
// always has: a line that gains a row pushes the text at the top one row down.
TEST(SetViewport, AnEditAboveTheViewKeepsTheTopRowNumber) {
    Editor editor = editor_with("|" + uneven_lines(60));
    set_viewport(editor, 20, 5);
    scroll_to_row(editor, 30);
    const core::RowPlace before = editor.top_row;
    insert_text_all(editor, std::string(25, 'b'), EditKind::Typing);  // line 0 gains a row
    EXPECT_EQ(top_row_number(editor), 30u);
    EXPECT_NE(editor.top_row, before);
    EXPECT_EQ(screen_rows(editor).row_at(editor.top_row), core::rows(editor.text(), 20, true)[30]);

    // The top line itself loses the row the view starts on.
    const std::vector<core::Row> all = core::rows(editor.text(), 20, true);
    // Looks for the first row from 30 on that doesn't start its line, so that the view can begin
    // inside a wrapped line. The loop has no bound and relies on uneven_lines(60) having such a
    // row further down.
    std::size_t second = 30;
    while (all[second].start == 0) ++second;
    scroll_to_row(editor, second);
    linecraft::TextLine& text = editor.document.content().text;
    const std::size_t line_start = text.position_of(all[second].line, 0);
    // Empties the line but keeps its newline, leaving one row. The place the view held, a later
    // row of that line, no longer exists, and the same row number must now lead to a later line.
    text.remove_range(line_start, line_start + text.line_length(all[second].line));
    EXPECT_EQ(top_row_number(editor), second);
    EXPECT_EQ(screen_rows(editor).row_at(editor.top_row),
              core::rows(editor.text(), 20, true)[second]);
}

// The caret rests; only the layout changes under the view.
TEST(SetViewport, CaretRowShowsAgainAfterTheLayoutChanged) {
    // A 3x3 window and back: the top row chosen for the tiny rows lies past the text.
    std::string lines;
    for (int i = 0; i < 30; ++i) lines += "abcdefgh\n";
    Editor editor = editor_with(lines + "|");
    editor.carets = {core::primary_caret_at(editor.text().position_of(29, 2))};
    set_viewport(editor, 3, 3);
    ASSERT_GT(top_row_number(editor), 30u);
    set_viewport(editor, 40, 10);
    EXPECT_LE(top_row_number(editor), 29u);
    // Together with the check above this says that row 29, the caret's, lies within the ten
    // visible rows, without fixing which top row is chosen.
    EXPECT_GT(top_row_number(editor) + 10, 29u);
    EXPECT_TRUE(screen_rows(editor).row_at(editor.top_row));

    // Wrapping turned on with the caret at the end of a long line: its row is far below.
    Editor wide = editor_with("short\n" + std::string(400, 'a') + "|");
    wide.soft_wrap = false;
    set_viewport(wide, 40, 5);
    // Unwrapped there are two rows, and the caret's row 1 plus a margin of 2 stays inside a view
    // of 5.
    EXPECT_EQ(top_row_number(wide), 0u);
    wide.soft_wrap = true;
    set_viewport(wide, 40, 5);
    const std::size_t caret_row = 1 + 400 / 40;
    EXPECT_LE(top_row_number(wide), caret_row);
    EXPECT_GT(top_row_number(wide) + 5, caret_row);
    // And off again: the rows shrink back under the view.
    wide.soft_wrap = false;
    set_viewport(wide, 40, 5);
    EXPECT_LE(top_row_number(wide), 1u);
    // Without wrapping the caret is at column 400 of one long row, so the view has to move
    // sideways again to show it.
    EXPECT_GT(wide.left_column + 40, 400u);

    // A wheel-scrolled view that still shows the caret after a resize stays where it was.
    Editor wheel = editor_with(numbered_lines(30));
    wheel.carets = {core::primary_caret_at(wheel.text().position_of(12, 0))};
    set_viewport(wheel, 40, 10);
    scroll_to_row(wheel, 5);  // the wheel
    // The caret's row 12 is visible both before the resize (rows 5 to 14) and after it (rows 5 to
    // 16), so the new height alone must not move the view.
    set_viewport(wheel, 40, 12);
    EXPECT_EQ(top_row_number(wheel), 5u);
}

// A size of 0 is stored as 1. The margin takes 1 from an unsigned height, which would wrap around
// at 0. With height 1 the margin is 0 and the caret's row 1 becomes the top row.
TEST(SetViewport, ZeroSizeCountsAsOne) {
    Editor editor = editor_with("a\nb|");
    set_viewport(editor, 0, 0);
    EXPECT_EQ(editor.text_width, 1u);
    EXPECT_EQ(editor.text_height, 1u);
    EXPECT_EQ(top_row_number(editor), 1u);
}

// `column` and `row` are screen cells, not offsets into the area; `expected` is a character
// position in the whole text, or nothing outside the area.
struct ClickCase {
    std::string_view name;
    std::uint16_t column, row;
    std::size_t top_row, left_column;
    std::optional<std::size_t> expected;
};

// Text "abc\ndefgh\nij" in an area at (2, 1) of 20 by 5 cells.
constexpr ClickCase click_cases[] = {
    {"OnCharacter", 3, 2, 0, 0, 5},
    {"BeyondRowEndGoesToRowEnd", 15, 1, 0, 0, 3},
    {"BelowLastRowGoesToLastRow", 3, 5, 0, 0, 11},
    {"ScrolledDown", 2, 1, 1, 0, 4},
    {"ScrolledRight", 2, 2, 0, 2, 6},
    {"LeftOfArea", 1, 2, 0, 0, std::nullopt},
    {"RightOfArea", 22, 2, 0, 0, std::nullopt},
    {"BelowArea", 3, 6, 0, 0, std::nullopt},
};

// OnCharacter: cell (3, 2) less the area's corner (2, 1) is column 1 of row 1, and "defgh" starts
// at 4, giving 5. ScrolledRight adds the left column: 4 + 0 + 2 = 6. The area covers columns 2 to
// 21 and rows 1 to 5, so column 22 and row 6 are the first ones outside.
TEST(CursorAtScreen, MapsCellsToPositions) {
    for (const ClickCase& c : click_cases) {
        SCOPED_TRACE(c.name);
        Editor editor = editor_with("abc\ndefgh\nij");
        editor.soft_wrap = false;
        scroll_to_row(editor, c.top_row);
        editor.left_column = c.left_column;
        EXPECT_EQ(cursor_at_screen(editor, c.column, c.row, toolkit::Rect{2, 1, 20, 5}),
                  c.expected);
    }
}

TEST(CursorAtScreen, WrappedRowsMapToTheirLineColumns) {
    Editor editor = editor_with("aaaa bbbb cccc\nx");
    editor.soft_wrap = true;
    editor.text_width = 10;
    const toolkit::Rect area{0, 0, 10, 5};
    EXPECT_EQ(cursor_at_screen(editor, 1, 1, area), std::optional<std::size_t>{11});
    EXPECT_EQ(cursor_at_screen(editor, 9, 1, area), std::optional<std::size_t>{14});
    EXPECT_EQ(cursor_at_screen(editor, 0, 2, area), std::optional<std::size_t>{15});
}

// Each row is written as line, start and end, with the end exclusive. Width and wrapping are
// changed between calls with no other notice, so screen_rows itself has to see that its rows no
// longer fit.
TEST(Rows, FollowTextWidthAndWrapFlag) {
    Editor editor = editor_with("abcdef");
    editor.soft_wrap = true;
    editor.text_width = 4;
    EXPECT_EQ(all_rows(editor), (std::vector<core::Row>{{0, 0, 4}, {0, 4, 6}}));
    editor.text_width = 3;
    EXPECT_EQ(all_rows(editor), (std::vector<core::Row>{{0, 0, 3}, {0, 3, 6}}));
    editor.soft_wrap = false;
    EXPECT_EQ(all_rows(editor), (std::vector<core::Row>{{0, 0, 6}}));
    // An edit through the text itself must not leave stale rows behind.
    editor.document.content().text.insert(6, "\ngh");
    EXPECT_EQ(all_rows(editor), (std::vector<core::Row>{{0, 0, 6}, {1, 0, 2}}));
}

TEST(Rows, OlderCopyOfTheTextGetsItsOwnRows) {
    // Undo swaps an older copy of the text back in: the rows must be that copy's.
    Editor editor = editor_with("ab");
    editor.soft_wrap = false;
    const linecraft::TextLine older = editor.text();
    // Taken before the insertion, so the rows expected after the swap don't depend on how the
    // index handles the older text.
    const std::vector<core::Row> older_rows = all_rows(editor);
    editor.document.content().text.insert(2, "\ncd");
    EXPECT_EQ(all_rows(editor).size(), 2u);
    editor.document.content().text = older;
    EXPECT_EQ(all_rows(editor), older_rows);
    // A text built separately, with no edit leading to it from the one before, must also replace
    // the rows: three lines, three rows.
    editor.document.content().text = linecraft::TextLine::from_string("x\ny\nz");
    EXPECT_EQ(all_rows(editor).size(), 3u);
}

// Place of row `i` of a whole row list; past the end, on the last line.
core::RowPlace place_in(const std::vector<core::Row>& rows, std::size_t i) {
    if (i >= rows.size()) {
        const core::RowPlace last = place_in(rows, rows.size() - 1);
        return {last.line, last.row + (i - rows.size() + 1)};
    }
    std::size_t first = i;
    while (first > 0 && rows[first - 1].line == rows[i].line) --first;
    return {rows[i].line, i - first};
}

// The view by its rules for a top row number over the whole row list, made afresh at every step,
// against the view by places through random keys, wheel turns, clicks and edits. Edits run on rows
// all examined at the start; moves alone on rows examined only as far as the view asks.
TEST(SetViewport, PlacesKeepTheRulesOfTheRowNumbers) {
    constexpr std::size_t width = 12;
    constexpr std::size_t height = 6;
    constexpr toolkit::Rect area{0, 0, width, height};
    for (std::uint32_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Fixed seeds and plain remainders instead of library distributions give the same sequence
        // on each run, so the seed and step in a failure message are enough to replay it.
        std::mt19937 rng(seed);
        const bool edits = seed % 2 == 1;
        // Multiples of 4 are even, so the unwrapped runs are all runs without edits.
        const bool wrap = seed % 4 != 0;
        std::string start;
        for (int i = 0; i < 60; ++i) {
            for (std::size_t k = rng() % 40; k > 0; --k) start += "ab c"[rng() % 4];
            start += '\n';
        }
        Editor editor = editor_with(start);
        editor.soft_wrap = wrap;
        set_viewport(editor, width, height);
        // Counting the rows examines all of them, which the edit runs need: the top row's number
        // is kept across an edit above the view when the rows there are known.
        if (edits) (void)screen_rows(editor).row_count();
        std::size_t top = 0;
        std::pair<std::size_t, std::size_t> last_cursor{0, 0};
        Clock::time_point now{};
        for (int step = 0; step < 200; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const linecraft::TextLine& text = editor.text();
            const std::vector<core::Row> rows = core::rows(text, width, wrap);
            const std::size_t count = rows.size();
            // Gives the row and the offset within it for a character position, by way of its line
            // and column.
            const auto row_of = [&](std::size_t position) {
                const std::size_t line = text.line_of(position);
                return core::locate(rows, line, position - text.position_of(line, 0));
            };
            // Where move_vertical puts a caret, by the row list.
            const auto moved = [&](std::ptrdiff_t delta) {
                const auto [r, offset] = row_of(editor.primary_position());
                const std::size_t goal = editor.carets.front().goal_column.value_or(offset);
                if (delta < 0 && static_cast<std::size_t>(-delta) > r) return std::size_t{0};
                // A negative delta becomes a huge unsigned value and the addition wraps round to
                // the right row, 5 and -1 giving 4. The check before it makes sure the result
                // can't fall below row 0.
                const std::size_t t = r + static_cast<std::size_t>(delta);
                if (t >= count) return text.char_count();
                // The goal column is clamped to the length of the target row, not of the whole
                // line.
                return text.position_of(
                    rows[t].line, rows[t].start + std::min(rows[t].end - rows[t].start, goal));
            };
            const std::size_t old_row = row_of(editor.primary_position()).first;
            // Runs without edits draw from 0 to 7 and so can't reach the two editing cases.
            switch (rng() % (edits ? 10 : 8)) {
                case 0:
                case 1: {
                    const std::ptrdiff_t delta = rng() % 2 == 0 ? -1 : 1;
                    const std::size_t expected = moved(delta);
                    move_vertical(editor, delta, false);
                    ASSERT_EQ(editor.primary_position(), expected);
                    break;
                }
                case 2:
                case 3: {
                    const auto page =
                        static_cast<std::ptrdiff_t>(height) * (rng() % 2 == 0 ? 1 : -1);
                    const std::size_t expected = moved(page);
                    move_page(editor, page, false);
                    ASSERT_EQ(editor.primary_position(), expected);
                    const std::size_t new_row = row_of(editor.primary_position()).first;
                    // The model scrolls by the distance between the old and new rows, stopping at
                    // 0 and at the last full page. The cap belongs inside this branch: a page key
                    // that leaves the caret on its row must not pull back a view the wheel took
                    // past the last page.
                    if (new_row != old_row) {
                        const std::size_t scrolled =
                            new_row > old_row
                                ? top + (new_row - old_row)
                                : (top > old_row - new_row ? top - (old_row - new_row) : 0);
                        top = std::min(scrolled, count > height ? count - height : 0);
                    }
                    break;
                }
                case 4:
                case 5: {
                    const bool down = rng() % 2 == 0;
                    handle_mouse(editor,
                                 term::MouseEvent{.kind = down ? term::MouseKind::WheelDown
                                                               : term::MouseKind::WheelUp},
                                 area, now += std::chrono::seconds(1));
                    // The wheel moves three rows and may go on until the last row is at the top,
                    // further than a page key scrolls. The caret stays put, so the frame below
                    // leaves this top alone.
                    top = down ? std::min(top + 3, count - 1) : (top > 3 ? top - 3 : 0);
                    break;
                }
                case 6:
                    if (rng() % 2 == 0) {
                        move_document_end(editor, false);
                    } else {
                        move_document_start(editor, false);
                    }
                    break;
                case 7: {
                    const auto x = static_cast<std::uint16_t>(rng() % width);
                    const auto y = static_cast<std::uint16_t>(rng() % height);
                    // A cell below the last row counts as being on the last row; the next
                    // statement likewise holds a cell right of the text at the row's end.
                    const core::Row& under = rows[std::min(top + y, count - 1)];
                    const std::size_t expected = text.position_of(
                        under.line, std::min(under.end, under.start + editor.left_column + x));
                    ASSERT_EQ(cursor_at_screen(editor, x, y, area), expected);
                    // Placed by hand, so this case tests the mapping alone and gives the frame
                    // below a moved caret to follow.
                    editor.carets = {core::primary_caret_at(expected)};
                    break;
                }
                case 8:
                    if (rng() % 3 == 0) {
                        insert_newline(editor);
                    } else {
                        insert_text_all(editor, "x y", EditKind::Typing);
                    }
                    break;
                default:
                    delete_backward(editor);
                    break;
            }
            // The frame: the view follows the caret when it moved.
            const std::vector<core::Row> after = core::rows(editor.text(), width, wrap);
            const std::size_t position = editor.primary_position();
            const std::size_t line = editor.text().line_of(position);
            const std::pair cursor{line, position - editor.text().position_of(line, 0)};
            // Compares line and column with those of the previous frame, so the model follows only
            // when the caret's place differs, whichever key caused it.
            if (cursor != last_cursor) {
                last_cursor = cursor;
                const std::size_t r = core::locate(after, cursor.first, cursor.second).first;
                // For height 6 this is 2: with the top at 0, a caret on row 4 gives 4 + 2 >= 6 and
                // a new top of 1.
                const std::size_t margin = std::min<std::size_t>(3, (height - 1) / 2);
                if (r < top) {
                    top = r;
                } else if (r + margin >= top + height) {
                    top = r + margin - height + 1;
                }
            }
            set_viewport(editor, width, height);
            // `top` is turned into a place using the rows as they are after the step. Deletions
            // can leave the number past the end, and place_in has an answer for that too, so the
            // comparison still holds then.
            ASSERT_EQ(editor.top_row, place_in(after, top)) << "top row " << top;
        }
    }
}

}  // namespace
}  // namespace quarn::tui
