#include "tui/line_editing.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

#include "core/edits.hpp"
#include "tui/commands.hpp"
#include "tui/editing.hpp"

namespace quarn::tui {
namespace {

using core::LineColumn;
using core::Segment;
using linecraft::TextLine;

// Caret indices ordered by position, last first.
[[nodiscard]] std::vector<std::size_t> by_position_descending(const std::vector<Caret>& carets) {
    std::vector<std::size_t> order(carets.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return carets[a].position > carets[b].position;
    });
    return order;
}

// The range Ctrl+D removes for `line`: the line and its feed; the last line with the feed before
// it, so no empty line is left; the only line's content.
[[nodiscard]] std::pair<std::size_t, std::size_t> line_removal(const TextLine& text,
                                                               std::size_t line) {
    const std::size_t start = text.position_of(line, 0);
    const std::size_t end = start + text.line_length(line);
    if (line + 1 < text.line_count()) return {start, end + 1};
    if (line > 0) return {start - 1, end};
    return {start, end};
}

// The lines a caret moves: its segment, or the segments its selection spans.
[[nodiscard]] std::optional<Segment> block_of(const TextLine& text, const Caret& caret,
                                              core::SegmentKind kind) {
    if (caret.anchor) return core::selection_block(text, *caret.anchor, caret.position, kind);
    return core::segment_range(text, text.line_of(caret.position), kind);
}

// Whether `later` starts where `earlier` ends, as blocks of `kind` go: right after it, or for
// paragraphs after the blank lines that follow it.
[[nodiscard]] bool neighbours(const TextLine& text, Segment earlier, Segment later,
                              core::SegmentKind kind) {
    if (later.start <= earlier.end) return true;
    if (kind != core::SegmentKind::Paragraph) return false;
    const std::optional<Segment> next =
        core::neighbour_range(text, earlier, kind, core::MoveDirection::Down);
    return next && next->start == later.start;
}

struct Block {
    Segment lines;
    std::vector<std::size_t> carets;  // the carets whose own blocks it holds
};

// The distinct blocks of the carets, in text order: overlapping and neighbouring ones joined.
[[nodiscard]] std::vector<Block> caret_blocks(const TextLine& text,
                                              const std::vector<Caret>& carets,
                                              core::SegmentKind kind) {
    std::vector<Block> raw;
    for (std::size_t i = 0; i < carets.size(); ++i) {
        if (std::optional<Segment> block = block_of(text, carets[i], kind)) {
            raw.push_back(Block{*block, {i}});
        }
    }
    std::stable_sort(raw.begin(), raw.end(),
                     [](const Block& a, const Block& b) { return a.lines.start < b.lines.start; });
    std::vector<Block> joined;
    for (Block& block : raw) {
        if (!joined.empty() && neighbours(text, joined.back().lines, block.lines, kind)) {
            Block& last = joined.back();
            last.lines.end = std::max(last.lines.end, block.lines.end);
            last.carets.insert(last.carets.end(), block.carets.begin(), block.carets.end());
            continue;
        }
        joined.push_back(std::move(block));
    }
    return joined;
}

// The carets a block's edit may move besides its own: those that start inside the edit's range.
// For lines and paragraphs the blocks' ranges never overlap and the carets stay sorted by start
// outside the ranges already edited (each edit only permutes the characters inside its range), so
// a binary search finds them; a section may hold another caret's section inside its neighbour,
// so sections look at every caret.
[[nodiscard]] std::pair<std::size_t, std::size_t> carets_in(const std::vector<Caret>& carets,
                                                            core::SegmentKind kind,
                                                            std::size_t start, std::size_t end) {
    if (kind == core::SegmentKind::Section) return {0, carets.size()};
    const auto first = std::partition_point(carets.begin(), carets.end(),
                                            [&](const Caret& c) { return c.start() < start; });
    const auto last =
        std::partition_point(first, carets.end(), [&](const Caret& c) { return c.start() <= end; });
    return {static_cast<std::size_t>(first - carets.begin()),
            static_cast<std::size_t>(last - carets.begin())};
}

// Moves one block past its neighbour; its own carets move with it and every other caret follows
// the characters it stands on (the edit keeps the text's length, so only carets inside it move).
// `owner[i]` is the index of the block caret i belongs to.
void move_block(TextLine& text, std::vector<Caret>& carets, const std::vector<Block>& blocks,
                std::size_t index, const std::vector<std::size_t>& owner, core::SegmentKind kind,
                core::MoveDirection direction) {
    const Block& block = blocks[index];
    const std::optional<Segment> neighbour =
        core::neighbour_range(text, block.lines, kind, direction);
    if (!neighbour) return;
    const std::optional<core::SegmentSwap> swap = core::swap_ranges(text, block.lines, *neighbour);
    if (!swap) return;
    struct Lines {
        LineColumn start;
        LineColumn end;
    };
    std::vector<Lines> members;
    members.reserve(block.carets.size());
    for (std::size_t member : block.carets) {
        const Caret& caret = carets[member];
        members.push_back(
            Lines{core::line_column(text, caret.start()), core::line_column(text, caret.end())});
    }
    (void)core::apply_edit(text, swap->edit);  // its position is the block's, not a caret's
    const auto [first, last] = carets_in(carets, kind, swap->edit.start, swap->edit.end);
    for (std::size_t i = first; i < last; ++i) {
        if (owner[i] == index) continue;
        carets[i].position = swap->follow(carets[i].position);
        if (carets[i].anchor) carets[i].anchor = swap->follow(*carets[i].anchor);
    }
    for (std::size_t i = 0; i < block.carets.size(); ++i) {
        Caret& caret = carets[block.carets[i]];
        if (!caret.anchor) {
            caret.position = swap->follow(caret.position);
            continue;
        }
        const core::SelectionBounds bounds = core::follow_selection(
            text, block.lines, swap->moved_start, members[i].start, members[i].end);
        const bool backward = caret.position < *caret.anchor;
        caret.anchor = backward ? bounds.end : bounds.start;
        caret.position = backward ? bounds.start : bounds.end;
    }
}

}  // namespace

