/*
 * Turns paths into text fit to show, and typed text into paths. File names are decoded lossily
 * before they are shown or compared, while the paths built here keep their raw bytes. Completion
 * expands the directory part of the typed text, lists that one directory and returns the text
 * grown to what all matches share. A failed lookup of the current directory or a failed listing is
 * handled, not thrown.
 */
#include "scrivlet/paths.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <vector>

namespace quarn::scrivlet {

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t offset = 0;
    while (offset < length) {
        const std::int32_t start = offset;
        UChar32 c = 0;
        U8_NEXT(data, offset, length, c);
        // Steps over one character or one ill-formed run, so each such run gives a single U+FFFD:
        // the bytes a, C3, z become a, U+FFFD, z.
        if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.substr(static_cast<std::size_t>(start),
                                    static_cast<std::size_t>(offset - start)));
        }
    }
    return out;
}

std::optional<std::string> final_name(const std::filesystem::path& path) {
    // Must be a copy, since filename() returns a temporary that is gone after this line.
    const std::string name = path.filename().native();
    if (name.empty() || name == "." || name == "..") {
        return std::nullopt;
    }
    return lossy_utf8(name);
}

std::filesystem::path normalised_absolute(const std::filesystem::path& path) {
    if (path.empty()) {
        return path;
    }
    std::filesystem::path absolute = path;
    if (path.is_relative()) {
        std::error_code error;
        std::filesystem::path cwd = std::filesystem::current_path(error);
        if (!error) {
            absolute = cwd / path;
        }
    }
    std::vector<std::string> parts;
    for (const std::filesystem::path& part : absolute.relative_path()) {
        const std::string& text = part.native();
        if (text.empty() || text == ".") {
            continue;
        }
        // A .. takes away a name but never another .. before it: /a/./b/../c/ gives /a/c, while
        // /../../x keeps both.
        if (text == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
        } else {
            parts.push_back(text);
        }
    }
    std::string result = absolute.has_root_directory() ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            result += '/';
        }
        result += parts[i];
    }
    return result;
}

namespace {

[[nodiscard]] bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

[[nodiscard]] std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Bytes of the longest common prefix of a and b that ends on a character boundary of both.
[[nodiscard]] std::size_t common_prefix(std::string_view a, std::string_view b) {
    // Both texts must be valid UTF-8. For é (C3 A9) and è (C3 A8) the bytes agree up to n = 1, but
    // a[1] continues a character, so n drops back to 0.
    std::size_t n = 0;
    const std::size_t most = std::min(a.size(), b.size());
    while (n < most && a[n] == b[n]) ++n;
    // Back off out of a character both share only in part.
    while (n > 0 && n < a.size() && (static_cast<unsigned char>(a[n]) & 0xC0u) == 0x80u) --n;
    return n;
}

}  // namespace

std::filesystem::path expand(const std::filesystem::path& base, std::string_view text,
                             const std::optional<std::string>& home) {
    const std::string_view t = trimmed(text);
    if (home && (t == "~" || t.starts_with("~/"))) {
        return std::filesystem::path(*home) / std::string(t.substr(t.size() == 1 ? 1 : 2));
    }
    return base / std::string(t);
}

std::string shorten(const std::filesystem::path& directory,
                    const std::optional<std::string>& home) {
    std::string s = lossy_utf8(directory.native());
    if (home) {
        const std::filesystem::path home_path(*home);
        auto d = directory.begin();
        auto h = home_path.begin();
        // Component-wise, so that /home/u2 is not inside /home/u; a trailing slash on either
        // side is an empty last component and does not count.
        for (; h != home_path.end() && !h->empty(); ++h, ++d) {
            if (d == directory.end() || *d != *h) break;
        }
        // Holds once each component of home was matched. With home /home/u, /home/u/src leaves src
        // and gives ~/src/, /home/u leaves nothing and gives ~/, and /home/u2 stops at u2 and
        // keeps its full form.
        if (h == home_path.end() || h->empty()) {
            std::filesystem::path rest;
            for (; d != directory.end(); ++d) rest /= *d;
            const std::string tail = lossy_utf8(rest.native());
            s = tail.empty() ? "~" : "~/" + tail;
        }
    }
    if (!s.ends_with('/')) s += '/';
    return s;
}

std::optional<std::string> complete(const std::filesystem::path& base, std::string_view text,
                                    const std::optional<std::string>& home) {
    const std::size_t slash = text.rfind('/');
    std::string directory_part = ".";
    std::string kept;
    std::string_view partial = text;
    if (slash != std::string_view::npos) {
        // For src/ma this looks in src and matches ma. For /us the slash is at 0 and the part
        // before it is empty, so the root must be named outright.
        directory_part = slash == 0 ? "/" : std::string(text.substr(0, slash));
        // Taken as typed, so a leading ~/ stays in the completed text instead of turning into the
        // expanded home.
        kept = std::string(text.substr(0, slash)) + "/";
        partial = text.substr(slash + 1);
    }
    const std::filesystem::path dir = expand(base, directory_part, home);

    std::vector<std::string> candidates;
    std::error_code error;
    std::filesystem::directory_iterator entries(dir, error);
    if (error) return std::nullopt;
    // Stepped by hand because a range-for would advance with the operator that throws on a read
    // error.
    for (auto it = entries; it != std::filesystem::directory_iterator();) {
        const std::filesystem::directory_entry& entry = *it;
        std::string name = lossy_utf8(entry.path().filename().native());
        if (name.starts_with(partial) && !(partial.empty() && name.starts_with('.'))) {
            std::error_code type_error;
            // The entry's own type: a link to a directory is not one.
            const auto type = entry.symlink_status(type_error).type();
            // Added before the common part is taken, so a lone directory src completes to src/,
            // but src beside src2 stops at src.
            if (!type_error && type == std::filesystem::file_type::directory) name += '/';
            candidates.push_back(std::move(name));
        }
        it.increment(error);
        if (error) break;  // the listing broke off: what was read so far still counts
    }
    if (candidates.empty()) return std::nullopt;
    std::sort(candidates.begin(), candidates.end());
    std::string_view common = candidates.front();
    for (const std::string& candidate : candidates) {
        // `common` is a view into the first candidate, so the vector must stay unchanged from here
        // on.
        common = common.substr(0, common_prefix(common, candidate));
    }
    // With main.cpp and makefile, m grows to ma; once ma is typed the matches agree no further, so
    // nothing is returned.
    if (common.size() <= partial.size()) return std::nullopt;
    return kept + std::string(common);
}

}  // namespace quarn::scrivlet
