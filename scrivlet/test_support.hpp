#pragma once
// Shared by the scrivlet tests: a temporary directory per test, file helpers, an environment
// that never reads the process's, and `Note`, a small content type with a caret that is not
// part of its bytes (like a text's carets).

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "scrivlet/backups.hpp"
#include "testing/temp_dir.hpp"

namespace quarn::scrivlet::testing {

using quarn::testing::read_bytes;
using quarn::testing::TempDir;
using quarn::testing::write_bytes;

[[nodiscard]] mode_t permission_bits(const std::filesystem::path& path);  // follows links
[[nodiscard]] bool exists_no_follow(const std::filesystem::path& path);

using scrivlet::fixed_environment;

// Sets the umask for its lifetime.
class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask);
    UmaskGuard(const UmaskGuard&) = delete;
    UmaskGuard& operator=(const UmaskGuard&) = delete;
    ~UmaskGuard();

private:
    mode_t previous_;
};

enum class NoteLoadError { InvalidUtf8 };

struct Note {
    std::string text;
    std::size_t caret = 0;

    using LoadError = NoteLoadError;
    // Strict UTF-8: one ill-formed sequence rejects the whole file.
    [[nodiscard]] static std::expected<Note, NoteLoadError> load(std::string_view bytes);
    // Gathers the blocks and loads them at the end.
    class Loader {
    public:
        explicit Loader(const std::filesystem::path&) {}
        [[nodiscard]] bool append(std::string_view bytes) {
            bytes_ += bytes;
            return true;
        }
        [[nodiscard]] std::expected<Note, NoteLoadError> finish() && { return load(bytes_); }

    private:
        std::string bytes_;
    };
    // Pieces of at most three bytes, so that whatever walks them meets piece edges everywhere,
    // inside characters too.
    template <class Sink>
    static void for_each_piece(const Note& note, Sink&& sink) {
        for (std::size_t at = 0; at < note.text.size(); at += 3) {
            if (!sink(std::string_view(note.text).substr(at, 3))) return;
        }
    }
    [[nodiscard]] static std::optional<Note> merge(std::string_view, std::string_view,
                                                   std::string_view, const std::filesystem::path&) {
        return std::nullopt;
    }
    bool operator==(const Note&) const = default;
};

void PrintTo(const Note& note, std::ostream* out);

}  // namespace quarn::scrivlet::testing
