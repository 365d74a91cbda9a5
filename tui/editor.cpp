/*
 * Builds a tab's Editor from a path and implements its caret commands and close request. The
 * carets live in the Editor, and seal_edit copies them into the document content when an undo step
 * ends. Commands that add, drop or select carets seal first, so the step keeps the carets as they
 * stood before the command, then leave a sorted list with one primary.
 */
#include "tui/editor.hpp"

#include <algorithm>

#include "tui/disk.hpp"
#include "tui/recovery.hpp"

namespace quarn::tui {

Editor Editor::create(std::optional<std::filesystem::path> path, const core::Options& options,
                      const scrivlet::Environment& environment) {
    // Each branch below fills this, so the dereference that builds the editor is valid.
    std::optional<TextDocument> document;
    std::optional<std::string> status;
    if (path) {
        if (auto opened = TextDocument::open(*path, environment); opened) {
            document.emplace(std::move(*opened));
        } else {
            // A missing, unreadable or non-UTF-8 file still gives a tab bound to the path. A
            // missing one is created by saving; one that exists is left untouched, and saving
            // the empty text over it is refused, so the reason is shown at once.
            document.emplace(core::PlainText{}, environment);
            if (core::files::nothing_there(opened.error())) {
                document->attach_path(*path);
            } else {
                document->attach_unread_path(*path);
                status = core::files::open_failure_message(*path, opened.error());
            }
        }
    } else {
        document.emplace(core::PlainText{}, environment);
    }
    Editor editor{.document = std::move(*document)};
    editor.status = std::move(status);
    note_recovery_file(editor, environment);
    editor.tab_width = options.tab_width;
    editor.soft_wrap = options.soft_wrap;
    watch_document(editor);
    return editor;
}

void Editor::seal_edit() {
    // Stored before the commit so that the step being closed carries these carets, which a redo
    // brings back.
    document.content().carets = carets;
    document.commit();
    // The next typed character then opens a new step: "he", a movement and "y" take two undos.
    last_edit = EditKind::None;
}

void normalize_carets(Editor& editor) { core::normalize_carets(editor.carets); }

void clamp_cursor(Editor& editor) {
    const std::size_t pos = std::min(editor.primary_position(), editor.text().char_count());
    editor.carets = {core::primary_caret_at(pos)};
}

void collapse_to_primary(Editor& editor) {
    editor.seal_edit();
    if (editor.carets.empty()) {
        editor.carets = {core::primary_caret_at(0)};
        return;
    }
    Caret primary = editor.carets[editor.primary_caret()];
    // With no caret flagged, primary_caret() falls back to the first, whose flag must then be set.
    primary.primary = true;
    editor.carets = {primary};
}

void add_caret_vertical(Editor& editor, int delta) {
    editor.seal_edit();
    std::vector<Caret> added = core::carets_added_vertical(editor.text(), editor.carets, delta);
    if (added.empty()) return;
    editor.carets.insert(editor.carets.end(), added.begin(), added.end());
    // Appending breaks the order: a caret added above comes earlier in the text but sits last in
    // the list.
    core::normalize_carets(editor.carets);
}

void select_all(Editor& editor) {
    editor.seal_edit();
    // Position at the end, anchor at 0: "abc" gives 3 and 0.
    editor.carets = {Caret{editor.text().char_count(), 0, std::nullopt, true}};
}

void select_line(Editor& editor) {
    editor.seal_edit();
    for (Caret& caret : editor.carets) core::select_line_for(editor.text(), caret);
    // Two carets on one line now select the same range and must become one.
    core::normalize_carets(editor.carets);
}

std::string tab_label(const Editor& editor) {
    const std::string name = scrivlet::display_name(editor.document.path());
    return editor.document.modified() ? "*" + name : name;
}

void request_close(Editor& editor) {
    if (editor.document.modified()) {
        editor.overlay.confirm_close = true;
    } else {
        editor.close_requested = true;
    }
}

}  // namespace quarn::tui
