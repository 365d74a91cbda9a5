/*
 * Draws whole frames into a memory buffer and checks the characters, styles, cursor and click
 * rectangles that come out. Each test builds an editor from marked text and passes it to `draw`,
 * which lends it to a temporary application for one frame and hands it back with the viewport that
 * drawing stored. Tests that draw the same editor twice rely on that to check scrolling. Expected
 * rows are padded to the screen's width, so leftover characters anywhere in a row fail the
 * comparison.
 */
#include "tui/ui.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/test_print.hpp"
#include "tui/bindings.hpp"
#include "tui/rows_view.hpp"
#include "tui/test_support.hpp"

namespace quarn::tui {
namespace {

using testing::editor_with;
using testing::scroll_to_row;
using toolkit::Buffer;
using toolkit::Frame;
using toolkit::Palette;
using toolkit::Position;
using toolkit::Rect;
using toolkit::Style;
using Rows = std::vector<std::string>;

// The buffer is owned here, so cells can still be checked once the frame and the application that
// drew them are gone.
struct Drawn {
    Buffer buffer;
    std::optional<Position> cursor;
    Hits hits;
    Rows rows;
};

// Draws `editor` as the current tab among as many tabs as there are labels; the tab keeps what
// drawing wrote into it.
Drawn draw(Editor& editor, std::uint16_t width, std::uint16_t height,
           const std::vector<std::string>& labels = {"x"}, std::size_t current = 0,
           const Menu& menu = Menu{}) {
    Drawn drawn{Buffer(Rect{0, 0, width, height}), std::nullopt, {}, {}};
    Frame frame(drawn.buffer);
    // One empty tab per label keeps the tabs and the labels in step; `current` must be below the
    // number of labels, as it indexes the tabs unchecked.
    testing::TestApp t(std::vector<std::string_view>(labels.size(), ""));
    t.app.menu = menu;
    t.app.current = current;
    // Swapped in rather than copied, so that what drawing writes (viewport, scroll, clamped help
    // position) reaches the caller's editor when it is swapped back below.
    std::swap(t.app.tabs[current], editor);
    Context context = t.context();
    drawn.hits = render(frame, context, labels);
    std::swap(t.app.tabs[current], editor);
    drawn.cursor = frame.cursor();
    drawn.rows = toolkit::to_rows(drawn.buffer);
    return drawn;
}

// `text` padded with spaces to `width` characters: how a screen row reads.
std::string row(std::string_view text, std::size_t width) {
    std::size_t chars = 0;
    // Counts the bytes that are not UTF-8 continuation bytes, one per character: the dash in
    // "Untitled — quarn" has three bytes but counts once, so the title is 16 characters and gets 8
    // spaces at width 24.
    for (const char byte : text) chars += (static_cast<unsigned char>(byte) & 0xC0u) != 0x80u;
    // Text already wider than `width` stays whole; the subtraction is guarded because it would
    // wrap around as an unsigned value.
    return std::string(text) + std::string(width > chars ? width - chars : 0, ' ');
}

Rows rows(std::initializer_list<std::string_view> texts, std::size_t width) {
    Rows out;
    for (const std::string_view text : texts) out.push_back(row(text, width));
    return out;
}

struct LayoutCase {
    std::string_view name;
    std::vector<std::string> labels;
    std::size_t current;
    Rows expected;
    Rect text_area;
    Position cursor;
};

TEST(Render, LaysOutBarsTextStatusAndHints) {
    // Of six rows, the menu bar, status and hints take three, leaving three for text; a tab bar
    // takes one more and moves the text down. The caret after "c" is at column 1 of the second
    // line, so behind the two-column gutter it shows at x 3.
    const LayoutCase cases[] = {
        {"OneTabHasNoTabBar",
         {"x"},
         0,
         rows({" File  Search  Options", "1 ab", "2 cd", "", "Untitled — quarn",
               "Ctrl+W Close  Ctrl+S Sav"},
              24),
         Rect{2, 1, 22, 3},
         Position{3, 2}},
        {"TwoTabsPutTheTabBarOnRowOne",
         {"a.txt", "b"},
         1,
         rows({" File  Search  Options", " a.txt  b ", "1 ab", "2 cd", "Untitled — quarn",
               "Ctrl+W Close  Ctrl+S Sav"},
              24),
         Rect{2, 2, 22, 2},
         Position{3, 3}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor = editor_with("ab\nc|d");
        const Drawn drawn = draw(editor, 24, 6, c.labels, c.current);
        EXPECT_EQ(drawn.hits.text_area, c.text_area);
        EXPECT_EQ(drawn.rows, c.expected);
        // The tab itself must hold the new size after the frame, not just the returned layout.
        EXPECT_EQ(editor.text_width, c.text_area.width);
        EXPECT_EQ(editor.text_height, c.text_area.height);
        EXPECT_EQ(drawn.cursor, c.cursor);
    }
}

TEST(Render, GutterWidensAtTheTenthLine) {
    struct Case {
        std::size_t lines;
        std::uint16_t text_x;
        std::string first_row;
    };
    const Case cases[] = {{1, 2, "1 x"}, {9, 2, "1 x"}, {10, 3, " 1 x"}, {100, 4, "  1 x"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        std::string text = "|x";
        for (std::size_t i = 1; i < c.lines; ++i) text += "\nx";
        Editor editor = editor_with(text);
        const Drawn drawn = draw(editor, 10, 5);
        EXPECT_EQ(drawn.hits.text_area.x, c.text_x);
        EXPECT_EQ(drawn.rows[1], row(c.first_row, 10));
        EXPECT_EQ(drawn.buffer.cell(0, 1).style.fg, Palette::DarkGray);
    }
    Editor empty = editor_with("|");
    EXPECT_EQ(draw(empty, 10, 5).hits.text_area.x, 2);
}

TEST(Render, StatusRowShowsTheTitleOrTheMessage) {
    struct Case {
        std::string_view name;
        bool modified;
        std::optional<std::string> status;
        std::string_view expected;
    };
    const Case cases[] = {
        {"Clean", false, std::nullopt, "Untitled — quarn"},
        {"Modified", true, std::nullopt, "*Untitled — quarn"},
        {"MessageReplacesTheTitle", true, "Saved notes.txt", "Saved notes.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor = editor_with("|");
        if (c.modified) editor.document.mark_pending();
        editor.status = c.status;
        const Drawn drawn = draw(editor, 30, 5);
        EXPECT_EQ(drawn.rows[3], row(c.expected, 30));
        // The cut is by bytes while `row` counts characters; the two agree only as long as the
        // hints' first 30 bytes are plain ASCII.
        EXPECT_EQ(drawn.rows[4], row(hint_text().substr(0, 30), 30));
        // The style must cover the blank cells after the text too, so each column is checked.
        for (std::uint16_t x = 0; x < 30; ++x) {
            EXPECT_EQ(drawn.buffer.cell(x, 3).style,
                      (Style{.fg = Palette::Black, .bg = Palette::Gray}));
            EXPECT_EQ(drawn.buffer.cell(x, 4).style,
                      (Style{.fg = Palette::DarkGray, .bg = Palette::Black}));
        }
    }
    EXPECT_EQ(hint_text().size(), 78u);
}

TEST(Render, WrapsLongLinesWithBlankGutterOnContinuations) {
    // The gutter leaves 10 columns. "abcd efgh " fills them exactly, so "ijkl" starts the next row
    // and the caret after it lands at x 2 + 4 = 6.
    Editor editor = editor_with("abcd efgh ijkl|\nxy");
    const Drawn drawn = draw(editor, 12, 6);
    EXPECT_EQ(drawn.rows[1], row("1 abcd efgh ", 12));
    EXPECT_EQ(drawn.rows[2], row("  ijkl", 12));
    EXPECT_EQ(drawn.rows[3], row("2 xy", 12));
    EXPECT_EQ(drawn.cursor, (Position{6, 2}));

    // Unwrapped, the caret's column lies past the text area: the view scrolls to show it.
    editor.soft_wrap = false;
    const Drawn unwrapped = draw(editor, 12, 6);
    // The caret is at column 14 of a 10-column view, so the first column shown is 5: "efgh ijkl"
    // takes nine columns and the last is left for the caret. The second line, only two characters
    // long, is scrolled out entirely and keeps just its number.
    EXPECT_EQ(unwrapped.rows[1], row("1 efgh ijkl", 12));
    EXPECT_EQ(unwrapped.rows[2], row("2", 12));
}

TEST(Render, CurrentLineIsFilledToTheRightEdge) {
    Editor editor = editor_with("ab\ncd|");
    const Drawn drawn = draw(editor, 10, 5);
    // Starts at 2, after the gutter, and runs well past the end of "cd" at x 4, since the bar
    // covers the blank cells as well.
    for (std::uint16_t x = 2; x < 10; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(drawn.buffer.cell(x, 2).style.bg, bar_grey);
        EXPECT_TRUE(drawn.buffer.cell(x, 1).style.bg.is_default());
    }
    EXPECT_TRUE(drawn.buffer.cell(0, 2).style.bg.is_default());  // the gutter has no bar
}

TEST(Render, SelectionsAndSecondaryCarets) {
    // Carets at 1, 3 and 5, then a selection of "yz" whose caret (the primary) ends line 2: the
    // line end caret on line 1 shows as a reverse space.
    Editor editor = editor_with("a|bc|de|\nx^yz|");
    const Drawn drawn = draw(editor, 10, 5);
    const Buffer& b = drawn.buffer;
    EXPECT_EQ(drawn.cursor, (Position{5, 2}));
    EXPECT_EQ(drawn.rows[1], row("1 abcde", 10));
    EXPECT_TRUE(b.cell(2, 1).style == Style{});
    // The gutter shifts columns by two, so the carets at 1, 3 and 5 are found at x 3, 5 and 7.
    EXPECT_TRUE(b.cell(3, 1).style.reverse);
    EXPECT_TRUE(b.cell(5, 1).style.reverse);
    EXPECT_TRUE(b.cell(7, 1).style.reverse);
    EXPECT_EQ(b.cell(8, 1).style, Style{});
    EXPECT_EQ(b.cell(2, 2).style, (Style{.bg = bar_grey}));
    EXPECT_EQ(b.cell(3, 2).style.bg, Palette::Blue);
    EXPECT_EQ(b.cell(4, 2).style.bg, Palette::Blue);
    EXPECT_EQ(b.cell(5, 2).style, (Style{.bg = bar_grey}));  // the primary is only the cursor
}

TEST(Render, CursorHiddenWhenTheCaretIsScrolledAway) {
    // Five rows leave two for text, so showing the sixth line puts "e" and "f" on screen, with the
    // caret on the lower row.
    Editor editor = editor_with("a\nb\nc\nd\ne\nf|");
    EXPECT_EQ(draw(editor, 10, 5).cursor, (Position{3, 2}));  // the view follows the caret
    // The view stays where it was put while the caret does not move, as after wheel scrolling.
    scroll_to_row(editor, 0);
    EXPECT_EQ(draw(editor, 10, 5).cursor, std::nullopt);

    Editor wide = editor_with("0123456789a|bcdef");
    wide.soft_wrap = false;
    (void)draw(wide, 8, 5);
    // The draw before this has already followed the caret, so the column put back to 0 is kept.
    // Six columns of text are visible and the caret is at column 11, so there is no cursor to
    // show.
    wide.left_column = 0;
    const Drawn drawn = draw(wide, 8, 5);
    EXPECT_EQ(drawn.cursor, std::nullopt);
    EXPECT_EQ(drawn.rows[1], row("1 012345", 8));
}

TEST(Render, TabRunsAreCutAtTheBarEdge) {
    Editor editor = editor_with("|");
    const Drawn drawn = draw(editor, 12, 5, {"a.txt", "bb", "c", "d"}, 1);
    // The labels with a space on either side take 7 and 4 columns, so just one column of the third
    // tab fits in 12.
    EXPECT_EQ(drawn.rows[1], " a.txt  bb  ");
    using TabHit = std::pair<Rect, std::size_t>;
    // Tabs cut off or pushed out still get a rectangle, 1 and 0 columns wide, so the list keeps
    // one entry per tab, in order.
    EXPECT_EQ(drawn.hits.tab_hits, (std::vector<TabHit>{{Rect{0, 1, 7, 1}, 0},
                                                        {Rect{7, 1, 4, 1}, 1},
                                                        {Rect{11, 1, 1, 1}, 2},
                                                        {Rect{12, 1, 0, 1}, 3}}));
    EXPECT_EQ(drawn.buffer.cell(0, 1).style,
              (Style{.fg = Palette::White, .bg = Palette::DarkGray}));
    EXPECT_EQ(drawn.buffer.cell(7, 1).style, (Style{.fg = Palette::Black, .bg = Palette::Yellow}));
    // With a single label there is no tab bar, so nothing of it may be clickable.
    EXPECT_TRUE(draw(editor, 12, 5).hits.tab_hits.empty());
}

TEST(Render, MenuTitlesAndTheirRectangles) {
    Editor editor = editor_with("|");
    const Drawn drawn = draw(editor, 30, 5, {"x"}, 0, Menu{.open = true, .index = MenuId::Search});
    EXPECT_EQ(drawn.rows[0], row(" File  Search  Options", 30));
    using MenuHit = std::pair<Rect, Hit>;
    // Titles are padded by a space on each side, giving widths of 6, 8 and 9 and starts at 0, 6
    // and 14. The drop-down's frame starts under its title at x 6, so its entries begin at x 7,
    // and at row 2 below the top border.
    EXPECT_EQ(drawn.hits.menu_hits,
              (std::vector<MenuHit>{
                  {Rect{0, 0, 6, 1}, MenuTitle{MenuId::File}},
                  {Rect{6, 0, 8, 1}, MenuTitle{MenuId::Search}},
                  {Rect{14, 0, 9, 1}, MenuTitle{MenuId::Options}},
                  // The drop-down is cut at the bottom: two rows fit.
                  {Rect{7, 2, 22, 1}, MenuEntry{{.kind = ActionKind::Find}}},
                  {Rect{7, 3, 22, 1}, MenuEntry{{.kind = ActionKind::FindAndReplace}}}}));
    // Only the open menu's title, columns 6 to 13, is reversed; the rest of the bar is plain grey
    // up to the right edge.
    for (std::uint16_t x = 0; x < 30; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(drawn.buffer.cell(x, 0).style,
                  (Style{.bg = bar_grey, .reverse = x >= 6 && x < 14}));
    }
}

TEST(Render, ControlCharactersArePaintedAsSubstitutes) {
    // Sent raw, the escape sequence in this text would clear a real terminal. Each control
    // character takes one cell as a visible symbol, the tab included.
    Editor editor = editor_with("a\x01\x1b[2Jb\t|");
    const Drawn drawn = draw(editor, 12, 4);
    EXPECT_EQ(drawn.rows[1], row("1 a␁␛[2Jb␉", 12));
}

TEST(Render, TinyScreensDoNotBreakTheLayout) {
    // With two labels the bars alone need four rows, so at these heights no row is left for the
    // body. The frame must still be drawn without failing, and a cursor, if there is one, must lie
    // inside the text area.
    for (std::uint16_t height = 0; height <= 4; ++height) {
        for (std::uint16_t width = 0; width <= 3; ++width) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            Editor editor = editor_with("abc\nd|ef");
            const Drawn drawn = draw(editor, width, height, {"a", "b"});
            if (drawn.cursor) {
                EXPECT_TRUE(drawn.hits.text_area.contains(drawn.cursor->x, drawn.cursor->y));
            }
        }
    }
}

// On a short, narrow terminal the help box fills the body; its title counts the lines seen, and
// a scroll past the last page is clamped back to it.
TEST(Render, HelpBoxTitleCountsTheLinesAndTheScrollIsClamped) {
    // An empty document is enough, as the box covers the whole body; its two borders leave 20 of
    // the 22 rows for the 37 lines of help.
    Editor editor = editor_with("");
    editor.help = HelpScreen{.open = true, .scroll = 0};
    Drawn drawn = draw(editor, 40, 25);  // a body of 22 rows
    std::string top = "┌Shortcuts  20/37";
    for (int i = 0; i < 22; ++i) top += "─";
    EXPECT_EQ(drawn.rows[1], top + "┐");
    EXPECT_EQ(drawn.rows[2], "│Esc                    Close this help│");
    EXPECT_EQ(drawn.rows[6], "│Alt+F / S / O      Open the File / Sea│");
    editor.help.scroll = 100;
    drawn = draw(editor, 40, 25);
    // The last page starts at 37 - 20 = 17, and the clamped value is written back into the tab.
    EXPECT_EQ(editor.help.scroll, 17U);
    EXPECT_TRUE(drawn.rows[1].starts_with("┌Shortcuts  37/37─"));
    EXPECT_EQ(drawn.rows[21], "│Esc (multi-caret)  Collapse to single │");
    // Everything fits: the plain title, the box centred on the body.
    drawn = draw(editor, 80, 45);
    // All 37 lines fit in a body of 42 rows, so the scroll kept from the previous draw has to fall
    // back to 0.
    EXPECT_EQ(editor.help.scroll, 0U);
    // The offset is in bytes, which match columns here because only spaces lie to the left of the
    // box.
    EXPECT_TRUE(drawn.rows[2].substr(11).starts_with("┌Shortcuts─")) << drawn.rows[2];
}

// The drop-down of the open menu under its title, the selected row reversed, each row clickable.
TEST(Render, DropDownUnderItsTitleWithTheSelectedRowReversed) {
    Editor editor = editor_with("");
    const Drawn drawn =
        draw(editor, 60, 12, {"x"}, 0, Menu{.open = true, .index = MenuId::Options, .selected = 1});
    std::string top = "┌";
    for (int i = 0; i < 22; ++i) top += "─";
    EXPECT_EQ(drawn.rows[1], row("1             " + top + "┐", 60));
    EXPECT_EQ(drawn.rows[2], row(std::string(14, ' ') + "│[x] Wrap lines   Alt+Z│", 60));
    EXPECT_EQ(drawn.rows[3], row(std::string(14, ' ') + "│( ) Tab width 2       │", 60));
    // Columns 15 and 36 are the first and last inside the frame, so the reversal must span the
    // full row and not just its label.
    EXPECT_TRUE(drawn.buffer.cell(15, 3).style.reverse);
    EXPECT_TRUE(drawn.buffer.cell(36, 3).style.reverse);
    EXPECT_FALSE(drawn.buffer.cell(15, 2).style.reverse);
    // Three titles come first and then four entries, so index 4 is the second entry, the selected
    // one on row 3.
    ASSERT_EQ(drawn.hits.menu_hits.size(), 7U);
    EXPECT_EQ(drawn.hits.menu_hits[4],
              (std::pair<Rect, Hit>{Rect{15, 3, 22, 1},
                                    MenuEntry{{.kind = ActionKind::SetTabWidth, .tab_width = 2}}}));
}

// The popup under the caret: counts right-aligned, the selected row black on yellow, each row
// clickable.
TEST(Render, CompletionPopupUnderTheCaret) {
    Editor editor = editor_with("ab|");
    editor.completion =
        Completion{.candidates = {{"abacus", 12}, {"abc", 3}}, .selected = 1, .visible = true};
    // The caret is at x 4 on row 1, so the frame's left side is at x 4, its top border on row 2
    // and the candidates on rows 3 and 4. The inside is 9 columns wide, just enough for "abacus
    // 12"; the shorter "abc" is filled with spaces so that its count ends in the same column.
    const Drawn drawn = draw(editor, 30, 10);
    EXPECT_EQ(drawn.rows[3], row("    │abacus 12│", 30));
    EXPECT_EQ(drawn.rows[4], row("    │abc     3│", 30));
    const Style selected{.fg = Palette::Black, .bg = Palette::Yellow};
    EXPECT_EQ(drawn.buffer.cell(5, 4).style, selected);
    EXPECT_EQ(drawn.buffer.cell(13, 4).style, selected);
    // An unselected row has its count in dark grey, while the selected row's colours cover the
    // count too.
    EXPECT_EQ(drawn.buffer.cell(13, 3).style, (Style{.fg = Palette::DarkGray}));
    EXPECT_EQ(drawn.hits.completion_hits,
              (std::vector<CompletionHit>{{{5, 3, 9, 1}, 0}, {{5, 4, 9, 1}, 1}}));
}

}  // namespace
}  // namespace quarn::tui
