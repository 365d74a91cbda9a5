#pragma once
// The two sources pasted text comes from, for the editor and the prompt alike: the system
// clipboard when the services have one and reading it succeeds, else the tab's own clipboard.

#include <string>

#include "tui/context.hpp"

namespace quarn::tui {

// The text Paste takes. Requires: the application has a tab.
[[nodiscard]] std::string clipboard_text(Context& context);

}  // namespace quarn::tui
