/*
 * Turns the current tab's overlay flags into a modal question: overlay() builds the view,
 * draw_overlay() paints it and returns a rectangle for each row shown, and handle_overlay_key()
 * takes the answer. Clicks become the key of the choice they hit, so keys and clicks pass the same
 * guard. Where both flags are set, the close question comes first in the view and in the
 * answering, so the question seen is the one answered. The time is passed in or taken from the
 * context, and clicks are matched with the rectangles of the last drawn frame.
 */
#include "tui/overlay.hpp"

#include <algorithm>
#include <cstddef>

#include "linecraft/unicode.hpp"
#include "toolkit/rect.hpp"
#include "toolkit/style.hpp"
#include "toolkit/widgets.hpp"
#include "tui/disk.hpp"
#include "tui/document_commands.hpp"
#include "tui/recovery.hpp"

namespace quarn::tui {
namespace {

using term::KeyCode;
using term::KeyEvent;

[[nodiscard]] constexpr KeyEvent key_of(KeyCode code, char32_t ch = 0) {
    KeyEvent key;
    key.code = code;
    key.ch = ch;
    return key;
}
[[nodiscard]] constexpr KeyEvent char_key(char32_t ch) { return key_of(KeyCode::Char, ch); }
inline constexpr KeyEvent escape_key = key_of(KeyCode::Esc);

// The name in an overlay's title: a file name that is not valid UTF-8 is not shown at all,
// unlike in the tab bar, where it is shown with replacement characters.
[[nodiscard]] std::string overlay_name(const Editor& editor) {
    const auto& path = editor.document.path();
    if (!path) return "Untitled";
    const std::string name = path->filename().string();
    // A path that ends in a separator has an empty file name, so it counts as untitled too.
    if (name.empty() || !linecraft::is_valid_utf8(name)) return "Untitled";
    return name;
}

// The guard is tested first, so a flash shows only while the guard runs. For a key swallowed at
// 400 ms the tone is Flash until 700, Guarded until 900, then Plain.
[[nodiscard]] Tone tone(const Editor& editor, Clock::time_point now) {
    const OverlayState& state = editor.overlay;
    if (!state.since || now - *state.since >= overlay_guard) return Tone::Plain;
    if (state.blocked_at && now - *state.blocked_at < overlay_flash) return Tone::Flash;
    return Tone::Guarded;
}

// Folds A to Z only, so Shift and Caps Lock do not matter for the letter choices; other characters
// pass unchanged.
[[nodiscard]] char32_t lower_ascii(char32_t ch) {
    return ch >= U'A' && ch <= U'Z' ? ch - U'A' + U'a' : ch;
}

void answer_close_unsaved(Context& context, const KeyEvent& key) {
    Editor& editor = context.tab();
    if (key.code == KeyCode::Esc) {
        close_overlays(editor);
        return;
    }
    if (key.code != KeyCode::Char) return;
    switch (lower_ascii(key.ch)) {
        case U's':
            // Closed before save() runs, so that a question raised by the save would not be wiped
            // by this answer.
            close_overlays(editor);
            save(context);
            // A failed write, an untitled document sent to Save As or a cancelled chooser leave
            // the document modified: the tab stays open and the question does not come back.
            if (!editor.document.modified()) editor.close_requested = true;
            return;
        case U'd':
            close_overlays(editor);
            drop_recovery_file(editor);
            // Unlike the save branch, this one does not look at modified(): the close is requested
            // although the changes were not written.
            editor.close_requested = true;
            return;
        default:
            return;
    }
}

// Characters rather than bytes: the dash in the titles is three bytes in UTF-8 but counts as one.
[[nodiscard]] std::uint16_t chars(std::string_view text) {
    return toolkit::to_u16(linecraft::utf8_char_count(text));
}

[[nodiscard]] toolkit::Color tone_color(Tone tone) {
    switch (tone) {
        case Tone::Guarded:
            return toolkit::Palette::DarkGray;
        case Tone::Flash:
            return toolkit::Palette::Red;
        case Tone::Plain:
            return toolkit::Color{};
    }
    return toolkit::Color{};
}

}  // namespace

// Leaves blocked_at set. An answer through handle_overlay_key() comes at least 500 ms after the
// last swallowed key, when its 300 ms flash is over.
void close_overlays(Editor& editor) {
    editor.overlay.confirm_close = false;
    editor.overlay.disk_conflict = false;
    editor.overlay.since.reset();
}

std::optional<OverlayView> overlay(const Editor& editor, Clock::time_point now) {
    if (editor.overlay.confirm_close) {
        // The order here is the order of the rows and buttons. The letters must be ones
        // answer_close_unsaved() accepts in lower case, as a click sends them to it.
        return OverlayView{
            .title = "Unsaved changes \u2014 " + overlay_name(editor),
            .options = {{char_key(U's'), "Save & close"},
                        {char_key(U'd'), "Discard & close"},
                        {escape_key, "Cancel"}},
            .tone = tone(editor, now),
        };
    }
    if (editor.overlay.disk_conflict) {
        return OverlayView{
            .title = "File changed on disk \u2014 " + overlay_name(editor),
            .options = {{char_key(U'r'), "Reload (discard yours)"},
                        {char_key(U'm'), "Merge (combine both)"},
                        {char_key(U'o'), "Overwrite (keep yours)"},
                        {escape_key, "Cancel"}},
            .tone = tone(editor, now),
        };
    }
    return std::nullopt;
}

// Picks the earlier of the deadlines still ahead. With both times at 400 ms it gives 700 (flash
// over), from 700 on it gives 900 (guard over), and from 900 on nothing.
std::optional<Clock::time_point> next_tone_change(const Editor& editor, Clock::time_point now) {
    const OverlayState& state = editor.overlay;
    if (!state.shows()) return std::nullopt;
    std::optional<Clock::time_point> next;
    const auto consider = [&](std::optional<Clock::time_point> from, Clock::duration length) {
        // The exact opposite of the test in tone(), so a deadline that has just been reached is
        // not returned again.
        if (!from || now - *from >= length) return;
        if (!next || *from + length < *next) next = *from + length;
    };
    consider(state.since, overlay_guard);
    consider(state.blocked_at, overlay_flash);
    return next;
}

void handle_overlay_key(Context& context, const KeyEvent& key) {
    Editor& editor = context.tab();
    OverlayState& state = editor.overlay;
    const Clock::time_point now = context.now;
    if (state.since && now - *state.since < overlay_guard) {
        // Each swallowed key starts a new 500 ms wait, so steady typing never answers the
        // question.
        state.since = now;
        state.blocked_at = now;
        return;
    }
    if (state.confirm_close) {
        answer_close_unsaved(context, key);
        // Keeps one key from answering both questions, should the first answer leave disk_conflict
        // set.
        return;
    }
    if (state.disk_conflict) answer_disk_conflict(context, key);
}

std::string key_label(const KeyEvent& key) {
    switch (key.code) {
        case KeyCode::Char:
            return linecraft::encode_utf8(key.ch);
        case KeyCode::Esc:
            return "Esc";
        case KeyCode::Enter:
        case KeyCode::Tab:
        case KeyCode::BackTab:
        case KeyCode::Backspace:
        case KeyCode::Up:
        case KeyCode::Down:
        case KeyCode::Left:
        case KeyCode::Right:
        case KeyCode::Home:
        case KeyCode::End:
        case KeyCode::PageUp:
        case KeyCode::PageDown:
        case KeyCode::Delete:
        case KeyCode::Insert:
        case KeyCode::F:
        case KeyCode::Null:
            return "";
    }
    return "";
}

std::vector<OverlayButton> draw_overlay(toolkit::Buffer& buffer, const Editor& editor,
                                        Clock::time_point now) {
    std::vector<OverlayButton> buttons;
    const std::optional<OverlayView> view = overlay(editor, now);
    if (!view) return buttons;

    std::vector<std::string> rows;
    std::uint16_t option_width = view->options.empty() ? 20 : 0;
    for (const OverlayOption& option : view->options) {
        rows.push_back("[" + key_label(option.key) + "] " + std::string(option.label));
        option_width = std::max(option_width, toolkit::saturating_add(chars(rows.back()), 1));
    }
    const toolkit::Rect frame = buffer.area();
    // The wider of title and rows, plus two border columns. For "File changed on disk — a.txt" the
    // title needs 28 + 4 = 32 and the longest row 26 + 1 = 27, so the box is 34 wide, or as wide
    // as a narrower frame.
    const std::uint16_t width =
        std::min(toolkit::saturating_add(
                     std::max(option_width, toolkit::saturating_add(chars(view->title), 4)), 2),
                 frame.width);
    const std::uint16_t height = toolkit::to_u16(view->options.size() + 2);
    const toolkit::Rect box = toolkit::centered(frame, width, height);

    const toolkit::Style style{.fg = tone_color(view->tone)};
    // Without this, the old cells would show through to the right of the shorter rows.
    toolkit::clear(buffer, box);
    const toolkit::Block block{.title = view->title, .style = style};
    toolkit::render(buffer, box, block);
    const toolkit::Rect inner = block.inner(box);
    toolkit::Paragraph paragraph{.style = style};
    for (const std::string& row : rows) paragraph.lines.push_back({toolkit::Span{.text = row}});
    toolkit::render(buffer, inner, paragraph);

    // A row that does not fit gets no button, though its key still works. Each button spans the
    // full inner width, so a click beside the label counts too.
    for (std::size_t i = 0; i < view->options.size() && i < inner.height; ++i) {
        buttons.push_back(OverlayButton{
            .rect = {inner.x, toolkit::to_u16(inner.y + i), inner.width, 1},
            .key = view->options[i].key,
        });
    }
    return buttons;
}

bool overlay_key(Context& context, const KeyEvent& key) {
    if (!context.tab().shows_overlay()) return false;
    handle_overlay_key(context, key);
    // True even when the guard swallowed the key or no choice matched it, so it goes no further.
    return true;
}

bool overlay_mouse(Context& context, const term::MouseEvent& mouse, const Hits& hits) {
    if (!context.tab().shows_overlay()) return false;
    if (mouse.kind != term::MouseKind::Press || mouse.button != term::MouseButton::Left)
        return true;
    for (const OverlayButton& button : hits.overlay_buttons) {
        if (button.rect.contains(mouse.column, mouse.row)) {
            // A click on a choice within the guard is swallowed and restarts it; a click elsewhere
            // never gets here and leaves the guard alone.
            handle_overlay_key(context, button.key);
            break;
        }
    }
    return true;
}

void draw_overlay(Canvas& canvas) {
    // Assigned on every draw, so the buttons of a closed overlay do not outlive the next frame.
    canvas.hits.overlay_buttons =
        draw_overlay(canvas.frame.buffer(), canvas.context.tab(), canvas.context.now);
}

}  // namespace quarn::tui
