#pragma once
// The line and word commands at every caret: delete the line, move a line, paragraph or section
// past its neighbour, swap a word with its neighbour, and take indentation away. Each is one undo
// step of local edits (the text functions of core/lineops, core/wordops and core/edits), so their
// cost follows the lines and words touched, never the document's size.

#include "core/lineops.hpp"
#include "core/wordops.hpp"
#include "tui/editor.hpp"

namespace quarn::tui {

// Ctrl+D: the line holding each caret's position goes, line feed included (the last line takes
// the feed before it; the only line is emptied). Each line goes once however many carets stand
// on it; each caret ends where its line was, without anchor.
void delete_line(Editor& editor);

// Alt+Up/Down (lines), Alt+Shift+Up/Down (paragraphs), Ctrl+Alt+Up/Down (sections). Each caret
// takes its block (its segment, or the segments its selection spans); blocks that overlap or
// neighbour each other move together as one, each distinct block once, one step past its
// neighbour. Carets keep their place in their own text: in a moved block they move with it (a
// selection keeps covering the moved lines and its direction), elsewhere they follow the
// characters they stood on. A block with nothing to pass stays.
void move_segment(Editor& editor, core::SegmentKind kind, core::MoveDirection direction);

// Alt+Left/Right: the word at each caret, or its selection, exchanged with the previous or the
// next word; the caret follows its word, a selection comes back forward over the moved text.
void swap_word(Editor& editor, core::SwapDirection direction);

// Shift+Tab, Ctrl+Tab: each line holding a caret loses up to tab_width leading spaces, once.
void dedent(Editor& editor);

}  // namespace quarn::tui
