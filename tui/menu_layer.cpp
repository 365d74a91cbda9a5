/*
 * Draws the menu bar and the open drop-down, and turns keys and left presses into menu changes or
 * commands. Drawing records a rectangle for each title and visible row in the canvas's hits, and a
 * press is matched against such a list rather than against a layout worked out again. Keys go
 * through Menu::handle_key, and both routes end in perform.
 */
#include "tui/menu_layer.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "linecraft/unicode.hpp"
#include "toolkit/buffer.hpp"
#include "toolkit/widgets.hpp"
#include "tui/app.hpp"
#include "tui/commands.hpp"
#include "tui/disk.hpp"
#include "tui/file_dialogs.hpp"
#include "tui/rows_view.hpp"
#include "tui/search.hpp"

namespace quarn::tui {
namespace {

// Listed in the order of the MenuId values, which Left and Right step through, so the arrows move
// the way the bar reads.
constexpr std::array<std::pair<MenuId, std::string_view>, 3> menu_titles = {{
    {MenuId::File, " File "},
    {MenuId::Search, " Search "},
    {MenuId::Options, " Options "},
}};

void open_menu(Context& context, MenuId index) {
    // Replacing the whole state also resets the row, so a number from another menu's longer list
    // cannot carry over.
    context.app.menu = Menu{.open = true, .index = index, .selected = 0};
}

void close_menu(Menu& menu) {
    menu.open = false;
    menu.selected = 0;
}

// Counts characters rather than bytes, so a non-ASCII label would not throw off the padding.
[[nodiscard]] std::size_t chars(std::string_view text) { return linecraft::utf8_char_count(text); }

void draw_drop_down(Canvas& canvas, std::uint16_t x) {
    const Menu& menu = canvas.context.app.menu;
    const Editor& editor = canvas.context.tab();
    const std::vector<Entry> list = entries(menu.index, editor.tab_width, editor.soft_wrap);
    std::size_t widest = 10;  // 12 wide with no entries
    if (!list.empty()) widest = 0;
    for (const Entry& entry : list) {
        // The 3 is the least space between label and key in the widest row. In File that is
        // "Reopen closed tab" (17) with "Ctrl+Shift+T" (12), so 32 columns and a box of 34.
        widest = std::max(widest, chars(entry.label) + chars(entry.key) + 3);
    }
    toolkit::Buffer& buffer = canvas.frame.buffer();
    // Two more columns and rows make room for the block's frame. The box hangs one row below the
    // bar and is cut to the buffer, so it may come out smaller than its list or empty.
    const toolkit::Rect box = toolkit::intersection(
        toolkit::Rect{x, toolkit::saturating_add(canvas.layout.menu_bar.y, 1),
                      toolkit::to_u16(widest + 2), toolkit::to_u16(list.size() + 2)},
        buffer.area());
    if (box.empty()) return;
    // Wipes what lower layers drew here, which would otherwise show through.
    toolkit::clear(buffer, box);
    const toolkit::Block block{};
    toolkit::render(buffer, box, block);
    const toolkit::Rect inner = block.inner(box);
    toolkit::Paragraph paragraph;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Entry& entry = list[i];
        const std::size_t used = chars(entry.label) + chars(entry.key);
        // Pads so that the key ends at the right edge: in 32 columns, "Save" and "Ctrl+S" use 10
        // and get 22 spaces. A row too wide for a cut box gets one space, as the unsigned
        // subtraction would wrap.
        const std::size_t gap = inner.width > used ? inner.width - used : 1;
        paragraph.lines.push_back(
            {toolkit::Span{entry.label + std::string(gap, ' ') + entry.key,
                           toolkit::Style{}.with_reverse(i == menu.selected)}});
        // Rows cut off at the bottom get no rectangle, so they cannot be clicked.
        if (i < inner.height) {
            canvas.hits.menu_hits.emplace_back(
                toolkit::Rect{inner.x, toolkit::to_u16(inner.y + i), inner.width, 1},
                MenuEntry{entry.action});
        }
    }
    toolkit::render(buffer, inner, paragraph);
}

}  // namespace

