/*
 * Keeps the list of open tabs and the index of the current one in step while tabs are created,
 * reopened, moved and closed. Closing takes two steps: a request marks the tab or opens a
 * question, and finish_close later removes a marked tab, storing its caret and usually keeping the
 * editor for reopening. Quitting repeats those steps tab by tab. Options live once in the App and
 * are copied into the editors.
 */
#include "tui/app.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "core/lineops.hpp"
#include "core/positions.hpp"
#include "tui/context.hpp"
#include "tui/highlighting.hpp"
#include "tui/services.hpp"

namespace quarn::tui {

namespace {

void copy_options(const core::Options& options, Editor& editor) {
    editor.tab_width = options.tab_width;
    editor.soft_wrap = options.soft_wrap;
}

// With three tabs and current 1 the editor lands at index 2; with no tabs it lands at 0, where
// current + 1 would be past the end.
void insert_after_current(App& app, Editor editor) {
    const std::size_t at = app.tabs.empty() ? 0 : app.current + 1;
    app.tabs.insert(app.tabs.begin() + static_cast<std::ptrdiff_t>(at), std::move(editor));
    app.current = at;
}

// The target counts positions after the removal. With three tabs, moving index 0 left gives target
// 2, which is then the end of the remaining two and still a valid place to insert.
void move_current_to(App& app, std::size_t target) {
    Editor editor = std::move(app.tabs[app.current]);
    app.tabs.erase(app.tabs.begin() + static_cast<std::ptrdiff_t>(app.current));
    app.tabs.insert(app.tabs.begin() + static_cast<std::ptrdiff_t>(target), std::move(editor));
    app.current = target;
}

}  // namespace

App App::create(const std::vector<std::filesystem::path>& paths, const Services& services) {
    App app;
    app.options = core::Options::load(core::Options::path(services.config_dir()));
    app.positions_file = core::positions::file(services.state_dir());
    for (const std::filesystem::path& path : paths) {
        Editor editor = Editor::create(path, app.options, services.environment);
        editor.syntax = syntax_for(path, services);
        // Without a stored position the editor keeps the carets it was created with.
        if (auto at = core::positions::recall(app.positions_file, path)) {
            editor.carets = {
                core::primary_caret_at(core::cursor_in(editor.text(), at->line, at->column))};
        }
        app.tabs.push_back(std::move(editor));
    }
    if (app.tabs.empty()) {
        app.tabs.push_back(Editor::create(std::nullopt, app.options, services.environment));
    }
    return app;
}

void new_tab(Context& context) {
    App& app = context.app;
    insert_after_current(app,
                         Editor::create(std::nullopt, app.options, context.services.environment));
}

void reopen_tab(App& app) {
    if (app.closed_tabs.empty()) return;
    Editor editor = std::move(app.closed_tabs.back());
    app.closed_tabs.pop_back();
    // apply_options reaches open tabs only, so a closed one may hold outdated options.
    copy_options(app.options, editor);
    editor.overlay.confirm_close = false;
    editor.overlay.disk_conflict = false;
    editor.help.open = false;
    // The tab was marked when finish_close put it away; left set, the mark would make the next
    // finish_close remove it again.
    editor.close_requested = false;
    insert_after_current(app, std::move(editor));
}

void apply_options(Context& context) {
    App& app = context.app;
    const std::optional<std::filesystem::path> file =
        core::Options::path(context.services.config_dir());
    // A failed save does not stop the copying below, so the options still apply to this run.
    if (auto saved = core::Options::save(app.options, file); !saved && !app.tabs.empty()) {
        app.tab().status = "failed to save options: " + core::describe(saved.error());
    }
    for (Editor& editor : app.tabs) copy_options(app.options, editor);
}

void previous_tab(App& app) {
    const std::size_t n = app.tabs.size();
    if (n == 0) return;
    // Adding n before subtracting keeps the unsigned index from wrapping below zero: with three
    // tabs, 0 becomes 2.
    app.current = (app.current + n - 1) % n;
}

void next_tab(App& app) {
    const std::size_t n = app.tabs.size();
    if (n == 0) return;
    app.current = (app.current + 1) % n;
}

void move_tab_left(App& app) {
    const std::size_t n = app.tabs.size();
    if (n < 2) return;
    move_current_to(app, (app.current + n - 1) % n);
}

void move_tab_right(App& app) {
    const std::size_t n = app.tabs.size();
    if (n < 2) return;
    move_current_to(app, (app.current + 1) % n);
}

void request_close(App& app) {
    // This picks the overload for an Editor, so it is not a recursive call.
    if (!app.tabs.empty()) request_close(app.tab());
}

void finish_close(App& app) {
    if (app.tabs.empty() || !app.tab().close_requested) return;
    Editor editor = std::move(app.tab());
    app.tabs.erase(app.tabs.begin() + static_cast<std::ptrdiff_t>(app.current));
    if (const std::optional<std::filesystem::path>& path = editor.document.path()) {
        const core::positions::LineColumn at =
            core::line_column(editor.text(), editor.primary_position());
        // A position that cannot be stored is only a lost convenience.
        (void)core::positions::remember(app.positions_file, *path, at);
    }
    const bool untitled_empty = !editor.document.path() && editor.text().empty();
    // A closed tab keeps no watch (its thread and descriptor); reopened, it looks at the disk.
    editor.disk_watch = DiskWatch{.look_first = true};
    if (!untitled_empty) app.closed_tabs.push_back(std::move(editor));
    // The right neighbour slides into the same index and becomes current; after closing the last
    // of three, index 2 is lowered to 1.
    app.current = app.tabs.empty() ? 0 : std::min(app.current, app.tabs.size() - 1);
}

void start_quit(App& app) {
    // The flag stays set after this first request, which lets continue_quit go on to the tabs that
    // follow.
    app.quitting = true;
    request_close(app);
}

bool continue_quit(App& app) {
    // The empty check must come before tab(), which indexes the vector. An open question ends the
    // step here, so it is not asked anew on each pass.
    if (!app.quitting || app.tabs.empty() || app.tab().shows_overlay()) return false;
    request_close(app);
    return true;
}

}  // namespace quarn::tui
