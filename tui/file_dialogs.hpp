#pragma once
// Open and Save As: the desktop's file chooser when a display is there (WAYLAND_DISPLAY or
// DISPLAY set, to any value), else the tab's prompt with the document's directory as its label
// and Tab completing names. Both end in the same steps: opening replaces the tab's document,
// saving-as writes the document to the new path and binds it there. A display without any
// chooser program that can be started falls back to the prompt; a cancelled chooser does
// nothing at all.

#include <string>

#include "core/files.hpp"
#include "tui/context.hpp"
#include "tui/editor.hpp"

namespace quarn::tui {

// Opened: the tab takes the new document (unsaved changes of the old one are dropped without a
// question), its syntax chosen for the new path, one caret at the start, a fresh view and
// completion, the status left alone (but for a newer recovery file's notice).
// Cancelled: nothing. Failed: the message becomes the status.
void adopt_opened(Editor& editor, core::files::OpenOutcome outcome, const Services& services);

// The Open and Save as prompts' label: the document's directory, shortened ("~/src/").
[[nodiscard]] std::string file_prompt_label(const Editor& editor);

// Enter and Ctrl+Enter in an Open or Save as prompt: closes it, then opens or saves the entered
// path, expanded against the document's directory.
void confirm_file_prompt(Context& context);
// Tab in an Open or Save as prompt: the field completed as far as the names agree.
void complete_file_prompt(Editor& editor);

namespace commands {

void open(Context& context);
// Also what saving an untitled document starts.
void save_as(Context& context);

}  // namespace commands
}  // namespace quarn::tui
