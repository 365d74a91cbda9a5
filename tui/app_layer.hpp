#pragma once
// The application layer: the shortcuts that act whatever the tab shows (new tab, quit, tab
// switching, wrapping; the App rows of the table of bindings), clicks on the tab bar, and the
// hint row and the tab bar themselves.

#include "term/event.hpp"
#include "tui/context.hpp"
#include "tui/screen.hpp"

namespace quarn::tui {

[[nodiscard]] bool app_key(Context& context, const term::KeyEvent& key);
[[nodiscard]] bool app_mouse(Context& context, const term::MouseEvent& mouse, const Hits& hits);
void draw_app(Canvas& canvas);

}  // namespace quarn::tui
