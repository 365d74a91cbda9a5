/*
 * Checks the character-property, lowercase and UTF-8 functions against hand-written tables and
 * against expectations recomputed byte by byte. The table-driven tests loop over constant rows and
 * name the row in a SCOPED_TRACE, so a new case is usually just a new row. The later UTF-8 tests
 * build texts in memory and slide sequences, cuts or counts through them, because the functions
 * work in blocks and their results must not depend on where a character falls in a block. The
 * tests share no mutable state and can run in any order.
 */
#include "linecraft/unicode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quarn::linecraft {
namespace {

struct PropertyCase {
    std::string_view name;
    char32_t ch;
    // Alphanumeric has no column: the test expects alpha || numeric, so the two flags must be
    // right on their own. Both may be true, as for U+2163, a letter number that is also
    // alphabetic.
    bool white, alpha, numeric;
};
// Rows below U+0080 exercise the ASCII branches and the rest go to ICU, so both paths need rows
// for each property.
constexpr PropertyCase property_cases[] = {
    {"AsciiLetter", U'q', false, true, false},
    {"AsciiDigit", U'7', false, false, true},
    {"Underscore", U'_', false, false, false},
    {"Space", U' ', true, false, false},
    {"Tab", U'\t', true, false, false},
    {"VerticalTab", U'\v', true, false, false},
    {"CarriageReturn", U'\r', true, false, false},
    {"AsciiControlIsNothing", U'\x01', false, false, false},
    {"NextLine", U'\u0085', true, false, false},
    {"NoBreakSpace", U'\u00A0', true, false, false},
    {"OghamSpace", U'\u1680', true, false, false},
    {"HairSpace", U'\u200A', true, false, false},
    {"ZeroWidthSpaceIsNotWhite", U'\u200B', false, false, false},
    {"ParagraphSeparator", U'\u2029', true, false, false},
    {"IdeographicSpace", U'\u3000', true, false, false},
    {"LatinAccented", U'é', false, true, false},
    {"Han", U'中', false, true, false},
    {"ArabicIndicDigit", U'\u0663', false, false, true},
    {"RomanNumeralIsLetterNumber", U'\u2163', false, true, true},
    {"VulgarFractionIsOtherNumber", U'½', false, false, true},
    {"SuperscriptTwo", U'²', false, false, true},
    {"EuroSign", U'€', false, false, false},
    {"Emoji", U'\U0001F600', false, false, false},
    {"DeseretCapital", U'\U00010400', false, true, false},
};

TEST(UnicodeProperties, FollowTheCharacterDatabase) {
    for (const PropertyCase& c : property_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_white_space(c.ch), c.white);
        EXPECT_EQ(is_alphabetic(c.ch), c.alpha);
        EXPECT_EQ(is_numeric(c.ch), c.numeric);
        EXPECT_EQ(is_alphanumeric(c.ch), c.alpha || c.numeric);
    }
}

struct LowerCase {
    std::string_view name;
    char32_t ch;
    // One to three code points, matching the capacity of LowerChars.
    std::u32string_view lower;
};
// U+0130 is the row that yields two code points. The Deseret row passes through UTF-16 as a
// surrogate pair on the way in and out, so it shows that the pair is joined again into one
// char32_t.
constexpr LowerCase lower_cases[] = {
    {"AsciiUpper", U'A', U"a"},
    {"AsciiLower", U'z', U"z"},
    {"Digit", U'1', U"1"},
    {"CapitalSigmaWithoutContext", U'Σ', U"σ"},
    {"DottedCapitalIExpands", U'\u0130', U"i\u0307"},
    {"SharpSStays", U'ß', U"ß"},
    {"CapitalSharpS", U'\u1E9E', U"ß"},
    {"TitlecaseDz", U'\u01C5', U"\u01C6"},
    {"Cyrillic", U'Ж', U"ж"},
    {"Deseret", U'\U00010400', U"\U00010428"},
    {"Uncased", U'中', U"中"},
};

TEST(LowercaseFull, MapsOneCharacterToItsFullLowercase) {
    for (const LowerCase& c : lower_cases) {
        SCOPED_TRACE(c.name);
        // view() covers just the first `size` elements, so this compares the length as well as the
        // characters and ignores the zeros left in the array.
        EXPECT_EQ(lowercase_full(c.ch).view(), c.lower);
    }
}

