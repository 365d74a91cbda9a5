#include "core/wrap.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/background.hpp"

namespace quarn::core {
namespace {

[[nodiscard]] bool is_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0u) == 0x80u;
}

// Byte of the character `count` characters after the one starting at `byte`, or bytes.size().
// The text is valid UTF-8: characters start at the bytes that are not continuation bytes
// (10xxxxxx), so eight bytes at a time can be passed by counting those.
[[nodiscard]] std::size_t skip_chars(std::string_view bytes, std::size_t byte, std::size_t count) {
    while (byte + 8 <= bytes.size()) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, bytes.data() + byte, 8);
        const std::uint64_t continuations = eight & ~(eight << 1) & 0x8080808080808080u;
        // Sums the eight flags into the top byte (no popcount instruction in a generic build).
        const auto starts =
            8 - static_cast<std::size_t>(((continuations >> 7) * 0x0101010101010101u) >> 56);
        if (starts > count) break;
        count -= starts;
        byte += 8;
    }
    // The eight bytes may have ended inside a character whose start is already counted.
    while (byte < bytes.size() && is_continuation(bytes[byte])) ++byte;
    for (; count > 0 && byte < bytes.size(); --count) {
        ++byte;
        while (byte < bytes.size() && is_continuation(bytes[byte])) ++byte;
    }
    return byte;
}

// The last space among bytes from + 1 .. to, or `from` when there is none. Eight bytes at a time:
// this scan back from a row's edge is most of what examining the long lines of a text costs.
[[nodiscard]] std::size_t last_space(std::string_view bytes, std::size_t from, std::size_t to) {
    std::size_t at = to;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t spaces = 0x2020202020202020u;
        constexpr std::uint64_t low = 0x7F7F7F7F7F7F7F7Fu;
        while (at >= from + 8) {
            std::uint64_t eight = 0;
            std::memcpy(&eight, bytes.data() + at - 7, 8);
            const std::uint64_t x = eight ^ spaces;
            // The top bit of every byte of x that is zero, with no carry from one byte to the
            // next: the highest one is the last space.
            const std::uint64_t zero = ~(((x & low) + low) | x | low);
            if (zero != 0)
                return at - 7 + static_cast<std::size_t>(63 - std::countl_zero(zero)) / 8;
            at -= 8;
        }
    }
    while (at > from && bytes[at] != ' ') --at;
    return at;
}

// Where the row that starts at column `start` (byte `start_byte` of `bytes`) ends, as the column
// and byte the next row starts at. Requires: at least w + 1 characters from `start` in `bytes`.
// The break is after the last space among columns start + 1 .. start + w (start itself never is
// one, so every row holds a character), found by scanning back from the right edge: the scan
// usually stops within a word's length. Reaching that edge is free when every character is one
// byte (columns are byte offsets), else a count of character starts eight bytes at a time.
struct Break {
    std::size_t column = 0;
    std::size_t byte = 0;
    bool at_width = false;  // no space to break after: the row holds w characters
};
[[nodiscard]] Break row_break(std::string_view bytes, std::size_t start, std::size_t start_byte,
                              std::size_t w, bool one_byte_chars) {
    const std::size_t edge = one_byte_chars ? start_byte + w : skip_chars(bytes, start_byte, w);
    const std::size_t space = last_space(bytes, start_byte, edge);
    if (space == start_byte) return Break{start + w, edge, true};
    // The space stays at the end of this row (one past the width when it sits at start + w:
    // that cell is simply not drawn). Its column is the edge's less the characters after it.
    std::size_t after = edge - space;
    if (!one_byte_chars) {
        for (std::size_t byte = space + 1; byte <= edge; ++byte)
            after -= is_continuation(bytes[byte]) ? 1 : 0;
    }
    return Break{start + w - after + 1, space + 1};
}

// The rows of one line of n > w characters, held whole in `bytes`: emit(start, end) for each.
template <class Emit>
void wrap_line(std::string_view bytes, std::size_t n, std::size_t w, Emit&& emit) {
    const bool one_byte_chars = bytes.size() == n;
    std::size_t start = 0;
    std::size_t start_byte = 0;
    while (n - start > w) {
        const Break next = row_break(bytes, start, start_byte, w, one_byte_chars);
        emit(start, next.column);
        start = next.column;
        start_byte = next.byte;
    }
    emit(start, n);
}

}  // namespace

std::vector<Row> rows(const linecraft::TextLine& text, std::size_t width, bool soft_wrap) {
    const std::size_t w = std::max<std::size_t>(width, 1);
    std::vector<Row> out;
    // With wrapping, a row per line plus one per w characters: about the final count on prose
    // and code, where a vector left to grow would copy the rows and end up to twice too big.
    out.reserve(text.line_count() + (soft_wrap ? text.char_count() / w : 0));
    // Both walks hand each line's length with it: a line_length() per line would be a search
    // per line, rows() runs after every edit, and it is most of the cost without wrapping.
    if (!soft_wrap) {
        text.for_each_line_extent(0, text.line_count(),
                                  [&](std::size_t line, std::size_t, std::size_t n) {
                                      out.push_back(Row{line, 0, n});
                                  });
        return out;
    }
    text.for_each_line(0, text.line_count(),
                       [&](std::size_t line, std::size_t, std::size_t n, std::string_view bytes) {
                           if (n <= w) {
                               out.push_back(Row{line, 0, n});
                           } else {
                               wrap_line(bytes, n, w, [&](std::size_t start, std::size_t end) {
                                   out.push_back(Row{line, start, end});
                               });
                           }
                       });
    return out;
}

namespace {

// For wrap_rows callers that take every row one by one.
struct NoRuns {};

// The rows of the line of n > w characters that starts at text position `line_start`, from the
// row that starts at column `from` on: emit(start, end) for each until it returns false. The
// line is read through a window of its bytes a little longer than a row, never whole, so a line
// of any length costs memory for one row. Given `run`, a row that breaks at the width is asked
// how far the characters without a space go on after its start: while they do, every row breaks
// w characters after the last, and run(start, count) takes those rows at once (two or more)
// instead of emit, and the window skips them; false from it stops likewise. A word of megabytes
// then costs a search of the tree instead of its bytes.
template <class Emit, class Run = NoRuns>
void wrap_rows(const linecraft::TextLine& text, std::size_t line_start, std::size_t n,
               std::size_t w, std::size_t from, Emit&& emit, Run&& run = {}) {
    // Reads grow from a few rows' worth, as most walks stop after a few rows (one screen, or
    // an edit's rows), up to a size at which reading costs little per row.
    constexpr std::size_t most_read_ahead = 1 << 16;
    std::size_t read_ahead = 4 * std::min(w, most_read_ahead) + 4;
    std::string window;         // bytes of the line from the row start `from` on
    std::size_t loaded = from;  // column after the last one in the window
    std::size_t start = from;
    std::size_t start_byte = 0;
    while (n - start > w) {
        if (loaded < start + w + 1) {
            const std::size_t to = std::min(n, std::max(start + w + 1, loaded + read_ahead));
            read_ahead = std::min(2 * read_ahead, most_read_ahead);
            text.for_each_chunk(line_start + loaded, line_start + to,
                                [&window](std::string_view piece) { window.append(piece); });
            loaded = to;
        }
        const Break next = row_break(window, start, start_byte, w, false);
        if constexpr (!std::is_same_v<std::remove_cvref_t<Run>, NoRuns>) {
            if (next.at_width) {
                // Row k of the run holds columns start + k w + 1 .. start + (k + 1) w, all
                // without a space, and more than w columns follow its start (the run ends at
                // the line's end at the latest): it breaks at the width too.
                const std::size_t count = text.space_free_run(line_start + start + 1) / w;
                if (count >= 2) {
                    if (!run(start, count)) return;
                    start += count * w;
                    window.clear();
                    loaded = start;
                    start_byte = 0;
                    continue;
                }
            }
        }
        if (!emit(start, next.column)) return;
        start = next.column;
        start_byte = next.byte;
        // Drop what the rows have passed once it outweighs what is left.
        if (start_byte > most_read_ahead && start_byte * 2 > window.size()) {
            window.erase(0, start_byte);
            start_byte = 0;
        }
    }
    (void)emit(start, n);
}

// Lines with more rows than this keep their row starts, so that questions about rows far into
// a very long line do not wrap it again from its start.
constexpr std::size_t kept_rows = 256;
// Long lines per block when blocks are joined or filled, and row starts per piece of a kept
// line; the second test build makes them small, so that small texts spread over many blocks
// and pieces.
#ifndef QUARN_ROW_BLOCK_LINES
#define QUARN_ROW_BLOCK_LINES 512
#endif
#ifndef QUARN_ROW_PIECE_STARTS
#define QUARN_ROW_PIECE_STARTS 1024
#endif
constexpr std::size_t block_lines = QUARN_ROW_BLOCK_LINES;
constexpr std::size_t piece_starts = QUARN_ROW_PIECE_STARTS;
constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
// The largest line offset within a block, row count and row start within a piece that 32 bits
// hold; the second test build makes it small, so that the ways around it are taken.
#ifndef QUARN_ROW_MOST_COMPACT
#define QUARN_ROW_MOST_COMPACT 0xFFFFFFFFu
#endif
constexpr std::size_t most_compact = QUARN_ROW_MOST_COMPACT;
static_assert(most_compact <= std::numeric_limits<std::uint32_t>::max());

[[nodiscard]] std::size_t shifted(std::size_t line, std::ptrdiff_t by) {
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(line) + by);
}

