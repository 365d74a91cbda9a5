#include "linecraft/text_line.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "linecraft/unicode.hpp"

namespace quarn::linecraft {
namespace {

TextLine make(std::string_view s) { return TextLine::from_string(std::string(s)); }

TEST(TextLine, CountsCharactersNotBytes) {
    TextLine line = make("h\u00E9llo");
    EXPECT_EQ(line.char_count(), 5u);
    EXPECT_EQ(line.byte_count(), 6u);
    EXPECT_EQ(line.char_at(1), U'\u00E9');
    EXPECT_EQ(line.char_at(2), U'l');
    EXPECT_EQ(line.check_invariants(), std::nullopt);

    // Removing the only non-ASCII character must drop the offset tables.
    line.remove_range(1, 2);
    EXPECT_EQ(line.to_string(), "hllo");
    EXPECT_EQ(line.char_at(1), U'l');
    EXPECT_EQ(line.check_invariants(), std::nullopt);
}

TEST(TextLine, InsertingNonAsciiIntoLongAsciiTextKeepsOffsetsRight) {
    // Long enough to span several offset blocks on both sides of the edit.
    TextLine line = make(std::string(300, 'a'));
    EXPECT_EQ(line.insert(130, "\U0001F600\u4E2D"), 2u);
    EXPECT_EQ(line.check_invariants(), std::nullopt);
    EXPECT_EQ(line.char_at(129), U'a');
    EXPECT_EQ(line.char_at(130), U'\U0001F600');
    EXPECT_EQ(line.char_at(131), U'\u4E2D');
    EXPECT_EQ(line.char_at(301), U'a');
}

TEST(TextLine, IllFormedInputBecomesReplacementCharacters) {
    TextLine line = make(
        "a\xFF"
        "b");
    EXPECT_EQ(line.to_string(),
              "a\uFFFD"
              "b");
    EXPECT_EQ(line.insert(3, "\xC3"), 1u);
    EXPECT_EQ(line.to_string(),
              "a\uFFFD"
              "b\uFFFD");
    EXPECT_EQ(line.check_invariants(), std::nullopt);
}

TEST(TextLine, CopiesAreIndependentSnapshots) {
    TextLine line = make("one\ntw\u00F6");
    const TextLine snapshot = line;
    line.insert(0, "zero\n");
    EXPECT_EQ(snapshot.to_string(), "one\ntw\u00F6");
    EXPECT_EQ(snapshot.line_count(), 2u);
    EXPECT_EQ(line.line_count(), 3u);
    EXPECT_FALSE(line == snapshot);
}

TEST(TextLine, CopyAndOriginalEditIndependently) {
    // Long enough for several chunks, so the two share most of them after the edits.
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "line \u00E9\u4E2D " + std::to_string(i) + "\n";
    TextLine original = TextLine::from_string(text);
    TextLine copy = original;
    EXPECT_TRUE(copy == original);
    original.insert(5, "A");
    copy.remove_range(text.size() / 2, text.size() / 2 + 3);
    copy.insert(0, "B\n");
    EXPECT_EQ(original.check_invariants(), std::nullopt);
    EXPECT_EQ(copy.check_invariants(), std::nullopt);
    EXPECT_EQ(original.text_range(0, 8), "line A\u00E9\u4E2D");
    EXPECT_EQ(copy.line_text(0), "B");
    EXPECT_EQ(copy.line_text(1), "line \u00E9\u4E2D 0");
    EXPECT_EQ(original.char_count(), utf8_char_count(text) + 1);
    EXPECT_EQ(copy.char_count(), utf8_char_count(text) - 1);
    EXPECT_FALSE(copy == original);
    // Undoing each edit by hand brings back equal texts, though their chunks now differ.
    original.remove_range(5, 6);
    EXPECT_TRUE(original == TextLine::from_string(text));
    EXPECT_EQ(original.to_string(), text);
}

// Keys typed at one place grow the chunk they end into room left after it, shared by every
// copy of the text: a copy typed into at the same place must get its own bytes, and neither may
// see the other's, nor an earlier copy either's.
TEST(TextLine, CopiesTypedIntoAtTheSamePlaceKeepTheirOwnKeys) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line \u00E9 " + std::to_string(i) + "\n";
    for (const std::size_t at : {std::size_t{0}, text.size() / 3, utf8_char_count(text)}) {
        SCOPED_TRACE("at " + std::to_string(at));
        TextLine line = TextLine::from_string(text);
        std::u32string model = to_u32(text);
        const auto type = [](TextLine& into, std::u32string& its_model, std::size_t pos,
                             std::u32string_view keys) {
            for (const char32_t key : keys) {
                ASSERT_EQ(into.insert(pos, to_utf8(std::u32string(1, key))), 1u);
                its_model.insert(pos++, 1, key);
            }
        };
        type(line, model, at, U"ab\u4E2D");
        const TextLine before = line;
        const std::u32string before_model = model;
        TextLine copy = line;
        std::u32string copy_model = model;
        type(line, model, at + 3, U"XY\nZ");
        type(copy, copy_model, at + 3, U"12\u00E93");
        type(line, model, at + 7, U"!");
        type(copy, copy_model, at + 7, U"4\n");
        using State = std::pair<const TextLine*, const std::u32string*>;
        for (const auto& [got, want] :
             {State{&line, &model}, State{&copy, &copy_model}, State{&before, &before_model}}) {
            ASSERT_EQ(got->check_invariants(), std::nullopt);
            EXPECT_EQ(got->to_string(), to_utf8(*want));
            EXPECT_EQ(got->char_count(), want->size());
        }
        // Typed on long enough, the keys fill the room and go on in new ones.
        const TextLine earlier = line;
        const std::u32string earlier_model = model;
        std::u32string many;
        for (int i = 0; i < 5000; ++i) many.push_back(U"ab \n\u00E9\U0001F600"[i % 6]);
        type(line, model, at + 8, many);
        ASSERT_EQ(line.check_invariants(), std::nullopt);
        EXPECT_EQ(line.to_string(), to_utf8(model));
        EXPECT_EQ(earlier.to_string(), to_utf8(earlier_model));
    }
}

TEST(TextLine, EveryEditTakesAFreshRevisionAndCopiesKeepIt) {
    TextLine line = make("ab");
    const TextLine copy = line;
    EXPECT_EQ(copy.revision(), line.revision());
    const std::uint64_t before = line.revision();
    line.insert(1, "x");
    EXPECT_NE(line.revision(), before);
    const std::uint64_t after_insert = line.revision();
    line.remove_range(0, 1);
    EXPECT_NE(line.revision(), after_insert);
    EXPECT_NE(line.revision(), before);
    // The copy kept its stamp; taking it back (as undo does) brings the stamp along.
    EXPECT_EQ(copy.revision(), before);
    line = copy;
    EXPECT_EQ(line.revision(), before);
    // A moved-from text may hold anything: it must not keep the stamp of what it held.
    TextLine moved = std::move(line);
    EXPECT_EQ(moved.revision(), before);
    EXPECT_NE(line.revision(), before);  // NOLINT(bugprone-use-after-move)
    // Equal content alone does not share a stamp.
    EXPECT_NE(make("ab").revision(), make("ab").revision());
}

TEST(TextLine, TextRangeClamps) {
    const TextLine line = make("a\u00E9\u4E2D");
    EXPECT_EQ(line.text_range(1, 3), "\u00E9\u4E2D");
    EXPECT_EQ(line.text_range(2, 99), "\u4E2D");
    EXPECT_EQ(line.text_range(3, 1), "");
}

struct LineQueryCase {
    std::string_view name, text;
    std::size_t pos, line, column, start, end;
};
constexpr LineQueryCase line_query_cases[] = {
    {"EmptyText", "", 0, 0, 0, 0, 0},
    {"FirstLineMiddle", "ab\ncd", 1, 0, 1, 0, 2},
    {"OnLineFeed", "ab\ncd", 2, 0, 2, 0, 2},
    {"AfterLineFeed", "ab\ncd", 3, 1, 0, 3, 5},
    {"AtEnd", "ab\ncd", 5, 1, 2, 3, 5},
    {"PastEndClamps", "ab\ncd", 9, 1, 2, 3, 5},
    {"EmptyLastLine", "ab\n", 3, 1, 0, 3, 3},
    {"EmptyMiddleLine", "a\n\nb", 2, 1, 0, 2, 2},
    {"NonAsciiColumnsAreCharacters", "\u00E9\u00E9\n\U0001F600x", 5, 1, 2, 3, 5},
};

TEST(TextLineLines, FindLineAndColumnOfPosition) {
    for (const LineQueryCase& c : line_query_cases) {
        SCOPED_TRACE(c.name);
        const TextLine line = make(c.text);
        EXPECT_EQ(line.line_of(c.pos), c.line);
        EXPECT_EQ(line.column_of(c.pos), c.column);
        EXPECT_EQ(line.line_start(c.pos), c.start);
        EXPECT_EQ(line.line_end(c.pos), c.end);
        EXPECT_EQ(line.position_of(c.line, c.column), std::min(c.pos, line.char_count()));
    }
}

TEST(TextLineLines, PositionOfClampsLineAndColumn) {
    const TextLine line = make("abc\nd\n\u00E9f");
    EXPECT_EQ(line.line_count(), 3u);
    EXPECT_EQ(line.position_of(1, 10), 5u);  // end of "d"
    EXPECT_EQ(line.position_of(7, 1), 7u);   // last line, column 1
    EXPECT_EQ(line.position_of(7, 99), 8u);
    EXPECT_EQ(line.line_text(2), "\u00E9f");
    EXPECT_EQ(line.line_text(9), "\u00E9f");
    EXPECT_EQ(line.line_length(0), 3u);
}

TEST(TextLineLines, ForEachLineGivesTextWithoutLineFeedAndCanStop) {
    const TextLine line = make("a\n\u00E9\u00E9\n\nlast");
    std::vector<std::string> seen;
    line.for_each_line(
        1, 99,
        [&](std::size_t index, std::size_t start, std::size_t length, std::string_view bytes) {
            seen.push_back(std::to_string(index) + "@" + std::to_string(start) + "+" +
                           std::to_string(length) + ":" + std::string(bytes));
        });
    EXPECT_EQ(seen, (std::vector<std::string>{"1@2+2:\u00E9\u00E9", "2@5+0:", "3@6+4:last"}));

    int calls = 0;
    line.for_each_line(
        0, 4, [&](std::size_t, std::size_t, std::size_t, std::string_view) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);
    calls = 0;
    line.for_each_line_extent(0, 4,
                              [&](std::size_t, std::size_t, std::size_t) { return ++calls < 3; });
    EXPECT_EQ(calls, 3);
}

// Both line walks against line_start/line_length, one search per line, on every range of lines.
// Long lines cross chunk boundaries in the small-chunk build (64-byte chunks), some of them
// with a chunk that holds no line feed at all.
struct LineWalkCase {
    std::string_view name;
    std::string text;
};

const LineWalkCase line_walk_cases[] = {
    {"Empty", ""},
    {"OnlyLineFeeds", "\n\n\n"},
    {"FinalLineFeedEndsWithAnEmptyLine", "ab\ncd\n"},
    {"MixedLengths", "a\n\u00E9\u00E9\n\nlast"},
    {"LongAsciiLinesSpanChunks",
     std::string(150, 'x') + "\n" + std::string(3, 'y') + "\n" + std::string(200, 'z')},
    {"LongNonAsciiLinesSpanChunks", "\u4E2D\n" + std::string(90, 'a') + "\u00E9\U0001F600" +
                                        std::string(70, 'b') + "\n\n" + std::string(64, 'c') +
                                        "\n"},
    // Short and long lines of one to four bytes a character, some inside a chunk of the small
    // build and some across two.
    {"ManyMixedLines",
     [] {
         const std::string_view pieces[] = {"a", "\u00E9", "\u4E2D", "\U0001F600"};
         std::string text;
         for (std::size_t i = 0; i < 40; ++i) {
             for (std::size_t k = 0; k < i * 7 % 23; ++k) text += pieces[(i + k) % 4];
             text += '\n';
         }
         return text;
     }()},
};

// A line longer than the limit comes without its bytes, and the walk goes on with the next line
// as if nothing had been skipped.
TEST(TextLineLines, ForEachLineUpToLeavesOutLongLines) {
    const std::string long_line(70000, 'x');
    const TextLine text = TextLine::from_string("ab\n" + long_line + "\ncd\n" + long_line);
    std::vector<std::optional<std::string>> seen;
    std::vector<std::size_t> starts;
    text.for_each_line_up_to(
        0, 4, 1000,
        [&](std::size_t, std::size_t start, std::size_t length,
            std::optional<std::string_view> bytes) {
            starts.push_back(start);
            EXPECT_EQ(length, text.line_length(starts.size() - 1));
            seen.push_back(bytes ? std::optional<std::string>(*bytes) : std::nullopt);
        });
    EXPECT_EQ(starts, (std::vector<std::size_t>{0, 3, 70004, 70007}));
    EXPECT_EQ(seen[0], "ab");
    EXPECT_EQ(seen[2], "cd");
    // 70,000 bytes span several chunks whatever their size: too long to assemble.
    EXPECT_EQ(seen[1], std::nullopt);
    EXPECT_EQ(seen[3], std::nullopt);
}

TEST(TextLineLines, WalksAgreeWithLineStartAndLength) {
    for (const LineWalkCase& c : line_walk_cases) {
        SCOPED_TRACE(c.name);
        const TextLine line = make(c.text);
        const std::size_t count = line.line_count();
        for (std::size_t first = 0; first <= count; ++first) {
            for (std::size_t last = first; last <= count + 1; ++last) {
                SCOPED_TRACE(std::to_string(first) + ".." + std::to_string(last));
                std::vector<std::size_t> extent;
                line.for_each_line_extent(
                    first, last, [&](std::size_t index, std::size_t start, std::size_t length) {
                        extent.insert(extent.end(), {index, start, length});
                    });
                std::vector<std::size_t> walked;
                line.for_each_line(first, last,
                                   [&](std::size_t index, std::size_t start, std::size_t length,
                                       std::string_view bytes) {
                                       walked.insert(walked.end(), {index, start, length});
                                       EXPECT_EQ(bytes, line.line_text(index));
                                   });
                std::vector<std::size_t> expected;
                for (std::size_t index = first; index < std::min(last, count); ++index) {
                    expected.insert(expected.end(),
                                    {index, line.position_of(index, 0), line.line_length(index)});
                }
                EXPECT_EQ(extent, expected);
                EXPECT_EQ(walked, expected);
                for (const std::size_t longer_than : {0, 3, 10, 64, 100}) {
                    std::vector<std::size_t> long_lines;
                    line.for_each_long_line(
                        first, last, longer_than, 1000,
                        [&](std::size_t index, std::size_t start, std::size_t length,
                            std::optional<std::string_view> bytes) {
                            long_lines.insert(long_lines.end(), {index, start, length});
                            EXPECT_EQ(bytes, line.line_text(index));
                        });
                    std::vector<std::size_t> expected_long;
                    for (std::size_t i = 0; i < expected.size(); i += 3) {
                        if (expected[i + 2] > longer_than) {
                            expected_long.insert(expected_long.end(), expected.begin() + i,
                                                 expected.begin() + i + 3);
                        }
                    }
                    EXPECT_EQ(long_lines, expected_long) << "longer than " << longer_than;
                }
            }
        }
    }
}

TEST(CharCursor, WalksBothWaysOverEveryUtf8Length) {
    const std::u32string chars = U"a\u00E9\u4E2D\U0001F600\nz";
    const TextLine line = make(to_utf8(chars));
    CharCursor cursor(line, 0);
    std::u32string forward;
    while (!cursor.at_end()) {
        forward.push_back(cursor.get());
        cursor.next();
    }
    EXPECT_EQ(forward, chars);
    EXPECT_EQ(cursor.pos(), chars.size());
    std::u32string backward;
    while (!cursor.at_start()) {
        backward.insert(backward.begin(), cursor.get_before());
        cursor.prev();
    }
    EXPECT_EQ(backward, chars);
    EXPECT_EQ(CharCursor(line, 99).pos(), chars.size());
}

TEST(ForEachChar, VisitsRangeWithPositionsAndStopsOnFalse) {
    const TextLine line = make("x\u00E9y\U0001F600");
    std::u32string seen;
    std::vector<std::size_t> positions;
    line.for_each_char(1, 10, [&](std::size_t pos, char32_t ch) {
        positions.push_back(pos);
        seen.push_back(ch);
    });
    EXPECT_EQ(seen, U"\u00E9y\U0001F600");
    EXPECT_EQ(positions, (std::vector<std::size_t>{1, 2, 3}));

    std::size_t visited = 0;
    line.for_each_char(0, 4, [&](std::size_t, char32_t ch) {
        ++visited;
        return ch != U'\u00E9';
    });
    EXPECT_EQ(visited, 2u);
}

TEST(ForEachChunk, ConcatenatesToTheRange) {
    const TextLine line = make("ab\u00E9cd");
    std::string joined;
    line.for_each_chunk(1, 4, [&](std::string_view piece) { joined += piece; });
    EXPECT_EQ(joined, "b\u00E9c");
}

TEST(ForEachChunk, StopsOnFalse) {
    const TextLine line = make(std::string(100000, 'x'));
    std::size_t pieces = 0;
    line.for_each_chunk(0, line.char_count(), [&](std::string_view) { return ++pieces < 2; });
    EXPECT_EQ(pieces, 2u);
}

// --- Builder ---

// Characters of every UTF-8 length, line feeds and carriage returns, about `bytes` long.
std::string mixed_text(std::size_t bytes, unsigned seed) {
    const std::string_view pieces[] = {"a", "b ", "\n", "\r\n", "\u00E9", "\u4E2D", "\U0001F600"};
    std::mt19937 rng(seed);
    std::string out;
    while (out.size() < bytes) out += pieces[rng() % std::size(pieces)];
    return out;
}

// Feeds text to a builder in pieces of `step` bytes (0: random sizes up to 5000).
std::optional<TextLine> build(std::string_view text, std::size_t step, bool& refused) {
    TextLine::Builder builder;
    std::mt19937 rng(7);
    refused = false;
    while (!text.empty()) {
        const std::size_t n = std::min(text.size(), step != 0 ? step : 1 + rng() % 5000);
        if (!builder.append(text.substr(0, n))) refused = true;
        text.remove_prefix(n);
    }
    return std::move(builder).finish();
}

constexpr std::size_t builder_steps[] = {1, 2, 3, 5, 4096, 0, 1 << 20};

// Byte-at-a-time pieces split every character at every chunk edge; the result must be the text
// from_string builds from the whole string, with every invariant.
TEST(TextLineBuilder, BuildsTheTextWhateverThePieces) {
    const std::string texts[] = {
        "", "a", "\U0001F600", std::string(50000, 'x'), mixed_text(300, 1), mixed_text(40000, 2)};
    for (const std::string& text : texts) {
        for (const std::size_t step : builder_steps) {
            SCOPED_TRACE(std::to_string(text.size()) + " bytes, step " + std::to_string(step));
            bool refused = false;
            const std::optional<TextLine> built = build(text, step, refused);
            ASSERT_TRUE(built);
            EXPECT_FALSE(refused);
            ASSERT_EQ(built->check_invariants(), std::nullopt);
            EXPECT_EQ(built->to_string(), text);
            EXPECT_TRUE(*built == make(text));
            EXPECT_EQ(built->line_count(), make(text).line_count());
        }
    }
}

// A reader that reads into the builder's own room, in sizes that cut characters, across the
// builder's first mappings (the bytes waiting for their chunk move to each new one).
TEST(TextLineBuilder, BuildsWhatIsReadIntoItsRoom) {
    const std::string text = mixed_text(std::size_t{3} << 19, 4);
    TextLine::Builder builder;
    const std::size_t wants[] = {1, 7, 4096, 65537, std::size_t{1} << 20};
    std::size_t at = 0;
    for (std::size_t i = 0; at < text.size(); ++i) {
        const std::span<char> room = builder.room(wants[i % std::size(wants)]);
        ASSERT_FALSE(room.empty());
        const std::size_t n = std::min(room.size(), text.size() - at);
        std::copy_n(text.data() + at, n, room.data());
        ASSERT_TRUE(builder.filled(n));
        at += n;
    }
    const std::optional<TextLine> built = std::move(builder).finish();
    ASSERT_TRUE(built);
    ASSERT_EQ(built->check_invariants(), std::nullopt);
    EXPECT_EQ(built->to_string(), text);
    EXPECT_TRUE(*built == make(text));
}

// A builder for the bytes between each cut and the next, each after the first made to continue
// the one before, then joined in order: what a reader of several parts of a file at once does.
std::optional<TextLine> build_in_parts(std::string_view text, std::vector<std::size_t> cuts) {
    cuts.push_back(text.size());
    TextLine::Builder first;
    (void)first.append(text.substr(0, cuts.front()));
    std::vector<TextLine::Builder> later;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        later.push_back(TextLine::Builder::continuing());
        (void)later.back().append(text.substr(cuts[i], cuts[i + 1] - cuts[i]));
    }
    for (TextLine::Builder& part : later) (void)first.append(std::move(part));  // finish() tells
    return std::move(first).finish();
}

