#include "core/lineops.hpp"

#include <algorithm>
#include <string>

#include "linecraft/unicode.hpp"

namespace quarn::core {
namespace {

using linecraft::TextLine;

// Lines are read whole up to this many bytes when a walk hands them over; a longer line that
// spans chunks is asked about directly, reading only its start.
constexpr std::size_t most_line_bytes = 256;

[[nodiscard]] bool is_blank(std::string_view bytes) {
    while (!bytes.empty()) {
        const linecraft::Decoded decoded = linecraft::decode_utf8(bytes);
        if (!linecraft::is_white_space(decoded.ch)) return false;
        bytes.remove_prefix(decoded.length);
    }
    return true;
}

// What the block walks ask of a line: answered from its bytes when the walk has them.
template <class FromBytes, class FromText>
constexpr auto line_test(FromBytes from_bytes, FromText from_text) {
    return [=](const TextLine& text, std::size_t line, std::optional<std::string_view> bytes) {
        return bytes ? from_bytes(*bytes) : from_text(text, line);
    };
}

constexpr auto not_blank =
    line_test([](std::string_view bytes) { return !is_blank(bytes); },
              [](const TextLine& text, std::size_t line) { return !is_blank_line(text, line); });

// A heading of `level` or less: a sibling or a parent of a section of that level.
constexpr auto heading_up_to(std::size_t level) {
    return line_test(
        [level](std::string_view bytes) {
            const std::optional<std::size_t> found = heading_level(bytes);
            return found && *found <= level;
        },
        [level](const TextLine& text, std::size_t line) {
            const std::optional<std::size_t> found = heading_level(text, line);
            return found && *found <= level;
        });
}

constexpr auto any_heading = heading_up_to(static_cast<std::size_t>(-1));

// The first line at or after `from` that passes `test`. Cost: O(log n + lines walked).
template <class Test>
[[nodiscard]] std::optional<std::size_t> first_line(const TextLine& text, std::size_t from,
                                                    Test test) {
    std::optional<std::size_t> found;
    text.for_each_line_up_to(
        from, text.line_count(), most_line_bytes,
        [&](std::size_t line, std::size_t, std::size_t, std::optional<std::string_view> bytes) {
            if (!test(text, line, bytes)) return true;
            found = line;
            return false;
        });
    return found;
}

// The last line at or before `from` that passes `test`. Lines are walked forward (a walk reads
// the line-feed tables, where stepping back would search the tree per line) in windows that
// double as they go up, so the cost stays proportional to the distance to the answer.
template <class Test>
[[nodiscard]] std::optional<std::size_t> last_line(const TextLine& text, std::size_t from,
                                                   Test test) {
    std::size_t high = std::min(from, text.line_count() - 1) + 1;
    std::size_t window = 64;
    while (high > 0) {
        const std::size_t low = high > window ? high - window : 0;
        std::optional<std::size_t> found;
        text.for_each_line_up_to(
            low, high, most_line_bytes,
            [&](std::size_t line, std::size_t, std::size_t, std::optional<std::string_view> bytes) {
                if (test(text, line, bytes)) found = line;
            });
        if (found) return found;
        high = low;
        window *= 2;
    }
    return std::nullopt;
}

// The end of a section whose heading of `level` is at `heading`.
[[nodiscard]] std::size_t section_end(const TextLine& text, std::size_t heading,
                                      std::size_t level) {
    return first_line(text, heading + 1, heading_up_to(level)).value_or(text.line_count());
}

}  // namespace

LineColumn line_column(const TextLine& text, std::size_t position) {
    position = std::min(position, text.char_count());
    return LineColumn{text.line_of(position), text.column_of(position)};
}

std::size_t cursor_at(const TextLine& text, std::size_t line, std::size_t column) {
    const std::size_t start =
        line < text.line_count() ? text.position_of(line, 0) : text.char_count() + 1;
    return start + column;
}

std::size_t cursor_in(const TextLine& text, std::size_t line, std::size_t column) {
    return text.position_of(line, column);
}

std::optional<std::size_t> heading_level(std::string_view line) {
    const std::size_t level = line.find_first_not_of('#');
    if (level == 0 || level == std::string_view::npos || line[level] != ' ') return std::nullopt;
    return level;
}

std::optional<std::size_t> heading_level(const TextLine& text, std::size_t line) {
    const std::size_t start = text.position_of(line, 0);
    std::size_t level = 0;
    bool space_after = false;
    text.for_each_char(start, text.char_count(), [&](std::size_t, char32_t ch) {
        if (ch == U'#') {
            ++level;
            return true;
        }
        space_after = ch == U' ';
        return false;
    });
    if (level == 0 || !space_after) return std::nullopt;
    return level;
}

bool is_blank_line(const TextLine& text, std::size_t line) {
    const std::size_t start = text.position_of(line, 0);
    bool blank_so_far = true;
    text.for_each_char(start, start + text.line_length(line), [&](std::size_t, char32_t ch) {
        blank_so_far = linecraft::is_white_space(ch);
        return blank_so_far;
    });
    return blank_so_far;
}

std::optional<Segment> segment_range(const TextLine& text, std::size_t line, SegmentKind kind) {
    const std::size_t count = text.line_count();
    switch (kind) {
        case SegmentKind::Line:
            return Segment{line, line + 1};
        case SegmentKind::Paragraph: {
            if (line >= count || is_blank_line(text, line)) return std::nullopt;
            const std::size_t start =
                line == 0 ? 0
                          : text.previous_blank_line(line - 1)
                                .transform([](std::size_t found) { return found + 1; })
                                .value_or(0);
            return Segment{start, text.next_blank_line(line + 1).value_or(count)};
        }
        case SegmentKind::Section: {
            if (line >= count) return std::nullopt;
            const std::optional<std::size_t> heading = last_line(text, line, any_heading);
            if (!heading) return std::nullopt;
            const std::size_t level = *heading_level(text, *heading);
            return Segment{*heading, section_end(text, *heading, level)};
        }
    }
    return std::nullopt;
}

std::optional<Segment> neighbour_range(const TextLine& text, Segment segment, SegmentKind kind,
                                       MoveDirection direction) {
    const std::size_t count = text.line_count();
    const auto [start, end] = segment;
    if (start >= end || end > count) return std::nullopt;
    switch (kind) {
        case SegmentKind::Line:
            if (direction == MoveDirection::Up) {
                if (start == 0) return std::nullopt;
                return Segment{start - 1, start};
            }
            if (end >= count) return std::nullopt;
            return Segment{end, end + 1};
        case SegmentKind::Paragraph:
            if (direction == MoveDirection::Down) {
                const std::optional<std::size_t> first = first_line(text, end, not_blank);
                if (!first) return std::nullopt;
                return Segment{*first, text.next_blank_line(*first + 1).value_or(count)};
            } else {
                if (start == 0) return std::nullopt;
                const std::optional<std::size_t> last = last_line(text, start - 1, not_blank);
                if (!last) return std::nullopt;
                const std::size_t first = *last == 0
                                              ? 0
                                              : text.previous_blank_line(*last - 1)
                                                    .transform([](std::size_t b) { return b + 1; })
                                                    .value_or(0);
                return Segment{first, *last + 1};
            }
        case SegmentKind::Section: {
            const std::optional<std::size_t> level = heading_level(text, start);
            if (!level) return std::nullopt;
            if (direction == MoveDirection::Down) {
                if (end >= count || heading_level(text, end) != level) return std::nullopt;
                return Segment{end, section_end(text, end, *level)};
            }
            if (start == 0) return std::nullopt;
            // Deeper headings above belong to the section above: its own heading is the nearest
            // one of this level or less.
            const std::optional<std::size_t> above =
                last_line(text, start - 1, heading_up_to(*level));
            if (!above || heading_level(text, *above) != level) return std::nullopt;
            return Segment{*above, start};
        }
    }
    return std::nullopt;
}

std::size_t SegmentSwap::follow(std::size_t position) const {
    if (position < first_start || position > later_end) return position;
    if (position <= first_end)
        return position - first_start + later_end - (first_end - first_start);
    if (position >= later_start) return position - later_start + first_start;
    // Between the two: the lines between move by the difference of the two segments' lengths.
    return position + (later_end - later_start) - (first_end - first_start);
}

std::optional<SegmentSwap> swap_ranges(const TextLine& text, Segment moving, Segment neighbour) {
    const bool moving_down = moving.start < neighbour.start;
    const Segment first = moving_down ? moving : neighbour;
    const Segment later = moving_down ? neighbour : moving;
    if (first.start >= first.end || later.start >= later.end || first.end > later.start ||
        later.end > text.line_count()) {
        return std::nullopt;
    }
    SegmentSwap swap;
    swap.first_start = text.position_of(first.start, 0);
    swap.first_end = text.line_end(text.position_of(first.end - 1, 0));
    swap.later_start = text.position_of(later.start, 0);
    swap.later_end = text.line_end(text.position_of(later.end - 1, 0));
    // [first_end, later_start) is the line feed after F, the lines between and the feed before G.
    std::string exchanged = text.text_range(swap.later_start, swap.later_end);
    exchanged += text.text_range(swap.first_end, swap.later_start);
    exchanged += text.text_range(swap.first_start, swap.first_end);
    const std::size_t moved_position =
        moving_down ? swap.later_end - (swap.first_end - swap.first_start) : swap.first_start;
    swap.edit = TextEdit{swap.first_start, swap.later_end, std::move(exchanged), moved_position};
    swap.moved_start = moving_down ? later.end - first.size() : first.start;
    return swap;
}

std::optional<TextEdit> move_segment(const TextLine& text, std::size_t position, SegmentKind kind,
                                     MoveDirection direction) {
    position = std::min(position, text.char_count());
    const std::optional<Segment> segment = segment_range(text, text.line_of(position), kind);
    if (!segment) return std::nullopt;
    const std::optional<Segment> neighbour = neighbour_range(text, *segment, kind, direction);
    if (!neighbour) return std::nullopt;
    std::optional<SegmentSwap> swap = swap_ranges(text, *segment, *neighbour);
    if (!swap) return std::nullopt;
    swap->edit.position = swap->follow(position);
    return std::move(swap->edit);
}

std::optional<Segment> selection_block(const TextLine& text, std::size_t anchor,
                                       std::size_t position, SegmentKind kind) {
    const LineColumn start = line_column(text, std::min(anchor, position));
    const LineColumn end = line_column(text, std::max(anchor, position));
    std::size_t first = start.line;
    std::size_t last = end.line > start.line && end.column == 0 ? end.line - 1 : end.line;
    if (kind == SegmentKind::Paragraph) {
        const std::optional<std::size_t> first_text = first_line(text, first, not_blank);
        if (!first_text || *first_text > last) return std::nullopt;
        first = *first_text;
        last = *last_line(text, last, not_blank);  // at least first_text passes
    }
    const std::optional<Segment> from = segment_range(text, first, kind);
    const std::optional<Segment> to = segment_range(text, last, kind);
    if (!from || !to) return std::nullopt;
    return Segment{std::min(from->start, to->start), std::max(from->end, to->end)};
}

SelectionBounds follow_selection(const TextLine& moved, Segment block, std::size_t moved_start,
                                 LineColumn start, LineColumn end) {
    const std::size_t start_line =
        moved_start + (start.line > block.start ? start.line - block.start : 0);
    const std::size_t end_line = moved_start + std::min(end.line, block.end) - block.start;
    // A block moved to the end of the text has no line after it: the end that stood after the
    // block stays after it, at the end of the text, rather than clamping to the block's last line
    // and losing what the selection held.
    const std::size_t end_position =
        end_line < moved.line_count() ? cursor_in(moved, end_line, end.column) : moved.char_count();
    return SelectionBounds{cursor_in(moved, start_line, start.column), end_position};
}

std::optional<MovedSelection> move_segments(const TextLine& text, std::size_t anchor,
                                            std::size_t position, SegmentKind kind,
                                            MoveDirection direction) {
    anchor = std::min(anchor, text.char_count());
    position = std::min(position, text.char_count());
    const std::optional<Segment> block = selection_block(text, anchor, position, kind);
    if (!block) return std::nullopt;
    const std::optional<Segment> neighbour = neighbour_range(text, *block, kind, direction);
    if (!neighbour) return std::nullopt;
    std::optional<SegmentSwap> swap = swap_ranges(text, *block, *neighbour);
    if (!swap) return std::nullopt;
    // The new lines are read from a moved copy: copying shares the tree, and the edit rebuilds
    // only the chunks it touches.
    TextLine moved = text;
    (void)apply_edit(moved, swap->edit);  // the edit's position is the block's, not the caret's
    const SelectionBounds bounds = follow_selection(moved, *block, swap->moved_start,
                                                    line_column(text, std::min(anchor, position)),
                                                    line_column(text, std::max(anchor, position)));
    MovedSelection result{std::move(swap->edit), bounds.start, bounds.end};
    if (position < anchor) std::swap(result.anchor, result.position);
    result.edit.position = result.position;
    return result;
}

}  // namespace quarn::core