// Lines examined between two looks at whether a worker should stop.
constexpr std::size_t worker_step = 1 << 12;
// A question that needs no more than this many characters past the examined part examines them
// itself rather than waiting for a worker to finish the whole text.
constexpr std::size_t inline_chars = 1 << 17;

}  // namespace

struct RowIndex::Worker {
    // What the worker has examined, and where it is to stop: the far part of the text may be
    // examined by the thread that waits for it.
    struct Progress {
        std::atomic<std::size_t> examined{0};
        std::atomic<std::size_t> limit{none};
    };
    // The long lines of the worker's copy from line `from` up to `to`, found by the thread that
    // waited for the worker.
    struct Help {
        std::size_t from = 0;
        std::size_t to = 0;
        std::vector<Found> found;
    };
    linecraft::TextLine snapshot;  // the text the worker examines
    std::shared_ptr<Progress> progress;
    Background<RowIndex> job;
    std::optional<Help> help;
};

// --- Block ---

std::size_t RowIndex::Block::rows_at(std::size_t i) const {
    if (lines[i].rows != most_compact) return lines[i].rows;
    const auto it =
        std::lower_bound(huge.begin(), huge.end(), lines[i].line,
                         [](const auto& entry, std::uint32_t line) { return entry.first < line; });
    return it->second;
}

bool RowIndex::Block::takes(std::size_t line) const {
    return lines.empty() || line - static_cast<std::size_t>(shift) <= most_compact;
}

void RowIndex::Block::push(std::size_t line, std::size_t rows) {
    if (lines.empty()) shift = static_cast<std::ptrdiff_t>(line);
    const auto relative = static_cast<std::uint32_t>(shifted(line, -shift));
    if (rows >= most_compact) {
        huge.emplace_back(relative, rows);
        lines.push_back(LongLine{relative, static_cast<std::uint32_t>(most_compact)});
    } else {
        lines.push_back(LongLine{relative, static_cast<std::uint32_t>(rows)});
    }
    extra += rows - 1;
}

// --- Starts ---

std::size_t RowIndex::Starts::operator[](std::size_t i) const {
    const auto piece =
        static_cast<std::size_t>(std::upper_bound(ends_.begin(), ends_.end(), i) - ends_.begin());
    return pieces_[piece].at(i - before(piece));
}

std::size_t RowIndex::Starts::upper_bound(std::size_t value) const {
    // The last piece whose first start is at or below the value holds the answer, or ends just
    // before it.
    const auto after =
        std::upper_bound(pieces_.begin(), pieces_.end(), value,
                         [](std::size_t v, const Piece& piece) { return v < piece.base; });
    if (after == pieces_.begin()) return 0;
    const auto piece = static_cast<std::size_t>(after - pieces_.begin()) - 1;
    const Piece& at = pieces_[piece];
    if (at.step != 0)
        return before(piece) + std::min<std::size_t>(at.run, (value - at.base) / at.step + 1);
    const std::size_t relative = std::min(value - at.base, most_compact);
    return before(piece) +
           static_cast<std::size_t>(std::upper_bound(at.starts.begin(), at.starts.end(),
                                                     static_cast<std::uint32_t>(relative)) -
                                    at.starts.begin());
}

std::size_t RowIndex::Starts::lower_bound(std::size_t value) const {
    const auto after =
        std::lower_bound(pieces_.begin(), pieces_.end(), value,
                         [](const Piece& piece, std::size_t v) { return piece.base < v; });
    if (after == pieces_.begin()) return 0;
    const auto piece = static_cast<std::size_t>(after - pieces_.begin()) - 1;
    const Piece& at = pieces_[piece];
    // The piece's first start lies below the value, so the difference is at least 1.
    const std::size_t relative = value - at.base;
    if (at.step != 0) {
        return before(piece) + std::min<std::size_t>(at.run, (relative + at.step - 1) / at.step);
    }
    if (relative > most_compact) return ends_[piece];
    return before(piece) +
           static_cast<std::size_t>(std::lower_bound(at.starts.begin(), at.starts.end(),
                                                     static_cast<std::uint32_t>(relative)) -
                                    at.starts.begin());
}

void RowIndex::Starts::add(std::vector<Piece>& pieces, std::size_t start) {
    if (!pieces.empty() && pieces.back().step != 0) {
        Piece& run = pieces.back();
        if (start == run.at(run.run) && run.run < most_compact) {
            ++run.run;
            return;
        }
    }
    if (pieces.empty() || pieces.back().step != 0 || pieces.back().starts.size() >= piece_starts ||
        start - pieces.back().base > most_compact) {
        pieces.push_back(Piece{start, {}});
        pieces.back().starts.reserve(piece_starts);
    }
    pieces.back().starts.push_back(static_cast<std::uint32_t>(start - pieces.back().base));
}

void RowIndex::Starts::add_run(std::vector<Piece>& pieces, std::size_t start, std::size_t step,
                               std::size_t count) {
    if (count == 0) return;
    // A few starts are as cheap one by one, and join the piece before them.
    if (count < 4) {
        for (std::size_t i = 0; i < count; ++i) add(pieces, start + i * step);
        return;
    }
    if (!pieces.empty() && pieces.back().step == step) {
        Piece& run = pieces.back();
        if (start == run.at(run.run) && count <= most_compact - run.run) {
            run.run += static_cast<std::uint32_t>(count);
            return;
        }
    }
    // Widths and the rows of one piece fit 32 bits: longer runs take several pieces.
    while (count > 0) {
        const std::size_t part = std::min(count, most_compact);
        pieces.push_back(Piece{.base = start,
                               .starts = {},
                               .step = static_cast<std::uint32_t>(step),
                               .run = static_cast<std::uint32_t>(part)});
        start += part * step;
        count -= part;
    }
}

void RowIndex::Starts::add_part(std::vector<Piece>& pieces, const Piece& piece, std::size_t from,
                                std::size_t to, std::ptrdiff_t delta) {
    if (from >= to) return;
    if (piece.step != 0) {
        add_run(pieces, shifted(piece.at(from), delta), piece.step, to - from);
        return;
    }
    const std::size_t base = shifted(piece.base, delta);
    for (std::size_t i = from; i < to; ++i) add(pieces, base + piece.starts[i]);
}

