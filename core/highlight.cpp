#include "core/highlight.hpp"

#include <algorithm>
#include <cassert>
#include <string>
#include <string_view>
#include <utility>

#include "linecraft/unicode.hpp"

namespace quarn::core {
namespace {

[[nodiscard]] bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }

// Whether two states take the same course from here on: everything but the token start.
[[nodiscard]] bool same_course(const scan::ScanState& a, const scan::ScanState& b) {
    return a.mode == b.mode && a.word == b.word && a.escaped == b.escaped && a.depth == b.depth;
}

}  // namespace

Highlighter::Highlighter(Syntax syntax, std::size_t interval)
    : syntax_(std::make_unique<const Syntax>(std::move(syntax))),
      rules_(std::make_unique<const scan::Rules>(*syntax_)),
      points_{Checkpoint{}},
      interval_(std::max<std::size_t>(interval, 1)) {}

Highlighter::Highlighter(const Highlighter& other)
    : syntax_(std::make_unique<const Syntax>(*other.syntax_)),
      rules_(std::make_unique<const scan::Rules>(*syntax_)),
      text_(other.text_),
      points_(other.points_),
      interval_(other.interval_),
      confirmed_(other.confirmed_),
      shift_from_(other.shift_from_),
      shift_bytes_(other.shift_bytes_),
      shift_chars_(other.shift_chars_),
      reached_end_(other.reached_end_) {}

Highlighter& Highlighter::operator=(const Highlighter& other) {
    if (this != &other) *this = Highlighter(other);
    return *this;
}

Highlighter::Highlighter(Highlighter&&) noexcept = default;
Highlighter& Highlighter::operator=(Highlighter&&) noexcept = default;
Highlighter::~Highlighter() = default;

std::size_t Highlighter::confirmed_until() const { return byte_of(confirmed_ - 1); }

void Highlighter::shift_from(std::size_t i) {
    for (; shift_from_ < i && shift_from_ < points_.size(); ++shift_from_) {
        points_[shift_from_].byte += shift_bytes_;
        points_[shift_from_].pos += shift_chars_;
    }
    for (; shift_from_ > i; --shift_from_) {
        points_[shift_from_ - 1].byte -= shift_bytes_;
        points_[shift_from_ - 1].pos -= shift_chars_;
    }
    shift_from_ = std::max(i, shift_from_);
}

void Highlighter::record(std::size_t i, std::size_t pos, std::size_t byte,
                         const scan::ScanState& state) {
    scan::ScanState kept = state;
    kept.token_start = 0;
    const bool shifted = i >= shift_from_;
    Checkpoint point{pos - (shifted ? shift_chars_ : 0), byte - (shifted ? shift_bytes_ : 0), kept,
                     true, false};
    if (i < points_.size() && points_[i].dead) {
        points_[i] = point;
        // Dead slots after it may lie before it (candidates the scan stepped over): they move up
        // to it, so that the order holds.
        for (std::size_t j = i + 1; j < points_.size() && points_[j].dead && byte_of(j) < byte;
             ++j) {
            points_[j].byte = byte - (j >= shift_from_ ? shift_bytes_ : 0);
            points_[j].pos = pos - (j >= shift_from_ ? shift_chars_ : 0);
        }
        return;
    }
    points_.insert(points_.begin() + static_cast<std::ptrdiff_t>(i), point);
    if (!shifted) ++shift_from_;
}

void Highlighter::erase(std::size_t first, std::size_t last) {
    if (first >= last) return;
    points_.erase(points_.begin() + static_cast<std::ptrdiff_t>(first),
                  points_.begin() + static_cast<std::ptrdiff_t>(last));
    if (shift_from_ >= last) {
        shift_from_ -= last - first;
    } else if (shift_from_ > first) {
        // The first survivor after the gap was shifted: the stored values stay right.
        shift_from_ = first;
    }
}

std::size_t Highlighter::live_from(std::size_t i) const {
    while (i < points_.size() && points_[i].dead) ++i;
    return i;
}

