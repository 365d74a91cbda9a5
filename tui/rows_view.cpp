#include "tui/rows_view.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "linecraft/unicode.hpp"

namespace quarn::tui {
namespace {

using toolkit::Palette;
using toolkit::Style;

constexpr std::size_t none = static_cast<std::size_t>(-1);

// The decorations met along one row, walked forwards: each list keeps an index that only
// advances, so a run of equal style costs a few comparisons instead of a binary search per
// decoration list and character. Every answer matches the lookup it replaces for any list
// sorted by start: a position is in the ranges when the last range starting at or before it
// holds it, a caret when it equals one, and a byte is coloured by the first span ending after it
// when that span starts at or before it.
class StyleWalk {
public:
    StyleWalk(const Decorations& d, bool current, std::size_t pos, std::size_t byte)
        : d_(d), current_(current) {
        caret_ = static_cast<std::size_t>(
            std::lower_bound(d.secondary_carets.begin(), d.secondary_carets.end(), pos) -
            d.secondary_carets.begin());
        selection_ = last_starting(d.selections, pos);
        highlight_ = last_starting(d.highlights, pos);
        const auto span =
            std::partition_point(d.spans.begin(), d.spans.end(),
                                 [byte](const SyntaxSpan& s) { return s.end_byte <= byte; });
        span_ = static_cast<std::size_t>(span - d.spans.begin());
    }

    // The style of the character at pos (whose first byte is `byte`) and how far it holds:
    // for every character before until_pos that starts before until_byte. Requires: pos and byte
    // never decrease from call to call.
    Style at(std::size_t pos, std::size_t byte, std::size_t& until_pos, std::size_t& until_byte) {
        until_pos = none;
        until_byte = none;
        const std::vector<std::size_t>& carets = d_.secondary_carets;
        while (caret_ < carets.size() && carets[caret_] < pos) ++caret_;
        if (caret_ < carets.size()) {
            if (carets[caret_] == pos) {
                until_pos = pos + 1;
                return Style{.reverse = true};
            }
            until_pos = carets[caret_];
        }
        if (in_ranges(d_.selections, selection_, pos, until_pos)) return Style{.bg = Palette::Blue};
        if (in_ranges(d_.highlights, highlight_, pos, until_pos))
            return Style{.fg = Palette::Black, .bg = Palette::Yellow};
        if (d_.bracket_pair) {
            const auto [open, close] = *d_.bracket_pair;
            if (pos == open || pos == close) {
                until_pos = pos + 1;
                return Style{.bg = bracket_grey};
            }
            if (open > pos) until_pos = std::min(until_pos, open);
            if (close > pos) until_pos = std::min(until_pos, close);
        }
        Style style{};
        if (current_) style.bg = bar_grey;
        const std::vector<SyntaxSpan>& spans = d_.spans;
        while (span_ < spans.size() && spans[span_].end_byte <= byte) ++span_;
        if (span_ < spans.size()) {
            const SyntaxSpan& span = spans[span_];
            if (span.start_byte <= byte) {
                style.fg = class_color(span.kind);
                until_byte = span.end_byte;
            } else {
                until_byte = span.start_byte;
            }
        }
        return style;
    }

private:
    // The index of the last range starting at or before pos (ranges.size() when none does).
    [[nodiscard]] static std::size_t last_starting(const std::vector<CharRange>& ranges,
                                                   std::size_t pos) {
        const auto it =
            std::upper_bound(ranges.begin(), ranges.end(), pos,
                             [](std::size_t p, const CharRange& range) { return p < range.start; });
        return it == ranges.begin() ? ranges.size()
                                    : static_cast<std::size_t>(it - ranges.begin()) - 1;
    }

    // Whether pos is in `ranges`, advancing `index`; narrows `until` to where the answer may
    // change: the next range's start, and the end of the range holding pos.
    [[nodiscard]] static bool in_ranges(const std::vector<CharRange>& ranges, std::size_t& index,
                                        std::size_t pos, std::size_t& until) {
        std::size_t next = index == ranges.size() ? 0 : index + 1;
        while (next < ranges.size() && ranges[next].start <= pos) index = next++;
        if (next < ranges.size()) until = std::min(until, ranges[next].start);
        if (index == ranges.size() || pos >= ranges[index].end) return false;
        until = std::min(until, ranges[index].end);
        return true;
    }

