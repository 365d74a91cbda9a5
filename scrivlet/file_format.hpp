#pragma once
// What a document's content type must offer so that scrivlet can load, save, compare and merge
// it without knowing what it is. Content is a plain value: copies never share visible state, so
// a history snapshot cannot be changed through the live content. Neither loading nor saving needs
// the whole serialised content as one string: bytes come in and go out in pieces.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn::scrivlet {

// What a format's piece walk is handed: called with each piece in order, false asks it to stop.
struct PieceSink {
    bool operator()(std::string_view piece) const;
};

// F::Loader(path)           builds content from a file's bytes handed over in order, in blocks
//                           of any size (a character may be split between two blocks):
//   loader.append(bytes)    -> bool: false once the bytes can no longer load, so the reader
//                              stops early;
//   std::move(loader).finish() -> std::expected<F, F::LoadError>: the content of all the bytes.
//   Optionally, to be read into without a copy and in two parts at once: loader.room(want) ->
//   std::span<char>, where the next 1 to `want` bytes may be written; loader.filled(n) -> bool,
//   which takes the n bytes written there and answers as append; loader.continuing() -> a
//   loader for the bytes that follow (which may start inside a character); and
//   loader.append(std::move(later)) -> bool, which joins such a loader's bytes on, as append.
// F::for_each_piece(content, sink) calls sink(bytes) with the bytes a save writes, in pieces,
//                           and stops when sink returns false. The views stay valid while
//                           `content` is unchanged (a save gathers several before writing).
// F::merge(base, ours, theirs, path) -> content, or nothing when the three do not merge.
template <typename F>
concept FileFormat = std::copyable<F> &&
    std::constructible_from<typename F::Loader, const std::filesystem::path&> &&
    requires(const F& content, typename F::Loader& loader, std::string_view bytes,
             const std::filesystem::path& path, const PieceSink& sink) {
    typename F::LoadError;
    { loader.append(bytes) } -> std::same_as<bool>;
    { std::move(loader).finish() } -> std::same_as<std::expected<F, typename F::LoadError>>;
    F::for_each_piece(content, sink);
    { F::merge(bytes, bytes, bytes, path) } -> std::same_as<std::optional<F>>;
};

// Whether two contents serialise to the same bytes. A format may answer this without walking
// its bytes (F::same_bytes), which matters for large contents: the history asks it on every
// commit. Otherwise the pieces are compared as they come, never joined into one string.
template <FileFormat F>
[[nodiscard]] bool same_serialised_bytes(const F& a, const F& b) {
    if constexpr (requires {
                      { F::same_bytes(a, b) } -> std::convertible_to<bool>;
                  }) {
        return F::same_bytes(a, b);
    } else {
        std::vector<std::string_view> ours;
        F::for_each_piece(a, [&ours](std::string_view piece) {
            ours.push_back(piece);
            return true;
        });
        std::size_t index = 0;
        std::string_view left;  // what is left of ours[index - 1]
        bool same = true;
        F::for_each_piece(b, [&](std::string_view piece) {
            while (!piece.empty()) {
                if (left.empty()) {
                    if (index == ours.size()) return same = false;
                    left = ours[index++];
                    continue;
                }
                const std::size_t n = std::min(left.size(), piece.size());
                if (left.substr(0, n) != piece.substr(0, n)) return same = false;
                left.remove_prefix(n);
                piece.remove_prefix(n);
            }
            return true;
        });
        if (!same || !left.empty()) return false;
        for (; index < ours.size(); ++index) {
            if (!ours[index].empty()) return false;
        }
        return true;
    }
}

}  // namespace quarn::scrivlet
