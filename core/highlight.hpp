#pragma once
// The spans a frame draws, at the cost of what it shows. The tokenizer is run from the last
// checkpoint at or before the first visible byte to the last visible byte, never from the start of
// the text. A checkpoint is the scanner's whole state at one of its stops (syntax_scan.hpp);
// checkpoints lie about every 16 KiB, built forward lazily: a frame or an idle slice that scans
// past the last confirmed one records new ones as it goes.
//
// Invariants:
// - points_ ascend by byte (as seen: the stored value plus the pending shift, below).
// - points_[0, confirmed_) are confirmed and live: each holds exactly the state the whole-text pass
//   has at its byte. points_[0] is byte 0 (the state there never depends on the text).
// - points_[confirmed_, end) are candidates or dead. A candidate is a state of an earlier text,
//   moved with the edits after it; it is confirmed when a scan reaches its byte in the same state:
//   from a stop on, the scan depends only on its state and the bytes after it, which the edit did
//   not change, so the candidate and every candidate chained to it (no edit or dead slot between
//   them since they were made) are right again. A dead slot is a checkpoint an edit or a scan
//   threw away, kept in place (at the byte of the edit) so that the next recorded checkpoint
//   takes it instead of moving every later one; it is never compared and never confirmed.
// - A state's token start is not kept: a scan resumes only at or before the first byte it reports,
//   so a token in progress at the checkpoint is cut there anyway. Leaving it out lets every
//   checkpoint after an edit move by the same amount.
// - An edit keeps the checkpoints whose decisions read no byte it touched (byte + lookahead <=
//   first changed byte), kills those inside it and moves every later one by the edit's change of
//   length, lazily: points_[shift_from_, end) are seen shifted by shift_bytes_ / shift_chars_, and
//   the next edit folds only the checkpoints between the two edits. Typing in one place costs
//   O(log n) per key, not O(checkpoints).
// The spans returned equal the whole-text pass's spans cut to the asked range.

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/spans.hpp"
#include "core/syntax.hpp"
#include "core/syntax_scan.hpp"
#include "linecraft/text_line.hpp"

namespace quarn::core {

class Highlighter {
public:
    // Distance between checkpoints, in bytes, unless a test asks for closer ones.
    static constexpr std::size_t default_interval = 16 * 1024;

    explicit Highlighter(Syntax syntax, std::size_t interval = default_interval);
    Highlighter(const Highlighter& other);
    Highlighter& operator=(const Highlighter& other);
    Highlighter(Highlighter&&) noexcept;
    Highlighter& operator=(Highlighter&&) noexcept;
    ~Highlighter();

    [[nodiscard]] const Syntax& syntax() const { return *syntax_; }

    // The spans of characters [first, last) of the text, cut to those characters' bytes: sorted,
    // not overlapping, none empty. Catches up with the edits since the last call first.
    // Cost: O(log n + checkpoints between this edit and the last one) for the catching up (when a
    // scan records more checkpoints than an edit killed, each extra one is an insertion into the
    // list of checkpoints), plus the scan
    // from the checkpoint before `first` to `last`; when `first` lies past the confirmed
    // checkpoints, the scan from the last of them (or from where it meets the candidates again).
    [[nodiscard]] std::vector<SyntaxSpan> spans(const linecraft::TextLine& text, std::size_t first,
                                                std::size_t last);

    // Confirms checkpoints further towards the end of the text, scanning about `bytes`. Returns
    // whether some are left to confirm.
    bool extend(const linecraft::TextLine& text, std::size_t bytes);

    // Whether the checkpoints were confirmed to the end of the text as of the last call (an edit
    // since then is not seen until the next one).
    [[nodiscard]] bool complete() const { return reached_end_; }

    // For benchmarks and tests: bytes the last spans() or extend() call scanned, the byte up to
    // which checkpoints are confirmed, and the number of checkpoints.
    [[nodiscard]] std::size_t last_scanned() const { return scanned_; }
    [[nodiscard]] std::size_t confirmed_until() const;
    [[nodiscard]] std::size_t checkpoint_count() const { return points_.size(); }

private:
    // pos and byte as stored: read them through pos_of and byte_of.
    struct Checkpoint {
        std::size_t pos = 0;   // characters before it
        std::size_t byte = 0;  // bytes before it
        scan::ScanState state{};
        bool chained = true;  // confirmed along with the candidate before it
        bool dead = false;
    };

    [[nodiscard]] std::size_t byte_of(std::size_t i) const {
        return points_[i].byte + (i >= shift_from_ ? shift_bytes_ : 0);
    }
    [[nodiscard]] std::size_t pos_of(std::size_t i) const {
        return points_[i].pos + (i >= shift_from_ ? shift_chars_ : 0);
    }
    // Stores a checkpoint at index i (replacing a dead slot there, else inserting).
    void record(std::size_t i, std::size_t pos, std::size_t byte, const scan::ScanState& state);
    void erase(std::size_t first, std::size_t last);
    // Moves the start of the pending shift to index i, folding it into the checkpoints between.
    void shift_from(std::size_t i);
    // The index of the last confirmed checkpoint at or before `byte`.
    [[nodiscard]] std::size_t last_confirmed_at(std::size_t byte) const;
    // The order and the confirmed prefix of the invariants, for test builds. Cost: O(checkpoints).
    [[nodiscard]] bool ordered() const;
    // The first live checkpoint at or after i (points_.size() when none).
    [[nodiscard]] std::size_t live_from(std::size_t i) const;

    void update(const linecraft::TextLine& text);
    // Scans from points_[index] to byte `end`, keeping the spans that reach into [from, end) when
    // `out` is given.
    void run(const linecraft::TextLine& text, std::size_t index, std::size_t from, std::size_t end,
             std::vector<SyntaxSpan>* out);

    // On the heap so that the rules' reference to it survives moves.
    std::unique_ptr<const Syntax> syntax_;
    std::unique_ptr<const scan::Rules> rules_;
    linecraft::TextLine text_;
    std::vector<Checkpoint> points_;
    std::size_t interval_;
    std::size_t confirmed_ = 1;
    // Unsigned: a shrinking text shifts by the two's complement, which the sums wrap back.
    std::size_t shift_from_ = 1;
    std::size_t shift_bytes_ = 0;
    std::size_t shift_chars_ = 0;
    bool reached_end_ = false;  // a scan from the last confirmed checkpoint reached the text's end
    std::size_t scanned_ = 0;
};

}  // namespace quarn::core
