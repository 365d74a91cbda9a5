#pragma once
// The key-value line format of definition files: UTF-8 text, one entry per line, a key, one
// whitespace character (Unicode White_Space, any length in bytes) and a value. There is no comment
// syntax, quoting, escaping or line continuation: every line with whitespace in it is an entry, and
// a key may occur once. Reading either gives every entry or one error, never a partial map.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace quarn::keyfold {

using KeyValueMap = std::unordered_map<std::string, std::string>;

enum class KeyValueErrorKind { CannotOpen, CannotRead, DuplicateKey };

struct KeyValueError {
    KeyValueErrorKind kind = KeyValueErrorKind::CannotOpen;
    std::error_code system{};  // CannotOpen, and CannotRead when the system refused
    std::string key{};         // DuplicateKey: the key met a second time
    friend bool operator==(const KeyValueError&, const KeyValueError&) = default;
};

// "cannot open file: <reason>", "cannot read file: <reason>" (or "invalid UTF-8"), "duplicate key:
// <key>".
[[nodiscard]] std::string describe(const KeyValueError& error);

// Reads the file at `path` (as read_regular_file). Cost: O(bytes).
[[nodiscard]] std::expected<KeyValueMap, KeyValueError> file_to_key_value_map(
    const std::filesystem::path& path);

// The same over text already in memory (what the file reader hands on once the bytes are in).
[[nodiscard]] std::expected<KeyValueMap, KeyValueError> text_to_key_value_map(
    std::string_view text);

// The bytes of a regular file (CannotOpen / CannotRead as for the map): a directory, a device or a
// pipe in its place is a read failure, so that nothing can block or run forever. Cost: O(bytes).
[[nodiscard]] std::expected<std::string, KeyValueError> read_regular_file(
    const std::filesystem::path& path);

// A value holding an unsigned decimal number: digits with at most one leading "+", fitting in
// 64 bits; anything else (a lone sign, a "-", another character, too many digits) is nothing.
[[nodiscard]] std::optional<std::uint64_t> parse_unsigned(std::string_view text);

// Unicode White_Space: the 25 code points of the property, a fixed set.
[[nodiscard]] bool is_white_space(char32_t ch) noexcept;

// The words of text, separated by runs of White_Space. Requires: valid UTF-8. The views point into
// text.
[[nodiscard]] std::vector<std::string_view> split_words(std::string_view text);

// Whether bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

}  // namespace quarn::keyfold
