#include "tui/movement.hpp"

#include <algorithm>
#include <limits>

#include "linecraft/selection.hpp"
#include "linecraft/text_line.hpp"

namespace quarn::tui {
namespace {

using linecraft::TextLine;

// Every movement opens the same way, so that a following edit starts a new undo step.
void begin_move(Editor& editor) { editor.seal_edit(); }

void end_move(Editor& editor) {
    normalize_carets(editor);
    editor.completion.visible = false;
}

// The extension rule: with extend an existing anchor stays and a missing one is dropped at the
// old position; without extend the caret ends without an anchor.
void place(Caret& caret, std::size_t position, bool extend) {
    if (extend) {
        if (!caret.anchor) caret.anchor = caret.position;
    } else {
        caret.anchor.reset();
    }
    caret.position = position;
}

struct LineColumn {
    std::size_t line = 0;
    std::size_t column = 0;
};

[[nodiscard]] LineColumn line_column(const TextLine& text, std::size_t position) {
    const std::size_t pos = std::min(position, text.char_count());
    const std::size_t line = text.line_of(pos);
    return {line, pos - text.position_of(line, 0)};
}

// (row index, column within the row) of a position.
[[nodiscard]] std::pair<std::size_t, std::size_t> row_of(core::RowIndex& screen,
                                                         const TextLine& text,
                                                         std::size_t position) {
    const LineColumn at = line_column(text, position);
    return screen.locate(at.line, at.column);
}

[[nodiscard]] std::size_t saturating_add(std::size_t a, std::size_t b) {
    return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max()
                                                           : a + b;
}

[[nodiscard]] std::size_t saturating_sub(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

[[nodiscard]] std::size_t magnitude(std::ptrdiff_t delta) {
    return delta < 0 ? static_cast<std::size_t>(-(delta + 1)) + 1 : static_cast<std::size_t>(delta);
}

}  // namespace

void move_horizontal(Editor& editor, bool backward, bool by_word, bool extend) {
    begin_move(editor);
    const TextLine& text = editor.text();
    const std::size_t count = text.char_count();
    for (Caret& caret : editor.carets) {
        caret.goal_column.reset();
        caret.position = std::min(caret.position, count);
        if (!extend && caret.has_selection()) {
            // A selection collapses to the side the key points at, by character or by word.
            caret.position = backward ? caret.start() : caret.end();
            caret.anchor.reset();
            continue;
        }
        if (by_word && extend) {
            if (backward) {
                (void)linecraft::select_backward_skip(text, caret.position, caret.anchor);
            } else {
                (void)linecraft::select_forward_skip(text, caret.position, caret.anchor);
            }
            continue;
        }
        std::size_t position = caret.position;
        if (by_word) {
            // Whether a word was crossed does not matter: the caret goes where the skip ends.
            if (backward) {
                (void)linecraft::skip_backward(text, position);
            } else {
                (void)linecraft::skip_forward(text, position);
            }
        } else if (backward) {
            position = position > 0 ? position - 1 : 0;
        } else {
            position = std::min(position + 1, count);
        }
        place(caret, position, extend);
    }
    end_move(editor);
}

void move_vertical(Editor& editor, std::ptrdiff_t delta, bool extend) {
    begin_move(editor);
    core::RowIndex& screen = screen_rows(editor);
    const TextLine& text = editor.text();
    for (Caret& caret : editor.carets) {
        const auto [row, offset] = row_of(screen, text, caret.position);
        const std::size_t goal = caret.goal_column.value_or(offset);
        // Beyond the first row the caret goes to the start of the text, beyond the last to its end.
        std::size_t position = 0;
        if (delta < 0 && magnitude(delta) > row) {
            position = 0;
        } else {
            const std::size_t target =
                delta < 0 ? row - magnitude(delta) : saturating_add(row, magnitude(delta));
            if (target == row) continue;
            const std::optional<core::Row> to = screen.row(target);
            position =
                to ? text.position_of(to->line, to->start + std::min(to->end - to->start, goal))
                   : text.char_count();
        }
        place(caret, position, extend);
        caret.goal_column = goal;
    }
    end_move(editor);
}

void move_page(Editor& editor, std::ptrdiff_t delta, bool extend) {
    const std::size_t old_row =
        row_of(screen_rows(editor), editor.text(), editor.primary_position()).first;
    move_vertical(editor, delta, extend);
    core::RowIndex& screen = screen_rows(editor);
    const std::size_t new_row = row_of(screen, editor.text(), editor.primary_position()).first;
    if (new_row == old_row) return;
    // The view scrolls with the caret, but never further than the position that shows the last
    // row at the bottom. Only near the end does that need the count of every row.
    const std::size_t scrolled = new_row > old_row
                                     ? saturating_add(editor.top_row, new_row - old_row)
                                     : saturating_sub(editor.top_row, old_row - new_row);
    if (screen.row(saturating_add(scrolled, editor.text_height - 1))) {
        editor.top_row = scrolled;
        return;
    }
    const std::size_t count = screen.row_count();
    const std::size_t lowest_top = count > editor.text_height ? count - editor.text_height : 0;
    editor.top_row = std::min(scrolled, lowest_top);
}

void move_row_start(Editor& editor, bool extend) {
    begin_move(editor);
    core::RowIndex& screen = screen_rows(editor);
    const TextLine& text = editor.text();
    for (Caret& caret : editor.carets) {
        const LineColumn at = line_column(text, caret.position);
        const std::optional<core::Row> row = screen.row(screen.locate(at.line, at.column).first);
        if (!row) continue;
        place(caret, text.position_of(at.line, 0) + row->start, extend);
        caret.goal_column.reset();
    }
    end_move(editor);
}

void move_row_end(Editor& editor, bool extend) {
    begin_move(editor);
    core::RowIndex& screen = screen_rows(editor);
    const TextLine& text = editor.text();
    for (Caret& caret : editor.carets) {
        const LineColumn at = line_column(text, caret.position);
        const std::optional<core::Row> row = screen.row(screen.locate(at.line, at.column).first);
        if (!row || at.line >= text.line_count()) continue;
        const std::size_t column = core::visible_end(text, *row);
        place(caret, text.position_of(at.line, 0) + column, extend);
        caret.goal_column.reset();
    }
    end_move(editor);
}

void move_document_start(Editor& editor, bool extend) {
    begin_move(editor);
    for (Caret& caret : editor.carets) {
        place(caret, 0, extend);
        caret.goal_column.reset();
    }
    end_move(editor);
}

void move_document_end(Editor& editor, bool extend) {
    begin_move(editor);
    const std::size_t count = editor.text().char_count();
    for (Caret& caret : editor.carets) {
        place(caret, count, extend);
        caret.goal_column.reset();
    }
    end_move(editor);
}

void set_viewport(Editor& editor, std::size_t width, std::size_t height) {
    width = std::max<std::size_t>(width, 1);
    height = std::max<std::size_t>(height, 1);
    // The rows as the view last knew them: a new size or wrapping renumbers them, so the top row
    // may now lie past the text or far from the caret.
    const bool layout_changed =
        width != editor.text_width || height != editor.text_height ||
        (editor.rows_index && editor.rows_index->soft_wrap() != editor.soft_wrap);
    editor.text_width = width;
    editor.text_height = height;
    if (editor.soft_wrap) editor.left_column = 0;
    const TextLine& text = editor.text();
    const LineColumn at = line_column(text, editor.primary_position());
    if (std::pair{at.line, at.column} == editor.last_cursor) {
        // A view scrolled by the wheel stays where it is until the caret moves, unless the
        // layout changed under it and it now shows nothing or hides the caret.
        if (!layout_changed) return;
        core::RowIndex& screen = screen_rows(editor);
        const auto [row, offset] = screen.locate(at.line, at.column);
        const bool row_shown = row >= editor.top_row && row - editor.top_row < height;
        const bool column_shown = editor.soft_wrap || (offset >= editor.left_column &&
                                                       offset - editor.left_column < width);
        if (screen.row(editor.top_row) && row_shown && column_shown) return;
    }
    editor.last_cursor = {at.line, at.column};
    const auto [row, offset] = screen_rows(editor).locate(at.line, at.column);

    const std::size_t h = editor.text_height;
    if (row < editor.top_row) {
        editor.top_row = row;  // moving up puts the caret on the top row
    } else {
        const std::size_t margin = std::min<std::size_t>(3, (h - 1) / 2);
        if (row + margin >= editor.top_row + h) editor.top_row = row + margin - h + 1;
    }
    if (!editor.soft_wrap) {
        const std::size_t w = editor.text_width;
        if (offset < editor.left_column) editor.left_column = offset;
        if (offset >= editor.left_column + w) editor.left_column = offset - w + 1;
    }
}

core::RowIndex& screen_rows(Editor& editor) {
    std::optional<core::RowIndex>& index = editor.rows_index;
    const TextLine& text = editor.text();
    // Without wrapping the width plays no part: a resize must not start the rows afresh.
    const bool same_layout =
        index && index->soft_wrap() == editor.soft_wrap &&
        (!editor.soft_wrap || index->width() == std::max<std::size_t>(editor.text_width, 1));
    if (same_layout) {
        index->update(text);
    } else {
        index.emplace(text, editor.text_width, editor.soft_wrap);
        // Examining every line of a large text would hold up the first jump to its end; a worker
        // does it meanwhile. A small text is examined sooner than a thread starts.
        constexpr std::size_t examined_at_once = std::size_t{1} << 20;
        if (editor.soft_wrap && text.byte_count() > examined_at_once) {
            index->examine_in_background();
        }
    }
    return *index;
}

bool examine_rows(Editor& editor, std::chrono::microseconds budget) {
    // Only rows already asked for are examined further: the index follows the last frame.
    if (!editor.rows_index || editor.rows_index->complete()) return false;
    // A worker examines them: its result is taken once it is there, and nothing is done twice.
    if (editor.rows_index->examining_in_background()) {
        (void)editor.rows_index->take_finished_work();
        return false;
    }
    constexpr std::size_t step_lines = 1024;
    const auto until = std::chrono::steady_clock::now() + budget;
    do {
        if (editor.rows_index->extend(step_lines)) return false;
    } while (std::chrono::steady_clock::now() < until);
    return true;
}

std::optional<std::size_t> cursor_at_screen(Editor& editor, std::uint16_t column, std::uint16_t row,
                                            toolkit::Rect area) {
    if (!area.contains(column, row)) return std::nullopt;
    core::RowIndex& screen = screen_rows(editor);
    std::optional<core::Row> under =
        screen.row(saturating_add(editor.top_row, static_cast<std::size_t>(row - area.y)));
    // Below the last row: the last row.
    if (!under) under = screen.row(screen.row_count() - 1);
    if (!under) return std::nullopt;
    const core::Row& at = *under;
    const std::size_t line_column_at =
        std::min(at.end, saturating_add(saturating_add(at.start, editor.left_column),
                                        static_cast<std::size_t>(column - area.x)));
    return editor.text().position_of(at.line, line_column_at);
}

}  // namespace quarn::tui
