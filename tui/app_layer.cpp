/*
 * Routes keys and left clicks to application-wide actions, and paints the hint row and the tab
 * bar. Drawing the bar records where each label landed, and the mouse handler searches such a
 * record instead of measuring labels again. Both handlers return true only when they acted on the
 * event.
 */
#include "tui/app_layer.hpp"

#include "toolkit/buffer.hpp"
#include "toolkit/widgets.hpp"
#include "tui/bindings.hpp"

namespace quarn::tui {
namespace {

using toolkit::Palette;
using toolkit::Style;

// Appends to the hit list without clearing it, one entry per label.
void draw_tab_bar(toolkit::Buffer& buffer, toolkit::Rect bar,
                  const std::vector<std::string>& labels, std::size_t current, Hits& hits) {
    std::uint16_t x = bar.x;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const Style style = i == current ? Style{.fg = Palette::Black, .bg = Palette::Yellow}
                                         : Style{.fg = Palette::White, .bg = Palette::DarkGray};
        // The bar never scrolls: a run is cut at the right edge and later runs get no width.
        std::uint16_t width = 0;
        // With a bar of 10 columns from 0, "abc" takes 5, "defgh" is cut to the remaining 5, and a
        // third label finds x at the edge.
        if (!bar.empty() && x < bar.right()) {
            width = buffer.set_string(x, bar.y, " " + labels[i] + " ", style,
                                      toolkit::saturating_sub(bar.right(), x));
        }
        hits.tab_hits.emplace_back(toolkit::Rect{x, bar.y, width, 1}, i);
        x = toolkit::saturating_add(x, width);
    }
}

}  // namespace

bool app_key(Context& context, const term::KeyEvent& key) {
    const Binding* binding = find_binding(Scope::App, key);
    if (!binding) return false;
    binding->command(context);
    return true;
}

bool app_mouse(Context& context, const term::MouseEvent& mouse, const Hits& hits) {
    if (mouse.kind != term::MouseKind::Press || mouse.button != term::MouseButton::Left) {
        return false;
    }
    for (const auto& [rect, index] : hits.tab_hits) {
        // The index dates from drawing, so it is checked against the tabs that exist now before it
        // becomes current.
        if (rect.contains(mouse.column, mouse.row) && index < context.app.tabs.size()) {
            context.app.current = index;
            return true;
        }
    }
    return false;
}

void draw_app(Canvas& canvas) {
    toolkit::Buffer& buffer = canvas.frame.buffer();
    toolkit::render(
        buffer, canvas.layout.hint_row,
        toolkit::Paragraph{.lines = {{toolkit::Span{hint_text(), Style{}}}},
                           .style = Style{.fg = Palette::DarkGray, .bg = Palette::Black}});
    // Without a tab bar no hits are added.
    if (canvas.layout.tab_bar) {
        draw_tab_bar(buffer, *canvas.layout.tab_bar, canvas.tab_labels, canvas.context.app.current,
                     canvas.hits);
    }
}

}  // namespace quarn::tui
