#pragma once
// TextLine: the whole text of one document, edited and read by character position (a count of
// Unicode scalar values, 0 to char_count()). Callers never see bytes or the storage layout: every
// read goes through the queries below, so the representation can change without touching them.
//
// Design note (current representation):
// - The text is a persistent B+tree. Its leaves are immutable chunks, each 1 to
//   `max_chunk_bytes` (16 KiB) of valid UTF-8 holding whole characters; with two or more chunks
//   every one holds at least 1/32 of that. The empty text has no tree. Text handed in that
//   is not valid UTF-8 has each maximal ill-formed subsequence replaced by U+FFFD.
// - Text loaded or inserted in bulk is cut into chunks of about 12 KiB; what an edit rebuilds
//   into chunks of about 2 KiB, since every undo step keeps its own copy of them.
// - A chunk knows its character count, the positions of its line feeds and, unless it is pure
//   ASCII, the byte offset of every 64th character: character → byte inside a chunk is one table
//   read plus a word-wise step over at most 63 characters (eight words). The tables sit in the
//   chunk's own allocation, beside its bytes unless a bulk build keeps those in its mappings:
//   one allocation per chunk. A walk over lines finds each line feed's byte from the one before
//   (a word-wise search along the line), so no byte offsets of line feeds are kept.
// - An inner node holds up to 8 children (4 in the test build) and, beside each, the child's
//   totals {bytes, characters, line feeds}: finding the chunk of a position or of a line reads one
//   small array per level. All chunks sit at the same depth; a node other than the root holds at
//   least a quarter of the maximum (at least 2); a root above the chunk level holds at least 2.
//   Loading fills chunks to 12 KiB and nodes to 6 children: 1 GiB is ~87,000 chunks, depth 7.
//   Every undo step keeps the nodes on an edit's path: with nodes of 8 that is about half the
//   bytes that nodes of 16 kept at 5 MiB and three quarters at 1 GiB, for a level or two more.
// - Nodes and chunks are shared (std::shared_ptr: a copy may be handed to another thread) and
//   never changed once built. A copy shares the root: O(1). An edit rebuilds the chunks it touches
//   (split evenly when too long, joined with a neighbour when too short) and copies the nodes on
//   their paths to the root, splitting overfull nodes and merging or rebalancing underfull ones, so
//   copies taken earlier never change. A removal drops whole subtrees between its two ends without
//   visiting them.
// - Walks (cursors, chunk, line and line-extent walks, ==) step from chunk to chunk with a stack
//   of the nodes above the current chunk: amortised O(1) per chunk, never a search per chunk.
// - Measured, -O2 (text_line_bench; 2-core VM): a copy ~5 ns at 100 MiB and 1 GiB; a copy plus
//   a typed character at a random place 4-5 µs at 100 MiB, 13 µs at 1 GiB (cache misses on the
//   path and the chunk rebuild); char_at 35-165 ns up to 10 MiB, 135-350 ns at 100 MiB, ~370 ns at
//   1 GiB; == of a copy and its once-edited original 0.2 µs at 100 MiB.
//
// Positions around a line, "ab\ncd" (line feed shown as ⏎):
//   a b ⏎ c d
//  0 1 2 3 4 5      line_start(4) = 3, line_end(1) = 2, line_of(3) = 1, column_of(5) = 2

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarn::linecraft {

class CharCursor;

class TextLine {
public:
    // The empty text: one empty line.
    TextLine() = default;

    // Takes the string and builds the tree bottom-up. Requires: valid UTF-8 (ill-formed bytes
    // become U+FFFD). Cost: O(bytes).
    [[nodiscard]] static TextLine from_string(std::string text);

    // Builds a text from its bytes as they arrive, strictly checked: see below.
    class Builder;

    // Cost: O(1).
    [[nodiscard]] std::size_t char_count() const noexcept { return totals_.chars; }
    // Size of the UTF-8 form (what to_string() would return). Cost: O(1).
    [[nodiscard]] std::size_t byte_count() const noexcept { return totals_.bytes; }
    [[nodiscard]] bool empty() const noexcept { return totals_.chars == 0; }

    // Requires: index < char_count() (otherwise asserts; in release returns U+0000).
    // Cost: O(log n).
    [[nodiscard]] char32_t char_at(std::size_t index) const;

    // The position of the bracket that pairs with the one at `index`: for '(', '[' or '{' the
    // nearest ')', ']' or '}' to the right with the brackets of that kind between them balanced,
    // for a closing bracket the same to the left; brackets of the other kinds do not count. None
    // when the character at `index` is no bracket (or `index` is past the end) or has no partner.
    // Every part of the tree keeps how its brackets balance, measured the first time a search
    // passes it and shared by the text's copies, so a search steps over whole parts.
    // Cost: O(log n) over parts already measured; measuring costs O(bytes) once.
    [[nodiscard]] std::optional<std::size_t> bracket_partner(std::size_t index) const;
    // (start, end): the run of word characters (is_word_char) right before `pos` and the one
    // starting at it, `pos` first limited to the text; equal when no word character touches it.
    // Every part of the tree keeps how many word characters it starts and ends with, measured the
    // first time a run reaches it and shared by the text's copies, so a word of any length costs
    // its two ends. Cost: O(log n) plus the run's characters in the two chunks at `pos`.
    [[nodiscard]] std::pair<std::size_t, std::size_t> word_around(std::size_t pos) const;
    // How many characters from `pos` on come before the first space or line feed (or the text's
    // end): where soft wrapping can next break a line. Every part of the tree keeps how many
    // characters it starts with before one, measured and shared as for word_around, so a line
    // of megabytes without a space costs the chunk at `pos`. Cost: O(log n) plus that chunk.
    [[nodiscard]] std::size_t space_free_run(std::size_t pos) const;
    // The first blank line (nothing but white space, is_white_space, or empty) at or after line
    // `line`, and the last one at or before it (`line` first limited to the last line); nothing
    // when there is none. Every part of the tree keeps whether it holds a blank line and whether
    // its first and last lines begin and end with white space only, measured and shared as for
    // word_around, so a text of millions of lines without a blank one costs O(log n). Cost:
    // O(log n) plus the chunks at `line` and at the answer.
    [[nodiscard]] std::optional<std::size_t> next_blank_line(std::size_t line) const;
    [[nodiscard]] std::optional<std::size_t> previous_blank_line(std::size_t line) const;
    // Measures what every part keeps for the searches above, ahead of the searches that would
    // measure it on a key: how its brackets balance, for every part first, then its word edges,
    // its space-free lead and its blank lines. At most `chunk_budget` chunks' worth (a chunk
    // counts once in each of the two passes), and no more chunks once `stop` is set. A part
    // measured before, through this text or a copy, costs a look, so after an edit only what the
    // edit rebuilt is left: a few chunks and a node per level. Returns whether every part is
    // measured now; what was measured stays either way, and a copy on another thread may do it
    // meanwhile. Cost: O(bytes of the chunks measured + the nodes looked at).
    [[nodiscard]] bool measure_parts(std::size_t chunk_budget, std::stop_token stop = {}) const;

    // --- Edit primitives (the `editing` and `selection` modules build on these) ---

    // Edit cost (insert, remove_range, replace_range): the touched chunks are rebuilt (at most
    // 16 KiB each, plus the inserted text) and the nodes above them copied:
    // O(log n + touched bytes + inserted bytes), however much is removed. Copies of the text are
    // never touched. An insertion leaves room after the chunk it ends in: the next insertion at
    // that place writes its bytes there, and the chunk it rebuilds shares the ones before.
    // Measured, -O2: 3-5 µs per typed or deleted character at 100 MiB and 1 GiB.

    // Inserts text at pos and returns the number of characters inserted. Requires: pos <=
    // char_count() (otherwise asserts; in release changes nothing and returns 0); valid UTF-8
    // (ill-formed bytes become U+FFFD).
    std::size_t insert(std::size_t pos, std::string_view text);
    // Removes the characters start..end (end excluded); start == end removes nothing. Requires:
    // start <= end <= char_count() (otherwise asserts; in release changes nothing).
    void remove_range(std::size_t start, std::size_t end);
    // remove_range(start, end) then insert(start, text) as one edit; returns the characters
    // inserted. Requires: as both.
    std::size_t replace_range(std::size_t start, std::size_t end, std::string_view text);
    // Inserts another text at pos and returns its number of characters. Its chunks are shared,
    // not copied, but for the two at its ends when they must join the bytes around pos (a text
    // of less than two chunks' worth is copied in): a paste of a gigabyte copied out of a text
    // costs O(log n + its chunks) and holds no second copy of its bytes. Requires: as insert.
    std::size_t insert(std::size_t pos, const TextLine& text);
    // The characters from..to (clamped as text_range) as a text of their own, sharing this one's
    // chunks but the two the range ends in; a range of less than two chunks' worth is copied.
    // Cost: O(log n + min(to - from, a chunk)).
    [[nodiscard]] TextLine slice(std::size_t from, std::size_t to) const;

    // --- Reading ---

    // The UTF-8 text of from..to (both clamped to char_count(), to clamped up to from).
    // Cost: O(log n + to - from).
    [[nodiscard]] std::string text_range(std::size_t from, std::size_t to) const;
    // A copy of the whole text, for saving and serialising. Cost: O(bytes).
    [[nodiscard]] std::string to_string() const;

    // Calls fn(pos, ch) for every character with from <= pos < to (clamped), in order. When fn
    // returns bool, false stops the walk. The text must not be edited inside fn.
    // Cost: O(log n + to - from) plus fn.
    template <class Fn>
    void for_each_char(std::size_t from, std::size_t to, Fn&& fn) const;

    // Calls fn(bytes) with consecutive pieces of the UTF-8 text of from..to (clamped): one piece
    // per chunk the range touches, each holding whole characters. When fn returns bool, false
    // stops the walk. The view points into the text's storage: it stays valid until this text
    // is next edited, assigned or destroyed. An fn that takes a second argument gets the
    // position of the piece's first character with it. Cost: O(log n + chunks in the range)
    // plus fn.
    template <class Fn>
    void for_each_chunk(std::size_t from, std::size_t to, Fn&& fn) const;

    // --- Lines (a text with n line feeds has n + 1 lines; lines and columns count from 0) ---

    // Cost: O(1).
    [[nodiscard]] std::size_t line_count() const noexcept { return totals_.line_feeds + 1; }
    // The line holding pos (pos clamped to char_count(); a position just after a line feed is on
    // the next line). Cost: O(log n).
    [[nodiscard]] std::size_t line_of(std::size_t pos) const;
    // pos - line_start(pos). Cost: O(log n).
    [[nodiscard]] std::size_t column_of(std::size_t pos) const;
    // The byte offset of character pos in the UTF-8 text (pos clamped to char_count(); the end
    // gives byte_count()). Cost: O(log n).
    [[nodiscard]] std::size_t byte_offset(std::size_t pos) const;
    // Position of line and column, the line clamped to the last line and the column to that
    // line's length. Cost: O(log n).
    [[nodiscard]] std::size_t position_of(std::size_t line, std::size_t column) const;
    // Start of the line holding pos: just after the last line feed before pos, or 0.
    // Cost: O(log n).
    [[nodiscard]] std::size_t line_start(std::size_t pos) const;
    // End of the line holding pos: the position of the first line feed at or after pos, or
    // char_count(). Cost: O(log n).
    [[nodiscard]] std::size_t line_end(std::size_t pos) const;
    // Characters of the line, line feed excluded (line clamped to the last line).
    // Cost: O(log n).
    [[nodiscard]] std::size_t line_length(std::size_t line) const;
    // A copy of the line's text, line feed excluded (line clamped).
    // Cost: O(log n + line length).
    [[nodiscard]] std::string line_text(std::size_t line) const;

    // Calls fn(line, start_pos, char_length) for each line first <= line < last (last clamped
    // to line_count()), char_length excluding the line feed: line_start and line_length of every
    // line in one pass. Reads only the chunks' line-feed tables, never the text: the way to
    // visit many lines, where line_length() per line would be a search per line. When fn returns
    // bool, false stops the walk. Cost: O(log n + lines) plus fn, and O(log n) more for a line
    // that spans more than two chunks.
    template <class Fn>
    void for_each_line_extent(std::size_t first, std::size_t last, Fn&& fn) const;

    // As for_each_line_extent, and hands the text too: fn(line, start_pos, char_length, bytes),
    // bytes being the line's UTF-8 text without its line feed, which lives only during the call.
    // A line inside one chunk is handed as a view of it, cut where the line-feed tables say (no
    // scan); a line that spans chunks is first assembled into a temporary string (one reused
    // buffer for the walk). Cost: O(log n + lines + bytes of the lines that span chunks)
    // plus fn.
    template <class Fn>
    void for_each_line(std::size_t first, std::size_t last, Fn&& fn) const;

    // As for_each_line, but a line that spans chunks is assembled only up to `most` bytes:
    // past that fn gets nothing for its bytes (and reads them itself if it must), so that a
    // walk over a text with a huge line never copies it. fn(line, start_pos, char_length,
    // std::optional<std::string_view> bytes); when fn returns bool, false stops the walk.
    // Cost: as for_each_line, with at most `most` bytes assembled per line.
    template <class Fn>
    void for_each_line_up_to(std::size_t first, std::size_t last, std::size_t most, Fn&& fn) const;

    // As for_each_line_up_to, for the lines of more than `longer_than` characters only. The
    // others are passed over by the chunks' line-feed tables, their bytes never read: the way
    // to find the lines that wrap, where most lines do not. Cost: as for_each_line_extent, plus
    // the bytes of the long lines, plus O(log n) for each long line that spans chunks.
    template <class Fn>
    void for_each_long_line(std::size_t first, std::size_t last, std::size_t longer_than,
                            std::size_t most, Fn&& fn) const;

    // Same characters. Equal stamps or the same tree answer at once; otherwise the two are
    // walked side by side: a subtree both share at the same offset is skipped whole, the rest
    // compared byte by byte. Cost: O(1) for a copy; O(log n · places that differ) for a copy
    // edited back and forth; O(bytes) for texts built apart.
    [[nodiscard]] bool operator==(const TextLine& other) const noexcept;

    // A stamp of this state of the text, for caches keyed by content: every edit takes a fresh
    // stamp and copies keep theirs, so equal stamps imply equal text (unequal stamps imply
    // nothing). Cost: O(1).
    [[nodiscard]] std::uint64_t revision() const noexcept { return revision_.value; }

    // Where two states of a text differ, as one range: characters [start, before_end) of
    // `before` became [start, after_end) of `after`, and everything outside it is equal. When
    // one of them was made from the other by its last few edits (kept_edits), the range is
    // those edits' own, joined: exact for one edit. Otherwise it is found by walking both trees
    // inward from each end over the subtrees they share (copies share all but what an edit
    // rebuilt), so it is rounded out to whole chunks and may hold equal characters. Either way
    // two edits far apart give one range spanning both. Nothing when the two are copies of one
    // state, or edits between them cancelled out; equal texts built apart may still give a
    // range. Cost: O(1) from the kept edits; else O(log n) per shared subtree stepped over, plus
    // the chunks in the range, and two texts that share nothing cost a walk over their chunks.
    struct Change {
        std::size_t start = 0;
        std::size_t before_end = 0;
        std::size_t after_end = 0;
        friend bool operator==(const Change&, const Change&) = default;
    };
    [[nodiscard]] static std::optional<Change> changed_range(const TextLine& before,
                                                             const TextLine& after);
    // How many of its last edits a text remembers for changed_range: enough for a key pressed
    // at a few carets, little to copy.
    static constexpr std::size_t kept_edits = 4;

    // For tests and debug builds: a description of the first broken invariant (of the tree and
    // of every chunk), or nothing. Cost: O(bytes).
    [[nodiscard]] std::optional<std::string> check_invariants() const;

private:
    friend class CharCursor;
    struct Subtree;  // a chunk or a node; these four are defined in text_line.cpp
    struct Chunk;
    struct Room;  // where edited chunks grow as they are typed into
    struct Node;
    struct Slot;
    struct Tree;  // the algorithms over nodes

    struct Totals {
        std::size_t bytes = 0;
        std::size_t chars = 0;
        std::size_t line_feeds = 0;
    };

    // Deeper than any text needs: a node below the root holds at least 2 children (4 outside
    // the small test build) and a chunk at least 16 bytes, so 32 levels hold at least 32 GiB.
    static constexpr std::size_t max_height = 32;

    // A chunk of the text and the nodes above it, to step to the chunk before or after in
    // amortised O(1). Points into the tree it was made from: invalidated when that text changes.
    class Leaves {
    public:
        // On no chunk (the empty text).
        Leaves() = default;
        // On the chunk holding character pos: the one starting at or before pos and ending after
        // it; with ends_before, the one starting before pos and ending at or after it (the first
        // chunk for 0). A pos at or past the end gives the last chunk.
        // Requires: a non-empty text. Cost: O(log n).
        Leaves(const TextLine& text, std::size_t pos, bool ends_before);

        [[nodiscard]] bool valid() const noexcept { return chunk_ != nullptr; }
        [[nodiscard]] std::string_view bytes() const noexcept { return bytes_; }
        [[nodiscard]] std::size_t chars() const noexcept { return chars_; }
        // Character index of each line feed in the chunk, ascending.
        [[nodiscard]] std::span<const std::uint16_t> line_feeds() const noexcept {
            return line_feeds_;
        }
        // Totals of the text before this chunk.
        [[nodiscard]] const Totals& before() const noexcept { return before_; }
        // Byte offset of character `local` of the chunk (bytes().size() from chars() on).
        [[nodiscard]] std::size_t byte_of(std::size_t local) const noexcept;
        // Byte offset of line feed k of the chunk.
        [[nodiscard]] std::size_t line_feed_byte(std::size_t k) const noexcept;
        // The same, for a line feed known to be the first at or after byte `from`: cheaper.
        [[nodiscard]] std::size_t line_feed_byte_from(std::size_t k,
                                                      std::size_t from) const noexcept;
        // Steps to the next / previous chunk; false (staying) when there is none.
        bool next() noexcept;
        bool prev() noexcept;

        // On the chunk holding line feed k (k < the text's line feeds); local gets the feed's
        // index in that chunk. Cost: O(log n).
        [[nodiscard]] static Leaves at_line_feed(const TextLine& text, std::size_t k,
                                                 std::size_t& local);

    private:
        friend class TextLine;
        friend struct Tree;
        // Points at child slot_[level] of node_[level] (level 0: the chunk; the root is at
        // height_ - 1) and loads the chunk it reaches by descending to the first (or last) chunk.
        void descend_from(std::size_t level, bool to_last) noexcept;
        void load_chunk() noexcept;
        // Steps past the subtree at `level` that the current chunk starts (level 0: the chunk
        // itself); false at the end of the text.
        bool skip(std::size_t level) noexcept;
        // Steps back before the subtree at `level` that the current chunk ends, onto the last
        // chunk before it; false at the start of the text. Leaves before() stale.
        bool skip_back(std::size_t level) noexcept;

        std::array<const Node*, max_height> node_{};
        std::array<std::uint8_t, max_height> slot_{};
        std::size_t height_ = 0;
        const Chunk* chunk_ = nullptr;
        Totals before_;
        std::string_view bytes_;
        std::size_t chars_ = 0;
        std::span<const std::uint16_t> line_feeds_;
    };

    // Where a walk over lines stands: the start of the next line, and which of the line feeds
    // of its chunk comes next. `done` once the walk stands past the last chunk.
    struct LineWalk {
        Leaves leaves;
        std::size_t byte = 0;
        std::size_t line_feed = 0;
        std::size_t pos = 0;
        bool done = false;
    };

    // Chunk and byte offset of pos (pos < char_count()). Cost: O(log n).
    [[nodiscard]] std::size_t locate(std::size_t pos, Leaves& at) const noexcept;
    // Position of the first character of line (line < line_count()).
    [[nodiscard]] std::size_t start_of_line(std::size_t line) const noexcept;
    // First position of a line and the position of its line feed (or char_count()).
    struct LineSpan {
        std::size_t start = 0;
        std::size_t end = 0;
    };
    // Requires: line < line_count(). Cost: O(log n), one descent when both line feeds around
    // the line lie in one chunk.
    [[nodiscard]] LineSpan line_span(std::size_t line) const noexcept;
    [[nodiscard]] LineWalk walk_from(std::size_t line) const noexcept;
    // The lines from `first` up to `last` that a line feed ends, from the chunks' tables of line
    // feeds without reading their bytes: fn(line, start, end, leaves, feed) with the positions of
    // the line's start and of its line feed, feed number `feed` of the chunk at `leaves`; false
    // stops the walk. Gives the line and start position it stopped at (the last line when every
    // feed was passed), or nothing when fn stopped it.
    template <class Fn>
    [[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> walk_line_feeds(
        std::size_t first, std::size_t last, Fn&& fn) const;
    // The bytes of the line the walk stands on, without its line feed, and steps to the next.
    // The view points into a chunk or, for a line that spans chunks, into scratch, where at most
    // `most` bytes are assembled: `whole` turns false (and the view empty) past that.
    [[nodiscard]] std::string_view next_line(LineWalk& walk, std::string& scratch, std::size_t most,
                                             bool& whole) const;
    // The chunks that replace `chunk` (read in bulk) when its bytes from..to become text: those
    // on either side stay in place. None when the whole chunk would be copied anyway.
    [[nodiscard]] static std::vector<Slot> edit_in_place(const Chunk& chunk, std::size_t from,
                                                         std::size_t to, std::string_view text);
    // Replaces the chunks covering characters start..end (both on chunk boundaries) with fresh.
    void replace_chunks(std::size_t start, std::size_t end, std::vector<Slot>&& fresh);

    // Copies keep the stamp. A move renews the source's: a moved-from text may hold anything.
    struct Stamp {
        Stamp() noexcept : value(next()) {}
        Stamp(const Stamp&) noexcept = default;
        Stamp& operator=(const Stamp&) noexcept = default;
        Stamp(Stamp&& other) noexcept : value(other.value) { other.value = next(); }
        Stamp& operator=(Stamp&& other) noexcept {
            value = other.value;
            other.value = next();
            return *this;
        }
        ~Stamp() = default;
        [[nodiscard]] static std::uint64_t next() noexcept;
        std::uint64_t value;
    };

    // The last edits, oldest first: edit k took the text from stamp `from` to the next edit's
    // `from`, the last to `edits_end_`. They describe this text only while its stamp is still
    // `edits_end_` (a moved-from text takes a fresh stamp). When more are made than are kept, the
    // two oldest are joined: a caller that saw the state before the first still gets its range.
    struct Edit {
        std::uint64_t from = 0;
        Change change;
    };
    // The edits that took the text from stamp `from` to this state, joined; nothing when that
    // state is not among those kept.
    [[nodiscard]] std::optional<Change> edits_since(std::uint64_t from) const noexcept;
    void remember_edit(std::uint64_t from, const Change& change) noexcept;

    // Null for the empty text. A copy shares it; an edit replaces it.
    std::shared_ptr<const Node> root_;
    Totals totals_;
    Stamp revision_;
    std::array<Edit, kept_edits> edits_{};
    std::uint64_t edits_end_ = 0;
    std::uint8_t edit_count_ = 0;
};

// Builds a text from consecutive pieces of its UTF-8 bytes (a file read in blocks) straight into
// chunks: the whole text is never one string, and each chunk is checked while it is in cache. A
// character may be split between two pieces. Unlike from_string it repairs nothing: a single
// ill-formed sequence anywhere (overlong, surrogate, above U+10FFFF, cut off at the end) means
// no text at all. Chunks and nodes are filled as from_string fills them; the chunks' bytes stay in
// the builder's mappings, which live as long as any chunk (of any copy) built in them.
// Memory: the finished text plus less than one chunk. Memory that cannot be mapped throws
// std::bad_alloc, as any failed allocation does.
class TextLine::Builder {
public:
    Builder();
    Builder(Builder&&) noexcept;
    Builder& operator=(Builder&&) noexcept;
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    ~Builder();

    // Appends the next bytes of the text. Returns false once the bytes so far are known not to
    // be valid UTF-8, so a reader can stop early; chunks are checked as they fill, so the answer
    // may come up to one chunk late, and only finish() has the last word. After false, further
    // bytes are ignored. Cost: O(bytes).
    [[nodiscard]] bool append(std::string_view bytes);
    // The way to append without copying: room(want) is where the next bytes go, 1 to `want`
    // bytes in the builder's own storage (valid until the next call on the builder); a reader
    // reads into it and hands the count it wrote to filled(n), which answers as append.
    [[nodiscard]] std::span<char> room(std::size_t want);
    [[nodiscard]] bool filled(std::size_t n);
    // A builder for the bytes that follow those given to another one, so that two parts of a
    // text can be built at once (on two threads) and joined: its bytes may start inside a
    // character, whose end it keeps aside for the join.
    [[nodiscard]] static Builder continuing();
    // Appends what `later` (made by continuing()) was given, as if appended here: its chunks
    // join this builder's as they are, only the few bytes at the seam are rebuilt. Answers as
    // append. Cost: O(chunks of later), or O(bytes of later) when this builder holds less than
    // a chunk.
    [[nodiscard]] bool append(Builder&& later);
    // The text of everything appended, or nothing when it is not strictly valid UTF-8.
    // Cost: O(chunks).
    [[nodiscard]] std::optional<TextLine> finish() &&;

private:
    // Checks bytes (whole characters when valid, in the current mapping) and keeps them as the
    // next chunk.
    [[nodiscard]] bool seal(std::string_view bytes);
    // Gives the pages of a mapping from `used_end` to its `limit` back to the system: no chunk
    // will lie there.
    static void release_rest(const char* used_end, const char* limit) noexcept;

    std::vector<Slot> chunks_;
    // Chunks lie one after another in large mappings, shared by the chunks built in them: no
    // allocation for bytes. The current mapping holds start_..end_, the bytes not yet in a chunk
    // (less than one chunk's fill), and room up to limit_.
    std::shared_ptr<const void> mapping_;
    char* start_ = nullptr;
    char* end_ = nullptr;
    char* limit_ = nullptr;
    std::size_t mapping_bytes_ = 0;
    bool valid_ = true;
    // For a builder made by continuing(): the continuation bytes its first bytes began with
    // (the end of a character begun before them), set aside until the join; `leading_` while
    // they may still come.
    std::string lead_;
    bool leading_ = false;
};

// A position in the text that can step over characters in both directions. It reads the text it
// was made from and is invalidated by any edit of that text (like an iterator).
class CharCursor {
public:
    // Requires: nothing; pos is clamped to text.char_count(). Cost: O(log n).
    CharCursor(const TextLine& text, std::size_t pos);

    [[nodiscard]] std::size_t pos() const noexcept { return pos_; }
    [[nodiscard]] bool at_start() const noexcept { return pos_ == 0; }
    [[nodiscard]] bool at_end() const noexcept;
    // The character after the cursor. Requires: !at_end(). Cost: O(1).
    [[nodiscard]] char32_t get() const;
    // The character before the cursor. Requires: !at_start(). Cost: O(1).
    [[nodiscard]] char32_t get_before() const;
    // Steps over one character; does nothing at the end / start. Cost: amortised O(1).
    void next();
    void prev();

private:
    // Before the end, byte_ < leaves_.bytes().size(). At the end the cursor stays on the last
    // chunk with byte_ at its size (no chunk at all for the empty text).
    const TextLine* text_;
    std::size_t pos_ = 0;
    std::size_t byte_ = 0;
    TextLine::Leaves leaves_;
};

// Word skipping. Classes: whitespace (White_Space), word (Alphabetic or general category Nd, Nl,
// No) and other (everything else, the underscore included). A run of whitespace is crossed
// together with the run after it.
//
// skip_forward: moves pos just past the next run of one class. Returns false, leaving pos at the
// end, when only whitespace follows (or pos is at the end). Cost: O(run length · log n).
[[nodiscard]] bool skip_forward(const TextLine& text, std::size_t& pos);
// skip_backward: moves pos to the start of the previous run. Returns false when it reached 0 on
// its first step or while crossing whitespace (pos is then 0); true when it stopped at a run's
// start, including at 0 inside a run. Requires: pos <= char_count().
// Cost: O(run length · log n).
[[nodiscard]] bool skip_backward(const TextLine& text, std::size_t& pos);

// --- Template bodies ---

template <class Fn>
void TextLine::for_each_char(std::size_t from, std::size_t to, Fn&& fn) const {
    CharCursor cursor(*this, from);
    to = to < totals_.chars ? to : totals_.chars;
    while (cursor.pos() < to) {
        const std::size_t pos = cursor.pos();
        const char32_t ch = cursor.get();
        cursor.next();
        if constexpr (std::is_same_v<std::invoke_result_t<Fn&, std::size_t, char32_t>, bool>) {
            if (!fn(pos, ch)) return;
        } else {
            fn(pos, ch);
        }
    }
}

template <class Fn>
void TextLine::for_each_chunk(std::size_t from, std::size_t to, Fn&& fn) const {
    to = to < totals_.chars ? to : totals_.chars;
    from = from < to ? from : to;
    if (from == to) return;
    Leaves leaves;
    std::size_t begin = locate(from, leaves);
    for (;;) {
        std::string_view piece = leaves.bytes();
        const std::size_t end_local = to - leaves.before().chars;
        const bool last = end_local <= leaves.chars();
        if (last) piece = piece.substr(0, leaves.byte_of(end_local));
        piece.remove_prefix(begin);
        if (!piece.empty()) {
            if constexpr (std::is_invocable_v<Fn&, std::string_view, std::size_t>) {
                const std::size_t at = begin > 0 ? from : leaves.before().chars;
                if constexpr (std::is_same_v<
                                  std::invoke_result_t<Fn&, std::string_view, std::size_t>, bool>) {
                    if (!fn(piece, at)) return;
                } else {
                    fn(piece, at);
                }
            } else if constexpr (std::is_same_v<std::invoke_result_t<Fn&, std::string_view>,
                                                bool>) {
                if (!fn(piece)) return;
            } else {
                fn(piece);
            }
        }
        if (last || !leaves.next()) return;
        begin = 0;
    }
}

template <class Fn>
std::optional<std::pair<std::size_t, std::size_t>> TextLine::walk_line_feeds(std::size_t first,
                                                                             std::size_t last,
                                                                             Fn&& fn) const {
    // Line feed k of the text ends line k: walking the feeds in order walks the lines.
    LineWalk walk = walk_from(first);
    std::size_t line = first;
    std::size_t start = walk.pos;
    std::size_t feed = walk.line_feed;
    if (walk.done) return std::pair{line, start};
    for (;;) {
        const std::span<const std::uint16_t> feeds = walk.leaves.line_feeds();
        const std::size_t base = walk.leaves.before().chars;
        for (; feed < feeds.size() && line < last; ++feed) {
            const std::size_t end = base + feeds[feed];
            if (!fn(line, start, end, std::as_const(walk.leaves), feed)) return std::nullopt;
            start = end + 1;
            ++line;
        }
        feed = 0;
        if (line >= last || line >= totals_.line_feeds || !walk.leaves.next()) break;
        // A line over many chunks: the one holding its line feed is found from the root
        // rather than by stepping through them.
        if (walk.leaves.line_feeds().empty()) walk.leaves = Leaves::at_line_feed(*this, line, feed);
    }
    return std::pair{line, start};
}

template <class Fn>
void TextLine::for_each_line_extent(std::size_t first, std::size_t last, Fn&& fn) const {
    last = last < line_count() ? last : line_count();
    if (first >= last) return;
    // False when fn asks to stop.
    const auto visit = [&fn](std::size_t line, std::size_t start, std::size_t length) -> bool {
        if constexpr (std::is_same_v<
                          std::invoke_result_t<Fn&, std::size_t, std::size_t, std::size_t>, bool>) {
            return fn(line, start, length);
        } else {
            fn(line, start, length);
            return true;
        }
    };
    const std::optional<std::pair<std::size_t, std::size_t>> rest = walk_line_feeds(
        first, last,
        [&visit](std::size_t line, std::size_t start, std::size_t end, const Leaves&, std::size_t) {
            return visit(line, start, end - start);
        });
    // With every line feed passed, what is left is the last line.
    if (rest && rest->first < last) visit(rest->first, rest->second, totals_.chars - rest->second);
}

template <class Fn>
void TextLine::for_each_line(std::size_t first, std::size_t last, Fn&& fn) const {
    // No limit: every line comes whole.
    for_each_line_up_to(
        first, last, static_cast<std::size_t>(-1),
        [&fn](std::size_t line, std::size_t start, std::size_t length,
              std::optional<std::string_view> bytes) {
            if constexpr (std::is_same_v<std::invoke_result_t<Fn&, std::size_t, std::size_t,
                                                              std::size_t, std::string_view>,
                                         bool>) {
                return fn(line, start, length, *bytes);
            } else {
                fn(line, start, length, *bytes);
                return true;
            }
        });
}

template <class Fn>
void TextLine::for_each_line_up_to(std::size_t first, std::size_t last, std::size_t most,
                                   Fn&& fn) const {
    last = last < line_count() ? last : line_count();
    if (first >= last) return;
    LineWalk walk = walk_from(first);
    std::string scratch;
    for (std::size_t line = first; line < last; ++line) {
        const std::size_t start = walk.pos;
        bool whole = true;
        const std::string_view bytes = next_line(walk, scratch, most, whole);
        // The walk now stands just past this line's line feed, or at the end after the last line.
        const std::size_t length = (line + 1 < line_count() ? walk.pos - 1 : walk.pos) - start;
        const std::optional<std::string_view> given =
            whole ? std::optional<std::string_view>(bytes) : std::nullopt;
        if constexpr (std::is_same_v<
                          std::invoke_result_t<Fn&, std::size_t, std::size_t, std::size_t,
                                               std::optional<std::string_view>>,
                          bool>) {
            if (!fn(line, start, length, given)) return;
        } else {
            fn(line, start, length, given);
        }
    }
}

template <class Fn>
void TextLine::for_each_long_line(std::size_t first, std::size_t last, std::size_t longer_than,
                                  std::size_t most, Fn&& fn) const {
    last = last < line_count() ? last : line_count();
    if (first >= last) return;
    // False when fn asks to stop.
    const auto visit = [&fn](std::size_t line, std::size_t start, std::size_t length,
                             std::optional<std::string_view> bytes) -> bool {
        if constexpr (std::is_same_v<
                          std::invoke_result_t<Fn&, std::size_t, std::size_t, std::size_t,
                                               std::optional<std::string_view>>,
                          bool>) {
            return fn(line, start, length, bytes);
        } else {
            fn(line, start, length, bytes);
            return true;
        }
    };
    // A line that spans chunks, or the last line, is read by a walk of its own.
    const auto spanning = [&](std::size_t line) {
        bool go_on = true;
        for_each_line_up_to(
            line, line + 1, most,
            [&](std::size_t l, std::size_t start, std::size_t length,
                std::optional<std::string_view> bytes) { go_on = visit(l, start, length, bytes); });
        return go_on;
    };
    const std::optional<std::pair<std::size_t, std::size_t>> rest = walk_line_feeds(
        first, last,
        [&](std::size_t line, std::size_t start, std::size_t end, const Leaves& leaves,
            std::size_t feed) {
            if (end - start <= longer_than) return true;
            const std::size_t base = leaves.before().chars;
            if (start < base) return spanning(line);
            const std::size_t from = leaves.byte_of(start - base);
            const std::size_t to = leaves.line_feed_byte_from(feed, from);
            return visit(line, start, end - start, leaves.bytes().substr(from, to - from));
        });
    if (rest && rest->first < last && totals_.chars - rest->second > longer_than)
        (void)spanning(rest->first);
}

namespace detail {

// For tests that hold the AVX2 scan of a chunk's bytes to the word-wise one every machine runs,
// and a benchmark that times both: whether the bytes are valid UTF-8 (true when not checked)
// and, for valid bytes, their character count, the character index of each line feed and the
// byte offset of every 64th character (for ASCII too).
struct ChunkScan {
    bool valid = true;
    std::size_t chars = 0;
    std::vector<std::uint16_t> line_feeds;
    std::vector<std::uint16_t> marks;
    friend bool operator==(const ChunkScan&, const ChunkScan&) = default;
};
// Whether this processor runs the vector scan; without it both scans below are word-wise.
[[nodiscard]] bool has_vector_scan() noexcept;
// The most bytes a chunk holds: 16 KiB, 64 in the small test build.
[[nodiscard]] std::size_t chunk_capacity() noexcept;
// Scans bytes as building a chunk of them does, validating with `check`, by the vector scan
// where `vector` and it runs. Requires: at most chunk_capacity() bytes. Cost: O(bytes).
[[nodiscard]] ChunkScan scan_chunk(std::string_view bytes, bool check, bool vector);

}  // namespace detail

}  // namespace quarn::linecraft
