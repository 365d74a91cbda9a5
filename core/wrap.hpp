#pragma once
// Soft wrapping: the mapping from logical lines to screen rows. Columns count characters; there
// is no display width. Every line has at least one row; the rows of a line are contiguous and
// cover it exactly; a row holds at most `width` characters, plus one when that extra last
// character is a space.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "linecraft/text_line.hpp"

namespace quarn::core {

struct Row {
    std::size_t line = 0;
    std::size_t start = 0;  // first column of the line on this row
    std::size_t end = 0;    // column after the last one on this row
    friend bool operator==(const Row&, const Row&) = default;
};

// A screen row named by its line and its number among that line's rows. A view keeps its top
// row so, because then nothing it asks needs the rows of the lines above it: a jump to the end of
// a text whose lines are not all examined yet shows at once. On the last line `row` may lie past
// the line's rows, for a view scrolled past the end; on any other line it lies within them.
struct RowPlace {
    std::size_t line = 0;
    std::size_t row = 0;
    friend auto operator<=>(const RowPlace&, const RowPlace&) = default;
};

// The rows of every line of `text` for a wrap width (0 counts as 1). Cost: O(lines) without
// wrapping, O(characters) with it. The whole list at once: what RowIndex answers piece by piece,
// and what its tests compare it with.
[[nodiscard]] std::vector<Row> rows(const linecraft::TextLine& text, std::size_t width,
                                    bool soft_wrap);

// (row index, column within that row) of a line and column; see the implementation for the
// rules at row breaks and past the end of a line.
[[nodiscard]] std::pair<std::size_t, std::size_t> locate(const std::vector<Row>& rows,
                                                         std::size_t line, std::size_t column);

// The start position and length of every line first_line .. last_line, in one walk over the
// line-feed tables, for the lines of a screen; nothing when the lines lie too far apart for one
// walk to be cheap (or last_line is past the text), so that a caller asks line by line instead.
// Cost: three searches plus a bounded walk; never the length of a line.
[[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> line_extents(
    const linecraft::TextLine& text, std::size_t first_line, std::size_t last_line);

// The screen rows of one text for one width, without a list of every row. Without wrapping row i
// is line i. With it, only the lines longer than the width are kept, each with its number of
// rows, in blocks that move as a whole when an edit adds or removes lines; a row is found by
// line and row arithmetic plus a walk over the blocks. The lines are examined from the top as
// far as a question needs (or `extend` goes), so opening a large file costs only the rows shown.
// `update` catches up with a later state of the text from the range that changed, never from
// the whole text. Answers are exactly those of rows() and locate() on the same text.
//
//   line 0  "short"            row 0
//   line 1  "a long line that  row 1   long: (line 1, 3 rows)
//            wraps over three  row 2
//            rows"             row 3
//   line 2  "x"                row 4 = line 2 + 2 extra rows before it
class RowIndex {
public:
    // Requires: nothing; width 0 counts as 1. Cost: O(1): nothing is examined yet.
    RowIndex(const linecraft::TextLine& text, std::size_t width, bool soft_wrap);
    // A copy answers as the original does; a worker examining in the background stays with the
    // original.
    RowIndex(const RowIndex& other);
    RowIndex& operator=(const RowIndex& other);
    RowIndex(RowIndex&& other) noexcept;
    RowIndex& operator=(RowIndex&& other) noexcept;
    // Stops a worker and waits for it.
    ~RowIndex();

    [[nodiscard]] std::size_t width() const { return width_; }
    [[nodiscard]] bool soft_wrap() const { return soft_wrap_; }
    // The state of the text the answers are for.
    [[nodiscard]] const linecraft::TextLine& text() const { return text_; }

    // Moves to another state of the text. Cost: the lines of the changed range wrapped again
    // (in a line of very many rows, from the row before the edit until the rows meet the old
    // ones; a stretch without a space, of any length, costs a search of the text, and a line of
    // many chunks one to find its end), O(log blocks) to find the blocks they lie in and the
    // lines of those blocks; the blocks after them move lazily, costing the blocks between this
    // edit and the one before (none while typing in one place). Nothing when the range lies
    // below what was examined. Gives the first line whose rows may have changed (0 without
    // wrapping), nothing when the text is the same.
    std::optional<std::size_t> update(const linecraft::TextLine& text);

    // Cost of the questions: O(log blocks + block size + log n), plus examining the lines up to
    // the one asked about if they were not yet (row_count examines them all), plus, for a row
    // inside a long line, wrapping that line up to it (a line of over 256 rows keeps its row
    // starts). The first question after the blocks changed sums them again: O(blocks).
    [[nodiscard]] std::size_t row_count();
    // Row `index`, nothing past the last row.
    [[nodiscard]] std::optional<Row> row(std::size_t index);
    // Up to `count` rows from `first` on, fewer at the end. Cost: one row() and then the lines
    // shown, each O(log n) or, when long, wrapped up to the last row needed.
    [[nodiscard]] std::vector<Row> rows(std::size_t first, std::size_t count);
    // As locate() on the whole row list.
    [[nodiscard]] std::pair<std::size_t, std::size_t> locate(std::size_t line, std::size_t column);

    // Questions by place. They examine no line above the places asked about: each costs the
    // lines between those places (or walked over), each O(log n) or, when long, wrapped once
    // (a line of very many rows keeps its starts), or a search among the blocks where the lines
    // are examined already.
    // As locate(), with the row named by its place.
    [[nodiscard]] std::pair<RowPlace, std::size_t> place(std::size_t line, std::size_t column);
    // The row at a place; nothing past the last row.
    [[nodiscard]] std::optional<Row> row_at(RowPlace place);
    // The place `count` rows after / before; nothing past the last row / before the first.
    [[nodiscard]] std::optional<RowPlace> after(RowPlace place, std::size_t count);
    [[nodiscard]] std::optional<RowPlace> before(RowPlace place, std::size_t count);
    // The rows from `from` on to `to`, when `to` is not before `from` and lies fewer than
    // `limit` rows on; nothing otherwise. Cost: at most `limit` lines.
    [[nodiscard]] std::optional<std::size_t> distance(RowPlace from, RowPlace to,
                                                      std::size_t limit);
    [[nodiscard]] RowPlace last_place();
    // As rows(), from a place.
    [[nodiscard]] std::vector<Row> rows_from(RowPlace first, std::size_t count);
    // The row number of a place, examining the lines above it, and the place of a row number
    // (one past the end lies on the last line).
    [[nodiscard]] std::size_t row_number(RowPlace place);
    [[nodiscard]] RowPlace place_of_row(std::size_t index);
    // The rows before `line` are known without examining any more lines.
    [[nodiscard]] bool examined(std::size_t line) const { return complete() || line <= scanned_; }

    // Examines up to `lines` more lines from where the examined part ends (work that idle time
    // can do ahead of a question). True when every line has been examined.
    bool extend(std::size_t lines);
    [[nodiscard]] bool complete() const { return !soft_wrap_ || scanned_ >= text_.line_count(); }

    // Examines the rest of the lines on a thread of its own, over a copy of the text as it is
    // now, while this index goes on answering and following edits. A question that needs lines
    // far past what this index has examined waits for the worker instead of doing its work
    // again; its result, caught up with the text of then, takes over. Nothing when every line
    // is examined or a worker runs already.
    void examine_in_background();
    // A worker was started and its result not taken yet.
    [[nodiscard]] bool examining_in_background() const { return worker_ != nullptr; }
    // Takes the worker's result when it is ready, without waiting, and sums its blocks. True
    // when it took one.
    bool take_finished_work();

    // For tests: the first broken invariant, or nothing.
    [[nodiscard]] std::optional<std::string> check_invariants() const;

private:
    // A long line found by examining: its number and its rows.
    struct Found {
        std::size_t line = 0;
        std::size_t rows = 0;
    };
    // A line longer than the width in 8 bytes, as there may be millions of them: its number
    // less its block's shift, and its rows. A count too large for 32 bits stands in `huge`.
    struct LongLine {
        std::uint32_t line = 0;
        std::uint32_t rows = 0;
    };
    struct Block {
        std::ptrdiff_t shift = 0;
        std::size_t extra = 0;  // rows beyond one per line, summed over the block's lines
        std::vector<LongLine> lines;
        std::vector<std::pair<std::uint32_t, std::size_t>> huge;  // (line less shift, rows)
        [[nodiscard]] std::size_t line_at(std::size_t i) const {
            return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(lines[i].line) + shift);
        }
        [[nodiscard]] std::size_t rows_at(std::size_t i) const;
        // A line after the last one can join: its number less the shift fits 32 bits.
        [[nodiscard]] bool takes(std::size_t line) const;
        // Requires takes(line).
        void push(std::size_t line, std::size_t rows);
    };
    // The row starts of one line, in pieces of at most a thousand or so, each with its own base:
    // an edit moves the starts after it by moving the bases of whole pieces, so that typing in
    // a line of a million rows costs the rows it changed and the pieces, not every start. A
    // stretch without a space breaks every w characters: its rows are one piece of any length,
    // held as its first start, the step and the count.
    class Starts {
    public:
        [[nodiscard]] std::size_t size() const { return ends_.empty() ? 0 : ends_.back(); }
        [[nodiscard]] std::size_t operator[](std::size_t i) const;
        // Index of the first start above `value`, or at or above it.
        [[nodiscard]] std::size_t upper_bound(std::size_t value) const;
        [[nodiscard]] std::size_t lower_bound(std::size_t value) const;
        // Requires: start above the last one.
        void push_back(std::size_t start);
        // Starts start, start + step, ... (count of them). Requires: start above the last one,
        // step above 0.
        void push_run(std::size_t start, std::size_t step, std::size_t count);
        // Takes the starts of `other`, all above these.
        void append(Starts&& other);
        // Keeps starts [0, at) and gives the others.
        [[nodiscard]] Starts split_off(std::size_t at);
        // Starts [from, to) become `fresh` and those after `to` move by `delta`.
        void splice(std::size_t from, std::size_t to, const Starts& fresh, std::ptrdiff_t delta);

    private:
        struct Piece {
            std::size_t base = 0;  // the first start; the others are kept less it
            std::vector<std::uint32_t> starts;
            std::uint32_t step = 0;  // above 0 for a run: `run` starts `step` apart, none kept
            std::uint32_t run = 0;
            [[nodiscard]] std::size_t size() const { return step != 0 ? run : starts.size(); }
            [[nodiscard]] std::size_t at(std::size_t i) const {
                return base + (step != 0 ? i * step : starts[i]);
            }
        };
        static void add(std::vector<Piece>& pieces, std::size_t start);
        static void add_run(std::vector<Piece>& pieces, std::size_t start, std::size_t step,
                            std::size_t count);
        // Adds starts [from, to) of `piece`, moved by `delta`.
        static void add_part(std::vector<Piece>& pieces, const Piece& piece, std::size_t from,
                             std::size_t to, std::ptrdiff_t delta);
        // Sets ends_ from the pieces, from piece `from` on.
        void recount(std::size_t from = 0);
        [[nodiscard]] std::size_t before(std::size_t piece) const {
            return piece == 0 ? 0 : ends_[piece - 1];
        }
        std::vector<Piece> pieces_;
        std::vector<std::size_t> ends_;  // starts in pieces 0..i
    };
    // The row starts of a line wrapped with very many rows; the last two such lines keep them, so
    // that a huge line split in two and joined again keeps both halves.
    struct Kept {
        std::size_t line = 0;
        Starts starts;
    };
    struct Worker;

    // Rows before `line`, examining the lines before it if they were not yet.
    [[nodiscard]] std::size_t rows_before(std::size_t line);
    // The first of block b's long lines at or after `line`: its lines are in order.
    [[nodiscard]] std::size_t first_in_block(std::size_t b, std::size_t line) const;
    // The rows beyond one a line of lines first..end-1 have, all examined. Cost: O(log blocks)
    // and the long lines among them.
    [[nodiscard]] std::size_t extra_rows(std::size_t first, std::size_t end);
    // Moves to `text` across a change that begins on line `first`.
    void take_change(const linecraft::TextLine& text, const linecraft::TextLine::Change& change,
                     std::size_t first);
    // The rows of one line, without examining the lines before it.
    [[nodiscard]] std::size_t rows_in(std::size_t line);
    // Up to `count` rows from `first` on, which starts a row of its line.
    [[nodiscard]] std::vector<Row> rows_after(const Row& first, std::size_t count);
    // Examines lines up to (not including) `line`, or to the end.
    void scan_to(std::size_t line);
    // Appends the long lines of lines first..last-1 of text_ to `out`; lines in `ready` take
    // the row starts found there instead of being wrapped. False when a worker was asked to
    // stop in the middle of a huge line: `out` is then incomplete.
    bool collect(std::size_t first, std::size_t last, std::vector<Found>& out,
                 std::vector<Kept> ready = {});
    // Replaces block b's long lines among lines first..old_last with `found` where they stand,
    // moving those after by `delta`, when the block holds the result without a new shift, a
    // huge line or growing past its size: typing then costs the lines it changed and one pass
    // over the block's numbers instead of a rebuild. False, with nothing changed but the pending
    // move settled up to b, when it cannot.
    bool splice_in_place(std::size_t b, std::size_t first, std::size_t old_last,
                         std::ptrdiff_t delta, const std::vector<Found>& found);
    // Joins neighbouring blocks around block i while they stay small, so that edits, which
    // split blocks, do not leave ever more of them.
    void merge_around(std::size_t i);
    // Row `index` of a long line, wrapping it only as far as that row (or reading the kept
    // starts).
    [[nodiscard]] Row long_row(std::size_t line, std::size_t index) const;
    // As locate() for a column of a long line whose rows come after `rows_before` rows.
    [[nodiscard]] std::pair<std::size_t, std::size_t> locate_long(std::size_t line,
                                                                  std::size_t rows_before,
                                                                  std::size_t column) const;
    void append(const Found& long_line);
    // For an edit that reaches a kept line: the row starts of the new first and last lines of
    // the changed range, reusing the kept rows before the edit (on the first) and after it (on
    // the last, once the new rows run into the old ones moved). Takes the lines it uses out of
    // kept_.
    [[nodiscard]] std::vector<Kept> reuse_kept(const linecraft::TextLine& text,
                                               const linecraft::TextLine::Change& change,
                                               std::size_t first, std::size_t old_last,
                                               std::size_t new_last);
    // Examines the far half of what the worker has left, on this thread, and has the worker
    // stop where it begins. Requires: a worker.
    void help_worker();
    // Takes the worker's result, waiting for it, joins the help to it, and catches it up with
    // text_.
    void adopt_worker();

    // Running sums over blocks_, made on the first question after they changed, so that a
    // question searches the blocks instead of walking them all (a frame asks several).
    struct Sums {
        std::vector<std::size_t> extra_before;  // extra rows of the blocks before block i
        std::vector<std::size_t> last_line;     // block i's last line
        std::vector<std::size_t> rows_through;  // rows up to block i's last line, inclusive
    };
    [[nodiscard]] const Sums& sums();
    void blocks_changed() { sums_ready_ = false; }
    Sums sums_;
    bool sums_ready_ = false;

    // An edit moves every long line after it by the lines it added, and the sums after it also
    // by the rows it added. The blocks from `from` on have yet to take that move: their shifts
    // lack `lines`, and their sums (when made) `lines` and `extra`. So typing in one place costs
    // nothing per later block; moving the boundary costs the blocks it passes, and a change in
    // the number of blocks settles them all.
    struct Pending {
        std::size_t from = std::numeric_limits<std::size_t>::max();
        std::ptrdiff_t lines = 0;
        std::size_t extra = 0;  // modulo 2^64, as the sums it is added to
    };
    Pending pending_;
    // Blocks before `to` take the move and those from it on hold it.
    void move_pending(std::size_t to);
    void settle() { move_pending(blocks_.size()); }
    // Block b's line i, and the sums at block b, with the pending move.
    [[nodiscard]] std::size_t line_at(std::size_t b, std::size_t i) const;
    [[nodiscard]] std::size_t extra_before(std::size_t b) const;
    [[nodiscard]] std::size_t last_line(std::size_t b) const;
    [[nodiscard]] std::size_t rows_through(std::size_t b) const;
    // The first block at which `reaches` holds, which holds at every block after it too; the
    // number of blocks when there is none.
    template <class Reaches>
    [[nodiscard]] std::size_t first_block(Reaches reaches) const {
        std::size_t low = 0;
        std::size_t high = blocks_.size();
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (reaches(middle)) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return low;
    }

    linecraft::TextLine text_;
    std::vector<Kept> kept_;  // the most recent last
    [[nodiscard]] const Kept* kept_for(std::size_t line) const;
    void keep(std::size_t line, Starts starts);
    std::size_t width_ = 1;
    bool soft_wrap_ = false;
    std::size_t scanned_ = 0;  // lines 0..scanned_-1 are examined
    std::vector<Block> blocks_;
    std::unique_ptr<Worker> worker_;
    // On a worker's copy only: asks it to give up, even in the middle of a huge line.
    const std::stop_token* stop_ = nullptr;
};

// Where the End key stops on `row` of its line: before the trailing space a break left on the
// row, or the true line end on the line's last row.
[[nodiscard]] std::size_t visible_end(const linecraft::TextLine& text, const Row& row);

}  // namespace quarn::core