// Cut anywhere (inside characters, at and around chunk edges, leaving either part too short for
// a chunk), the joined parts are the whole text with every invariant.
TEST(TextLineBuilder, PartsBuiltApartJoinIntoTheWholeText) {
    const std::string text = mixed_text(40000, 5);
    const TextLine whole = make(text);
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 0; cut < 200; ++cut) cuts.push_back(cut);
    for (std::size_t cut = 12270; cut < 12300; ++cut) cuts.push_back(cut);
    for (std::size_t cut = text.size() - 100; cut <= text.size(); ++cut) cuts.push_back(cut);
    std::mt19937 rng(11);
    for (int i = 0; i < 50; ++i) cuts.push_back(rng() % text.size());
    for (const std::size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::optional<TextLine> built = build_in_parts(text, {cut});
        ASSERT_TRUE(built);
        ASSERT_EQ(built->check_invariants(), std::nullopt);
        EXPECT_TRUE(*built == whole);
    }
    // Three parts, the middle one from nothing to a few characters long (inside one character,
    // too short for a chunk) or long.
    for (const std::size_t length : {0, 1, 2, 3, 5, 9, 700, 12289}) {
        for (int i = 0; i < 20; ++i) {
            const std::size_t cut = rng() % (text.size() - length);
            SCOPED_TRACE("cuts at " + std::to_string(cut) + " and " + std::to_string(length));
            const std::optional<TextLine> built = build_in_parts(text, {cut, cut + length});
            ASSERT_TRUE(built);
            ASSERT_EQ(built->check_invariants(), std::nullopt);
            EXPECT_TRUE(*built == whole);
        }
    }
}