void RowIndex::Starts::push_back(std::size_t start) {
    const std::size_t pieces = pieces_.size();
    add(pieces_, start);  // to the last piece, or a new one
    if (pieces_.size() > pieces) {
        ends_.push_back(size() + 1);
    } else {
        ++ends_.back();
    }
}

void RowIndex::Starts::push_run(std::size_t start, std::size_t step, std::size_t count) {
    const std::size_t last = pieces_.empty() ? 0 : pieces_.size() - 1;
    add_run(pieces_, start, step, count);
    recount(last);
}

void RowIndex::Starts::append(Starts&& other) {
    pieces_.insert(pieces_.end(), std::make_move_iterator(other.pieces_.begin()),
                   std::make_move_iterator(other.pieces_.end()));
    other = Starts();
    recount();
}

RowIndex::Starts RowIndex::Starts::split_off(std::size_t at) {
    Starts rest;
    if (at >= size()) return rest;
    const auto piece =
        static_cast<std::size_t>(std::upper_bound(ends_.begin(), ends_.end(), at) - ends_.begin());
    Piece& cut = pieces_[piece];
    const std::size_t kept = at - before(piece);
    add_part(rest.pieces_, cut, kept, cut.size(), 0);
    rest.pieces_.insert(
        rest.pieces_.end(),
        std::make_move_iterator(pieces_.begin() + static_cast<std::ptrdiff_t>(piece) + 1),
        std::make_move_iterator(pieces_.end()));
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(piece) + 1, pieces_.end());
    if (cut.step != 0) {
        cut.run = static_cast<std::uint32_t>(kept);
    } else {
        cut.starts.resize(kept);
    }
    if (cut.size() == 0) pieces_.pop_back();
    recount();
    rest.recount();
    return rest;
}

void RowIndex::Starts::splice(std::size_t from, std::size_t to, const Starts& fresh,
                              std::ptrdiff_t delta) {
    // (piece, index in it) of start i, or (pieces, 0) for the end.
    const auto find = [this](std::size_t i) -> std::pair<std::size_t, std::size_t> {
        if (i >= size()) return {pieces_.size(), 0};
        const auto piece = static_cast<std::size_t>(
            std::upper_bound(ends_.begin(), ends_.end(), i) - ends_.begin());
        return {piece, i - before(piece)};
    };
    const auto [first_piece, first_at] = find(from);
    const auto [last_piece, last_at] = find(to);
    std::vector<Piece> out;
    out.reserve(pieces_.size() + fresh.pieces_.size() + 2);
    std::move(pieces_.begin(), pieces_.begin() + static_cast<std::ptrdiff_t>(first_piece),
              std::back_inserter(out));
    if (first_piece < pieces_.size()) add_part(out, pieces_[first_piece], 0, first_at, 0);
    for (const Piece& piece : fresh.pieces_) add_part(out, piece, 0, piece.size(), 0);
    std::size_t next = last_piece;
    if (last_piece < pieces_.size()) {
        const Piece& piece = pieces_[last_piece];
        add_part(out, piece, last_at, piece.size(), delta);
        ++next;
        // The rebuilt piece takes in the next one while they fit together, so that edits do
        // not leave ever more small pieces.
        if (next < pieces_.size() && out.back().step == 0 && pieces_[next].step == 0 &&
            out.back().starts.size() + pieces_[next].starts.size() <= piece_starts) {
            add_part(out, pieces_[next], 0, pieces_[next].size(), delta);
            ++next;
        }
    }
    for (; next < pieces_.size(); ++next) {
        pieces_[next].base = shifted(pieces_[next].base, delta);
        out.push_back(std::move(pieces_[next]));
    }
    pieces_ = std::move(out);
    recount();
}

void RowIndex::Starts::recount(std::size_t from) {
    ends_.resize(from);
    std::size_t total = before(from);
    for (std::size_t piece = from; piece < pieces_.size(); ++piece) {
        total += pieces_[piece].size();
        ends_.push_back(total);
    }
}

// --- RowIndex ---

RowIndex::RowIndex(const linecraft::TextLine& text, std::size_t width, bool soft_wrap)
    : text_(text), width_(std::max<std::size_t>(width, 1)), soft_wrap_(soft_wrap) {}

RowIndex::RowIndex(const RowIndex& other)
    : pending_(other.pending_),
      text_(other.text_),
      kept_(other.kept_),
      width_(other.width_),
      soft_wrap_(other.soft_wrap_),
      scanned_(other.scanned_),
      blocks_(other.blocks_) {}

RowIndex& RowIndex::operator=(const RowIndex& other) {
    if (this != &other) *this = RowIndex(other);
    return *this;
}

RowIndex::RowIndex(RowIndex&& other) noexcept = default;
RowIndex& RowIndex::operator=(RowIndex&& other) noexcept = default;
RowIndex::~RowIndex() = default;

void RowIndex::examine_in_background() {
    if (complete() || worker_) return;
    auto progress = std::make_shared<Worker::Progress>();
    progress->examined.store(scanned_);
    worker_ = std::make_unique<Worker>(Worker{
        text_, progress,
        Background<RowIndex>(
            [index = RowIndex(*this), progress](const std::stop_token& stop) mutable {
                index.stop_ = &stop;
                while (!stop.stop_requested()) {
                    const std::size_t limit = progress->limit.load();
                    if (index.scanned_ >= limit) break;  // the rest is examined elsewhere
                    const bool done = index.extend(std::min(worker_step, limit - index.scanned_));
                    progress->examined.store(index.scanned_);
                    if (done) break;
                }
                index.stop_ = nullptr;
                return std::move(index);
            }),
        std::nullopt});
}

void RowIndex::help_worker() {
    // Waiting for the worker leaves this thread idle: it examines the far half of what is left
    // meanwhile, and the worker stops where that half begins.
    const linecraft::TextLine& snapshot = worker_->snapshot;
    const std::size_t end = snapshot.line_count();
    const std::size_t from = worker_->progress->examined.load();
    if (end <= from || end - from < 4 * worker_step) return;
    // The worker may be in the step after `from`, or about to start the next one with the limit
    // it read before: two steps on, it has read this one and stops exactly there, unless this
    // thread was held up in between. A worker that went past is not helped (see adopt_worker).
    const std::size_t middle = std::max(from + (end - from) / 2, from + 2 * worker_step);
    worker_->progress->limit.store(middle);
    RowIndex helper(snapshot, width_, soft_wrap_);
    std::vector<Found> found;
    if (!helper.collect(middle, end, found)) return;
    worker_->help = Worker::Help{middle, end, std::move(found)};
}

bool RowIndex::take_finished_work() {
    if (!worker_ || !worker_->job.ready()) return false;
    adopt_worker();
    // Summed now, while nothing waits, rather than by the next key's frame: with millions of
    // long lines that is a millisecond or more.
    if (soft_wrap_) (void)sums();
    return true;
}

void RowIndex::adopt_worker() {
    std::optional<RowIndex> done = worker_->job.take();
    const std::optional<Worker::Help> help = std::move(worker_->help);
    worker_.reset();
    // Out of memory on the worker: this index goes on examining by itself.
    if (!done) return;
    // The worker stopped where the help begins.
    if (help && done->scanned_ == help->from) {
        for (const Found& long_line : help->found) done->append(long_line);
        done->scanned_ = help->to;
    }
    if (done->scanned_ <= scanned_) return;
    done->update(text_);
    if (done->scanned_ <= scanned_) return;
    *this = std::move(*done);
}

const RowIndex::Kept* RowIndex::kept_for(std::size_t line) const {
    for (const Kept& kept : kept_) {
        if (kept.line == line) return &kept;
    }
    return nullptr;
}

