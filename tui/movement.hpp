#pragma once
// Caret movement and the viewport. Every movement seals the edit group first, moves every caret,
// then normalises the carets and hides the completion popup. Vertical movement works on screen
// rows (soft wrapping), and the view follows the primary caret.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/wrap.hpp"
#include "toolkit/rect.hpp"
#include "tui/editor.hpp"

namespace quarn::tui {

void move_horizontal(Editor& editor, bool backward, bool by_word, bool extend);
void move_vertical(Editor& editor, std::ptrdiff_t delta, bool extend);
void move_page(Editor& editor, std::ptrdiff_t delta, bool extend);
void move_row_start(Editor& editor, bool extend);  // Home
void move_row_end(Editor& editor, bool extend);    // End
void move_document_start(Editor& editor, bool extend);
void move_document_end(Editor& editor, bool extend);

// Called by the renderer every frame with the size of the text area. The view follows the primary
// caret when it moved; a view scrolled away from a caret that did not move stays, unless the size
// or the wrapping changed and the view now starts past the text or hides the caret.
void set_viewport(Editor& editor, std::size_t width, std::size_t height);

// The screen rows of the tab's text for its `text_width` and `soft_wrap`, caught up with the
// text. The reference lives as long as the tab. An edit keeps the view's top row number, as when
// the top was a number; a new width or wrapping keeps its line.
[[nodiscard]] core::RowIndex& screen_rows(Editor& editor);

// Puts the view's top row at a place taken earlier from the same text, kept within the rows as
// they are now (the width may have changed since).
void scroll_to(Editor& editor, core::RowPlace top);

// Where the primary caret shows in a view of `height` rows: its row counted from the top row,
// and its column within that row; nothing when the row lies above or below the view.
[[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> caret_on_screen(
    Editor& editor, std::size_t height);

// Work for idle time: examines more of the tab's screen rows (when wrapping, rows are examined
// from the top only as far as a question needs) for about `budget`, so that an edit above the
// view soon keeps the top row's number and distances between far places come from a search.
// True while there is more to do.
bool examine_rows(Editor& editor, std::chrono::microseconds budget);

// The character position under a screen cell of `area`, nothing outside it.
[[nodiscard]] std::optional<std::size_t> cursor_at_screen(Editor& editor, std::uint16_t column,
                                                          std::uint16_t row, toolkit::Rect area);

}  // namespace quarn::tui
