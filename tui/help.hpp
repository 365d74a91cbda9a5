#pragma once
// The help layer: while the help screen shows it takes every key (only its own keys, the Help
// rows of the table of bindings, act) and every mouse event (the wheel scrolls it). Its lines
// come from the table of bindings.

#include "term/event.hpp"
#include "tui/context.hpp"
#include "tui/screen.hpp"

namespace quarn::tui {

[[nodiscard]] bool help_key(Context& context, const term::KeyEvent& key);
[[nodiscard]] bool help_mouse(Context& context, const term::MouseEvent& mouse, const Hits& hits);
void draw_help(Canvas& canvas);

}  // namespace quarn::tui
