#pragma once
// The one table of key bindings: every chord the program reacts to, the command it runs, and the
// texts a person reads about it (its line on the help screen, its word on the hint row). Key
// dispatch, the hint row, the menus' key column and the help screen all read this table; no other
// place lists keys. The table is in the order of the help screen's lines.
//
// To bind a new command: write it (commands.hpp), then add one row here.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "term/event.hpp"
#include "tui/commands.hpp"

namespace quarn::tui {

// Where a binding acts; each scope has its own matching rules (find_binding).
enum class Scope : std::uint8_t {
    App,     // whatever the tab shows (only an open menu comes first)
    Help,    // while the help screen shows
    Prompt,  // while a prompt is open, before its own editing keys
    Tab,     // the text's keys
    Note,    // no key: a line of the help screen about the mouse, or a spacer
};

// A key as the table names it. Letters are lower case and match both cases, since with Shift the
// terminal usually reports the upper-case letter.
struct Chord {
    term::KeyCode code = term::KeyCode::Null;
    char32_t ch = 0;  // with KeyCode::Char only
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    friend bool operator==(const Chord&, const Chord&) = default;
};

struct Binding {
    Scope scope = Scope::Tab;
    Chord chord{};
    Command command = nullptr;  // nothing on Note rows
    // Its line on the help screen, exactly as shown; several chords of one line carry it once.
    std::optional<std::string_view> help{};
    std::string_view hint{};      // its word on the hint row
    std::uint8_t hint_place = 0;  // its place on the hint row, from 1; 0 for none
};

[[nodiscard]] std::span<const Binding> bindings();

// The binding a key reaches in a scope, by that scope's rules:
// - App: Alt with a character, whatever else is held; else Ctrl with or without Shift (Alt does
//   not matter).
// - Help: the key code alone.
// - Prompt and Tab: Alt without Ctrl takes the Alt row (with Shift only for Up and Down);
//   Ctrl+Alt takes the Ctrl+Alt row for Up and Down (Shift or not) and otherwise counts as Ctrl;
//   Ctrl+Shift falls back to the Ctrl row; Shift falls back to the plain row. A character without
//   Ctrl or Alt is typing, never a binding.
// Releases are never bindings. Nothing when no row matches.
[[nodiscard]] const Binding* find_binding(Scope scope, const term::KeyEvent& key);

// "Ctrl+Shift+T", "Alt+Z", "PageUp": modifiers in the order Ctrl, Alt, Shift.
[[nodiscard]] std::string chord_label(const Chord& chord);
// The label of the first key that runs `command`, "" when no key does (what a menu entry shows).
[[nodiscard]] std::string key_text(Command command);
// The hint row: each hinted chord and its word, in hint order, two spaces apart.
[[nodiscard]] const std::string& hint_text();
// The help screen's lines in order.
[[nodiscard]] std::vector<std::string_view> help_lines();

}  // namespace quarn::tui
