/*
 * Computes where the bars, gutter and text go for one frame, then has the layers draw into those
 * places. The line count sets the gutter's width, and that sets the text's width, so the layout
 * must be known before the viewport is set and before anything is drawn. The layers fill the click
 * map that is returned.
 */
#include "tui/ui.hpp"

#include "toolkit/layout.hpp"
#include "tui/layers.hpp"
#include "tui/movement.hpp"

namespace quarn::tui {
namespace {

using toolkit::Constraint;
using toolkit::Direction;
using toolkit::Length;
using toolkit::Min;
using toolkit::Rect;

// Zero still counts as one digit; 100 goes to 10 and then 1, giving three.
[[nodiscard]] std::size_t decimal_digits(std::size_t n) {
    std::size_t digits = 1;
    for (; n >= 10; n /= 10) ++digits;
    return digits;
}

}  // namespace

ScreenLayout lay_out(Rect area, bool with_tab_bar, std::size_t digits) {
    ScreenLayout layout;
    layout.digits = digits;
    constexpr Constraint bar_and_rest[] = {Length{1}, Min{1}};
    std::vector<Rect> parts = toolkit::split(area, Direction::Vertical, bar_and_rest);
    layout.menu_bar = parts[0];
    Rect rest = parts[1];
    if (with_tab_bar) {
        parts = toolkit::split(rest, Direction::Vertical, bar_and_rest);
        layout.tab_bar = parts[0];
        rest = parts[1];
    }
    constexpr Constraint body_status_hint[] = {Min{1}, Length{1}, Length{1}};
    parts = toolkit::split(rest, Direction::Vertical, body_status_hint);
    layout.status_row = parts[1];
    layout.hint_row = parts[2];
    layout.body = parts[0];
    // One column more than the digits keeps a blank before the text: 10 lines need two digits, so
    // the text starts at column 3.
    const Constraint gutter_and_text[] = {Length{toolkit::to_u16(digits + 1)}, Min{1}};
    parts = toolkit::split(layout.body, Direction::Horizontal, gutter_and_text);
    layout.gutter = parts[0];
    layout.text_area = parts[1];
    return layout;
}

Hits render(toolkit::Frame& frame, Context& context, const std::vector<std::string>& tab_labels) {
    Hits hits;
    Editor& editor = context.tab();
    const ScreenLayout layout =
        lay_out(frame.area(), tab_labels.size() > 1, decimal_digits(editor.text().line_count()));
    // This must come before drawing, since the layers place rows and the cursor by the tab's
    // viewport.
    set_viewport(editor, layout.text_area.width, layout.text_area.height);
    hits.text_area = layout.text_area;
    Canvas canvas{frame, context, layout, tab_labels, hits};
    draw_layers(canvas);
    return hits;
}

}  // namespace quarn::tui
