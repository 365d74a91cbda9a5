#pragma once
// What one frame is drawn into and what it leaves behind: the places of the bars and the text
// (ScreenLayout), the click map the next mouse event is tested against (Hits), and the Canvas a
// layer draws on. Rectangles are screen cells; hit lists are searched from the first element and
// the first rectangle that holds the point wins.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "term/event.hpp"
#include "toolkit/rect.hpp"
#include "toolkit/terminal.hpp"
#include "tui/context.hpp"
#include "tui/menu.hpp"

namespace quarn::tui {

// A click on a menu title.
struct MenuTitle {
    MenuId index = MenuId::File;
    friend bool operator==(const MenuTitle&, const MenuTitle&) = default;
};
// A click on a row of the open drop-down.
struct MenuEntry {
    Action action{};
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};
using Hit = std::variant<MenuTitle, MenuEntry>;

// A choice of the open overlay as drawn, with the key that chooses it.
struct OverlayButton {
    toolkit::Rect rect;
    term::KeyEvent key;
    friend bool operator==(const OverlayButton&, const OverlayButton&) = default;
};

// A completion popup row as drawn, with the item it stands for.
struct CompletionHit {
    toolkit::Rect rect;
    std::size_t item = 0;
    friend bool operator==(const CompletionHit&, const CompletionHit&) = default;
};

// The click map of one frame. A tab cut off by the bar's right edge has width 0.
struct Hits {
    std::vector<std::pair<toolkit::Rect, std::size_t>> tab_hits;  // (rectangle, tab index)
    std::vector<std::pair<toolkit::Rect, Hit>> menu_hits;         // titles, then drop-down entries
    std::vector<OverlayButton> overlay_buttons;
    std::vector<CompletionHit> completion_hits;
    toolkit::Rect text_area{};
    friend bool operator==(const Hits&, const Hits&) = default;
};

// The frame's rows from the top: menu bar, tab bar (two or more tabs), the body (gutter and text
// area side by side), the status row and the hint row.
struct ScreenLayout {
    toolkit::Rect menu_bar;
    std::optional<toolkit::Rect> tab_bar;
    toolkit::Rect body;
    toolkit::Rect gutter;
    toolkit::Rect text_area;
    toolkit::Rect status_row;
    toolkit::Rect hint_row;
    std::size_t digits = 1;  // decimal digits of the current tab's line count
};

// What a layer draws on: the frame, the application, where things are, and the click map it adds
// its rectangles to.
struct Canvas {
    toolkit::Frame& frame;
    Context& context;
    const ScreenLayout& layout;
    const std::vector<std::string>& tab_labels;  // every tab's label, in order
    Hits& hits;
};

}  // namespace quarn::tui
