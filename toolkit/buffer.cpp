#include "toolkit/buffer.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace quarn::toolkit {

namespace {

constexpr char32_t replacement = U'\uFFFD';

// Decodes one character at `byte_offset` and advances past it; an ill-formed sequence gives
// U+FFFD and advances by its maximal subpart, as ICU does.
char32_t next_char(std::string_view text, std::int32_t& byte_offset) {
    const auto first = static_cast<unsigned char>(text[static_cast<std::size_t>(byte_offset)]);
    if (first < 0x80) {
        ++byte_offset;
        return first;
    }
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    UChar32 c = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"  // inside ICU's macro
    U8_NEXT_OR_FFFD(text.data(), byte_offset, length, c);
#pragma GCC diagnostic pop
    return static_cast<char32_t>(c);
}

bool zero_width(char32_t c, std::int8_t type) {
    switch (type) {
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_FORMAT_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        default:  // ICU's category enum, not ours: every other category has width
            break;
    }
    return c >= 0x1160 && c <= 0x11FF;  // Hangul medial vowels and final consonants join
}

// A cell's bytes are all fields (one-byte enums, a bool that is 0 or 1, no padding), so its
// bytes are equal exactly when its fields are: rows and cells compare as memory.
static_assert(std::has_unique_object_representations_v<Cell>);
bool same(const Cell* a, const Cell* b, std::size_t count) {
    return std::memcmp(a, b, count * sizeof(Cell)) == 0;
}

// How many cells two rows of `width` share: the equal run from the start plus the equal run
// from the end. A row that moved with a new line number in front still shares its text.
std::size_t shared_cells(const Cell* a, const Cell* b, std::size_t width) {
    if (same(a, b, width)) return width;
    constexpr std::size_t step = 8;
    std::size_t head = 0;
    while (head + step <= width && same(a + head, b + head, step)) head += step;
    while (head < width && same(a + head, b + head, 1)) ++head;
    // Often the first difference is the only one.
    if (head + 1 < width && same(a + head + 1, b + head + 1, width - head - 1)) return width - 1;
    std::size_t tail = 0;
    while (tail + step <= width - head &&
           same(a + width - tail - step, b + width - tail - step, step)) {
        tail += step;
    }
    while (tail < width - head && same(a + width - 1 - tail, b + width - 1 - tail, 1)) ++tail;
    return head + tail;
}

}  // namespace

char32_t display_char(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return c;
    if (c < 0x20) return U'\u2400' + c;
    if (c == 0x7F) return U'\u2421';
    if (c <= 0x9F || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return replacement;
    const auto uc = static_cast<UChar32>(c);
    const std::int8_t type = u_charType(uc);
    if (zero_width(c, type)) return replacement;
    const std::int32_t width = u_getIntPropertyValue(uc, UCHAR_EAST_ASIAN_WIDTH);
    if (width == U_EA_WIDE || width == U_EA_FULLWIDTH) return replacement;
    if (u_hasBinaryProperty(uc, UCHAR_EMOJI_PRESENTATION)) return replacement;
    if (u_hasBinaryProperty(uc, UCHAR_REGIONAL_INDICATOR)) return replacement;
    return c;
}

void append_utf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacement;
    const auto byte = [](char32_t bits) {
        return static_cast<char>(static_cast<unsigned char>(bits));
    };
    if (c < 0x80) {
        out += byte(c);
    } else if (c < 0x800) {
        out += byte(0xC0 | (c >> 6));
        out += byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += byte(0xE0 | (c >> 12));
        out += byte(0x80 | ((c >> 6) & 0x3F));
        out += byte(0x80 | (c & 0x3F));
    } else {
        out += byte(0xF0 | (c >> 18));
        out += byte(0x80 | ((c >> 12) & 0x3F));
        out += byte(0x80 | ((c >> 6) & 0x3F));
        out += byte(0x80 | (c & 0x3F));
    }
}

Buffer::Buffer(Rect area) : area_(area), cells_(area.area()) {}

namespace {

// `patch(cell.style, over)` for `count` cells. The choice of what `over` sets is made once, so
// that each case is a plain loop of stores: styled text and backgrounds cover whole screens.
void patch_cells(Cell* cells, std::size_t count, Style over) {
    const auto each = [&](auto change) {
        for (std::size_t i = 0; i < count; ++i) change(cells[i].style);
    };
    const bool reverse = over.reverse;
    if (!over.fg.is_default() && !over.bg.is_default()) {
        each([&](Style& s) {
            s.fg = over.fg;
            s.bg = over.bg;
            s.reverse = s.reverse || reverse;
        });
    } else if (!over.fg.is_default()) {
        each([&](Style& s) {
            s.fg = over.fg;
            s.reverse = s.reverse || reverse;
        });
    } else if (!over.bg.is_default()) {
        each([&](Style& s) {
            s.bg = over.bg;
            s.reverse = s.reverse || reverse;
        });
    } else if (reverse) {
        each([](Style& s) { s.reverse = true; });
    }
}

}  // namespace

