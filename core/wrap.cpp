#include "core/wrap.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>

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

// Where the row that starts at column `start` (byte `start_byte` of `bytes`) ends, as the column
// and byte the next row starts at. Requires: at least w + 1 characters from `start` in `bytes`.
// The break is after the last space among columns start + 1 .. start + w (start itself never is
// one, so every row holds a character), found by scanning back from the right edge: the scan
// usually stops within a word's length. Reaching that edge is free when every character is one
// byte (columns are byte offsets), else a count of character starts eight bytes at a time.
struct Break {
    std::size_t column = 0;
    std::size_t byte = 0;
};
[[nodiscard]] Break row_break(std::string_view bytes, std::size_t start, std::size_t start_byte,
                              std::size_t w, bool one_byte_chars) {
    const std::size_t edge = one_byte_chars ? start_byte + w : skip_chars(bytes, start_byte, w);
    std::size_t space = edge;
    while (space > start_byte && bytes[space] != ' ') --space;
    if (space == start_byte) return Break{start + w, edge};
    // The space stays at the end of this row (one past the width when it sits at start + w:
    // that cell is simply not drawn). Its column is the edge's less the characters after it.
    std::size_t after = edge - space;
    if (!one_byte_chars) {
        for (std::size_t byte = space + 1; byte <= edge; ++byte)
            after -= is_continuation(bytes[byte]) ? 1 : 0;
    }
    return Break{start + w - after + 1, space + 1};
}

// The rows of one line of n > w characters, held whole in `bytes`.
void wrap_line(std::size_t line, std::string_view bytes, std::size_t n, std::size_t w,
               std::vector<Row>& out) {
    const bool one_byte_chars = bytes.size() == n;
    std::size_t start = 0;
    std::size_t start_byte = 0;
    while (n - start > w) {
        const Break next = row_break(bytes, start, start_byte, w, one_byte_chars);
        out.push_back(Row{line, start, next.column});
        start = next.column;
        start_byte = next.byte;
    }
    out.push_back(Row{line, start, n});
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
                               wrap_line(line, bytes, n, w, out);
                           }
                       });
    return out;
}

namespace {

// The rows of the line of n > w characters that starts at text position `line_start`, from the
// row that starts at column `from` on: emit(start, end) for each until it returns false. The
// line is read through a window of its bytes a little longer than a row, never whole, so a line
// of any length costs memory for one row.
template <class Emit>
void wrap_rows(const linecraft::TextLine& text, std::size_t line_start, std::size_t n,
               std::size_t w, std::size_t from, Emit&& emit) {
    constexpr std::size_t read_ahead = 1 << 16;
    std::string window;         // bytes of the line from the row start `from` on
    std::size_t loaded = from;  // column after the last one in the window
    std::size_t start = from;
    std::size_t start_byte = 0;
    while (n - start > w) {
        if (loaded < start + w + 1) {
            const std::size_t to = std::min(n, std::max(start + w + 1, loaded + read_ahead));
            text.for_each_chunk(line_start + loaded, line_start + to,
                                [&window](std::string_view piece) { window.append(piece); });
            loaded = to;
        }
        const Break next = row_break(window, start, start_byte, w, false);
        if (!emit(start, next.column)) return;
        start = next.column;
        start_byte = next.byte;
        // Drop what the rows have passed once it outweighs what is left.
        if (start_byte > read_ahead && start_byte * 2 > window.size()) {
            window.erase(0, start_byte);
            start_byte = 0;
        }
    }
    (void)emit(start, n);
}

// Lines with more rows than this keep their row starts, so that questions about rows far into
// a very long line do not wrap it again from its start.
constexpr std::size_t kept_rows = 256;
// Long lines per block when blocks are joined or filled; the second test build uses 4, so that
// small texts spread over many blocks.
#ifndef QUARN_ROW_BLOCK_LINES
#define QUARN_ROW_BLOCK_LINES 512
#endif
constexpr std::size_t block_lines = QUARN_ROW_BLOCK_LINES;
constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

[[nodiscard]] std::size_t shifted(std::size_t line, std::ptrdiff_t by) {
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(line) + by);
}

}  // namespace