void RowIndex::keep(std::size_t line, Starts starts) {
    std::erase_if(kept_, [line](const Kept& kept) { return kept.line == line; });
    if (kept_.size() >= 2) kept_.erase(kept_.begin());
    kept_.push_back(Kept{line, std::move(starts)});
}

Row RowIndex::long_row(std::size_t line, std::size_t index) const {
    const std::size_t n = text_.line_length(line);
    if (const Kept* kept = kept_for(line)) {
        const Starts& starts = kept->starts;
        return Row{line, starts[index], index + 1 < starts.size() ? starts[index + 1] : n};
    }
    Row out{line, 0, n};
    std::size_t seen = 0;
    const std::size_t w = width_;
    wrap_rows(
        text_, text_.position_of(line, 0), n, w, 0,
        [&](std::size_t start, std::size_t end) {
            out = Row{line, start, end};
            return seen++ < index;
        },
        [&](std::size_t start, std::size_t count) {
            const std::size_t k = std::min(index - seen, count - 1);
            out = Row{line, start + k * w, start + (k + 1) * w};
            seen += count;
            return seen <= index;
        });
    return out;
}

std::pair<std::size_t, std::size_t> RowIndex::locate_long(std::size_t line, std::size_t rows_before,
                                                          std::size_t column) const {
    const auto offset = [column](std::size_t start) { return column > start ? column - start : 0; };
    const std::size_t n = text_.line_length(line);
    if (const Kept* kept = kept_for(line)) {
        // The row holding the column is the last one starting at or before it, unless the
        // column is that row's end (a caret on a break shows on the next row).
        const Starts& starts = kept->starts;
        const std::size_t row = starts.upper_bound(column) - 1;
        return {rows_before + row, offset(starts[row])};
    }
    std::pair<std::size_t, std::size_t> found{rows_before, offset(0)};
    std::size_t row = 0;
    const std::size_t w = width_;
    wrap_rows(
        text_, text_.position_of(line, 0), n, w, 0,
        [&](std::size_t start, std::size_t end) {
            found = {rows_before + row, offset(start)};
            ++row;
            return end <= column;
        },
        [&](std::size_t start, std::size_t count) {
            // The rows before this one ended at or before the column, so it is not before start.
            const std::size_t k = std::min((column - start) / w, count - 1);
            found = {rows_before + row + k, offset(start + k * w)};
            row += count;
            return start + count * w <= column;
        });
    return found;
}

bool RowIndex::collect(std::size_t first, std::size_t last, std::vector<Found>& out,
                       std::vector<Kept> ready) {
    // Lines up to this many bytes are wrapped from one view of them; longer ones (only the
    // rare huge line) through a window, so that examining never copies a huge line whole. The
    // second test build makes it small, so that both ways are compared with the row list.
#ifndef QUARN_ROW_MOST_ASSEMBLED
#define QUARN_ROW_MOST_ASSEMBLED (1 << 20)
#endif
    constexpr std::size_t most_assembled = QUARN_ROW_MOST_ASSEMBLED;
    const std::size_t w = width_;
    const auto record = [&](std::size_t line, Starts starts) {
        const std::size_t count = starts.size();
        if (count > kept_rows) keep(line, std::move(starts));
        out.push_back(Found{line, count});
    };
    bool stopped = false;
    const auto examine = [&](std::size_t line, std::size_t start, std::size_t n,
                             std::optional<std::string_view> bytes) {
        if (n <= w) return true;
        Starts starts;
        if (bytes) {
            // Most long lines are counted and forgotten; only one of very many rows is wrapped
            // a second time for its starts.
            std::size_t count = 0;
            wrap_line(*bytes, n, w, [&count](std::size_t, std::size_t) { ++count; });
            if (count <= kept_rows) {
                out.push_back(Found{line, count});
                return true;
            }
            wrap_line(*bytes, n, w, [&starts](std::size_t row_start, std::size_t) {
                starts.push_back(row_start);
            });
        } else {
            // A worker dropped for a new width must not hold up the thread that drops it
            // until a huge line is done.
            const auto going_on = [this] { return stop_ == nullptr || !stop_->stop_requested(); };
            wrap_rows(
                text_, start, n, w, 0,
                [&](std::size_t row_start, std::size_t) {
                    starts.push_back(row_start);
                    return going_on();
                },
                [&](std::size_t row_start, std::size_t count) {
                    starts.push_run(row_start, w, count);
                    return going_on();
                });
            if (stop_ != nullptr && stop_->stop_requested()) {
                stopped = true;
                return false;
            }
        }
        record(line, std::move(starts));
        return true;
    };
    if (ready.empty()) {
        text_.for_each_long_line(first, last, w, most_assembled, examine);
        return !stopped;
    }
    // The kept line's starts are known: assembling its bytes for nothing would copy up to the
    // limit on every key typed in it. The other lines of an edit are few.
    text_.for_each_line_extent(first, last, [&](std::size_t line, std::size_t, std::size_t n) {
        if (n <= w) return;
        const auto known = std::find_if(ready.begin(), ready.end(),
                                        [line](const Kept& k) { return k.line == line; });
        if (known != ready.end()) {
            record(line, std::move(known->starts));
        } else {
            text_.for_each_line_up_to(line, line + 1, most_assembled, examine);
        }
    });
    return true;
}

const RowIndex::Sums& RowIndex::sums() {
    if (sums_ready_) return sums_;
    settle();
    const std::size_t n = blocks_.size();
    sums_.extra_before.assign(n + 1, 0);
    sums_.last_line.assign(n, 0);
    sums_.rows_through.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const Block& block = blocks_[i];
        sums_.extra_before[i + 1] = sums_.extra_before[i] + block.extra;
        sums_.last_line[i] = block.line_at(block.lines.size() - 1);
        sums_.rows_through[i] = sums_.last_line[i] + 1 + sums_.extra_before[i + 1];
    }
    sums_ready_ = true;
    return sums_;
}

std::size_t RowIndex::line_at(std::size_t b, std::size_t i) const {
    const std::size_t line = blocks_[b].line_at(i);
    return b >= pending_.from ? shifted(line, pending_.lines) : line;
}

std::size_t RowIndex::extra_before(std::size_t b) const {
    return sums_.extra_before[b] + (b > pending_.from ? pending_.extra : 0);
}

std::size_t RowIndex::last_line(std::size_t b) const {
    return b >= pending_.from ? shifted(sums_.last_line[b], pending_.lines) : sums_.last_line[b];
}

std::size_t RowIndex::rows_through(std::size_t b) const {
    return b >= pending_.from ? shifted(sums_.rows_through[b], pending_.lines) + pending_.extra
                              : sums_.rows_through[b];
}

void RowIndex::move_pending(std::size_t to) {
    to = std::min(to, blocks_.size());
    if (pending_.lines != 0 || pending_.extra != 0) {
        // The blocks between the old boundary and the new one take the move, or give it back.
        const std::size_t from = std::min(pending_.from, blocks_.size());
        const bool take = from < to;
        const std::ptrdiff_t lines = take ? pending_.lines : -pending_.lines;
        const std::size_t extra = take ? pending_.extra : 0 - pending_.extra;
        for (std::size_t b = std::min(from, to); b < std::max(from, to); ++b) {
            blocks_[b].shift += lines;
            if (!sums_ready_) continue;
            sums_.extra_before[b + 1] += extra;
            sums_.last_line[b] = shifted(sums_.last_line[b], lines);
            sums_.rows_through[b] = shifted(sums_.rows_through[b], lines) + extra;
        }
    }
    pending_.from = to;
    if (to == blocks_.size()) pending_ = Pending{};
}

