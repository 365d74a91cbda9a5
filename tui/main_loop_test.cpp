#include "tui/main_loop.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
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
using testing::TestApp;
using testing::texts;

// One pass of the main loop without the terminal: the quit step, at most one key through the
// real routing, then the removal step.
void pass(TestApp& t, std::optional<term::KeyEvent> pressed = std::nullopt) {
    continue_quit(t.app);
    if (pressed) t.press({*pressed});
    finish_close(t.app);
}

TEST(RouteEvent, ApplicationKeysActWhateverTheTabShows) {
    TestApp t({"a", "b", "c"});
    t.app.tabs[0].prompt = InputPrompt{.kind = PromptKind::Find};
    t.press({ch(U'T', ctrl)});  // upper-case letters count too
    ASSERT_EQ(t.app.tabs.size(), 4u);
    EXPECT_EQ(t.app.current, 1u);
    EXPECT_TRUE(t.app.tabs[0].prompt.has_value());
    EXPECT_FALSE(t.app.tabs[1].prompt.has_value());

    t.press({key(KeyCode::PageUp, ctrl_shift)});
    EXPECT_EQ(t.app.current, 0u);
    EXPECT_TRUE(t.app.tabs[1].prompt.has_value());  // the Find tab moved one place right
    t.press({key(KeyCode::PageUp, ctrl)});
    EXPECT_EQ(t.app.current, 3u);
}

TEST(RouteEvent, AltZTogglesWrappingInEveryTab) {
    TestApp t({"a", "b", "c"});
    t.press({ch(U'z', testing::alt)});
    EXPECT_FALSE(t.app.options.soft_wrap);
    for (const Editor& editor : t.app.tabs) EXPECT_FALSE(editor.soft_wrap);
}

TEST(RouteEvent, ClickOnATabMakesItCurrent) {
    TestApp t({"a", "b", "c"});
    Hits hits;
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

TEST(Quitting, ClosesCleanTabsOnePerPass) {
    TestApp t({"A", "B", "C"});
    pass(t, ch(U'q', ctrl));
    EXPECT_EQ(texts(t.app.tabs), (std::vector<std::string>{"B", "C"}));
    pass(t);
    pass(t);
    EXPECT_TRUE(t.app.tabs.empty());
}

TEST(Quitting, StopsAtTheFirstUnsavedTabAndCancelKeepsTheRest) {
    TestApp t({"A", "B", "C"});
    t.app.tabs[1].document.mark_pending();
    pass(t, ch(U'Q', ctrl));
    EXPECT_EQ(texts(t.app.tabs), (std::vector<std::string>{"B", "C"}));
    pass(t);
    EXPECT_TRUE(t.tab().overlay.confirm_close);
    pass(t);  // the question stays; nothing else closes meanwhile
    EXPECT_EQ(texts(t.app.tabs), (std::vector<std::string>{"B", "C"}));
    pass(t, key(KeyCode::Esc));
    EXPECT_FALSE(t.app.quitting);
    EXPECT_FALSE(t.tab().shows_overlay());
    EXPECT_FALSE(t.tab().close_requested);
    pass(t);
    EXPECT_EQ(texts(t.app.tabs), (std::vector<std::string>{"B", "C"}));
}

TEST(Quitting, DiscardingGoesOnToTheNextTab) {
    TestApp t({"A", "B"});
    insert_text_all(t.app.tabs[0], "draft ", EditKind::Typing);
    pass(t, ch(U'w', ctrl_shift));  // the same as Ctrl+Q
    EXPECT_TRUE(t.tab().overlay.confirm_close);
    pass(t, ch(U'd'));
    EXPECT_EQ(texts(t.app.tabs), std::vector<std::string>{"B"});
    pass(t);
    EXPECT_TRUE(t.app.tabs.empty());
}

}  // namespace
}  // namespace quarn::tui