RowIndex::RowIndex(const linecraft::TextLine& text, std::size_t width, bool soft_wrap)
    : text_(text), width_(std::max<std::size_t>(width, 1)), soft_wrap_(soft_wrap) {}

Row RowIndex::long_row(std::size_t line, std::size_t index) const {
    const std::size_t n = text_.line_length(line);
    if (kept_ && kept_->line == line) {
        const std::vector<std::size_t>& starts = kept_->starts;
        return Row{line, starts[index], index + 1 < starts.size() ? starts[index + 1] : n};
    }
    Row out{line, 0, n};
    std::size_t seen = 0;
    wrap_rows(text_, text_.position_of(line, 0), n, width_, 0,
              [&](std::size_t start, std::size_t end) {
                  out = Row{line, start, end};
                  return seen++ < index;
              });
    return out;
}

std::pair<std::size_t, std::size_t> RowIndex::locate_long(std::size_t line, std::size_t rows_before,
                                                          std::size_t column) const {
    const auto offset = [column](std::size_t start) { return column > start ? column - start : 0; };
    const std::size_t n = text_.line_length(line);
    if (kept_ && kept_->line == line) {
        // The row holding the column is the last one starting at or before it, unless the
        // column is that row's end (a caret on a break shows on the next row).
        const std::vector<std::size_t>& starts = kept_->starts;
        const auto after = std::upper_bound(starts.begin(), starts.end(), column);
        const std::size_t row = static_cast<std::size_t>(after - starts.begin()) - 1;
        return {rows_before + row, offset(starts[row])};
    }
    std::pair<std::size_t, std::size_t> found{rows_before, offset(0)};
    std::size_t row = 0;
    wrap_rows(text_, text_.position_of(line, 0), n, width_, 0,
              [&](std::size_t start, std::size_t end) {
                  found = {rows_before + row, offset(start)};
                  ++row;
                  return end <= column;
              });
    return found;
}

void RowIndex::collect(std::size_t first, std::size_t last, std::vector<LongLine>& out,
                       std::vector<Kept> ready) {
    // Lines up to this many bytes are wrapped from one view of them; longer ones (only the
    // rare huge line) through a window, so that examining never copies a huge line whole. The
    // second test build makes it small, so that both ways are compared with the row list.
#ifndef QUARN_ROW_MOST_ASSEMBLED
#define QUARN_ROW_MOST_ASSEMBLED (1 << 20)
#endif
    constexpr std::size_t most_assembled = QUARN_ROW_MOST_ASSEMBLED;
    const std::size_t w = width_;
    std::vector<Row> rows;
    text_.for_each_line_up_to(
        first, last, most_assembled,
        [&](std::size_t line, std::size_t start, std::size_t n,
            std::optional<std::string_view> bytes) {
            if (n <= w) return;
            std::vector<std::size_t> starts;
            const auto known = std::find_if(ready.begin(), ready.end(),
                                            [line](const Kept& k) { return k.line == line; });
            if (known != ready.end()) {
                starts = std::move(known->starts);
            } else if (bytes) {
                rows.clear();
                wrap_line(line, *bytes, n, w, rows);
                if (rows.size() > kept_rows) {
                    starts.reserve(rows.size());
                    for (const Row& row : rows) starts.push_back(row.start);
                } else {
                    out.push_back(LongLine{line, rows.size()});
                    return;
                }
            } else {
                wrap_rows(text_, start, n, w, 0, [&](std::size_t row_start, std::size_t) {
                    starts.push_back(row_start);
                    return true;
                });
            }
            const std::size_t count = starts.size();
            if (count > kept_rows) kept_ = Kept{line, std::move(starts)};
            out.push_back(LongLine{line, count});
        });
}

void RowIndex::append(const LongLine& long_line) {
    if (blocks_.empty() || blocks_.back().lines.size() >= block_lines) blocks_.emplace_back();
    Block& block = blocks_.back();
    block.lines.push_back(LongLine{shifted(long_line.line, -block.shift), long_line.rows});
    block.extra += long_line.rows - 1;
}

void RowIndex::scan_to(std::size_t line) {
    const std::size_t target = std::min(line, text_.line_count());
    if (!soft_wrap_ || scanned_ >= target) return;
    std::vector<LongLine> found;
    collect(scanned_, target, found);
    for (const LongLine& long_line : found) append(long_line);
    scanned_ = target;
}