void delete_line(Editor& editor) {
    begin_edit(editor, EditKind::Edit);
    core::normalize_carets(editor.carets);
    editor.document.mark_pending();
    TextLine& text = editor.document.content().text;
    std::vector<Caret>& carets = editor.carets;
    // From the last line to the first, so that each removal leaves the lines still to go where
    // they were. Each removal ends at or before where the one before it started, so a caret placed
    // by an earlier step moves back by exactly what later steps remove.
    struct Step {
        std::size_t caret;
        std::size_t position;
        std::size_t removed_before;  // characters removed by the steps before this one
    };
    std::vector<Step> steps;
    std::size_t removed = 0;
    std::optional<std::size_t> last_line;
    std::size_t last_start = 0;
    for (std::size_t index : by_position_descending(carets)) {
        const std::size_t line = text.line_of(carets[index].position);
        if (line != last_line) {
            const auto [start, end] = line_removal(text, line);
            text.remove_range(start, end);
            removed += end - start;
            last_line = line;
            last_start = start;
        }
        steps.push_back(Step{index, last_start, removed});
    }
    for (const Step& step : steps) {
        Caret& caret = carets[step.caret];
        caret.position = step.position - (removed - step.removed_before);
        caret.anchor.reset();
    }
    finish_edit(editor);
}

void move_segment(Editor& editor, core::SegmentKind kind, core::MoveDirection direction) {
    begin_edit(editor, EditKind::Edit);
    core::normalize_carets(editor.carets);
    editor.document.mark_pending();
    TextLine& text = editor.document.content().text;
    const std::vector<Block> blocks = caret_blocks(text, editor.carets, kind);
    constexpr std::size_t no_block = static_cast<std::size_t>(-1);
    std::vector<std::size_t> owner(editor.carets.size(), no_block);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        for (std::size_t member : blocks[b].carets) owner[member] = b;
    }
    // The block that leads in the direction of the move goes first: each edit then stays clear of
    // the blocks still to move (they lie behind it), whose lines keep their indices since a move
    // keeps the line count.
    for (std::size_t step = 0; step < blocks.size(); ++step) {
        const std::size_t b =
            direction == core::MoveDirection::Down ? blocks.size() - 1 - step : step;
        move_block(text, editor.carets, blocks, b, owner, kind, direction);
    }
    finish_edit(editor);
}

void swap_word(Editor& editor, core::SwapDirection direction) {
    apply_text_op(
        editor, EditKind::Edit,
        [direction](TextLine& text, std::size_t& position, std::optional<std::size_t>& anchor) {
            const std::optional<core::WordSwap> swap =
                core::swap(text, position, anchor.value_or(position), direction);
            if (!swap) return;
            (void)core::apply_edit(text, swap->edit);  // the caret's bounds are read below
            position = swap->end;
            if (anchor) anchor = swap->start;
        });
}

void dedent(Editor& editor) {
    const std::size_t width = editor.tab_width;
    apply_line_text_op(editor, EditKind::Edit, [width](const TextLine& text, std::size_t position) {
        return core::dedent_line(text, position, width);
    });
}

namespace commands {

using core::MoveDirection;
using core::SegmentKind;

void delete_line(Context& context) { tui::delete_line(context.tab()); }
void move_line_up(Context& context) {
    move_segment(context.tab(), SegmentKind::Line, MoveDirection::Up);
}
void move_line_down(Context& context) {
    move_segment(context.tab(), SegmentKind::Line, MoveDirection::Down);
}
void move_paragraph_up(Context& context) {
    move_segment(context.tab(), SegmentKind::Paragraph, MoveDirection::Up);
}
void move_paragraph_down(Context& context) {
    move_segment(context.tab(), SegmentKind::Paragraph, MoveDirection::Down);
}
void move_section_up(Context& context) {
    move_segment(context.tab(), SegmentKind::Section, MoveDirection::Up);
}
void move_section_down(Context& context) {
    move_segment(context.tab(), SegmentKind::Section, MoveDirection::Down);
}
void swap_word_left(Context& context) { swap_word(context.tab(), core::SwapDirection::Left); }
void swap_word_right(Context& context) { swap_word(context.tab(), core::SwapDirection::Right); }
void dedent(Context& context) { tui::dedent(context.tab()); }

}  // namespace commands
}  // namespace quarn::tui