void RowIndex::append(const Found& long_line) {
    settle();
    blocks_changed();
    if (blocks_.empty() || blocks_.back().lines.size() >= block_lines ||
        !blocks_.back().takes(long_line.line)) {
        blocks_.emplace_back();
    }
    blocks_.back().push(long_line.line, long_line.rows);
}

void RowIndex::scan_to(std::size_t line) {
    const std::size_t target = std::min(line, text_.line_count());
    if (!soft_wrap_ || scanned_ >= target) return;
    // Far past the examined part, the worker's result is waited for rather than its work done
    // again; close by, examining the few lines is quicker.
    const auto position = [this](std::size_t at) {
        return at < text_.line_count() ? text_.position_of(at, 0) : text_.char_count();
    };
    if (worker_ && (worker_->job.ready() || position(target) - position(scanned_) > inline_chars)) {
        if (!worker_->job.ready()) help_worker();
        adopt_worker();
        if (scanned_ >= target) return;
    }
    std::vector<Found> found;
    if (!collect(scanned_, target, found)) return;
    for (const Found& long_line : found) append(long_line);
    scanned_ = target;
}

bool RowIndex::extend(std::size_t lines) {
    scan_to(scanned_ + lines);
    return complete();
}

std::size_t RowIndex::rows_before(std::size_t line) {
    scan_to(line);
    (void)sums();
    // The blocks ending before the line count whole; the first one that does not, line by line.
    const std::size_t b = first_block([&](std::size_t at) { return last_line(at) >= line; });
    std::size_t extra = extra_before(b);
    if (b < blocks_.size()) {
        const Block& block = blocks_[b];
        for (std::size_t i = 0; i < block.lines.size() && line_at(b, i) < line; ++i) {
            extra += block.rows_at(i) - 1;
        }
    }
    return line + extra;
}

