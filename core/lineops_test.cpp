/*
 * Checks the block moves from the bottom up: positions, then segments and neighbours, then the
 * swap, then whole moves with a caret or a selection. Most tests are tables of named cases whose
 * name goes into SCOPED_TRACE, so a failure says which row broke. Move cases write the caret into
 * the text itself, and the helper that runs them applies the edit and prints the result in the
 * same notation. The last test draws random texts and compares move_segment with a second, plain
 * implementation over a vector of lines.
 */
#include "core/lineops.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/test_support.hpp"
#include "linecraft/unicode.hpp"

namespace quarn::core {
namespace {

using linecraft::TextLine;

TextLine text_of(std::string_view text) { return TextLine::from_string(std::string(text)); }

TEST(LineColumn, CountsLineFeedsAndCharactersSinceTheLast) {
    const TextLine text = text_of("ab\nçd\n\nx");
    EXPECT_EQ(line_column(text, 0), (LineColumn{0, 0}));
    EXPECT_EQ(line_column(text, 2), (LineColumn{0, 2}));
    EXPECT_EQ(line_column(text, 3), (LineColumn{1, 0}));
    EXPECT_EQ(line_column(text, 5), (LineColumn{1, 2}));
    EXPECT_EQ(line_column(text, 6), (LineColumn{2, 0}));
    EXPECT_EQ(line_column(text, 8), (LineColumn{3, 1}));
    EXPECT_EQ(line_column(text, 99), (LineColumn{3, 1}));
}

TEST(CursorAt, ColumnUnlimitedLineLimitedToTheLineCount) {
    const TextLine text = text_of("ab\ncd");
    EXPECT_EQ(cursor_at(text, 1, 1), 4u);
    EXPECT_EQ(cursor_at(text, 0, 7), 7u);  // past its line: the column is not limited
    EXPECT_EQ(cursor_at(text, 2, 0), 6u);  // the line after the last starts after a virtual feed
    EXPECT_EQ(cursor_at(text, 9, 1), 7u);
    EXPECT_EQ(cursor_in(text, 0, 7), 2u);
    EXPECT_EQ(cursor_in(text, 9, 1), 4u);
    EXPECT_EQ(cursor_in(text, 9, 9), 5u);
}

TEST(HeadingLevel, HashesThenASpace) {
    struct Case {
        std::string_view line;
        std::optional<std::size_t> level;
    };
    const Case cases[] = {
        {"# A", 1},
        {"### Title", 3},
        {"#Title", std::nullopt},
        {"####", std::nullopt},
        {" # A", std::nullopt},
        {"#\tA", std::nullopt},
        {"", std::nullopt},
        {"######### deep", 9},
        {"# ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(heading_level(c.line), c.level);
        // The same line between two others must give the same level through the text overload. For
        // "####" and the empty line, the character after the hashes is now a line feed, which must
        // not count as the space.
        const TextLine text = text_of("x\n" + std::string(c.line) + "\ny");
        EXPECT_EQ(heading_level(text, 1), c.level);
    }
}

struct RangeCase {
    std::string_view name, text;
    std::size_t line;
    SegmentKind kind;
    std::optional<Segment> segment;
};

TEST(SegmentRange, FindsTheBlockAroundALine) {
    using enum SegmentKind;
    const std::string_view paragraphs = "a\nb\n \nc\nd\ne\n\n";
    const std::string_view sections = "pre\n# A\nx\n## A1\ny\n# B\nz";
    const RangeCase cases[] = {
        {"Line", "a\nb", 1, Line, Segment{1, 2}},
        {"ParagraphFirst", paragraphs, 0, Paragraph, Segment{0, 2}},
        {"ParagraphMiddle", paragraphs, 4, Paragraph, Segment{3, 6}},
        {"WhiteSpaceLineIsBlank", paragraphs, 2, Paragraph, std::nullopt},
        {"EmptyLastLineIsBlank", paragraphs, 7, Paragraph, std::nullopt},
        {"PastTheLastLine", paragraphs, 8, Paragraph, std::nullopt},
        {"SectionHoldsDeeperHeadings", sections, 2, Section, Segment{1, 5}},
        {"SectionOfADeeperHeading", sections, 4, Section, Segment{3, 5}},
        {"LastSectionRunsToTheEnd", sections, 6, Section, Segment{5, 7}},
        {"NoHeadingAbove", sections, 0, Section, std::nullopt},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(segment_range(text_of(c.text), c.line, c.kind), c.segment);
    }
}

// A nullopt neighbour means the segment has nothing to pass in that direction.
struct NeighbourCase {
    std::string_view name, text;
    Segment segment;
    SegmentKind kind;
    MoveDirection direction;
    std::optional<Segment> neighbour;
};

TEST(NeighbourRange, FindsTheBlockToPass) {
    using enum SegmentKind;
    using enum MoveDirection;
    const std::string_view paragraphs = "a\nb\n\n \nc\nd\ne\n\n";
    const std::string_view sections = "# A\nx\n## A1\ny\n## A2\n# B\nz";
    const NeighbourCase cases[] = {
        {"LineUp", "a\nb\nc", {1, 2}, Line, Up, Segment{0, 1}},
        {"FirstLineUp", "a\nb", {0, 1}, Line, Up, std::nullopt},
        {"LastLineDown", "a\nb", {1, 2}, Line, Down, std::nullopt},
        {"EmptyLastLineIsALine", "a\nb\n", {1, 2}, Line, Down, Segment{2, 3}},
        {"ParagraphDownSkipsBlanks", paragraphs, {0, 2}, Paragraph, Down, Segment{4, 7}},
        {"ParagraphUpSkipsBlanks", paragraphs, {4, 7}, Paragraph, Up, Segment{0, 2}},
        {"OnlyBlanksBelow", paragraphs, {4, 7}, Paragraph, Down, std::nullopt},
        {"OnlyBlanksAbove", "\n\na", {2, 3}, Paragraph, Up, std::nullopt},
        {"SiblingSectionDown", sections, {0, 5}, Section, Down, Segment{5, 7}},
        {"SiblingSectionUp", sections, {5, 7}, Section, Up, Segment{0, 5}},
        {"SubsectionDownStopsAtParent", sections, {4, 5}, Section, Down, std::nullopt},
        {"SubsectionUpPastItsSibling", sections, {4, 5}, Section, Up, Segment{2, 4}},
        {"FirstSubsectionUpStopsAtParent", sections, {2, 4}, Section, Up, std::nullopt},
        {"NotStartingWithAHeading", sections, {1, 2}, Section, Down, std::nullopt},
    };
    for (const NeighbourCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(neighbour_range(text_of(c.text), c.segment, c.kind, c.direction), c.neighbour);
    }
}

TEST(SwapRanges, ExchangesTheRangesAroundTheLinesBetween) {
    const TextLine text = text_of("a\nb\n\nc\nd");
    // Applies the swap to a copy, so each check starts from the same text, and appends the moving
    // segment's new line after " @".
    auto swapped = [&](Segment moving, Segment neighbour) -> std::optional<std::string> {
        std::optional<SegmentSwap> swap = swap_ranges(text, moving, neighbour);
        if (!swap) return std::nullopt;
        TextLine copy = text;
        (void)apply_edit(copy, swap->edit);
        return copy.to_string() + " @" + std::to_string(swap->moved_start);
    };
    EXPECT_EQ(swapped({0, 2}, {3, 5}), "c\nd\n\na\nb @3");
    EXPECT_EQ(swapped({3, 5}, {0, 2}), "c\nd\n\na\nb @0");
    EXPECT_EQ(swapped({3, 4}, {4, 5}), "a\nb\n\nd\nc @4");
    EXPECT_EQ(swapped({0, 2}, {1, 3}), std::nullopt);  // overlapping
    EXPECT_EQ(swapped({3, 5}, {5, 6}), std::nullopt);  // past the last line
    EXPECT_EQ(swapped({2, 2}, {3, 4}), std::nullopt);  // empty
}

struct MoveCase {
    std::string_view name;
    std::string_view before;  // one caret, with or without a selection
    SegmentKind kind;
    MoveDirection direction;
    std::string_view after;  // the same as before when nothing moves
};

// Runs move_segment or move_segments on the one caret and shows the result with its caret.
std::string moved(std::string_view marked, SegmentKind kind, MoveDirection direction) {
    // A '|' marks the caret's position and a '^' the anchor of a selection; without a '^' there is
    // no anchor, which picks move_segment over move_segments below.
    testing::Marked in = testing::parse_marked(marked);
    TextLine text = TextLine::from_string(in.text);
    Caret caret = in.carets.front();
    if (caret.anchor) {
        std::optional<MovedSelection> move =
            move_segments(text, *caret.anchor, caret.position, kind, direction);
        // Returning the input unchanged lets a case state "nothing moves" by giving the same text
        // before and after.
        if (!move) return std::string(marked);
        (void)apply_edit(text, move->edit);
        caret.anchor = move->anchor;
        caret.position = move->position;
    } else {
        std::optional<TextEdit> move = move_segment(text, caret.position, kind, direction);
        if (!move) return std::string(marked);
        // A lone caret takes the position apply_edit hands back. A selection has two ends to
        // place, so it reads both from the MovedSelection instead.
        caret.position = apply_edit(text, *move);
    }
    // Exchanging blocks must neither add nor lose characters, even when the last line, which has
    // no feed, changes places.
    EXPECT_EQ(text.char_count(), linecraft::utf8_char_count(in.text));
    EXPECT_EQ(text.check_invariants(), std::nullopt);
    return testing::show_marked(text, {caret});
}

TEST(MoveSegment, MovesTheBlockPastItsNeighbour) {
    using enum SegmentKind;
    using enum MoveDirection;
    const MoveCase cases[] = {
        {"LineDown", "a|b\ncd\ne", Line, Down, "cd\na|b\ne"},
        {"LineUp", "ab\nc|d", Line, Up, "c|d\nab"},
        {"LastLineDown", "a\nb|", Line, Down, "a\nb|"},
        {"FirstLineUp", "a|\nb", Line, Up, "a|\nb"},
        {"EmptyLastLineSwapsUp", "a\nb|\n", Line, Down, "a\n\nb|"},
        {"MultiByteColumnKept", "ü\néé|é", Line, Up, "éé|é\nü"},
        {"ParagraphDownPastThreeLines", "a|a\nb\n\nc\nd\ne", Paragraph, Down, "c\nd\ne\n\na|a\nb"},
        {"ParagraphUpOnBlankLine", "a\n|\nb", Paragraph, Up, "a\n|\nb"},
        {"SectionDownWithSubsection", "# A\n|x\n## A1\ny\n# B\nz", Section, Down,
         "# B\nz\n# A\n|x\n## A1\ny"},
        {"SectionUp", "# A\nx\n# B\n|z", Section, Up, "# B\n|z\n# A\nx"},
        {"SubsectionUpBelowItsParent", "# A\nx\n## A1|\ny", Section, Up, "# A\nx\n## A1|\ny"},
        {"AboveTheFirstHeading", "p|re\n# A\nx", Section, Up, "p|re\n# A\nx"},
        // A section above whose last heading is deeper is still a sibling to pass.
        {"SectionUpPastOneWithDeeperHeadings", "# A\n## A1\ny\n# B|", Section, Up,
         "# B|\n# A\n## A1\ny"},
        {"SelectionEndingAtALineStartLeavesThatLine", "1\n2^2\n3\n|4\n5", Line, Down,
         "1\n4\n2^2\n3\n|5"},
        {"SelectionKeepsItsDirection", "1\n2|2\n3^3\n4", Line, Up, "2|2\n3^3\n1\n4"},
        {"SelectionOfBlankLinesNothing", "a\n^\n|\nb", Paragraph, Down, "a\n^\n|\nb"},
        {"SelectionFromBlankLinesStaysAtTheBlock", "a\n^\nb\n|\nc\n\nd", Paragraph, Down,
         "a\n\nc\n\n^b\n|\nd"},
        {"BlockMovedToTheEndKeepsItsSelection", "a\n\n^b\n|\nc", Paragraph, Down, "a\n\nc\n\n^b|"},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(moved(c.before, c.kind, c.direction), c.after);
    }
}

TEST(MoveSegment, TouchesOnlyTheLinesItMoves) {
    // A text of many chunks: the edit spans the two lines and nothing more.
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + "\n";
    const TextLine text = TextLine::from_string(big);
    const std::size_t at = text.position_of(10000, 2);
    const std::optional<TextEdit> edit =
        move_segment(text, at, SegmentKind::Line, MoveDirection::Up);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->start, text.position_of(9999, 0));
    EXPECT_EQ(edit->end, text.line_end(at));
    EXPECT_EQ(edit->text, "line 10000\nline 9999");
    // The moved line now begins where the edit does, so column 2 is start + 2, although the line
    // it passed is one character shorter.
    EXPECT_EQ(edit->position, edit->start + 2);
}

// The model: the same moves written plainly over a list of lines, as the rules state them.
namespace model {

using Lines = std::vector<std::string>;

// Testing for spaces is enough here, since the random pieces hold no other white space.
bool blank(const std::string& line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' '; });
}

// The model shares heading_level with the code it checks; that function has its own table in the
// HeadingLevel test.
std::optional<std::size_t> level(const std::string& line) { return heading_level(line); }

// Runs to the next heading of level l or less, or to the end of the text. With "# A", "## A1", "#
// B" and l = 1, heading 0 gives 2.
std::size_t section_end(const Lines& lines, std::size_t heading, std::size_t l) {
    std::size_t e = heading + 1;
    while (e < lines.size() && !(level(lines[e]) && *level(lines[e]) <= l)) ++e;
    return e;
}

// The Line case does not check a, so the caller must pass an index below the line count.
std::optional<Segment> segment(const Lines& lines, std::size_t a, SegmentKind kind) {
    switch (kind) {
        case SegmentKind::Line:
            return Segment{a, a + 1};
        case SegmentKind::Paragraph: {
            if (a >= lines.size() || blank(lines[a])) return std::nullopt;
            std::size_t s = a, e = a + 1;
            while (s > 0 && !blank(lines[s - 1])) --s;
            while (e < lines.size() && !blank(lines[e])) ++e;
            return Segment{s, e};
        }
        case SegmentKind::Section:
            // Starting at a + 1 and decrementing in the condition visits a itself first and then
            // down to 0, without the unsigned index wrapping. The nearest heading wins whatever
            // its level.
            for (std::size_t h = a + 1; h-- > 0;) {
                if (level(lines[h])) return Segment{h, section_end(lines, h, *level(lines[h]))};
            }
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Segment> neighbour(const Lines& lines, Segment seg, SegmentKind kind,
                                 MoveDirection dir) {
    const std::size_t n = lines.size();
    const bool up = dir == MoveDirection::Up;
    switch (kind) {
        case SegmentKind::Line:
            if (up)
                return seg.start == 0 ? std::nullopt
                                      : std::optional(Segment{seg.start - 1, seg.start});
            return seg.end >= n ? std::nullopt : std::optional(Segment{seg.end, seg.end + 1});
        case SegmentKind::Paragraph: {
            if (!up) {
                // Blank lines after the segment are skipped but not made part of the neighbour;
                // they stay between the two blocks when these are exchanged.
                std::size_t p = seg.end;
                while (p < n && blank(lines[p])) ++p;
                if (p == n) return std::nullopt;
                std::size_t e = p + 1;
                while (e < n && !blank(lines[e])) ++e;
                return Segment{p, e};
            }
            // Going up, q stops just after the last non-blank line above, which makes it the
            // exclusive end of the neighbour, and s then walks to its start.
            std::size_t q = seg.start;
            while (q > 0 && blank(lines[q - 1])) --q;
            if (q == 0) return std::nullopt;
            std::size_t s = q - 1;
            while (s > 0 && !blank(lines[s - 1])) --s;
            return Segment{s, q};
        }
        case SegmentKind::Section: {
            const std::optional<std::size_t> l = level(lines[seg.start]);
            if (!l) return std::nullopt;
            if (!up) {
                // Both sides are optionals, so a plain line, which has no level, fails this test
                // just as a heading of another level does.
                if (seg.end >= n || level(lines[seg.end]) != l) return std::nullopt;
                return Segment{seg.end, section_end(lines, seg.end, *l)};
            }
            // Deeper headings are passed over, as they belong to the sibling above. The first one
            // of level l or less decides: equal is the sibling, smaller is the parent and stops
            // the move. The sibling must end at seg.start, because no heading that could close it
            // lies between.
            for (std::size_t h = seg.start; h-- > 0;) {
                if (level(lines[h]) && *level(lines[h]) <= *l) {
                    if (level(lines[h]) != l) return std::nullopt;
                    return Segment{h, seg.start};
                }
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace model

// Random texts of blank, heading and plain lines, some long enough to span many chunks, and
// random carets: the moves over the text agree with the model, as text and as caret.
TEST(MoveSegment, AgreesWithAPlainModelOnRandomTexts) {
    // "#x" looks like a heading but has no space, and the last piece is three characters in five
    // bytes, so mixing up bytes and characters shows as a wrong position.
    const std::string pieces[] = {
        "", " ", "# a", "## b", "### c", "x", "y z", "#x", "\xc3\xa9t\xc3\xa9"};
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        // Every tenth seed gives 2000 to 3999 lines; the others give 1 to 12, where the edges of
        // the text are hit often.
        const std::size_t count = seed % 10 == 0 ? 2000 + rng() % 2000 : 1 + rng() % 12;
        model::Lines lines;
        for (std::size_t i = 0; i < count; ++i) lines.push_back(pieces[rng() % std::size(pieces)]);
        std::string joined;
        for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
        const TextLine text = TextLine::from_string(joined);
        // The casts rely on the enumerators counting from 0: three kinds and two directions. A new
        // one needs a new modulus here.
        const auto kind = static_cast<SegmentKind>(rng() % 3);
        const auto direction = static_cast<MoveDirection>(rng() % 2);
        const std::size_t a = rng() % count;
        const std::size_t column = rng() % 4;
        const std::size_t position = text.position_of(a, column);

        std::optional<std::string> expected;
        std::size_t expected_position = 0;
        const std::optional<Segment> seg = model::segment(lines, a, kind);
        const std::optional<Segment> next =
            seg ? model::neighbour(lines, *seg, kind, direction) : std::nullopt;
        if (next) {
            // From here f is the earlier and g the later segment whichever moves. The new text is
            // the lines before f, then g, the lines between, f, and the lines after g.
            const bool down = seg->start < next->start;
            const Segment f = down ? *seg : *next;
            const Segment g = down ? *next : *seg;
            model::Lines moved(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(f.start));
            for (std::size_t i = g.start; i < g.end; ++i) moved.push_back(lines[i]);
            for (std::size_t i = f.end; i < g.start; ++i) moved.push_back(lines[i]);
            for (std::size_t i = f.start; i < f.end; ++i) moved.push_back(lines[i]);
            for (std::size_t i = g.end; i < lines.size(); ++i) moved.push_back(lines[i]);
            std::string out;
            for (std::size_t i = 0; i < moved.size(); ++i) out += (i ? "\n" : "") + moved[i];
            expected = out;
            // With f = [0, 2) and g = [3, 5), a move down starts at 5 - 2 = 3. A move up takes
            // over f's start.
            const std::size_t new_start = down ? g.end - f.size() : f.start;
            const TextLine after = TextLine::from_string(out);
            // The caret keeps its distance from the segment's first line, and its column is looked
            // up on the same line text as before. Adding a first keeps the unsigned sum from
            // dipping below zero.
            expected_position = after.position_of(a + new_start - seg->start, column);
        }
        const std::optional<TextEdit> edit = move_segment(text, position, kind, direction);
        // Must be an ASSERT, since the code below dereferences both values once edit is known to
        // be set.
        ASSERT_EQ(edit.has_value(), expected.has_value());
        if (!edit) continue;
        TextLine result = text;
        (void)apply_edit(result, *edit);
        ASSERT_EQ(result.to_string(), *expected);
        EXPECT_EQ(edit->position, expected_position);
    }
}

}  // namespace
}  // namespace quarn::core
