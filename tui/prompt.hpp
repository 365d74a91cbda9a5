#pragma once
// The prompt layer: while a prompt is open (go to line, find, replace, open, save as) it takes
// every key and swallows every mouse event. Keys with a Prompt row in the table of bindings run
// that command; the rest edit the prompt.

#include "term/event.hpp"
#include "tui/context.hpp"
#include "tui/screen.hpp"

namespace quarn::tui {

[[nodiscard]] bool prompt_key(Context& context, const term::KeyEvent& key);
[[nodiscard]] bool prompt_mouse(Context& context, const term::MouseEvent& mouse, const Hits& hits);
void draw_prompt(Canvas& canvas);

}  // namespace quarn::tui