std::size_t RowIndex::first_in_block(std::size_t b, std::size_t line) const {
    std::size_t low = 0;
    std::size_t high = blocks_[b].lines.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (line_at(b, middle) < line) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

std::size_t RowIndex::extra_rows(std::size_t first, std::size_t end) {
    (void)sums();
    std::size_t extra = 0;
    for (std::size_t b = first_block([&](std::size_t at) { return last_line(at) >= first; });
         b < blocks_.size(); ++b) {
        const Block& block = blocks_[b];
        for (std::size_t i = first_in_block(b, first); i < block.lines.size(); ++i) {
            if (line_at(b, i) >= end) return extra;
            extra += block.rows_at(i) - 1;
        }
    }
    return extra;
}

std::size_t RowIndex::row_count() {
    scan_to(text_.line_count());
    (void)sums();
    return text_.line_count() + extra_before(blocks_.size());
}

std::optional<Row> RowIndex::row(std::size_t index) {
    if (!soft_wrap_) {
        if (index >= text_.line_count()) return std::nullopt;
        return Row{index, 0, text_.line_length(index)};
    }
    for (;;) {
        std::optional<std::pair<std::size_t, std::size_t>> in_long;  // (line, row within it)
        (void)sums();
        // The first block whose rows reach past the index; those before it count whole.
        const std::size_t b = first_block([&](std::size_t at) { return index < rows_through(at); });
        std::size_t extra = extra_before(b);
        const bool found = b < blocks_.size();
        if (found) {
            const Block& block = blocks_[b];
            for (std::size_t i = 0; i < block.lines.size(); ++i) {
                const std::size_t first_row = line_at(b, i) + extra;
                if (index < first_row) break;
                const std::size_t rows = block.rows_at(i);
                if (index < first_row + rows) {
                    in_long = std::pair{line_at(b, i), index - first_row};
                    break;
                }
                extra += rows - 1;
            }
        }
        if (in_long) return long_row(in_long->first, in_long->second);
        const std::size_t line = index - extra;
        // A short line past the examined part may still have long lines before it.
        if (!found && line >= scanned_ && !complete()) {
            // A row near the start of the first line not examined yet is found by wrapping that
            // line only as far, so that the first screen of a huge line does not wait for all
            // of it.
            const std::size_t n = text_.line_length(scanned_);
            const std::size_t within = index - (scanned_ + extra);
            if (n > width_ && within < kept_rows) {
                std::optional<Row> out;
                std::size_t seen = 0;
                const std::size_t at = scanned_;
                const std::size_t w = width_;
                wrap_rows(
                    text_, text_.position_of(at, 0), n, w, 0,
                    [&](std::size_t start, std::size_t end) {
                        if (seen++ < within) return true;
                        out = Row{at, start, end};
                        return false;
                    },
                    [&](std::size_t start, std::size_t count) {
                        if (within - seen >= count) {
                            seen += count;
                            return true;
                        }
                        const std::size_t k = within - seen;
                        out = Row{at, start + k * w, start + (k + 1) * w};
                        return false;
                    });
                if (out) return out;
            }
            scan_to(line + 1);
            continue;
        }
        if (line >= text_.line_count()) return std::nullopt;
        return Row{line, 0, text_.line_length(line)};
    }
}

std::vector<std::pair<std::size_t, std::size_t>> line_extents(const linecraft::TextLine& text,
                                                              std::size_t first_line,
                                                              std::size_t last_line) {
    // The walk steps through every chunk between the two line starts: this many characters is
    // a few dozen chunks at most, whatever the size of the text.
    constexpr std::size_t most_walked = std::size_t{1} << 18;
    std::vector<std::pair<std::size_t, std::size_t>> out;
    if (last_line < first_line || last_line >= text.line_count()) return out;
    const std::size_t first_pos = text.position_of(first_line, 0);
    const std::size_t last_pos =
        first_line == last_line ? first_pos : text.position_of(last_line, 0);
    if (last_pos - first_pos > most_walked) return out;
    out.reserve(last_line - first_line + 1);
    // The last line goes apart: a walk through it would step through all of its chunks to find
    // its end, and it may be the longest line of the text.
    text.for_each_line_extent(first_line, last_line,
                              [&](std::size_t, std::size_t start, std::size_t length) {
                                  out.emplace_back(start, length);
                              });
    out.emplace_back(last_pos, text.line_length(last_line));
    return out;
}

std::vector<Row> RowIndex::rows(std::size_t first, std::size_t count) {
    const std::optional<Row> at = count > 0 ? row(first) : std::nullopt;
    if (!at) return {};
    return rows_after(*at, count);
}

std::vector<Row> RowIndex::rows_after(const Row& first, std::size_t count) {
    std::vector<Row> out;
    // Only the first row needs the walk over the blocks: the rows after it follow line by line,
    // and a line is long exactly when it is longer than the width. `from` is a row start; `pos`
    // the line's start position, or `unknown` when only a long line needs it looked up.
    constexpr std::size_t unknown = static_cast<std::size_t>(-1);
    const auto add_rows = [&](std::size_t line, std::size_t from, std::size_t n, std::size_t pos) {
        if (!soft_wrap_ || n <= width_) {
            out.push_back(Row{line, 0, n});
            return out.size() < count;
        }
        if (const Kept* kept = kept_for(line)) {
            const Starts& starts = kept->starts;
            for (std::size_t i = starts.lower_bound(from); i < starts.size() && out.size() < count;
                 ++i) {
                out.push_back(Row{line, starts[i], i + 1 < starts.size() ? starts[i + 1] : n});
            }
            return out.size() < count;
        }
        wrap_rows(text_, pos == unknown ? text_.position_of(line, 0) : pos, n, width_, from,
                  [&](std::size_t start, std::size_t end) {
                      out.push_back(Row{line, start, end});
                      return out.size() < count;
                  });
        return out.size() < count;
    };
    if (!add_rows(first.line, first.start, text_.line_length(first.line), unknown)) return out;
    // The lines after the first need at most a row each. Lying close together, as a screen's
    // lines do, they come from one walk over the line-feed tables instead of two searches from
    // the root each.
    const std::size_t next = first.line + 1;
    if (next >= text_.line_count()) return out;
    const std::size_t last = next + std::min(count - out.size(), text_.line_count() - next) - 1;
    const std::vector<std::pair<std::size_t, std::size_t>> extents =
        line_extents(text_, next, last);
    if (!extents.empty()) {
        for (std::size_t k = 0; k < extents.size(); ++k) {
            if (!add_rows(next + k, 0, extents[k].second, extents[k].first)) break;
        }
        return out;
    }
    for (std::size_t line = next; line <= last; ++line) {
        if (!add_rows(line, 0, text_.line_length(line), unknown)) break;
    }
    return out;
}

std::pair<std::size_t, std::size_t> RowIndex::locate(std::size_t line, std::size_t column) {
    if (line >= text_.line_count()) return {0, column};
    if (!soft_wrap_) return {line, column};
    const std::size_t before = rows_before(line);
    if (text_.line_length(line) <= width_) return {before, column};
    // Far into a line of very many rows its kept starts answer; nearer its start, wrapping that
    // far is quicker than examining a line that may be huge.
    if (line >= scanned_ && column > kept_rows * width_) scan_to(line + 1);
    return locate_long(line, before, column);
}

std::size_t RowIndex::rows_in(std::size_t line) {
    if (!soft_wrap_ || line >= text_.line_count()) return 1;
    if (const Kept* kept = kept_for(line)) return kept->starts.size();
    if (text_.line_length(line) <= width_) return 1;
    // The next line to examine is examined, as a question by number would examine it: a worker
    // already busy with it, when it is huge, is waited for rather than its work done twice.
    if (line == scanned_) scan_to(line + 1);
    if (line < scanned_) {
        (void)sums();
        const std::size_t b = first_block([&](std::size_t at) { return last_line(at) >= line; });
        if (b == blocks_.size()) return 1;
        const std::size_t i = first_in_block(b, line);
        return line_at(b, i) == line ? blocks_[b].rows_at(i) : 1;
    }
    // One further on is wrapped by itself: a line of very many rows keeps its starts, as when
    // examined, so that walking about in it wraps it once.
    std::vector<Found> found;
    (void)collect(line, line + 1, found);
    return found.empty() ? 1 : found.front().rows;
}

std::pair<RowPlace, std::size_t> RowIndex::place(std::size_t line, std::size_t column) {
    if (line >= text_.line_count()) return {RowPlace{}, column};
    if (!soft_wrap_ || text_.line_length(line) <= width_) return {RowPlace{line, 0}, column};
    // Far into a line of very many rows its kept starts answer (see locate).
    if (column > kept_rows * width_ && kept_for(line) == nullptr) (void)rows_in(line);
    const auto [row, offset] = locate_long(line, 0, column);
    return {RowPlace{line, row}, offset};
}

std::optional<Row> RowIndex::row_at(RowPlace place) {
    if (place.line >= text_.line_count()) return std::nullopt;
    const std::size_t n = text_.line_length(place.line);
    if (!soft_wrap_ || n <= width_) {
        if (place.row > 0) return std::nullopt;
        return Row{place.line, 0, n};
    }
    if (place.row >= rows_in(place.line)) return std::nullopt;
    return long_row(place.line, place.row);
}

std::optional<RowPlace> RowIndex::after(RowPlace place, std::size_t count) {
    for (;;) {
        if (place.line >= text_.line_count()) return std::nullopt;
        const std::size_t rows = rows_in(place.line);
        if (place.row >= rows) return std::nullopt;
        const std::size_t left = rows - 1 - place.row;
        if (count <= left) return RowPlace{place.line, place.row + count};
        count -= left + 1;
        place = RowPlace{place.line + 1, 0};
    }
}

std::optional<RowPlace> RowIndex::before(RowPlace place, std::size_t count) {
    while (count > place.row) {
        if (place.line == 0) return std::nullopt;
        count -= place.row + 1;
        --place.line;
        place.row = rows_in(place.line) - 1;
    }
    return RowPlace{place.line, place.row - count};
}

std::optional<std::size_t> RowIndex::distance(RowPlace from, RowPlace to, std::size_t limit) {
    if (to < from) return std::nullopt;
    const auto within = [limit](std::size_t rows) {
        return rows < limit ? std::optional<std::size_t>(rows) : std::nullopt;
    };
    if (to.line == from.line) return within(to.row - from.row);
    // Every line has a row at least.
    if (to.line - from.line >= limit) return std::nullopt;
    if (examined(to.line)) {
        return within(to.line - from.line + extra_rows(from.line, to.line) + to.row - from.row);
    }
    // A place past its line's rows, which no question should be given, counts as its end.
    const std::size_t first_rows = rows_in(from.line);
    std::size_t rows = first_rows > from.row ? first_rows - from.row : 0;
    for (std::size_t line = from.line + 1; line < to.line && rows < limit; ++line) {
        rows += rows_in(line);
    }
    return within(rows + to.row);
}

RowPlace RowIndex::last_place() {
    const std::size_t last = text_.line_count() - 1;
    return RowPlace{last, rows_in(last) - 1};
}

std::vector<Row> RowIndex::rows_from(RowPlace first, std::size_t count) {
    const std::optional<Row> at = count > 0 ? row_at(first) : std::nullopt;
    if (!at) return {};
    return rows_after(*at, count);
}

std::size_t RowIndex::row_number(RowPlace place) { return rows_before(place.line) + place.row; }

RowPlace RowIndex::place_of_row(std::size_t index) {
    const std::optional<Row> at = row(index);
    const std::size_t line = at ? at->line : text_.line_count() - 1;
    return RowPlace{line, index - rows_before(line)};
}

std::optional<std::size_t> RowIndex::update(const linecraft::TextLine& text) {
    if (!soft_wrap_) {
        const bool changed = text_.revision() != text.revision();
        text_ = text;
        return changed ? std::optional<std::size_t>(0) : std::nullopt;
    }
    const std::optional<linecraft::TextLine::Change> change =
        linecraft::TextLine::changed_range(text_, text);
    if (!change) {
        text_ = text;
        return std::nullopt;
    }
    const std::size_t first = text_.line_of(change->start);
    take_change(text, *change, first);
    return first;
}

void RowIndex::take_change(const linecraft::TextLine& text,
                           const linecraft::TextLine::Change& change, std::size_t first) {
    const std::size_t old_last = text_.line_of(change.before_end);
    const std::size_t new_last = text.line_of(change.after_end);
    const auto delta =
        static_cast<std::ptrdiff_t>(new_last) - static_cast<std::ptrdiff_t>(old_last);
    // Rows of the kept line that the edit did not reach are used again instead of wrapping a
    // very long line anew.
    std::vector<Kept> reused;
    if ((kept_for(first) != nullptr || kept_for(old_last) != nullptr) && old_last < scanned_) {
        reused = reuse_kept(text, change, first, old_last, new_last);
    }
    std::erase_if(kept_,
                  [&](const Kept& kept) { return kept.line >= first && kept.line <= old_last; });
    for (Kept& kept : kept_) {
        if (kept.line > old_last) kept.line = shifted(kept.line, delta);
    }
    text_ = text;
    if (first >= scanned_) return;
    // Blocks lo..hi-1 hold the long lines among the changed ones: found by a search, they alone
    // are rebuilt, and the blocks after them take the move of the lines lazily (see Pending).
    std::size_t lo = first_block(
        [&](std::size_t b) { return line_at(b, blocks_[b].lines.size() - 1) >= first; });
    std::size_t hi = lo;
    while (hi < blocks_.size() && line_at(hi, 0) <= old_last) ++hi;
    if (old_last >= scanned_) {
        // An edit reaching past the examined lines leaves everything from its first line to be
        // examined again; no long line is known past it.
        settle();
        std::vector<Found> before;
        for (std::size_t b = lo; b < hi; ++b) {
            const Block& block = blocks_[b];
            for (std::size_t i = 0; i < block.lines.size() && block.line_at(i) < first; ++i) {
                before.push_back(Found{block.line_at(i), block.rows_at(i)});
            }
        }
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(lo), blocks_.end());
        for (const Found& long_line : before) append(long_line);
        blocks_changed();
        scanned_ = first;
        return;
    }
    scanned_ = shifted(scanned_, delta);
    std::vector<Found> found;
    (void)collect(first, new_last + 1, found, std::move(reused));
    // New long lines between two blocks join one of them.
    if (lo == hi && !found.empty()) {
        if (lo > 0) {
            --lo;
        } else if (hi < blocks_.size()) {
            ++hi;
        }
    }
    if (hi == lo + 1 && splice_in_place(lo, first, old_last, delta, found)) return;
    // What stays of those blocks: the long lines before the edit, and those after it, moved.
    std::vector<Found> before;
    std::vector<Found> after;
    for (std::size_t b = lo; b < hi; ++b) {
        const Block& block = blocks_[b];
        for (std::size_t i = 0; i < block.lines.size(); ++i) {
            const std::size_t at = line_at(b, i);
            if (at < first) {
                before.push_back(Found{at, block.rows_at(i)});
            } else if (at > old_last) {
                after.push_back(Found{shifted(at, delta), block.rows_at(i)});
            }
        }
    }
    move_pending(hi);
    if (pending_.from != none) pending_.lines += delta;
    // Spread evenly over as few blocks as hold them, so that the next lines added nearby fit
    // without another block.
    const std::size_t total = before.size() + found.size() + after.size();
    const std::size_t pieces = (total + block_lines - 1) / block_lines;
    const std::size_t fill = pieces == 0 ? 0 : (total + pieces - 1) / pieces;
    std::vector<Block> packed;
    for (const std::vector<Found>* part : {&before, &found, &after}) {
        for (const Found& long_line : *part) {
            if (packed.empty() || packed.back().lines.size() >= fill ||
                !packed.back().takes(long_line.line)) {
                packed.emplace_back();
            }
            packed.back().push(long_line.line, long_line.rows);
        }
    }
    if (packed.size() != hi - lo) {
        settle();
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(lo),
                      blocks_.begin() + static_cast<std::ptrdiff_t>(hi));
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(lo),
                       std::make_move_iterator(packed.begin()),
                       std::make_move_iterator(packed.end()));
        blocks_changed();
        merge_around(lo + packed.size());
        merge_around(lo);
        return;
    }
    // As many blocks as before: they are replaced where they stand, their sums made again, and
    // the rows they gained or lost join the move of the blocks after them.
    std::size_t extra_change = 0;  // modulo 2^64, as the sums it is added to
    for (std::size_t b = lo; b < hi; ++b) {
        extra_change += packed[b - lo].extra - blocks_[b].extra;
        blocks_[b] = std::move(packed[b - lo]);
    }
    if (!sums_ready_) return;
    for (std::size_t b = lo; b < hi; ++b) {
        const Block& block = blocks_[b];
        sums_.extra_before[b + 1] = sums_.extra_before[b] + block.extra;
        sums_.last_line[b] = block.line_at(block.lines.size() - 1);
        sums_.rows_through[b] = sums_.last_line[b] + 1 + sums_.extra_before[b + 1];
    }
    if (pending_.from != none) pending_.extra += extra_change;
}