struct IllFormedCase {
    std::string_view name;
    std::string_view bytes;
};

constexpr IllFormedCase ill_formed_cases[] = {
    {"LoneContinuation", "\x80"},
    {"InvalidByte", "\xFF"},
    {"Overlong", "\xC0\xAF"},
    {"Surrogate", "\xED\xA0\x80"},
    {"AboveMaximum", "\xF4\x90\x80\x80"},
    {"MissingContinuation", "\xE4\xB8z"},
    {"ContinuationAfterWholeCharacter", "\xF0\x9F\x98\x80\x80"},
    {"CutOffAtTheEnd", "\xF0\x9F\x98"},
};

// One ill-formed sequence anywhere, on either side of any chunk edge, refuses the whole text;
// in text that is otherwise pure ASCII too, where a lone lead byte still counts as a character.
TEST(TextLineBuilder, RefusesAnyIllFormedSequence) {
    std::string ascii;
    while (ascii.size() < 14000) ascii += "int x = 1;\n";
    for (const std::string& good : {mixed_text(14000, 3), ascii}) {
        std::vector<std::size_t> places;
        for (std::size_t at = 0; at < 70; ++at) places.push_back(at);
        for (std::size_t at = 12270; at < 12300; ++at) places.push_back(at);
        places.push_back(good.size());
        for (const IllFormedCase& c : ill_formed_cases) {
            for (std::size_t at : places) {
                // Moved to a character start, so that only the inserted bytes are ill-formed.
                while (at < good.size() && (static_cast<unsigned char>(good[at]) & 0xC0) == 0x80)
                    ++at;
                if (c.name == "CutOffAtTheEnd" && at != good.size()) continue;
                const std::string text =
                    good.substr(0, at) + std::string(c.bytes) + good.substr(at);
                for (const std::size_t step : {std::size_t{1}, std::size_t{4096}}) {
                    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at) + ", step " +
                                 std::to_string(step));
                    bool refused = false;
                    EXPECT_FALSE(build(text, step, refused).has_value());
                }
                // Built in two parts, with the bad bytes in either part or cut by the seam.
                for (const std::size_t cut : {at, at + 1, text.size() / 2}) {
                    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at) +
                                 ", parts cut at " + std::to_string(cut));
                    EXPECT_FALSE(build_in_parts(text, {std::min(cut, text.size())}).has_value());
                }
            }
        }
    }
}

