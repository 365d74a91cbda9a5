#pragma once
// Syntax definitions: the user's definition files (key-value files named *.quarn in the syntax
// directory) and the tokenizer that classifies a text with one. The program has no built-in
// language. A `Syntax` never changes once loaded.
//
// The tokenizer is one left-to-right scan; at each position the first rule that applies wins:
// line comment, block comment (nesting when asked), string (with an optional escape character),
// word (a number when it starts with an ASCII digit, else a keyword or type when listed), or one
// character of plain text. The result is byte ranges, sorted and never overlapping, none empty.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/spans.hpp"
#include "keyfold/key_value.hpp"

namespace quarn::core {

// The delimiters of a block comment; both non-empty.
struct Block {
    std::string open;
    std::string close;
    bool nested = false;
    friend bool operator==(const Block&, const Block&) = default;
};

// The quote character of strings and the character that escapes the one after it; each one whole
// UTF-8 character.
struct StringRule {
    std::string quote;
    std::optional<std::string> escape{};
    friend bool operator==(const StringRule&, const StringRule&) = default;
};

enum class SyntaxErrorKind { File, BadValue };
struct SyntaxError {
    SyntaxErrorKind kind = SyntaxErrorKind::File;
    keyfold::KeyValueError file{};  // File: the key-value reader's error
    std::string key{};              // BadValue: the key whose value is unusable
};
// The reader's description, or "unusable value for <key>".
[[nodiscard]] std::string describe(const SyntaxError& error);

struct Syntax {
    std::vector<std::string> extensions;
    // An empty marker counts as none: it would match everywhere without moving the scan on.
    std::optional<std::string> line_comment;
    std::optional<Block> block_comment;
    std::optional<StringRule> strings;
    std::unordered_set<std::string> keywords;
    std::unordered_set<std::string> types;

    // Reads one definition file.
    [[nodiscard]] static std::expected<Syntax, SyntaxError> load(const std::filesystem::path& path);
    // The same from entries already read. Keys are looked at in a fixed order ("block_comment",
    // "strings", then the rest); the first unusable value ends it.
    [[nodiscard]] static std::expected<Syntax, SyntaxError> from_map(
        const keyfold::KeyValueMap& map);

    // The spans of the whole text, in one pass from its first byte. Requires: valid UTF-8 (other
    // bytes are stepped over one at a time and never coloured as part of a word). Empty
    // delimiters or quotes (only a Syntax built by hand has them) count as none.
    // Cost: O(bytes) plus a hash lookup per word.
    [[nodiscard]] std::vector<SyntaxSpan> spans(std::string_view text) const;
};

namespace syntax {

// The syntax directory inside the program's configuration directory (the caller's environment
// decides that directory); nothing without one.
[[nodiscard]] std::optional<std::filesystem::path> directory(
    const std::optional<std::filesystem::path>& config_dir);

// The extension of a file name: what follows its last dot; nothing without a dot, when the only
// dot starts the name (".profile"), or when nothing follows the dot.
[[nodiscard]] std::optional<std::string> extension_of(const std::filesystem::path& path);

// The first definition in the directory's own listing order (no sorting) that lists the path's
// extension, comparing bytes. Only entries named *.quarn (lower case) are read; entries that cannot
// be read or loaded are skipped without a word. Nothing is cached: every call lists the directory
// again and stops at the first match.
[[nodiscard]] std::optional<Syntax> for_path(const std::filesystem::path& path,
                                             const std::optional<std::filesystem::path>& directory);

}  // namespace syntax
}  // namespace quarn::core
