#pragma once
// The content of a document: its text plus the carets that belong to that state of the text.
// It is what the undo history stores and what a document loads and saves; loading is strict
// UTF-8, and nothing else about the bytes changes (a byte-order mark and carriage returns stay).

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/caret.hpp"
#include "linecraft/text_line.hpp"

namespace quarn::core {

struct PlainText {
    enum class LoadError { InvalidUtf8 };

    linecraft::TextLine text;
    // The live carets as they stood when this state was stored.
    std::vector<Caret> carets{primary_caret_at(0)};
    // The live carets just after the checkpoint that opened the edit group leading here: undoing
    // this state puts the carets back from these.
    std::vector<Caret> carets_before{primary_caret_at(0)};

    // Builds the text from a file's blocks as they are read, checking each chunk while it is in
    // cache. Any invalid UTF-8 sequence rejects the whole file; nothing is repaired.
    // Memory: the text, never a second copy of the file.
    class Loader {
    public:
        explicit Loader(const std::filesystem::path&) {}
        [[nodiscard]] bool append(std::string_view bytes) { return builder_.append(bytes); }
        // Read straight into the text's own storage: the bytes are never copied.
        [[nodiscard]] std::span<char> room(std::size_t want) { return builder_.room(want); }
        [[nodiscard]] bool filled(std::size_t n) { return builder_.filled(n); }
        // A loader for the bytes that follow this one's, built at the same time (they may start
        // inside a character), then joined on by append: a large file is read in two parts at
        // once.
        [[nodiscard]] Loader continuing() const {
            Loader later;
            later.builder_ = linecraft::TextLine::Builder::continuing();
            return later;
        }
        [[nodiscard]] bool append(Loader&& later) {
            return builder_.append(std::move(later.builder_));
        }
        [[nodiscard]] std::expected<PlainText, LoadError> finish() &&;

    private:
        Loader() = default;
        linecraft::TextLine::Builder builder_;
    };

    // All of a file's bytes at once, as Loader. Cost: O(bytes).
    [[nodiscard]] static std::expected<PlainText, LoadError> load(
        std::string_view bytes, const std::filesystem::path& path);
    // The text's bytes unchanged, chunk by chunk: what a save writes. The views live until the
    // text is next changed. Cost: O(chunks) plus sink.
    template <class Sink>
    static void for_each_piece(const PlainText& content, Sink&& sink) {
        content.text.for_each_chunk(0, content.text.char_count(), std::forward<Sink>(sink));
    }
    // The text's bytes as one string, for tests and small texts. Cost: O(bytes).
    [[nodiscard]] static std::string serialise(const PlainText& content);
    // Same bytes, without building them: equal revision stamps mean equal text, otherwise the
    // texts are compared in place, skipping shared subtrees. Cost: O(1) to O(bytes), no
    // allocation.
    [[nodiscard]] static bool same_bytes(const PlainText& a, const PlainText& b) {
        return a.text.revision() == b.text.revision() || a.text == b.text;
    }
    [[nodiscard]] static std::size_t byte_size(const PlainText& content) {
        return content.text.byte_count();
    }
    // Three-way line merge (scrivlet::merge_text) loaded strictly: nothing on a conflict or
    // invalid UTF-8; the merged content has the default carets.
    [[nodiscard]] static std::optional<PlainText> merge(std::string_view base,
                                                        std::string_view ours,
                                                        std::string_view theirs,
                                                        const std::filesystem::path& path);
};

[[nodiscard]] std::string_view describe(PlainText::LoadError error);

}  // namespace quarn::core