void Highlighter::update(const linecraft::TextLine& text) {
    const std::optional<linecraft::TextLine::Change> change =
        linecraft::TextLine::changed_range(text_, text);
    if (!change) {
        text_ = text;
        return;
    }
    const std::size_t first = text_.byte_offset(change->start);
    const std::size_t old_end = text_.byte_offset(change->before_end);
    const std::size_t new_end = text.byte_offset(change->after_end);
    const std::size_t lookahead = rules_->lookahead;
    // Kept: decisions before the checkpoint read at most lookahead - 1 bytes past it.
    std::size_t keep = 1;
    for (std::size_t count = points_.size() - 1; count > 0;) {
        const std::size_t half = count / 2;
        if (byte_of(keep + half) + lookahead <= first) {
            keep += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    std::size_t moved = keep;
    for (std::size_t count = points_.size() - keep; count > 0;) {
        const std::size_t half = count / 2;
        if (byte_of(moved + half) < old_end) {
            moved += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    shift_from(keep);
    // Everything from `keep` on now moves by the pending shift plus this edit's; the checkpoints
    // inside the edit die, seen at its first byte so that the order holds.
    shift_bytes_ += new_end - old_end;
    shift_chars_ += change->after_end - change->before_end;
    for (std::size_t i = keep; i < moved; ++i) {
        Checkpoint& p = points_[i];
        p.dead = true;
        p.byte = first - shift_bytes_;
        p.pos = change->start - shift_chars_;
    }
    if (moved < points_.size()) points_[moved].chained = false;
    confirmed_ = std::min(confirmed_, keep);
    reached_end_ = false;
    text_ = text;
}

void Highlighter::run(const linecraft::TextLine& text, std::size_t index, std::size_t from,
                      std::size_t end, std::vector<SyntaxSpan>* out) {
    const std::size_t total = text.byte_count();
    const std::size_t lookahead = rules_->lookahead;
    end = std::min(end, total);
    auto sink = [&](SyntaxSpan span) {
        if (out == nullptr || span.end_byte <= from || span.start_byte >= end) return;
        out->push_back(
            SyntaxSpan{std::max(span.start_byte, from), std::min(span.end_byte, end), span.kind});
    };
    for (;;) {
        const std::size_t start_pos = pos_of(index);
        const std::size_t start_byte = byte_of(index);
        assert(!points_[index].dead && text.byte_offset(start_pos) == start_byte);
        scan::ScanState start_state = points_[index].state;
        start_state.token_start = start_byte;  // at or before `from`: cut there in any case
        scan::Scanner scanner(*rules_, start_state, start_byte);
        // Past the last confirmed checkpoint the scan records new ones and checks the candidates.
        bool extending = index + 1 == confirmed_;
        std::size_t pos = start_pos;
        std::size_t next_record = start_byte + interval_;
        bool restart = false;

        // Kills the candidate at i: it cannot be confirmed, nor can those chained to it.
        const auto kill = [&](std::size_t i) {
            points_[i].dead = true;
            if (const std::size_t next = live_from(i + 1); next < points_.size()) {
                points_[next].chained = false;
            }
        };

        // Feeds one contiguous view until the scanner needs bytes past it; false to stop.
        const auto step = [&](std::string_view view, std::size_t base, bool last) {
            for (;;) {
                std::size_t limit = end;
                std::size_t candidate = points_.size();
                if (extending) {
                    limit = std::min(limit, next_record);
                    candidate = live_from(confirmed_);
                    if (candidate < points_.size()) limit = std::min(limit, byte_of(candidate));
                }
                const std::size_t before = scanner.byte();
                scanner.feed(view, base, last, limit, sink);
                const std::size_t at = scanner.byte();
                scanned_ += at - before;
                if (extending) {
                    pos += linecraft::utf8_char_count(view.substr(before - base, at - before));
                }
                // A word that may still be a keyword is never paused in: its bytes are not
                // part of the state.
                const bool settled = !(scanner.state().mode == scan::Mode::Word &&
                                       scanner.state().word == scan::WordKind::Unknown);
                // The end of the text stops the scan before anything is recorded there: the
                // state after the last byte was settled as if nothing followed.
                const bool finished = last && at == base + view.size();
                if (extending && !finished) {
                    // Candidates the scan stepped over (inside a delimiter) cannot be checked.
                    while (candidate < points_.size() && byte_of(candidate) < at) {
                        kill(candidate);
                        candidate = live_from(candidate + 1);
                    }
                    if (candidate < points_.size() && byte_of(candidate) == at) {
                        if (settled && same_course(points_[candidate].state, scanner.state())) {
                            assert(pos_of(candidate) == pos);
                            erase(confirmed_, candidate);  // dead slots left before it
                            ++confirmed_;
                            while (confirmed_ < points_.size() && !points_[confirmed_].dead &&
                                   points_[confirmed_].chained) {
                                ++confirmed_;
                            }
                            // Before the asked range the scan goes on from the checkpoint
                            // nearest to it; inside it, it simply goes on.
                            if (at < from) {
                                restart = true;
                                return false;
                            }
                            extending = false;
                        } else {
                            kill(candidate);
                        }
                    }
                    if (extending && settled && at >= next_record) {
                        record(confirmed_, pos, at, scanner.state());
                        ++confirmed_;
                        next_record = at + interval_;
                    }
                }
                if ((at >= end && settled) || finished) {
                    if (extending && at == total) reached_end_ = true;
                    return false;
                }
                if (at < limit || !settled) return true;  // needs the next bytes
            }
        };

        if (start_byte == total) {  // the empty text: nothing to scan, nothing left to confirm
            if (extending) reached_end_ = true;
            return;
        }
        // The scanner may need bytes past a chunk's end: what it could not take is carried over
        // and joined with the start of the next chunk.
        std::string carry;
        std::size_t carry_base = 0;
        text.for_each_chunk(start_pos, text.char_count(), [&](std::string_view piece) {
            const std::size_t chunk_base =
                carry.empty() ? scanner.byte() : carry_base + carry.size();
            std::size_t base = chunk_base;
            const bool last_piece = chunk_base + piece.size() == total;
            if (!carry.empty()) {
                const std::size_t old = carry.size();
                std::size_t k = std::min(piece.size(), lookahead + 64);
                while (k < piece.size() && continuation(piece[k])) ++k;
                carry.append(piece.substr(0, k));
                if (!step(carry, carry_base, last_piece && k == piece.size())) return false;
                const std::size_t consumed = scanner.byte() - carry_base;
                if (consumed < old || k == piece.size()) {
                    carry.erase(0, consumed);
                    carry_base += consumed;
                    if (k == piece.size()) return true;
                    // Only a piece shorter than the lookahead keeps the scan in the carried bytes.
                    carry.append(piece.substr(k));
                    return true;
                }
                carry.clear();
                piece.remove_prefix(consumed - old);
                base += consumed - old;
            }
            if (!step(piece, base, last_piece)) return false;
            const std::size_t consumed = scanner.byte() - base;
            carry.assign(piece.substr(consumed));
            carry_base = base + consumed;
            return true;
        });
        if (restart) {
            index = last_confirmed_at(from);
            continue;
        }
        // The token the scan stands in runs on past the asked range (or, at the text's end, was
        // left open by the last view).
        const scan::ScanState& state = scanner.state();
        if (state.mode != scan::Mode::Top && state.token_start < end) {
            switch (state.mode) {
                case scan::Mode::LineComment:
                case scan::Mode::Block:
                    sink(SyntaxSpan{state.token_start, end, Class::Comment});
                    break;
                case scan::Mode::String:
                    sink(SyntaxSpan{state.token_start, end, Class::String});
                    break;
                case scan::Mode::Word:
                    if (state.word == scan::WordKind::Number) {
                        sink(SyntaxSpan{state.token_start, end, Class::Number});
                    }
                    break;
                case scan::Mode::Top:
                    break;
            }
        }
        return;
    }
}

std::size_t Highlighter::last_confirmed_at(std::size_t byte) const {
    // points_[0] is at byte 0: the answer is never below it.
    std::size_t low = 0;
    std::size_t count = confirmed_ - 1;
    while (count > 0) {
        const std::size_t half = count / 2;
        if (byte_of(low + half + 1) <= byte) {
            low += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return low;
}

bool Highlighter::ordered() const {
    for (std::size_t i = 1; i < points_.size(); ++i) {
        if (byte_of(i) < byte_of(i - 1) || pos_of(i) < pos_of(i - 1)) return false;
        if (i < confirmed_ && points_[i].dead) return false;
    }
    return confirmed_ >= 1 && confirmed_ <= points_.size() && byte_of(0) == 0;
}

std::vector<SyntaxSpan> Highlighter::spans(const linecraft::TextLine& text, std::size_t first,
                                           std::size_t last) {
    update(text);
    scanned_ = 0;
    std::vector<SyntaxSpan> out;
    const std::size_t from = text.byte_offset(first);
    const std::size_t end = text.byte_offset(last);
    if (from >= end) return out;
    run(text, last_confirmed_at(from), from, end, &out);
    assert(ordered());
    return out;
}

bool Highlighter::extend(const linecraft::TextLine& text, std::size_t bytes) {
    update(text);
    scanned_ = 0;
    if (reached_end_) return false;
    // At least one interval, so that every call records a checkpoint or reaches the end.
    const std::size_t until = confirmed_until() + std::max(bytes, interval_);
    run(text, confirmed_ - 1, until, until, nullptr);
    return !reached_end_;
}

}  // namespace quarn::core