bool RowIndex::extend(std::size_t lines) {
    scan_to(scanned_ + lines);
    return complete();
}

RowIndex::Place RowIndex::place_of(std::size_t line) {
    scan_to(line + 1);
    std::size_t extra = 0;
    for (const Block& block : blocks_) {
        if (block.lines.empty()) continue;
        if (line > block.line_at(block.lines.size() - 1)) {
            extra += block.extra;
            continue;
        }
        for (std::size_t i = 0; i < block.lines.size(); ++i) {
            const std::size_t at = block.line_at(i);
            if (at > line) break;
            if (at == line) return Place{line + extra, block.lines[i].rows};
            extra += block.lines[i].rows - 1;
        }
        return Place{line + extra, std::nullopt};
    }
    return Place{line + extra, std::nullopt};
}

std::size_t RowIndex::row_count() {
    scan_to(text_.line_count());
    std::size_t extra = 0;
    for (const Block& block : blocks_) extra += block.extra;
    return text_.line_count() + extra;
}

std::optional<Row> RowIndex::row(std::size_t index) {
    if (!soft_wrap_) {
        if (index >= text_.line_count()) return std::nullopt;
        return Row{index, 0, text_.line_length(index)};
    }
    for (;;) {
        std::size_t extra = 0;
        std::optional<std::pair<std::size_t, std::size_t>> in_long;  // (line, row within it)
        bool found = false;
        for (const Block& block : blocks_) {
            if (block.lines.empty()) continue;
            const std::size_t last = block.line_at(block.lines.size() - 1);
            if (index >= last + 1 + extra + block.extra) {
                extra += block.extra;
                continue;
            }
            for (std::size_t i = 0; i < block.lines.size(); ++i) {
                const std::size_t first_row = block.line_at(i) + extra;
                if (index < first_row) break;
                if (index < first_row + block.lines[i].rows) {
                    in_long = std::pair{block.line_at(i), index - first_row};
                    break;
                }
                extra += block.lines[i].rows - 1;
            }
            found = true;
            break;
        }
        if (in_long) return long_row(in_long->first, in_long->second);
        const std::size_t line = index - extra;
        // A short line past the examined part may still have long lines before it.
        if (!found && line >= scanned_ && !complete()) {
            scan_to(line + 1);
            continue;
        }
        if (line >= text_.line_count()) return std::nullopt;
        return Row{line, 0, text_.line_length(line)};
    }
}

std::vector<Row> RowIndex::rows(std::size_t first, std::size_t count) {
    std::vector<Row> out;
    const std::optional<Row> at = count > 0 ? row(first) : std::nullopt;
    if (!at) return out;
    // Only the first row needs the walk over the blocks: the rows after it follow line by line,
    // and a line is long exactly when it is longer than the width.
    const auto add_rows = [&](std::size_t line, std::size_t from) {  // from: a row start
        const std::size_t n = text_.line_length(line);
        if (!soft_wrap_ || n <= width_) {
            out.push_back(Row{line, 0, n});
            return;
        }
        if (kept_ && kept_->line == line) {
            const std::vector<std::size_t>& starts = kept_->starts;
            auto i = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), from) -
                                              starts.begin());
            for (; i < starts.size() && out.size() < count; ++i) {
                out.push_back(Row{line, starts[i], i + 1 < starts.size() ? starts[i + 1] : n});
            }
            return;
        }
        wrap_rows(text_, text_.position_of(line, 0), n, width_, from,
                  [&](std::size_t start, std::size_t end) {
                      out.push_back(Row{line, start, end});
                      return out.size() < count;
                  });
    };
    add_rows(at->line, at->start);
    for (std::size_t line = at->line + 1; out.size() < count && line < text_.line_count(); ++line)
        add_rows(line, 0);
    return out;
}

std::pair<std::size_t, std::size_t> RowIndex::locate(std::size_t line, std::size_t column) {
    if (line >= text_.line_count()) return {0, column};
    if (!soft_wrap_) return {line, column};
    const Place place = place_of(line);
    if (!place.long_rows) return {place.rows_before, column};
    return locate_long(line, place.rows_before, column);
}

