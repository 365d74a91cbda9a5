/*
 * Turns text with inline caret marks into editors and back, so that a test can state both its
 * start and its result as strings. The application built here gives its tabs and its services one
 * environment inside its own directory, and sends key presses through the layers' routing.
 */
#include "tui/test_support.hpp"

#include "tui/main_loop.hpp"
#include "tui/movement.hpp"
#include "tui/screen.hpp"

namespace quarn::tui::testing {

scrivlet::Environment environment_in(const std::filesystem::path& dir) {
    return scrivlet::fixed_environment({
        {"HOME", (dir / "home").native()},
        {"XDG_CONFIG_HOME", (dir / "config").native()},
        {"XDG_STATE_HOME", (dir / "state").native()},
        {"XDG_CACHE_HOME", (dir / "cache").native()},
    });
}

Editor editor_with(std::string_view marked, const scrivlet::Environment& environment) {
    core::testing::Marked in = core::testing::parse_marked(marked);
    core::normalize_carets(in.carets);
    // An `Environment` made by default has no lookup function to call, so it is swapped for a
    // fixed one without variables.
    Editor editor = Editor::create(
        std::nullopt, core::Options{},
        environment.variable ? environment : scrivlet::fixed_environment({}, std::nullopt));
    // A clean document whose one snapshot is this text, as if the tab had opened it.
    editor.document.adopt(
        core::PlainText{linecraft::TextLine::from_string(in.text), in.carets, in.carets});
    // The carets move out only here because the adopted snapshot above still needed them, twice.
    editor.carets = std::move(in.carets);
    return editor;
}

std::string marked(const Editor& editor) {
    return core::testing::show_marked(editor.text(), editor.carets);
}

std::size_t top_row_number(Editor& editor) {
    return screen_rows(editor).row_number(editor.top_row);
}

void scroll_to_row(Editor& editor, std::size_t row) {
    editor.top_row = screen_rows(editor).place_of_row(row);
}

std::vector<std::string> texts(const std::vector<Editor>& tabs) {
    std::vector<std::string> out;
    for (const Editor& editor : tabs) out.push_back(editor.text().to_string());
    return out;
}

// The clock reads `now` at each call, so moving `now` by hand is seen at once; it holds `this`, so
// a copied TestApp would go on reading the first one's time.
TestApp::TestApp(const std::vector<std::string_view>& tabs)
    : services{.environment = environment_in(dir_.path()), .clock = [this] { return now; }} {
    for (const std::string_view text : tabs) {
        app.tabs.push_back(editor_with(text, services.environment));
    }
    if (app.tabs.empty()) app.tabs.push_back(editor_with("", services.environment));
}

void TestApp::press(const std::vector<term::KeyEvent>& keys) {
    for (const term::KeyEvent& k : keys) {
        Context routing = context();
        route_event(routing, k, Hits{});
    }
}

}  // namespace quarn::tui::testing
