#pragma once
// What the application reaches outside itself: the environment it reads, the directories it keeps
// its files in, the clock, the system clipboard and the file chooser. `main` builds the real ones
// once; tests build theirs over a temporary directory, so that no test reads the process
// environment or writes into the user's home.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "linecraft/text_line.hpp"
#include "scrivlet/backups.hpp"

namespace quarn::tui {

using Clock = std::chrono::steady_clock;

// The system clipboard. Reading may fail (no owner, no display): the caller falls back to the
// tab's own copied text.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    [[nodiscard]] virtual std::optional<std::string> read() = 0;
    // Returns whether the text was handed over; never waits for another program to take it.
    // Given as a text rather than a string, so that a huge copy is written out from its pieces,
    // or turned down by its size, without a copy of it made first.
    [[nodiscard]] virtual bool set(const linecraft::TextLine& text) = 0;
};

// Bytes for the terminal, written between frames: what reaches the terminal's own clipboard.
using TerminalWriter = std::function<void(std::string_view bytes)>;

enum class ChooserMode { Open, Save };

// A native file chooser, opened at `start`: the chosen path, nothing when the user cancelled (or
// the chooser failed once shown), or an error when no chooser could be started at all, so that
// the caller can ask another way.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    [[nodiscard]] virtual std::expected<std::optional<std::filesystem::path>, std::error_code>
    choose(ChooserMode mode, const std::filesystem::path& start) = 0;
};

struct Services {
    // The process's own environment, the monotonic clock, the password database and the system
    // clipboard (a desktop's through its helper programs, else the terminal's through
    // `terminal`), and the desktop's file chooser program (chooser_program.hpp).
    [[nodiscard]] static Services from_process(TerminalWriter terminal);

    // The `quarn` directory under the user's configuration (options) and state (remembered
    // positions) directories: XDG_CONFIG_HOME / XDG_STATE_HOME when absolute, else the home
    // directory's ".config" / ".local/state"; nothing without either.
    [[nodiscard]] std::optional<std::filesystem::path> config_dir() const;
    [[nodiscard]] std::optional<std::filesystem::path> state_dir() const;
    // Where backups go (their own layout below it is the document package's).
    [[nodiscard]] std::filesystem::path cache_root() const;

    scrivlet::Environment environment;
    std::function<Clock::time_point()> clock = [] { return Clock::now(); };
    std::unique_ptr<Clipboard> clipboard{};  // none: copying stays inside the tab
    std::unique_ptr<FileChooser> chooser{};  // none: Open and Save as ask in the prompt
};

}  // namespace quarn::tui
