#include "tui/completion.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <tuple>

#include "tui/editing.hpp"
#include "tui/main_loop.hpp"
#include "tui/test_support.hpp"

namespace quarn::tui {
namespace {

using term::KeyCode;
using testing::ch;
using testing::key;
using testing::marked;
using testing::TestApp;
using Candidates = std::vector<core::Candidate>;

void type(TestApp& t, std::string_view text) {
    for (const char c : text) t.press({ch(static_cast<unsigned char>(c))});
}

TEST(CompletionPopup, TypingOffersWordsOfTheDocumentWithTheirCounts) {
    TestApp t({"alpha alpine beta beta\n|"});
    type(t, "al");
    EXPECT_TRUE(t.tab().completion.visible);
    EXPECT_EQ(t.tab().completion.candidates, (Candidates{{"alpha", 1}, {"alpine", 1}}));
    t.press({key(KeyCode::Down)});  // the second candidate; the caret stays
    EXPECT_EQ(t.tab().completion.selected, 1U);
    t.press({key(KeyCode::Enter)});
    EXPECT_EQ(marked(t.tab()), "alpha alpine beta beta\nalpine|");
    EXPECT_FALSE(t.tab().completion.visible);
    // The word under the caret is left out when it occurs only there.
    type(t, " bet");
    EXPECT_EQ(t.tab().completion.candidates, (Candidates{{"beta", 2}}));
}

// A giant word (16,384 characters or more) is offered by its place: the popup holds its head,
// sized by its whole length (cut at the widest box there is), and choosing it inserts all of it,
// even once the text has changed beneath the popup.
TEST(CompletionPopup, AGiantWordIsOfferedByItsHeadAndInsertedWhole) {
    const std::string giant = "ab" + std::string(70'000, 'c');
    TestApp t({giant + " abd\n|"});
    type(t, "ab");
    const Completion& popup = t.tab().completion;
    ASSERT_EQ(popup.candidates.size(), 2U);
    EXPECT_EQ(popup.candidates[0].word, giant.substr(0, core::candidate_head_chars));
    EXPECT_EQ(popup.candidates[0].count, 1U);
    ASSERT_TRUE(popup.candidates[0].giant);
    EXPECT_EQ(popup.candidates[0].giant->chars, giant.size());
    EXPECT_EQ(popup.candidates[1], (core::Candidate{"abd", 1}));
    EXPECT_EQ(completion_box(popup, 0, 0, {0, 0, 80, 24}, {0, 0, 80, 25}),
              (toolkit::Rect{0, 1, 80, 4}));
    // Hidden by a caret move, the popup lets go of the text it held for the giant word; shown
    // again, it holds it again.
    ASSERT_TRUE(popup.source);
    t.press({key(KeyCode::Left)});
    EXPECT_FALSE(popup.visible);
    EXPECT_FALSE(popup.source);
    t.press({key(KeyCode::Right)});
    refresh_completion(t.tab());
    ASSERT_TRUE(popup.visible);
    ASSERT_TRUE(popup.source);
    Editor& editor = t.tab();
    editor.document.content().text.insert(0, "x ");  // the giant word's place moves on
    editor.document.mark_pending();
    accept_completion_at(editor, 0);
    EXPECT_EQ(editor.text().line_text(1), giant);
}

// On a large text the first count takes seconds on its thread: the key does not wait for it, the
// popup opens once it is done, and not at all when the caret has moved on meanwhile.
TEST(CompletionPopup, OnALargeTextThePopupWaitsForTheCountNotTheKey) {
    std::string text;
    while (text.size() < (std::size_t{1} << 20) + 4096)
        text += "alpha alpine beta gamma" + std::to_string(text.size() % 977) + "\n";
    const auto open_when_counted = [](Editor& editor) {
        for (int tries = 0; tries < 6000 && editor.completion.waiting; ++tries) {
            if (open_waiting_completion(editor)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    for (const bool move_away : {false, true}) {
        TestApp t({text + "|"});
        type(t, "alp");
        EXPECT_FALSE(t.tab().completion.visible);
        ASSERT_TRUE(t.tab().completion.waiting);
        if (move_away) t.press({key(KeyCode::Left)});
        open_when_counted(t.tab());
        if (move_away) {
            EXPECT_FALSE(t.tab().completion.visible);
            EXPECT_FALSE(t.tab().completion.waiting);
            continue;
        }
        EXPECT_TRUE(t.tab().completion.visible);
        const std::size_t each = text.size() / std::string("alpha alpine beta gamma0\n").size();
        ASSERT_EQ(t.tab().completion.candidates.size(), 2U);
        EXPECT_EQ(t.tab().completion.candidates[0].word, "alpha");
        EXPECT_GE(t.tab().completion.candidates[0].count, each / 2);
    }
}

// A terminal without bracketed paste types a paste in: an Enter with more input behind it breaks
// the line even when the word before it opened the popup.
TEST(CompletionPopup, KeysTypedAheadOfTheScreenDoNotTakeTheCandidate) {
    TestApp t({"alpha |"});
    type(t, "al");
    ASSERT_TRUE(t.tab().completion.active());
    Context pasted = t.context();
    pasted.typed_ahead = true;
    route_event(pasted, key(KeyCode::Enter), Hits{});
    EXPECT_EQ(marked(t.tab()), "alpha al\n|");
    type(t, "al");
    t.press({key(KeyCode::Enter)});  // seen on the screen before it was pressed: taken
    EXPECT_EQ(marked(t.tab()), "alpha al\nalpha|");
}

// Characters typed ahead of the screen leave the popup and the word counts to be settled once:
// whatever comes next (the last character, any other event) finds them as typing the characters
// one at a time leaves them.
TEST(CompletionPopup, CharactersTypedAheadSettleToWhatTypingShows) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view keys;
    };
    const Case cases[] = {
        {"one word", "alpha alpine beta |", "alp"},
        {"several words", "alpha alpine beta beta |", "alp be x bet"},
        {"a word counted away", "gamma |", "gam gamma gam"},
        {"no candidate", "alpha |", "zz"},
    };
    const auto popup = [](TestApp& t) {
        const Completion& c = t.tab().completion;
        return std::tuple{c.visible, c.candidates, c.selected, c.due};
    };
    const auto words = [](TestApp& t) {
        t.tab().words.finish(t.tab().text());
        return t.tab().words.list();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp one({c.text});
        type(one, c.keys);
        // The last character typed alone, or every one ahead and then another event.
        for (const bool last_ahead : {false, true}) {
            TestApp ahead({c.text});
            for (std::size_t i = 0; i < c.keys.size(); ++i) {
                Context context = ahead.context();
                context.typed_ahead = last_ahead || i + 1 < c.keys.size();
                route_event(context, ch(static_cast<unsigned char>(c.keys[i])), Hits{});
            }
            if (last_ahead) {
                Context context = ahead.context();
                route_event(context, key(KeyCode::Right), Hits{});
                one.press({key(KeyCode::Right)});
            }
            EXPECT_EQ(marked(ahead.tab()), marked(one.tab()));
            EXPECT_EQ(popup(ahead), popup(one));
            EXPECT_EQ(words(ahead), words(one));
        }
    }
}

TEST(CompletionPopup, EscDismissesUntilTheNextKey) {
    TestApp t({"alpha |"});
    type(t, "a");
    ASSERT_TRUE(t.tab().completion.visible);
    t.press({key(KeyCode::Esc)});
    EXPECT_FALSE(t.tab().completion.visible);
    EXPECT_EQ(marked(t.tab()), "alpha a|");
    refresh_completion(t.tab());  // not from a key: still dismissed
    EXPECT_FALSE(t.tab().completion.visible);
    type(t, "l");
    EXPECT_TRUE(t.tab().completion.visible);
    // Up from the first candidate steps out: hidden, dismissed, and the caret moves up.
    t.press({key(KeyCode::Up)});
    EXPECT_FALSE(t.tab().completion.visible);
    EXPECT_TRUE(t.tab().completion.dismissed);
}

TEST(CompletionPopup, SelectionIsKeptWhileValidAndSeveralCaretsShowNothing) {
    TestApp t({"abc1 abc2 abd3 |"});
    type(t, "a");
    ASSERT_EQ(t.tab().completion.candidates.size(), 3U);
    t.press({key(KeyCode::Down), key(KeyCode::Down)});
    type(t, "b");
    EXPECT_EQ(t.tab().completion.selected, 2U);
    type(t, "c");  // two candidates left: the last is selected
    EXPECT_EQ(t.tab().completion.selected, 1U);

    TestApp two({"alpha |\n|"});
    type(two, "a");
    EXPECT_FALSE(two.tab().completion.visible);
}

TEST(CompletionPopup, AcceptingReplacesTheWholeWordAtEveryCaretAsOneUndoStep) {
    TestApp t({"alphabet alph|a\nalp|"});
    Editor& editor = t.tab();
    editor.completion.candidates = {{"alphabet", 1}};
    accept_completion_at(editor, 1);  // no such candidate
    EXPECT_EQ(marked(editor), "alphabet alph|a\nalp|");
    accept_completion_at(editor, 0);
    EXPECT_EQ(marked(editor), "alphabet alphabet|\nalphabet|");
    undo(editor);
    EXPECT_EQ(editor.text().to_string(), "alphabet alpha\nalp");
}

TEST(CompletionPopup, BoxIsMovedLeftIntoTheTextAreaAndClippedAtTheBottom) {
    Completion popup;
    popup.candidates = {{"alphabet", 12}, {"al", 3}};  // 8 + 2 + 3 = 13 wide, 4 high
    const toolkit::Rect area{3, 1, 20, 10};
    const toolkit::Rect frame{0, 0, 23, 13};
    struct Case {
        std::uint16_t x, y;
        toolkit::Rect expected;
    };
    const Case cases[] = {
        {4, 2, {4, 3, 13, 4}},      // room to the right
        {22, 2, {10, 3, 13, 4}},    // right border on the text area's last column
        {10, 10, {10, 11, 13, 2}},  // last text row: starts on the status row, cut off below
    };
    for (const Case& c : cases) {
        EXPECT_EQ(completion_box(popup, c.x, c.y, area, frame), c.expected) << c.x << "," << c.y;
    }
    // Wider than the text area: starts at its left edge and is cut at the screen's.
    popup.candidates = {{std::string(30, 'w'), 1}};
    EXPECT_EQ(completion_box(popup, 15, 2, area, frame), (toolkit::Rect{3, 3, 20, 3}));
}

}  // namespace
}  // namespace quarn::tui
