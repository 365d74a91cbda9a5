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
// The titles, the open title reversed, and each title's rectangle in `menu_hits`.
void draw_menu(Canvas& canvas);

}  // namespace quarn::tui
