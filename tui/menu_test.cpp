/*
 * Tests the menus at three levels: the text of their rows, key stepping on a bare Menu, and a
 * whole application fed with key presses. The last level shows that a chosen action reaches the
 * options, the open tab and its prompt.
 */
#include "tui/menu.hpp"

#include <gtest/gtest.h>

#include "tui/menu_layer.hpp"
#include "tui/test_support.hpp"

namespace quarn::tui {
namespace {

using term::KeyCode;
using testing::alt;
using testing::ch;
using testing::key;
using testing::TestApp;

// Joins label and shortcut so that one comparison covers both; a row without a shortcut ends in
// "|".
std::vector<std::string> labels(const std::vector<Entry>& list) {
    std::vector<std::string> out;
    for (const Entry& entry : list) out.push_back(entry.label + "|" + entry.key);
    return out;
}

TEST(MenuEntries, LabelsAndKeysOfTheThreeMenus) {
    EXPECT_EQ(labels(file_entries()),
              (std::vector<std::string>{"New tab|Ctrl+T", "Reopen closed tab|Ctrl+Shift+T",
                                        "Open...|Ctrl+O", "Save|Ctrl+S", "Save as...|Ctrl+Shift+S",
                                        "Reload|Ctrl+Shift+O", "Close tab|Ctrl+W", "Quit|Ctrl+Q"}));
    EXPECT_EQ(labels(search_entries()),
              (std::vector<std::string>{"Find...|Ctrl+F", "Find and replace...|Ctrl+H",
                                        "Find next|Ctrl+G", "Find previous|Ctrl+Shift+G",
                                        "Go to line...|Ctrl+I"}));
    EXPECT_EQ(labels(entries(MenuId::Options, 4, true)),
              (std::vector<std::string>{"[x] Wrap lines|Alt+Z", "( ) Tab width 2|",
                                        "(*) Tab width 4|", "( ) Tab width 8|"}));
    // 3 is not one of the widths on offer, so no row carries the "*".
    EXPECT_EQ(labels(entries(MenuId::Options, 3, false)),
              (std::vector<std::string>{"[ ] Wrap lines|Alt+Z", "( ) Tab width 2|",
                                        "( ) Tab width 4|", "( ) Tab width 8|"}));
}

TEST(MenuHandleKey, StepsWrapAroundAndEnterReturnsTheAction) {
    // The index defaults to File, whose eight rows make Up from row 0 land on row 7.
    Menu menu{.open = true};
    EXPECT_EQ(menu.handle_key(KeyCode::Up, 4, true), std::nullopt);
    EXPECT_EQ(menu.selected, 7U);  // Quit
    (void)menu.handle_key(KeyCode::Down, 4, true);
    EXPECT_EQ(menu.selected, 0U);
    (void)menu.handle_key(KeyCode::Left, 4, true);
    EXPECT_EQ(menu.index, MenuId::Options);
    (void)menu.handle_key(KeyCode::Down, 4, true);
    (void)menu.handle_key(KeyCode::Char, 4, true);  // nothing
    // Left wrapped from File to Options at row 0, and one Down reached the width 2 row; the Char
    // key moved nothing.
    EXPECT_EQ(menu.handle_key(KeyCode::Enter, 4, true),
              (Action{.kind = ActionKind::SetTabWidth, .tab_width = 2}));
    EXPECT_FALSE(menu.open);
    EXPECT_EQ(menu.selected, 0U);
    EXPECT_EQ(menu.index, MenuId::Options);
    // Opened by hand, the menu still has Options as its index, so Right has to wrap to File.
    menu.open = true;
    (void)menu.handle_key(KeyCode::Right, 4, true);
    EXPECT_EQ(menu.index, MenuId::File);
    EXPECT_EQ(menu.handle_key(KeyCode::Esc, 4, true), std::nullopt);
    EXPECT_FALSE(menu.open);
    EXPECT_EQ(menu.handle_key(KeyCode::Enter, 4, true), std::nullopt);  // closed: nothing
}

TEST(MenuLayer, AltKeysOpenMenusWhichTakeEveryKeyAndPerformTheirActions) {
    TestApp t({"ab|"});
    t.press({ch(U'o', alt)});
    // The row left out here defaults to 0, so this also checks that the first entry is
    // highlighted.
    EXPECT_EQ(t.app.menu, (Menu{.open = true, .index = MenuId::Options}));
    t.press({ch(U'x')});  // never reaches the text
    EXPECT_EQ(t.tab().text().to_string(), "ab");
    t.press({key(KeyCode::Enter)});  // the wrap entry flips the option in every tab
    EXPECT_FALSE(t.app.menu.open);
    EXPECT_FALSE(t.app.options.soft_wrap);
    EXPECT_FALSE(t.tab().soft_wrap);
    // The capital letter has to open the same menu. Three steps down from the wrap row pass widths
    // 2 and 4 and stop on 8.
    t.press({ch(U'O', alt), key(KeyCode::Down), key(KeyCode::Down), key(KeyCode::Down),
             key(KeyCode::Enter)});
    EXPECT_EQ(t.tab().tab_width, 8U);
    // Find is the first row of Search, so Enter straight after opening must bring up its prompt.
    t.press({ch(U's', alt), key(KeyCode::Enter)});
    ASSERT_TRUE(t.tab().prompt.has_value());
    EXPECT_EQ(t.tab().prompt->kind, PromptKind::Find);
}

}  // namespace
}  // namespace quarn::tui