bool RowIndex::splice_in_place(std::size_t b, std::size_t first, std::size_t old_last,
                               std::ptrdiff_t delta, const std::vector<Found>& found) {
    Block& block = blocks_[b];
    if (!block.huge.empty()) return false;
    std::size_t found_extra = 0;
    for (const Found& long_line : found) {
        if (long_line.rows >= most_compact) return false;
        found_extra += long_line.rows - 1;
    }
    // Block b takes the move pending before it, so that its numbers are its lines as they were.
    move_pending(b + 1);
    const auto relative = [&](std::size_t line) {
        return static_cast<std::ptrdiff_t>(line) - block.shift;
    };
    const auto index_past = [&](std::ptrdiff_t line) {
        if (line < 0) return std::size_t{0};
        const auto it = std::upper_bound(
            block.lines.begin(), block.lines.end(), line,
            [](std::ptrdiff_t value, const LongLine& entry) { return value < entry.line; });
        return static_cast<std::size_t>(it - block.lines.begin());
    };
    const std::size_t from = first == 0 ? 0 : index_past(relative(first - 1));
    const std::size_t to = index_past(relative(old_last));
    const std::size_t size = block.lines.size() - (to - from) + found.size();
    if (size == 0 || size > block_lines) return false;
    // Every line number must stay within what a block holds from its shift on.
    const std::ptrdiff_t lowest = from > 0         ? 0
                                  : !found.empty() ? relative(found.front().line)
                                                   : block.lines[to].line + delta;
    const std::ptrdiff_t highest = to < block.lines.size() ? block.lines.back().line + delta
                                   : !found.empty()        ? relative(found.back().line)
                                                           : 0;
    if (lowest < 0 || highest > static_cast<std::ptrdiff_t>(most_compact)) return false;

    std::size_t extra_change = found_extra;  // modulo 2^64, as the sums it is added to
    for (std::size_t i = from; i < to; ++i) extra_change -= block.lines[i].rows - 1;
    for (std::size_t i = to; i < block.lines.size(); ++i) {
        block.lines[i].line = static_cast<std::uint32_t>(block.lines[i].line + delta);
    }
    std::vector<LongLine> fresh;
    fresh.reserve(found.size());
    for (const Found& long_line : found) {
        fresh.push_back(LongLine{static_cast<std::uint32_t>(relative(long_line.line)),
                                 static_cast<std::uint32_t>(long_line.rows)});
    }
    const auto at = [&](std::size_t i) {
        return block.lines.begin() + static_cast<std::ptrdiff_t>(i);
    };
    const std::size_t common = std::min(to - from, fresh.size());
    std::copy_n(fresh.begin(), common, at(from));
    if (fresh.size() > common) {
        block.lines.insert(at(to), fresh.begin() + static_cast<std::ptrdiff_t>(common),
                           fresh.end());
    } else {
        block.lines.erase(at(from + common), at(to));
    }
    block.extra += extra_change;
    if (pending_.from != none) {
        pending_.lines += delta;
        if (sums_ready_) pending_.extra += extra_change;
    }
    if (sums_ready_) {
        sums_.extra_before[b + 1] = sums_.extra_before[b] + block.extra;
        sums_.last_line[b] = block.line_at(block.lines.size() - 1);
        sums_.rows_through[b] = sums_.last_line[b] + 1 + sums_.extra_before[b + 1];
    }
    return true;
}