// The bytes where the rules of UTF-8 change: the edges of every range a lead or its next byte
// may take.
constexpr unsigned char edges[] = {'a',  '\n', 0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                   0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF,
                                   0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF7, 0xF8, 0xFF};
// The first and last character of each length.
constexpr std::string_view whole[] = {"a",      "\n",     "\u0080", "\u07FF",     "\u0800",
                                      "\uD7FF", "\uE000", "\uFFFF", "\U00010000", "\U0010FFFF"};

// The builder's word-wise check against the byte-wise one, on short strings drawn from the
// edges, so that every rule meets every place in a word and across two words.
TEST(TextLineBuilder, ChecksAsTheByteWiseValidatorDoes) {
    std::mt19937 rng(13);
    std::size_t valid = 0;
    for (int i = 0; i < 20000; ++i) {
        // Mostly whole characters (the first and last of each length), so that both verdicts
        // come up often.
        std::string bytes;
        const std::size_t length = 1 + rng() % 24;
        while (bytes.size() < length) {
            if (rng() % 3 == 0) {
                bytes += static_cast<char>(edges[rng() % std::size(edges)]);
            } else {
                bytes += whole[rng() % std::size(whole)];
            }
        }
        SCOPED_TRACE(testing::PrintToString(bytes));
        TextLine::Builder builder;
        (void)builder.append(bytes);
        const std::optional<TextLine> built = std::move(builder).finish();
        ASSERT_EQ(built.has_value(), is_valid_utf8(bytes));
        if (built) {
            ++valid;
            ASSERT_EQ(built->check_invariants(), std::nullopt);
        }
    }
    EXPECT_GT(valid, 1000u);
    EXPECT_LT(valid, 19000u);
}

// Valid text of every length of character and line feeds, with now and then an ASCII run longer
// than a vector step. At least `bytes` long.
std::string scan_text(std::size_t bytes, std::mt19937& rng) {
    std::string out;
    while (out.size() < bytes) {
        if (rng() % 40 == 0) {
            out += std::string(64 + rng() % 80, 'x');
        } else {
            out += whole[rng() % std::size(whole)];
        }
    }
    return out;
}

// The vector scan finds what the word-wise scan finds: the same verdict (the byte-wise
// validator's) on any bytes and, on valid bytes, the same characters, line feeds and marks.
testing::AssertionResult scans_agree(std::string_view bytes) {
    for (const bool check : {true, false}) {
        const detail::ChunkScan words = detail::scan_chunk(bytes, check, false);
        if (check && words.valid != is_valid_utf8(bytes))
            return testing::AssertionFailure() << "the word-wise verdict is wrong";
        // Unchecked scans are for valid bytes only.
        if (!check && !is_valid_utf8(bytes)) continue;
        const detail::ChunkScan vector = detail::scan_chunk(bytes, check, true);
        if (vector.valid != words.valid)
            return testing::AssertionFailure() << "verdict " << vector.valid << ", check " << check;
        if (words.valid && vector != words)
            return testing::AssertionFailure() << "tables differ, check " << check;
    }
    return testing::AssertionSuccess();
}

// Every kind of ill-formed sequence at every place in a vector step, across steps and at the end
// of a chunk: valid text cut at every start and length around the steps, then with one byte or
// two bytes near each other overwritten by edges.
TEST(ChunkScan, VectorScanAgreesWithWordScan) {
    if (!detail::has_vector_scan()) GTEST_SKIP() << "this processor scans word-wise only";
    const std::size_t capacity = detail::chunk_capacity();
    std::mt19937 rng(17);
    for (int round = 0; round < 3; ++round) {
        const std::string text = scan_text(400, rng);
        for (std::size_t start = 0; start < 64; ++start) {
            for (std::size_t length = 0; length <= std::min(capacity, std::size_t{260}); ++length) {
                const std::string_view bytes = std::string_view(text).substr(start, length);
                ASSERT_TRUE(scans_agree(bytes)) << testing::PrintToString(std::string(bytes));
            }
        }
        const std::string valid = text.substr(0, std::min(capacity, std::size_t{200}));
        for (std::size_t at = 0; at < valid.size(); ++at) {
            for (const unsigned char edge : edges) {
                std::string bytes = valid;
                bytes[at] = static_cast<char>(edge);
                ASSERT_TRUE(scans_agree(bytes)) << testing::PrintToString(bytes);
                const std::size_t second = at + 1 + rng() % 3;
                if (second < bytes.size())
                    bytes[second] = static_cast<char>(edges[rng() % std::size(edges)]);
                ASSERT_TRUE(scans_agree(bytes)) << testing::PrintToString(bytes);
            }
        }
    }
    // Full chunks, with the tables at their largest, broken near their end.
    std::string mixed = scan_text(capacity + 1, rng);
    std::size_t cut = capacity;
    while ((static_cast<unsigned char>(mixed[cut]) & 0xC0) == 0x80) --cut;
    mixed.resize(cut);
    mixed.resize(capacity, 'x');
    std::string longest;
    while (longest.size() + 4 <= capacity) longest += "\U0001F600";
    for (const std::string& full : {mixed, std::string(capacity, '\n'), longest}) {
        ASSERT_TRUE(scans_agree(full));
        for (std::size_t at = full.size() - std::min(full.size(), std::size_t{70});
             at < full.size(); ++at) {
            for (const int edge : {0x0A, 0x80, 0xC1, 0xE0, 0xED, 0xF0, 0xF4, 0xF5}) {
                std::string bytes = full;
                bytes[at] = static_cast<char>(edge);
                ASSERT_TRUE(scans_agree(bytes)) << "byte " << at << " made " << edge;
            }
        }
    }
}

// A reader stops at the first refusal: it must come before the end of a long text, and every
// later piece is refused too.
TEST(TextLineBuilder, RefusesEarlyAndForGood) {
    TextLine::Builder builder;
    ASSERT_TRUE(builder.append("ok \xC3"));
    bool refused = false;
    for (int i = 0; i < 100 && !refused; ++i) refused = !builder.append(std::string(1000, 'z'));
    EXPECT_TRUE(refused);
    EXPECT_FALSE(builder.append("fine"));
    EXPECT_FALSE(std::move(builder).finish().has_value());
}

// A copy with one edit shares all but the path to the edit: == skips what both hold at the same
// offset and must still find a difference at either end or in the middle, and see equality when
// the edit wrote back the same text (an empty replacement below: the original's characters).
struct EqualityCase {
    std::string_view name;
    std::size_t start, end;
    std::string_view replacement;
    bool equal;
};
constexpr EqualityCase equality_cases[] = {
    {"SameLengthChangeAtStart", 0, 1, "#", false},
    {"SameLengthChangeInTheMiddle", 30000, 30001, "#", false},
    {"SameLengthChangeAtEnd", 59999, 60000, "#", false},
    {"SameBytesOtherCharacters", 100, 102, "\u00E9", false},
    {"RewrittenWithTheSameText", 20000, 20005, "", true},
    {"LongRangeRewrittenWithTheSameText", 5000, 45000, "", true},
};

TEST(TextLine, EqualityOfCopiesEditedApart) {
    std::string text;
    for (int i = 0; i < 12000; ++i) text += "oooo\n";
    const TextLine original = TextLine::from_string(text);
    for (const EqualityCase& c : equality_cases) {
        SCOPED_TRACE(c.name);
        TextLine copy = original;
        std::string replacement(c.replacement);
        if (c.equal && replacement.empty()) replacement = text.substr(c.start, c.end - c.start);
        copy.replace_range(c.start, c.end, replacement);
        EXPECT_EQ(copy == original, c.equal);
        EXPECT_EQ(original == copy, c.equal);
        EXPECT_EQ(copy == TextLine::from_string(copy.to_string()), true);
        EXPECT_EQ(original.to_string(), text);
    }
}

// Characters added at the start and as many removed at the end of a uniform text: the same
// text, with everything shared shifted against the original. A chunk boundary inside a shared
// subtree then meets that subtree's start in the other text; == must not skip it from there.
TEST(TextLine, EqualityOfCopiesWithTheSharedPartShifted) {
    const std::string text(60000, 'o');
    const TextLine original = TextLine::from_string(text);
    for (std::size_t shift = 1; shift <= 100; ++shift) {
        SCOPED_TRACE("shift " + std::to_string(shift));
        TextLine copy = original;
        copy.insert(0, std::string(shift, 'o'));
        copy.remove_range(text.size(), text.size() + shift);
        EXPECT_TRUE(copy == original);
        copy.replace_range(text.size() - 1, text.size(), "x");
        EXPECT_FALSE(copy == original);
    }
}

