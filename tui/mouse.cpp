/*
 * Turns a mouse event on the text area into caret changes or scrolling of one tab. A left press or
 * drag is first mapped to a text position, and outside the area it does nothing. A press sets the
 * carets and remembers place and time in the tab, so that the next press can count as a
 * multi-click; a drag then extends the primary caret. The wheel moves only the top row and leaves
 * the carets alone.
 */
#include "tui/mouse.hpp"

#include <algorithm>

#include "tui/completion.hpp"
#include "tui/movement.hpp"

namespace quarn::tui {
namespace {

constexpr std::size_t wheel_rows = 3;

void press(Editor& editor, const term::MouseEvent& event, std::size_t position,
           Clock::time_point now) {
    editor.seal_edit();
    editor.completion.hide();
    // The old carets give up the primary flag first, so that the added one alone holds it.
    // Returning here leaves the click memory untouched.
    if (event.mods.alt) {
        for (Caret& caret : editor.carets) caret.primary = false;
        editor.carets.push_back(core::primary_caret_at(position));
        normalize_carets(editor);
        return;
    }
    ClickMemory& click = editor.last_click;
    const bool repeated =
        click.time && click.position == position && now - *click.time < multi_click_window;
    // Quick presses on one position count 1, 2, 3 and then 1 again, since 3 % 3 + 1 is 1.
    click.count = repeated ? click.count % 3 + 1 : 1;
    click.time = now;
    click.position = position;

    editor.carets = {core::primary_caret_at(position)};
    if (click.count == 2) {
        const auto [start, end] = core::current_word(editor.text(), position);
        // An empty range means no word here: the plain caret set above stays.
        if (start != end) {
            editor.carets.front().anchor = start;
            editor.carets.front().position = end;
        }
    } else if (click.count == 3) {
        select_line(editor);
    }
    if (event.mods.ctrl) refresh_completion(editor);
}

void drag(Editor& editor, std::size_t position) {
    Caret& caret = editor.carets[editor.primary_caret()];
    // Only the first drag drops the anchor, at the pressed position; later ones move the other
    // end, even back across it.
    if (!caret.anchor) caret.anchor = caret.position;
    caret.position = position;
    caret.goal_column.reset();
    normalize_carets(editor);
}

void wheel(Editor& editor, bool down) {
    core::RowIndex& screen = screen_rows(editor);
    if (!down) {
        // With fewer than three rows above, the view stops at the first row.
        editor.top_row = screen.before(editor.top_row, wheel_rows).value_or(core::RowPlace{});
        return;
    }
    // Down stops on the last row.
    const std::optional<core::RowPlace> target = screen.after(editor.top_row, wheel_rows);
    editor.top_row = target ? *target : screen.last_place();
}

}  // namespace

void handle_mouse(Editor& editor, const term::MouseEvent& event, toolkit::Rect text_area,
                  Clock::time_point now) {
    const bool left = event.button == term::MouseButton::Left;
    switch (event.kind) {
        case term::MouseKind::Press:
        case term::MouseKind::Drag: {
            if (!left) return;
            const std::optional<std::size_t> position =
                cursor_at_screen(editor, event.column, event.row, text_area);
            if (!position) return;
            if (event.kind == term::MouseKind::Press) {
                press(editor, event, *position, now);
            } else {
                drag(editor, *position);
            }
            return;
        }
        case term::MouseKind::WheelDown:
            return wheel(editor, true);
        case term::MouseKind::WheelUp:
            return wheel(editor, false);
        default:
            return;  // releases, moves, the horizontal wheel
    }
}

}  // namespace quarn::tui
