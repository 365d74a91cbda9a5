#include "tui/commands_pending.hpp"

namespace quarn::tui::commands {

// TODO: every body below is empty because its module does not exist yet; each key already
// reaches the right name, so the module only has to take the declaration over.

// The menus stay shut until their drop-downs are drawn: an open menu takes every key.
void open_file_menu(Context&) {}
void open_search_menu(Context&) {}
void open_options_menu(Context&) {}

void open_completion(Context&) {}
void accept_completion(Context&) {}

// Stays a no-op until the help screen is drawn: with the flag set and nothing on screen, every
// key but Esc would vanish without a trace.
void open_help(Context&) {}

}  // namespace quarn::tui::commands
