#pragma once
// The system clipboard as terminal programs reach it on Linux: the desktop's through its helper
// programs (wl-copy / wl-paste under Wayland, xclip or xsel under X), else the terminal's own
// through the OSC 52 sequence (over SSH, in tmux). Setting never waits for another program:
// the helper is started detached (double fork, our direct child reaped at once) with the text
// in an anonymous file as its input, and goes on serving the selection after we return, even
// after quarn exits. Reading waits at most `clipboard_read_limit` for the helper, then kills it;
// every failure reads as nothing, so the caller falls back to the tab's own text.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scrivlet/backups.hpp"
#include "tui/services.hpp"

namespace quarn::tui {

inline constexpr std::chrono::milliseconds clipboard_read_limit{1000};

// Full argument lists, the program's absolute path first: `set` takes the text on its standard
// input, `read` writes it to its standard output.
struct ClipboardHelpers {
    std::vector<std::string> set;
    std::vector<std::string> read;
    friend bool operator==(const ClipboardHelpers&, const ClipboardHelpers&) = default;
};

// With WAYLAND_DISPLAY, wl-copy and wl-paste; else with DISPLAY, xclip, else xsel; each looked
// for on the environment's PATH. Nothing without a display or without the programs.
[[nodiscard]] std::optional<ClipboardHelpers> find_clipboard_helpers(
    const scrivlet::Environment& environment);

// The desktop's clipboard when its helpers are found, else the terminal's through `terminal`
// (set only: reading answers nothing); null when there is neither. The helpers run with the
// display, path, home and locale variables of `environment` and nothing else of ours.
[[nodiscard]] std::unique_ptr<Clipboard> open_system_clipboard(
    const scrivlet::Environment& environment, TerminalWriter terminal);

}  // namespace quarn::tui
