#pragma once
// Path texts as the document package shows and keys them: a file's display name (never invalid
// UTF-8, so it is safe to draw) and the lexically normalised absolute form that names its backups.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::scrivlet {

// `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD (one per maximal subpart).
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

// The final component of `path`, made valid UTF-8 by `lossy_utf8`; nothing when the path has no
// final component ("", "/", "dir/", or one ending in "." or "..").
[[nodiscard]] std::optional<std::string> final_name(const std::filesystem::path& path);

// Absolute and lexically normalised; symbolic links are not resolved.
// Relative paths get the current directory in front (left relative when it cannot be found);
// "." and empty components drop; ".." removes the name before it, otherwise it stays (so "/.."
// stays "/.."). An empty path stays empty.
[[nodiscard]] std::filesystem::path normalised_absolute(const std::filesystem::path& path);

// The three helpers of the path prompt. `home` is the HOME variable's value (nothing when unset).

// `text` trimmed of white space at both ends, then: "~" alone or "~/rest" with `home` set gives
// home joined with the rest ("~" alone ends in a slash); otherwise base joined with it (an
// absolute text replaces base). "~user" is not expanded; without `home` a "~" is a plain name.
[[nodiscard]] std::filesystem::path expand(const std::filesystem::path& base, std::string_view text,
                                           const std::optional<std::string>& home);

// A directory as the prompt labels it: valid UTF-8, "~" for the home directory and "~/" in front
// of what lies inside it (component by component), always ending in "/".
[[nodiscard]] std::string shorten(const std::filesystem::path& directory,
                                  const std::optional<std::string>& home);

// Tab completion of the text typed so far: the entries of its directory (relative to `base`)
// whose names start with the last component, hidden ones only once that starts with ".",
// directories with a "/" after them; the text completed as far as all of them agree, or nothing
// when that adds nothing. Entries that cannot be read are skipped; an unreadable directory
// offers nothing.
[[nodiscard]] std::optional<std::string> complete(const std::filesystem::path& base,
                                                  std::string_view text,
                                                  const std::optional<std::string>& home);

}  // namespace quarn::scrivlet
