/*
 * Offers words of a tab's text in a popup at the caret and writes the chosen one back into the
 * text. Keys, clicks, drawing and idle work share the Editor's `words` and `completion`:
 * refresh_completion fills the popup or hides it, and accept_completion_at turns one candidate
 * into an edit. A question asked before a large text has been counted is parked in `waiting`,
 * which open_waiting_completion answers later. draw_completion records the row rectangles that
 * completion_mouse tests, so a click acts on the rows drawn last.
 */
#include "tui/completion.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "linecraft/unicode.hpp"
#include "toolkit/buffer.hpp"
#include "toolkit/widgets.hpp"
#include "tui/editing.hpp"
#include "tui/movement.hpp"

namespace quarn::tui {
namespace {

// With the two border rows, the box is at most 10 rows high.
constexpr std::size_t max_candidates = 8;

// Decimal width of n, never below 1: 0 gives 1, and 120 shrinks to 12 and then 1, giving 3.
[[nodiscard]] std::size_t digits(std::size_t n) {
    std::size_t count = 1;
    for (; n >= 10; n /= 10) ++count;
    return count;
}

// A candidate's length in characters, up to the widest box a frame holds: a wider word would be
// cut at the frame's edge all the same.
[[nodiscard]] std::size_t shown_chars(const core::Candidate& candidate) {
    constexpr std::size_t widest = std::numeric_limits<std::uint16_t>::max();
    // A giant candidate's `word` holds only its head, so its length comes from the stored
    // character count.
    return std::min(
        candidate.giant ? candidate.giant->chars : linecraft::utf8_char_count(candidate.word),
        widest);
}

// (widest word, widest count) in characters.
[[nodiscard]] std::pair<std::size_t, std::size_t> columns(const Completion& completion) {
    std::size_t word = 1;
    std::size_t count = 0;
    for (const core::Candidate& candidate : completion.candidates) {
        word = std::max(word, shown_chars(candidate));
        count = std::max(count, digits(candidate.count));
    }
    return {word, count};
}

// Rows or syntax examined on other threads: a first count of the words waits for them, so as not
// to take their processor.
[[nodiscard]] bool examined_elsewhere(const Editor& editor) {
    return (editor.rows_index && editor.rows_index->examining_in_background()) ||
           editor.syntax_ahead.running();
}

}  // namespace

void refresh_words(Editor& editor) {
    editor.words.update(editor.text(), !examined_elsewhere(editor));
}

void refresh_completion(Editor& editor) {
    Completion& popup = editor.completion;
    // Both marks are cleared before any return below: an older question cannot open the popup
    // after this one, and settle_completion finds nothing left to do.
    popup.waiting.reset();
    popup.due = false;
    // `dismissed` is read here but not cleared, so refreshing again after Esc keeps the popup
    // hidden.
    if (popup.dismissed || editor.carets.size() >= 2) return popup.hide();
    const linecraft::TextLine& text = editor.text();
    const auto [start, end] = core::current_word(text, editor.primary_position());
    if (start == end) return popup.hide();
    // A question cannot be answered before the first count. A small text's is waited for; a
    // large one's takes seconds, which a key must not wait: the popup opens once it is done.
    constexpr std::size_t wait_bytes = std::size_t{1} << 20;
    editor.words.update(text, !examined_elsewhere(editor));
    if (!editor.words.complete() && text.byte_count() >= wait_bytes) {
        // The text revision and the caret identify the question; open_waiting_completion compares
        // both before it answers.
        popup.waiting = std::pair{text.revision(), editor.primary_position()};
        return popup.hide();
    }
    // Reached with a complete count or with a text under 1 MiB; only in the second case can a
    // count still be under way.
    editor.words.finish(text);
    std::vector<core::Candidate> found = editor.words.candidates(text, start, end, max_candidates);
    if (found.empty()) return popup.hide();
    // A popup that was hidden starts at its first item, while a visible one keeps its index, cut
    // to the new list: index 2 of three becomes 1 when two are left. `found` is not empty here, so
    // size() - 1 cannot wrap.
    if (!popup.visible) popup.selected = 0;
    popup.selected = std::min(popup.selected, found.size() - 1);
    popup.candidates = std::move(found);
    // Kept only while a giant word needs it, as it holds this state of the text alive.
    const bool giants = std::any_of(popup.candidates.begin(), popup.candidates.end(),
                                    [](const core::Candidate& c) { return c.giant.has_value(); });
    if (giants) {
        // Giant candidates are places in exactly this state of the text, so `source` must be
        // replaced together with `candidates`.
        popup.source = text;
    } else {
        popup.source.reset();
    }
    popup.visible = true;
}

void settle_completion(Editor& editor) {
    if (!editor.completion.due) return;
    // The popup may not ask the word list (no word at the caret, several carets): caught up here
    // all the same, the list never lags more than one run of typing behind.
    refresh_words(editor);
    refresh_completion(editor);
}

void accept_completion_at(Editor& editor, std::size_t index) {
    if (index >= editor.completion.candidates.size()) return;
    const core::Candidate& chosen = editor.completion.candidates[index];
    // Copied out before hide(), which lets go of `source`. A giant word is read from `source` and
    // not from the current text, where its place may have moved.
    const std::string word =
        chosen.giant ? editor.completion.source->text_range(
                           chosen.giant->start, chosen.giant->start + chosen.giant->chars)
                     : chosen.word;
    editor.completion.hide();
    begin_edit(editor, EditKind::Edit);
    core::normalize_carets(editor.carets);
    edit_each(editor, [&word](linecraft::TextLine& text, std::size_t& position,
                              std::optional<std::size_t>& anchor) {
        // The word is looked up afresh for each caret and replaced on both sides of it. In
        // "alphabet alph|a" the range is 9 to 14; putting "alphabet" there moves the caret from 13
        // to 9 + 8 = 17.
        const auto [start, end] = core::current_word(text, position);
        position = start + text.replace_range(start, end, word);
        anchor.reset();
    });
    finish_edit(editor);
}

bool examine_words(Editor& editor) {
    editor.words.examine(editor.text(), !examined_elsewhere(editor));
    return false;
}

bool open_waiting_completion(Editor& editor) {
    Completion& popup = editor.completion;
    if (!popup.waiting) return false;
    // Takes the count if it is done; otherwise the question stays parked and a later call tries
    // again.
    editor.words.examine(editor.text(), !examined_elsewhere(editor));
    if (!editor.words.complete()) return false;
    if (*popup.waiting != std::pair{editor.text().revision(), editor.primary_position()}) {
        popup.waiting.reset();
        return false;
    }
    // This can still end hidden, for example when no candidate matches, so the result is read from
    // the popup.
    refresh_completion(editor);
    return popup.visible;
}

toolkit::Rect completion_box(const Completion& completion, std::uint16_t x, std::uint16_t y,
                             toolkit::Rect text_area, toolkit::Rect frame) {
    const auto [word, count] = columns(completion);
    // The 3 is two border columns and the space between word and count: a widest word of 8 and a
    // widest count of 2 give 13.
    const std::uint16_t width = toolkit::to_u16(word + count + 3);
    const std::uint16_t height = toolkit::to_u16(completion.candidates.size() + 2);
    // The rightmost left edge at which the box still fits, or 0 when it is too wide. For a text
    // area at column 3, 20 wide, a 13-wide box has room 10, so a caret at 22 puts it at 10. A
    // 34-wide box has room 0, and the max below brings it back to 3.
    const std::uint16_t room =
        toolkit::saturating_sub(toolkit::saturating_add(text_area.x, text_area.width), width);
    const std::uint16_t left = std::max(std::min(x, room), text_area.x);
    return toolkit::intersection(toolkit::Rect{left, toolkit::saturating_add(y, 1), width, height},
                                 frame);
}

// True means the popup used the key up; on false the key is left for its ordinary meaning, even
// where the popup was hidden on the way.
bool completion_key(Context& context, const term::KeyEvent& key) {
    // Enter in a pasted text is a line break, whatever popup the line before it opened.
    if (key.mods.ctrl || key.mods.alt || context.typed_ahead) return false;
    Completion& popup = context.tab().completion;
    switch (key.code) {
        case term::KeyCode::Enter:
        case term::KeyCode::Tab:
            if (!popup.active()) return false;
            commands::accept_completion(context);
            return true;
        case term::KeyCode::Up:
        case term::KeyCode::Down: {
            if (!popup.active()) return false;
            const bool down = key.code == term::KeyCode::Down;
            if (!down && popup.selected > 0) {
                --popup.selected;
                return true;
            }
            if (down && popup.selected + 1 < popup.candidates.size()) {
                ++popup.selected;
                return true;
            }
            // Out of either end: hidden for good (until another key), and the caret moves.
            popup.hide();
            popup.dismissed = true;
            return false;
        }
        case term::KeyCode::Esc:
            if (!popup.visible) return false;
            popup.hide();
            popup.dismissed = true;
            return true;
        // Every code is listed and there is no default, so a compiler that checks enum switches
        // can point out a KeyCode added later.
        case term::KeyCode::Char:
        case term::KeyCode::BackTab:
        case term::KeyCode::Backspace:
        case term::KeyCode::Left:
        case term::KeyCode::Right:
        case term::KeyCode::Home:
        case term::KeyCode::End:
        case term::KeyCode::PageUp:
        case term::KeyCode::PageDown:
        case term::KeyCode::Delete:
        case term::KeyCode::Insert:
        case term::KeyCode::F:
        case term::KeyCode::Null:
            return false;
    }
    return false;
}

bool completion_mouse(Context& context, const term::MouseEvent& mouse, const Hits& hits) {
    Editor& editor = context.tab();
    if (!editor.completion.visible || mouse.kind != term::MouseKind::Press ||
        mouse.button != term::MouseButton::Left) {
        return false;
    }
    // A press on the border matches no row and counts as elsewhere.
    for (const CompletionHit& hit : hits.completion_hits) {
        if (hit.rect.contains(mouse.column, mouse.row)) {
            accept_completion_at(editor, hit.item);
            return true;
        }
    }
    return false;  // elsewhere: an ordinary click
}

void draw_completion(Canvas& canvas) {
    Editor& editor = canvas.context.tab();
    const Completion& popup = editor.completion;
    if (!popup.active()) return;
    // Cleared before the returns below, so a popup that finds no place on the screen leaves no
    // rows of an earlier frame to click.
    canvas.hits.completion_hits.clear();
    const toolkit::Rect area = canvas.layout.text_area;
    const auto at = caret_on_screen(editor, area.height);
    // The first comparison guards the subtraction, which is unsigned and would wrap for a caret
    // scrolled out to the left.
    if (!at || at->second < editor.left_column || at->second - editor.left_column >= area.width) {
        return;
    }
    const auto x = toolkit::to_u16(area.x + at->second - editor.left_column);
    const auto y = toolkit::to_u16(area.y + at->first);
    toolkit::Buffer& buffer = canvas.frame.buffer();
    const toolkit::Rect box = completion_box(popup, x, y, area, buffer.area());
    if (box.empty()) return;
    // Blanks the cells first, so that the document's text does not show through the box.
    toolkit::clear(buffer, box);
    const toolkit::Block block{};
    toolkit::render(buffer, box, block);
    const toolkit::Rect inner = block.inner(box);
    const auto [word_width, count_width] = columns(popup);
    toolkit::Paragraph paragraph;
    for (std::size_t i = 0; i < popup.candidates.size(); ++i) {
        const auto& [word, count, giant] = popup.candidates[i];
        // columns() measured with the same capped length, so this cannot go below zero. With
        // widths 8 and 2, "al" counted 3 times gets 7 spaces and " 3", 11 cells in all, which
        // fills the 13-wide box inside its borders.
        const std::string pad(word_width - shown_chars(popup.candidates[i]) + 1, ' ');
        const std::string number =
            std::string(count_width - digits(count), ' ') + std::to_string(count);
        // One span for the whole row, so the highlight also covers the padding and the count.
        if (i == popup.selected) {
            paragraph.lines.push_back({toolkit::Span{
                word + pad + number,
                toolkit::Style{.fg = toolkit::Palette::Black, .bg = toolkit::Palette::Yellow}}});
        } else {
            paragraph.lines.push_back(
                {toolkit::Span{word, {}}, toolkit::Span{pad, {}},
                 toolkit::Span{number, toolkit::Style{.fg = toolkit::Palette::DarkGray}}});
        }
        // A box clipped by the frame has fewer rows than candidates; those cut off get no
        // rectangle.
        if (i < inner.height) {
            canvas.hits.completion_hits.push_back(CompletionHit{
                .rect = {inner.x, toolkit::to_u16(inner.y + i), inner.width, 1}, .item = i});
        }
    }
    toolkit::render(buffer, inner, paragraph);
}

namespace commands {

void open_completion(Context& context) { refresh_completion(context.tab()); }

void accept_completion(Context& context) {
    Editor& editor = context.tab();
    // The index is checked there, so an empty list makes this do nothing.
    accept_completion_at(editor, editor.completion.selected);
}

}  // namespace commands

}  // namespace quarn::tui
