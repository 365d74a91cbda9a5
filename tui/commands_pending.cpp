#include "tui/commands_pending.hpp"

namespace quarn::tui::commands {

// TODO: every body below is empty because its module does not exist yet; each key already
// reaches the right name, so the module only has to take the declaration over.

void open(Context&) {}
void save_as(Context&) {}
void reload(Context&) {}

}  // namespace quarn::tui::commands
