/*
 * Gives editor actions one common shape, a function that takes the context and returns nothing,
 * and passes the work to functions on the application or the current tab. Little is decided here:
 * the arguments set direction, distance and whether a selection is extended. The exceptions are
 * escape, which picks between two effects, and the help scrolling, which does its own arithmetic
 * on an unsigned offset and stops at both ends of the range instead of wrapping.
 */
#include "tui/commands.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "tui/document_commands.hpp"
#include "tui/editing.hpp"
#include "tui/movement.hpp"

namespace quarn::tui::commands {
namespace {

constexpr std::size_t most = std::numeric_limits<std::size_t>::max();

// A page is the height of the text area, at least one row.
[[nodiscard]] std::ptrdiff_t page(const Editor& editor) {
    // A height of 0 becomes 1, so the page keys still move. The upper bound keeps the cast from
    // turning negative, and so lets callers negate the result without overflow.
    constexpr auto largest = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());
    return static_cast<std::ptrdiff_t>(std::clamp<std::size_t>(editor.text_height, 1, largest));
}

}  // namespace

// The tui:: prefix here and below names the function of the outer namespace; the command of the
// same name hides it from ordinary lookup.
void new_tab(Context& context) { tui::new_tab(context); }
void reopen_tab(Context& context) { tui::reopen_tab(context.app); }
void previous_tab(Context& context) { tui::previous_tab(context.app); }
void next_tab(Context& context) { tui::next_tab(context.app); }
void move_tab_left(Context& context) { tui::move_tab_left(context.app); }
void move_tab_right(Context& context) { tui::move_tab_right(context.app); }
void quit(Context& context) { start_quit(context.app); }
// Takes the same path as quit, so a change to start_quit reaches both commands.
void close_all_tabs(Context& context) { start_quit(context.app); }
void toggle_wrap(Context& context) {
    // The option is flipped before apply_options runs, so that the call works from the new value.
    context.app.options.soft_wrap = !context.app.options.soft_wrap;
    apply_options(context);
}

void close_tab(Context& context) { request_close(context.tab()); }
void save(Context& context) { tui::save(context); }

void backspace(Context& context) { delete_backward(context.tab()); }
void delete_forward(Context& context) { tui::delete_forward(context.tab()); }
void delete_word_backward(Context& context) { delete_backward_word(context.tab()); }
void delete_word_forward(Context& context) { delete_forward_word(context.tab()); }
void enter(Context& context) { insert_newline(context.tab()); }
void indent(Context& context) { tui::indent(context.tab()); }
void undo(Context& context) { tui::undo(context.tab()); }
void redo(Context& context) { tui::redo(context.tab()); }

// The three flags are, in order: towards the start of the text, by whole words, and extending the
// selection. select_word_left therefore passes true for all three, and right passes none.
void left(Context& context) { move_horizontal(context.tab(), true, false, false); }
void right(Context& context) { move_horizontal(context.tab(), false, false, false); }
// A negative count goes up and a positive one down; the last flag extends the selection. The page
// moves use the same signs, so a text area of 20 rows gives -20 for page_up.
void up(Context& context) { move_vertical(context.tab(), -1, false); }
void down(Context& context) { move_vertical(context.tab(), 1, false); }
void row_start(Context& context) { move_row_start(context.tab(), false); }
void row_end(Context& context) { move_row_end(context.tab(), false); }
void page_up(Context& context) { move_page(context.tab(), -page(context.tab()), false); }
void page_down(Context& context) { move_page(context.tab(), page(context.tab()), false); }
void select_left(Context& context) { move_horizontal(context.tab(), true, false, true); }
void select_right(Context& context) { move_horizontal(context.tab(), false, false, true); }
void select_up(Context& context) { move_vertical(context.tab(), -1, true); }
void select_down(Context& context) { move_vertical(context.tab(), 1, true); }
void select_to_row_start(Context& context) { move_row_start(context.tab(), true); }
void select_to_row_end(Context& context) { move_row_end(context.tab(), true); }
void select_page_up(Context& context) { move_page(context.tab(), -page(context.tab()), true); }
void select_page_down(Context& context) { move_page(context.tab(), page(context.tab()), true); }
void word_left(Context& context) { move_horizontal(context.tab(), true, true, false); }
void word_right(Context& context) { move_horizontal(context.tab(), false, true, false); }
void select_word_left(Context& context) { move_horizontal(context.tab(), true, true, true); }
void select_word_right(Context& context) { move_horizontal(context.tab(), false, true, true); }
void document_start(Context& context) { move_document_start(context.tab(), false); }
void document_end(Context& context) { move_document_end(context.tab(), false); }
void select_to_document_start(Context& context) { move_document_start(context.tab(), true); }
void select_to_document_end(Context& context) { move_document_end(context.tab(), true); }
// The sign means the same as for moving: -1 is above, 1 below.
void add_caret_above(Context& context) { add_caret_vertical(context.tab(), -1); }
void add_caret_below(Context& context) { add_caret_vertical(context.tab(), 1); }
void select_all(Context& context) { tui::select_all(context.tab()); }
void select_line(Context& context) { tui::select_line(context.tab()); }

void escape(Context& context) {
    Editor& editor = context.tab();
    // One press does one thing: with several carets it only collapses them, and it takes another
    // press, with a single caret left, to reach the popup.
    if (editor.carets.size() > 1) {
        collapse_to_primary(editor);
    } else {
        // Nothing to close, but the popup must not pop up again until another key.
        editor.completion.dismissed = true;
    }
}

// Only the flag changes; the scroll offset keeps its value.
void close_help(Context& context) { context.tab().help.open = false; }
void help_up(Context& context) {
    std::size_t& scroll = context.tab().help.scroll;
    // The offset is unsigned: 0 - 1 would wrap to the largest value and throw the view from the
    // top to the bottom.
    scroll = scroll > 0 ? scroll - 1 : 0;
}
void help_down(Context& context) {
    std::size_t& scroll = context.tab().help.scroll;
    // The mirror case: after help_bottom the offset may still be `most`, and adding 1 would wrap
    // it to 0, the top.
    scroll = scroll < most ? scroll + 1 : scroll;
}
void help_top(Context& context) { context.tab().help.scroll = 0; }
// The screen clamps this to its last page.
void help_bottom(Context& context) { context.tab().help.scroll = most; }
void help_page_up(Context& context) {
    const auto step = static_cast<std::size_t>(page(context.tab()));
    std::size_t& scroll = context.tab().help.scroll;
    // Compared before subtracting, to avoid wrapping below zero. With a step of 20, an offset of
    // 50 becomes 30 and one of 15 becomes 0.
    scroll = scroll > step ? scroll - step : 0;
}
void help_page_down(Context& context) {
    const auto step = static_cast<std::size_t>(page(context.tab()));
    std::size_t& scroll = context.tab().help.scroll;
    // Measures the room left instead of testing scroll + step, since that sum could itself
    // overflow. At `most` the room is 0, less than any step, so the offset stays put.
    scroll = most - scroll > step ? scroll + step : most;
}

}  // namespace quarn::tui::commands
