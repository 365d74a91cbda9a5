/*
 * Checks the runs RowRenderer makes of a row, first against hand-written expectations, then
 * against random text and decorations. The random test compares each shown character with
 * model_style, which searches the decoration lists afresh and so shares no walking state with the
 * renderer. The other ways of drawing are tied to that result in a chain: body must equal row for
 * each of its rows, and draw must fill the same cells as rendering body's lines. The remaining
 * tests fix when line_extents declines to walk and which rows body returns near the end of the
 * text.
 */
#include "tui/rows_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "linecraft/unicode.hpp"
#include "toolkit/test_print.hpp"

namespace quarn::toolkit {
// GoogleTest finds this through argument-dependent lookup, so it has to sit in Span's own
// namespace. It makes a failed comparison show the text and style of a run.
void PrintTo(const Span& span, std::ostream* os) {
    *os << "\"" << span.text << "\" ";
    PrintTo(span.style, os);
}
}  // namespace quarn::toolkit

namespace quarn::tui {
namespace {

using linecraft::TextLine;
using toolkit::Line;
using toolkit::Palette;
using toolkit::Span;
using toolkit::Style;

// The expected look of each layer. Selection and highlight colours are spelled out again here, so
// changing them in the renderer means changing them here too; bracket and bar follow the shared
// constants.
const Style plain{};
const Style reverse{.reverse = true};
const Style selected{.bg = Palette::Blue};
const Style hit{.fg = Palette::Black, .bg = Palette::Yellow};
const Style bracket{.bg = bracket_grey};
const Style bar{.bg = bar_grey};

TEST(RowRendererGutter, RightAlignsLineNumbersAndBlanksContinuations) {
    const TextLine text;
    const Decorations none;
    const RowRenderer renderer{text, none, 0, 3, 0, 10};
    EXPECT_EQ(renderer.gutter({0, 0, 5}), (Line{Span{"  1 ", plain}}));
    EXPECT_EQ(renderer.gutter({99, 0, 5}), (Line{Span{"100 ", plain}}));
    // A start of 5 marks a continuation row: no number is written, but the label keeps its width
    // of three plus one so the text stays aligned.
    EXPECT_EQ(renderer.gutter({99, 5, 9}), (Line{Span{"    ", plain}}));
}

// One row to render and the runs it must give. The row's start and end count characters within its
// line, while carets, selections, highlights and brackets are character positions in the whole
// text and syntax spans are byte offsets in it.
struct RowCase {
    std::string_view name;
    std::string_view text;
    core::Row row;
    Decorations decorations;
    std::size_t cursor_line = 99;
    std::size_t left_column = 0;
    std::size_t width = 8;
    Line expected;
};

// Two cases traced: in "ab\n\ncd" the empty line starts at position 3, so a caret at 3 sits at its
// end and shows as one reversed blank. In "é\nxy" the é takes bytes 0 and 1, the line feed 2, x 3
// and y 4, so the span {4, 5} colours y although y is character 3.
const RowCase row_cases[] = {
    {"PlainRowIsOneRun", "abc", {0, 0, 3}, {}, 99, 0, 8, {{"abc", plain}}},
    {"SelectionJoinsOneRun",
     "abcd",
     {0, 0, 4},
     {.selections = {{1, 3}}},
     99,
     0,
     8,
     {{"a", plain}, {"bc", selected}, {"d", plain}}},
    {"SelectionBeatsHighlight",
     "abcd",
     {0, 0, 4},
     {.selections = {{0, 2}}, .highlights = {{1, 4}}},
     99,
     0,
     8,
     {{"ab", selected}, {"cd", hit}}},
    {"SecondaryCaretBeatsSelection",
     "abcd",
     {0, 0, 4},
     {.selections = {{0, 4}}, .secondary_carets = {2}},
     99,
     0,
     8,
     {{"ab", selected}, {"c", reverse}, {"d", selected}}},
    {"BracketInsideSelectionIsBlue",
     "(a)",
     {0, 0, 3},
     {.bracket_pair = std::pair<std::size_t, std::size_t>{0, 2}, .selections = {{2, 3}}},
     99,
     0,
     8,
     {{"(", bracket}, {"a", plain}, {")", selected}}},
    {"CurrentLineFillsToTheRightEdge",
     "abc",
     {0, 0, 3},
     {.selections = {{1, 2}}},
     0,
     0,
     6,
     {{"a", bar}, {"b", selected}, {"c   ", bar}}},
    {"OtherLinesAreNotFilled", "abc\nde", {1, 0, 2}, {}, 0, 0, 6, {{"de", plain}}},
    {"SecondaryCaretAtTheLineEnd",
     "ab\ncd",
     {0, 0, 2},
     {.secondary_carets = {2}},
     99,
     0,
     8,
     {{"ab", plain}, {" ", reverse}}},
    {"SecondaryCaretOnAnEmptyLine",
     "ab\n\ncd",
     {1, 0, 0},
     {.secondary_carets = {3}},
     99,
     0,
     8,
     {{" ", reverse}}},
    {"EndOfLineCaretNeedsRoom",
     "abcd",
     {0, 0, 4},
     {.secondary_carets = {4}},
     99,
     0,
     4,
     {{"abcd", plain}}},
    // "abcd efgh ijkl" at width 10: a caret on the break shows on the next row's first cell.
    {"CaretAtAWrapBreakIsNotAtTheRowEnd",
     "abcd efgh ijkl",
     {0, 0, 10},
     {.secondary_carets = {10}},
     99,
     0,
     10,
     {{"abcd efgh ", plain}}},
    {"CaretAtAWrapBreakStartsTheNextRow",
     "abcd efgh ijkl",
     {0, 10, 14},
     {.secondary_carets = {10}},
     99,
     0,
     10,
     {{"i", reverse}, {"jkl", plain}}},
    {"WindowStartsAtTheLeftColumn", "abcdefgh", {0, 0, 8}, {}, 99, 3, 4, {{"defg", plain}}},
    {"ScrolledPastTheLineShowsNothing",
     "abcde",
     {0, 0, 5},
     {.secondary_carets = {5}},
     99,
     10,
     4,
     {}},
    {"ScrolledPastTheCurrentLineIsAllBar", "abcde", {0, 0, 5}, {}, 0, 10, 4, {{"    ", bar}}},
    {"SpaceBeyondTheWidthIsNotDrawn",
     "abcdefghij klm",
     {0, 0, 11},
     {},
     99,
     0,
     10,
     {{"abcdefghij", plain}}},
    // Syntax spans are byte ranges: "é" is bytes 1..3 and colours when its first byte is inside.
    {"SpanColoursByFirstByte",
     "aé b",
     {0, 0, 4},
     {.spans = {{1, 2, core::Class::String}, {4, 5, core::Class::Keyword}}},
     99,
     0,
     8,
     {{"a", plain},
      {"é", Style{.fg = Palette::Green}},
      {" ", plain},
      {"b", Style{.fg = Palette::Magenta}}}},
    {"SpanOverASecondByteOnly",
     "aé",
     {0, 0, 2},
     {.spans = {{2, 3, core::Class::String}}},
     99,
     0,
     8,
     {{"aé", plain}}},
    {"SpanOnALaterLineUsesDocumentBytes",
     "é\nxy",
     {1, 0, 2},
     {.spans = {{4, 5, core::Class::Number}}},
     1,
     0,
     3,
     {{"x", bar}, {"y", Style{.fg = Palette::LightYellow, .bg = bar_grey}}, {" ", bar}}},
    {"TabReachesTheToolkitUnchanged", "a\tb", {0, 0, 3}, {}, 99, 0, 8, {{"a\tb", plain}}},
};

TEST(RowRendererRow, LayersDecorationsInOrder) {
    for (const RowCase& c : row_cases) {
        SCOPED_TRACE(c.name);
        const TextLine text = TextLine::from_string(std::string(c.text));
        // The digits value of 1 has no effect here, as row leaves the gutter out.
        const RowRenderer renderer{text, c.decorations, c.cursor_line, 1, c.left_column, c.width};
        EXPECT_EQ(renderer.row(c.row), c.expected);
    }
}

// The style of one character as the layering rules state it, looked up from scratch.
[[nodiscard]] Style model_style(const Decorations& d, bool current, std::size_t pos,
                                std::size_t byte) {
    // An empty range holds nothing, and a range's end is outside it: for {1, 3}, position 2 is in
    // and position 3 is out. Looking at one range is enough because the lists are sorted and do
    // not overlap.
    const auto in = [pos](const std::vector<core::CharRange>& ranges) {
        // The last range starting at or before pos.
        auto it =
            std::upper_bound(ranges.begin(), ranges.end(), pos,
                             [](std::size_t p, const core::CharRange& r) { return p < r.start; });
        return it != ranges.begin() && pos < std::prev(it)->end;
    };
    // The order of these early returns is the precedence itself: caret, selection, highlight,
    // bracket. Moving one changes what the random test demands of the renderer.
    if (std::binary_search(d.secondary_carets.begin(), d.secondary_carets.end(), pos))
        return reverse;
    if (in(d.selections)) return selected;
    if (in(d.highlights)) return hit;
    if (d.bracket_pair && (pos == d.bracket_pair->first || pos == d.bracket_pair->second))
        return bracket;
    Style style{};
    // Finds the first span ending after the byte, then asks whether it has begun. For the é at
    // byte 1 of "aé", the span {1, 2} ends at 2 and starts at 1, so it colours; {2, 3} starts too
    // late and does not.
    const auto span = std::partition_point(d.spans.begin(), d.spans.end(),
                                           [byte](const auto& s) { return s.end_byte <= byte; });
    if (span != d.spans.end() && span->start_byte <= byte) style.fg = class_color(span->kind);
    // The bar sets just the background, so a syntax colour on the current line keeps its
    // foreground.
    if (current) style.bg = bar_grey;
    return style;
}

// Sorted ranges, none overlapping another, some empty, some touching, within [0, limit).
[[nodiscard]] std::vector<core::CharRange> random_ranges(std::mt19937& rng, std::size_t limit) {
    std::vector<core::CharRange> out;
    // A gap of 0 makes the next range touch the previous one, and a length of 0 makes an empty
    // one. From 10 with length 7 comes {10, 17}; a gap of 0 then starts the next at 17. Starts
    // therefore never go backwards, as Decorations requires.
    for (std::size_t at = rng() % 40; at < limit; at += rng() % 60) {
        const std::size_t end = std::min(limit, at + rng() % 30);
        out.push_back({at, end});
        at = end;
    }
    return out;
}

// Runs of style follow every decoration edge: a character inside a run has the style the layering
// rules give it, and no two neighbouring runs share a style. Edges fall on chunk boundaries, on
// the bytes inside a multi-byte character and on each other.
TEST(RowRendererRow, EveryCharacterHasItsLayeredStyle) {
    // The fixed seed repeats the same inputs on each run. Adding, removing or reordering a draw
    // changes everything generated after it.
    std::mt19937 rng(5);
    // The pieces take one to four bytes each in UTF-8, so character positions and byte offsets
    // drift apart along the text.
    const std::string_view pieces[] = {"a", "b", " ", "\u00E9", "\u2192", "\U0001D11E", "\t"};
    std::string bytes;
    while (bytes.size() < 40'000) {
        // About a third of the lines may reach 399 characters, far beyond the largest width of 64;
        // the rest stay below 50.
        const std::size_t length = rng() % 3 == 0 ? rng() % 400 : rng() % 50;
        for (std::size_t i = 0; i < length; ++i) bytes += pieces[rng() % std::size(pieces)];
        bytes += '\n';
    }
    const TextLine text = TextLine::from_string(bytes);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::size_t chars = text.char_count();
        Decorations d;
        // The step is at least 1, so the carets are ascending without duplicates, which both the
        // binary search and the renderer's walk rely on.
        for (std::size_t at = rng() % 20; at < chars; at += 1 + rng() % 25)
            d.secondary_carets.push_back(at);
        d.selections = random_ranges(rng, chars);
        d.highlights = random_ranges(rng, chars);
        // The two positions may come in either order or coincide; the renderer has to stop its
        // runs at whichever lies ahead.
        if (round % 2 == 0) d.bracket_pair = std::pair{rng() % chars, rng() % chars};
        // Span limits are drawn over bytes rather than characters, so an edge can land inside a
        // multi-byte character.
        for (const core::CharRange& range : random_ranges(rng, text.byte_count())) {
            d.spans.push_back({range.start, range.end, static_cast<core::Class>(rng() % 5)});
        }
        if (round % 4 == 1) d.secondary_carets.clear();
        // Without spans the renderer skips the byte lookup and counts from 0, a path these rounds
        // cover.
        if (round % 4 == 2) d.spans.clear();
        const bool wrap = round % 3 != 0;
        const std::size_t width = 5 + rng() % 60;
        // A left column other than zero is allowed just for unwrapped rows. At up to 99 it also
        // scrolls past the end of many short lines.
        const std::size_t left = wrap ? 0 : rng() % 100;
        const std::vector<core::Row> rows = core::rows(text, width, wrap);
        const std::size_t cursor_line = rng() % text.line_count();
        const RowRenderer renderer{text, d, cursor_line, 1, left, width};
        for (const core::Row& row : rows) {
            const Line line = renderer.row(row);
            // Equal neighbours would mean that a run was split without need, since append joins
            // text of the same style.
            for (std::size_t i = 1; i < line.size(); ++i)
                ASSERT_NE(line[i - 1].style, line[i].style) << "row of line " << row.line;
            const std::size_t line_pos = text.position_of(row.line, 0);
            const std::size_t first = row.start + left;
            const std::size_t last = std::min(first + width, row.end);
            // pos and byte follow the shown characters through the document, in step with the text
            // of the runs.
            std::size_t pos = line_pos + first;
            std::size_t byte = text.byte_offset(pos);
            std::string shown;
            for (const toolkit::Span& span : line) {
                // The bound on pos ends the comparison at the last real character. The cells after
                // it, the bar's fill or the reversed blank of an end-of-line caret, stand for no
                // character in the text.
                for (std::size_t at = 0; at < span.text.size() && pos < line_pos + last;) {
                    std::size_t length = 1;
                    // Continuation bytes have the form 10xxxxxx. For é, stored as C3 A9, the
                    // second byte masks to 0x80 and the length becomes 2.
                    while (at + length < span.text.size() &&
                           (static_cast<unsigned char>(span.text[at + length]) & 0xC0u) == 0x80u)
                        ++length;
                    ASSERT_EQ(span.style, model_style(d, row.line == cursor_line, pos, byte))
                        << "line " << row.line << " position " << pos;
                    shown += span.text.substr(at, length);
                    ++pos;
                    byte += length;
                    at += length;
                }
            }
            if (first < last) {
                ASSERT_EQ(shown, text.text_range(line_pos + first, line_pos + last));
            }
            // Shows that no character was left out. On a row scrolled out of view first is not
            // below last, so pos must not have moved: with left 10 and a row of 5 characters, 10
            // is expected rather than 5.
            ASSERT_EQ(pos, std::max(line_pos + first, line_pos + last)) << "line " << row.line;
        }
        // A screen's worth of rows drawn together shares one walk over the text: each comes out
        // as it does alone, also where the screen starts just before a chunk boundary.
        std::vector<std::size_t> tops = {0, rows.size() - 1, rng() % rows.size()};
        std::size_t boundary = 0;
        // For each chunk end, finds the first row reaching it and starts a screen up to three rows
        // above, so the shared walk crosses the boundary soon after it begins.
        text.for_each_chunk(0, chars, [&](std::string_view piece) {
            boundary += linecraft::utf8_char_count(piece);
            const auto row = std::partition_point(
                rows.begin(), rows.end(),
                [&](const core::Row& r) { return text.position_of(r.line, 0) + r.end < boundary; });
            // Taking the smaller of the index and 3 keeps the unsigned subtraction from wrapping:
            // row 1 gives 0.
            tops.push_back(static_cast<std::size_t>(row - rows.begin()) -
                           std::min<std::size_t>(row - rows.begin(), 3));
        });
        for (const std::size_t top : tops) {
            // Near the end of the text fewer than 30 rows come back, which is why the loop runs to
            // the size of body.text.
            const RowRenderer::Body body = renderer.body(rows, top, 30);
            for (std::size_t i = 0; i < body.text.size(); ++i)
                ASSERT_EQ(body.text[i], renderer.row(rows[top + i])) << "row " << top + i;
            // Drawn straight into cells, they come out as their lines render: a gutter narrower
            // than the line numbers, fewer screen rows than lines (in a taller buffer), and on odd
            // rounds a buffer that cuts the text area at its right edge.
            const std::vector<core::Row> shown(
                rows.begin() + static_cast<std::ptrdiff_t>(top),
                rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), top + 30)));
            const auto columns = static_cast<std::uint16_t>(width);
            // The gutter covers columns 1 to 3 and the text starts at column 4, right beside it.
            // Both are 25 rows high, so rows 25 to 29 of a full body must leave no mark.
            const toolkit::Rect gutter{1, 2, 3, 25};
            const toolkit::Rect area{4, 2, columns, 25};
            const Style grey{.fg = Palette::DarkGray};
            // For a width of 20, even rounds give 24 columns, just enough for the text area, and
            // odd rounds 21, which cuts off its last three.
            toolkit::Buffer drawn(
                toolkit::Rect{0, 0, static_cast<std::uint16_t>(columns + 4 - round % 2 * 3), 30});
            toolkit::Buffer rendered(drawn.area());
            renderer.draw(drawn, gutter, area, grey, shown);
            toolkit::render(rendered, gutter,
                            toolkit::Paragraph{.lines = body.gutter, .style = grey});
            toolkit::render(rendered, area, toolkit::Paragraph{.lines = body.text});
            // The whole buffer is compared, so a cell painted outside the two areas fails as well.
            ASSERT_TRUE(drawn.cells() == rendered.cells()) << "top " << top;
        }
    }
}

