#pragma once
// The completion layer: while the word-completion popup is active, Enter and Tab take its
// selected item and Up and Down step through it (stepping out of either end hides it and lets
// the caret move in the same key press); Esc hides a visible popup. Only keys without Ctrl and
// Alt reach it.

#include "term/event.hpp"
#include "tui/context.hpp"
#include "tui/screen.hpp"

namespace quarn::tui {

[[nodiscard]] bool completion_key(Context& context, const term::KeyEvent& key);
[[nodiscard]] bool completion_mouse(Context& context, const term::MouseEvent& mouse,
                                    const Hits& hits);
void draw_completion(Canvas& canvas);

}  // namespace quarn::tui
