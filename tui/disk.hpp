#pragma once
// A tab and its file on disk: the watch on the file, the look at it once per main-loop
// iteration, the silent reload of a clean buffer, the changed-on-disk question for a modified one
// and its answers, and the explicit reload command. Our own saves never count as a change.

#include "term/event.hpp"
#include "tui/context.hpp"
#include "tui/editor.hpp"

namespace quarn::tui {

// Makes the tab's watcher follow the document's path (a new path gets a new watcher, none when
// the directory cannot be watched; no path, no watcher). Cheap when the path is unchanged.
void watch_document(Editor& editor);

// Once per tab per main-loop iteration. A clean buffer takes the file's new content ("Reloaded
// from disk"); a modified one raises the changed-on-disk question, guarded from `now`. Returns
// whether anything shown changed. Costs one atomic exchange when nothing happened.
[[nodiscard]] bool poll_disk(Editor& editor, Clock::time_point now);

// The text was replaced underneath the carets (reload, merge): one caret at the primary's
// position as far as the new text allows, the completion popup's words dropped, a new undo group.
void after_text_replaced(Editor& editor);

// r reload, m merge, o overwrite, Escape cancel (upper case alike); other keys do nothing. Every
// answer closes both questions.
void answer_disk_conflict(Context& context, const term::KeyEvent& key);

namespace commands {

// Ctrl+Shift+O: the file's content replaces the buffer without asking ("Reloaded"), or
// "failed to reload: {reason}" and the buffer stays.
void reload(Context& context);

}  // namespace commands
}  // namespace quarn::tui
