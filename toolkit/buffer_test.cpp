/*
 * Exercises the cell buffer through its public functions: character substitution, text painting,
 * style patching, blanking, the cell diff and the search for moved rows. The wide-ranging checks
 * are tables of named cases walked by a loop, with the case name traced so that a failure says
 * which row broke. The painting tests mostly read the result back through `to_rows`, which drops
 * styles, so tests about style compare whole cells instead. Each test builds its own buffers, so
 * no state passes between tests and their order does not matter.
 */
#include "toolkit/buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/test_print.hpp"

namespace quarn::toolkit {
namespace {

struct CharCase {
    std::string_view name;
    char32_t in, out;
};
// Several entries sit on the edges of a range: 0x1F is the last C0 control, 0x80 the first C1
// control, 0xA0 the first character after C1 and therefore kept, and 0x110000 the first value past
// Unicode.
constexpr CharCase display_char_cases[] = {
    {"Ascii", U'a', U'a'},
    {"Space", U' ', U' '},
    {"Nul", 0x00, U'\u2400'},
    {"Tab", U'\t', U'\u2409'},
    {"LineFeed", U'\n', U'\u240A'},
    {"Escape", 0x1B, U'\u241B'},
    {"UnitSeparator", 0x1F, U'\u241F'},
    {"Delete", 0x7F, U'\u2421'},
    {"C1Csi", 0x9B, U'\uFFFD'},
    {"C1First", 0x80, U'\uFFFD'},
    {"NoBreakSpace", 0xA0, 0xA0},
    {"Latin", U'é', U'é'},
    {"Cyrillic", U'ж', U'ж'},
    {"AmbiguousEllipsisKept", U'…', U'…'},
    {"AmbiguousBoxKept", U'─', U'─'},
    {"AmbiguousArrowKept", U'↑', U'↑'},
    {"CjkWide", U'中', U'\uFFFD'},
    {"FullwidthA", U'Ａ', U'\uFFFD'},
    {"EmojiWide", U'\U0001F600', U'\uFFFD'},
    {"RegionalIndicator", U'\U0001F1E6', U'\uFFFD'},
    {"CombiningAcute", 0x301, U'\uFFFD'},
    {"ZeroWidthJoiner", 0x200D, U'\uFFFD'},
    {"ZeroWidthSpace", 0x200B, U'\uFFFD'},
    {"RightToLeftOverride", 0x202E, U'\uFFFD'},
    {"VariationSelector16", 0xFE0F, U'\uFFFD'},
    {"LineSeparator", 0x2028, U'\uFFFD'},
    {"HangulJungseong", 0x1161, U'\uFFFD'},
    {"Surrogate", 0xD800, U'\uFFFD'},
    {"PastUnicode", 0x110000, U'\uFFFD'},
};
TEST(DisplayChar, OneColumnOrSubstitute) {
    for (const CharCase& c : display_char_cases) {
        SCOPED_TRACE(c.name);
        // Compared as integers, so a mismatch is reported as code point numbers even for
        // characters that cannot be displayed.
        EXPECT_EQ(static_cast<std::uint32_t>(display_char(c.in)),
                  static_cast<std::uint32_t>(c.out));
    }
}

// Sweeps the first two planes, surrogates included, rather than chosen samples. The rejected
// ranges are C0, and DEL together with C1 (0x7F to 0x9F).
TEST(DisplayChar, NoControlEverComesOut) {
    for (char32_t c = 0; c < 0x20000; ++c) {
        const char32_t shown = display_char(c);
        ASSERT_FALSE(shown < 0x20 || (shown >= 0x7F && shown <= 0x9F))
            << std::hex << static_cast<std::uint32_t>(c);
        // Mapping a result again must change nothing: tab gives U+2409, and U+2409 gives itself.
        // Text that has already been substituted can thus be painted again unaltered.
        ASSERT_EQ(display_char(shown), shown)
            << std::hex << static_cast<std::uint32_t>(c);  // substitutes are final
    }
}

struct StringCase {
    std::string_view name;
    std::string_view text;
    std::uint16_t x, max_width;
    std::uint16_t used;
    std::string_view row;  // the buffer is 6 columns wide, filled with '.'
};
// In InvalidUtf8, 0xFF is one bad sequence and 0xC3 another, since `z` cannot continue it; `z`
// survives, so 4 columns are used. In TruncatedAtEnd, E2 94 is a single unfinished sequence and
// paints one U+FFFD. The C1InUtf8 literal is split because a hex escape takes in every hex digit
// that follows, and would swallow the `1`. StartsPastTheEdge uses x = 6, the first column outside.
constexpr StringCase set_string_cases[] = {
    {"Fits", "abc", 1, 0xFFFF, 3, ".abc.."},
    {"CutAtRightEdge", "abcdefgh", 2, 0xFFFF, 4, "..abcd"},
    {"CutAtMaxWidth", "abcdefgh", 0, 2, 2, "ab...."},
    {"OneColumnPerCharacter", "é中x", 0, 0xFFFF, 3, "é\uFFFDx..."},
    {"ControlsBecomePictures", "a\tb\x1b[2J", 0, 0xFFFF, 6, "a␉b␛[2"},
    {"C1InUtf8",
     "\xC2\x9B"
     "1m",
     0, 0xFFFF, 3, "\uFFFD1m..."},
    {"InvalidUtf8", "a\xFF\xC3z", 0, 0xFFFF, 4, "a\uFFFD\uFFFDz.."},
    {"TruncatedAtEnd", "ab\xE2\x94", 0, 0xFFFF, 3, "ab\uFFFD..."},
    {"AsciiEdges", " ~\x7F\x1F", 0, 0xFFFF, 4, " ~\u2421\u241F.."},
    {"Empty", "", 0, 0xFFFF, 0, "......"},
    {"StartsPastTheEdge", "abc", 6, 0xFFFF, 0, "......"},
};
TEST(BufferSetString, OneColumnPerCharacter) {
    for (const StringCase& c : set_string_cases) {
        SCOPED_TRACE(c.name);
        Buffer buffer(Rect{0, 0, 6, 1});
        // The dots tell cells that were never painted from cells painted with a space.
        buffer.fill(buffer.area(), Cell{U'.', {}});
        EXPECT_EQ(buffer.set_string(c.x, 0, c.text, Style{}, c.max_width), c.used);
        EXPECT_EQ(to_rows(buffer), std::vector<std::string>{std::string(c.row)});
    }
}

TEST(BufferSetString, PatchesStyleOverTheCell) {
    Buffer buffer(Rect{0, 0, 4, 1});
    buffer.set_style(buffer.area(), Style{Palette::Black, Palette::Gray, false});
    (void)buffer.set_string(0, 0, "ab", Style{}.with_fg(Palette::Red).with_reverse());
    // Red replaces Black, the unset background lets Gray through, and reverse is switched on.
    EXPECT_EQ(buffer.cell(0, 0).style, (Style{Palette::Red, Palette::Gray, true}));
    // Column 2 lies just after the two painted characters, so its style must be untouched.
    EXPECT_EQ(buffer.cell(2, 0).style, (Style{Palette::Black, Palette::Gray, false}));
}

// Every combination of what a style sets, drawn over every kind of cell, by both ways of drawing
// a style, must give what `patch` gives.
TEST(BufferSetStyle, EqualsPatchOnEveryCell) {
    // One colour of each kind: default, palette and RGB. With two backgrounds' worth of choices
    // per kind and both reverse values, this makes 3 × 3 × 2 = 18 styles.
    const Color colors[] = {Color{}, Palette::Red, Rgb{1, 2, 3}};
    std::vector<Style> styles;
    for (const Color& fg : colors)
        for (const Color& bg : colors)
            for (const bool reverse : {false, true}) styles.push_back(Style{fg, bg, reverse});
    const auto width = static_cast<std::uint16_t>(styles.size());
    for (const Style& over : styles) {
        SCOPED_TRACE(::testing::PrintToString(over));
        for (const bool as_text : {false, true}) {
            Buffer buffer(Rect{0, 0, width, 1});
            // Column x starts with style x, so a single draw of `over` meets every base style at
            // once.
            for (std::uint16_t x = 0; x < width; ++x) buffer.cell(x, 0) = Cell{U'a', styles[x]};
            if (as_text) {
                // A shorter return would leave columns unpainted, so the test stops here rather
                // than report each of them.
                ASSERT_EQ(buffer.set_string(0, 0, std::string(width, 'b'), over), width);
            } else {
                buffer.set_style(buffer.area(), over);
            }
            for (std::uint16_t x = 0; x < width; ++x) {
                // The symbol shows which way was taken: text replaces `a` with `b`, while
                // `set_style` must leave `a` alone.
                EXPECT_EQ(buffer.cell(x, 0), (Cell{as_text ? U'b' : U'a', patch(styles[x], over)}))
                    << "over cell " << x;
            }
        }
    }
}

// A frame starts from a reset: no cell of the last frame may show through, whatever the size.
TEST(Buffer, ResetBlanksEveryCell) {
    for (const Rect area : {Rect{0, 0, 1, 1}, Rect{0, 0, 7, 3}, Rect{3, 2, 65, 1},
                            Rect{0, 0, 129, 1}, Rect{0, 0, 200, 61}}) {
        Buffer buffer(area);
        // Symbol, both colours and reverse all differ from a blank cell, so any field left over
        // makes the count fall short.
        buffer.fill(area, Cell{U'#', Style{Palette::Red, Palette::Blue, true}});
        buffer.reset();
        EXPECT_EQ(std::count(buffer.cells().begin(), buffer.cells().end(), Cell{}),
                  static_cast<std::ptrdiff_t>(area.area()))
            << area.width << "x" << area.height;
    }
}

TEST(Buffer, OffsetAreaUsesScreenCoordinates) {
    Buffer buffer(Rect{10, 5, 3, 2});
    // The area covers columns 10 to 12, so from column 11 only `x` and `y` fit.
    EXPECT_EQ(buffer.set_string(11, 6, "xyz", Style{}), 2);
    // Column 9 is left of the area. Text starting outside paints nothing; it is not clipped to the
    // part that would reach inside.
    EXPECT_EQ(buffer.set_string(9, 5, "q", Style{}), 0);
    buffer.fill(Rect{0, 0, 11, 6}, Cell{U'#', {}});  // clipped to the one cell (10, 5)
    EXPECT_EQ(to_rows(buffer), (std::vector<std::string>{"#  ", " xy"}));
}

TEST(BufferDiff, ReportsOnlyChangedCellsInRowOrder) {
    Buffer prev(Rect{0, 0, 4, 3});
    Buffer next(Rect{0, 0, 4, 3});
    EXPECT_TRUE(diff(prev, next).empty());
    next.cell(3, 0).symbol = U'a';
    next.cell(0, 2).style.bg = Rgb{50, 50, 50};  // a style change alone counts
    next.cell(1, 1).symbol = U'b';
    // The update carries the cell of `next`, so an erased character is reported as a blank cell.
    prev.cell(2, 2).symbol = U'c';  // erased in next
    // (1, 1) precedes (0, 2) although it was set later: order follows rows, then columns.
    EXPECT_EQ(diff(prev, next), (std::vector<CellUpdate>{
                                    {3, 0, Cell{U'a', {}}},
                                    {1, 1, Cell{U'b', {}}},
                                    {0, 2, Cell{U' ', Style{}.with_bg(Rgb{50, 50, 50})}},
                                    {2, 2, Cell{}},
                                }));
}

// Cells are compared as whole records: a change to any one field of a style is a change.
TEST(BufferDiff, EveryFieldOfACellCounts) {
    const Cell base{U'x', Style{.fg = Rgb{1, 2, 3}, .bg = Palette::Blue}};
    // Returns a copy of `base` with one edit applied, leaving `base` intact for the next case.
    const auto changed = [&](auto change) {
        Cell cell = base;
        change(cell);
        return cell;
    };
    const Cell cases[] = {
        changed([](Cell& c) { c.symbol = U'y'; }),
        changed([](Cell& c) { c.style.fg.rgb.b = 4; }),
        changed([](Cell& c) { c.style.fg.rgb.r = 0; }),
        changed([](Cell& c) { c.style.fg = Palette::Black; }),
        changed([](Cell& c) { c.style.bg = Palette::Red; }),
        changed([](Cell& c) { c.style.bg = Color{}; }),
        changed([](Cell& c) { c.style.reverse = true; }),
    };
    for (const Cell& cell : cases) {
        Buffer prev(Rect{0, 0, 2, 1});
        Buffer next(Rect{0, 0, 2, 1});
        prev.cell(1, 0) = base;
        next.cell(1, 0) = cell;
        EXPECT_EQ(diff(prev, next), (std::vector<CellUpdate>{{1, 0, cell}}));
        // Putting the same value back must silence the diff, which shows that it depends on the
        // contents alone.
        next.cell(1, 0) = base;
        EXPECT_TRUE(diff(prev, next).empty());
    }
}

// The rows that move are the run that gains most: a row kept in place costs the run what a move
// would lose of it, so the run stops before it when what lies beyond gains less.
TEST(FindShift, ARunStopsAtAKeptRowWhenWhatFollowsGainsLess) {
    const auto buffer = [](const std::vector<std::string>& rows) {
        Buffer b(Rect{0, 0, 20, static_cast<std::uint16_t>(rows.size())});
        for (std::size_t y = 0; y < rows.size(); ++y)
            (void)b.set_string(0, static_cast<std::uint16_t>(y), rows[y], Style{});
        return b;
    };
    const auto fill = [](char c) { return std::string(20, c); };
    const Buffer prev = buffer(
        {fill('a'), fill('b'), fill('c'), fill('K'), fill('d'), fill('e'), fill('f'), fill('g')});
    // A row typed at the top moves a and b down; K stays where it was; the row after it has half
    // of K in front.
    const Buffer next =
        buffer({fill('n'), fill('a'), fill('b'), fill('K'),
                std::string(10, 'K') + std::string(10, 'x'), fill('e'), fill('f'), fill('g')});
    // `bottom` is exclusive: rows 0 to 2 move down by one, which places a and b and drops c.
    // Reaching further would push K from row 3 to row 4, losing its 20 matching cells to gain only
    // the 10 that start row 4.
    EXPECT_EQ(find_shift(prev, next), (RowShift{.top = 0, .bottom = 3, .by = 1}));
    // It also tells which rows differ, so that diff, when nothing moves, reads only those.
    std::vector<std::uint8_t> differs;
    (void)find_shift(prev, next, &differs);
    // Marks describe the rows before any move: a and b count as differing even though the shift
    // would place them. The vector is passed in empty and comes back with one entry per row.
    EXPECT_EQ(differs, (std::vector<std::uint8_t>{1, 1, 1, 0, 1, 0, 0, 0}));
    std::vector<CellUpdate> known;
    diff(prev, next, known, &differs);
    // Skipping the rows marked 0 must give the same updates as reading everything.
    EXPECT_EQ(known, diff(prev, next));
}

TEST(Buffer, ResizeBlanksEverything) {
    Buffer buffer(Rect{0, 0, 3, 1});
    (void)buffer.set_string(0, 0, "abc", Style{}.with_fg(Palette::Red));
    // The area grows from 3 cells to 4 while its width shrinks, so old text would show up at other
    // positions if it were kept.
    buffer.resize(Rect{0, 0, 2, 2});
    EXPECT_EQ(to_rows(buffer), (std::vector<std::string>{"  ", "  "}));
    // `to_rows` ignores styles, so the last cell is also compared whole.
    EXPECT_EQ(buffer.cell(1, 1), Cell{});
}

}  // namespace
}  // namespace quarn::toolkit
