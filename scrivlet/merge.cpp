/*
 * Checks the three texts with ICU, then lets libgit2 merge them in memory; a failed check, a
 * library error and a conflict all come back as the same empty result. The inputs only borrow the
 * caller's bytes, and the outcome is copied out before the library's buffer is freed.
 */
#include "scrivlet/merge.hpp"

#include <git2.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <mutex>

namespace quarn::scrivlet {
namespace {

[[nodiscard]] bool valid_utf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t offset = 0; offset < length;) {
        UChar32 c = 0;
        // Moves offset past one character and sets c negative for an ill-formed sequence, such as
        // C3 followed by a newline.
        U8_NEXT(data, offset, length, c);
        if (c < 0) return false;
    }
    return true;
}

[[nodiscard]] git_merge_file_input input_of(std::string_view text) {
    git_merge_file_input input = GIT_MERGE_FILE_INPUT_INIT;
    input.ptr = text.data();
    input.size = text.size();
    return input;
}

}  // namespace

std::optional<std::string> merge_text(std::string_view base, std::string_view ours,
                                      std::string_view theirs) {
    if (!valid_utf8(base) || !valid_utf8(ours) || !valid_utf8(theirs)) return std::nullopt;
    // The library's own set-up, once for the process; it is never torn down, since another
    // merge may come at any time until exit.
    static std::once_flag initialised;
    std::call_once(initialised, [] { (void)git_libgit2_init(); });

    const git_merge_file_input ancestor = input_of(base);
    const git_merge_file_input ours_input = input_of(ours);
    const git_merge_file_input theirs_input = input_of(theirs);
    git_merge_file_options options = GIT_MERGE_FILE_OPTIONS_INIT;
    git_merge_file_result result{};
    if (git_merge_file(&result, &ancestor, &ours_input, &theirs_input, &options) != 0) {
        return std::nullopt;
    }
    std::optional<std::string> merged;
    // Zero means a conflict; the buffer may then hold markers, so its text is dropped, though
    // still freed below.
    if (result.automergeable != 0) merged.emplace(result.ptr, result.len);
    git_merge_file_result_free(&result);
    return merged;
}

}  // namespace quarn::scrivlet
