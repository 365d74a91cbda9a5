#pragma once
// The desktop's file chooser as a separate program: zenity, else kdialog, whichever is found on
// the environment's PATH first in that order. It is told only the start directory and hands the
// chosen path back on its standard output; it runs to its end while the editor waits. Its
// standard input is empty and its error output discarded, so it never writes into the screen.

#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

#include "scrivlet/backups.hpp"
#include "tui/services.hpp"

namespace quarn::tui {

class ChooserProgram final : public FileChooser {
public:
    explicit ChooserProgram(scrivlet::Environment environment)
        : environment_(std::move(environment)) {}

    // A path when the program ended successfully with one; nothing when it was cancelled or
    // failed once started; an error when neither program could be started.
    [[nodiscard]] std::expected<std::optional<std::filesystem::path>, std::error_code> choose(
        ChooserMode mode, const std::filesystem::path& start) override;

private:
    scrivlet::Environment environment_;
};

}  // namespace quarn::tui
