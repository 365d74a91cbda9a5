/*
 * Supplies the texts and paths shown around opening and saving a document, and tells whether a
 * file on disk already holds given content. The comparison reads the file block by block against
 * the pieces of the walk, without joining either side into one string.
 */
#include "scrivlet/document.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "scrivlet/paths.hpp"

namespace quarn::scrivlet {

std::string_view describe(OpenErrorKind kind) {
    switch (kind) {
        case OpenErrorKind::Read:
            return "could not read file";
        case OpenErrorKind::Parse:
            return "could not parse file";
        case OpenErrorKind::NotRegular:
            return "not a regular file";
        case OpenErrorKind::TooLarge:
            return "file too large for memory";
    }
    return "could not open file";
}

std::string_view describe(const SaveError& error) {
    switch (error.kind) {
        case SaveErrorKind::NoPath:
            return "document has no path";
        case SaveErrorKind::Write:
            return "could not write file";
        case SaveErrorKind::Unread:
            return "the file could not be opened; nothing was written";
    }
    return "could not save file";
}

std::string display_name(const std::optional<std::filesystem::path>& path) {
    if (path) {
        if (std::optional<std::string> name = final_name(*path)) {
            return *name;
        }
    }
    return "Untitled";
}

std::string document_title(const std::optional<std::filesystem::path>& path, bool modified,
                           std::string_view suffix) {
    std::string title = modified ? "*" : "";
    title += display_name(path);
    title += " \u2014 ";
    title += suffix;
    return title;
}

std::filesystem::path dialog_directory_of(const std::optional<std::filesystem::path>& path) {
    // An empty path or a bare root has no relative part, so it falls through to the working
    // directory, as no path does.
    if (path && !path->relative_path().empty()) {
        return path->parent_path();
    }
    std::error_code error;
    std::filesystem::path cwd = std::filesystem::current_path(error);
    return error ? std::filesystem::path() : cwd;
}

std::expected<bool, std::error_code> file_holds(const std::filesystem::path& path, std::size_t size,
                                                const PieceWalk& walk) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::unexpected(std::error_code(errno, std::system_category()));
    }
    // Reading a pipe or a device put there in the file's place could block the editor for good.
    if (!S_ISREG(status.st_mode))
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    if (static_cast<std::size_t>(status.st_size) != size) return false;

    std::vector<std::string_view> ours;
    // Only views are kept, so the text behind the pieces must stay alive and unchanged until the
    // reading below is over.
    walk([&ours](std::string_view piece) {
        // An empty piece at the end would never be fetched below, leaving index short of
        // ours.size() and an equal file reported as different.
        if (!piece.empty()) ours.push_back(piece);
        return true;
    });
    std::size_t index = 0;
    std::string_view left;  // what is left of ours[index - 1]
    bool same = true;
    // Blocks and pieces need not break at the same places. With pieces "abc" and "de" and blocks
    // "ab" and "cde", the first block leaves "c" in left, and the second matches "c" and then
    // "de".
    auto read = read_blocks(path, [&](std::string_view block) {
        while (!block.empty()) {
            if (left.empty()) {
                // The file has more bytes than the pieces. Returning false only ends the reading
                // and is no error, so same has to carry the answer out.
                if (index == ours.size()) return same = false;
                left = ours[index++];
            }
            const std::size_t n = std::min(left.size(), block.size());
            if (left.substr(0, n) != block.substr(0, n)) return same = false;
            left.remove_prefix(n);
            block.remove_prefix(n);
        }
        return true;
    });
    if (!read) return std::unexpected(read.error());
    // The file can shrink after the stat, so bytes left over in left or pieces not yet fetched
    // also mean a difference.
    return same && left.empty() && index == ours.size();
}

}  // namespace quarn::scrivlet