void RowIndex::update(const linecraft::TextLine& text) {
    if (!soft_wrap_) {
        text_ = text;
        return;
    }
    const std::optional<linecraft::TextLine::Change> change =
        linecraft::TextLine::changed_range(text_, text);
    if (!change) {
        text_ = text;
        return;
    }
    const std::size_t first = text_.line_of(change->start);
    const std::size_t old_last = text_.line_of(change->before_end);
    const std::size_t new_last = text.line_of(change->after_end);
    const auto delta =
        static_cast<std::ptrdiff_t>(new_last) - static_cast<std::ptrdiff_t>(old_last);
    // Rows of the kept line that the edit did not reach are used again instead of wrapping a
    // very long line anew.
    std::vector<Kept> reused;
    if (kept_ && (kept_->line == first || kept_->line == old_last) && old_last < scanned_) {
        reused = reuse_kept(text, *change, first, old_last, new_last);
    }
    if (kept_) {
        if (kept_->line >= first && kept_->line <= old_last) {
            kept_.reset();
        } else if (kept_->line > old_last) {
            kept_->line = shifted(kept_->line, delta);
        }
    }
    text_ = text;
    if (first >= scanned_) return;
    // An edit reaching past the examined lines leaves everything from its first line to be
    // examined again.
    const bool straddles = old_last >= scanned_;
    // Takes out the long lines of the changed lines and moves the ones after them.
    std::vector<Block> kept_blocks;
    kept_blocks.reserve(blocks_.size() + 2);
    std::size_t insert_at = none;  // where the changed lines' long lines go
    for (Block& block : blocks_) {
        if (block.lines.empty()) continue;
        if (block.line_at(0) > old_last) {  // never while straddling: all lie before scanned_
            block.shift += delta;
            if (insert_at == none) insert_at = kept_blocks.size();
            kept_blocks.push_back(std::move(block));
            continue;
        }
        if (block.line_at(block.lines.size() - 1) < first) {
            kept_blocks.push_back(std::move(block));
            continue;
        }
        Block before;
        before.shift = block.shift;
        Block after;
        after.shift = block.shift + delta;
        for (std::size_t i = 0; i < block.lines.size(); ++i) {
            const std::size_t at = block.line_at(i);
            if (at < first) {
                before.lines.push_back(block.lines[i]);
                before.extra += block.lines[i].rows - 1;
            } else if (at > old_last) {
                after.lines.push_back(block.lines[i]);
                after.extra += block.lines[i].rows - 1;
            }
        }
        if (!before.lines.empty()) kept_blocks.push_back(std::move(before));
        if (insert_at == none) insert_at = kept_blocks.size();
        if (!after.lines.empty()) kept_blocks.push_back(std::move(after));
    }
    if (insert_at == none) insert_at = kept_blocks.size();
    blocks_ = std::move(kept_blocks);
    if (straddles) {
        scanned_ = first;
        return;
    }
    scanned_ = shifted(scanned_, delta);
    std::vector<LongLine> found;
    collect(first, new_last + 1, found, std::move(reused));
    if (!found.empty()) {
        Block fresh;
        for (const LongLine& long_line : found) {
            fresh.lines.push_back(long_line);
            fresh.extra += long_line.rows - 1;
        }
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(insert_at), std::move(fresh));
    }
    merge_around(insert_at);
}

