#pragma once
// The whole application state: the open tabs (never empty while the program runs), the tabs
// closed during this run, the menu, the options and the quitting flag. `current` always indexes
// `tabs` while there is a tab.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/options.hpp"
#include "tui/editor.hpp"
#include "tui/menu.hpp"

namespace quarn::tui {

struct Context;
struct Services;

struct App {
    // One tab per path in order, or one untitled tab; options from the options file.
    [[nodiscard]] static App create(const std::vector<std::filesystem::path>& paths,
                                    const Services& services);

    [[nodiscard]] Editor& tab() { return tabs[current]; }
    [[nodiscard]] const Editor& tab() const { return tabs[current]; }

    Menu menu;
    std::vector<Editor> tabs;
    std::vector<Editor> closed_tabs;  // a stack: the most recently closed last
    core::Options options;
    std::size_t current = 0;
    bool quitting = false;
    // Where the caret of a closed tab with a path is remembered; nothing remembers without it.
    std::optional<std::filesystem::path> positions_file{};
};

// A new untitled tab right after the current one, made current.
void new_tab(Context& context);
// The most recently closed tab back, right after the current one, made current.
void reopen_tab(App& app);
// Saves the options and copies them into every open tab; a failed save is reported in the
// current tab's status.
void apply_options(Context& context);

void previous_tab(App& app);
void next_tab(App& app);
void move_tab_left(App& app);
void move_tab_right(App& app);

// Marks the current tab for removal, or opens the close-unsaved question when it has unsaved
// changes.
void request_close(App& app);
// Removes the current tab when it is marked: an untitled empty tab is dropped, any other is kept
// on `closed_tabs`. A tab with a path leaves its caret's line and column in `positions_file`.
void finish_close(App& app);
// Sets the quitting flag and asks the current tab to close.
void start_quit(App& app);
// The main loop's quit step, once per pass: while quitting, the current tab is asked to close
// unless it shows a question. True when it asked, which may have opened a question to draw; a
// question left waiting for its answer changes nothing.
bool continue_quit(App& app);

}  // namespace quarn::tui