struct SkipCase {
    std::string_view name, text;
    std::size_t from, to;
    bool moved;
};
constexpr SkipCase skip_forward_cases[] = {
    {"SpacesThenWord", "  foo_bar(x)", 0, 5, true},
    {"UnderscoreIsOther", "  foo_bar(x)", 5, 6, true},
    {"WordAfterUnderscore", "  foo_bar(x)", 6, 9, true},
    {"PunctuationRun", "a->b", 1, 3, true},
    {"AtEnd", "ab", 2, 2, false},
    {"TrailingSpaces", "ab  ", 2, 4, false},
    {"AccentedLettersAreWord", "h\u00E9llo w\u00F6rld", 0, 5, true},
    {"DigitsJoinLetters", "abc123+", 0, 6, true},
    {"NoBreakSpaceSeparates", "ab\u00A0cd", 0, 2, true},
    {"LineFeedIsWhitespace", "ab\n\ncd", 2, 6, true},
    {"FractionIsWord", "x\u00BD!", 0, 2, true},
    {"EmojiIsOther", "\U0001F600\U0001F600a", 0, 2, true},
};

// One edit in the middle of a large text changes a few chunks, not everything after it: what
// caches catch up from stays small wherever the edit lands.
TEST(TextLine, ChangedRangeOfOneEditIsLocal) {
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "line " + std::to_string(i % 97) + "\n";
    const TextLine before = TextLine::from_string(text);
    TextLine after = before;
    const std::size_t middle = before.char_count() / 2;
    after.insert(middle, "typed");
    const std::optional<TextLine::Change> change = TextLine::changed_range(before, after);
    ASSERT_TRUE(change);
    EXPECT_LE(change->start, middle);
    EXPECT_GE(change->after_end, middle + 5);
    EXPECT_EQ(change->after_end - change->before_end, 5u);
    EXPECT_LT(change->after_end - change->start, 100000u);
    EXPECT_EQ(TextLine::changed_range(before, before), std::nullopt);
    EXPECT_EQ(TextLine::changed_range(after, TextLine(after)), std::nullopt);
}

// A text edited from another knows exactly what its last edits changed, in both directions
// (undo goes back to a state the current one was edited from), whatever chunks they rebuilt.
TEST(TextLine, ChangedRangeOfRecentEditsIsExact) {
    using Change = TextLine::Change;
    struct Case {
        const char* name;
        std::function<void(TextLine&)> edit;
        std::optional<Change> change;
    };
    const std::size_t typed = TextLine::kept_edits + 3;
    const std::vector<Case> cases = {
        {"Insertion", [](TextLine& t) { t.insert(5000, "xy\n"); }, Change{5000, 5000, 5003}},
        {"Removal", [](TextLine& t) { t.remove_range(100, 130); }, Change{100, 130, 100}},
        {"Replacement", [](TextLine& t) { t.replace_range(7, 9, "\u00E9"); }, Change{7, 9, 8}},
        {"TypingMoreThanKept",
         [typed](TextLine& t) {
             for (std::size_t i = 0; i < typed; ++i) t.insert(4000 + i, "a");
         },
         Change{4000, 4000, 4000 + typed}},
        {"TwoPlaces",
         [](TextLine& t) {
             t.insert(9000, "late");
             t.remove_range(10, 20);
         },
         Change{10, 9000, 8994}},
        {"CancelledOut",
         [](TextLine& t) {
             t.insert(300, "abc");
             t.remove_range(300, 303);
         },
         std::nullopt},
    };
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "word " + std::to_string(i) + "\n";
    const TextLine before = TextLine::from_string(text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextLine after = before;
        c.edit(after);
        EXPECT_EQ(TextLine::changed_range(before, after), c.change);
        const std::optional<Change> back = TextLine::changed_range(after, before);
        if (c.change) {
            EXPECT_EQ(back, (Change{c.change->start, c.change->after_end, c.change->before_end}));
        } else {
            EXPECT_EQ(back, std::nullopt);
        }
    }
}

TEST(SkipForward, CrossesOneRun) {
    for (const SkipCase& c : skip_forward_cases) {
        SCOPED_TRACE(c.name);
        const TextLine line = make(c.text);
        std::size_t pos = c.from;
        EXPECT_EQ(skip_forward(line, pos), c.moved);
        EXPECT_EQ(pos, c.to);
    }
}

constexpr SkipCase skip_backward_cases[] = {
    {"TrailingSpaceThenWord", "foo bar ", 8, 4, true},
    {"ReachesZeroInsideRun", "foo bar ", 4, 0, true},
    {"FirstStepReachesZero", "ab", 1, 0, false},
    {"AtZero", "ab", 0, 0, false},
    {"WhitespaceDownToZero", "  ab", 2, 0, false},
    {"StopsAtRunStart", " ab", 3, 1, true},
    {"UnderscoreIsOther", "foo_bar", 7, 4, true},
    {"PunctuationRun", "x->", 3, 1, true},
    {"IdeographicSpaceSeparates", "ab\u3000\u4E2D\u6587", 5, 3, true},
    {"LineFeedsCrossedWithWord", "ab\n\ncd", 4, 0, true},
};

TEST(SkipBackward, CrossesOneRun) {
    for (const SkipCase& c : skip_backward_cases) {
        SCOPED_TRACE(c.name);
        const TextLine line = make(c.text);
        std::size_t pos = c.from;
        EXPECT_EQ(skip_backward(line, pos), c.moved);
        EXPECT_EQ(pos, c.to);
    }
}

// --- Model test: random edits against a std::u32string ---

std::size_t model_line_start(const std::u32string& m, std::size_t pos) {
    const std::size_t lf = m.rfind(U'\n', pos == 0 ? 0 : pos - 1);
    return (pos == 0 || lf == std::u32string::npos) ? 0 : lf + 1;
}

void expect_matches_model(const TextLine& line, const std::u32string& model, std::mt19937& rng) {
    ASSERT_EQ(line.check_invariants(), std::nullopt);
    ASSERT_EQ(line.to_string(), to_utf8(model));
    ASSERT_EQ(line.char_count(), model.size());
    const auto lines = static_cast<std::size_t>(std::count(model.begin(), model.end(), U'\n')) + 1;
    ASSERT_EQ(line.line_count(), lines);
    for (int probe = 0; probe < 8; ++probe) {
        const std::size_t pos = rng() % (model.size() + 1);
        SCOPED_TRACE("pos " + std::to_string(pos));
        if (pos < model.size()) {
            ASSERT_EQ(line.char_at(pos), model[pos]);
        }
        const std::size_t start = model_line_start(model, pos);
        const std::size_t end = std::min(model.find(U'\n', pos), model.size());
        const auto line_index = static_cast<std::size_t>(
            std::count(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(pos), U'\n'));
        ASSERT_EQ(line.line_start(pos), start);
        ASSERT_EQ(line.line_end(pos), end);
        ASSERT_EQ(line.line_of(pos), line_index);
        ASSERT_EQ(line.column_of(pos), pos - start);
        ASSERT_EQ(line.position_of(line_index, pos - start), pos);
        ASSERT_EQ(line.line_text(line_index), to_utf8(model.substr(start, end - start)));
        const std::size_t to = pos + rng() % 20;
        ASSERT_EQ(line.text_range(pos, to), to_utf8(model.substr(pos, to - pos)));
        std::string pieces;
        line.for_each_chunk(pos, to, [&](std::string_view piece) { pieces += piece; });
        ASSERT_EQ(pieces, to_utf8(model.substr(pos, to - pos)));
    }
}

// The walks that cross chunk boundaries: every line, every character both ways.
void expect_walks_match_model(const TextLine& line, const std::u32string& model) {
    std::vector<std::string> lines;
    std::vector<std::size_t> extents;  // start, length of every line
    std::size_t start = 0;
    for (std::size_t at = 0; at <= model.size(); ++at) {
        if (at == model.size() || model[at] == U'\n') {
            lines.push_back(to_utf8(model.substr(start, at - start)));
            extents.insert(extents.end(), {start, at - start});
            start = at + 1;
        }
    }
    std::vector<std::string> walked;
    std::size_t expected_start = 0;
    line.for_each_line(
        0, line.line_count(),
        [&](std::size_t index, std::size_t line_start, std::size_t length, std::string_view bytes) {
            EXPECT_EQ(index, walked.size());
            EXPECT_EQ(line_start, expected_start);
            EXPECT_EQ(length, utf8_char_count(bytes));
            expected_start += length + 1;
            walked.emplace_back(bytes);
        });
    ASSERT_EQ(walked, lines);
    std::vector<std::size_t> walked_extents;
    line.for_each_line_extent(0, line.line_count(),
                              [&](std::size_t index, std::size_t line_start, std::size_t length) {
                                  EXPECT_EQ(index, walked_extents.size() / 2);
                                  walked_extents.insert(walked_extents.end(), {line_start, length});
                              });
    ASSERT_EQ(walked_extents, extents);
    std::u32string forward;
    line.for_each_char(0, model.size(), [&](std::size_t, char32_t ch) { forward.push_back(ch); });
    ASSERT_EQ(forward, model);
    std::u32string backward;
    for (CharCursor cursor(line, model.size()); !cursor.at_start(); cursor.prev())
        backward.push_back(cursor.get_before());
    ASSERT_EQ(backward, std::u32string(model.rbegin(), model.rend()));
}

