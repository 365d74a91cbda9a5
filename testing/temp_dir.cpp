/*
 * Creates a uniquely named directory and holds its path until the destructor deletes the tree; the
 * two free functions keep no state and move whole files as raw bytes.
 */
#include "testing/temp_dir.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace quarn::testing {

TempDir::TempDir() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    // mkdtemp overwrites the six X's in place, so the pattern must be a writable string and is
    // copied to path_ only afterwards.
    std::string pattern = (base / "quarn-test-XXXXXX").native();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();  // no file test runs without it
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;  // a leftover directory under /tmp is harmless
    std::filesystem::remove_all(path_, ignored);
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::string> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // An empty file gives an empty string; nullopt means it did not open.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace quarn::testing
