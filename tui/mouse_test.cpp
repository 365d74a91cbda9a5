/*
 * Drives the mouse handling with made-up events and a hand-set clock, then compares the text with
 * its carets written inline. Most tests call the tab's handler directly; the last goes through the
 * layers, where the popup and the prompt can take a click first. Screen columns are two more than
 * text columns and screen rows one more than view rows, because of where the text area starts.
 */
#include "tui/mouse.hpp"

#include <gtest/gtest.h>

#include "tui/layers.hpp"
#include "tui/movement.hpp"
#include "tui/test_support.hpp"

namespace quarn::tui {
namespace {

using term::MouseButton;
using term::MouseEvent;
using term::MouseKind;
using testing::editor_with;
using testing::marked;
using testing::scroll_to_row;
using testing::top_row_number;

// The text area at (2, 1), 20 by 5: column 2 is the text's first column.
constexpr toolkit::Rect area{2, 1, 20, 5};

MouseEvent press(std::uint16_t column, std::uint16_t row, term::Modifiers mods = {}) {
    return MouseEvent{MouseKind::Press, MouseButton::Left, column, row, mods};
}

// Holds a tab sized to the area and the time of its last event. Time moves only by what a call
// passes, so an event without a delay happens at the same instant as the one before.
struct Clicker {
    explicit Clicker(Editor tab) : editor(std::move(tab)) {
        set_viewport(editor, area.width, area.height);
    }
    Editor editor;
    Clock::time_point now{};
    void at(const MouseEvent& event, std::chrono::nanoseconds later = {}) {
        now += later;
        handle_mouse(editor, event, area, now);
    }
};

TEST(Mouse, ClicksPlaceTheCaretBeyondLineEndsAndBelowTheLastRow) {
    Clicker c{editor_with("ab|\nlonger line\nxy")};
    // Column 10 is text column 8, cut back to the line's end at 2.
    c.at(press(10, 1));
    EXPECT_EQ(marked(c.editor), "ab|\nlonger line\nxy");
    c.at(press(4, 2), std::chrono::seconds(1));
    EXPECT_EQ(marked(c.editor), "ab\nlo|nger line\nxy");
    c.at(press(3, 5), std::chrono::seconds(1));  // below the last line
    EXPECT_EQ(marked(c.editor), "ab\nlonger line\nx|y");
    c.at(press(0, 1), std::chrono::seconds(1));  // the gutter: nothing
    EXPECT_EQ(marked(c.editor), "ab\nlonger line\nx|y");
}

TEST(Mouse, DoubleClickSelectsAWordAndTripleTheLineThenTheCycleRestarts) {
    Clicker c{editor_with("|foo_bar(1) ab  cd\nnext")};
    // One nanosecond short of the 400 ms window, the longest gap that still counts as a repeat.
    const auto quick = std::chrono::nanoseconds(399'999'999);
    c.at(press(6, 1));  // on the 'b'
    c.at(press(6, 1), quick);
    EXPECT_EQ(marked(c.editor), "^foo_bar|(1) ab  cd\nnext");
    // The third press selects the line with its line feed, so the caret lands at the start of the
    // next line.
    c.at(press(6, 1), quick);
    EXPECT_EQ(marked(c.editor), "^foo_bar(1) ab  cd\n|next");
    c.at(press(6, 1), quick);
    EXPECT_EQ(marked(c.editor), "foo_|bar(1) ab  cd\nnext");
    // On the '(': the word ends right there. Too slow, or elsewhere: single clicks.
    c.at(press(9, 1), std::chrono::seconds(1));
    c.at(press(9, 1), quick);
    EXPECT_EQ(marked(c.editor), "^foo_bar|(1) ab  cd\nnext");
    c.at(press(16, 1), std::chrono::seconds(1));  // the second of two spaces
    c.at(press(16, 1), quick);
    EXPECT_EQ(marked(c.editor), "foo_bar(1) ab | cd\nnext");
    // Exactly 400 ms is already too slow, as the gap must be less than the window.
    c.at(press(3, 2), std::chrono::milliseconds(400));
    c.at(press(3, 2), std::chrono::milliseconds(400));
    EXPECT_EQ(marked(c.editor), "foo_bar(1) ab  cd\nn|ext");
}

TEST(Mouse, AltClickAddsPrimaryCaretsAndDragSelects) {
    Clicker c{editor_with("|one two\nthree")};
    c.at(press(4, 1, testing::alt));
    c.at(press(3, 2, testing::alt));
    EXPECT_EQ(c.editor.carets.size(), 3U);
    // The first line takes eight positions with its line feed, so column 1 of the second is 8 + 1
    // = 9.
    EXPECT_EQ(c.editor.primary_position(), 9U);
    // A press without Alt replaces all three carets with one.
    c.at(press(4, 1), std::chrono::seconds(1));
    c.at(MouseEvent{MouseKind::Drag, MouseButton::Left, 9, 1, {}});
    EXPECT_EQ(marked(c.editor), "on^e two|\nthree");
    c.at(MouseEvent{MouseKind::Drag, MouseButton::Left, 2, 1, {}});  // back across the click
    EXPECT_EQ(marked(c.editor), "|on^e two\nthree");
}

TEST(Mouse, WheelScrollsWithinTheRows) {
    std::string text;
    for (int i = 0; i < 9; ++i) text += "l\n";  // ten rows
    Clicker c{editor_with(text)};
    c.editor.soft_wrap = false;
    // Three rows down from 8 would be 11, past the last row 9; three up from 2 would pass row 0.
    // Both stop at the edge.
    scroll_to_row(c.editor, 8);
    c.at(MouseEvent{.kind = MouseKind::WheelDown});
    EXPECT_EQ(top_row_number(c.editor), 9U);
    scroll_to_row(c.editor, 2);
    c.at(MouseEvent{.kind = MouseKind::WheelUp});
    EXPECT_EQ(top_row_number(c.editor), 0U);
}

TEST(Mouse, CtrlClickOpensCompletionAndAPromptTakesEveryClick) {
    testing::TestApp t({"alpha alp|"});
    set_viewport(t.tab(), area.width, area.height);
    Hits hits;
    hits.text_area = area;
    Context context = t.context();
    // Column 9 is position 7, inside the second word; accepting the candidate below replaces that
    // whole word.
    route_mouse(context, press(9, 1, testing::ctrl), hits);
    EXPECT_EQ(t.tab().completion.candidates, (std::vector<core::Candidate>{{"alpha", 1}}));
    EXPECT_TRUE(t.tab().completion.visible);
    hits.completion_hits.push_back(CompletionHit{{10, 2, 8, 1}, 0});
    route_mouse(context, press(12, 2), hits);
    EXPECT_EQ(marked(t.tab()), "alpha alpha|");

    // Without the prompt this press would move the caret to position 1.
    t.tab().prompt = InputPrompt{.kind = PromptKind::Find};
    route_mouse(context, press(3, 1), hits);
    EXPECT_EQ(marked(t.tab()), "alpha alpha|");
}

}  // namespace
}  // namespace quarn::tui
