#include "tui/completion.hpp"

#include "tui/commands_pending.hpp"

namespace quarn::tui {

bool completion_key(Context& context, const term::KeyEvent& key) {
    if (key.mods.ctrl || key.mods.alt) return false;
    Completion& popup = context.tab().completion;
    switch (key.code) {
        case term::KeyCode::Enter:
        case term::KeyCode::Tab:
            if (!popup.active()) return false;
            commands::accept_completion(context);
            return true;
        case term::KeyCode::Up:
        case term::KeyCode::Down: {
            if (!popup.active()) return false;
            const bool down = key.code == term::KeyCode::Down;
            if (!down && popup.selected > 0) {
                --popup.selected;
                return true;
            }
            if (down && popup.selected + 1 < popup.items.size()) {
                ++popup.selected;
                return true;
            }
            // Out of either end: hidden for good (until another key), and the caret moves.
            popup.visible = false;
            popup.dismissed = true;
            return false;
        }
        case term::KeyCode::Esc:
            if (!popup.visible) return false;
            popup.visible = false;
            popup.dismissed = true;
            return true;
        case term::KeyCode::Char:
        case term::KeyCode::BackTab:
        case term::KeyCode::Backspace:
        case term::KeyCode::Left:
        case term::KeyCode::Right:
        case term::KeyCode::Home:
        case term::KeyCode::End:
        case term::KeyCode::PageUp:
        case term::KeyCode::PageDown:
        case term::KeyCode::Delete:
        case term::KeyCode::Insert:
        case term::KeyCode::F:
        case term::KeyCode::Null:
            return false;
    }
    return false;
}

// TODO: a press on a popup row (`completion_hits`) accepts that item once completion fills the
// popup.
bool completion_mouse(Context&, const term::MouseEvent&, const Hits&) { return false; }

// TODO: the popup is drawn here, replacing `completion_hits`, once word completion fills it.
void draw_completion(Canvas&) {}

}  // namespace quarn::tui
