/*
 * Shows the shortcut list as a box over the tab's body and handles input while it is open. The key
 * and mouse handlers then report every event as handled, bound or not, so none reaches the text
 * beneath. They share the scroll position with draw_help(), which alone knows how many lines fit
 * and so sets its lower limit.
 */
#include "tui/help.hpp"

#include <algorithm>
#include <string>

#include "linecraft/unicode.hpp"
#include "toolkit/buffer.hpp"
#include "toolkit/widgets.hpp"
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
        // Only guards against wrapping around; scrolling past the last line is cut back at the
        // next draw.
        help.scroll =
            help.scroll + wheel_step < help.scroll ? help.scroll : help.scroll + wheel_step;
    } else if (mouse.kind == term::MouseKind::WheelUp) {
        help.scroll = help.scroll > wheel_step ? help.scroll - wheel_step : 0;
    }
    return true;
}

void draw_help(Canvas& canvas) {
    HelpScreen& help = canvas.context.tab().help;
    if (!help.open) return;
    const std::vector<std::string_view> lines = help_lines();
    std::size_t longest = 0;
    for (const std::string_view line : lines) {
        longest = std::max(longest, linecraft::utf8_char_count(line));
    }
    const toolkit::Rect body = canvas.layout.body;
    // The 2 is for the border, one cell on each side.
    const std::uint16_t width = std::min(toolkit::to_u16(longest + 2), body.width);
    const std::uint16_t height = std::min(toolkit::to_u16(lines.size() + 2), body.height);
    const toolkit::Rect box = toolkit::centered(body, width, height);
    toolkit::Buffer& buffer = canvas.frame.buffer();
    toolkit::clear(buffer, box);
    const std::size_t visible = height >= 2 ? height - 2U : 0;
    const std::size_t last_top = lines.size() > visible ? lines.size() - visible : 0;
    // Written back, not just used for drawing, so that the wheel moves up at once after
    // overshooting. With 40 lines and 20 visible the limit is 20, and the title then ends in
    // "40/40".
    help.scroll = std::min(help.scroll, last_top);
    std::string title = "Shortcuts";
    if (visible < lines.size()) {
        title += "  " + std::to_string(help.scroll + visible) + "/" + std::to_string(lines.size());
    }
    const toolkit::Block block{.title = title};
    toolkit::render(buffer, box, block);
    toolkit::Paragraph paragraph{.scroll = toolkit::to_u16(help.scroll)};
    for (const std::string_view line : lines) {
        paragraph.lines.push_back({toolkit::Span{std::string(line), {}}});
    }
    toolkit::render(buffer, block.inner(box), paragraph);
}

namespace commands {

void open_help(Context& context) { context.tab().help = HelpScreen{.open = true, .scroll = 0}; }

}  // namespace commands

}  // namespace quarn::tui