std::vector<RowIndex::Kept> RowIndex::reuse_kept(const linecraft::TextLine& text,
                                                 const linecraft::TextLine::Change& change,
                                                 std::size_t first, std::size_t old_last,
                                                 std::size_t new_last) {
    std::vector<Kept> out;
    // The old starts are taken over, not copied: the line's rows are usually most of them, and
    // a fresh copy of millions of starts per key costs more than the edit.
    std::vector<std::size_t> old_starts = std::move(kept_->starts);
    const std::size_t old_line = kept_->line;
    kept_.reset();
    const std::size_t old_line_start = text_.position_of(old_line, 0);
    for (const std::size_t line : {first, new_last}) {
        if (!out.empty() && out.back().line == line) continue;
        const std::size_t n = text.line_length(line);
        if (n <= width_) continue;
        const std::size_t line_start = text.position_of(line, 0);
        // The line that keeps the old line's start keeps its rows before the edit: a row is
        // decided by its start and the w characters after it, so rows whose window ends before
        // the edit stay, and wrapping goes on from the first one that reaches it.
        std::size_t resume = 0;  // rows of the old line kept as they were
        std::size_t from = 0;    // the column wrapping starts at
        if (line == first && old_line == first) {
            const std::size_t edit_start = change.start - line_start;
            resume = static_cast<std::size_t>(
                std::partition_point(
                    old_starts.begin(), old_starts.end(),
                    [&](std::size_t start) { return start + width_ < edit_start; }) -
                old_starts.begin());
            resume = std::min(resume, old_starts.size() - 1);
            from = old_starts[resume];
        }
        // The line that keeps the old line's end: past the edit, a row starting where an old row
        // did (moved by the edit) sees the same text to the line's end, so every row after it is
        // the old one moved.
        const bool joins = line == new_last && old_line == old_last;
        const std::size_t tail = change.after_end - line_start;  // where the old text resumes
        const std::size_t old_tail = change.before_end - old_line_start;
        const auto delta =
            static_cast<std::ptrdiff_t>(tail) - static_cast<std::ptrdiff_t>(old_tail);
        std::vector<std::size_t> fresh;  // the rows wrapped anew
        std::optional<std::size_t> joined;
        wrap_rows(text, line_start, n, width_, from, [&](std::size_t start, std::size_t) {
            if (joins && start >= tail) {
                const std::size_t old_start = shifted(start, -delta);
                const auto it = std::lower_bound(old_starts.begin(), old_starts.end(), old_start);
                if (it != old_starts.end() && *it == old_start && old_start >= old_tail) {
                    joined = static_cast<std::size_t>(it - old_starts.begin());
                    return false;
                }
            }
            fresh.push_back(start);
            return true;
        });
        std::vector<std::size_t> starts;
        if (joined) {
            // In place: old rows before `resume` stay, the fresh ones replace those up to the
            // join, and the rest move.
            for (std::size_t j = *joined; j < old_starts.size(); ++j) {
                old_starts[j] = shifted(old_starts[j], delta);
            }
            old_starts.erase(old_starts.begin() + static_cast<std::ptrdiff_t>(resume),
                             old_starts.begin() + static_cast<std::ptrdiff_t>(*joined));
            old_starts.insert(old_starts.begin() + static_cast<std::ptrdiff_t>(resume),
                              fresh.begin(), fresh.end());
            starts = std::move(old_starts);
            old_starts.clear();
        } else {
            starts.reserve(resume + fresh.size());
            starts.assign(old_starts.begin(),
                          old_starts.begin() + static_cast<std::ptrdiff_t>(resume));
            starts.insert(starts.end(), fresh.begin(), fresh.end());
        }
        out.push_back(Kept{line, std::move(starts)});
    }
    return out;
}

void RowIndex::merge_around(std::size_t i) {
    const std::size_t from = i > 2 ? i - 2 : 0;
    for (std::size_t j = std::min(i + 2, blocks_.size()); j-- > from + 1;) {
        if (j >= blocks_.size()) continue;
        Block& left = blocks_[j - 1];
        const Block& right = blocks_[j];
        if (left.lines.size() + right.lines.size() > block_lines) continue;
        for (std::size_t k = 0; k < right.lines.size(); ++k) {
            left.lines.push_back(
                LongLine{shifted(right.line_at(k), -left.shift), right.lines[k].rows});
        }
        left.extra += right.extra;
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(j));
    }
}

std::optional<std::string> RowIndex::check_invariants() const {
    std::optional<std::size_t> previous;
    for (const Block& block : blocks_) {
        std::size_t extra = 0;
        for (std::size_t i = 0; i < block.lines.size(); ++i) {
            const std::size_t at = block.line_at(i);
            if (previous && at <= *previous) return "long lines out of order";
            if (at >= scanned_) return "a long line past the examined lines";
            if (block.lines[i].rows < 2) return "a long line of one row";
            if (text_.line_length(at) <= width_) return "a short line kept as long";
            extra += block.lines[i].rows - 1;
            previous = at;
        }
        if (extra != block.extra) return "a block's extra rows do not add up";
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
