#pragma once
// Commands that keys and menus already reach but whose modules have not been written yet. Each
// is a named no-op so that the table of bindings is complete; when a command's module lands, its
// declaration moves to commands.hpp and the stub below is deleted.

#include "term/event.hpp"
#include "tui/context.hpp"

namespace quarn::tui::commands {

// Files.
void open(Context& context);
void save_as(Context& context);
void reload(Context& context);

}  // namespace quarn::tui::commands