    const Decorations& d_;
    bool current_;
    std::size_t caret_ = 0;
    std::size_t selection_ = 0;
    std::size_t highlight_ = 0;
    std::size_t span_ = 0;
};

[[nodiscard]] bool has_caret(const std::vector<std::size_t>& carets, std::size_t pos) {
    return std::binary_search(carets.begin(), carets.end(), pos);
}

// Appends text in one style, joining it to the last run when the style is the same.
void append(toolkit::Line& line, std::string_view text, Style style) {
    if (!line.empty() && line.back().style == style) {
        line.back().text += text;
    } else {
        line.push_back(toolkit::Span{std::string(text), style});
    }
}

}  // namespace

toolkit::Color class_color(core::Class kind) {
    switch (kind) {
        case core::Class::Comment:
            return Palette::DarkGray;
        case core::Class::String:
            return Palette::Green;
        case core::Class::Keyword:
            return Palette::Magenta;
        case core::Class::Type:
            return Palette::Cyan;
        case core::Class::Number:
            return Palette::LightYellow;
    }
    return {};
}

std::string_view RowRenderer::label(const core::Row& screen_row, std::span<char> out) const {
    // The number right-aligned to `digits` (a longer one whole) and a space; blanks on a
    // continuation row. Every row of every frame passes here: the label is made in place.
    std::array<char, 24> number{};
    std::size_t length = 0;
    if (screen_row.start == 0) {
        length = static_cast<std::size_t>(
            std::to_chars(number.data(), number.data() + number.size(), screen_row.line + 1).ptr -
            number.data());
    }
    const std::size_t pad = std::min(digits > length ? digits - length : 0, out.size() - 1);
    const std::size_t shown = std::min(length, out.size() - 1 - pad);
    std::fill_n(out.begin(), pad, ' ');
    std::copy_n(number.begin(), shown, out.begin() + static_cast<std::ptrdiff_t>(pad));
    out[pad + shown] = ' ';
    return {out.data(), pad + shown + 1};
}

toolkit::Line RowRenderer::gutter(const core::Row& screen_row) const {
    std::array<char, 64> buffer{};
    return toolkit::Line{toolkit::Span{std::string(label(screen_row, buffer)), Style{}}};
}

namespace {

// The text of consecutive stretches of a range, taken in order from the pieces that one walk
// over the range handed out: the visible rows share one descent into the text instead of one
// each.
class Pieces {
public:
    Pieces(const linecraft::TextLine& text, std::size_t from, std::size_t to, std::size_t byte)
        : pos_(from), byte_(byte) {
        text.for_each_chunk(from, to, [&](std::string_view bytes) { pieces_.push_back(bytes); });
    }

    [[nodiscard]] std::size_t pos() const { return pos_; }
    [[nodiscard]] std::size_t byte() const { return byte_; }

