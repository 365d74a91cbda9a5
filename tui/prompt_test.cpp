/*
 * Checks the prompt from single text edits up to the drawn screen. The tables of cases call
 * InputPrompt's methods and trim_prefix directly; the other tests send keys to a TestApp, and the
 * box tests then render the interface into a buffer and compare cells and cursor. prompt_with and
 * show are counterparts that write the cursor as a bar inside the text, so one string states both
 * text and position. Within a test the key presses build on the state left by the earlier ones, so
 * their order matters.
 */
#include "tui/prompt.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "linecraft/unicode.hpp"
#include "toolkit/test_print.hpp"
#include "tui/rows_view.hpp"
#include "tui/search.hpp"
#include "tui/test_support.hpp"
#include "tui/ui.hpp"

namespace quarn::tui {
namespace {

using term::KeyCode;
using testing::ch;
using testing::ctrl;
using testing::key;
using testing::TestApp;
using toolkit::Palette;
using toolkit::Position;

// A field written with its cursor as "|".
InputPrompt prompt_with(std::string_view marked) {
    // `marked` must contain a bar: with npos, bar + 1 wraps to 0 and the text would be taken
    // twice.
    const std::size_t bar = marked.find('|');
    InputPrompt prompt{
        .kind = PromptKind::Find,
        .input = std::string(marked.substr(0, bar)) + std::string(marked.substr(bar + 1))};
    // find gives a byte offset, but the cursor counts characters: for "é|a" the bar is at byte 2
    // and the cursor becomes 1.
    prompt.cursor = linecraft::utf8_char_count(marked.substr(0, bar));
    return prompt;
}

std::string show(const InputPrompt& prompt) {
    std::u32string wide = linecraft::to_u32(prompt.field());
    // Inserted into the UTF-32 text, where the cursor is a valid index as it stands. A cursor past
    // the end makes insert throw, so the case fails instead of showing a plausible string.
    wide.insert(prompt.cursor, 1, U'|');
    return linecraft::to_utf8(wide);
}

TEST(InputPrompt, EditsAndStepsByCharacterAndWord) {
    using Op = void (*)(InputPrompt&);
    struct Case {
        std::string_view before;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        Op op;
        std::string_view after;
    };
    // The word cases fix where a word step stops. Backward it crosses spaces and the word before
    // them, so "foo  |" is emptied in one go. Forward from "|  foo.bar" it stops at 5, before the
    // dot, and the next step takes ".bar" whole and ends at 9. Deletions at an edge must leave
    // text and cursor unchanged.
    const Case cases[] = {
        {"foo  bar|", [](InputPrompt& p) { p.delete_chars(false, true); }, "foo  |"},
        {"foo  |", [](InputPrompt& p) { p.delete_chars(false, true); }, "|"},
        {"|ab", [](InputPrompt& p) { p.delete_chars(false, false); }, "|ab"},
        {"ab|", [](InputPrompt& p) { p.delete_chars(true, false); }, "ab|"},
        {"gr|öße", [](InputPrompt& p) { p.delete_chars(true, false); }, "gr|ße"},
        {"gr|öße x", [](InputPrompt& p) { p.delete_chars(true, true); }, "gr| x"},
        {"|  foo.bar", [](InputPrompt& p) { p.step(true, true); }, "  foo|.bar"},
        {"  foo|.bar", [](InputPrompt& p) { p.step(true, true); }, "  foo.bar|"},
        {"hel|lo", [](InputPrompt& p) { p.step(false, true); }, "|hello"},
        {"|a", [](InputPrompt& p) { p.step(false, true); }, "|a"},
        {"a-|b", [](InputPrompt& p) { p.step(false, true); }, "|a-b"},
        {"a|", [](InputPrompt& p) { p.step(true, false); }, "a|"},
        {"|é", [](InputPrompt& p) { p.step(true, false); }, "é|"},
        {"ab|c", [](InputPrompt& p) { p.move_to(std::numeric_limits<std::size_t>::max()); },
         "abc|"},
        {"a|b", [](InputPrompt& p) { p.insert(U'ß'); }, "aß|b"},
        {"a|b", [](InputPrompt& p) { p.insert(U'\x1b'); }, "a\x1b|b"},
        {"x|", [](InputPrompt& p) { p.insert_str("one\ntwo"); }, "xonetwo|"},
        {"|", [](InputPrompt& p) { p.insert_str("a\r\nb\t"); }, "a\rb\t|"},
        {"|",
         [](InputPrompt& p) {
             // Two literals, because a hex escape takes every hex digit that follows and would
             // swallow the "a". The invalid byte becomes one replacement character, so the cursor
             // ends at 2.
             p.insert_str(
                 "\xff"
                 "a");
         },
         "\uFFFDa|"},
    };
    for (const Case& c : cases) {
        InputPrompt prompt = prompt_with(c.before);
        c.op(prompt);
        // The starting text is added to a failure message, to tell which row of the table failed.
        EXPECT_EQ(show(prompt), c.after) << c.before;
    }
}

TEST(InputPrompt, UpAndDownSwitchReplaceFieldsOnly) {
    TestApp t({"|"});
    Editor& editor = t.tab();
    // Left puts the cursor at 1 in "ab", so that the check after Down can tell the end of the
    // field, 2, from a remembered position.
    t.press({ch(U'h', ctrl), ch(U'a'), ch(U'b'), key(KeyCode::Left), key(KeyCode::Up)});
    EXPECT_EQ(editor.prompt->active_field, 1u);
    t.press({ch(U'x')});
    EXPECT_EQ(editor.prompt->replacement, "x");
    t.press({key(KeyCode::Down)});
    EXPECT_EQ(editor.prompt->active_field, 0u);
    EXPECT_EQ(editor.prompt->cursor, 2u);  // the end of the field it returns to
    // Home and "c" turn "ab" into "cab"; Ctrl+S and PageDown after them must leave the text as it
    // is.
    t.press({key(KeyCode::Home), ch(U'c'), ch(U's', ctrl), key(KeyCode::PageDown)});
    EXPECT_EQ(editor.prompt->input, "cab");

    t.press({ch(U'f', ctrl)});  // a Ctrl key the prompt does not know is ignored
    EXPECT_EQ(editor.prompt->kind, PromptKind::Replace);
    // Called directly, since the key press above has just shown that Ctrl+F does not get through
    // an open prompt.
    open_find_prompt(editor, PromptKind::Find);  // as the menu does: replaces the prompt
    t.press({key(KeyCode::Up)});
    EXPECT_EQ(editor.prompt->kind, PromptKind::Find);
    EXPECT_EQ(editor.prompt->active_field, 0u);
    open_goto_line_prompt(editor);
    // Neither key has a search to act on here; the prompt must simply stay open.
    t.press({key(KeyCode::Tab), key(KeyCode::BackTab)});
    EXPECT_EQ(editor.prompt->kind, PromptKind::GotoLine);
}

TEST(TrimPrefix, KeepsTheLabelsEndBeforeAnEllipsis) {
    struct Case {
        std::string_view label, value;
        std::size_t width;
        std::string_view shown;
    };
    // In the third row the label has 10 characters and the value 4, so room is 10 - 4 - 1 = 5 and
    // "/user" is kept. The last row keeps 1 of 3 characters and has to cut at byte 3, not 2,
    // because "é" takes two bytes.
    const Case cases[] = {
        {"Find:    ", "abc", 12, "Find:    "},
        {"Find:    ", "abc", 11, "\u2026nd:    "},  // room 7: the last 7 characters
        {"/home/user", "file", 10, "\u2026/user"},
        {"/home/user", "a long value", 10, "\u2026"},  // no room at all
        {"", "anything long", 3, "\u2026"},
        {"é/ü", "x", 3, "\u2026ü"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trim_prefix(c.label, c.value, c.width), c.shown) << c.label << c.width;
    }
}

// What one rendering leaves behind; the cursor is copied out of the frame, which does not outlive
// draw.
struct Drawn {
    toolkit::Buffer buffer;
    std::optional<Position> cursor;
};

Drawn draw(TestApp& t, std::uint16_t width, std::uint16_t height) {
    Drawn drawn{toolkit::Buffer(toolkit::Rect{0, 0, width, height}), std::nullopt};
    toolkit::Frame frame(drawn.buffer);
    Context context = t.context();
    (void)render(frame, context, {"x"});  // one tab: no click map to keep
    drawn.cursor = frame.cursor();
    return drawn;
}

// Takes the row before the column, while cell takes the column first. `width` counts cells, so a
// border character counts as one although it has several bytes in UTF-8.
std::string row_text(const toolkit::Buffer& buffer, std::uint16_t y, std::uint16_t x,
                     std::uint16_t width) {
    std::u32string text;
    for (std::uint16_t i = 0; i < width; ++i) text += buffer.cell(x + i, y).symbol;
    return linecraft::to_utf8(text);
}

TEST(PromptBox, CentredWithItsTitleFieldsAndCursor) {
    TestApp t({"|"});
    // Left moves the cursor to 2. The box starts at column (80 - 46) / 2 = 17 and its text at 18,
    // so the cursor is expected at column 20.
    t.press({ch(U'f', ctrl), ch(U'a'), ch(U'b'), ch(U'c'), key(KeyCode::Left)});
    Drawn drawn = draw(t, 80, 24);
    // Width: the title (42) + 4; three rows, centred on the whole screen.
    EXPECT_EQ(row_text(drawn.buffer, 10, 17, 46), "┌Find (Tab next, Enter confirm, Esc cancel)──┐");
    EXPECT_EQ(row_text(drawn.buffer, 11, 17, 46), "│abc" + std::string(41, ' ') + "│");
    EXPECT_EQ(row_text(drawn.buffer, 12, 17, 2), "└─");
    EXPECT_EQ(drawn.cursor, (Position{20, 11}));

    // Down moves to the replacement before "y" is typed. The text starts at column 14, the label
    // takes 9 and the cursor is at 1, which gives column 24 on the second field's row.
    t.press({key(KeyCode::Esc), ch(U'h', ctrl), ch(U'x'), key(KeyCode::Down), ch(U'y')});
    drawn = draw(t, 80, 24);
    EXPECT_EQ(row_text(drawn.buffer, 11, 13, 12), "│Find:    x ");
    EXPECT_EQ(row_text(drawn.buffer, 12, 13, 12), "│Replace: y ");
    EXPECT_EQ(drawn.cursor, (Position{24, 12}));

    // A value wider than the box: the empty label becomes "…", the value runs to the edge and
    // the cursor stays inside the box.
    t.press({key(KeyCode::Esc), ch(U'i', ctrl)});
    // 40 digits are more than the 28 columns inside a 30-column box: one goes to the "…" and 27
    // show digits.
    for (int i = 0; i < 40; ++i) t.press({ch(U'7')});
    drawn = draw(t, 30, 10);
    EXPECT_EQ(row_text(drawn.buffer, 3, 0, 30), "┌Go to line──────────────────┐");
    EXPECT_EQ(row_text(drawn.buffer, 4, 0, 30), "│…" + std::string(27, '7') + "│");
    EXPECT_EQ(drawn.cursor, (Position{28, 4}));
}

TEST(PromptBox, SearchHitsAreBlackOnYellowAndTheBracketPairGrey) {
    // The occurrences differ in case, so the check on "AB" also shows that typing "ab" finds it.
    TestApp t({"(ab) x AB|\n"});
    t.press({ch(U'f', ctrl), ch(U'a'), ch(U'b'), key(KeyCode::Enter)});  // wraps to the first
    Drawn drawn = draw(t, 40, 10);
    const toolkit::Buffer& b = drawn.buffer;
    const toolkit::Style hit{.fg = Palette::Black, .bg = Palette::Yellow};
    // Row 1: gutter "1 ", then the text; "ab" is selected (blue wins), "AB" is an occurrence.
    EXPECT_EQ(b.cell(3, 1).style.bg, Palette::Blue);
    // The gutter takes columns 0 and 1, so character i of the line is in column i + 2: "AB", at 7
    // and 8, is in columns 9 and 10. Column 8 is the space before it and keeps the line's own
    // background.
    EXPECT_EQ(b.cell(9, 1).style, hit);
    EXPECT_EQ(b.cell(10, 1).style, hit);
    EXPECT_EQ(b.cell(8, 1).style.bg, bar_grey);

    // Replacing the carets drops the selection. The brackets at characters 0 and 3 are in columns
    // 2 and 5, and the "a" between them must be back on the line's plain background.
    t.tab().carets = {core::primary_caret_at(4)};  // just after ')'
    drawn = draw(t, 40, 10);
    EXPECT_EQ(drawn.buffer.cell(2, 1).style.bg, bracket_grey);
    EXPECT_EQ(drawn.buffer.cell(5, 1).style.bg, bracket_grey);
    EXPECT_EQ(drawn.buffer.cell(3, 1).style.bg, bar_grey);
}

}  // namespace
}  // namespace quarn::tui