// Lines that lie far apart are left to the caller, which then asks line by line: a walk between
// them would step through every chunk in between. A single line, even a long one, comes alone.
TEST(LineExtents, WalksOnlyBetweenCloseLines) {
    using Extents = std::vector<std::pair<std::size_t, std::size_t>>;
    const TextLine short_lines = TextLine::from_string("ab\ncde\n\nf");
    // Each pair is a line's first position and its length without the line feed. The lines start
    // at 0, 3, 7 and 8, and the third is empty.
    EXPECT_EQ(line_extents(short_lines, 0, 3), (Extents{{0, 2}, {3, 3}, {7, 0}, {8, 1}}));
    EXPECT_EQ(line_extents(short_lines, 1, 1), (Extents{{3, 3}}));
    EXPECT_EQ(line_extents(short_lines, 2, 4), Extents{});  // past the last line
    const TextLine long_first = TextLine::from_string(std::string(300'000, 'a') + "\nb\nc");
    EXPECT_EQ(line_extents(long_first, 0, 2), Extents{});
    EXPECT_EQ(line_extents(long_first, 0, 0), (Extents{{0, 300'000}}));
    // The long line's own line feed is at 300,000, so b stands at 300,001 and, one line feed
    // later, c at 300,003. The long line lies before the range and does not count against it.
    EXPECT_EQ(line_extents(long_first, 1, 2), (Extents{{300'001, 1}, {300'003, 1}}));
}

TEST(RowRendererBody, ReturnsTheVisibleRowsThatExist) {
    const TextLine text = TextLine::from_string("a\nb\nc");
    const Decorations none;
    const RowRenderer renderer{text, none, 99, 1, 0, 4};
    const std::vector<core::Row> rows = core::rows(text, 4, true);
    // Five rows are asked for from row 1 of three, so rows 1 and 2 are all there is to return.
    const RowRenderer::Body body = renderer.body(rows, 1, 5);
    ASSERT_EQ(body.text.size(), 2u);
    ASSERT_EQ(body.gutter.size(), 2u);
    EXPECT_EQ(body.text[0], (Line{Span{"b", plain}}));
    EXPECT_EQ(body.gutter[1], (Line{Span{"3 ", plain}}));
    // Starting at the number of rows is allowed and gives an empty body; it must return before
    // reading a row at that index.
    EXPECT_TRUE(renderer.body(rows, 3, 5).text.empty());
}

}  // namespace
}  // namespace quarn::tui
