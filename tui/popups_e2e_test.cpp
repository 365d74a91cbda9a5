// The real program in a pseudo-terminal: the completion popup, the menus, the help screen and
// the mouse, as a user sees them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/keys.hpp"
#include "testing/pty_session.hpp"
#include "testing/sandbox.hpp"

namespace quarn::tui {
namespace {

namespace keys = quarn::testing::keys;
using quarn::testing::indexed;
using quarn::testing::PtySession;
using quarn::testing::SessionOptions;

// Starts the program on a t.txt holding `text`, or returns null. ASSERT macros need a void
// function, so each test checks the pointer itself before using it.
std::unique_ptr<PtySession> start_with(std::string_view text, std::uint16_t rows = 24) {
    auto sandbox = quarn::testing::sandbox_or_fail();
    if (!sandbox) return nullptr;
    EXPECT_TRUE(sandbox->write_file("t.txt", std::string(text)));
    return quarn::testing::start_or_fail(SessionOptions{
        .binary = QUARN_BINARY, .args = {"t.txt"}, .rows = rows, .sandbox = sandbox});
}

// (row, column) of the first cell showing `text`, or (-1, -1).
std::pair<int, int> find(const PtySession& q, std::string_view text) {
    const std::vector<std::string> screen = q.screen();
    for (std::size_t row = 0; row < screen.size(); ++row) {
        const std::size_t at = screen[row].find(text);
        if (at == std::string::npos) continue;
        int column = 0;  // cells, not bytes
        for (std::size_t i = 0; i < at; ++i) {
            // Skips UTF-8 continuation bytes, which have the form 10xxxxxx. In "    │alpha" the
            // word starts at byte 7 but in column 5, because the bar is three bytes and one cell.
            column += (static_cast<unsigned char>(screen[row][i]) & 0xC0U) != 0x80U;
        }
        return {static_cast<int>(row), column};
    }
    return {-1, -1};
}

bool shows(const PtySession& q, std::string_view text) { return find(q, text).first >= 0; }

TEST(EndToEndCompletion, TypingOffersWordsEnterTakesOneEscDismissesUntilTheNextKey) {
    auto q = start_with("alpha alpine beta\n");
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_text("alpine beta"));
    // Moves to the empty second line. Screen row n shows text line n here, so the typed text
    // appears in row 2 and the popup's words in rows 4 and 5.
    q->send(keys::nav(keys::Nav::Down));
    q->send(keys::text("al"));
    ASSERT_TRUE(q->wait_for_row(5, "    │alpine 1│"));
    EXPECT_EQ(q->row(4), "    │alpha  1│");
    // Column 5 is the first letter of the word, just right of the popup's border in column 4.
    EXPECT_EQ(q->cell(4, 5).bg, indexed(3));  // the selected row: black on yellow
    EXPECT_EQ(q->cell(4, 5).fg, indexed(0));
    q->send(keys::enter());
    // Waits for the word with its number to go, because "alpine" alone stays on screen in the
    // first line of the text.
    ASSERT_TRUE(q->wait_until([&] { return !shows(*q, "alpine 1"); }, "popup gone"));
    EXPECT_EQ(q->row(2), "2 alpha");
    q->send(keys::text(" al"));
    // The number beside alpha was 1 and is now 2, as the text holds the word twice since the
    // completion was taken.
    ASSERT_TRUE(q->wait_for_text("│alpha  2│"));
    q->send(keys::esc());
    ASSERT_TRUE(q->wait_until([&] { return !shows(*q, "alpha  2"); }, "popup dismissed"));
    EXPECT_EQ(q->row(2), "2 alpha al");
    // "alp" still matches both words, so the popup comes back after a single further key.
    q->send(keys::text("p"));
    ASSERT_TRUE(q->wait_for_text("│alpha  2│"));
}

TEST(EndToEndMenus, AltFOpensFileAtItsFirstEntryUpWrapsAndTheWrapMarkFlips) {
    auto q = start_with("text\n");
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_text("text"));
    q->send(keys::alt('f'));
    ASSERT_TRUE(q->wait_for_text("Reopen closed tab"));
    // The menu's entries fill rows 2 to 9, and the selected one is shown in reverse video.
    EXPECT_TRUE(q->cell(2, 1).reverse);
    EXPECT_FALSE(q->cell(9, 1).reverse);
    // Up on the first entry goes round to the last one.
    q->send(keys::nav(keys::Nav::Up));
    ASSERT_TRUE(q->wait_until([&] { return q->cell(9, 1).reverse; }, "Quit selected"));
    EXPECT_NE(q->row(9).find("Quit"), std::string::npos);
    EXPECT_FALSE(q->cell(2, 1).reverse);
    q->send(keys::esc());
    q->send(keys::alt('o'));
    ASSERT_TRUE(q->wait_for_text("[x] Wrap lines"));
    // Wrap lines is selected when the menu opens, so Enter flips it and closes the menu. The new
    // mark can be seen only by opening the menu again.
    q->send(keys::enter());
    ASSERT_TRUE(q->wait_until([&] { return !shows(*q, "Wrap lines"); }, "menu closed"));
    q->send(keys::alt('o'));
    ASSERT_TRUE(q->wait_for_text("[ ] Wrap lines"));
}

