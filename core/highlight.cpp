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
      reached_end_(other.reached_end_) {}

Highlighter& Highlighter::operator=(const Highlighter& other) {
    if (this != &other) *this = Highlighter(other);
    return *this;
}

Highlighter::Highlighter(Highlighter&&) noexcept = default;
Highlighter& Highlighter::operator=(Highlighter&&) noexcept = default;
Highlighter::~Highlighter() = default;

std::size_t Highlighter::confirmed_until() const { return points_[confirmed_ - 1].byte; }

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
    const auto kept_end =
        std::partition_point(points_.begin() + 1, points_.end(),
                             [&](const Checkpoint& p) { return p.byte + lookahead <= first; });
    const auto moved = std::partition_point(kept_end, points_.end(),
                                            [&](const Checkpoint& p) { return p.byte < old_end; });
    const std::size_t keep = static_cast<std::size_t>(kept_end - points_.begin());
    points_.erase(kept_end, moved);
    for (std::size_t i = keep; i < points_.size(); ++i) {
        Checkpoint& p = points_[i];
        p.byte = p.byte - old_end + new_end;
        p.pos = p.pos - change->before_end + change->after_end;
        if (p.state.token_start >= old_end) {
            p.state.token_start = p.state.token_start - old_end + new_end;
        }
    }
    if (keep < points_.size()) points_[keep].chained = false;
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
        const Checkpoint start = points_[index];
        assert(text.byte_offset(start.pos) == start.byte);
        scan::Scanner scanner(*rules_, start.state, start.byte);
        // Past the last confirmed checkpoint the scan records new ones and checks the candidates.
        bool extending = index + 1 == confirmed_;
        std::size_t pos = start.pos;
        std::size_t next_record = start.byte + interval_;
        bool restart = false;

        // Feeds one contiguous view until the scanner needs bytes past it; false to stop.
        const auto step = [&](std::string_view view, std::size_t base, bool last) {
            for (;;) {
                std::size_t limit = end;
                if (extending) {
                    limit = std::min(limit, next_record);
                    if (confirmed_ < points_.size())
                        limit = std::min(limit, points_[confirmed_].byte);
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
                if ((at >= end && settled) || (last && at == base + view.size())) {
                    if (extending && at == total) reached_end_ = true;
                    return false;
                }
                if (extending) {
                    // Candidates the scan stepped over (inside a delimiter) cannot be checked.
                    while (confirmed_ < points_.size() && points_[confirmed_].byte < at) {
                        points_.erase(points_.begin() + static_cast<std::ptrdiff_t>(confirmed_));
                        if (confirmed_ < points_.size()) points_[confirmed_].chained = false;
                    }
                    if (confirmed_ < points_.size() && points_[confirmed_].byte == at) {
                        if (points_[confirmed_].state == scanner.state()) {
                            assert(points_[confirmed_].pos == pos);
                            ++confirmed_;
                            while (confirmed_ < points_.size() && points_[confirmed_].chained) {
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
                            points_.erase(points_.begin() +
                                          static_cast<std::ptrdiff_t>(confirmed_));
                            if (confirmed_ < points_.size()) points_[confirmed_].chained = false;
                        }
                    }
                    if (extending && settled && at >= next_record) {
                        points_.insert(points_.begin() + static_cast<std::ptrdiff_t>(confirmed_),
                                       Checkpoint{pos, at, scanner.state(), true});
                        ++confirmed_;
                        next_record = at + interval_;
                    }
                }
                if (at < limit || !settled) return true;  // needs the next bytes
            }
        };

        // The scanner may need bytes past a chunk's end: what it could not take is carried over
        // and joined with the start of the next chunk.
        std::string carry;
        std::size_t carry_base = 0;
        text.for_each_chunk(start.pos, text.char_count(), [&](std::string_view piece) {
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
            const auto after = std::partition_point(
                points_.begin(), points_.begin() + static_cast<std::ptrdiff_t>(confirmed_),
                [from](const Checkpoint& p) { return p.byte <= from; });
            index = static_cast<std::size_t>(after - points_.begin()) - 1;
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

std::vector<SyntaxSpan> Highlighter::spans(const linecraft::TextLine& text, std::size_t first,
                                           std::size_t last) {
    update(text);
    scanned_ = 0;
    std::vector<SyntaxSpan> out;
    const std::size_t from = text.byte_offset(first);
    const std::size_t end = text.byte_offset(last);
    if (from >= end) return out;
    const auto after = std::partition_point(
        points_.begin(), points_.begin() + static_cast<std::ptrdiff_t>(confirmed_),
        [from](const Checkpoint& p) { return p.byte <= from; });
    run(text, static_cast<std::size_t>(after - points_.begin()) - 1, from, end, &out);
    return out;
}

bool Highlighter::extend(const linecraft::TextLine& text, std::size_t bytes) {
    update(text);
    scanned_ = 0;
    if (reached_end_) return false;
    const std::size_t until = confirmed_until() + bytes;
    run(text, confirmed_ - 1, until, until, nullptr);
    return !reached_end_;
}

}  // namespace quarn::core