std::size_t Buffer::index_of(std::uint16_t x, std::uint16_t y) const {
    assert(area_.contains(x, y));
    return std::size_t{static_cast<std::uint16_t>(y - area_.y)} * area_.width +
           static_cast<std::uint16_t>(x - area_.x);
}

Cell& Buffer::cell(std::uint16_t x, std::uint16_t y) { return cells_[index_of(x, y)]; }
const Cell& Buffer::cell(std::uint16_t x, std::uint16_t y) const { return cells_[index_of(x, y)]; }

std::uint16_t Buffer::set_string(std::uint16_t x, std::uint16_t y, std::string_view text,
                                 Style style, std::uint16_t max_width) {
    if (!area_.contains(x, y)) return 0;
    const std::uint16_t room = std::min(saturating_sub(area_.right(), x), max_width);
    Cell* row = &cells_[index_of(x, y)];
    std::uint16_t used = 0;
    std::int32_t byte_offset = 0;
    while (used < room && static_cast<std::size_t>(byte_offset) < text.size()) {
        const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(byte_offset)]);
        if (byte >= 0x20 && byte < 0x7F) {
            // Printable ASCII is its own display character; most text is a run of it.
            const auto at = static_cast<std::size_t>(byte_offset);
            const std::size_t run =
                std::min(static_cast<std::size_t>(room - used), text.size() - at);
            const char* bytes = text.data() + at;
            std::size_t i = 0;
            for (; i < run; ++i) {
                const auto b = static_cast<unsigned char>(bytes[i]);
                if (b < 0x20 || b >= 0x7F) break;
                row[used + i].symbol = b;
            }
            used = static_cast<std::uint16_t>(used + i);
            byte_offset += static_cast<std::int32_t>(i);
        } else {
            row[used].symbol = display_char(next_char(text, byte_offset));
            ++used;
        }
    }
    if (style != Style{}) patch_cells(row, used, style);
    return used;
}

void Buffer::set_style(Rect rect, Style style) {
    if (style == Style{}) return;  // patching the default style changes nothing
    const Rect clipped = intersection(rect, area_);
    if (clipped.empty()) return;  // a row of width 0 has no first cell to index
    for (std::uint16_t y = clipped.y; y < clipped.bottom(); ++y)
        patch_cells(&cells_[index_of(clipped.x, y)], clipped.width, style);
}

void Buffer::fill(Rect rect, Cell cell) {
    const Rect clipped = intersection(rect, area_);
    if (clipped.empty()) return;
    for (std::uint16_t y = clipped.y; y < clipped.bottom(); ++y) {
        Cell* row = &cells_[index_of(clipped.x, y)];
        std::fill(row, row + clipped.width, cell);
    }
}

void Buffer::reset() {
    // A few blank cells, then copies of what is blank so far, doubling: a fill goes a record at
    // a time, a copy as wide as the machine goes. Every frame starts here.
    const std::size_t size = cells_.size();
    std::size_t blank = std::min<std::size_t>(size, 64);
    std::fill_n(cells_.begin(), blank, Cell{});
    while (blank < size) {
        const std::size_t n = std::min(blank, size - blank);
        std::memcpy(cells_.data() + blank, cells_.data(), n * sizeof(Cell));
        blank += n;
    }
}

void Buffer::resize(Rect area) {
    area_ = area;
    cells_.assign(area.area(), Cell{});
}

void Buffer::shift_rows(std::uint16_t top, std::uint16_t bottom, int by) {
    const auto count = static_cast<std::size_t>(by < 0 ? -by : by);
    assert(by != 0 && top < bottom && bottom <= area_.height && count < std::size_t{bottom} - top);
    const std::size_t width = area_.width;
    const auto row = [&](std::size_t r) {
        return cells_.begin() + static_cast<std::ptrdiff_t>(r * width);
    };
    if (by > 0) {
        std::move_backward(row(top), row(bottom - count), row(bottom));
        std::fill(row(top), row(top + count), Cell{});
    } else {
        std::move(row(top + count), row(bottom), row(top));
        std::fill(row(bottom - count), row(bottom), Cell{});
    }
}

