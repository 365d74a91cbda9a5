#pragma once
// The text layer, at the bottom of the stack: the current tab's text with its gutter, carets and
// selections, and the status row; typing, and every Tab row of the table of bindings; mouse
// events on the text. It takes every key that reaches it: a key no row binds does nothing.

#include "term/event.hpp"
#include "tui/context.hpp"
#include "tui/screen.hpp"

namespace quarn::tui {

[[nodiscard]] bool text_key(Context& context, const term::KeyEvent& key);
[[nodiscard]] bool text_mouse(Context& context, const term::MouseEvent& mouse, const Hits& hits);
// Places the cursor on the primary caret when it is in view (otherwise the frame's cursor stays
// unset, so it is hidden).
void draw_text(Canvas& canvas);

}  // namespace quarn::tui
