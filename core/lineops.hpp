#pragma once
// Lines, paragraphs and markdown sections as blocks of whole lines, and moving a block past its
// neighbour. Pure functions over the text: a move answers with a local edit (the lines from the
// earlier block to the later one and their exchanged text), never a new whole text, so moving a
// line in a huge document costs the lines touched. Exchanging two blocks keeps the text's length
// and its line count, so everything outside the edited lines keeps its positions.
//
// Lines are the pieces between line feeds (a text ending with a line feed has an empty last
// line); a segment is a half-open range of line indices [start, end). A blank line is empty once
// Unicode white space is trimmed from both ends. A heading line starts with k >= 1 '#' followed
// by a space; its level is k.

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/edits.hpp"
#include "linecraft/text_line.hpp"

namespace quarn::core {

enum class SegmentKind { Line, Paragraph, Section };
enum class MoveDirection { Up, Down };

struct LineColumn {
    std::size_t line = 0;
    std::size_t column = 0;
    friend bool operator==(const LineColumn&, const LineColumn&) = default;
};

struct Segment {
    std::size_t start = 0;
    std::size_t end = 0;
    [[nodiscard]] std::size_t size() const { return end - start; }
    friend bool operator==(const Segment&, const Segment&) = default;
};

// The line of `position` (its count of line feeds before it) and the characters since that
// line's start. Position clamped to char_count(). Cost: O(log n).
[[nodiscard]] LineColumn line_column(const linecraft::TextLine& text, std::size_t position);
// The start of `line` plus `column`, the line limited to line_count() (the line past the last
// starts one after the end, as if the text ended with a line feed) and the column not limited:
// the answer may lie past the end of the text. Cost: O(log n).
[[nodiscard]] std::size_t cursor_at(const linecraft::TextLine& text, std::size_t line,
                                    std::size_t column);
// As cursor_at, but the line limited to the last line and the column to that line's length: always
// a position of the text. Cost: O(log n).
[[nodiscard]] std::size_t cursor_in(const linecraft::TextLine& text, std::size_t line,
                                    std::size_t column);

// The heading level of one line's text, or nothing. Cost: O(leading '#').
[[nodiscard]] std::optional<std::size_t> heading_level(std::string_view line);
// The heading level of a line of the text, reading only its leading '#'s and the character after
// them. Requires: line < line_count(). Cost: O(log n + leading '#').
[[nodiscard]] std::optional<std::size_t> heading_level(const linecraft::TextLine& text,
                                                       std::size_t line);
// Requires: line < line_count(). Cost: O(log n + leading white space).
[[nodiscard]] bool is_blank_line(const linecraft::TextLine& text, std::size_t line);

// The segment of `kind` holding `line`, or nothing: no paragraph on a blank line or past the
// last line, no section above the first heading. Cost: for a paragraph O(log n) plus the chunks
// at its ends (TextLine::next_blank_line), however many lines it holds; for a section O(log n)
// per line of it and per line between it and the heading above.
[[nodiscard]] std::optional<Segment> segment_range(const linecraft::TextLine& text,
                                                   std::size_t line, SegmentKind kind);
// The segment of the same kind next to `segment` in `direction`, or nothing at the text's edges.
// A section moves only past a sibling: down, the line right after it must be a heading of its
// level; up, the nearest heading above of its level or less must be of its level (a parent
// heading there stops it). Cost: as segment_range, over the neighbour, plus the blank lines
// between two paragraphs and the lines between two sections.
[[nodiscard]] std::optional<Segment> neighbour_range(const linecraft::TextLine& text,
                                                     Segment segment, SegmentKind kind,
                                                     MoveDirection direction);

// The exchange of two segments as one edit. With F the earlier and G the later segment, the lines
// from F's start to G's end become G's lines, the lines between them, then F's lines.
struct SegmentSwap {
    TextEdit edit;                // its position: where the moving segment starts in the new text
    std::size_t moved_start = 0;  // the line at which the moving segment now starts
    // The old text's characters: F runs [first_start, first_end], G [later_start, later_end]
    // (each end is its last line's end, before any line feed).
    std::size_t first_start = 0;
    std::size_t first_end = 0;
    std::size_t later_start = 0;
    std::size_t later_end = 0;

    // Where a position of the old text is in the new one: positions in F, in G and in the lines
    // between move with their characters; all others stay. Cost: O(1).
    [[nodiscard]] std::size_t follow(std::size_t position) const;
};
// Requires nothing: nothing when a range is empty, past the last line, or the two overlap.
// Cost: O(log n + characters from F's start to G's end).
[[nodiscard]] std::optional<SegmentSwap> swap_ranges(const linecraft::TextLine& text,
                                                     Segment moving, Segment neighbour);

// The segment holding a caret's line moved past its neighbour; the edit's position is the
// caret's new position (same line text, same column). Nothing when nothing can move.
[[nodiscard]] std::optional<TextEdit> move_segment(const linecraft::TextLine& text,
                                                   std::size_t position, SegmentKind kind,
                                                   MoveDirection direction);

// The lines a selection takes: from the line of its start to the line of its end, except that an
// end at the very start of a later line does not take that line; for paragraphs, narrowed to the
// first and last non-blank lines. The block is the union of the segments of the first and the last
// line taken; nothing when either has none (or every line taken is blank).
[[nodiscard]] std::optional<Segment> selection_block(const linecraft::TextLine& text,
                                                     std::size_t anchor, std::size_t position,
                                                     SegmentKind kind);
// The new bounds of a selection whose block [B, E) now starts at line `moved_start` of `moved`
// (the new text): the start at line moved_start + (start line − B), or at the block's start when it
// lay in blank lines before it; the end at line moved_start + (min(end line, E) − B), so an end
// just after the block stays just after it. Columns are kept, each clamped to its line.
struct SelectionBounds {
    std::size_t start = 0;
    std::size_t end = 0;
};
[[nodiscard]] SelectionBounds follow_selection(const linecraft::TextLine& moved, Segment block,
                                               std::size_t moved_start, LineColumn start,
                                               LineColumn end);

struct MovedSelection {
    TextEdit edit;
    std::size_t anchor = 0;
    std::size_t position = 0;
};
// A caret with a selection: its block moved past the neighbour; the selection follows the moved
// lines and keeps its direction. Nothing when nothing can move.
[[nodiscard]] std::optional<MovedSelection> move_segments(const linecraft::TextLine& text,
                                                          std::size_t anchor, std::size_t position,
                                                          SegmentKind kind,
                                                          MoveDirection direction);

}  // namespace quarn::core
