/*
 * Implements helpers shared by the tests: file checks with stat and lstat, a guard for the
 * process-wide umask, and the loading and printing of Note.
 */
#include "scrivlet/test_support.hpp"

#include <sys/stat.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace quarn::scrivlet::testing {

mode_t permission_bits(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // Cannot be mistaken for real bits, which the mask below keeps within 07777.
        return static_cast<mode_t>(-1);
    }
    return info.st_mode & 07777;
}

bool exists_no_follow(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

UmaskGuard::UmaskGuard(mode_t mask) : previous_(::umask(mask)) {}
UmaskGuard::~UmaskGuard() { ::umask(previous_); }

std::expected<Note, NoteLoadError> Note::load(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    for (std::int32_t offset = 0; offset < length;) {
        UChar32 c = 0;
        // Moves offset past one sequence and makes c negative if it is ill-formed. Empty input
        // skips the loop and loads as an empty note.
        U8_NEXT(data, offset, length, c);
        if (c < 0) {
            return std::unexpected(NoteLoadError::InvalidUtf8);
        }
    }
    return Note{std::string(bytes), 0};
}

void PrintTo(const Note& note, std::ostream* out) {
    *out << "Note{\"" << note.text << "\", caret " << note.caret << "}";
}

}  // namespace quarn::scrivlet::testing
