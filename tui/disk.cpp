#include "tui/disk.hpp"

#include <string>
#include <utility>

#include "term/event_source.hpp"
#include "tui/document_commands.hpp"
#include "tui/overlay.hpp"

namespace quarn::tui {
namespace {

[[nodiscard]] char32_t lower_ascii(char32_t ch) {
    // Only A to Z change, so 'M' becomes 'm' and other characters pass through as they are.
    return ch >= U'A' && ch <= U'Z' ? ch - U'A' + U'a' : ch;
}

void reload_document(Editor& editor, const char* done) {
    if (auto reloaded = editor.document.reload(); !reloaded) {
        editor.status = "failed to reload: " + std::string(scrivlet::describe(reloaded.error()));
        return;
    }
    after_text_replaced(editor);
    editor.status = done;
}

}  // namespace

void watch_document(Editor& editor) {
    DiskWatch& watch = editor.disk_watch;
    const auto& path = editor.document.path();
    // Asked on every pass: the same spelling is the same watch, which a comparison of the strings
    // tells without taking the paths apart into components.
    if (watch.path.has_value() == path.has_value() &&
        (!path || watch.path->native() == path->native()))
        return;
    watch.path = path;
    watch.watcher.reset();
    if (!path) return;
    // A change wakes the loop, which otherwise sleeps while nobody types.
    if (auto created = scrivlet::Watcher::create(*path, [] { term::EventSource::wake(); })) {
        watch.watcher.emplace(std::move(*created));
        if (std::exchange(watch.look_first, false)) watch.watcher->rearm();
    }
}

bool poll_disk(Editor& editor, Clock::time_point now) {
    watch_document(editor);
    if (!editor.disk_watch.watcher) return false;
    switch (editor.document.poll(*editor.disk_watch.watcher)) {
        case scrivlet::DiskChange::Reloaded:
            after_text_replaced(editor);
            editor.status = "Reloaded from disk";
            return true;
        case scrivlet::DiskChange::Conflict:
            // A further change while the question is already open must not restart its guard time.
            if (!editor.overlay.disk_conflict) {
                editor.overlay.since = now;
                editor.overlay.blocked_at.reset();
            }
            editor.overlay.disk_conflict = true;
            return true;
        case scrivlet::DiskChange::Unchanged:
            return false;
    }
    return false;
}

void after_text_replaced(Editor& editor) {
    clamp_cursor(editor);
    // The popup's words came from the old text.
    editor.completion = Completion{};
    editor.last_edit = EditKind::None;
}

void answer_disk_conflict(Context& context, const term::KeyEvent& key) {
    Editor& editor = context.tab();
    if (key.code == term::KeyCode::Esc) {
        // The change was consumed and the watcher not re-armed: it is not offered again until
        // the file changes again.
        close_overlays(editor);
        return;
    }
    // Other keys leave the question open, as do letters without an answer below.
    if (key.code != term::KeyCode::Char) return;
    switch (lower_ascii(key.ch)) {
        case U'r':
            close_overlays(editor);
            reload_document(editor, "Reloaded");
            return;
        case U'm':
            close_overlays(editor);
            // The edits before the merge stay one undo step of their own: undo takes the merge
            // back.
            editor.seal_edit();
            // A failed merge returns before after_text_replaced, so carets and popup are not
            // reset; only the status tells of it.
            if (!editor.document.merge_disk()) {
                editor.status = "Could not merge \u2014 changes conflict";
                return;
            }
            after_text_replaced(editor);
            editor.status = "Merged";
            return;
        case U'o':
            close_overlays(editor);
            save(context);
            return;
        default:
            return;
    }
}

namespace commands {

void reload(Context& context) {
    Editor& editor = context.tab();
    reload_document(editor, "Reloaded");
}

}  // namespace commands
}  // namespace quarn::tui
