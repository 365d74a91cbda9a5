#pragma once
// Mouse input for a tab: clicks, drags, multi-clicks, Alt+click carets and the wheel. Events
// reach it after the main loop has tried the menu and the tab bar, and after the help screen,
// a question, the prompt and the completion popup have taken theirs.

#include "term/event.hpp"
#include "toolkit/rect.hpp"
#include "tui/editor.hpp"

namespace quarn::tui {

// Two left presses on one position less than this apart count as one multi-click.
inline constexpr std::chrono::milliseconds multi_click_window{400};

// `text_area` is the tab's text area as last drawn; `now` times the clicks (monotonic).
void handle_mouse(Editor& editor, const term::MouseEvent& event, toolkit::Rect text_area,
                  Clock::time_point now);

}  // namespace quarn::tui
