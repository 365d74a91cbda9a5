/*
 * Runs an open prompt: takes its keys, edits its fields and draws its box with the terminal
 * cursor. A key goes first to the Prompt bindings and, when none matches, to a switch that edits
 * the text, moves the cursor or acts on the prompt's kind. The cursor is a character index into
 * the active field, so every edit converts it to a byte offset before touching the UTF-8 string.
 * Changes to the text are followed by a live search, while cursor moves are not. Drawing works
 * from a view of the prompt and counts one column per character.
 */
#include "tui/prompt.hpp"

#include <algorithm>
#include <limits>

#include "core/search.hpp"
#include "linecraft/unicode.hpp"
#include "toolkit/widgets.hpp"
#include "tui/bindings.hpp"
#include "tui/clipboard.hpp"
#include "tui/file_dialogs.hpp"
#include "tui/search.hpp"

namespace quarn::tui {
namespace {

using term::KeyCode;

// Byte offset of character `index` of well-formed UTF-8 (the end past its last character).
[[nodiscard]] std::size_t byte_of(std::string_view text, std::size_t index) {
    std::size_t byte = 0;
    // Continuation bytes (10xxxxxx) are skipped, so only the first byte of a character counts. For
    // "aéb" and index 2, bytes 0 and 1 start characters 0 and 1, byte 2 is passed over, and the
    // result is 3.
    for (std::size_t seen = 0; byte < text.size(); ++byte) {
        if ((static_cast<unsigned char>(text[byte]) & 0xC0u) == 0x80u) continue;
        if (seen++ == index) return byte;
    }
    return text.size();
}

[[nodiscard]] std::size_t chars(std::string_view text) { return linecraft::utf8_char_count(text); }

[[nodiscard]] bool is_search(PromptKind kind) {
    return kind == PromptKind::Find || kind == PromptKind::Replace;
}

// Tab, Shift+Tab and Back-tab in a search prompt: its text is searched for from the caret.
void jump(Editor& editor, bool forward) {
    if (!is_search(editor.prompt->kind)) return;
    editor.last_search = editor.prompt->input;
    jump_to_match(editor, forward);
}

void enter(Editor& editor) {
    switch (editor.prompt->kind) {
        case PromptKind::GotoLine: {
            // Copied out because the reset on the next line destroys the prompt that holds the
            // string.
            const std::string entered = editor.prompt->input;
            editor.prompt.reset();
            goto_line(editor, entered);
            return;
        }
        case PromptKind::Find:
            editor.prompt.reset();
            // Enter accepts the find, so the saved carets are dropped; Esc goes through
            // close_prompt instead.
            editor.saved_carets.reset();
            return;
        case PromptKind::Replace:
            // The prompt is not reset here, unlike for Find.
            replace_current(editor);
            return;
        case PromptKind::Open:
        case PromptKind::SaveAs:
            return;  // file_dialogs: they need more than the tab
    }
}

[[nodiscard]] bool is_file_prompt(PromptKind kind) {
    return kind == PromptKind::Open || kind == PromptKind::SaveAs;
}

void edit_prompt(Context& context, const term::KeyEvent& key) {
    Editor& editor = context.tab();
    // Requires an open prompt. Enter and Esc may destroy the object behind this reference, so
    // their cases return without touching it again.
    InputPrompt& prompt = *editor.prompt;
    const bool ctrl = key.mods.ctrl;
    switch (key.code) {
        case KeyCode::Backspace:
            prompt.delete_chars(false, ctrl);
            search_live(editor);
            return;
        case KeyCode::Delete:
            prompt.delete_chars(true, ctrl);
            search_live(editor);
            return;
        case KeyCode::Left:
            prompt.step(false, ctrl);
            return;
        case KeyCode::Right:
            prompt.step(true, ctrl);
            return;
        case KeyCode::Up:
        case KeyCode::Down:
            // With two fields, up and down are the same toggle.
            if (prompt.kind == PromptKind::Replace) prompt.switch_field();
            return;
        case KeyCode::Home:
            prompt.move_to(0);
            return;
        case KeyCode::End:
            // move_to clamps this to the field's length, which puts the cursor after the last
            // character.
            prompt.move_to(std::numeric_limits<std::size_t>::max());
            return;
        case KeyCode::Tab:
            if (is_file_prompt(prompt.kind)) {
                complete_file_prompt(editor);
                return;
            }
            jump(editor, !key.mods.shift);
            return;
        case KeyCode::BackTab:
            jump(editor, false);
            return;
        case KeyCode::Enter:
            if (is_file_prompt(prompt.kind)) {
                confirm_file_prompt(context);
                return;
            }
            enter(editor);
            return;
        case KeyCode::Esc:
            close_prompt(editor);
            return;
        case KeyCode::Char:
            if (!ctrl) {
                prompt.insert(key.ch);
            } else if (key.ch == U'v' || key.ch == U'V') {
                prompt.insert_str(clipboard_text(context));
            } else {
                // Other Ctrl characters leave the text alone, so they return before the live
                // search below.
                return;
            }
            search_live(editor);
            return;
        case KeyCode::PageUp:
        case KeyCode::PageDown:
        case KeyCode::Insert:
        case KeyCode::F:
        case KeyCode::Null:
            return;
    }
}

}  // namespace

void InputPrompt::insert(char32_t ch) {
    std::string& text = field();
    text.insert(byte_of(text, cursor), linecraft::encode_utf8(ch));
    // The cursor counts characters, so it grows by one however many bytes the character took.
    ++cursor;
}

void InputPrompt::insert_str(std::string_view pasted) {
    std::string kept = linecraft::sanitize_utf8(pasted);
    // A field is a single line: pasting "a\nb" inserts "ab" and moves the cursor by 2. The count
    // is taken from the text kept, not from what was pasted.
    std::erase(kept, '\n');
    std::string& text = field();
    text.insert(byte_of(text, cursor), kept);
    cursor += chars(kept);
}

void InputPrompt::switch_field() {
    active_field = active_field == 0 ? 1 : 0;
    // Both fields share one cursor, and the old index could lie past the end of the other text, so
    // it restarts at that text's end.
    cursor = chars(field());
}

namespace {

// Finds where a step would land without moving, so that moving and deleting cover the same
// distance. A single step at either end of the text returns the cursor unchanged.
[[nodiscard]] std::size_t step_target(const InputPrompt& prompt, bool forward, bool by_word) {
    const std::string& text = prompt.field();
    if (by_word) {
        const std::u32string wide = linecraft::to_u32(text);
        return forward ? core::word_right(wide, prompt.cursor)
                       : core::word_left(wide, prompt.cursor);
    }
    if (forward) return std::min(prompt.cursor + 1, chars(text));
    return prompt.cursor == 0 ? 0 : prompt.cursor - 1;
}

}  // namespace

void InputPrompt::step(bool forward, bool by_word) {
    cursor = step_target(*this, forward, by_word);
}

void InputPrompt::delete_chars(bool forward, bool by_word) {
    const std::size_t target = step_target(*this, forward, by_word);
    if (target == cursor) return;
    // The target lies on either side of the cursor, depending on direction. Deleting backward in
    // "héllo" from cursor 2 gives from 1 and to 2, which are bytes 1 and 3, so both bytes of "é"
    // go and the cursor ends at 1.
    const std::size_t from = std::min(target, cursor);
    const std::size_t to = std::max(target, cursor);
    std::string& text = field();
    const std::size_t first = byte_of(text, from);
    text.erase(first, byte_of(text, to) - first);
    cursor = from;
}

void InputPrompt::move_to(std::size_t index) { cursor = std::min(index, chars(field())); }

std::string trim_prefix(std::string_view label, std::string_view value, std::size_t width) {
    const std::size_t l = chars(label);
    const std::size_t v = chars(value);
    if (l + v <= width) return std::string(label);
    // One column is kept for the "…". With a label of 6, a value of 10 and a width of 12, room is
    // 1 and 5 characters are dropped: "…", the last label character and the value fill 12. When
    // the value leaves no room, the label shrinks to "…" alone and the row is wider than `width`.
    const std::size_t room = width < v + 1 ? 0 : width - v - 1;
    const std::size_t dropped = l - std::min(room, l);
    return "\u2026" + std::string(label.substr(byte_of(label, dropped)));
}

bool prompt_key(Context& context, const term::KeyEvent& key) {
    // False only when no prompt is open; otherwise the key counts as handled, even if it did
    // nothing.
    if (!context.tab().prompt) return false;
    // Media, lock and modifier keys mean nothing to a prompt.
    if (key.code == term::KeyCode::Null) return true;
    const Binding* binding = find_binding(Scope::Prompt, key);
    // A search still going on elsewhere answers before a key that acts on what it found: a
    // command, Enter, Tab, Esc. Editing and moving in the fields do not wait for it.
    const bool acts = binding || key.code == KeyCode::Enter || key.code == KeyCode::Tab ||
                      key.code == KeyCode::BackTab || key.code == KeyCode::Esc;
    if (acts) finish_live_search(context.tab());
    if (binding) {
        binding->command(context);
        return true;
    }
    edit_prompt(context, key);
    return true;
}

bool prompt_mouse(Context& context, const term::MouseEvent&, const Hits&) {
    return context.tab().prompt.has_value();
}

void draw_prompt(Canvas& canvas) {
    const std::optional<PromptView> view = input_prompt_display(canvas.context.tab());
    if (!view) return;
    const std::size_t n = view->fields.size();
    std::size_t widest = 0;
    for (const auto& [label, value] : view->fields) {
        widest = std::max(widest, chars(label) + chars(value));
    }
    const toolkit::Rect frame = canvas.frame.area();
    // At least 24 columns, then capped by the screen. Fields of at most 16 characters with a short
    // title want 22 and so get 24.
    const std::size_t wanted =
        std::max<std::size_t>(std::max(6 + widest, chars(view->title) + 4), 24);
    const std::uint16_t width = toolkit::to_u16(std::min<std::size_t>(wanted, frame.width));
    const std::uint16_t height = toolkit::to_u16(n + 2);
    const toolkit::Rect box = toolkit::centered(frame, width, height);

    toolkit::Buffer& buffer = canvas.frame.buffer();
    toolkit::clear(buffer, box);
    const toolkit::Block block{.title = view->title};
    toolkit::render(buffer, box, block);
    const toolkit::Rect inner = block.inner(box);
    toolkit::Paragraph paragraph;
    std::vector<std::size_t> shown_label;
    std::vector<std::size_t> shown_text;
    for (const auto& [label, value] : view->fields) {
        // Labels are cut per row, so the cursor column needs each row's shown label length, not
        // the original one.
        const std::string shown = trim_prefix(label, value, inner.width);
        shown_label.push_back(chars(shown));
        shown_text.push_back(chars(shown) + chars(value));
        paragraph.lines.push_back({toolkit::Span{.text = shown + value}});
    }
    toolkit::render(buffer, inner, paragraph);

    // Without fields, n - 1 would wrap round, hence the separate case for zero.
    const std::size_t row = n == 0 ? 0 : std::min(view->active_field, n - 1);
    std::size_t x = n == 0 ? 0 : std::min(shown_label[row] + view->cursor, shown_text[row]);
    // A value wider than the box runs past its edge; the cursor stays on the box's last column
    // instead of following it off the box, or off the screen.
    if (inner.width == 0 || row >= inner.height) return;
    // The return above rules out a zero width, so the subtraction cannot wrap.
    x = std::min<std::size_t>(x, inner.width - 1u);
    canvas.frame.set_cursor(toolkit::to_u16(inner.x + x), toolkit::to_u16(inner.y + row));
}

}  // namespace quarn::tui