std::vector<RowIndex::Kept> RowIndex::reuse_kept(const linecraft::TextLine& text,
                                                 const linecraft::TextLine::Change& change,
                                                 std::size_t first, std::size_t old_last,
                                                 std::size_t new_last) {
    std::vector<Kept> out;
    // The old starts are taken over, not copied: the line's rows are usually most of them, and
    // a fresh copy of millions of starts per key costs more than the edit. `head` holds the old
    // first line's, `tail` the old last line's (the same line when the edit lies in one).
    const auto take = [this](std::size_t line) -> std::optional<Starts> {
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (it->line != line) continue;
            Starts starts = std::move(it->starts);
            kept_.erase(it);
            return starts;
        }
        return std::nullopt;
    };
    std::optional<Starts> head = take(first);
    std::optional<Starts> tail = first == old_last ? std::nullopt : take(old_last);
    Starts* tail_starts = first == old_last ? (head ? &*head : nullptr) : (tail ? &*tail : nullptr);
    const std::size_t old_tail_line_start = text_.position_of(old_last, 0);
    for (const std::size_t line : {first, new_last}) {
        if (!out.empty() && out.back().line == line) continue;
        const std::size_t n = text.line_length(line);
        if (n <= width_) continue;
        const std::size_t line_start = text.position_of(line, 0);
        // The line that keeps the old first line's start keeps its rows before the edit: a row
        // is decided by its start and the w characters after it, so rows whose window ends
        // before the edit stay, and wrapping goes on from the first one that reaches it.
        const bool heads = line == first && head && head->size() > 0;
        std::size_t resume = 0;  // rows of the old first line kept as they were
        std::size_t from = 0;    // the column wrapping starts at
        if (heads) {
            const std::size_t edit_start = change.start - line_start;
            resume = edit_start > width_ ? head->lower_bound(edit_start - width_) : 0;
            resume = std::min(resume, head->size() - 1);
            from = (*head)[resume];
        }
        // The line that keeps the old last line's end: past the edit, a row starting where an
        // old row did (moved by the edit) sees the same text to the line's end, so every row
        // after it is the old one moved.
        const bool joins = line == new_last && tail_starts != nullptr;
        const std::size_t resumes_at = change.after_end - line_start;  // where old text resumes
        const std::size_t old_resumes_at = change.before_end - old_tail_line_start;
        const auto delta =
            static_cast<std::ptrdiff_t>(resumes_at) - static_cast<std::ptrdiff_t>(old_resumes_at);
        Starts fresh;  // the rows wrapped anew
        std::optional<std::size_t> joined;
        const std::size_t w = width_;
        const auto joins_at = [&](std::size_t start) {
            const std::size_t old_start = shifted(start, -delta);
            const std::size_t at = tail_starts->lower_bound(old_start);
            if (at < tail_starts->size() && (*tail_starts)[at] == old_start &&
                old_start >= old_resumes_at) {
                joined = at;
                return true;
            }
            return false;
        };
        wrap_rows(
            text, line_start, n, w, from,
            [&](std::size_t start, std::size_t) {
                if (joins && start >= resumes_at && joins_at(start)) return false;
                fresh.push_back(start);
                return true;
            },
            [&](std::size_t start, std::size_t count) {
                // Past the edit, the old rows in the run's characters (moved) break every w
                // characters from the first of them on: that one meets a row of the run, or
                // none does.
                const std::size_t skipped =
                    start >= resumes_at ? 0 : (resumes_at - start + w - 1) / w;
                if (joins && skipped < count) {
                    const std::size_t first_start = start + skipped * w;
                    const std::size_t old_start = shifted(first_start, -delta);
                    const std::size_t at = tail_starts->lower_bound(old_start);
                    if (at < tail_starts->size()) {
                        const std::size_t gap = (*tail_starts)[at] - old_start;
                        if (gap % w == 0 && gap / w < count - skipped) {
                            fresh.push_run(start, w, skipped + gap / w);
                            joined = at;
                            return false;
                        }
                    }
                }
                fresh.push_run(start, w, count);
                return true;
            });
        const bool one_line = joins && heads && tail_starts == &*head;
        Starts starts;
        if (joined && one_line) {
            // One old line: rows before `resume` stay, the fresh ones replace those up to the
            // join, and the rest move; only the pieces the edit touched are rebuilt.
            head->splice(resume, *joined, fresh, delta);
            starts = std::move(*head);
        } else if (heads && line != new_last && tail_starts == &*head) {
            // A line split off the front of one old line: it takes the rows before `resume`,
            // and the rest stays for the last line of the edit to join, without a copy.
            Starts rest = head->split_off(resume);
            head->splice(resume, resume, fresh, 0);
            starts = std::move(*head);
            *head = std::move(rest);
        } else {
            if (heads) {
                head->splice(resume, head->size(), fresh, 0);
                starts = std::move(*head);
                head.reset();
            } else {
                starts.splice(0, 0, fresh, 0);
            }
            if (joined) {
                tail_starts->splice(0, *joined, {}, delta);
                starts.append(std::move(*tail_starts));
            }
        }
        out.push_back(Kept{line, std::move(starts)});
    }
    return out;
}

void RowIndex::merge_around(std::size_t i) {
    settle();
    blocks_changed();
    const std::size_t from = i > 2 ? i - 2 : 0;
    for (std::size_t j = std::min(i + 2, blocks_.size()); j-- > from + 1;) {
        if (j >= blocks_.size()) continue;
        Block& left = blocks_[j - 1];
        const Block& right = blocks_[j];
        if (left.lines.size() + right.lines.size() > block_lines) continue;
        if (!right.lines.empty() && !left.takes(right.line_at(right.lines.size() - 1))) continue;
        for (std::size_t k = 0; k < right.lines.size(); ++k) {
            left.push(right.line_at(k), right.rows_at(k));
        }
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(j));
    }
}

std::optional<std::string> RowIndex::check_invariants() const {
    std::optional<std::size_t> previous;
    std::size_t extra_so_far = 0;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        const Block& block = blocks_[b];
        if (block.lines.empty()) return "an empty block";
        std::size_t extra = 0;
        for (std::size_t i = 0; i < block.lines.size(); ++i) {
            const std::size_t at = line_at(b, i);
            if (previous && at <= *previous) return "long lines out of order";
            if (at >= scanned_) return "a long line past the examined lines";
            if (block.rows_at(i) < 2) return "a long line of one row";
            if (text_.line_length(at) <= width_) return "a short line kept as long";
            extra += block.rows_at(i) - 1;
            previous = at;
        }
        if (extra != block.extra) return "a block's extra rows do not add up";
        extra_so_far += extra;
        if (sums_ready_ && (extra_before(b + 1) != extra_so_far || last_line(b) != *previous ||
                            rows_through(b) != *previous + 1 + extra_so_far)) {
            return "the sums do not match the blocks";
        }
    }
    for (const Kept& kept : kept_) {
        const Starts& starts = kept.starts;
        if (starts.size() == 0 || starts[0] != 0) return "kept row starts not from column 0";
        for (std::size_t i = 1; i < starts.size(); ++i) {
            if (starts[i] <= starts[i - 1]) return "kept row starts out of order";
        }
        if (starts[starts.size() - 1] > text_.line_length(kept.line)) {
            return "kept row starts past the line's end";
        }
    }
    if (scanned_ > text_.line_count()) return "examined past the last line";
    return std::nullopt;
}

std::pair<std::size_t, std::size_t> locate(const std::vector<Row>& rows, std::size_t line,
                                           std::size_t column) {
    const auto offset_in = [column](const Row& row) {
        return column > row.start ? column - row.start : std::size_t{0};
    };
    // Rows are sorted by line and, within a line, by column: the first row of the line whose end
    // lies past the column is the one holding it (a caret on a break shows on the next row).
    const auto it = std::partition_point(rows.begin(), rows.end(), [&](const Row& row) {
        return row.line < line || (row.line == line && row.end <= column);
    });
    if (it != rows.end() && it->line == line) {
        return {static_cast<std::size_t>(it - rows.begin()), offset_in(*it)};
    }
    if (it != rows.begin() && std::prev(it)->line == line) {
        // At or past the line's end: after the last character of its last row.
        return {static_cast<std::size_t>(it - rows.begin()) - 1, offset_in(*std::prev(it))};
    }
    if (rows.empty()) return {0, column};
    return {0, offset_in(rows.front())};
}

std::size_t visible_end(const linecraft::TextLine& text, const Row& row) {
    if (row.end >= text.line_length(row.line)) return row.end;
    const std::size_t line_start = text.position_of(row.line, 0);
    for (std::size_t column = row.end; column > row.start; --column) {
        if (text.char_at(line_start + column - 1) != U' ') return column;
    }
    return row.start;
}

}  // namespace quarn::core
