/*
 * Keeps a single caret position on disk as one text line: remember overwrites the file with the
 * latest entry, and recall parses it and answers only when the stored path matches the one asked
 * for. Both pass their path through key_of, so a file reached through a link still matches its
 * canonical entry. Nothing is held in memory between calls.
 */
#include "core/positions.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "keyfold/key_value.hpp"
#include "linecraft/unicode.hpp"

namespace quarn::core::positions {
namespace {

// The path as the entry holds it: canonical when it can be, else as given; shown as text.
[[nodiscard]] std::string key_of(const std::filesystem::path& path) {
    // The overload with an error code does not throw for a path that cannot be resolved, such as a
    // file not saved yet.
    std::error_code failed;
    std::filesystem::path canonical = std::filesystem::canonical(path, failed);
    // recall refuses a file that is not valid UTF-8, so the path is sanitised before it is stored;
    // recall does the same to its own path, and the two still compare equal.
    return linecraft::sanitize_utf8(failed ? path.native() : canonical.native());
}

// Call this straight after the failing system call, since a later one may overwrite errno.
[[nodiscard]] std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::string describe(const Error& error) {
    switch (error.kind) {
        case ErrorKind::NoStateDirectory:
            return "no state directory";
        case ErrorKind::CreateDirectory:
        case ErrorKind::Write:
            return error.system.message();
    }
    return {};
}

std::optional<std::filesystem::path> file(const std::optional<std::filesystem::path>& state_dir) {
    if (!state_dir) return std::nullopt;
    return *state_dir / "position";
}

std::expected<void, Error> remember(const std::optional<std::filesystem::path>& file,
                                    const std::filesystem::path& path, LineColumn at) {
    if (!file) return std::unexpected(Error{ErrorKind::NoStateDirectory});
    std::error_code failed;
    // A directory that already exists is not an error here.
    std::filesystem::create_directories(file->parent_path(), failed);
    if (failed) return std::unexpected(Error{ErrorKind::CreateDirectory, failed});
    const std::string entry =
        std::to_string(at.line) + " " + std::to_string(at.column) + " " + key_of(path) + "\n";
    // Non-blocking: a pipe in the file's place fails at once instead of waiting for a reader.
    const int fd = ::open(file->c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return std::unexpected(Error{ErrorKind::Write, last_error()});
    std::string_view rest = entry;
    std::error_code error;
    // write may take only part of the entry, so the loop goes on with what is left; an interrupted
    // call wrote nothing and is repeated.
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A result of 0 does not set errno, so a general I/O error is reported, and leaving
            // the loop avoids spinning without progress.
            error = n < 0 ? last_error() : std::make_error_code(std::errc::io_error);
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // close can report a write failure that was delayed until now. An earlier error is kept, as it
    // is nearer the cause.
    if (::close(fd) != 0 && !error) error = last_error();
    if (error) return std::unexpected(Error{ErrorKind::Write, error});
    return {};
}

std::optional<LineColumn> recall(const std::optional<std::filesystem::path>& file,
                                 const std::filesystem::path& path) {
    if (!file) return std::nullopt;
    auto bytes = keyfold::read_regular_file(*file);
    if (!bytes || !keyfold::is_valid_utf8(*bytes)) return std::nullopt;
    std::string_view text = *bytes;
    // Only ASCII whitespace is stripped: a byte of 0x85 or 0xA0 at the end is the tail of a
    // multi-byte character of the path, not a space.
    while (!text.empty() && static_cast<unsigned char>(text.back()) < 0x80 &&
           linecraft::is_white_space(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    const std::size_t first = text.find(' ');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = text.find(' ', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::optional<std::uint64_t> line = keyfold::parse_unsigned(text.substr(0, first));
    const std::optional<std::uint64_t> column =
        keyfold::parse_unsigned(text.substr(first + 1, second - first - 1));
    const std::string_view rest = text.substr(second + 1);
    if (!line || !column || rest.empty()) return std::nullopt;
    if (std::filesystem::path(rest) != std::filesystem::path(key_of(path))) return std::nullopt;
    return LineColumn{static_cast<std::size_t>(*line), static_cast<std::size_t>(*column)};
}

}  // namespace quarn::core::positions
