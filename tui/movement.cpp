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
    editor.completion.hide();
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

// (place of the row, column within the row) of a position.
[[nodiscard]] std::pair<core::RowPlace, std::size_t> place_of(core::RowIndex& screen,
                                                              const TextLine& text,
                                                              std::size_t position) {
    const LineColumn at = line_column(text, position);
    return screen.place(at.line, at.column);
}

[[nodiscard]] std::size_t saturating_add(std::size_t a, std::size_t b) {
    return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max()
                                                           : a + b;
}

// A place kept through a change across which its row number cannot be carried: on the same line
// (the last one when the text got shorter) and on a row that line has; only on the last line may
// it stay past the end.
[[nodiscard]] core::RowPlace within(core::RowIndex& screen, core::RowPlace place) {
    const std::size_t last = screen.text().line_count() - 1;
    if (place.line > last) return core::RowPlace{last, 0};
    if (place.line < last && !screen.row_at(place)) place.row = 0;
    return place;
}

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
    const std::size_t rows = magnitude(delta);
    for (Caret& caret : editor.carets) {
        const auto [from, offset] = place_of(screen, text, caret.position);
        const std::size_t goal = caret.goal_column.value_or(offset);
        if (rows == 0) continue;
        // Beyond the first row the caret goes to the start of the text, beyond the last to its end.
        const std::optional<core::RowPlace> target =
            delta < 0 ? screen.before(from, rows) : screen.after(from, rows);
        const std::optional<core::Row> to = target ? screen.row_at(*target) : std::nullopt;
        const std::size_t position =
            to ? text.position_of(to->line, to->start + std::min(to->end - to->start, goal))
               : (delta < 0 ? 0 : text.char_count());
        place(caret, position, extend);
        caret.goal_column = goal;
    }
    end_move(editor);
}

void move_page(Editor& editor, std::ptrdiff_t delta, bool extend) {
    const core::RowPlace old_place =
        place_of(screen_rows(editor), editor.text(), editor.primary_position()).first;
    move_vertical(editor, delta, extend);
    core::RowIndex& screen = screen_rows(editor);
    const core::RowPlace new_place =
        place_of(screen, editor.text(), editor.primary_position()).first;
    if (new_place == old_place) return;
    // The view scrolls with the caret, but never further than the position that shows the last
    // row at the bottom. Only near the end is the last row looked for.
    constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();
    const bool down = new_place > old_place;
    const std::size_t moved = (down ? screen.distance(old_place, new_place, unlimited)
                                    : screen.distance(new_place, old_place, unlimited))
                                  .value_or(0);
    const std::optional<core::RowPlace> scrolled =
        down ? screen.after(editor.top_row, moved)
             : screen.before(editor.top_row, moved).value_or(core::RowPlace{});
    if (scrolled && screen.after(*scrolled, editor.text_height - 1)) {
        editor.top_row = *scrolled;
        return;
    }
    const core::RowPlace lowest_top =
        screen.before(screen.last_place(), editor.text_height - 1).value_or(core::RowPlace{});
    editor.top_row = scrolled ? std::min(*scrolled, lowest_top) : lowest_top;
}

void move_row_start(Editor& editor, bool extend) {
    begin_move(editor);
    core::RowIndex& screen = screen_rows(editor);
    const TextLine& text = editor.text();
    for (Caret& caret : editor.carets) {
        const LineColumn at = line_column(text, caret.position);
        const std::optional<core::Row> row = screen.row_at(screen.place(at.line, at.column).first);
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
        const std::optional<core::Row> row = screen.row_at(screen.place(at.line, at.column).first);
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
        const auto [caret, offset] = screen.place(at.line, at.column);
        const bool row_shown = screen.distance(editor.top_row, caret, height).has_value();
        const bool column_shown = editor.soft_wrap || (offset >= editor.left_column &&
                                                       offset - editor.left_column < width);
        if (screen.row_at(editor.top_row) && row_shown && column_shown) return;
    }
    editor.last_cursor = {at.line, at.column};
    core::RowIndex& screen = screen_rows(editor);
    const auto [caret, offset] = screen.place(at.line, at.column);

    const std::size_t h = editor.text_height;
    if (caret < editor.top_row) {
        editor.top_row = caret;  // moving up puts the caret on the top row
    } else {
        // The caret's row and the margin below it must lie above the bottom.
        const std::size_t margin = std::min<std::size_t>(3, (h - 1) / 2);
        if (!screen.distance(editor.top_row, caret, h - margin)) {
            editor.top_row = screen.before(caret, h - 1 - margin).value_or(core::RowPlace{});
        }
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
        if (index->text().revision() != text.revision()) {
            // The top row keeps its number, as the view had it. While the rows above it are not
            // all known (a large text just opened), it keeps its line rather than wait for them.
            const core::RowPlace top = editor.top_row;
            const std::optional<std::size_t> number =
                index->examined(top.line) ? std::optional(index->row_number(top)) : std::nullopt;
            const std::optional<std::size_t> first = index->update(text);
            if (first && *first <= top.line) {
                editor.top_row = number ? index->place_of_row(*number) : within(*index, top);
            }
        }
    } else {
        index.emplace(text, editor.text_width, editor.soft_wrap);
        editor.top_row = within(*index, editor.top_row);
        // The rows of every line of a large text are counted by a worker meanwhile, so that an
        // edit above the view soon keeps the top row's number and distances between places far
        // apart come from a search. A small text is examined sooner than a thread starts.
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
    const std::optional<core::RowPlace> place =
        screen.after(editor.top_row, static_cast<std::size_t>(row - area.y));
    // Below the last row: the last row.
    const std::optional<core::Row> under = screen.row_at(place ? *place : screen.last_place());
    if (!under) return std::nullopt;
    const core::Row& at = *under;
    const std::size_t line_column_at =
        std::min(at.end, saturating_add(saturating_add(at.start, editor.left_column),
                                        static_cast<std::size_t>(column - area.x)));
    return editor.text().position_of(at.line, line_column_at);
}

void scroll_to(Editor& editor, core::RowPlace top) {
    editor.top_row = within(screen_rows(editor), top);
}

std::optional<std::pair<std::size_t, std::size_t>> caret_on_screen(Editor& editor,
                                                                   std::size_t height) {
    core::RowIndex& screen = screen_rows(editor);
    const auto [caret, column] = place_of(screen, editor.text(), editor.primary_position());
    const std::optional<std::size_t> below = screen.distance(editor.top_row, caret, height);
    if (!below) return std::nullopt;
    return std::pair{*below, column};
}

}  // namespace quarn::tui
