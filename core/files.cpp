/*
 * Turns the result of opening or saving a document into an outcome value, with an error worded as
 * one line of text.
 */
#include "core/files.hpp"

#include <expected>
#include <string_view>
#include <utility>

namespace quarn::core::files {

std::string open_failure_message(const std::filesystem::path& path,
                                 const TextDocument::Error& error) {
    return "failed to open " + path.string() + ": " + std::string(scrivlet::describe(error));
}

bool nothing_there(const TextDocument::Error& error) {
    // A path that runs through a plain file as if it were a directory counts as nothing there too.
    return error.kind == scrivlet::OpenErrorKind::Read &&
           (error.system == std::errc::no_such_file_or_directory ||
            error.system == std::errc::not_a_directory);
}

OpenOutcome open_path(const std::filesystem::path& path, const scrivlet::Environment& environment) {
    std::expected<TextDocument, TextDocument::Error> opened = TextDocument::open(path, environment);
    if (!opened) {
        // Only Failed or Opened comes from here; Cancelled belongs to a chooser.
        return Failed{open_failure_message(path, opened.error())};
    }
    // `opened` is not read again, so its document can be moved out.
    return Opened{std::move(*opened)};
}

SaveOutcome save_to(TextDocument& document, const std::filesystem::path& path) {
    if (auto saved = document.save_as(path); !saved) {
        return Failed{"failed to save: " + std::string(scrivlet::describe(saved.error()))};
    }
    return Saved{};
}

}  // namespace quarn::core::files
