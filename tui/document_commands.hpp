#pragma once
// Saving from a tab: Ctrl+S, the Save menu entry, the overwrite answer of the changed-on-disk
// overlay and the save answer of the close-unsaved overlay all end here. Every outcome reaches
// the user through the tab's status row; nothing here asks a question.

#include <filesystem>
#include <string>

#include "core/files.hpp"
#include "tui/context.hpp"
#include "tui/editor.hpp"

namespace quarn::tui {

// Writes the current tab's document to its path. Success: "Saved {path}". No path: the Save As
// command starts instead. A failed write: "failed to save: {the system's own reason}" (for
// example "Permission denied"), and the document stays modified.
void save(Context& context);

// The status after a save over a file that could not be opened was refused.
[[nodiscard]] std::string unread_refusal(const std::filesystem::path& path);

// Saved: "Saved {path}", the path as stored; Cancelled: the status is left alone; Failed: the
// message.
void report_save(Editor& editor, const core::files::SaveOutcome& outcome);

}  // namespace quarn::tui
