#pragma once
// UTF-8 read eight bytes at a time, for the scans in linecraft that count characters and find
// line feeds: each helper works on a 64-bit word of bytes by their bits, with no branch per
// byte. For linecraft's own sources.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quarn::linecraft::utf8_words {

inline constexpr std::uint64_t ones = 0x0101010101010101u;
inline constexpr std::uint64_t high_bits = 0x8080808080808080u;

[[nodiscard]] inline std::uint64_t load8(const char* at) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, at, 8);
    return word;
}

// The top bit of each byte of the word that starts a character: every byte but the
// continuation bytes 10xxxxxx. (On a little-endian machine byte k of the text is byte k here.)
[[nodiscard]] inline std::uint64_t start_bits(std::uint64_t word) noexcept {
    return ~(word & ~(word << 1)) & high_bits;
}

// How many bytes have their top bit set, in a word of top bits only. A multiply, not a popcount:
// a generic x86-64 build has no popcount instruction.
[[nodiscard]] inline std::size_t count_bits(std::uint64_t top_bits) noexcept {
    return static_cast<std::size_t>(((top_bits >> 7) * ones) >> 56);
}

}  // namespace quarn::linecraft::utf8_words
