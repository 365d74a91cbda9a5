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
// The help box centred on the body, scrolled by `scroll` (clamped here to the last page), its
// title counting the lines seen when they do not all fit.
void draw_help(Canvas& canvas);

namespace commands {
// Alt+H: the help screen at its top.
void open_help(Context& context);
}  // namespace commands

}  // namespace quarn::tui
