/*
 * Checks the tab list, the saved options and the remembered caret positions through a test
 * application with its own directory. Closing takes two calls throughout: request_close marks the
 * tab or asks about unsaved text, and finish_close then removes what was marked. The list commands
 * run from one table of before-and-after states, while cases that depend on documents, files or a
 * second application have tests of their own.
 */
#include "tui/app.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tui/test_support.hpp"

namespace quarn::tui {
namespace {

using linecraft::TextLine;
using testing::TestApp;
using testing::texts;

// Enough for unmodified tabs only: with unsaved text the request opens a question, which has to be
// answered before finish_close can remove the tab.
void close_current(Context& context) {
    request_close(context.app);
    finish_close(context.app);
}

// Commands of the tab list that need no more than the application.
template <void (*command)(App&)>
void on_app(Context& context) {
    // The command is a template argument, so each instance is a plain function that fits the
    // pointer in TabCase.
    command(context.app);
}

// One command applied to a list of tabs. Both the order and the current index are compared, since
// a command may get one right and the other wrong: moving A left from the front of A, B, C must
// give B, C, A and also follow A to index 2.
struct TabCase {
    std::string_view name;
    std::vector<std::string> tabs;
    std::size_t current;
    void (*command)(Context&);
    std::vector<std::string> expected;
    std::size_t expected_current;
};

// Tabs are named by their text; a new tab is the empty one.
const TabCase tab_cases[] = {
    {"NewTabGoesRightAfterTheCurrent", {"A", "B", "C"}, 1, new_tab, {"A", "B", "", "C"}, 2},
    {"NextOnTheLastWraps", {"A", "B", "C"}, 2, on_app<next_tab>, {"A", "B", "C"}, 0},
    {"PreviousOnTheFirstWraps", {"A", "B", "C"}, 0, on_app<previous_tab>, {"A", "B", "C"}, 2},
    {"MoveLeftOnTheFirstWrapsToTheEnd",
     {"A", "B", "C"},
     0,
     on_app<move_tab_left>,
     {"B", "C", "A"},
     2},
    {"MoveRightOnTheLastWrapsToTheFront",
     {"A", "B", "C"},
     2,
     on_app<move_tab_right>,
     {"C", "A", "B"},
     0},
    {"MoveLeftInTheMiddle", {"A", "B", "C"}, 1, on_app<move_tab_left>, {"B", "A", "C"}, 0},
    {"MoveAloneDoesNothing", {"A"}, 0, on_app<move_tab_right>, {"A"}, 0},
    {"ClosingTheLastOfFourMakesTheThirdCurrent",
     {"A", "B", "C", "D"},
     3,
     close_current,
     {"A", "B", "C"},
     2},
    {"ClosingTheFirstMakesTheNewFirstCurrent", {"A", "B", "C"}, 0, close_current, {"B", "C"}, 0},
    {"ClosingInTheMiddleMakesTheFollowingCurrent",
     {"A", "B", "C"},
     1,
     close_current,
     {"A", "C"},
     1},
    {"ReopenWithNothingClosedDoesNothing", {"A", "B"}, 0, on_app<reopen_tab>, {"A", "B"}, 0},
};

TEST(AppTabs, CommandsPlaceTabsAndTheCurrentOne) {
    for (const TabCase& c : tab_cases) {
        SCOPED_TRACE(c.name);
        TestApp t(std::vector<std::string_view>(c.tabs.begin(), c.tabs.end()));
        t.app.current = c.current;
        Context context = t.context();
        // Called directly, without a key press, so a failure here points at the command and not at
        // the bindings.
        c.command(context);
        EXPECT_EQ(texts(t.app.tabs), c.expected);
        EXPECT_EQ(t.app.current, c.expected_current);
    }
}

TEST(AppTabs, ReopenBringsBackTextAndUndoHistoryRightAfterTheCurrent) {
    TestApp t({"A", "B", "C"});
    App& app = t.app;
    app.current = 1;
    // This reference points into the tab list and is not used again once the tab has been closed.
    Editor& b = app.tab();
    b.document.content().text = TextLine::from_string("B edited");
    // Marking and committing makes the edit an undo step, which the undo near the end of the test
    // relies on.
    b.document.mark_pending();
    b.document.commit();
    b.carets = {core::primary_caret_at(3)};
    request_close(app);
    ASSERT_TRUE(app.tab().overlay.confirm_close);  // unsaved: asked first
    // Answers the question by discarding, which lets finish_close take the tab away.
    t.press({testing::ch(U'd')});
    finish_close(app);
    EXPECT_EQ(texts(app.tabs), (std::vector<std::string>{"A", "C"}));

    app.current = 1;
    // Changed while the tab is closed, so the reopened editor must pick up the present option and
    // not the width it was closed with.
    app.options.tab_width = 8;
    reopen_tab(app);
    EXPECT_EQ(texts(app.tabs), (std::vector<std::string>{"A", "C", "B edited"}));
    EXPECT_EQ(app.current, 2u);
    Editor& reopened = app.tab();
    EXPECT_FALSE(reopened.close_requested);
    EXPECT_FALSE(reopened.overlay.confirm_close);
    EXPECT_EQ(reopened.tab_width, 8u);
    EXPECT_EQ(reopened.carets, std::vector<Caret>{core::primary_caret_at(3)});
    // Undo reaching "B" shows that the history came back with the text.
    EXPECT_TRUE(reopened.document.undo());
    EXPECT_EQ(reopened.text().to_string(), "B");
    EXPECT_TRUE(app.closed_tabs.empty());
}

// After the first close "text" is the only tab left, so the second close also covers emptying the
// list entirely.
TEST(AppTabs, AnUntitledEmptyTabIsDroppedOthersAreKept) {
    TestApp t({"", "text"});
    Context context = t.context();
    close_current(context);
    EXPECT_TRUE(t.app.closed_tabs.empty());
    close_current(context);
    EXPECT_TRUE(t.app.tabs.empty());
    EXPECT_EQ(texts(t.app.closed_tabs), std::vector<std::string>{"text"});
}

TEST(AppOptions, AltZSavesAndTogglesWrappingInEveryTab) {
    TestApp t({"a", "b"});
    const std::filesystem::path file = t.dir() / "config" / "quarn" / "options.conf";
    std::filesystem::create_directories(file.parent_path());
    testing::write_bytes(file, "tab-width 99\nfoo bar\n");
    // Reads the file just written: the width 99 comes back as 16, and the unknown "foo" row does
    // no harm.
    t.app.options = App::create({}, t.services).options;
    EXPECT_EQ(t.app.options.tab_width, 16u);

    t.press({testing::ch(U'z', testing::alt)});
    // The whole file is rewritten from the options in use, so the unknown row is gone and the
    // width is stored as 16.
    EXPECT_EQ(testing::read_bytes(file), "wrap false\ntab-width 16\n");
    for (const Editor& editor : t.app.tabs) {
        EXPECT_FALSE(editor.soft_wrap);
        EXPECT_EQ(editor.tab_width, 16u);
    }
    EXPECT_FALSE(t.tab().status);

    // A directory where the file goes: the message, and the toggle still applies.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    t.press({testing::ch(U'z', testing::alt)});
    EXPECT_EQ(t.tab().status, "failed to save options: Is a directory");
    // The second toggle turns wrapping on again in both tabs although nothing could be saved.
    for (const Editor& editor : t.app.tabs) EXPECT_TRUE(editor.soft_wrap);
}

TEST(AppOptions, WithoutAnyDirectoryTheSaveFailsAloud) {
    TestApp t;
    t.services.environment = scrivlet::fixed_environment({}, std::nullopt);
    Context context = t.context();
    apply_options(context);
    EXPECT_EQ(t.tab().status, "failed to save options: no config directory");
}

TEST(AppPositions, ClosingATabRemembersItsCaretForTheNextRun) {
    TestApp t;
    const std::filesystem::path file = t.dir() / "notes file.txt";
    testing::write_bytes(file, "one\ntwo\nthree\n");
    {
        // Each App is built anew from the same services, so the position has to survive outside
        // the closed application.
        App first = App::create({file, t.dir() / "new.txt"}, t.services);
        first.tab().carets = {core::primary_caret_at(6)};  // line 1, column 2
        request_close(first);
        finish_close(first);
    }
    App second = App::create({file}, t.services);
    EXPECT_EQ(second.tab().primary_position(), 6u);

    // The file shrank meanwhile: the caret goes to the end of what is left.
    testing::write_bytes(file, "x");
    App third = App::create({file}, t.services);
    EXPECT_EQ(third.tab().primary_position(), 1u);
}

}  // namespace
}  // namespace quarn::tui
