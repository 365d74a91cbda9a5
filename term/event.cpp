/*
 * Maps each key code to a fixed name through one switch. The views point at string literals, so
 * they stay valid for the whole run.
 */
#include "term/event.hpp"

namespace quarn::term {

std::string_view key_code_name(KeyCode code) {
    // Without a default case, compilers that check switches over enums can warn when a new code is
    // left out. Only a value outside the enumerators reaches the "?" at the end.
    switch (code) {
        case KeyCode::Char:
            return "Char";
        case KeyCode::Enter:
            return "Enter";
        case KeyCode::Tab:
            return "Tab";
        case KeyCode::BackTab:
            return "BackTab";
        case KeyCode::Backspace:
            return "Backspace";
        case KeyCode::Esc:
            return "Esc";
        case KeyCode::Up:
            return "Up";
        case KeyCode::Down:
            return "Down";
        case KeyCode::Left:
            return "Left";
        case KeyCode::Right:
            return "Right";
        case KeyCode::Home:
            return "Home";
        case KeyCode::End:
            return "End";
        case KeyCode::PageUp:
            return "PageUp";
        case KeyCode::PageDown:
            return "PageDown";
        case KeyCode::Delete:
            return "Delete";
        case KeyCode::Insert:
            return "Insert";
        case KeyCode::F:
            return "F";
        case KeyCode::Null:
            return "Null";
    }
    return "?";
}

}  // namespace quarn::term
