#pragma once
// The menu bar's state and the actions its entries stand for. One menu per application; the
// drop-down is a layer of its own (menu.cpp), the topmost one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "term/event.hpp"

namespace quarn::tui {

enum class MenuId : std::uint8_t { File, Search, Options };

enum class ActionKind {
    NewTab,
    ReopenClosedTab,
    Open,
    Save,
    SaveAs,
    Reload,
    CloseTab,
    Quit,
    Find,
    FindAndReplace,
    FindNext,
    FindPrevious,
    GoToLine,
    ToggleWrap,
    SetTabWidth,
};

// What a drop-down entry stands for; SetTabWidth carries the width it sets.
struct Action {
    ActionKind kind = ActionKind::NewTab;
    unsigned tab_width = 0;  // with SetTabWidth only
    friend bool operator==(const Action&, const Action&) = default;
};

// One row of a drop-down: what it does, its label and its shortcut's text (empty for none).
struct Entry {
    Action action{};
    std::string label;
    std::string key;
};

// The entries of a menu. The Options labels show the settings given (its marks).
[[nodiscard]] std::vector<Entry> file_entries();
[[nodiscard]] std::vector<Entry> search_entries();
[[nodiscard]] std::vector<Entry> option_entries(unsigned tab_width, bool soft_wrap);
[[nodiscard]] std::vector<Entry> entries(MenuId index, unsigned tab_width, bool soft_wrap);

struct Menu {
    bool open = false;
    MenuId index = MenuId::File;
    std::size_t selected = 0;  // the highlighted entry of the open drop-down; 0 while closed

    // A key while the drop-down is open (modifiers are not looked at): Enter takes the selected
    // entry's action and closes it, Esc closes it, Left and Right change menus and Up and Down
    // step through the entries, both wrapping around. Nothing while closed.
    [[nodiscard]] std::optional<Action> handle_key(term::KeyCode code, unsigned tab_width,
                                                   bool soft_wrap);
    friend bool operator==(const Menu&, const Menu&) = default;
};

}  // namespace quarn::tui
