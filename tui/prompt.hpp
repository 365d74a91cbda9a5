#pragma once
// The prompt layer: while a prompt is open (go to line, find, replace, open, save as) it takes
// every key and swallows every mouse event. Keys with a Prompt row in the table of bindings run
// that command; the rest edit the prompt's fields or act on its search (search.hpp). The box is
// centred on the whole screen and holds the terminal cursor while it shows.

#include <cstddef>
#include <string>
#include <string_view>

#include "term/event.hpp"
#include "tui/context.hpp"
#include "tui/screen.hpp"

namespace quarn::tui {

[[nodiscard]] bool prompt_key(Context& context, const term::KeyEvent& key);
[[nodiscard]] bool prompt_mouse(Context& context, const term::MouseEvent& mouse, const Hits& hits);
void draw_prompt(Canvas& canvas);

// The label to show before `value` so that both fit in `width` characters: the label itself when
// they fit, else "…" and as much of the label's end as leaves room for the value and the "…".
[[nodiscard]] std::string trim_prefix(std::string_view label, std::string_view value,
                                      std::size_t width);

}  // namespace quarn::tui
