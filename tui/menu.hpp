#pragma once
// The menu bar's state and the actions its entries stand for. One menu per application; the
// drop-down is a layer of its own (menu.cpp), the topmost one.

#include <cstddef>
#include <cstdint>

namespace quarn::tui {

enum class MenuId : std::uint8_t { File, Search, Options };

struct Menu {
    bool open = false;
    MenuId index = MenuId::File;
    std::size_t selected = 0;  // the highlighted entry of the open drop-down
};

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

}  // namespace quarn::tui
