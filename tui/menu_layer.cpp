#include "tui/menu_layer.hpp"

#include <array>
#include <string_view>

#include "toolkit/buffer.hpp"
#include "tui/rows_view.hpp"

namespace quarn::tui {
namespace {

constexpr std::array<std::pair<MenuId, std::string_view>, 3> menu_titles = {{
    {MenuId::File, " File "},
    {MenuId::Search, " Search "},
    {MenuId::Options, " Options "},
}};

}  // namespace

bool menu_key(Context& context, const term::KeyEvent&) {
    // The keys of an open drop-down arrive with its entries; until then nothing opens it.
    return context.app.menu.open;
}

bool menu_mouse(Context& context, const term::MouseEvent& mouse, const Hits& hits) {
    if (mouse.kind != term::MouseKind::Press || mouse.button != term::MouseButton::Left) {
        return false;
    }
    for (const auto& [rect, hit] : hits.menu_hits) {
        if (!rect.contains(mouse.column, mouse.row)) continue;
        (void)hit;  // titles and entries act once the drop-downs have their entries
        return true;
    }
    if (!context.app.menu.open) return false;
    context.app.menu.open = false;
    return true;
}

void draw_menu(Canvas& canvas) {
    toolkit::Buffer& buffer = canvas.frame.buffer();
    const toolkit::Rect bar = canvas.layout.menu_bar;
    const Menu& menu = canvas.context.app.menu;
    buffer.set_style(bar, toolkit::Style{.bg = bar_grey});
    std::uint16_t x = bar.x;
    for (const auto& [id, title] : menu_titles) {
        if (!bar.empty()) {
            (void)buffer.set_string(x, bar.y, title,
                                    toolkit::Style{}.with_reverse(menu.open && menu.index == id),
                                    toolkit::saturating_sub(bar.right(), x));  // cut at the edge
        }
        const std::uint16_t width = toolkit::to_u16(title.size());  // the titles are ASCII
        canvas.hits.menu_hits.emplace_back(toolkit::Rect{x, bar.y, width, 1}, MenuTitle{id});
        x = toolkit::saturating_add(x, width);
    }
    // TODO: the open menu's drop-down is drawn here, appending its entries to `menu_hits`, once
    // the menus have their entries.
}

}  // namespace quarn::tui
