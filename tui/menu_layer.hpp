#pragma once
// The menu layer, topmost: the menu bar's titles and, while a menu is open, its drop-down, which
// takes every key. A left press on a title or an entry is the menu's; with a menu open, a press
// anywhere else only closes it.

#include "term/event.hpp"
#include "tui/context.hpp"
#include "tui/screen.hpp"

namespace quarn::tui {

[[nodiscard]] bool menu_key(Context& context, const term::KeyEvent& key);
[[nodiscard]] bool menu_mouse(Context& context, const term::MouseEvent& mouse, const Hits& hits);
// The titles, the open title reversed, and each title's rectangle in `menu_hits`; then the open
// drop-down, the selected row reversed, and its rows' rectangles.
void draw_menu(Canvas& canvas);

// Carries out a menu entry's action (the same for keys and clicks).
void perform(Context& context, const Action& action);

namespace commands {
// Alt+F / Alt+S / Alt+O: that menu open at its first entry.
void open_file_menu(Context& context);
void open_search_menu(Context& context);
void open_options_menu(Context& context);
}  // namespace commands

}  // namespace quarn::tui
