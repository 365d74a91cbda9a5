#pragma once
// Word completion on a tab, and its layer: while the popup is active, Enter and Tab take its
// selected item and Up and Down step through it (stepping out of either end hides it and lets
// the caret move in the same key press); Esc hides a visible popup. Only keys without Ctrl and
// Alt reach it.

#include <cstddef>
#include <optional>

#include "term/event.hpp"
#include "toolkit/rect.hpp"
#include "tui/context.hpp"
#include "tui/editor.hpp"
#include "tui/screen.hpp"

namespace quarn::tui {

// Brings the word counts up to date with the text (only what changed is recounted).
void refresh_words(Editor& editor);
// Shows the candidates for the word at the only caret, or hides the popup (while dismissed, with
// several carets, or with no word or no candidate there). Waits for a first count still under way
// on a small text; on a large one (seconds of counting) the popup waits instead, and
// open_waiting_completion opens it.
void refresh_completion(Editor& editor);
// refresh_completion when characters typed ahead left it due; nothing otherwise.
void settle_completion(Editor& editor);
// Replaces the word under every caret by candidate `index`, as one undo step; nothing when
// there is no such candidate.
void accept_completion_at(Editor& editor, std::size_t index);
// Idle work: starts the first count of the words on another thread, or takes it when it is done
// (never waits). False: nothing is left for idle slices here, though the counts may not be
// complete() yet.
bool examine_words(Editor& editor);
// Opens a popup that waited for the first count once the count is done, if the text and the caret
// are as they were; true when it opened (a frame should show it). Never waits.
bool open_waiting_completion(Editor& editor);

// Where the popup goes for a caret drawn at (x, y): below it, moved left to fit the text area but
// never left of it, clipped to the frame. Nothing when it would have no cells.
[[nodiscard]] toolkit::Rect completion_box(const Completion& completion, std::uint16_t x,
                                           std::uint16_t y, toolkit::Rect text_area,
                                           toolkit::Rect frame);

[[nodiscard]] bool completion_key(Context& context, const term::KeyEvent& key);
[[nodiscard]] bool completion_mouse(Context& context, const term::MouseEvent& mouse,
                                    const Hits& hits);
void draw_completion(Canvas& canvas);

namespace commands {
// Ctrl+Space: the popup for the word at the caret.
void open_completion(Context& context);
// Enter/Tab on the popup: its selected item.
void accept_completion(Context& context);
}  // namespace commands

}  // namespace quarn::tui
