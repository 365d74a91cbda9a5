#include "tui/prompt.hpp"

#include "tui/bindings.hpp"
#include "tui/commands_pending.hpp"

namespace quarn::tui {

bool prompt_key(Context& context, const term::KeyEvent& key) {
    if (!context.tab().prompt) return false;
    // Media, lock and modifier keys mean nothing to a prompt.
    if (key.code == term::KeyCode::Null) return true;
    if (const Binding* binding = find_binding(Scope::Prompt, key)) {
        binding->command(context);
        return true;
    }
    commands::prompt_key(context, key);
    return true;
}

bool prompt_mouse(Context& context, const term::MouseEvent&, const Hits&) {
    return context.tab().prompt.has_value();
}

// TODO: the prompt box (which takes over the cursor) is drawn here once prompts have their view.
void draw_prompt(Canvas&) {}

}  // namespace quarn::tui
