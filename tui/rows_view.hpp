#pragma once
// The text rows of a frame: each visible screen row becomes a gutter line and a text line whose
// characters carry their own styles. Decorations are layered in a fixed order of precedence:
// secondary caret, selection, search highlight, bracket pair, then syntax colour and the
// current-line bar. The primary caret is not painted: it is the terminal cursor.
// Work per row is proportional to its visible cells plus a binary search per decoration list;
// a row's characters are styled a run at a time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/spans.hpp"
#include "core/wrap.hpp"
#include "linecraft/text_line.hpp"
#include "toolkit/buffer.hpp"
#include "toolkit/style.hpp"
#include "toolkit/widgets.hpp"

namespace quarn::tui {

using core::CharRange;
using core::SyntaxSpan;

// What a frame layers onto the text. Requires of every list: sorted by start, no two entries
// overlapping (what normalised carets, search matches and a tokenizer give). A frame may leave
// out entries that lie wholly outside the visible rows.
struct Decorations {
    std::optional<std::pair<std::size_t, std::size_t>> bracket_pair{};
    std::vector<CharRange> selections{};
    std::vector<CharRange> highlights{};
    std::vector<std::size_t> secondary_carets{};  // character positions, ascending
    std::vector<SyntaxSpan> spans{};
};

// The row index finds a screen's lines the same way.
using core::line_extents;

// Colours the screen shares with the boxes and bars.
inline constexpr toolkit::Color bar_grey = toolkit::Rgb{50, 50, 50};
inline constexpr toolkit::Color bracket_grey = toolkit::Rgb{100, 100, 100};
[[nodiscard]] toolkit::Color class_color(core::Class kind);

// Built once per frame; it reads the text and the decorations without owning them, so it must not
// outlive either.
struct RowRenderer {
    const linecraft::TextLine& text;
    const Decorations& decorations;
    std::size_t cursor_line = 0;  // the primary caret's line: it gets the bar grey background
    std::size_t digits = 1;       // decimal digits of the line count
    std::size_t left_column = 0;  // first visible column (non-zero only without wrapping)
    std::size_t width = 1;        // columns of the text area

    // The line number right-aligned to `digits` and a space; blanks on a continuation row.
    [[nodiscard]] toolkit::Line gutter(const core::Row& row) const;
    // The visible characters of the row as runs of equal style, with the end-of-line secondary
    // caret and the current-line fill.
    [[nodiscard]] toolkit::Line row(const core::Row& row) const;
    // As row(row), given where the row's line starts and its length in characters.
    [[nodiscard]] toolkit::Line row(const core::Row& row, std::size_t line_pos,
                                    std::size_t line_length) const;

    struct Body {
        std::vector<toolkit::Line> gutter;
        std::vector<toolkit::Line> text;
    };
    // Lines for the rows top_row .. top_row + height - 1 that exist, top to bottom. Rows that lie
    // close together (wrapped, or lines not much wider than the screen) share one walk over
    // their lines and one over their text; the others are fetched row by row. Cost: the shown
    // characters plus O(log n) per row at most, never the length of a line.
    [[nodiscard]] Body body(const std::vector<core::Row>& rows, std::size_t top_row,
                            std::size_t height) const;

    // What body() gives, drawn as toolkit::render draws a Paragraph of its gutter lines in
    // `gutter_area` (patched with `gutter_style`) and one of its text lines in `text_area`, but
    // straight into the cells: every frame draws these, and runs kept as strings only to be
    // copied into cells cost an allocation or two a row.
    void draw(toolkit::Buffer& buffer, toolkit::Rect gutter_area, toolkit::Rect text_area,
              toolkit::Style gutter_style, const std::vector<core::Row>& rows) const;

private:
    // The gutter's text for a row, written into `out`.
    [[nodiscard]] std::string_view label(const core::Row& row, std::span<char> out) const;
    // Calls visit(i, draw_text) for each row i shown, where draw_text(sink) hands the row's runs
    // to sink(bytes, style) in order.
    template <class Visit>
    void each_row(const std::vector<core::Row>& rows, std::size_t top_row, std::size_t height,
                  Visit&& visit) const;
    // The runs of row(row, line_pos, line_length) into sink(bytes, style), the shown characters
    // handed in by for_text(fn), which calls fn(bytes) with them in order, in whole characters;
    // `byte` is the offset of the first.
    template <class ForText, class Sink>
    void runs(const core::Row& row, std::size_t line_pos, std::size_t line_length, std::size_t byte,
              ForText&& for_text, Sink&& sink) const;
    // As row(row, line_pos, line_length), into sink(bytes, style).
    template <class Sink>
    void runs(const core::Row& row, std::size_t line_pos, std::size_t line_length,
              Sink&& sink) const;
};

}  // namespace quarn::tui