    // Hands the next `count` characters to fn(bytes), a piece at a time.
    template <class Fn>
    void take(std::size_t count, Fn&& fn) {
        while (count > 0 && piece_ < pieces_.size()) {
            const std::string_view bytes = pieces_[piece_];
            const std::size_t start = at_;
            const linecraft::Skipped taken = linecraft::utf8_skip(bytes.substr(at_), count);
            at_ += taken.bytes;
            count -= taken.chars;
            pos_ += taken.chars;
            byte_ += at_ - start;
            fn(bytes.substr(start, at_ - start));
            if (at_ == bytes.size()) {
                ++piece_;
                at_ = 0;
            }
        }
    }

private:
    std::vector<std::string_view> pieces_;
    std::size_t piece_ = 0;
    std::size_t at_ = 0;
    std::size_t pos_;
    std::size_t byte_;
};

}  // namespace

toolkit::Line RowRenderer::row(const core::Row& screen_row) const {
    return row(screen_row, text.position_of(screen_row.line, 0), text.line_length(screen_row.line));
}

toolkit::Line RowRenderer::row(const core::Row& screen_row, std::size_t line_pos,
                               std::size_t length) const {
    toolkit::Line out;
    runs(screen_row, line_pos, length,
         [&out](std::string_view bytes, Style style) { append(out, bytes, style); });
    return out;
}

template <class Sink>
void RowRenderer::runs(const core::Row& screen_row, std::size_t line_pos, std::size_t length,
                       Sink&& sink) const {
    const std::size_t first = screen_row.start + left_column;
    const std::size_t last = std::min(first + width, screen_row.end);
    if (first >= last) {
        runs(
            screen_row, line_pos, length, 0, [](auto&&) {}, sink);
        return;
    }
    const std::size_t from = line_pos + first;
    // Byte positions matter only for syntax spans; skip the lookup without them.
    const std::size_t byte = decorations.spans.empty() ? 0 : text.byte_offset(from);
    runs(
        screen_row, line_pos, length, byte,
        [&](auto&& fn) { text.for_each_chunk(from, line_pos + last, fn); }, sink);
}

template <class ForText, class Sink>
void RowRenderer::runs(const core::Row& screen_row, std::size_t line_pos, std::size_t length,
                       std::size_t byte, ForText&& for_text, Sink&& sink) const {
    const Decorations& d = decorations;
    const bool current = screen_row.line == cursor_line;
    const std::size_t first = screen_row.start + left_column;
    const std::size_t last = std::min(first + width, screen_row.end);

    std::size_t cells = 0;
    if (first < last) {
        std::size_t pos = line_pos + first;
        // Without any decoration every character has the row's style: the text goes in whole
        // pieces instead of a style lookup per character.
        const bool plain = d.secondary_carets.empty() && d.selections.empty() &&
                           d.highlights.empty() && !d.bracket_pair && d.spans.empty();
        const Style row_style = current ? Style{.bg = bar_grey} : Style{};
        StyleWalk walk(d, current, pos, byte);
        for_text([&](std::string_view bytes) {
            if (plain) {
                sink(bytes, row_style);
                cells += linecraft::utf8_char_count(bytes);
                return;
            }
            // One run of equal style at a time: the characters before until_pos that start
            // before until_byte, and at least one.
            for (std::size_t at = 0; at < bytes.size();) {
                std::size_t until_pos = 0;
                std::size_t until_byte = 0;
                const Style style = walk.at(pos, byte, until_pos, until_byte);
                const std::string_view rest = bytes.substr(at);
                std::size_t chars = until_pos > pos ? until_pos - pos : 0;
                const std::size_t room = until_byte > byte ? until_byte - byte : 0;
                if (room < rest.size())
                    chars = std::min(chars, linecraft::utf8_char_count(rest.substr(0, room)));
                const linecraft::Skipped taken =
                    linecraft::utf8_skip(rest, std::max<std::size_t>(chars, 1));
                sink(rest.substr(0, taken.bytes), style);
                at += taken.bytes;
                pos += taken.chars;
                cells += taken.chars;
                byte += taken.bytes;
            }
        });
    }
    // A secondary caret after the line's last character has no character to invert.
    if (screen_row.end == length && cells < width && first <= screen_row.end &&
        has_caret(d.secondary_carets, line_pos + length)) {
        sink(" ", Style{.reverse = true});
        ++cells;
    }
    if (current && cells < width) {
        static constexpr std::string_view spaces = "                                ";
        for (std::size_t left = width - cells; left > 0;) {
            const std::size_t n = std::min(left, spaces.size());
            sink(spaces.substr(0, n), Style{.bg = bar_grey});
            left -= n;
        }
    }
}

template <class Visit>
void RowRenderer::each_row(const std::vector<core::Row>& rows, std::size_t top_row,
                           std::size_t height, Visit&& visit) const {
    const std::size_t end = std::min(rows.size(), top_row + std::min(height, rows.size()));
    if (top_row >= end) return;
    // The starts and lengths of the rows' lines in one walk over the line-feed tables instead of
    // two searches from the root per row.
    const std::size_t first_line = rows[top_row].line;
    // Without them (lines far apart) every row asks for its own line: `lines` stays empty.
    const std::vector<std::pair<std::size_t, std::size_t>> lines =
        line_extents(text, first_line, rows[end - 1].line);
    // The characters the rows show, first_pos .. last_pos in all, and how many of them.
    std::size_t first_pos = 0;
    std::size_t last_pos = 0;
    std::size_t shown = 0;
    const auto window = [&](std::size_t i, std::size_t line_pos) {
        const std::size_t first = rows[i].start + left_column;
        const std::size_t last = std::min(first + width, rows[i].end);
        return first < last ? std::pair{line_pos + first, line_pos + last}
                            : std::pair{std::size_t{0}, std::size_t{0}};
    };
    for (std::size_t i = top_row; i < end; ++i) {
        const std::size_t k = rows[i].line - first_line;
        if (k >= lines.size()) continue;
        const auto [from, to] = window(i, lines[k].first);
        if (from == to) continue;
        if (shown == 0) first_pos = from;
        last_pos = std::max(last_pos, to);
        shown += to - from;
    }
    // One walk over the whole stretch when what it passes over unseen is bounded by the screen
    // (wrapped rows, short lines); a row of a long line scrolled sideways is fetched on its own.
    std::optional<Pieces> pieces;
    if (shown > 0 && last_pos - first_pos <= 2 * shown + (end - top_row)) {
        pieces.emplace(text, first_pos, last_pos,
                       decorations.spans.empty() ? 0 : text.byte_offset(first_pos));
    }
    for (std::size_t i = top_row; i < end; ++i) {
        const std::size_t k = rows[i].line - first_line;  // wraps round for a line out of order
        if (k >= lines.size()) {
            visit(i, [&](auto&& sink) {
                runs(rows[i], text.position_of(rows[i].line, 0), text.line_length(rows[i].line),
                     sink);
            });
            continue;
        }
        const auto [line_pos, length] = lines[k];
        const auto [from, to] = window(i, line_pos);
        if (!pieces || from == to || from < pieces->pos()) {
            visit(i, [&](auto&& sink) { runs(rows[i], line_pos, length, sink); });
            continue;
        }
        pieces->take(from - pieces->pos(), [](std::string_view) {});
        visit(i, [&](auto&& sink) {
            runs(
                rows[i], line_pos, length, pieces->byte(),
                [&](auto&& fn) { pieces->take(to - from, fn); }, sink);
        });
    }
}

RowRenderer::Body RowRenderer::body(const std::vector<core::Row>& rows, std::size_t top_row,
                                    std::size_t height) const {
    Body out;
    each_row(rows, top_row, height, [&](std::size_t i, auto&& draw_text) {
        out.gutter.push_back(gutter(rows[i]));
        toolkit::Line line;
        draw_text([&line](std::string_view bytes, Style style) { append(line, bytes, style); });
        out.text.push_back(std::move(line));
    });
    return out;
}

void RowRenderer::draw(toolkit::Buffer& buffer, toolkit::Rect gutter_area, toolkit::Rect text_area,
                       Style gutter_style, const std::vector<core::Row>& rows) const {
    const toolkit::Rect gutter_clip = toolkit::intersection(gutter_area, buffer.area());
    const toolkit::Rect text_clip = toolkit::intersection(text_area, buffer.area());
    if (!gutter_clip.empty()) buffer.set_style(gutter_clip, gutter_style);
    // As toolkit::render lays runs along a row: from the area's left edge, cut at its right one.
    const auto put = [&buffer](std::uint16_t y, std::uint16_t& x, std::uint16_t& room,
                               std::string_view bytes, Style style) {
        if (room == 0) return;
        const std::uint16_t used = buffer.set_string(x, y, bytes, style, room);
        if (used == 0 && !bytes.empty()) room = 0;  // past the buffer's right edge
        x = toolkit::saturating_add(x, used);
        room = toolkit::saturating_sub(room, used);
    };
    each_row(rows, 0, rows.size(), [&](std::size_t i, auto&& draw_text) {
        if (i >= std::numeric_limits<std::uint16_t>::max()) return;
        const auto row = static_cast<std::uint16_t>(i);
        if (!gutter_clip.empty() && row < gutter_area.height) {
            const std::uint16_t y = toolkit::saturating_add(gutter_area.y, row);
            if (y < gutter_clip.bottom()) {
                std::array<char, 64> scratch{};
                std::uint16_t x = gutter_area.x;
                std::uint16_t room = gutter_area.width;
                put(y, x, room, label(rows[i], scratch), Style{});
            }
        }
        if (text_clip.empty() || row >= text_area.height) return;
        const std::uint16_t y = toolkit::saturating_add(text_area.y, row);
        if (y >= text_clip.bottom()) return;
        std::uint16_t x = text_area.x;
        std::uint16_t room = text_area.width;
        draw_text([&](std::string_view bytes, Style style) { put(y, x, room, bytes, style); });
    });
}

}  // namespace quarn::tui