struct Utf8Case {
    std::string_view name, bytes;
    bool valid;
    std::string_view sanitized;
};
// The number of U+FFFD follows from how far each prefix could still be well formed. E2 82 is a
// good start of a three-byte character, so it becomes one replacement; ED cannot be followed by
// A0, so ED A0 80 falls into three single bytes and three replacements. The "b" stands in a
// literal of its own because a hex escape would otherwise take it as another digit.
const Utf8Case utf8_cases[] = {
    {"Empty", "", true, ""},
    {"Ascii", "abc", true, "abc"},
    {"AllLengths", "a\u00E9\u4E2D\U0001F600", true, "a\u00E9\u4E2D\U0001F600"},
    {"ReplacementCharItself", "\uFFFD", true, "\uFFFD"},
    {"Overlong",
     "a\xC0\xAF"
     "b",
     false,
     "a\uFFFD\uFFFD"
     "b"},
    {"Surrogate", "\xED\xA0\x80", false, "\uFFFD\uFFFD\uFFFD"},
    {"AboveMax", "\xF4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"TruncatedAtEnd", "x\xE2\x82", false, "x\uFFFD"},
    {"TruncatedBeforeAscii", "\xE2\x82x", false, "\uFFFDx"},
    {"LoneContinuation", "\x80", false, "\uFFFD"},
};

TEST(Utf8, ValidatesStrictlyAndReplacesMaximalIllFormedParts) {
    for (const Utf8Case& c : utf8_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
        EXPECT_EQ(sanitize_utf8(c.bytes), c.sanitized);
        // Holds for the ill-formed rows too: whatever goes in, the sanitised text must pass the
        // strict check.
        EXPECT_TRUE(is_valid_utf8(sanitize_utf8(c.bytes)));
    }
}

// The edges of every sequence length and of every strict rule, each placed at every offset of an
// eight-byte word and of the vector check's 32- and 64-byte steps, after ASCII or after other
// characters, and followed by nothing, by ASCII or by more characters: both checks meet it at the
// start, middle and end of their steps, and at the padded end of a text. Sanitising (ICU's
// decoder) is the reference: well-formed text comes back unchanged.
struct Utf8EdgeCase {
    std::string_view name, bytes;
    bool valid;
};
// Each row must keep its verdict when whole characters precede it and when the text after it
// starts with a non-continuation byte. The truncated rows depend on this: a following continuation
// byte could complete them.
constexpr Utf8EdgeCase utf8_edge_cases[] = {
    {"TwoByteLowest", "\xC2\x80", true},
    {"TwoByteHighest", "\xDF\xBF", true},
    {"TwoByteOverlongC0", "\xC0\x80", false},
    {"TwoByteOverlongC1", "\xC1\xBF", false},
    {"TwoByteMissingContinuation", "\xC3(", false},
    {"ThreeByteLowest", "\xE0\xA0\x80", true},
    {"ThreeByteOverlong", "\xE0\x9F\xBF", false},
    {"BelowSurrogates", "\xED\x9F\xBF", true},
    {"FirstSurrogate", "\xED\xA0\x80", false},
    {"LastSurrogate", "\xED\xBF\xBF", false},
    {"AboveSurrogates", "\xEE\x80\x80", true},
    {"ThreeByteHighest", "\xEF\xBF\xBF", true},
    {"ThreeByteBadThird", "\xE2\x82(", false},
    {"FourByteLowest", "\xF0\x90\x80\x80", true},
    {"FourByteOverlong", "\xF0\x8F\xBF\xBF", false},
    {"HighestScalar", "\xF4\x8F\xBF\xBF", true},
    {"AboveHighestScalar", "\xF4\x90\x80\x80", false},
    {"LeadF5", "\xF5\x80\x80\x80", false},
    {"LeadFF", "\xFF", false},
    {"FourByteBadFourth", "\xF0\x9F\x98(", false},
    {"TruncatedTwo", "\xC3", false},
    {"TruncatedThree", "\xE2\x82", false},
    {"TruncatedFour", "\xF0\x9F\x98", false},
    {"LoneContinuation", "\xBF", false},
    {"ContinuationAfterWholeCharacter", "\xC3\xA9\x80", false},
    {"EveryLengthInARow", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", true},
};

TEST(Utf8, ValidatesEdgeSequencesAtEveryAlignment) {
    // 40 two-byte characters make 80 bytes, more than one 64-byte step, so the case then follows a
    // block that is not pure ASCII. The tail below is 12 times 1 + 3 + 4 bytes, 96 in all.
    std::string accented;
    for (int i = 0; i < 40; ++i) accented += "\u00E9";
    std::string mixed_tail;
    for (int i = 0; i < 12; ++i) mixed_tail += "x\u4E2D\U0001F600";
    for (const Utf8EdgeCase& c : utf8_edge_cases) {
        for (const std::string_view before : {std::string_view(), std::string_view(accented)}) {
            // 140 offsets pass two full 64-byte steps. Texts under 64 bytes take the word-wise
            // check and longer ones the vector check where it is available, so the same row meets
            // both as the text grows.
            for (std::size_t offset = 0; offset < 140; ++offset) {
                for (const std::string_view after :
                     {std::string_view(), std::string_view("z"),
                      std::string_view("0123456789abcdefghijklmnopqrstuvwxyz"),
                      std::string_view(mixed_tail)}) {
                    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(before.size()) +
                                 " + " + std::to_string(offset) + ", then " +
                                 std::to_string(after.size()));
                    const std::string text = std::string(before) + std::string(offset, 'a') +
                                             std::string(c.bytes) + std::string(after);
                    // ASSERT rather than EXPECT: the loops build 26 * 2 * 140 * 4 = 29120 texts,
                    // and one broken rule would otherwise report thousands of failures.
                    ASSERT_EQ(is_valid_utf8(text), c.valid);
                    // Sanitised output is well formed, so it can equal the input just when the
                    // input was well formed too.
                    ASSERT_EQ(sanitize_utf8(text) == text, c.valid);
                }
            }
        }
    }
}

TEST(Utf8, EncodesAndDecodesEveryLengthBoundary) {
    // Pairs on both sides of each length change: 7F/80, 7FF/800 and FFFF/10000, plus the two ends
    // of the range. U+0000 must give a string of one zero byte, not an empty one, which
    // decode_utf8 does not accept.
    for (const char32_t ch :
         {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
        SCOPED_TRACE(static_cast<unsigned>(ch));
        const std::string bytes = encode_utf8(ch);
        EXPECT_EQ(bytes.size(), utf8_length(ch));
        const Decoded d = decode_utf8(bytes);
        EXPECT_EQ(d.ch, ch);
        EXPECT_EQ(d.length, bytes.size());
    }
    // Neither value can make the round trip above, since decoding would give back U+FFFD instead
    // of the input.
    EXPECT_EQ(encode_utf8(0xD800), "\uFFFD");
    EXPECT_EQ(encode_utf8(0x110000), "\uFFFD");
}

TEST(Utf8, ConvertsToCodePointsAndBack) {
    const std::string text = "a\u00E9\n\u4E2D\U0001F600";
    EXPECT_EQ(to_u32(text), U"a\u00E9\n\u4E2D\U0001F600");
    EXPECT_EQ(to_utf8(to_u32(text)), text);
    // The 11 bytes are one eight-byte step and three single bytes. The emoji's lead is byte 7 and
    // its continuations are bytes 8 to 10, so it must be counted in the step and not again in the
    // rest.
    EXPECT_EQ(utf8_char_count(text), 5u);
}

// Counted eight bytes at a time: every start and length, so that characters straddle the steps
// and the last few bytes are counted one by one.
TEST(Utf8, CountsCharactersAcrossEveryCut) {
    std::string text;
    std::size_t chars = 0;
    for (int i = 0; i < 12; ++i) {
        text += "a\u00E9\u4E2D\U0001F600\n";
        chars += 5;
    }
    ASSERT_EQ(utf8_char_count(text), chars);
    // The pattern repeats every 11 bytes, so these starts cover each position in it, including the
    // middle of a character.
    for (std::size_t from = 0; from < 12; ++from) {
        for (std::size_t length = 0; from + length <= text.size(); ++length) {
            const std::string_view part = std::string_view(text).substr(from, length);
            std::size_t expected = 0;
            // Counts bytes that are not continuations, which differs from whole characters when a
            // cut splits one: a part starting at byte 2 opens with the second byte of é, which
            // adds nothing.
            for (const char b : part) expected += (static_cast<unsigned char>(b) & 0xC0) != 0x80;
            ASSERT_EQ(utf8_char_count(part), expected) << from << " " << length;
        }
    }
}

// Skipped eight bytes at a time: from every character start, every count up to past the end, so
// that the character after the count starts at every place in a step, or after the text.
TEST(Utf8, SkipsCharactersAcrossEveryCut) {
    std::string text = "abcdefghij";
    for (int i = 0; i < 4; ++i) text += "a\u00E9\u4E2D\U0001F600\nxyz";
    // starts[k] is the byte offset of character k in the text, found one byte at a time,
    // independently of utf8_skip.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    for (std::size_t first = 0; first < starts.size(); ++first) {
        const std::string_view rest = std::string_view(text).substr(starts[first]);
        const std::size_t left = starts.size() - first;
        // left + 1 asks for one character more than there is, where the skip must stop at the end
        // and report `left`.
        for (std::size_t count = 0; count <= left + 1; ++count) {
            const Skipped skipped = utf8_skip(rest, count);
            const std::size_t chars = std::min(count, left);
            // With first = 10 and count = 4, starts[14] is 20, so 10 bytes are expected. The first
            // eight hold all four starts but cut the emoji, and the skip must still go past its
            // last two bytes. When no character follows, the end is the text size.
            const std::size_t end =
                first + chars < starts.size() ? starts[first + chars] : text.size();
            ASSERT_EQ(skipped.chars, chars) << first << " " << count;
            ASSERT_EQ(skipped.bytes, end - starts[first]) << first << " " << count;
        }
    }
}

}  // namespace
}  // namespace quarn::linecraft
