/*
 * Turns a key event into a row of one constant table, and builds key labels, the hint row and the
 * help lines from the same rows. A lookup first rewrites the event as a chord in the table's form,
 * dropping modifiers as the scope demands, and then compares whole chords from the top row down.
 * Row order therefore matters: the first equal chord wins, the first row of a command supplies its
 * label, and help lines appear as the rows stand. Callers get pointers into the table, which stay
 * valid for the whole run.
 */
#include "tui/bindings.hpp"

#include <algorithm>
#include <array>

#include "tui/completion.hpp"
#include "tui/disk.hpp"
#include "tui/file_dialogs.hpp"
#include "tui/help.hpp"
#include "tui/menu_layer.hpp"
#include "tui/search.hpp"

namespace quarn::tui {
namespace {

using term::KeyCode;
namespace c = commands;

constexpr Chord key(KeyCode code) { return Chord{.code = code}; }
// Takes the lower-case letter: events are folded to lower case before comparison, so a row written
// with U'T' would never match.
constexpr Chord letter(char32_t ch) { return Chord{.code = KeyCode::Char, .ch = ch}; }
// Works on its own copy and returns it, so the helpers nest in either order:
// ctrl(shift(letter(U't'))) equals shift(ctrl(letter(U't'))).
constexpr Chord ctrl(Chord chord) {
    chord.ctrl = true;
    return chord;
}
constexpr Chord alt(Chord chord) {
    chord.alt = true;
    return chord;
}
constexpr Chord shift(Chord chord) {
    chord.shift = true;
    return chord;
}

// Leaves the chord and the command at their defaults. An empty text still counts as a help line
// and shows as a blank one.
constexpr Binding note(std::string_view help) {
    return Binding{.scope = Scope::Note, .help = help};
}

// In the order of the help screen; rows without a help line follow at the end.
constexpr Binding table[] = {
    {Scope::Help, key(KeyCode::Esc), c::close_help, "Esc                    Close this help"},
    {Scope::Help, key(KeyCode::Up), c::help_up, "Up/Down, PageUp/Down, wheel  Scroll this help"},
    {Scope::Help, key(KeyCode::Down), c::help_down},
    {Scope::Help, key(KeyCode::PageUp), c::help_page_up},
    {Scope::Help, key(KeyCode::PageDown), c::help_page_down},
    {Scope::Help, key(KeyCode::Home), c::help_top},
    {Scope::Help, key(KeyCode::End), c::help_bottom},
    note(""),
    {Scope::Tab, alt(letter(U'h')), c::open_help, "Alt+H                   Open this help", "Help",
     6},
    {Scope::App, alt(letter(U'f')), c::open_file_menu,
     "Alt+F / S / O      Open the File / Search / Options menu", "Menu", 5},
    {Scope::App, alt(letter(U's')), c::open_search_menu},
    {Scope::App, alt(letter(U'o')), c::open_options_menu},
    {Scope::App, alt(letter(U'z')), c::toggle_wrap,
     "Alt+Z                   Wrap lines on and off"},
    {Scope::Tab, ctrl(letter(U'w')), c::close_tab, "Ctrl+W                 Close tab", "Close", 1},
    {Scope::App, ctrl(shift(letter(U'w'))), c::close_all_tabs, "Ctrl+Shift+W    Close all tabs"},
    {Scope::App, ctrl(letter(U'q')), c::quit, "Ctrl+Q                 Quit the app"},
    {Scope::App, ctrl(letter(U't')), c::new_tab, "Ctrl+T                 New tab"},
    {Scope::App, ctrl(shift(letter(U't'))), c::reopen_tab, "Ctrl+Shift+T    Reopen closed tab"},
    {Scope::App, ctrl(key(KeyCode::PageUp)), c::previous_tab, "Ctrl+PageUp/Down  Switch tab"},
    {Scope::App, ctrl(key(KeyCode::PageDown)), c::next_tab},
    {Scope::App, ctrl(shift(key(KeyCode::PageUp))), c::move_tab_left,
     "Ctrl+Shift+PageUp/Down  Move tab"},
    {Scope::App, ctrl(shift(key(KeyCode::PageDown))), c::move_tab_right},
    {Scope::Tab, ctrl(letter(U's')), c::save, "Ctrl+S                 Save", "Save", 2},
    {Scope::Tab, ctrl(shift(letter(U's'))), c::save_as, "Ctrl+Shift+S  Save As"},
    {Scope::Tab, ctrl(letter(U'o')), c::open, "Ctrl+O                 Open"},
    {Scope::Tab, ctrl(shift(letter(U'o'))), c::reload, "Ctrl+Shift+O  Reload"},
    {Scope::Tab, ctrl(letter(U'f')), c::find, "Ctrl+F                 Find...", "Find", 3},
    {Scope::Tab, ctrl(letter(U'h')), c::replace, "Ctrl+H                 Find and replace...",
     "Replace", 4},
    {Scope::Tab, ctrl(letter(U'g')), c::find_next, "Ctrl+G / Shift+G  Find next / previous match"},
    {Scope::Tab, ctrl(shift(letter(U'g'))), c::find_previous},
    {Scope::Prompt, ctrl(key(KeyCode::Enter)), c::select_all_matches,
     "Ctrl+Enter           Select all search matches as carets"},
    {Scope::Tab, ctrl(letter(U'i')), c::go_to_line, "Ctrl+I                  Go to line..."},
    {Scope::Tab, ctrl(letter(U'z')), c::undo, "Ctrl+Z                 Undo"},
    {Scope::Tab, ctrl(letter(U'y')), c::redo, "Ctrl+Y                 Redo"},
    {Scope::Tab, ctrl(letter(U'a')), c::select_all, "Ctrl+A                 Select all"},
    {Scope::Tab, ctrl(letter(U'l')), c::select_line, "Ctrl+L                  Select line"},
    {Scope::Tab, ctrl(letter(U'd')), c::delete_line, "Ctrl+D                 Delete line"},
    {Scope::Tab, ctrl(letter(U'c')), c::copy, "Ctrl+C / X / V     Copy / Cut / Paste"},
    {Scope::Tab, ctrl(letter(U'x')), c::cut},
    {Scope::Tab, ctrl(letter(U'v')), c::paste},
    {Scope::Tab, ctrl(key(KeyCode::Backspace)), c::delete_word_backward,
     "Ctrl+Backspace  Delete to line start (join line above)"},
    {Scope::Tab, ctrl(key(KeyCode::Delete)), c::delete_word_forward,
     "Ctrl+Delete        Delete to line end (join line below)"},
    {Scope::Tab, alt(key(KeyCode::Up)), c::move_line_up, "Alt+Up/Down       Move line"},
    {Scope::Tab, alt(key(KeyCode::Down)), c::move_line_down},
    {Scope::Tab, alt(shift(key(KeyCode::Up))), c::move_paragraph_up,
     "Alt+Shift\u2191/\u2193      Move paragraph"},
    {Scope::Tab, alt(shift(key(KeyCode::Down))), c::move_paragraph_down},
    {Scope::Tab, ctrl(alt(key(KeyCode::Up))), c::move_section_up,
     "Ctrl+Alt\u2191/\u2193       Move markdown section"},
    {Scope::Tab, ctrl(alt(key(KeyCode::Down))), c::move_section_down},
    {Scope::Tab, alt(key(KeyCode::Left)), c::swap_word_left, "Alt+Left/Right     Swap word"},
    {Scope::Tab, alt(key(KeyCode::Right)), c::swap_word_right},
    {Scope::Tab, ctrl(shift(key(KeyCode::Up))), c::add_caret_above,
     "Ctrl+Shift\u2191/\u2193    Add caret above/below"},
    {Scope::Tab, ctrl(shift(key(KeyCode::Down))), c::add_caret_below},
    note("Alt+Click             Add caret at click"),
    {Scope::Tab, key(KeyCode::Esc), c::escape, "Esc (multi-caret)  Collapse to single caret"},

    {Scope::Tab, key(KeyCode::Backspace), c::backspace},
    {Scope::Tab, key(KeyCode::Delete), c::delete_forward},
    {Scope::Tab, key(KeyCode::Enter), c::enter},
    {Scope::Tab, key(KeyCode::Tab), c::indent},
    {Scope::Tab, key(KeyCode::BackTab), c::dedent},
    {Scope::Tab, key(KeyCode::Left), c::left},
    {Scope::Tab, key(KeyCode::Right), c::right},
    {Scope::Tab, key(KeyCode::Up), c::up},
    {Scope::Tab, key(KeyCode::Down), c::down},
    {Scope::Tab, key(KeyCode::Home), c::row_start},
    {Scope::Tab, key(KeyCode::End), c::row_end},
    {Scope::Tab, key(KeyCode::PageUp), c::page_up},
    {Scope::Tab, key(KeyCode::PageDown), c::page_down},
    {Scope::Tab, shift(key(KeyCode::Left)), c::select_left},
    {Scope::Tab, shift(key(KeyCode::Right)), c::select_right},
    {Scope::Tab, shift(key(KeyCode::Up)), c::select_up},
    {Scope::Tab, shift(key(KeyCode::Down)), c::select_down},
    {Scope::Tab, shift(key(KeyCode::Home)), c::select_to_row_start},
    {Scope::Tab, shift(key(KeyCode::End)), c::select_to_row_end},
    {Scope::Tab, shift(key(KeyCode::PageUp)), c::select_page_up},
    {Scope::Tab, shift(key(KeyCode::PageDown)), c::select_page_down},
    {Scope::Tab, ctrl(key(KeyCode::Left)), c::word_left},
    {Scope::Tab, ctrl(key(KeyCode::Right)), c::word_right},
    {Scope::Tab, ctrl(key(KeyCode::Home)), c::document_start},
    {Scope::Tab, ctrl(key(KeyCode::End)), c::document_end},
    {Scope::Tab, ctrl(key(KeyCode::Tab)), c::dedent},
    {Scope::Tab, ctrl(letter(U' ')), c::open_completion},
    {Scope::Tab, ctrl(shift(key(KeyCode::Left))), c::select_word_left},
    {Scope::Tab, ctrl(shift(key(KeyCode::Right))), c::select_word_right},
    {Scope::Tab, ctrl(shift(key(KeyCode::Home))), c::select_to_document_start},
    {Scope::Tab, ctrl(shift(key(KeyCode::End))), c::select_to_document_end},
    {Scope::Tab, ctrl(shift(letter(U'y'))), c::undo},
    {Scope::Tab, ctrl(shift(letter(U'z'))), c::redo},
};

// Folds A to Z only: U'T' (0x54) becomes U't' (0x74), while a character such as U'É' passes
// unchanged.
[[nodiscard]] constexpr char32_t fold_ascii(char32_t ch) {
    return ch >= U'A' && ch <= U'Z' ? ch - U'A' + U'a' : ch;
}

// The comparison covers every field of the chord, so callers must already have removed modifiers
// the scope ignores. Returns null when no row is equal.
[[nodiscard]] const Binding* lookup(Scope scope, Chord chord) {
    for (const Binding& binding : table) {
        if (binding.scope == scope && binding.chord == chord) return &binding;
    }
    return nullptr;
}

// The modifiers come as arguments and not from the event, so a caller can try the same key with
// fewer of them held. The character is zeroed for other key codes, because a leftover value would
// break equality with rows that leave it 0.
[[nodiscard]] Chord chord_of(const term::KeyEvent& key, bool ctrl_held, bool alt_held,
                             bool shift_held) {
    return Chord{.code = key.code,
                 .ch = key.code == KeyCode::Char ? fold_ascii(key.ch) : 0,
                 .ctrl = ctrl_held,
                 .alt = alt_held,
                 .shift = shift_held};
}

[[nodiscard]] const Binding* find_app(const term::KeyEvent& key) {
    const term::Modifiers m = key.mods;
    // Ctrl and Shift are masked out here, so Ctrl+Alt+F finds the Alt+F row. An App row with Alt
    // and Shift on a character could not be reached.
    if (m.alt && key.code == KeyCode::Char) {
        if (const Binding* found = lookup(Scope::App, chord_of(key, false, true, false))) {
            return found;
        }
    }
    // An Alt character without a row of its own arrives here too: Ctrl+Alt+T has no Alt+T row in
    // this scope and goes on to Ctrl+T.
    if (!m.ctrl) return nullptr;
    // Shift is compared exactly, with no second try: Ctrl+Shift+Q matches nothing, although Ctrl+Q
    // has a row.
    return lookup(Scope::App, chord_of(key, true, false, m.shift));
}

// The order of the tests is the rule: Alt alone comes first, then Ctrl+Alt on the vertical arrows,
// then any other Ctrl, and last the keys without either.
[[nodiscard]] const Binding* find_text(Scope scope, const term::KeyEvent& key) {
    const term::Modifiers m = key.mods;
    const bool vertical = key.code == KeyCode::Up || key.code == KeyCode::Down;
    if (m.alt && !m.ctrl) {
        // Shift is dropped except on Up and Down, so Alt+Shift+Left swaps words like Alt+Left,
        // while Alt+Shift+Up moves a paragraph. A row with Alt+Shift on another key would be
        // unreachable.
        return lookup(scope, chord_of(key, false, true, m.shift && vertical));
    }
    // Ctrl is certainly held here, since Alt without it has already returned. Shift is ignored, so
    // Ctrl+Alt+Shift+Up also finds Ctrl+Alt+Up.
    if (m.alt && vertical) return lookup(scope, chord_of(key, true, true, false));
    if (m.ctrl) {
        if (m.shift) {
            // The exact row goes first, or Ctrl+Shift+S would save instead of opening Save As.
            // Ctrl+Shift+A has no such row and falls back to Ctrl+A.
            if (const Binding* found = lookup(scope, chord_of(key, true, false, true))) {
                return found;
            }
        }
        return lookup(scope, chord_of(key, true, false, false));
    }
    // Null tells the caller that the character is text. A row for a bare letter in these scopes
    // would never be found.
    if (key.code == KeyCode::Char) return nullptr;
    if (m.shift) {
        // Shift+Left has its own row and selects; Shift+Backspace has none and acts as Backspace.
        if (const Binding* found = lookup(scope, chord_of(key, false, false, true))) return found;
    }
    return lookup(scope, chord_of(key, false, false, false));
}

[[nodiscard]] std::string key_name(const Chord& chord) {
    if (chord.code != KeyCode::Char) return std::string(term::key_code_name(chord.code));
    // A bare blank would be invisible in a label, so Ctrl with the space bar reads "Ctrl+Space".
    if (chord.ch == U' ') return "Space";
    if (chord.ch >= U'a' && chord.ch <= U'z') {
        // Labels show capitals although chords hold lower case: U'w' is printed as "W".
        return std::string(1, static_cast<char>(chord.ch - U'a' + U'A'));
    }
    return std::string(1, static_cast<char>(chord.ch));  // the table's keys are ASCII
}

}  // namespace

std::span<const Binding> bindings() { return table; }

const Binding* find_binding(Scope scope, const term::KeyEvent& key) {
    // A repeat passes like a press, so holding a key runs its command again.
    if (key.kind == term::KeyKind::Release) return nullptr;
    switch (scope) {
        case Scope::App:
            return find_app(key);
        case Scope::Help:
            // Leaving the modifiers and the character at their defaults makes Ctrl+PageDown scroll
            // like PageDown, and keeps letters from matching, since no Help row uses one.
            return lookup(Scope::Help, Chord{.code = key.code});
        case Scope::Prompt:
        case Scope::Tab:
            return find_text(scope, key);
        case Scope::Note:
            return nullptr;
    }
    return nullptr;
}

std::string chord_label(const Chord& chord) {
    std::string label;
    if (chord.ctrl) label += "Ctrl+";
    if (chord.alt) label += "Alt+";
    if (chord.shift) label += "Shift+";
    return label + key_name(chord);
}

// The first row wins, so the chord to advertise must stand above its alternatives: undo gives
// "Ctrl+Z" because its Ctrl+Shift+Y row comes later.
std::string key_text(Command command) {
    for (const Binding& binding : table) {
        if (binding.command == command &&
            (binding.scope == Scope::App || binding.scope == Scope::Tab)) {
            return chord_label(binding.chord);
        }
    }
    return "";
}

const std::string& hint_text() {
    // Drawn on every frame, and the table never changes: built once.
    static const std::string text = [] {
        std::vector<const Binding*> hinted;
        for (const Binding& binding : table) {
            if (binding.hint_place != 0) hinted.push_back(&binding);
        }
        // Pointers are sorted because the table itself is constant. In table order the places run
        // 6, 5, 1, 2, 3, 4; sorting puts Close first and Help last.
        std::sort(hinted.begin(), hinted.end(),
                  [](const Binding* a, const Binding* b) { return a->hint_place < b->hint_place; });
        std::string joined;
        for (const Binding* binding : hinted) {
            if (!joined.empty()) joined += "  ";
            joined += chord_label(binding->chord) + " " + std::string(binding->hint);
        }
        return joined;
    }();
    return text;
}

std::vector<std::string_view> help_lines() {
    std::vector<std::string_view> lines;
    for (const Binding& binding : table) {
        // Tests whether a text is present, not whether it is empty, which keeps the spacer row.
        // The views point at string literals and outlive the returned vector.
        if (binding.help) lines.push_back(*binding.help);
    }
    return lines;
}

}  // namespace quarn::tui
