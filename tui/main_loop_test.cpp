/*
 * Checks how keys and clicks reach the application and its tabs, and how quitting goes through the
 * tabs one after another. The tests drive the real route_event, continue_quit and finish_close on
 * a TestApp, with no terminal and no drawn frame. pass strings these steps together in the order
 * run_loop has them, so the quitting tests can say after which pass a tab must be gone or a
 * question must be up.
 */
#include "tui/main_loop.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/editing.hpp"
#include "tui/test_support.hpp"

namespace quarn::tui {
namespace {

using term::KeyCode;
using testing::ch;
using testing::ctrl;
using testing::ctrl_shift;
using testing::key;
using testing::marked;
using testing::TestApp;
using testing::texts;

// One pass of the main loop without the terminal: the quit step, at most one key through the
// real routing, then the removal step.
void pass(TestApp& t, std::optional<term::KeyEvent> pressed = std::nullopt) {
    // The quit step looks at the state the pass before left behind, so a key that starts quitting
    // is followed up by it only one pass later.
    continue_quit(t.app);
    if (pressed) t.press({*pressed});
    finish_close(t.app);
}

TEST(RouteEvent, ApplicationKeysActWhateverTheTabShows) {
    TestApp t({"a", "b", "c"});
    t.app.tabs[0].prompt = InputPrompt{.kind = PromptKind::Find};
    // The new tab opens right behind the current one and becomes current: index 0 gives 1, and the
    // Find prompt stays with its own tab.
    t.press({ch(U'T', ctrl)});  // upper-case letters count too
    ASSERT_EQ(t.app.tabs.size(), 4u);
    EXPECT_EQ(t.app.current, 1u);
    EXPECT_TRUE(t.app.tabs[0].prompt.has_value());
    EXPECT_FALSE(t.app.tabs[1].prompt.has_value());

    t.press({key(KeyCode::PageUp, ctrl_shift)});
    EXPECT_EQ(t.app.current, 0u);
    EXPECT_TRUE(t.app.tabs[1].prompt.has_value());  // the Find tab moved one place right
    // From the first tab the step to the left wraps round to the last, index 3 of four.
    t.press({key(KeyCode::PageUp, ctrl)});
    EXPECT_EQ(t.app.current, 3u);
}

TEST(RouteEvent, AltZTogglesWrappingInEveryTab) {
    TestApp t({"a", "b", "c"});
    t.press({ch(U'z', testing::alt)});
    // The option and each tab's own flag are separate values, and both have to change.
    EXPECT_FALSE(t.app.options.soft_wrap);
    for (const Editor& editor : t.app.tabs) EXPECT_FALSE(editor.soft_wrap);
}

TEST(RouteEvent, ClickOnATabMakesItCurrent) {
    TestApp t({"a", "b", "c"});
    Hits hits;
    // A click map made by hand: two tabs side by side on row 1, each ten columns wide. Column 12
    // lies in the second, index 1.
    hits.tab_hits = {{toolkit::Rect{0, 1, 10, 1}, 0}, {toolkit::Rect{10, 1, 10, 1}, 1}};
    Context routing = t.context();
    route_event(routing,
                term::MouseEvent{.kind = term::MouseKind::Press,
                                 .button = term::MouseButton::Left,
                                 .column = 12,
                                 .row = 1},
                hits);
    EXPECT_EQ(t.app.current, 1u);
}

// A run typed ahead reaches the text through next_typed and goes in as one insertion. It must
// leave what the same keys routed one at a time leave, down to the undo step; a key that goes
// elsewhere (here the find prompt) never asks for the run.
TEST(RouteEvent, ARunTypedAheadLeavesWhatItsKeysOneAtATimeLeave) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::u32string_view keys;
        bool prompt = false;
    };
    // The control character literals are split because a \x escape takes in every hex digit behind
    // it: "\x01c" would be one character, not two.
    const Case cases[] = {
        {"one caret", "ab|c\n", U"xyz"},
        {"carets and selections", "^one| two^ three| |four", U"\u00e9\u20ac\U0001D11E x"},
        {"control characters dropped", "a|",
         U"b\x01"
         U"c\u009b"
         U"d\x7f"
         U"e"},
        {"taken by the prompt", "a|", U"xyz", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp one({c.text});
        TestApp run({c.text});
        for (TestApp* t : {&one, &run}) {
            if (c.prompt) t->tab().prompt = InputPrompt{.kind = PromptKind::Find};
        }
        for (const char32_t k : c.keys) {
            Context context = one.context();
            // Set here as well, so that route_event settles the completion popup in neither app
            // and their completion state can be compared. With next_typed left empty, each key
            // goes in alone.
            context.typed_ahead = true;
            route_event(context, ch(k), Hits{});
        }
        std::size_t asked = 0;
        Context context = run.context();
        context.typed_ahead = true;
        context.next_typed = [&]() -> std::optional<char32_t> {
            // keys[0] is routed as the event itself, so the first request yields keys[1]. For
            // three keys the requests give keys[1], keys[2] and then nothing, which leaves asked
            // at 3, the number of keys.
            return ++asked < c.keys.size() ? std::optional(c.keys[asked]) : std::nullopt;
        };
        route_event(context, ch(c.keys[0]), Hits{});
        if (c.prompt) {
            EXPECT_EQ(asked, 0u);
            continue;
        }
        EXPECT_EQ(asked, c.keys.size());
        EXPECT_EQ(marked(run.tab()), marked(one.tab()));
        EXPECT_EQ(run.tab().completion.due, one.tab().completion.due);
        // A single undo must bring back text, carets and selections in both apps, so typing key by
        // key has to form one undo step too.
        for (TestApp* t : {&one, &run}) t->press({ch(U'z', ctrl)});
        EXPECT_EQ(marked(run.tab()), c.text);
        EXPECT_EQ(marked(one.tab()), c.text);
    }
}

TEST(Quitting, ClosesCleanTabsOnePerPass) {
    TestApp t({"A", "B", "C"});
    // The key itself asks the current tab to close, so A is gone within this same pass; B and C
    // take one pass each.
    pass(t, ch(U'q', ctrl));
    EXPECT_EQ(texts(t.app.tabs), (std::vector<std::string>{"B", "C"}));
    pass(t);
    pass(t);
    EXPECT_TRUE(t.app.tabs.empty());
}

TEST(Quitting, StopsAtTheFirstUnsavedTabAndCancelKeepsTheRest) {
    TestApp t({"A", "B", "C"});
    // Makes B count as unsaved without an edit, so its text still reads "B" in the checks.
    t.app.tabs[1].document.mark_pending();
    pass(t, ch(U'Q', ctrl));
    EXPECT_EQ(texts(t.app.tabs), (std::vector<std::string>{"B", "C"}));
    pass(t);
    EXPECT_TRUE(t.tab().overlay.confirm_close);
    pass(t);  // the question stays; nothing else closes meanwhile
    EXPECT_EQ(texts(t.app.tabs), (std::vector<std::string>{"B", "C"}));
    // Cancelling takes the question away without a close request, which is what makes the routing
    // end the quit.
    pass(t, key(KeyCode::Esc));
    EXPECT_FALSE(t.app.quitting);
    EXPECT_FALSE(t.tab().shows_overlay());
    EXPECT_FALSE(t.tab().close_requested);
    // One more pass shows that the quit does not start again by itself.
    pass(t);
    EXPECT_EQ(texts(t.app.tabs), (std::vector<std::string>{"B", "C"}));
}

TEST(Quitting, DiscardingGoesOnToTheNextTab) {
    TestApp t({"A", "B"});
    insert_text_all(t.app.tabs[0], "draft ", EditKind::Typing);
    pass(t, ch(U'w', ctrl_shift));  // the same as Ctrl+Q
    EXPECT_TRUE(t.tab().overlay.confirm_close);
    // Discarding also removes the question but leaves a close request, so the quit stays on and
    // the next pass closes B.
    pass(t, ch(U'd'));
    EXPECT_EQ(texts(t.app.tabs), std::vector<std::string>{"B"});
    pass(t);
    EXPECT_TRUE(t.app.tabs.empty());
}

}  // namespace
}  // namespace quarn::tui
