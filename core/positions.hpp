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

#include "linecraft/text_line.hpp"

namespace quarn::core::positions {

enum class ErrorKind { NoStateDirectory, CreateDirectory, Write };
struct Error {
    ErrorKind kind = ErrorKind::NoStateDirectory;
    std::error_code system{};
};
// "no state directory", else the system's reason.
[[nodiscard]] std::string describe(const Error& error);

struct LineColumn {
    std::size_t line = 0;
    std::size_t column = 0;
    friend bool operator==(const LineColumn&, const LineColumn&) = default;
};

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

// The caret's (line, column): line feeds before pos, characters since the last one.
// Cost: O(log n).
[[nodiscard]] LineColumn line_column(const linecraft::TextLine& text, std::size_t pos);
// The position of (line, column), the line clamped to the last line and the column to that line's
// length. Cost: O(log n).
[[nodiscard]] std::size_t cursor_in(const linecraft::TextLine& text, LineColumn at);

}  // namespace quarn::core::positions