TEST(EndToEndHelp, TitleCountsTheLinesOnAShortTerminalAndTheWheelScrolls) {
    auto q = start_with("text\n", 12);  // a body of 9 rows: 7 lines seen
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_text("text"));
    q->send(keys::alt('h'));
    // The last line in view and the number of all lines, so a change to the length of the help
    // text changes the 37. One wheel step moves three lines, from 7 to 10.
    ASSERT_TRUE(q->wait_for_text("Shortcuts  7/37"));
    q->send(keys::wheel_down(30, 5));
    ASSERT_TRUE(q->wait_for_text("Shortcuts  10/37"));
    q->send(keys::esc());
    ASSERT_TRUE(q->wait_until([&] { return !shows(*q, "Shortcuts"); }, "help closed"));
}

TEST(EndToEndMouse, ClicksDragsMultiClicksAltClicksAndTheWheel) {
    std::string text = "one two three\nfour\n";
    // Sixty lines need two-digit line numbers, which sets the gutter's width, and are more than
    // the 24 rows can show, so the wheel has something to scroll.
    for (int i = 3; i <= 60; ++i) text += "line " + std::to_string(i) + "\n";
    auto q = start_with(text);
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_text("one two three"));
    // The gutter is 3 wide: text column c is screen column c + 3.
    q->send(keys::mouse_press(keys::Button::Left, 7, 1));
    q->send(keys::mouse_release(keys::Button::Left, 7, 1));
    // Column 7 is text column 4, the t of "two". The drag starts only once the caret is there.
    ASSERT_TRUE(q->wait_until([&] { return q->cursor().column == 7; }, "caret in 'two'"));
    q->send(keys::mouse_drag(keys::Button::Left, 11, 1));
    // The drag from 7 to 11 selects cells 7 to 10: the cell under the pointer is left out.
    ASSERT_TRUE(q->wait_until([&] { return q->cell(1, 10).bg == indexed(4); }, "dragged"));
    EXPECT_NE(q->cell(1, 6).bg, indexed(4));
    EXPECT_EQ(q->cell(1, 7).bg, indexed(4));
    // A double click selects the word, a third click the line.
    q->send(keys::mouse_press(keys::Button::Left, 12, 1));
    q->send(keys::mouse_press(keys::Button::Left, 12, 1));
    // Cell 15 is the last letter of "three", outside the dragged range, so it is coloured only
    // once the double click has worked.
    ASSERT_TRUE(q->wait_until([&] { return q->cell(1, 15).bg == indexed(4); }, "word"));
    EXPECT_NE(q->cell(1, 9).bg, indexed(4));
    q->send(keys::mouse_press(keys::Button::Left, 12, 1));
    // Only a selection of the whole line reaches column 3, the first character.
    ASSERT_TRUE(q->wait_until([&] { return q->cell(1, 3).bg == indexed(4); }, "line"));
    // Clicks beyond a line's end; Alt+clicks add carets.
    q->send(keys::mouse_press(keys::Button::Left, 40, 2));
    q->send(keys::mouse_press(keys::Button::Left, 3, 1, keys::with_alt));
    q->send(keys::mouse_press(keys::Button::Left, 3, 3, keys::with_alt));
    q->send(keys::text("X"));
    ASSERT_TRUE(q->wait_for_row(2, " 2 fourX"));
    EXPECT_EQ(q->row(1), " 1 Xone two three");
    EXPECT_EQ(q->row(3), " 3 Xline 3");
    // The wheel scrolls, and the frames after it leave the view where it is.
    q->send(keys::wheel_down(20, 5));
    ASSERT_TRUE(q->wait_for_row(1, " 4 line 4"));
    q->send(keys::wheel_down(20, 5));
    ASSERT_TRUE(q->wait_for_row(1, " 7 line 7"));
    q->send(keys::wheel_up(20, 5));
    ASSERT_TRUE(q->wait_for_row(1, " 4 line 4"));
}

TEST(EndToEndMouse, AClickOnAQuestionsChoiceActsLikeItsKey) {
    auto q = start_with("text\n");
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_text("text"));
    // The edit makes the document modified, so that Ctrl+Q asks instead of leaving at once.
    q->send(keys::text("x"));
    q->send(keys::ctrl('q'));
    ASSERT_TRUE(q->wait_for_text("Discard & close"));
    const auto [row, column] = find(*q, "[d] Discard");
    ASSERT_GE(row, 0);
    // The question ignores input while it is gray, just after it appears.
    ASSERT_TRUE(q->wait_until([&] { return q->cell(row, column).fg == quarn::testing::Colour{}; },
                              "question armed"));
    // A click on the closing bracket. Sent during the guard it would be swallowed, and the program
    // would not exit.
    q->send(keys::mouse_press(keys::Button::Left, column + 2, row));
    ASSERT_TRUE(q->wait_for_exit());
    EXPECT_EQ(q->exit_code(), 0);
}

}  // namespace
}  // namespace quarn::tui
