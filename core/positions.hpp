#pragma once
// The remembered caret position: one line, "{line} {column} {path}\n", for the tab closed last.
// Line and column count from 0, the column in characters; the path is canonical (symbolic links
// resolved) when it can be, and may hold spaces. Every failure is silent for the user: a missing or
// malformed file recalls nothing, and the caller ignores a failed write.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/lineops.hpp"
#include "linecraft/text_line.hpp"

namespace quarn::core::positions {

enum class ErrorKind { NoStateDirectory, CreateDirectory, Write };
struct Error {
    ErrorKind kind = ErrorKind::NoStateDirectory;
    std::error_code system{};
};
// "no state directory", else the system's reason.
[[nodiscard]] std::string describe(const Error& error);

using core::LineColumn;

// The position file inside the program's state directory (the caller's environment decides that
// directory); nothing without one.
[[nodiscard]] std::optional<std::filesystem::path> file(
    const std::optional<std::filesystem::path>& state_dir);

// Replaces the file's entry with this path's position (a plain write, not atomic).
[[nodiscard]] std::expected<void, Error> remember(const std::optional<std::filesystem::path>& file,
                                                  const std::filesystem::path& path, LineColumn at);

// The position remembered for this path, when the entry is well formed and names the same file.
[[nodiscard]] std::optional<LineColumn> recall(const std::optional<std::filesystem::path>& file,
                                               const std::filesystem::path& path);

}  // namespace quarn::core::positions
