#pragma once
// Unicode character data and UTF-8 helpers, the one place the program asks about characters.
// All property data comes from ICU; ASCII characters are answered without calling it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn::linecraft {

// White_Space property (tab, line feed, vertical tab, form feed, carriage return, space, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). Cost: O(1).
[[nodiscard]] bool is_white_space(char32_t ch) noexcept;
// Alphabetic property. Cost: O(1).
[[nodiscard]] bool is_alphabetic(char32_t ch) noexcept;
// General category Nd, Nl or No. Cost: O(1).
[[nodiscard]] bool is_numeric(char32_t ch) noexcept;
// is_alphabetic or is_numeric (the underscore is neither). Cost: O(1).
[[nodiscard]] bool is_alphanumeric(char32_t ch) noexcept;
// A character of a word: is_alphanumeric or the underscore. ASCII is decided without ICU, the rest
// of the Basic Multilingual Plane through a table made a page at a time as it is asked about.
// Safe to call from any thread. Cost: O(1).
[[nodiscard]] bool is_word_char(char32_t ch) noexcept;

#if defined(__SSE2__)
// The ASCII word bytes (letters, digits, the underscore) among the 16 at `at`, a bit each, byte k
// at bit k: what the scans for words pass over 16 bytes a step. SSE2 comes with every x86-64
// processor.
[[nodiscard]] inline unsigned ascii_word_bits(const char* at) noexcept {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // ASCII bytes are positive as signed ones, so signed comparisons order them; the others are
    // negative and never count.
    const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                         _mm_cmpgt_epi8(_mm_set1_epi8('z' + 1), lower));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                        _mm_cmpgt_epi8(_mm_set1_epi8('9' + 1), v));
    const __m128i word =
        _mm_or_si128(_mm_or_si128(letter, digit), _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
    return static_cast<unsigned>(_mm_movemask_epi8(word));
}
#endif

// The full lowercase mapping of one character: one to three characters (U+0130 → "i̇").
struct LowerChars {
    std::array<char32_t, 3> chars{};
    std::uint8_t size = 0;

    [[nodiscard]] std::u32string_view view() const noexcept { return {chars.data(), size}; }
    [[nodiscard]] bool operator==(const LowerChars& other) const noexcept {
        return view() == other.view();
    }
};
// Root-locale full lowercase mapping, without context (no final-sigma rule). Cost: O(1).
[[nodiscard]] LowerChars lowercase_full(char32_t ch) noexcept;

// --- UTF-8 ---

inline constexpr char32_t replacement_char = U'\uFFFD';

struct Decoded {
    char32_t ch = 0;         // replacement_char when the bytes are ill-formed
    std::size_t length = 0;  // bytes consumed: a whole character or one maximal ill-formed part
};
// Decodes the character at the start of bytes. Requires: !bytes.empty(). Cost: O(1).
[[nodiscard]] Decoded decode_utf8(std::string_view bytes) noexcept;
// Appends the UTF-8 form of ch; a surrogate or a value above U+10FFFF appends U+FFFD. Cost: O(1).
void append_utf8(std::string& out, char32_t ch);
// The UTF-8 form of ch (see append_utf8).
[[nodiscard]] std::string encode_utf8(char32_t ch);
// Bytes of ch in UTF-8: 1 to 4. Cost: O(1).
[[nodiscard]] std::size_t utf8_length(char32_t ch) noexcept;
// Strictly well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF). Cost: O(bytes).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;
// bytes with each maximal ill-formed subsequence replaced by U+FFFD. Cost: O(bytes).
[[nodiscard]] std::string sanitize_utf8(std::string_view bytes);
// Number of characters in well-formed UTF-8 (counts lead bytes). Cost: O(bytes).
[[nodiscard]] std::size_t utf8_char_count(std::string_view bytes) noexcept;
// The first `count` characters of well-formed UTF-8, or all of them when there are fewer:
// where the character after them starts (or the size) and how many were passed.
struct Skipped {
    std::size_t bytes = 0;
    std::size_t chars = 0;
};
// Cost: O(bytes passed), eight bytes a step.
[[nodiscard]] Skipped utf8_skip(std::string_view bytes, std::size_t count) noexcept;
// Converts well-formed UTF-8 to code points and back. Cost: O(bytes).
[[nodiscard]] std::u32string to_u32(std::string_view bytes);
[[nodiscard]] std::string to_utf8(std::u32string_view chars);

}  // namespace quarn::linecraft
