#pragma once
// The user's two settings and their file: "wrap true|false" and "tab-width <n>", one per line.
// Reading is forgiving (whatever is missing or unusable keeps its default); writing always gives
// the two lines in that order, so a hand-edited file comes back normalised.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quarn::core {

inline constexpr unsigned min_tab_width = 1;
inline constexpr unsigned max_tab_width = 16;

enum class OptionsErrorKind { NoConfigDirectory, CreateDirectory, Write };
struct OptionsError {
    OptionsErrorKind kind = OptionsErrorKind::NoConfigDirectory;
    std::error_code system{};
    friend bool operator==(const OptionsError&, const OptionsError&) = default;
};
// "no config directory", else the system's reason.
[[nodiscard]] std::string describe(const OptionsError& error);

struct Options {
    unsigned tab_width = 4;  // min_tab_width to max_tab_width
    bool soft_wrap = true;
    friend bool operator==(const Options&, const Options&) = default;

    // The options file inside the program's configuration directory (the caller's environment
    // decides that directory); nothing without one.
    [[nodiscard]] static std::optional<std::filesystem::path> path(
        const std::optional<std::filesystem::path>& config_dir);
    // Never fails: a missing, unreadable or non-UTF-8 file, or no file at all, gives the defaults.
    [[nodiscard]] static Options load(const std::optional<std::filesystem::path>& file);
    // The forgiving parser behind load, over the file's text.
    [[nodiscard]] static Options parse(std::string_view text);
    // The two lines the file holds.
    [[nodiscard]] static std::string format(const Options& options);
    // Creates the directory (and its parents) and rewrites the file in place: a plain write, no
    // backup. No file: NoConfigDirectory.
    [[nodiscard]] static std::expected<void, OptionsError> save(
        const Options& options, const std::optional<std::filesystem::path>& file);
};

}  // namespace quarn::core