// A copy taken earlier, with what it must still hold.
struct Snapshot {
    TextLine text;
    std::u32string model;
    std::uint64_t revision;
};

void expect_snapshots_unchanged(const std::vector<Snapshot>& snapshots) {
    for (const Snapshot& snapshot : snapshots) {
        ASSERT_EQ(snapshot.text.check_invariants(), std::nullopt);
        ASSERT_EQ(snapshot.text.to_string(), to_utf8(snapshot.model));
        ASSERT_EQ(snapshot.text.revision(), snapshot.revision);
    }
}

// What changed_range says of two states must hold of their models: equal outside the range.
void expect_change_fits(const TextLine& before, const std::u32string& before_model,
                        const TextLine& after, const std::u32string& after_model) {
    const std::optional<TextLine::Change> change = TextLine::changed_range(before, after);
    if (!change) {
        ASSERT_EQ(before_model, after_model) << "no change reported";
        return;
    }
    ASSERT_LE(change->start, change->before_end);
    ASSERT_LE(change->start, change->after_end);
    ASSERT_LE(change->before_end, before_model.size());
    ASSERT_LE(change->after_end, after_model.size());
    ASSERT_EQ(before_model.substr(0, change->start), after_model.substr(0, change->start));
    ASSERT_EQ(before_model.substr(change->before_end), after_model.substr(change->after_end));
}

TEST(TextLineModel, RandomEditsMatchACodePointString) {
    // Every UTF-8 length, line feeds and whitespace, so edits cross blocks, lines and tables.
    constexpr char32_t alphabet[] = {U'a',      U'b',      U' ',          U'\n',     U'_',
                                     U'\u00E9', U'\u4E2D', U'\U0001F600', U'\u3000', U'7'};
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::u32string model;
        TextLine line;
        // Some seeds stay pure ASCII for a while to exercise the table-free state.
        const std::size_t alphabet_size = seed % 4 == 0 ? 4 : std::size(alphabet);

        std::size_t last = 0;
        // Copies taken along the way must keep their text while the original is edited.
        std::vector<Snapshot> snapshots;
        for (int step = 0; step < 300; ++step) {
            if (step % 40 == 20) snapshots.push_back({line, model, line.revision()});
            // Going back to an earlier copy and editing on from there, as undo then typing
            // does: the edits now copy paths out of nodes that newer copies share.
            if (step % 70 == 69 && !snapshots.empty()) {
                const Snapshot& back = snapshots[rng() % snapshots.size()];
                line = back.text;
                model = back.model;
                last = 0;
            }
            SCOPED_TRACE("step " + std::to_string(step));
            // Half the edits near the previous one, as typing and deleting do.
            std::size_t pos = rng() % (model.size() + 1);
            if (rng() % 2 == 0)
                pos = std::min(last + rng() % 7 - std::min<std::size_t>(last, 3), model.size());
            last = pos;
            const TextLine previous = line;
            const std::u32string previous_model = model;
            std::u32string piece;
            const std::size_t piece_length = rng() % (rng() % 8 == 0 ? 150 : 6);
            for (std::size_t i = 0; i < piece_length; ++i)
                piece.push_back(alphabet[rng() % alphabet_size]);
            const std::size_t end = pos + rng() % (model.size() - pos + 1) % 40;
            switch (model.size() > 600 ? 1 : rng() % 3) {
                case 0:
                    ASSERT_EQ(line.insert(pos, to_utf8(piece)), piece.size());
                    model.insert(pos, piece);
                    break;
                case 1:
                    line.remove_range(pos, end);
                    model.erase(pos, end - pos);
                    break;
                default:
                    ASSERT_EQ(line.replace_range(pos, end, to_utf8(piece)), piece.size());
                    model.replace(pos, end - pos, piece);
                    break;
            }
            expect_matches_model(line, model, rng);
            expect_change_fits(previous, previous_model, line, model);
            if (step % 10 == 0) expect_walks_match_model(line, model);
            if (HasFatalFailure()) return;
        }
        expect_walks_match_model(line, model);
        expect_snapshots_unchanged(snapshots);
        if (HasFatalFailure()) return;
        // Copies share most of their trees with the text: equal exactly when the models are.
        for (const Snapshot& snapshot : snapshots) {
            EXPECT_EQ(snapshot.text == line, snapshot.model == model);
            expect_change_fits(snapshot.text, snapshot.model, line, model);
            expect_change_fits(line, model, snapshot.text, snapshot.model);
        }
        // A text built at once has other chunk boundaries than the edited one: same content.
        EXPECT_TRUE(TextLine::from_string(line.to_string()) == line);
        if (!model.empty()) {
            std::u32string changed = model;
            changed.back() = changed.back() == U'a' ? U'b' : U'a';
            EXPECT_FALSE(TextLine::from_string(to_utf8(changed)) == line);
        }
    }
}

// A text read in bulk, edited all over as undo steps spread over a file are: an edit inside one
// of its chunks leaves the bytes on either side where they are. Every state must hold its text,
// and so must the copies taken before later edits cut the same chunks again.
TEST(TextLineModel, EditsSpreadOverATextReadInBulk) {
    constexpr char32_t alphabet[] = {U'a', U' ', U'\n', U'\u00E9', U'\u4E2D', U'\U0001F600'};
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::u32string model;
        // Pure ASCII (no character marks) on odd seeds.
        const std::size_t alphabet_size = seed % 2 == 1 ? 3 : std::size(alphabet);
        while (model.size() < 30000) model.push_back(alphabet[rng() % alphabet_size]);
        bool refused = false;
        std::optional<TextLine> built = build(to_utf8(model), 0, refused);
        ASSERT_TRUE(built && !refused);
        TextLine line = std::move(*built);
        std::vector<Snapshot> snapshots;
        for (int step = 0; step < 300; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            if (step % 50 == 0) snapshots.push_back({line, model, line.revision()});
            const std::size_t pos = rng() % (model.size() + 1);
            const std::size_t end = pos + rng() % (model.size() - pos + 1) % 30;
            std::u32string piece;
            for (std::size_t i = rng() % (step % 25 == 0 ? 5000 : 8); i > 0; --i)
                piece.push_back(alphabet[rng() % alphabet_size]);
            ASSERT_EQ(line.replace_range(pos, end, to_utf8(piece)), piece.size());
            model.replace(pos, end - pos, piece);
            if (step % 50 == 0) {
                expect_matches_model(line, model, rng);
            } else if (step % 5 == 0) {
                ASSERT_EQ(line.check_invariants(), std::nullopt);
                ASSERT_EQ(line.char_count(), model.size());
            }
            if (HasFatalFailure()) return;
        }
        expect_matches_model(line, model, rng);
        expect_walks_match_model(line, model);
        expect_snapshots_unchanged(snapshots);
        if (HasFatalFailure()) return;
    }
}

// Every character's bracket partner in the model, found with a stack of open brackets per kind.
std::vector<std::optional<std::size_t>> model_partners(const std::u32string& model) {
    std::vector<std::optional<std::size_t>> partners(model.size());
    const std::u32string opens = U"([{";
    const std::u32string closes = U")]}";
    std::vector<std::size_t> open[3];
    for (std::size_t i = 0; i < model.size(); ++i) {
        if (const std::size_t kind = opens.find(model[i]); kind != std::u32string::npos) {
            open[kind].push_back(i);
        } else if (const std::size_t k = closes.find(model[i]);
                   k != std::u32string::npos && !open[k].empty()) {
            partners[i] = open[k].back();
            partners[open[k].back()] = i;
            open[k].pop_back();
        }
    }
    return partners;
}