void perform(Context& context, const Action& action) {
    namespace c = commands;
    switch (action.kind) {
        case ActionKind::NewTab:
            return c::new_tab(context);
        case ActionKind::ReopenClosedTab:
            return c::reopen_tab(context);
        case ActionKind::Open:
            return c::open(context);
        case ActionKind::Save:
            return c::save(context);
        case ActionKind::SaveAs:
            return c::save_as(context);
        case ActionKind::Reload:
            return c::reload(context);
        case ActionKind::CloseTab:
            return c::close_tab(context);
        case ActionKind::Quit:
            return c::quit(context);
        case ActionKind::Find:
            return c::find(context);
        case ActionKind::FindAndReplace:
            return c::replace(context);
        case ActionKind::FindNext:
            return c::find_next(context);
        case ActionKind::FindPrevious:
            return c::find_previous(context);
        case ActionKind::GoToLine:
            return c::go_to_line(context);
        case ActionKind::ToggleWrap:
            return c::toggle_wrap(context);
        case ActionKind::SetTabWidth:
            // The width is stored first because apply_options is handed only the context and has
            // to find it there.
            context.app.options.tab_width = action.tab_width;
            return apply_options(context);
    }
}

bool menu_key(Context& context, const term::KeyEvent& key) {
    Menu& menu = context.app.menu;
    if (!menu.open) return false;
    // An open drop-down takes every key; a release must not step it a second time.
    if (key.kind == term::KeyKind::Release) return true;
    const core::Options& options = context.app.options;
    // By the time an action comes back, handle_key has closed the menu, so the command runs with
    // no drop-down open.
    if (const std::optional<Action> action =
            menu.handle_key(key.code, options.tab_width, options.soft_wrap)) {
        perform(context, *action);
    }
    return true;
}

bool menu_mouse(Context& context, const term::MouseEvent& mouse, const Hits& hits) {
    // Other events are declined even while a menu is open, so the wheel, for one, stays available
    // to the caller.
    if (mouse.kind != term::MouseKind::Press || mouse.button != term::MouseButton::Left) {
        return false;
    }
    Menu& menu = context.app.menu;
    for (const auto& [rect, hit] : hits.menu_hits) {
        if (!rect.contains(mouse.column, mouse.row)) continue;
        if (const auto* title = std::get_if<MenuTitle>(&hit)) {
            // A press on the open menu's own title closes it; on another title it switches
            // straight to that menu.
            if (menu.open && menu.index == title->index) {
                close_menu(menu);
            } else {
                open_menu(context, title->index);
            }
        } else if (const auto* entry = std::get_if<MenuEntry>(&hit)) {
            // Closed before the action runs, as with Enter. The entry lives in the hits, so
            // resetting the menu does not touch it.
            close_menu(menu);
            perform(context, entry->action);
        }
        return true;
    }
    // With a menu open, a press elsewhere counts as handled, so it does not also act on what lies
    // beneath.
    if (!menu.open) return false;
    close_menu(menu);
    return true;
}

void draw_menu(Canvas& canvas) {
    toolkit::Buffer& buffer = canvas.frame.buffer();
    const toolkit::Rect bar = canvas.layout.menu_bar;
    const Menu& menu = canvas.context.app.menu;
    buffer.set_style(bar, toolkit::Style{.bg = bar_grey});
    std::uint16_t x = bar.x;
    // Becomes the left edge of the current menu's title, where the drop-down is aligned: for
    // Options that is bar.x + 6 + 8.
    std::uint16_t open_x = bar.x;
    for (const auto& [id, title] : menu_titles) {
        if (!bar.empty()) {
            (void)buffer.set_string(x, bar.y, title,
                                    toolkit::Style{}.with_reverse(menu.open && menu.index == id),
                                    toolkit::saturating_sub(bar.right(), x));  // cut at the edge
        }
        if (menu.index == id) open_x = x;
        const std::uint16_t width = toolkit::to_u16(title.size());  // the titles are ASCII
        canvas.hits.menu_hits.emplace_back(toolkit::Rect{x, bar.y, width, 1}, MenuTitle{id});
        x = toolkit::saturating_add(x, width);
    }
    if (menu.open) draw_drop_down(canvas, open_x);
}

namespace commands {

void open_file_menu(Context& context) { open_menu(context, MenuId::File); }
void open_search_menu(Context& context) { open_menu(context, MenuId::Search); }
void open_options_menu(Context& context) { open_menu(context, MenuId::Options); }

}  // namespace commands

}  // namespace quarn::tui
