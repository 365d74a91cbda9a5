#include "linecraft/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#include "linecraft/utf8_vector.hpp"
#include "linecraft/utf8_words.hpp"

namespace quarn::linecraft {

namespace {

[[nodiscard]] UChar32 to_icu(char32_t ch) noexcept { return static_cast<UChar32>(ch); }

struct RawDecoded {
    UChar32 ch;  // negative for an ill-formed subsequence
    std::size_t length;
};

// Requires: !bytes.empty(). A character is at most 4 bytes, so the int32 length cannot overflow.
[[nodiscard]] RawDecoded decode_raw(std::string_view bytes) noexcept {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size() < 4 ? bytes.size() : 4);
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    return {c, static_cast<std::size_t>(i)};
}

}  // namespace

bool is_white_space(char32_t ch) noexcept {
    if (ch < 0x80) return ch == ' ' || (ch >= '\t' && ch <= '\r');
    return u_hasBinaryProperty(to_icu(ch), UCHAR_WHITE_SPACE) != 0;
}

bool is_alphabetic(char32_t ch) noexcept {
    if (ch < 0x80) return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    return u_isUAlphabetic(to_icu(ch)) != 0;
}

bool is_numeric(char32_t ch) noexcept {
    if (ch < 0x80) return ch >= '0' && ch <= '9';
    switch (u_charType(to_icu(ch))) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:  // ICU's enum, not ours: every other category is not a number
            return false;
    }
}

bool is_alphanumeric(char32_t ch) noexcept { return is_alphabetic(ch) || is_numeric(ch); }

namespace {

// Word characters of the Basic Multilingual Plane, 256 to a page, each page worked out from the
// Unicode data the first time one of its characters is asked about: a count of a text in Greek or
// Chinese asks about the same few pages millions of times. Threads that work out one page at once
// store the same bits.
class WordPages {
public:
    [[nodiscard]] bool has(char32_t ch) noexcept {
        const std::size_t page = ch >> 8;
        if (!known_[page].load(std::memory_order_acquire)) {
            for (std::size_t word = 0; word < 4; ++word) {
                std::uint64_t bits = 0;
                for (std::size_t bit = 0; bit < 64; ++bit) {
                    const auto at = static_cast<char32_t>(page << 8 | word << 6 | bit);
                    if (is_alphanumeric(at)) bits |= std::uint64_t{1} << bit;
                }
                bits_[page][word].store(bits, std::memory_order_relaxed);
            }
            known_[page].store(true, std::memory_order_release);
        }
        return (bits_[page][(ch >> 6) & 3].load(std::memory_order_relaxed) >> (ch & 63) & 1) != 0;
    }

private:
    std::array<std::atomic<bool>, 256> known_{};
    std::array<std::array<std::atomic<std::uint64_t>, 4>, 256> bits_{};
};

WordPages word_pages;

}  // namespace

bool is_word_char(char32_t ch) noexcept {
    if (ch < 0x80) {
        return (ch >= U'a' && ch <= U'z') || (ch >= U'A' && ch <= U'Z') ||
               (ch >= U'0' && ch <= U'9') || ch == U'_';
    }
    if (ch < 0x10000) return word_pages.has(ch);
    return is_alphanumeric(ch);
}

LowerChars lowercase_full(char32_t ch) noexcept {
    LowerChars out;
    if (ch < 0x80) {
        out.chars[0] = (ch >= 'A' && ch <= 'Z') ? ch + ('a' - 'A') : ch;
        out.size = 1;
        return out;
    }
    UChar src[2] = {};
    int32_t src_length = 0;
    UBool error = false;
    U16_APPEND(src, src_length, 2, to_icu(ch), error);
    // UTF-16 of at most three characters; SpecialCasing never maps a character to more.
    UChar dest[8] = {};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strToLower(dest, 8, src, src_length, "", &status);
    if (error || U_FAILURE(status) || length <= 0) {
        out.chars[0] = ch;
        out.size = 1;
        return out;
    }
    for (int32_t i = 0; i < length && out.size < out.chars.size();) {
        UChar32 c = 0;
        U16_NEXT(dest, i, length, c);
        out.chars[out.size++] = static_cast<char32_t>(c);
    }
    return out;
}

Decoded decode_utf8(std::string_view bytes) noexcept {
    const RawDecoded d = decode_raw(bytes);
    return {d.ch < 0 ? replacement_char : static_cast<char32_t>(d.ch), d.length};
}

std::size_t utf8_length(char32_t ch) noexcept {
    if (ch < 0x80) return 1;
    if (ch < 0x800) return 2;
    if (ch < 0x10000) return 3;
    return ch <= 0x10FFFF ? 4 : 3;  // out-of-range values are written as U+FFFD
}

void append_utf8(std::string& out, char32_t ch) {
    if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) ch = replacement_char;
    uint8_t buffer[4];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, to_icu(ch));
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::string encode_utf8(char32_t ch) {
    std::string out;
    append_utf8(out, ch);
    return out;
}