std::optional<RowShift> find_shift(const Buffer& prev, const Buffer& next,
                                   std::vector<std::uint8_t>* differs) {
    assert(prev.area() == next.area());
    const std::size_t width = next.area().width;
    const std::size_t height = next.area().height;
    const auto row = [width](const Buffer& buffer, std::size_t r) {
        return buffer.cells().data() + r * width;
    };
    // Cells each row keeps without a move.
    std::vector<std::size_t> kept(height);
    std::size_t differing = 0;
    std::size_t missing = 0;  // cells to send without a move
    for (std::size_t r = 0; r < height; ++r) {
        kept[r] = shared_cells(row(prev, r), row(next, r), width);
        if (kept[r] != width) ++differing;
        missing += width - kept[r];
    }
    if (differs) {
        differs->resize(height);
        for (std::size_t r = 0; r < height; ++r) (*differs)[r] = kept[r] != width ? 1 : 0;
    }
    // Typing changes a row or two (and the status line): nothing to look for.
    if (differing < 3) return std::nullopt;
    const std::vector<Cell> blank(width);
    // Cells a move must save to be worth its bytes (about 20).
    std::ptrdiff_t best_gain = 32;
    std::optional<RowShift> best;
    // The likeliest moves first (a line typed or joined: one row); one that saves three quarters
    // of what differs is taken without looking further.
    for (const int by : {1, -1, 2, -2, 3, -3}) {
        if (best && static_cast<std::size_t>(best_gain) * 4 >= missing * 3) break;
        const auto count = static_cast<std::size_t>(by < 0 ? -by : by);
        if (count >= height) continue;
        // The run of rows that gains most from taking the row `by` above (below) it: rows
        // first..last-1 of next have such a row.
        const std::size_t first = by > 0 ? count : 0;
        const std::size_t last = by > 0 ? height : height - count;
        std::ptrdiff_t run = 0;
        std::size_t run_start = first;
        std::ptrdiff_t gain = 0;
        std::size_t from = first;
        std::size_t to = first;  // the best run is from..to-1; none while from == to
        for (std::size_t r = first; r < last; ++r) {
            // A row the frame keeps whole gains nothing from a move; outside a run its loss
            // changes nothing either, as the next row starts a run again.
            if (run <= 0 && kept[r] == width) continue;
            const std::size_t source = by > 0 ? r - count : r + count;
            const auto moved =
                static_cast<std::ptrdiff_t>(shared_cells(row(prev, source), row(next, r), width)) -
                static_cast<std::ptrdiff_t>(kept[r]);
            if (run <= 0) {
                run = moved;
                run_start = r;
            } else {
                run += moved;
            }
            if (run > gain) {
                gain = run;
                from = run_start;
                to = r + 1;
            }
        }
        if (from == to) continue;
        // The move leaves `count` rows blank: above the run when moving down, below it when up.
        const std::size_t top = by > 0 ? from - count : from;
        const std::size_t bottom = by > 0 ? to : to + count;
        const std::size_t blanked = by > 0 ? top : to;
        for (std::size_t r = blanked; r < blanked + count; ++r) {
            gain += static_cast<std::ptrdiff_t>(shared_cells(blank.data(), row(next, r), width)) -
                    static_cast<std::ptrdiff_t>(kept[r]);
        }
        if (gain > best_gain) {
            best_gain = gain;
            best =
                RowShift{static_cast<std::uint16_t>(top), static_cast<std::uint16_t>(bottom), by};
        }
    }
    return best;
}

void diff(const Buffer& prev, const Buffer& next, std::vector<CellUpdate>& out,
          const std::vector<std::uint8_t>* differs) {
    assert(prev.area() == next.area());
    assert(!differs || differs->size() == next.area().height);
    out.clear();
    const Rect area = next.area();
    const std::vector<Cell>& before = prev.cells();
    const std::vector<Cell>& after = next.cells();
    std::size_t i = 0;
    for (std::uint16_t row = 0; row < area.height; ++row) {
        // Most rows of a frame are what the screen shows already.
        if (differs ? (*differs)[row] == 0 : same(&before[i], &after[i], area.width)) {
            i += area.width;
            continue;
        }
        for (std::uint16_t column = 0; column < area.width; ++column, ++i) {
            if (same(&before[i], &after[i], 1)) continue;
            out.push_back(CellUpdate{static_cast<std::uint16_t>(area.x + column),
                                     static_cast<std::uint16_t>(area.y + row), after[i]});
        }
    }
}

std::vector<CellUpdate> diff(const Buffer& prev, const Buffer& next) {
    std::vector<CellUpdate> out;
    diff(prev, next, out);
    return out;
}

std::vector<std::string> to_rows(const Buffer& buffer) {
    const Rect area = buffer.area();
    std::vector<std::string> rows(area.height);
    for (std::uint16_t row = 0; row < area.height; ++row) {
        for (std::uint16_t column = 0; column < area.width; ++column) {
            append_utf8(
                rows[row],
                buffer.cell(saturating_add(area.x, column), saturating_add(area.y, row)).symbol);
        }
    }
    return rows;
}

}  // namespace quarn::toolkit
