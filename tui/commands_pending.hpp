#pragma once
// Commands that keys and menus already reach but whose modules have not been written yet. Each
// is a named no-op so that the table of bindings is complete; when a command's module lands, its
// declaration moves to commands.hpp and the stub below is deleted.

#include "term/event.hpp"
#include "tui/context.hpp"

namespace quarn::tui::commands {

// Menus.
void open_file_menu(Context& context);
void open_search_menu(Context& context);
void open_options_menu(Context& context);

// Word completion: Ctrl+Space opens the popup, Enter/Tab take its selected item.
void open_completion(Context& context);
void accept_completion(Context& context);

// Alt+H: the help screen at its top.
void open_help(Context& context);

}  // namespace quarn::tui::commands