// Brackets of every kind among characters of every UTF-8 length, edited at random, with copies
// taken along the way whose trees share the parts a search already measured: the partner of
// every bracket, far or near or missing, must be the model's, in the text and in every copy.
TEST(TextLineModel, BracketPartnersMatchTheModel) {
    constexpr char32_t alphabet[] = {U'(', U')', U'[',  U']',      U'{',
                                     U'}', U'a', U'\n', U'\u00E9', U'\U0001F600'};
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        // Mostly letters, so that partners lie many chunks away; some seeds mostly brackets.
        const std::size_t letters = seed % 3 == 0 ? 1 : 12;
        const auto draw = [&] {
            const std::size_t at = rng() % (std::size(alphabet) + letters);
            return at < std::size(alphabet) ? alphabet[at] : U'a';
        };
        std::u32string model;
        for (int i = 0; i < 30'000; ++i) model.push_back(draw());
        TextLine line = make(to_utf8(model));
        std::vector<Snapshot> snapshots;
        const auto expect_partners = [&rng](const TextLine& text, const std::u32string& chars,
                                            std::size_t probes) {
            const std::vector<std::optional<std::size_t>> expected = model_partners(chars);
            for (std::size_t probe = 0; probe < probes; ++probe) {
                const std::size_t at = probes >= chars.size() ? probe : rng() % (chars.size() + 1);
                ASSERT_EQ(text.bracket_partner(at), at < chars.size() ? expected[at] : std::nullopt)
                    << "at " << at;
            }
        };
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            if (step % 10 == 5) snapshots.push_back({line, model, line.revision()});
            const std::size_t pos = rng() % (model.size() + 1);
            const std::size_t end = pos + rng() % (model.size() - pos + 1) % 50;
            std::u32string piece;
            for (std::size_t i = rng() % 8; i > 0; --i) piece.push_back(draw());
            line.replace_range(pos, end, to_utf8(piece));
            model.replace(pos, end - pos, piece);
            expect_partners(line, model, step % 10 == 0 ? model.size() : 300);
            if (HasFatalFailure()) return;
        }
        for (const Snapshot& snapshot : snapshots) {
            expect_partners(snapshot.text, snapshot.model, snapshot.model.size());
            if (HasFatalFailure()) return;
        }
    }
}

