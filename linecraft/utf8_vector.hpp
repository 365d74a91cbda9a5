#pragma once
// Strict UTF-8 validity checked 32 bytes a step with AVX2, for linecraft's scans of whole texts
// (a file read in, a large insertion). For linecraft's own sources; x86-64 only, and only where
// runs() says the processor has the instructions.

#if defined(__x86_64__)

#include <immintrin.h>

#include <array>
#include <cstdint>

namespace quarn::linecraft::utf8_vector {

// Whether this processor runs the code below (AVX2, BMI1 and 2, POPCNT); asked once.
[[nodiscard]] inline bool runs() noexcept {
    static const bool runs = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    return runs;
}

#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")

// Strict UTF-8 validity, 32 bytes a step (Keiser and Lemire, "Validating UTF-8 in less than one
// instruction per byte", 2021). Every pair of adjacent bytes is looked up three times, by the
// high and the low half of the first byte and by the high half of the second; each lookup gives
// the kinds of error (one bit each) that the pair may show, and the pair is ill-formed when one
// kind shows in all three. Pairs cannot see the third and fourth byte of a character: those are
// found as the bytes two or three after an E0-FF or F0-FF lead, and must be exactly the
// continuations that no pair accounts for.
class Check {
public:
    // Written out, not defaulted: a compiler-made constructor would lack AVX.
    [[gnu::always_inline]] Check() noexcept
        : errors_(_mm256_setzero_si256()),
          previous_(_mm256_setzero_si256()),
          incomplete_(_mm256_setzero_si256()) {}
    // The next 32 bytes.
    [[gnu::always_inline]] void block(__m256i input) noexcept {
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        const __m256i prev1 = before<1>(input);
        const __m256i pair_errors = _mm256_and_si256(
            _mm256_and_si256(
                lookup(first_high, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble)),
                lookup(first_low, _mm256_and_si256(prev1, nibble))),
            lookup(second_high, _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble)));
        // The top bit of each byte two after an E0-FF or three after an F0-FF.
        const __m256i third = _mm256_subs_epu8(before<2>(input), _mm256_set1_epi8(0xE0 - 0x80));
        const __m256i fourth = _mm256_subs_epu8(before<3>(input), _mm256_set1_epi8(0xF0 - 0x80));
        const __m256i must_continue = _mm256_and_si256(_mm256_or_si256(third, fourth),
                                                       _mm256_set1_epi8(static_cast<char>(0x80)));
        // Where a third or fourth byte must stand two continuations in a row are right, and
        // nothing else is; elsewhere they are an error.
        errors_ = _mm256_or_si256(errors_, _mm256_xor_si256(must_continue, pair_errors));
        // Non-zero where a lead in the last three bytes wants more bytes than follow in the block.
        incomplete_ = _mm256_subs_epu8(input, incomplete_limits());
        previous_ = input;
    }
    // The next 32 bytes, all ASCII: only a character cut off before them can be wrong.
    [[gnu::always_inline]] void ascii_block(__m256i input) noexcept {
        errors_ = _mm256_or_si256(errors_, incomplete_);
        incomplete_ = _mm256_setzero_si256();
        previous_ = input;
    }
    // After the last block: every byte so far well-formed, and no character cut off at the end.
    [[nodiscard]] bool valid() const noexcept {
        const __m256i any = _mm256_or_si256(errors_, incomplete_);
        return _mm256_testz_si256(any, any) != 0;
    }

