/*
 * Turns raw bytes into a PlainText along one strict path: load feeds a Loader, and finish alone
 * decides whether the bytes were valid. merge sends its result through the same load, so it cannot
 * return text that a load would reject. Carets do not come from the bytes; loaded content keeps
 * the default ones.
 */
#include "core/plain_text.hpp"

#include <utility>

#include "scrivlet/merge.hpp"

namespace quarn::core {

std::expected<PlainText, PlainText::LoadError> PlainText::Loader::finish() && {
    std::optional<linecraft::TextLine> text = std::move(builder_).finish();
    if (!text) return std::unexpected(LoadError::InvalidUtf8);
    PlainText content;
    content.text = std::move(*text);
    return content;
}

std::expected<PlainText, PlainText::LoadError> PlainText::load(std::string_view bytes,
                                                               const std::filesystem::path& path) {
    Loader loader(path);
    (void)loader.append(bytes);  // finish() gives the verdict
    return std::move(loader).finish();
}

std::string PlainText::serialise(const PlainText& content) { return content.text.to_string(); }

std::optional<PlainText> PlainText::merge(std::string_view base, std::string_view ours,
                                          std::string_view theirs,
                                          const std::filesystem::path& path) {
    std::optional<std::string> merged = scrivlet::merge_text(base, ours, theirs);
    if (!merged) return std::nullopt;
    std::expected<PlainText, LoadError> loaded = load(*merged, path);
    // A conflict and a merged text that is not UTF-8 both give nullopt, so a caller cannot tell
    // them apart.
    if (!loaded) return std::nullopt;
    return std::move(*loaded);
}

std::string_view describe(PlainText::LoadError error) {
    switch (error) {
        case PlainText::LoadError::InvalidUtf8:
            return "the file is not valid UTF-8";
    }
    // Without a default label the compiler can warn when an enumerator is added without its
    // message.
    return "";
}

}  // namespace quarn::core