// Words of every length, up to thousands of characters that span many chunks and, with small
// chunks, many levels of the tree, among characters of every UTF-8 length, edited at random with
// copies taken along the way: the word around every position probed is the one a walk over the
// model's characters finds, in the text and in every copy.
TEST(TextLineModel, WordsAndSpaceFreeRunsMatchTheModel) {
    constexpr char32_t word_chars[] = {U'a', U'Z', U'7', U'_', U'\u00E9', U'\u4E2D', U'\U00010400'};
    constexpr char32_t other_chars[] = {U' ', U'\n', U'-', U'\u20AC', U'\U0001F600', U'\u3002'};
    for (const char32_t c : word_chars) ASSERT_TRUE(is_word_char(c)) << static_cast<unsigned>(c);
    for (const char32_t c : other_chars) ASSERT_FALSE(is_word_char(c)) << static_cast<unsigned>(c);
    const auto model_word = [](const std::u32string& chars, std::size_t pos) {
        pos = std::min(pos, chars.size());
        std::size_t start = pos;
        std::size_t end = pos;
        while (start > 0 && is_word_char(chars[start - 1])) --start;
        while (end < chars.size() && is_word_char(chars[end])) ++end;
        return std::pair{start, end};
    };
    const auto model_run = [](const std::u32string& chars, std::size_t pos) {
        std::size_t end = std::min(pos, chars.size());
        while (end < chars.size() && chars[end] != U' ' && chars[end] != U'\n') ++end;
        return end - std::min(pos, chars.size());
    };
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const auto run = [&](std::size_t length, bool word) {
            std::u32string out;
            for (std::size_t i = 0; i < length; ++i) {
                out.push_back(word ? word_chars[rng() % std::size(word_chars)]
                                   : other_chars[rng() % std::size(other_chars)]);
            }
            return out;
        };
        std::u32string model;
        while (model.size() < 40'000) {
            const std::size_t kind = rng() % 10;
            model += run(kind == 0 ? 2000 + rng() % 6000 : 1 + rng() % 12, true);
            model += run(1 + rng() % 3, false);
        }
        TextLine line = make(to_utf8(model));
        std::vector<Snapshot> snapshots;
        const auto expect_words = [&](const TextLine& text, const std::u32string& chars) {
            for (int probe = 0; probe < 150; ++probe) {
                const std::size_t at = rng() % (chars.size() + 2);
                ASSERT_EQ(text.word_around(at), model_word(chars, at)) << "at " << at;
                ASSERT_EQ(text.space_free_run(at), model_run(chars, at)) << "at " << at;
            }
        };
        for (int step = 0; step < 20; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            if (step % 10 == 5) snapshots.push_back({line, model, line.revision()});
            const std::size_t pos = rng() % (model.size() + 1);
            const std::size_t end = pos + rng() % (model.size() - pos + 1) % 20;
            // Mostly word characters, so that edits join words, and now and then a long one.
            const std::u32string piece = run(step % 7 == 0 ? 3000 : rng() % 6, rng() % 4 != 0);
            line.replace_range(pos, end, to_utf8(piece));
            model.replace(pos, end - pos, piece);
            expect_words(line, model);
            ASSERT_EQ(line.word_around(pos), model_word(model, pos));
            ASSERT_EQ(line.space_free_run(pos), model_run(model, pos));
            if (HasFatalFailure()) return;
        }
        for (const Snapshot& snapshot : snapshots) {
            expect_words(snapshot.text, snapshot.model);
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_EQ(TextLine{}.word_around(0), (std::pair<std::size_t, std::size_t>{0, 0}));
    EXPECT_EQ(make("ab cd").word_around(9), (std::pair<std::size_t, std::size_t>{3, 5}));
    EXPECT_EQ(TextLine{}.space_free_run(0), 0U);
    EXPECT_EQ(make("a-b\ncd").space_free_run(1), 2U);
}

// Blank lines (white space only, ASCII or not, or empty) found over the tree against a walk over
// the lines, in texts with long runs of lines without one, lines of white space longer than a
// chunk, and blank lines at both ends; through edits and in copies taken on the way.
TEST(TextLineModel, BlankLinesMatchTheModel) {
    constexpr char32_t white[] = {U' ', U'\t', U'\r', U'\u00A0', U'\u3000', U'\u2028'};
    constexpr char32_t other[] = {U'a', U'-', U'\u00E9', U'\u4E2D', U'\U0001F600', U'\u200B'};
    for (const char32_t c : white) ASSERT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
    for (const char32_t c : other) ASSERT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
    const auto lines_of = [](const std::u32string& chars) {
        std::vector<bool> blank{true};
        for (const char32_t c : chars) {
            if (c == U'\n') {
                blank.push_back(true);
            } else if (!is_white_space(c)) {
                blank.back() = false;
            }
        }
        return blank;
    };
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const auto line = [&](bool blank, std::size_t length) {
            std::u32string out;
            for (std::size_t i = 0; i < length; ++i) {
                const bool w = blank || rng() % 3 == 0;
                out.push_back(w ? white[rng() % std::size(white)]
                                : other[rng() % std::size(other)]);
            }
            if (!blank && out.find_first_not_of(std::u32string(
                              std::begin(white), std::end(white))) == std::u32string::npos) {
                out.push_back(U'a');
            }
            return out + U'\n';
        };
        std::u32string model;
        while (model.size() < 30'000) {
            const std::size_t kind = rng() % 20;
            if (kind == 0) {
                for (int i = 0; i < 400; ++i) model += line(false, 1 + rng() % 8);  // no blank
            } else if (kind == 1) {
                model += line(true, 200 + rng() % 300);  // a blank line over several chunks
            } else {
                model += line(rng() % 4 == 0, rng() % 6);
            }
        }
        if (seed == 2) model.pop_back();  // no line feed at the end: the last line is not empty
        TextLine text = make(to_utf8(model));
        std::vector<Snapshot> snapshots;
        const auto expect_blanks = [&](const TextLine& t, const std::u32string& chars) {
            const std::vector<bool> blank = lines_of(chars);
            ASSERT_EQ(t.line_count(), blank.size());
            for (int probe = 0; probe < 120; ++probe) {
                const std::size_t at = rng() % (blank.size() + 2);
                std::optional<std::size_t> next;
                for (std::size_t l = at; l < blank.size() && !next; ++l)
                    if (blank[l]) next = l;
                std::optional<std::size_t> previous;
                for (std::size_t l = std::min(at, blank.size() - 1) + 1; l-- > 0 && !previous;)
                    if (blank[l]) previous = l;
                ASSERT_EQ(t.next_blank_line(at), next) << "at " << at;
                ASSERT_EQ(t.previous_blank_line(at), previous) << "at " << at;
            }
        };
        for (int step = 0; step < 20; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            if (step % 10 == 5) snapshots.push_back({text, model, text.revision()});
            const std::size_t pos = rng() % (model.size() + 1);
            const std::size_t end = pos + rng() % (model.size() - pos + 1) % 30;
            // Mostly a character or two: a space typed into a blank line, a letter into one, a
            // line feed that splits or joins.
            std::u32string piece;
            for (std::size_t i = rng() % 3; i > 0; --i) {
                const auto roll = rng() % 3;
                piece.push_back(roll == 0   ? U'\n'
                                : roll == 1 ? white[rng() % std::size(white)]
                                            : other[rng() % std::size(other)]);
            }
            text.replace_range(pos, end, to_utf8(piece));
            model.replace(pos, end - pos, piece);
            expect_blanks(text, model);
            if (HasFatalFailure()) return;
        }
        for (const Snapshot& snapshot : snapshots) {
            expect_blanks(snapshot.text, snapshot.model);
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_EQ(TextLine{}.next_blank_line(0), 0U);
    EXPECT_EQ(TextLine{}.previous_blank_line(5), 0U);
    EXPECT_EQ(make("a\nb").next_blank_line(0), std::nullopt);
    EXPECT_EQ(make("a\n").next_blank_line(0), 1U);
    EXPECT_EQ(make(" \t\na").previous_blank_line(1), 0U);
}

// Measuring ahead, as the editor does on another thread after a file opens: the budget and the
// stop are kept to, a copy shares what was measured, an edit leaves only what it rebuilt, and
// every partner found afterwards is the model's.
TEST(TextLineBrackets, MeasuringAheadLeavesOnlyWhatAnEditRebuilt) {
    std::mt19937 rng(5);
    std::u32string model;
    for (int i = 0; i < 400'000; ++i) {
        const std::size_t at = rng() % 40;
        model.push_back(at < 6 ? U"()[]{}"[at] : at < 8 ? U'\n' : U'a');
    }
    TextLine line = make(to_utf8(model));
    const std::size_t everything = static_cast<std::size_t>(-1);

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(line.measure_parts(everything, stopped.get_token()));
    EXPECT_FALSE(line.measure_parts(0));
    EXPECT_FALSE(line.measure_parts(2)) << "a text of many chunks needs more than two";
    EXPECT_TRUE(line.measure_parts(everything));
    EXPECT_TRUE(line.measure_parts(0)) << "nothing is left to measure";
    const TextLine copy = line;
    EXPECT_TRUE(copy.measure_parts(0)) << "a copy shares the measured parts";

    // One typed bracket rebuilds a few chunks around it (six of the 33 normal ones here); the
    // rest were measured already. A chunk counts twice: the brackets of all go first.
    line.insert(model.size() / 2, "(");
    model.insert(model.size() / 2, U"(");
    EXPECT_FALSE(line.measure_parts(0));
    EXPECT_TRUE(line.measure_parts(16));

    const std::vector<std::optional<std::size_t>> expected = model_partners(model);
    for (std::size_t at = 0; at < model.size(); at += 37)
        ASSERT_EQ(line.bracket_partner(at), expected[at]) << "at " << at;
}

// Texts of several chunks: edits that span, empty and refill chunks, a line longer than a chunk
// and a paste of many chunks, with copies that must stay as they were.
TEST(TextLineModel, LargeEditsAcrossChunksLeaveCopiesUnchanged) {
    std::mt19937 rng(11);
    constexpr char32_t alphabet[] = {U'a', U'\n', U'\u00E9', U'\u4E2D', U'\U0001F600', U' '};
    const auto random_text = [&](std::size_t length, bool line_feeds) {
        std::u32string out;
        for (std::size_t i = 0; i < length; ++i) {
            char32_t ch = alphabet[rng() % std::size(alphabet)];
            if (!line_feeds && ch == U'\n') ch = U'x';
            out.push_back(ch);
        }
        return out;
    };
    std::u32string model = random_text(60000, true);
    TextLine line = TextLine::from_string(to_utf8(model));
    std::vector<Snapshot> snapshots{{line, model, line.revision()}};

    struct Edit {
        std::size_t start, end;
        std::u32string text;
    };
    const Edit edits[] = {
        {30000, 30000, random_text(50000, false)},  // one line over many chunks
        {100, 70000, U""},                          // most of the text
        {0, 0, U"\u00E9"},
        {200, 200, random_text(3, true)},
        {10, 20, random_text(40000, true)},
        {0, 90000, random_text(5, true)},  // leaves a lone short chunk
        {2, 2, random_text(20000, true)},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE("edit at " + std::to_string(edit.start));
        const std::size_t end = std::min(edit.end, model.size());
        const std::size_t start = std::min(edit.start, end);
        EXPECT_EQ(line.replace_range(start, end, to_utf8(edit.text)), edit.text.size());
        model.replace(start, end - start, edit.text);
        expect_matches_model(line, model, rng);
        expect_walks_match_model(line, model);
        expect_snapshots_unchanged(snapshots);
        if (HasFatalFailure()) return;
        snapshots.push_back({line, model, line.revision()});
    }
    line.remove_range(0, line.char_count());
    EXPECT_TRUE(line.empty());
    EXPECT_EQ(line.line_count(), 1u);
    EXPECT_EQ(line.check_invariants(), std::nullopt);
    expect_snapshots_unchanged(snapshots);
}

// Texts copied out of a text and put into another (a paste of what was copied): whole chunks are
// shared, the cut at each end must join the bytes there into chunks of the least size, and both
// the source and the states before stay as they were.
TEST(TextLineModel, SlicesPutIntoTextsMatchTheModel) {
    std::mt19937 rng(23);
    constexpr char32_t alphabet[] = {U'a', U'\n', U'\u00E9', U'\u4E2D', U'\U0001F600', U' '};
    const auto random_text = [&](std::size_t length) {
        std::u32string out;
        for (std::size_t i = 0; i < length; ++i)
            out.push_back(alphabet[rng() % std::size(alphabet)]);
        return out;
    };
    const std::u32string source_model = random_text(40000);
    const TextLine source = TextLine::from_string(to_utf8(source_model));
    EXPECT_EQ(source.slice(30000, 90000).to_string(), to_utf8(source_model.substr(30000)));
    EXPECT_EQ(source.slice(500, 100).to_string(), "");
    // Into nothing, into a lone short chunk at every place, and into a long text.
    const std::u32string targets[] = {U"", U"xy", random_text(20000)};
    for (const std::u32string& start : targets) {
        std::u32string model = start;
        TextLine line = TextLine::from_string(to_utf8(model));
        std::vector<Snapshot> snapshots{{line, model, line.revision()},
                                        {source, source_model, source.revision()}};
        for (int round = 0; round < 8; ++round) {
            // Long pieces share chunks; a few characters are copied in.
            const std::size_t length = round % 4 == 3 ? rng() % 5 : rng() % 20000;
            const std::size_t from = rng() % (source_model.size() - length);
            const TextLine piece = source.slice(from, from + length);
            ASSERT_EQ(piece.check_invariants(), std::nullopt);
            ASSERT_EQ(piece.to_string(), to_utf8(source_model.substr(from, length)));
            const std::size_t at = round == 0   ? 0
                                   : round == 1 ? model.size()
                                                : rng() % (model.size() + 1);
            SCOPED_TRACE("piece " + std::to_string(from) + "+" + std::to_string(length) + " at " +
                         std::to_string(at));
            const TextLine before = line;
            EXPECT_EQ(line.insert(at, piece), length);
            const std::u32string before_model = model;
            model.insert(at, source_model.substr(from, length));
            expect_matches_model(line, model, rng);
            expect_walks_match_model(line, model);
            expect_change_fits(before, before_model, line, model);
            expect_snapshots_unchanged(snapshots);
            if (HasFatalFailure()) return;
            snapshots.push_back({line, model, line.revision()});
            // Typing goes on at both ends of what came in.
            line.insert(at, "q");
            line.insert(at + length + 1, "q");
            model.insert(at, U"q");
            model.insert(at + length + 1, U"q");
            ASSERT_EQ(line.to_string(), to_utf8(model));
            ASSERT_EQ(line.check_invariants(), std::nullopt);
        }
    }
}

}  // namespace
}  // namespace quarn::linecraft