private:
    // One bit for each kind of error in a pair of bytes (x: any bit).
    static constexpr std::uint8_t too_short = 1 << 0;          // 11xxxxxx then 0xxxxxxx or 11xxxxxx
    static constexpr std::uint8_t too_long = 1 << 1;           // 0xxxxxxx then 10xxxxxx
    static constexpr std::uint8_t overlong_3 = 1 << 2;         // 11100000 100xxxxx
    static constexpr std::uint8_t too_large = 1 << 3;          // 11110100 1001xxxx or 101xxxxx,
                                                               // 11110101-11111111 the same
    static constexpr std::uint8_t surrogate = 1 << 4;          // 11101101 101xxxxx
    static constexpr std::uint8_t overlong_2 = 1 << 5;         // 1100000x 10xxxxxx
    static constexpr std::uint8_t too_large_1000 = 1 << 6;     // 11110101-11111111 1000xxxx
    static constexpr std::uint8_t overlong_4 = 1 << 6;         // 11110000 1000xxxx
    static constexpr std::uint8_t two_continuations = 1 << 7;  // 10xxxxxx 10xxxxxx
    // The kinds that do not depend on the low half of the first byte.
    static constexpr std::uint8_t any_low = too_short | too_long | two_continuations;

    // Indexed by half a byte.
    using Table = std::array<std::uint8_t, 16>;
    // By the high half of the first byte of the pair.
    static constexpr Table first_high = [] {
        Table t{};
        for (std::size_t h = 0x0; h <= 0x7; ++h) t[h] = too_long;           // 0xxx
        for (std::size_t h = 0x8; h <= 0xB; ++h) t[h] = two_continuations;  // 10xx
        t[0xC] = too_short | overlong_2;
        t[0xD] = too_short;
        t[0xE] = too_short | overlong_3 | surrogate;
        t[0xF] = too_short | too_large | too_large_1000 | overlong_4;
        return t;
    }();
    // By its low half.
    static constexpr Table first_low = [] {
        Table t{};
        t[0x0] = any_low | overlong_3 | overlong_2 | overlong_4;
        t[0x1] = any_low | overlong_2;
        t[0x2] = t[0x3] = any_low;
        t[0x4] = any_low | too_large;
        for (std::size_t l = 0x5; l <= 0xF; ++l) t[l] = any_low | too_large | too_large_1000;
        t[0xD] |= surrogate;
        return t;
    }();
    // By the high half of the second byte.
    static constexpr Table second_high = [] {
        Table t{};
        for (std::size_t h = 0x0; h <= 0x7; ++h) t[h] = too_short;  // 0xxx
        for (std::size_t h = 0xC; h <= 0xF; ++h) t[h] = too_short;  // 11xx
        const std::uint8_t continuation = too_long | overlong_2 | two_continuations;
        t[0x8] = continuation | overlong_3 | too_large_1000 | overlong_4;
        t[0x9] = continuation | overlong_3 | too_large;
        t[0xA] = t[0xB] = continuation | surrogate | too_large;
        return t;
    }();

    [[gnu::always_inline]] static __m256i lookup(const Table& table, __m256i nibbles) noexcept {
        const __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data()));
        return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(lane), nibbles);
    }

    // Each byte's n-th predecessor, reaching back into the block before.
    template <int n>
    [[gnu::always_inline]] __m256i before(__m256i input) const noexcept {
        const __m256i previous_and_low = _mm256_permute2x128_si256(previous_, input, 0x21);
        return _mm256_alignr_epi8(input, previous_and_low, 16 - n);
    }

    // Above these the last three bytes of a block start a character that does not end in it.
    [[gnu::always_inline]] static __m256i incomplete_limits() noexcept {
        constexpr char none = static_cast<char>(0xFF);
        return _mm256_setr_epi8(none, none, none, none, none, none, none, none, none, none, none,
                                none, none, none, none, none, none, none, none, none, none, none,
                                none, none, none, none, none, none, none, static_cast<char>(0xEF),
                                static_cast<char>(0xDF), static_cast<char>(0xBF));
    }

    __m256i errors_;
    __m256i previous_;
    __m256i incomplete_;
};

// The top bits of 64 bytes, as a mask with bit k for byte k.
[[gnu::always_inline]] inline std::uint64_t top_bits(__m256i low, __m256i high) noexcept {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

#pragma GCC pop_options

}  // namespace quarn::linecraft::utf8_vector

#endif
