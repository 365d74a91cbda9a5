#include "tui/help.hpp"

#include "tui/bindings.hpp"

namespace quarn::tui {

bool help_key(Context& context, const term::KeyEvent& key) {
    if (!context.tab().help.open) return false;
    if (const Binding* binding = find_binding(Scope::Help, key)) binding->command(context);
    return true;
}

bool help_mouse(Context& context, const term::MouseEvent& mouse, const Hits&) {
    HelpScreen& help = context.tab().help;
    if (!help.open) return false;
    constexpr std::size_t wheel_step = 3;
    if (mouse.kind == term::MouseKind::WheelDown) {
        help.scroll =
            help.scroll + wheel_step < help.scroll ? help.scroll : help.scroll + wheel_step;
    } else if (mouse.kind == term::MouseKind::WheelUp) {
        help.scroll = help.scroll > wheel_step ? help.scroll - wheel_step : 0;
    }
    return true;
}

// TODO: the help box is drawn here from help_lines(), clamping `help.scroll`, once the help
// screen opens.
void draw_help(Canvas&) {}

}  // namespace quarn::tui
