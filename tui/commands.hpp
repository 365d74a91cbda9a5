#pragma once
// Every command a key, a menu entry or a click can run, as the one signature the table of
// bindings holds: a function of the context. Each is a thin door onto the module that does the
// work (editing, movement, app, document_commands, ...).

#include "tui/context.hpp"

namespace quarn::tui {

using Command = void (*)(Context&);

namespace commands {

// Application: tabs, quitting, options.
void new_tab(Context& context);
void reopen_tab(Context& context);
void previous_tab(Context& context);
void next_tab(Context& context);
void move_tab_left(Context& context);
void move_tab_right(Context& context);
void quit(Context& context);
// The same as quitting: every tab closes, asking for each with unsaved changes.
void close_all_tabs(Context& context);
void toggle_wrap(Context& context);

// The current tab's document.
void close_tab(Context& context);
void save(Context& context);

// Editing at every caret.
void backspace(Context& context);
void delete_forward(Context& context);
void delete_word_backward(Context& context);
void delete_word_forward(Context& context);
void enter(Context& context);
void indent(Context& context);
void undo(Context& context);
void redo(Context& context);

// Clipboard (clipboard.cpp).
void copy(Context& context);
void cut(Context& context);
void paste(Context& context);

// Lines, blocks, words and indentation (line_editing.cpp).
void delete_line(Context& context);
void move_line_up(Context& context);
void move_line_down(Context& context);
void move_paragraph_up(Context& context);
void move_paragraph_down(Context& context);
void move_section_up(Context& context);
void move_section_down(Context& context);
void swap_word_left(Context& context);
void swap_word_right(Context& context);
// Shift+Tab and Ctrl+Tab.
void dedent(Context& context);

// Carets and selections; the select_ forms extend the selection.
void left(Context& context);
void right(Context& context);
void up(Context& context);
void down(Context& context);
void row_start(Context& context);
void row_end(Context& context);
void page_up(Context& context);
void page_down(Context& context);
void select_left(Context& context);
void select_right(Context& context);
void select_up(Context& context);
void select_down(Context& context);
void select_to_row_start(Context& context);
void select_to_row_end(Context& context);
void select_page_up(Context& context);
void select_page_down(Context& context);
void word_left(Context& context);
void word_right(Context& context);
void select_word_left(Context& context);
void select_word_right(Context& context);
void document_start(Context& context);
void document_end(Context& context);
void select_to_document_start(Context& context);
void select_to_document_end(Context& context);
void add_caret_above(Context& context);
void add_caret_below(Context& context);
void select_all(Context& context);
void select_line(Context& context);
// Esc in the text: back to one caret, or keep the completion popup from coming back.
void escape(Context& context);

// The help screen's own keys.
void close_help(Context& context);
void help_up(Context& context);
void help_down(Context& context);
void help_top(Context& context);
void help_bottom(Context& context);
void help_page_up(Context& context);
void help_page_down(Context& context);

}  // namespace commands
}  // namespace quarn::tui
