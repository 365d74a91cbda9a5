/*
 * Converts the settings to and from their text and moves that text to and from disk. Loading reads
 * the file, checks that it is UTF-8 and parses it, with any failure ending in defaults. Saving
 * creates the directory, formats, opens, writes and closes, and reports the first step that
 * failed.
 */
#include "core/options.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "keyfold/key_value.hpp"

namespace quarn::core {

std::string describe(const OptionsError& error) {
    switch (error.kind) {
        case OptionsErrorKind::NoConfigDirectory:
            return "no config directory";
        case OptionsErrorKind::CreateDirectory:
        case OptionsErrorKind::Write:
            return error.system.message();
    }
    // Reached just for a value outside the enumeration.
    return {};
}

std::optional<std::filesystem::path> Options::path(
    const std::optional<std::filesystem::path>& config_dir) {
    if (!config_dir) return std::nullopt;
    return *config_dir / "options.conf";
}

Options Options::load(const std::optional<std::filesystem::path>& file) {
    if (!file) return Options{};
    auto text = keyfold::read_regular_file(*file);
    if (!text || !keyfold::is_valid_utf8(*text)) return Options{};
    return parse(*text);
}

Options Options::parse(std::string_view text) {
    Options options;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        // Without a feed, find gives npos and substr takes the whole rest, so a last line without
        // a feed still counts.
        std::string_view line = text.substr(0, feed);
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
        if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        const std::vector<std::string_view> words = keyfold::split_words(line);
        // Ensures words[1] exists; words after it are ignored.
        if (words.size() < 2) continue;
        if (words[0] == "wrap") {
            // Any value but the exact word "true" turns wrapping off, "True" included.
            options.soft_wrap = words[1] == "true";
        } else if (words[0] == "tab-width") {
            // A number that does not parse keeps the value so far, which may come from an earlier
            // line.
            if (std::optional<std::uint64_t> width = keyfold::parse_unsigned(words[1])) {
                // Clamped in 64 bits before narrowing, so a huge number becomes 16 instead of
                // wrapping to a small one.
                options.tab_width = static_cast<unsigned>(
                    std::clamp<std::uint64_t>(*width, min_tab_width, max_tab_width));
            }
        }
    }
    return options;
}

std::string Options::format(const Options& options) {
    return std::string("wrap ") + (options.soft_wrap ? "true" : "false") + "\ntab-width " +
           std::to_string(options.tab_width) + "\n";
}

std::expected<void, OptionsError> Options::save(const Options& options,
                                                const std::optional<std::filesystem::path>& file) {
    if (!file) return std::unexpected(OptionsError{OptionsErrorKind::NoConfigDirectory});
    std::error_code failed;
    std::filesystem::create_directories(file->parent_path(), failed);
    if (failed) return std::unexpected(OptionsError{OptionsErrorKind::CreateDirectory, failed});
    // O_TRUNC leaves no old tail behind shorter text; O_NONBLOCK keeps a FIFO without a reader
    // from blocking the open.
    const int fd = ::open(file->c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        return std::unexpected(
            OptionsError{OptionsErrorKind::Write, {errno, std::generic_category()}});
    }
    const std::string bytes = format(options);
    std::string_view rest = bytes;
    int error = 0;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Zero bytes written sets no errno, so EIO stands in and the loop ends.
            error = n < 0 ? errno : EIO;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Runs after a failed write too, but keeps that earlier error.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        return std::unexpected(
            OptionsError{OptionsErrorKind::Write, {error, std::generic_category()}});
    }
    return {};
}

}  // namespace quarn::core
