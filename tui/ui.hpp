#pragma once
// One frame: the layout of the bars and the text for the current tab, then every layer's drawing
// from the bottom of the stack up (layers.hpp). Drawing keeps no state between frames; what
// survives is written back into the tab (viewport) and the click map.
// Cost per frame: proportional to the visible cells, plus the tab's cached screen rows.

#include <string>
#include <vector>

#include "toolkit/terminal.hpp"
#include "tui/context.hpp"
#include "tui/screen.hpp"

namespace quarn::tui {

// Where the bars and the text go on a screen of `area` for the current tab.
[[nodiscard]] ScreenLayout lay_out(toolkit::Rect area, bool with_tab_bar, std::size_t digits);

// Draws the whole frame for the current tab; `tab_labels` holds every tab's label in order.
// Adjusts the current tab's viewport to its text area.
[[nodiscard]] Hits render(toolkit::Frame& frame, Context& context,
                          const std::vector<std::string>& tab_labels);

}  // namespace quarn::tui
