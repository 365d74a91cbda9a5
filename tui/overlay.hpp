#pragma once
// The overlay layer: the tab's modal questions, which take every key and every mouse event while
// they show: the close-unsaved question (save, discard or cancel) and the changed-on-disk
// question. An overlay has no selected or default choice: only its listed keys (or a click on a
// choice) act. A key guard keeps the keys typed just before an overlay appeared from answering it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/event.hpp"
#include "toolkit/buffer.hpp"
#include "tui/context.hpp"
#include "tui/editor.hpp"
#include "tui/screen.hpp"

namespace quarn::tui {

// How long after the overlay appeared (or after the last swallowed key) keys are swallowed, and
// how long a swallowed key makes the overlay flash.
inline constexpr std::chrono::milliseconds overlay_guard{500};
inline constexpr std::chrono::milliseconds overlay_flash{300};

struct OverlayOption {
    term::KeyEvent key;  // a character key or Escape
    std::string_view label;
};

// How the open overlay is coloured: dimmed while the guard swallows keys, a short flash after a
// swallowed key, plain otherwise.
enum class Tone : std::uint8_t { Guarded, Flash, Plain };

// What the screen draws of the open overlay.
struct OverlayView {
    std::string title;
    std::vector<OverlayOption> options;
    Tone tone = Tone::Plain;
};

// The close-unsaved overlay while `confirm_close` is set, else the changed-on-disk overlay while
// `disk_conflict` is set, else none.
[[nodiscard]] std::optional<OverlayView> overlay(const Editor& editor, Clock::time_point now);

// When the open overlay's tone changes next by itself (the guard or the flash running out), so
// that a frame is drawn then; nothing when it will not.
[[nodiscard]] std::optional<Clock::time_point> next_tone_change(const Editor& editor,
                                                                Clock::time_point now);

// A key while an overlay shows; only the key code counts, modifiers are ignored. Within the guard
// the key is swallowed and restarts it. Close-unsaved: s saves and closes when the document is
// clean afterwards, d discards and closes, Escape cancels; changed-on-disk: disk.hpp. Any answer
// closes both overlays.
void handle_overlay_key(Context& context, const term::KeyEvent& key);

// Closes both questions (any answer to either does) and ends the guard.
void close_overlays(Editor& editor);

// A key as an overlay shows it: the character itself, "Esc", or "" for any other key.
[[nodiscard]] std::string key_label(const term::KeyEvent& key);

// Draws the open overlay centred on the buffer's area, one "[key] label" row per choice, and
// returns the rectangle of each row drawn (none without an overlay).
[[nodiscard]] std::vector<OverlayButton> draw_overlay(toolkit::Buffer& buffer, const Editor& editor,
                                                      Clock::time_point now);

// The layer: the keys and clicks of an open overlay, and its box with `overlay_buttons`.
[[nodiscard]] bool overlay_key(Context& context, const term::KeyEvent& key);
[[nodiscard]] bool overlay_mouse(Context& context, const term::MouseEvent& mouse, const Hits& hits);
void draw_overlay(Canvas& canvas);

}  // namespace quarn::tui