namespace {

// Eight bytes a step through ASCII, a whole sequence at once elsewhere: for machines without the
// vector check, and for short texts (a typed key), where setting that up costs more.
bool valid_by_words(std::string_view bytes) noexcept {
    constexpr std::uint64_t high_bits = 0x8080808080808080u;
    constexpr bool little = std::endian::native == std::endian::little;
    // Continuation-byte marks (10xxxxxx) expected after a lead, by sequence length, as the bytes
    // of a little-endian word whose lowest byte is the lead.
    constexpr std::uint32_t continuation_mask[5] = {0, 0, 0xC000, 0xC0C000, 0xC0C0C000};
    constexpr std::uint32_t continuation_bits[5] = {0, 0, 0x8000, 0x808000, 0x80808000};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = p + bytes.size();
    const auto is_continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, p, 8);
            const std::uint64_t high = word & high_bits;
            if (high == 0) {
                // Files are mostly ASCII: through a long run 32 bytes per step.
                p += 8;
                while (end - p >= 32) {
                    std::uint64_t words[4];
                    std::memcpy(words, p, sizeof words);
                    if (((words[0] | words[1] | words[2] | words[3]) & high_bits) != 0) break;
                    p += 32;
                }
                continue;
            }
            // The lowest set bit of a little-endian word lies in its first non-ASCII byte.
            if constexpr (little) {
                p += static_cast<unsigned>(std::countr_zero(high)) / 8;
            } else {
                while (*p < 0x80) ++p;
            }
        } else if (*p < 0x80) {
            ++p;
            continue;
        }
        // A whole sequence at once. The second byte's range holds the strict rules: after E0
        // and F0 it excludes overlongs, after ED the surrogates, after F4 all above U+10FFFF.
        const unsigned char lead = *p;
        const unsigned char second = end - p >= 2 ? p[1] : 0;
        if (lead < 0xC2 || lead > 0xF4) return false;  // continuation, overlong C0/C1, F5-FF
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
            return false;
        const auto length = static_cast<std::size_t>(std::countl_one(lead));  // 2 to 4 here
        if (little && end - p >= 4) {
            // No branch on the length, which mixed text makes unpredictable.
            std::uint32_t word = 0;
            std::memcpy(&word, p, 4);
            if ((word & continuation_mask[length]) != continuation_bits[length]) return false;
        } else {
            if (static_cast<std::size_t>(end - p) < length) return false;
            for (std::size_t k = 1; k < length; ++k) {
                if (!is_continuation(p[k])) return false;
            }
        }
        p += length;
    }
    return true;
}

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")

// 64 bytes a step; ten times the pace of valid_by_words on text with many non-ASCII characters.
bool valid_by_vector(std::string_view bytes) noexcept {
    utf8_vector::Check check;
    const auto step = [&check](const char* at) __attribute__((always_inline)) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
        if (utf8_vector::top_bits(low, high) == 0) {
            check.ascii_block(high);
        } else {
            check.block(low);
            check.block(high);
        }
    };
    std::size_t i = 0;
    for (; i + 64 <= bytes.size(); i += 64) step(bytes.data() + i);
    if (i < bytes.size()) {
        // The last few bytes padded with zeros, which end any character cut off.
        alignas(32) std::array<char, 64> last{};
        std::memcpy(last.data(), bytes.data() + i, bytes.size() - i);
        step(last.data());
    }
    return check.valid();
}

#pragma GCC pop_options
#endif

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
#if defined(__x86_64__)
    if (bytes.size() >= 64 && utf8_vector::runs()) return valid_by_vector(bytes);
#endif
    return valid_by_words(bytes);
}

std::string sanitize_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            out.push_back(bytes[i++]);
            continue;
        }
        const Decoded d = decode_utf8(bytes.substr(i));
        append_utf8(out, d.ch);
        i += d.length;
    }
    return out;
}

std::size_t utf8_char_count(std::string_view bytes) noexcept {
    // Eight bytes a step: typing counts a chunk's worth of bytes per key.
    std::size_t count = 0;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        count +=
            utf8_words::count_bits(utf8_words::start_bits(utf8_words::load8(bytes.data() + i)));
    }
    for (; i < bytes.size(); ++i) {
        count += (static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

Skipped utf8_skip(std::string_view bytes, std::size_t count) noexcept {
    Skipped out;
    std::size_t i = 0;
    // Whole words while the character after the count does not start in them.
    for (; i + 8 <= bytes.size(); i += 8) {
        const std::size_t starts =
            utf8_words::count_bits(utf8_words::start_bits(utf8_words::load8(bytes.data() + i)));
        if (out.chars + starts > count) break;
        out.chars += starts;
    }
    for (; i < bytes.size(); ++i) {
        if ((static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80) continue;
        if (out.chars == count) break;
        ++out.chars;
    }
    out.bytes = i;
    return out;
}

std::u32string to_u32(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Decoded d = decode_utf8(bytes.substr(i));
        out.push_back(d.ch);
        i += d.length;
    }
    return out;
}

std::string to_utf8(std::u32string_view chars) {
    std::string out;
    out.reserve(chars.size());
    for (const char32_t ch : chars) append_utf8(out, ch);
    return out;
}

}  // namespace quarn::linecraft
