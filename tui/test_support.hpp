#pragma once
// Test support for the application: tabs written with inline carets (the notation of
// core/test_support.hpp), key events, and an application over a temporary directory whose
// services never read the process environment: HOME and the XDG directories all lie inside it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/test_support.hpp"
#include "term/event.hpp"
#include "testing/temp_dir.hpp"
#include "tui/app.hpp"
#include "tui/context.hpp"
#include "tui/services.hpp"

namespace quarn::tui::testing {

using quarn::testing::read_bytes;
using quarn::testing::TempDir;
using quarn::testing::write_bytes;

// An environment rooted in `dir`: HOME, XDG_CONFIG_HOME, XDG_STATE_HOME and XDG_CACHE_HOME.
[[nodiscard]] scrivlet::Environment environment_in(const std::filesystem::path& dir);

// An untitled tab whose clean document holds the text, with the marked carets. Its backups go
// where `environment` says; by default it names no directory at all, so a test that saves
// builds its tabs through TestApp.
[[nodiscard]] Editor editor_with(std::string_view marked,
                                 const scrivlet::Environment& environment = {});
// The tab's text with its carets written back inline.
[[nodiscard]] std::string marked(const Editor& editor);

// The view's top row by number, for the tab's width and wrapping as they are, and the view put at
// a row number, as the wheel might.
[[nodiscard]] std::size_t top_row_number(Editor& editor);
void scroll_to_row(Editor& editor, std::size_t row);

// Each tab's text, in order: tabs named by their text.
[[nodiscard]] std::vector<std::string> texts(const std::vector<Editor>& tabs);

inline constexpr term::Modifiers shift{.shift = true};
inline constexpr term::Modifiers ctrl{.ctrl = true};
inline constexpr term::Modifiers ctrl_shift{.shift = true, .ctrl = true};
inline constexpr term::Modifiers alt{.alt = true};
inline constexpr term::Modifiers alt_shift{.shift = true, .alt = true};
inline constexpr term::Modifiers ctrl_alt{.ctrl = true, .alt = true};

[[nodiscard]] constexpr term::KeyEvent key(term::KeyCode code, term::Modifiers mods = {}) {
    return term::KeyEvent{.code = code, .mods = mods};
}
[[nodiscard]] constexpr term::KeyEvent ch(char32_t c, term::Modifiers mods = {}) {
    return term::KeyEvent{.code = term::KeyCode::Char, .ch = c, .mods = mods};
}

// An application with its own temporary directory and services; `now` is the clock's time,
// which tests move by hand.
class TestApp {
public:
    // One tab per marked text, the first current; no text gives one untitled empty tab.
    explicit TestApp(const std::vector<std::string_view>& tabs = {});
    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;

    [[nodiscard]] Context context() { return Context{app, services, now, false, {}}; }
    [[nodiscard]] Editor& tab() { return app.tab(); }
    [[nodiscard]] const std::filesystem::path& dir() const { return dir_.path(); }
    // Routes the keys through the layers, as the main loop does, each at `now`.
    void press(const std::vector<term::KeyEvent>& keys);

    TempDir dir_;
    Services services;
    App app;
    Clock::time_point now{};
};

}  // namespace quarn::tui::testing
