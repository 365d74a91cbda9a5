// Find, replace and go to line in the real program, read from the screen of a pseudo-terminal.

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

// Rows and columns count from 0. In these tests line n of the text is on row n, and its characters
// start at column 2, after the line number and a space.
constexpr int status_row = 22;
const quarn::testing::Colour blue = indexed(4);
const quarn::testing::Colour yellow = indexed(3);

// The program on a file holding `text`, shown.
std::unique_ptr<PtySession> open_on(const std::string& text, std::string_view shown) {
    // Returns null when any step fails, so each test asserts the pointer first. Waiting for
    // `shown` makes sure the text is drawn before the first key is sent.
    auto sandbox = quarn::testing::sandbox_or_fail();
    if (!sandbox || !sandbox->write_file("f.txt", text)) return nullptr;
    auto session = quarn::testing::start_or_fail(quarn::testing::SessionOptions{
        .binary = QUARN_BINARY, .args = {"f.txt"}, .sandbox = sandbox});
    if (!session || !session->wait_for_text(shown)) return nullptr;
    return session;
}

std::string ctrl(char letter) {
    return keys::csi_u(static_cast<char32_t>(letter), keys::with_ctrl);
}
const std::string ctrl_enter = keys::csi_u(13, keys::with_ctrl);

TEST(EndToEndFind, LiveSearchTabEscAndNotFound) {
    auto q = open_on("alpha beta\nbeta gamma\n", "beta gamma");
    ASSERT_TRUE(q);
    q->send(ctrl('f'));
    ASSERT_TRUE(q->wait_for_text("Find (Tab next"));
    q->send("bet");
    // "1 alpha beta": the match is selected (blue) and the other occurrence is a hit (yellow).
    ASSERT_TRUE(q->wait_until([&] { return q->cell(1, 8).bg == blue; }, "first match selected"));
    EXPECT_EQ(q->cell(2, 2).bg, yellow);
    EXPECT_EQ(q->cursor().row, 11);  // the cursor is in the prompt box
    q->send(keys::tab());
    ASSERT_TRUE(q->wait_until([&] { return q->cell(2, 2).bg == blue; }, "Tab: next match"));
    q->send(keys::tab());
    ASSERT_TRUE(q->wait_until([&] { return q->cell(1, 8).bg == blue; }, "Tab wraps round"));
    q->send("z");
    ASSERT_TRUE(q->wait_for_row(status_row, "\"betz\" not found"));
    q->send(keys::esc());
    ASSERT_TRUE(q->wait_until(
        [&] {
            // Column 2 is the first character of the line, where the caret stood before the prompt
            // opened.
            return q->cursor() == quarn::testing::Cursor{1, 2, true};
        },
        "Esc: the caret back at the start"));
    EXPECT_NE(q->cell(1, 8).bg, blue);
    // A zero timeout looks at the screen as it is now rather than waiting for the prompt to
    // appear.
    EXPECT_FALSE(q->wait_for_text("Find (Tab next", std::chrono::milliseconds(0)));
}

TEST(EndToEndFind, CtrlEnterPutsACaretOnEveryMatch) {
    auto q = open_on("alpha beta\nbeta gamma\n", "beta gamma");
    ASSERT_TRUE(q);
    q->send(ctrl('f'));
    // Upper case on purpose: the search ignores case, so both "beta" are matched.
    q->send("BETA");
    q->send(ctrl_enter);
    // Typing replaces the selection at both carets, so one key changes both lines.
    q->send("X");
    ASSERT_TRUE(q->wait_for_row(2, "2 X gamma"));
    EXPECT_EQ(q->row(1), "1 alpha X");
}

TEST(EndToEndReplace, OneThenEscThenAllWithOneUndo) {
    auto q = open_on("a1 a2 a3\n", "a1 a2 a3");
    ASSERT_TRUE(q);
    q->send(ctrl('h'));
    ASSERT_TRUE(q->wait_for_text("Replace (Enter one"));
    q->send("a");
    q->send(keys::nav(keys::Nav::Down));
    q->send("b");
    q->send(keys::enter());
    ASSERT_TRUE(q->wait_for_row(1, "1 b1 a2 a3"));
    q->send(keys::esc());
    // The inner call does not wait; the outer one repeats it until the prompt has gone.
    ASSERT_TRUE(q->wait_until([&] { return !q->wait_for_text("Replace (", {}); }, "closed"));
    EXPECT_EQ(q->cell(1, 5).bg, blue);  // the next match stays selected

    q->send(ctrl('h'));  // opens with the selected "a": replaced by "A"
    q->send(keys::backspace());
    q->send("A");
    q->send(keys::nav(keys::Nav::Down));
    q->send("cc");
    q->send(ctrl_enter);
    ASSERT_TRUE(q->wait_for_row(1, "1 b1 cc2 cc3"));
    // Two, not three: the first "a" had already become "b".
    EXPECT_EQ(q->row(status_row), "replaced 2 occurrence(s) of \"A\"");
    // One undo takes back both "cc" but leaves the earlier single replacement, "b1".
    q->send(ctrl('z'));
    ASSERT_TRUE(q->wait_for_row(1, "1 b1 a2 a3"));
}

TEST(EndToEndGotoLine, GoesToTheLineAndIgnoresBadNumbers) {
    auto q = open_on("one\ntwo\nthree\n", "three");
    ASSERT_TRUE(q);
    q->send(ctrl('i'));
    ASSERT_TRUE(q->wait_for_text("Go to line"));
    q->send(" +3 ");
    q->send(keys::enter());
    ASSERT_TRUE(q->wait_until(
        [&] {
            return q->cursor() == quarn::testing::Cursor{3, 2, true};
        },
        "caret at the start of line 3"));
    q->send(ctrl('i'));
    q->send("-1");
    q->send(keys::enter());
    q->send("x");
    ASSERT_TRUE(q->wait_for_row(3, "3 xthree"));
}

}  // namespace
}  // namespace quarn::tui
