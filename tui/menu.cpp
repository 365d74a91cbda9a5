/*
 * Builds the rows of the three drop-downs and steps a menu's state on key presses. The rows are
 * made afresh on each call from the settings passed in, so the state needs just the open flag, the
 * menu and a row number. Key handling builds the same list to turn that number into an action,
 * which it returns for the caller to carry out.
 */
#include "tui/menu.hpp"

#include "tui/bindings.hpp"
#include "tui/commands.hpp"
#include "tui/disk.hpp"
#include "tui/file_dialogs.hpp"
#include "tui/search.hpp"

namespace quarn::tui {
namespace {

// The key texts come from the table of bindings, so a menu never shows a shortcut that does
// something else.
[[nodiscard]] Entry entry(const char* label, Command command, ActionKind kind) {
    return Entry{.action = {.kind = kind}, .label = label, .key = key_text(command)};
}

// The modulus for stepping between menus: it must equal the number of MenuId values, and the casts
// rely on those being numbered from 0 without gaps.
constexpr std::size_t menu_count = 3;

}  // namespace

std::vector<Entry> file_entries() {
    namespace c = commands;
    return {
        entry("New tab", c::new_tab, ActionKind::NewTab),
        entry("Reopen closed tab", c::reopen_tab, ActionKind::ReopenClosedTab),
        entry("Open...", c::open, ActionKind::Open),
        entry("Save", c::save, ActionKind::Save),
        entry("Save as...", c::save_as, ActionKind::SaveAs),
        entry("Reload", c::reload, ActionKind::Reload),
        entry("Close tab", c::close_tab, ActionKind::CloseTab),
        entry("Quit", c::quit, ActionKind::Quit),
    };
}

std::vector<Entry> search_entries() {
    namespace c = commands;
    return {
        entry("Find...", c::find, ActionKind::Find),
        entry("Find and replace...", c::replace, ActionKind::FindAndReplace),
        entry("Find next", c::find_next, ActionKind::FindNext),
        entry("Find previous", c::find_previous, ActionKind::FindPrevious),
        entry("Go to line...", c::go_to_line, ActionKind::GoToLine),
    };
}

std::vector<Entry> option_entries(unsigned tab_width, bool soft_wrap) {
    std::vector<Entry> list;
    list.push_back(Entry{.action = {.kind = ActionKind::ToggleWrap},
                         .label = std::string("[") + (soft_wrap ? "x" : " ") + "] Wrap lines",
                         .key = key_text(commands::toggle_wrap)});
    // A current width outside these three leaves all the rows unmarked.
    for (const unsigned width : {2U, 4U, 8U}) {
        list.push_back(Entry{.action = {.kind = ActionKind::SetTabWidth, .tab_width = width},
                             .label = std::string("(") + (tab_width == width ? "*" : " ") +
                                      ") Tab width " + std::to_string(width),
                             .key = ""});
    }
    return list;
}

std::vector<Entry> entries(MenuId index, unsigned tab_width, bool soft_wrap) {
    switch (index) {
        case MenuId::File:
            return file_entries();
        case MenuId::Search:
            return search_entries();
        case MenuId::Options:
            return option_entries(tab_width, soft_wrap);
    }
    // Reached only with a value that is no enumerator, since the cases above all return.
    return option_entries(tab_width, soft_wrap);
}

std::optional<Action> Menu::handle_key(term::KeyCode code, unsigned tab_width, bool soft_wrap) {
    if (!open) return std::nullopt;
    const std::vector<Entry> list = entries(index, tab_width, soft_wrap);
    const std::size_t n = list.size();
    const auto menu = static_cast<std::size_t>(index);
    switch (code) {
        case term::KeyCode::Enter: {
            std::optional<Action> chosen;
            // The action is copied before the row is reset below. A row past the end closes the
            // menu without an action.
            if (selected < n) chosen = list[selected].action;
            open = false;
            selected = 0;
            return chosen;
        }
        case term::KeyCode::Left:
            // Adding menu_count first keeps the unsigned value from going below zero: from File,
            // (0 + 3 - 1) % 3 = 2, which is Options.
            index = static_cast<MenuId>((menu + menu_count - 1) % menu_count);
            // The lists differ in length: row 7 exists in File but not in Search, which has five
            // rows.
            selected = 0;
            return std::nullopt;
        case term::KeyCode::Right:
            index = static_cast<MenuId>((menu + 1) % menu_count);
            selected = 0;
            return std::nullopt;
        case term::KeyCode::Up:
            // No list is empty, so n is not zero here. In File, Up from row 0 gives (0 + 8 - 1) %
            // 8 = 7.
            selected = (selected + n - 1) % n;
            return std::nullopt;
        case term::KeyCode::Down:
            selected = (selected + 1) % n;
            return std::nullopt;
        case term::KeyCode::Esc:
            open = false;
            selected = 0;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace quarn::tui
