#include "linecraft/text_line.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

#include "linecraft/unicode.hpp"
#include "linecraft/utf8_vector.hpp"
#include "linecraft/utf8_words.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Chunk size in bytes. A test build lowers it so that small texts already span many chunks.
#ifndef QUARN_TEXT_CHUNK_BYTES
#define QUARN_TEXT_CHUNK_BYTES 16384
#endif
// Children per node. A node is about 50 bytes a child, and every undo step keeps a copy of each
// node on its edit's path: with 8, a paste of 5 MiB typed in (300,000 steps) keeps 750 MiB,
// with 16 it kept 900 MiB. A test build lowers it so that small texts already build deep trees.
#ifndef QUARN_TEXT_NODE_CHILDREN
#define QUARN_TEXT_NODE_CHILDREN 8
#endif

namespace quarn::linecraft {

namespace {

constexpr std::size_t max_chunk_bytes = QUARN_TEXT_CHUNK_BYTES;
// Chunks other than a lone one never get shorter: bounds the chunk count by bytes / min.
constexpr std::size_t min_chunk_bytes = std::max<std::size_t>(4, max_chunk_bytes / 32);
// Fresh chunks are filled to about this much, leaving room to type before a split.
constexpr std::size_t fill_chunk_bytes = max_chunk_bytes - max_chunk_bytes / 4;
// What an edit rebuilds is cut into chunks of about this much: every undo step keeps its own
// copy of them, and typing copies one per key. Text loaded or inserted in bulk is cut to fill.
constexpr std::size_t edit_chunk_bytes = std::max<std::size_t>(16, max_chunk_bytes / 8);
// Pieces of an even split are at least half the target, less a character moved to the next.
static_assert(edit_chunk_bytes / 2 - 3 >= min_chunk_bytes);
// Room left after the piece an insertion ends in, for the keys typed after it: a paste typed in
// then adds only a chunk's tables per undo step, until the room is full and the chunk is copied.
// Small, as a room's unused part stays for as long as a chunk points into it.
constexpr std::size_t edit_room_bytes = min_chunk_bytes;
// In-chunk offsets and positions are 16-bit; an even split must leave every piece above min.
static_assert(max_chunk_bytes >= 64 && max_chunk_bytes <= 65535);

constexpr std::size_t max_children = QUARN_TEXT_NODE_CHILDREN;
// Nodes below the root never hold fewer: the depth stays under log(chunks) / log(min) + 2.
constexpr std::size_t min_children = std::max<std::size_t>(2, max_children / 4);
// Nodes built in bulk hold about this many, leaving room for the chunks that typing splits off.
constexpr std::size_t fill_children = max_children - max_children / 4;
// Counts live in a byte. Splitting more than max_children evenly into nodes of fill_children
// leaves each at least (fill + 1) / 2, which must not be underfull.
static_assert(max_children >= 4 && max_children <= 255);
static_assert((fill_children + 1) / 2 >= min_children);

// Length of the character that starts with this byte; the text is well-formed UTF-8.
[[nodiscard]] std::size_t lead_length(char byte) noexcept {
    const auto b = static_cast<unsigned char>(byte);
    if (b < 0x80) return 1;
    if (b < 0xE0) return 2;
    return b < 0xF0 ? 3 : 4;
}

[[nodiscard]] bool is_continuation(char byte) noexcept {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

[[nodiscard]] std::uint16_t narrow16(std::size_t value) noexcept {
    assert(value <= 0xFFFF);
    return static_cast<std::uint16_t>(value);
}

[[nodiscard]] std::uint8_t narrow8(std::size_t value) noexcept {
    assert(value <= 0xFF);
    return static_cast<std::uint8_t>(value);
}

// Characters are marked every 64: a step from a mark reads at most eight words.
constexpr std::size_t mark_shift = 6;
constexpr std::size_t mark_chars = std::size_t{1} << mark_shift;

using utf8_words::count_bits;
using utf8_words::high_bits;
using utf8_words::load8;
using utf8_words::ones;
using utf8_words::start_bits;

// The top bit of each byte equal to a line feed, and of no other.
[[nodiscard]] std::uint64_t feed_bits(std::uint64_t word) noexcept {
    const std::uint64_t x = word ^ (ones * '\n');
    return ~(((x & ~high_bits) + ~high_bits) | x | ~high_bits);
}

// Index of the byte holding the (n+1)-th set top bit; requires more than n of them.
[[nodiscard]] std::size_t nth_bit_byte(std::uint64_t top_bits, std::size_t n) noexcept {
    for (; n > 0; --n) top_bits &= top_bits - 1;
    return static_cast<std::size_t>(std::countr_zero(top_bits)) / 8;
}

// The byte offset of the character `n` characters after the one starting at byte `from`, in
// valid UTF-8 that holds it. Eight bytes a step: the characters are counted by their starts.
[[nodiscard]] std::size_t advance(std::string_view bytes, std::size_t from,
                                  std::size_t n) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        while (from + 8 <= bytes.size()) {
            const std::uint64_t starts = start_bits(load8(bytes.data() + from));
            const std::size_t count = count_bits(starts);
            if (count > n) return from + nth_bit_byte(starts, n);
            n -= count;
            from += 8;
        }
    }
    // The last few bytes (or a big-endian machine): one byte at a time.
    for (;; ++from) {
        if (!is_continuation(bytes[from])) {
            if (n == 0) return from;
            --n;
        }
    }
}

// One anonymous mapping that a bulk build copies chunks into, unmapped with the last chunk that
// points into it. Not advised for transparent huge pages: on a virtual machine a huge page the
// host has taken back costs it about 5 ms to hand out again, so the first open of a gigabyte took
// 1.3 s instead of 0.15 s. In 4 KiB pages the open costs the same however long the memory lay
// unused.
class Mapping {
public:
    [[nodiscard]] static std::shared_ptr<Mapping> make(std::size_t size) {
        void* data =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED) return nullptr;
        return std::make_shared<Mapping>(static_cast<char*>(data), size);
    }
    Mapping(char* data, std::size_t size) noexcept : data_(data), size_(size) {}
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() { (void)::munmap(data_, size_); }  // cannot fail for a mapping we made

    [[nodiscard]] char* data() const noexcept { return data_; }

private:
    char* data_;
    std::size_t size_;
};

enum class CharClass { Whitespace, Word, Other };

[[nodiscard]] CharClass class_of(char32_t ch) noexcept {
    if (is_white_space(ch)) return CharClass::Whitespace;
    return is_alphanumeric(ch) ? CharClass::Word : CharClass::Other;
}

}  // namespace

namespace {

// The brackets of one kind in a stretch of text once every pair inside it is taken out:
// `closes` closing brackets, then `opens` opening ones.
struct Balance {
    std::size_t closes = 0;
    std::size_t opens = 0;
};

// A stretch followed by the next: the next one's closing brackets pair with this one's opening
// ones first.
[[nodiscard]] Balance then(Balance first, Balance next) noexcept {
    const std::size_t paired = std::min(first.opens, next.closes);
    return {first.closes + next.closes - paired, first.opens - paired + next.opens};
}

struct BracketKind {
    char open;
    char close;
};
constexpr std::array<BracketKind, 3> bracket_kinds{{{'(', ')'}, {'[', ']'}, {'{', '}'}}};

// A balance not measured yet; a measured one never packs to this.
constexpr std::uint64_t unmeasured = ~std::uint64_t{0};
// A count not measured yet; a count this large is measured again each time.
constexpr std::uint32_t unmeasured_lead = ~std::uint32_t{0};
constexpr std::uint8_t unmeasured_blanks = 0xFF;

// What a part of the text says about blank lines (lines of white space only), as bits: whether
// it holds a line feed; whether what comes before its first line feed (all of it without one) is
// white space; the same for what follows its last one; whether a whole line between two of its
// line feeds is blank. Parts in a row join by these alone.
struct Blanks {
    static constexpr std::uint8_t feed = 1;
    static constexpr std::uint8_t white_lead = 2;
    static constexpr std::uint8_t white_trail = 4;
    static constexpr std::uint8_t inner = 8;
};

// The white space that a blank line may hold, as is_white_space says, at byte `at` (not a line
// feed): its length, or 0 for any other character.
[[nodiscard]] std::size_t white_at(std::string_view bytes, std::size_t at) noexcept {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) return byte == ' ' || (byte >= '\t' && byte <= '\r') ? 1 : 0;
    const Decoded d = decode_utf8(bytes.substr(at));
    return is_white_space(d.ch) ? d.length : 0;
}

// The first space or line feed among the bytes from `from` on, or the end.
[[nodiscard]] std::size_t first_break(std::string_view bytes, std::size_t from) noexcept {
    std::size_t at = from;
#if defined(__SSE2__)
    for (; at + 16 <= bytes.size(); at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
        const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))));
        if (hits != 0) return at + static_cast<std::size_t>(std::countr_zero(hits));
    }
#endif
    while (at < bytes.size() && bytes[at] != ' ' && bytes[at] != '\n') ++at;
    return at;
}

}  // namespace

// What a node points at: a chunk below nodes of height 1, a node above. Nodes record their height,
// so the kind of every child is known without asking it.
struct TextLine::Subtree {
    // For each kind of bracket, its Balance in the subtree, closes in the high half and opens in
    // the low one: measured when a search for a partner first needs it. Threads that measure the
    // same subtree at once store the same value.
    mutable std::array<std::atomic<std::uint64_t>, bracket_kinds.size()> brackets{
        {unmeasured, unmeasured, unmeasured}};
    // How many characters of words the subtree starts with (high half) and ends with (low half),
    // measured when the search for a word's ends first steps over it; as shared as the above.
    mutable std::atomic<std::uint64_t> word_edges{unmeasured};
    // How many characters the subtree starts with before a space or a line feed: all of them
    // when it holds neither. Measured when space_free_run first steps over it; as shared.
    mutable std::atomic<std::uint32_t> space_free_lead{unmeasured_lead};
    // How the subtree's lines stand to blank ones (see Blanks): measured when a search for a
    // blank line first steps over it; as shared.
    mutable std::atomic<std::uint8_t> blanks{unmeasured_blanks};
};

// Bytes that edited chunks point into, with room after them to type into. Every chunk that
// points in here ends at or before `used`, so bytes written past it are seen by none of them:
// typing at the end of the chunk that ends at `used` claims the next bytes and writes them there,
// and the chunk it makes shares all the bytes before. An undo step then keeps a chunk's tables,
// not a copy of its bytes. A claim is a compare-and-swap: of two copies of a text typed into,
// only one extends the room, and the other copies as before.
struct TextLine::Room {
    std::atomic<std::size_t> used{0};
    std::size_t capacity = 0;
    char* bytes = nullptr;  // capacity bytes, in the room's own allocation
};

// Immutable once built: copies of a text share it.
struct TextLine::Chunk : Subtree {
    // Into the chunk's own allocation, or into `storage` for chunks built in bulk or in a room.
    std::string_view bytes;
    // Keeps a bulk build's mapping or a room alive; null when the bytes follow the tables.
    std::shared_ptr<const void> storage;
    // The room `storage` is, when it is one: typing at the chunk's end may go on there.
    Room* room = nullptr;
    std::size_t chars = 0;
    // The character index of every line feed, ascending, then (unless the chunk is pure ASCII)
    // the byte offset of character 64·k for every k. Both live in the chunk's own allocation:
    // one allocation per chunk, sized to what it holds.
    const std::uint16_t* table = nullptr;
    std::uint16_t feed_count = 0;
    std::uint16_t mark_count = 0;

    [[nodiscard]] std::span<const std::uint16_t> line_feeds() const noexcept {
        return {table, feed_count};
    }
    [[nodiscard]] std::span<const std::uint16_t> marks() const noexcept {
        return {table + feed_count, mark_count};
    }

    // Byte offset of character `local`; bytes.size() from chars on. A mark and then a word-wise
    // step over at most 63 characters.
    [[nodiscard]] std::size_t byte_of(std::size_t local) const noexcept {
        if (local >= chars) return bytes.size();
        if (mark_count == 0) return local;
        return advance(bytes, table[feed_count + (local >> mark_shift)], local & (mark_chars - 1));
    }

    // Byte offset of line feed k (k < feed_count).
    [[nodiscard]] std::size_t line_feed_byte(std::size_t k) const noexcept {
        return mark_count == 0 ? table[k] : byte_of(table[k]);
    }

    // Byte offset of line feed k, knowing that it is the first line feed at or after byte
    // `from`: for walks, which stand just past the line feed before, and find it by a search
    // along the line.
    [[nodiscard]] std::size_t line_feed_byte_from(std::size_t k, std::size_t from) const noexcept {
        if (mark_count == 0) return table[k];
        // Lines are short: a word-wise search inline beats a call to memchr, whose set-up cost
        // as much as the search.
        if constexpr (std::endian::native == std::endian::little) {
            for (; from + 8 <= bytes.size(); from += 8) {
                const std::uint64_t feeds = feed_bits(load8(bytes.data() + from));
                if (feeds != 0) return from + static_cast<std::size_t>(std::countr_zero(feeds)) / 8;
            }
        }
        while (bytes[from] != '\n') ++from;
        return from;
    }

    [[nodiscard]] Totals totals() const noexcept { return {bytes.size(), chars, feed_count}; }

    // Requires: bytes is valid UTF-8, 1 to max_chunk_bytes long. Copies the bytes into the
    // chunk. Cost: O(bytes).
    [[nodiscard]] static std::shared_ptr<const Chunk> make(std::string_view bytes);
    // As make, for bytes that stay where they are, inside memory that `storage` keeps alive.
    // Nothing when `check` and the bytes are not valid UTF-8 (which they may then be).
    [[nodiscard]] static std::shared_ptr<const Chunk> make_in(std::string_view bytes,
                                                              std::shared_ptr<const void> storage,
                                                              bool check);
    // As make, with the bytes at the start of a room of `room_bytes` more to type into.
    [[nodiscard]] static std::shared_ptr<const Chunk> make_roomy(std::string_view bytes,
                                                                 std::size_t room_bytes);
    // This chunk with `text` after it, sharing its bytes: when it ends where its room is used up
    // to and the room holds the text. Nothing otherwise. Requires: valid UTF-8.
    [[nodiscard]] std::shared_ptr<const Chunk> grown(std::string_view text) const;
    // Appends bytes as evenly sized chunks of about `target` bytes (none for no bytes), the last
    // one made roomy with `roomy_last`. Requires: valid UTF-8; target is fill_chunk_bytes or
    // edit_chunk_bytes.
    static void split(std::string_view bytes, std::vector<Slot>& out,
                      std::size_t target = fill_chunk_bytes, bool roomy_last = false);
    // As split, for what an edit rebuilt: small pieces unless it is more than a chunk's worth.
    // With `roomy_last`, the last piece gets room to type into at its end.
    static void split_edited(std::string_view bytes, std::vector<Slot>& out,
                             bool roomy_last = false) {
        split(bytes, out, bytes.size() <= max_chunk_bytes ? edit_chunk_bytes : fill_chunk_bytes,
              roomy_last);
    }

private:
    [[nodiscard]] static std::shared_ptr<const Chunk> build(std::string_view bytes,
                                                            std::shared_ptr<const void> storage,
                                                            bool check, Room* room = nullptr);
};

// Immutable once built. The totals of each child sit in three arrays beside the pointers, so a
// descent reads one short array per level and never touches the children it passes.
struct TextLine::Node : Subtree {
    std::uint8_t height = 1;  // 1: the children are chunks
    std::uint8_t count = 0;
    std::array<std::size_t, max_children> bytes{};
    std::array<std::size_t, max_children> chars{};
    std::array<std::size_t, max_children> line_feeds{};
    std::array<std::shared_ptr<const Subtree>, max_children> children;

    [[nodiscard]] Totals totals(std::size_t i) const noexcept {
        return {bytes[i], chars[i], line_feeds[i]};
    }
    [[nodiscard]] const Node& node(std::size_t i) const noexcept {
        assert(height > 1);
        return static_cast<const Node&>(*children[i]);
    }
    [[nodiscard]] const Chunk& chunk(std::size_t i) const noexcept {
        assert(height == 1);
        return static_cast<const Chunk&>(*children[i]);
    }
};

// A child with its totals, while an edit assembles a node's new children.
struct TextLine::Slot {
    Totals totals;
    std::shared_ptr<const Subtree> tree;
};

// Strict UTF-8 validity, eight bytes a step and without a branch per character: every byte that
// the leads before it (up to three bytes back, across words) say must continue a character is a
// continuation byte (10xxxxxx) and no other byte is; no byte is C0, C1 or F5-FF; and the byte
// after E0, ED, F0 and F4 keeps out overlongs, surrogates and values above U+10FFFF.
class Utf8Check {
public:
    // The next eight bytes (little-endian; bytes past the end given as zeros). Inlined by force:
    // as a call it cost a third of the scan on mixed text.
    [[gnu::always_inline]] void word(std::uint64_t w) noexcept {
        // Bit 6, 5 and 4 of every byte moved to its top bit.
        const std::uint64_t b6 = w << 1;
        const std::uint64_t b5 = w << 2;
        const std::uint64_t b4 = w << 3;
        const std::uint64_t lead2 = w & b6 & high_bits;  // C0-FF
        const std::uint64_t lead3 = lead2 & b5;          // E0-FF
        const std::uint64_t lead4 = lead3 & b4;          // F0-FF
        const std::uint64_t continuation = w & ~b6 & high_bits;
        const std::uint64_t needed = (lead2 << 8) | (lead3 << 16) | (lead4 << 24) | needed_;
        needed_ = (lead2 >> 56) | (lead3 >> 48) | (lead4 >> 40);
        errors_ |= needed ^ continuation;
        errors_ |= at_least_f5(w) | equal(w & (ones * 0xFE), 0xC0);
        const std::uint64_t e0 = equal(w, 0xE0);
        const std::uint64_t ed = equal(w, 0xED);
        const std::uint64_t f0 = equal(w, 0xF0);
        const std::uint64_t f4 = equal(w, 0xF4);
        // At the byte after each: E0 needs A0 or more (bit 5), ED at most 9F, F0 at least 90 (bit
        // 5 or 4), F4 at most 8F. A byte that is no continuation failed above already.
        errors_ |= (((e0 << 8) | after_e0_) & ~b5) | (((ed << 8) | after_ed_) & b5) |
                   (((f0 << 8) | after_f0_) & ~(b5 | b4)) | (((f4 << 8) | after_f4_) & (b5 | b4));
        after_e0_ = e0 >> 56;
        after_ed_ = ed >> 56;
        after_f0_ = f0 >> 56;
        after_f4_ = f4 >> 56;
    }
    // Eight ASCII bytes: only a character cut off before them can be wrong.
    void ascii_word() noexcept {
        errors_ |= needed_;
        needed_ = after_e0_ = after_ed_ = after_f0_ = after_f4_ = 0;
    }
    // After the last word: every byte so far well-formed, and no character cut off at the end.
    [[nodiscard]] bool valid() const noexcept { return ((errors_ & high_bits) | needed_) == 0; }

private:
    // The top bit of each byte equal to k, and of no other.
    [[nodiscard]] static std::uint64_t equal(std::uint64_t w, unsigned char k) noexcept {
        const std::uint64_t x = w ^ (ones * k);
        return ~(((x & ~high_bits) + ~high_bits) | x | ~high_bits);
    }
    // The top bit of each byte of F5 or more: its low seven bits carried over 0x75.
    [[nodiscard]] static std::uint64_t at_least_f5(std::uint64_t w) noexcept {
        return w & ((w & ~high_bits) + ones * (0x80 - 0x75)) & high_bits;
    }

    std::uint64_t errors_ = 0;
    std::uint64_t needed_ = 0;
    std::uint64_t after_e0_ = 0;
    std::uint64_t after_ed_ = 0;
    std::uint64_t after_f0_ = 0;
    std::uint64_t after_f4_ = 0;
};

namespace {

// The tables of some bytes, gathered on the stack before a chunk is allocated at its size.
struct Scan {
    std::size_t chars = 0;
    std::size_t feed_count = 0;
    std::size_t mark_count = 0;
    // Whether the bytes are strict UTF-8, when the scan was asked to check.
    bool valid = true;
    std::array<std::uint16_t, max_chunk_bytes> feeds;
    std::array<std::uint16_t, max_chunk_bytes / mark_chars + 1> marks;

    // Counts the characters and finds the line feeds and marks (and with `check`, validates)
    // in one pass. Reads any bytes safely; the tables mean something only for valid UTF-8.
    // Requires: at most max_chunk_bytes bytes.
    template <bool check>
    void run(std::string_view bytes) noexcept {
#if defined(__x86_64__)
        if (utf8_vector::runs()) {
            run_vector<check>(bytes);
            return;
        }
#endif
        run_words<check>(bytes);
    }

    // The scan every machine runs, eight bytes a step whatever the bytes: the starts of
    // characters and the line feeds of a word are found by their bits, so that text with a
    // non-ASCII character every few bytes costs little more than ASCII.
    template <bool check>
    void run_words(std::string_view bytes) noexcept {
        const char* const data = bytes.data();
        const std::size_t size = bytes.size();
        std::size_t i = 0;
        if constexpr (std::endian::native == std::endian::little) {
            Utf8Check checker;
            for (; i + 8 <= size; i += 8) {
                const std::uint64_t word = load8(data + i);
                std::uint64_t is_feed = feed_bits(word);
                const std::size_t next_mark = (chars + mark_chars - 1) & ~(mark_chars - 1);
                if ((word & high_bits) == 0) {
                    // ASCII: every byte a character.
                    if constexpr (check) checker.ascii_word();
                    for (; is_feed != 0; is_feed &= is_feed - 1)
                        feeds[feed_count++] = narrow16(
                            chars + static_cast<std::size_t>(std::countr_zero(is_feed)) / 8);
                    if (next_mark < chars + 8)
                        marks[mark_count++] = narrow16(i + next_mark - chars);
                    chars += 8;
                    continue;
                }
                if constexpr (check) checker.word(word);
                const std::uint64_t starts = start_bits(word);
                for (; is_feed != 0; is_feed &= is_feed - 1) {
                    // The characters before the feed in this word: the starts below its bit.
                    const std::uint64_t below = (is_feed & (0 - is_feed)) - 1;
                    feeds[feed_count++] = narrow16(chars + count_bits(starts & below));
                }
                const std::size_t count = count_bits(starts);
                if (next_mark < chars + count)
                    marks[mark_count++] = narrow16(i + nth_bit_byte(starts, next_mark - chars));
                chars += count;
            }
            if constexpr (check) {
                // The last few bytes padded with zeros, which end any character cut off.
                std::uint64_t last = 0;
                std::memcpy(&last, data + i, size - i);
                checker.word(last);
                valid = checker.valid();
            }
        } else if constexpr (check) {
            valid = is_valid_utf8(bytes);
        }
        for (; i < size; ++i) {
            if (is_continuation(data[i])) continue;
            if ((chars & (mark_chars - 1)) == 0) marks[mark_count++] = narrow16(i);
            if (data[i] == '\n') feeds[feed_count++] = narrow16(chars);
            ++chars;
        }
    }

#if defined(__x86_64__)
    // As run_words, 64 bytes a step with AVX2, and with the same verdict and tables for every
    // string of bytes. Opening a file scans every byte of it once, and on text with many
    // non-ASCII characters the word-wise scan takes most of the time an open takes.
    template <bool check>
    void run_vector(std::string_view bytes) noexcept;
    // One step of it: the start and line-feed bits of the 64 bytes at byte `offset`; `ascii`
    // when every byte there is a character.
    template <bool ascii>
    [[gnu::always_inline]] void take(std::uint64_t starts, std::uint64_t is_feed,
                                     std::size_t offset) noexcept;
#endif
};

}  // namespace

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")

template <bool ascii>
inline void Scan::take(std::uint64_t starts, std::uint64_t is_feed, std::size_t offset) noexcept {
    for (; is_feed != 0; is_feed &= is_feed - 1) {
        // The characters before the feed in this step: the starts below its bit.
        const std::uint64_t below = (is_feed & (0 - is_feed)) - 1;
        feeds[feed_count++] = narrow16(chars + _mm_popcnt_u64(starts & below));
    }
    const std::size_t count = _mm_popcnt_u64(starts);
    const std::size_t next_mark = (chars + mark_chars - 1) & ~(mark_chars - 1);
    // A step holds at most 64 characters, so at most one mark. It starts at the n-th start, the
    // bit that pdep moves bit n onto (not for ASCII: pdep is slow on some processors, and more
    // so the more bits are set).
    if (next_mark < chars + count) {
        const std::size_t n = next_mark - chars;
        marks[mark_count++] =
            narrow16(offset + (ascii ? n : _tzcnt_u64(_pdep_u64(std::uint64_t{1} << n, starts))));
    }
    chars += count;
}

template <bool check>
void Scan::run_vector(std::string_view bytes) noexcept {
    utf8_vector::Check checker;
    // The 64 bytes at `at`, which are the text's from byte `offset` where `in_text` has their bit.
    const auto step = [&](const char* at, std::size_t offset, std::uint64_t in_text)
        __attribute__((always_inline)) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
        const __m256i feed = _mm256_set1_epi8('\n');
        const std::uint64_t is_feed =
            utf8_vector::top_bits(_mm256_cmpeq_epi8(low, feed), _mm256_cmpeq_epi8(high, feed)) &
            in_text;
        if (utf8_vector::top_bits(low, high) == 0) {
            // ASCII: every byte a character.
            if constexpr (check) checker.ascii_block(high);
            take<true>(in_text, is_feed, offset);
            return;
        }
        if constexpr (check) {
            checker.block(low);
            checker.block(high);
        }
        // Every byte but the continuations 10xxxxxx (-128 to -65 as signed bytes) starts one.
        const __m256i last_continuation = _mm256_set1_epi8(-65);
        const std::uint64_t starts = utf8_vector::top_bits(
            _mm256_cmpgt_epi8(low, last_continuation), _mm256_cmpgt_epi8(high, last_continuation));
        take<false>(starts & in_text, is_feed, offset);
    };
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64) step(bytes.data() + i, i, ~std::uint64_t{0});
    if (i < size) {
        // The last few bytes padded with zeros, which end any character cut off.
        alignas(32) std::array<char, 64> last{};
        std::memcpy(last.data(), bytes.data() + i, size - i);
        step(last.data(), i, (std::uint64_t{1} << (size - i)) - 1);
    }
    if constexpr (check) valid = checker.valid();
}

#pragma GCC pop_options
#endif

namespace detail {

bool has_vector_scan() noexcept {
#if defined(__x86_64__)
    return utf8_vector::runs();
#else
    return false;
#endif
}

std::size_t chunk_capacity() noexcept { return max_chunk_bytes; }

ChunkScan scan_chunk(std::string_view bytes, bool check, bool vector) {
    assert(bytes.size() <= max_chunk_bytes);
    Scan scan;
    if (vector && has_vector_scan()) {
#if defined(__x86_64__)
        if (check) {
            scan.run_vector<true>(bytes);
        } else {
            scan.run_vector<false>(bytes);
        }
#endif
    } else if (check) {
        scan.run_words<true>(bytes);
    } else {
        scan.run_words<false>(bytes);
    }
    return {scan.valid, scan.chars,
            std::vector<std::uint16_t>(scan.feeds.begin(), scan.feeds.begin() + scan.feed_count),
            std::vector<std::uint16_t>(scan.marks.begin(), scan.marks.begin() + scan.mark_count)};
}

}  // namespace detail

// Allocates what a shared pointer needs for a T and `extra` bytes after it, in one block, and
// tells where the extra bytes start.
template <class T>
struct TailAllocator {
    using value_type = T;
    std::size_t extra = 0;
    char** tail = nullptr;

    TailAllocator(std::size_t extra_bytes, char** tail_at) noexcept
        : extra(extra_bytes), tail(tail_at) {}
    template <class U>
    explicit(false) TailAllocator(const TailAllocator<U>& other) noexcept
        : extra(other.extra), tail(other.tail) {}

    [[nodiscard]] T* allocate(std::size_t n) {
        const std::size_t head = n * sizeof(T);
        auto* block = static_cast<char*>(::operator new(head + extra));
        *tail = block + head;
        return reinterpret_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t) noexcept { ::operator delete(block); }

    template <class U>
    bool operator==(const TailAllocator<U>& other) const noexcept {
        return extra == other.extra && tail == other.tail;
    }
};

std::shared_ptr<const TextLine::Chunk> TextLine::Chunk::build(std::string_view bytes,
                                                              std::shared_ptr<const void> storage,
                                                              bool check, Room* room) {
    assert(!bytes.empty() && bytes.size() <= max_chunk_bytes);
    // Large (33 KiB), and a load builds tens of thousands of chunks: the stack, not the heap.
    Scan scan;
    if (check) {
        scan.run<true>(bytes);
        if (!scan.valid) return nullptr;
    } else {
        scan.run<false>(bytes);
    }
    // Valid from here on: a character per byte means ASCII, where a character is its byte.
    if (scan.chars == bytes.size()) scan.mark_count = 0;
    const std::size_t table_bytes = (scan.feed_count + scan.mark_count) * sizeof(std::uint16_t);
    const std::size_t own_bytes = storage == nullptr ? bytes.size() : 0;
    char* tail = nullptr;
    auto chunk = std::allocate_shared<Chunk>(TailAllocator<Chunk>(table_bytes + own_bytes, &tail));
    auto* table = reinterpret_cast<std::uint16_t*>(tail);
    std::memcpy(table, scan.feeds.data(), scan.feed_count * sizeof(std::uint16_t));
    std::memcpy(table + scan.feed_count, scan.marks.data(),
                scan.mark_count * sizeof(std::uint16_t));
    chunk->table = table;
    chunk->feed_count = narrow16(scan.feed_count);
    chunk->mark_count = narrow16(scan.mark_count);
    chunk->chars = scan.chars;
    if (storage == nullptr) {
        char* const own = tail + table_bytes;
        std::memcpy(own, bytes.data(), bytes.size());
        chunk->bytes = std::string_view(own, bytes.size());
    } else {
        chunk->bytes = bytes;
        chunk->storage = std::move(storage);
        chunk->room = room;
    }
    return chunk;
}

std::shared_ptr<const TextLine::Chunk> TextLine::Chunk::make(std::string_view bytes) {
    return build(bytes, nullptr, false);
}

std::shared_ptr<const TextLine::Chunk> TextLine::Chunk::make_in(std::string_view bytes,
                                                                std::shared_ptr<const void> storage,
                                                                bool check) {
    return build(bytes, std::move(storage), check);
}

std::shared_ptr<const TextLine::Chunk> TextLine::Chunk::make_roomy(std::string_view bytes,
                                                                   std::size_t room_bytes) {
    const std::size_t capacity = std::min(max_chunk_bytes, bytes.size() + room_bytes);
    char* tail = nullptr;
    auto room = std::allocate_shared<Room>(TailAllocator<Room>(capacity, &tail));
    room->bytes = tail;
    room->capacity = capacity;
    std::memcpy(room->bytes, bytes.data(), bytes.size());
    room->used.store(bytes.size(), std::memory_order_relaxed);
    Room* const raw = room.get();
    return build(std::string_view(raw->bytes, bytes.size()), std::move(room), false, raw);
}

std::shared_ptr<const TextLine::Chunk> TextLine::Chunk::grown(std::string_view text) const {
    if (room == nullptr || text.empty()) return nullptr;
    const auto end = static_cast<std::size_t>(bytes.data() + bytes.size() - room->bytes);
    if (end + text.size() > room->capacity) return nullptr;
    std::size_t expected = end;
    if (!room->used.compare_exchange_strong(expected, end + text.size(),
                                            std::memory_order_relaxed)) {
        return nullptr;  // another chunk of this room was typed into after this one
    }
    // Past every byte a chunk points to: nothing that can read these yet.
    std::memcpy(room->bytes + end, text.data(), text.size());
    return build(std::string_view(bytes.data(), bytes.size() + text.size()), storage, false, room);
}

void TextLine::Chunk::split(std::string_view bytes, std::vector<Slot>& out, std::size_t target,
                            bool roomy_last) {
    if (bytes.empty()) return;
    const auto push = [&out](std::shared_ptr<const Chunk> chunk) {
        const Totals totals = chunk->totals();
        out.push_back(Slot{totals, std::move(chunk)});
    };
    const std::size_t size = bytes.size();
    const std::size_t pieces = (size + target - 1) / target;
    if (pieces == 1) {
        push(roomy_last ? make_roomy(bytes, edit_room_bytes) : make(bytes));
        return;
    }
    out.reserve(out.size() + pieces);
    // Cuts at even distances, each moved back to a character start: every piece is at most
    // target + 3 bytes and, since there are two or more, at least target / 2 - 3.
    std::size_t begin = 0;
    for (std::size_t i = 1; i <= pieces; ++i) {
        std::size_t cut = size / pieces * i + size % pieces * i / pieces;
        while (cut < size && is_continuation(bytes[cut])) --cut;
        const std::string_view piece = bytes.substr(begin, cut - begin);
        push(roomy_last && i == pieces ? make_roomy(piece, edit_room_bytes) : make(piece));
        begin = cut;
    }
}

// --- The tree ---

struct TextLine::Tree {
    // The balance of bracket kind `kind` in a subtree whose children are `height` levels above
    // the chunks (0: the subtree is a chunk), measured once.
    [[nodiscard]] static Balance balance(const Subtree& tree, std::size_t height,
                                         std::size_t kind) noexcept {
        const std::uint64_t known = tree.brackets[kind].load(std::memory_order_relaxed);
        if (known != unmeasured) return {known >> 32, known & 0xFFFF'FFFF};
        const auto keep = [&tree](std::size_t k, Balance b) {
            // Counts that do not fit are measured again each time.
            if (b.closes < 0xFFFF'FFFF && b.opens < 0xFFFF'FFFF) {
                tree.brackets[k].store(b.closes << 32 | b.opens, std::memory_order_relaxed);
            }
        };
        if (height == 0) {
            // All kinds in one pass: a search for one kind is soon followed by the others.
            std::array<Balance, bracket_kinds.size()> all{};
            const auto count = [&all](char byte) {
                for (std::size_t k = 0; k < bracket_kinds.size(); ++k) {
                    if (byte == bracket_kinds[k].open) {
                        ++all[k].opens;
                    } else if (byte == bracket_kinds[k].close) {
                        if (all[k].opens > 0) {
                            --all[k].opens;
                        } else {
                            ++all[k].closes;
                        }
                    }
                }
            };
            const std::string_view bytes = static_cast<const Chunk&>(tree).bytes;
            std::size_t at = 0;
#if defined(__SSE2__)
            // Brackets are few: 16 bytes are tested at once, and only brackets are counted.
            for (; at + 16 <= bytes.size(); at += 16) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&bytes[at]));
                __m128i any = _mm_setzero_si128();
                for (const BracketKind b : bracket_kinds) {
                    any = _mm_or_si128(any, _mm_cmpeq_epi8(x, _mm_set1_epi8(b.open)));
                    any = _mm_or_si128(any, _mm_cmpeq_epi8(x, _mm_set1_epi8(b.close)));
                }
                for (auto found = static_cast<unsigned>(_mm_movemask_epi8(any)); found != 0;
                     found &= found - 1) {
                    count(bytes[at + static_cast<unsigned>(std::countr_zero(found))]);
                }
            }
#endif
            for (; at < bytes.size(); ++at) count(bytes[at]);
            for (std::size_t k = 0; k < all.size(); ++k) keep(k, all[k]);
            return all[kind];
        }
        const Node& node = static_cast<const Node&>(tree);
        Balance total;
        for (std::size_t i = 0; i < node.count; ++i) {
            total = then(total, balance(*node.children[i], height - 1, kind));
        }
        keep(kind, total);
        return total;
    }

    // Measures what `tree` (`height` as for balance) and all below it keep for searches: with
    // `brackets`, every bracket kind's balance; without, the word edges, the space-free lead and
    // the blanks. Takes one from `budget` per chunk measured. False when the budget or the stop
    // came first.
    [[nodiscard]] static bool measure_all(const Subtree& tree, std::size_t height, bool brackets,
                                          std::size_t& budget,
                                          const std::stop_token& stop) noexcept {
        const auto measured = [&tree, brackets] {
            if (brackets) {
                return std::all_of(tree.brackets.begin(), tree.brackets.end(), [](const auto& b) {
                    return b.load(std::memory_order_relaxed) != unmeasured;
                });
            }
            return tree.word_edges.load(std::memory_order_relaxed) != unmeasured &&
                   tree.space_free_lead.load(std::memory_order_relaxed) != unmeasured_lead &&
                   tree.blanks.load(std::memory_order_relaxed) != unmeasured_blanks;
        };
        if (measured()) return true;
        if (height > 0) {
            const Node& node = static_cast<const Node&>(tree);
            for (std::size_t i = 0; i < node.count; ++i) {
                if (!measure_all(*node.children[i], height - 1, brackets, budget, stop)) {
                    return false;
                }
            }
        } else {
            if (budget == 0 || stop.stop_requested()) return false;
            --budget;
        }
        if (brackets) {
            // A chunk is measured for all kinds at once; a node sums its children's balances.
            for (std::size_t k = 0; k < (height == 0 ? 1 : bracket_kinds.size()); ++k) {
                (void)balance(tree, height, k);
            }
        } else {
            (void)word_edges(tree, height);
            (void)space_free_lead(tree, height);
            (void)blanks(tree, height);
        }
        return true;
    }

    // The characters of words that a subtree (`height` as for balance) starts and ends with:
    // all of them, both ways, when it holds nothing else.
    struct WordEdges {
        std::size_t lead = 0;
        std::size_t trail = 0;
    };
    [[nodiscard]] static WordEdges word_edges(const Subtree& tree, std::size_t height) noexcept {
        const std::uint64_t known = tree.word_edges.load(std::memory_order_relaxed);
        if (known != unmeasured) return {known >> 32, known & 0xFFFF'FFFF};
        WordEdges edges;
        if (height == 0) {
            const auto& chunk = static_cast<const Chunk&>(tree);
            edges.lead = word_run_after(chunk.bytes, 0).chars;
            edges.trail = edges.lead == chunk.chars
                              ? chunk.chars
                              : word_run_before(chunk.bytes, chunk.bytes.size()).chars;
        } else {
            const Node& node = static_cast<const Node&>(tree);
            for (std::size_t i = 0; i < node.count; ++i) {
                const std::size_t lead = word_edges(*node.children[i], height - 1).lead;
                edges.lead += lead;
                if (lead < node.chars[i]) break;
            }
            for (std::size_t i = node.count; i-- > 0;) {
                const std::size_t trail = word_edges(*node.children[i], height - 1).trail;
                edges.trail += trail;
                if (trail < node.chars[i]) break;
            }
        }
        // Counts that do not fit are measured again each time.
        if (edges.lead < 0xFFFF'FFFF && edges.trail < 0xFFFF'FFFF) {
            tree.word_edges.store(std::uint64_t{edges.lead} << 32 | edges.trail,
                                  std::memory_order_relaxed);
        }
        return edges;
    }

    // The characters a subtree (`height` as for balance) starts with before a space or a line
    // feed.
    [[nodiscard]] static std::size_t space_free_lead(const Subtree& tree,
                                                     std::size_t height) noexcept {
        const std::uint32_t known = tree.space_free_lead.load(std::memory_order_relaxed);
        if (known != unmeasured_lead) return known;
        std::size_t lead = 0;
        if (height == 0) {
            const auto& chunk = static_cast<const Chunk&>(tree);
            const std::size_t at = first_break(chunk.bytes, 0);
            lead =
                at == chunk.bytes.size() ? chunk.chars : utf8_char_count(chunk.bytes.substr(0, at));
        } else {
            const Node& node = static_cast<const Node&>(tree);
            for (std::size_t i = 0; i < node.count; ++i) {
                const std::size_t child = space_free_lead(*node.children[i], height - 1);
                lead += child;
                if (child < node.chars[i]) break;
            }
        }
        if (lead < unmeasured_lead) {
            tree.space_free_lead.store(static_cast<std::uint32_t>(lead), std::memory_order_relaxed);
        }
        return lead;
    }

    // The Blanks bits of a subtree (`height` as for balance).
    [[nodiscard]] static std::uint8_t blanks(const Subtree& tree, std::size_t height) noexcept {
        const std::uint8_t known = tree.blanks.load(std::memory_order_relaxed);
        if (known != unmeasured_blanks) return known;
        std::uint8_t bits = 0;
        if (height == 0) {
            const std::string_view bytes = static_cast<const Chunk&>(tree).bytes;
            bool white = true;  // the line so far
            for (std::size_t at = 0; at < bytes.size();) {
                if (bytes[at] == '\n') {
                    if ((bits & Blanks::feed) == 0) {
                        if (white) bits |= Blanks::white_lead;
                    } else if (white) {
                        bits |= Blanks::inner;
                    }
                    bits |= Blanks::feed;
                    white = true;
                    ++at;
                    continue;
                }
                const std::size_t length = white ? white_at(bytes, at) : 0;
                if (length == 0) {
                    white = false;
                    // The rest of a line that is not blank: on to its line feed.
                    const auto feed = bytes.find('\n', at);
                    at = feed == std::string_view::npos ? bytes.size() : feed;
                    continue;
                }
                at += length;
            }
            if (white)
                bits |= (bits & Blanks::feed) != 0 ? Blanks::white_trail
                                                   : Blanks::white_lead | Blanks::white_trail;
        } else {
            const Node& node = static_cast<const Node&>(tree);
            bool white = true;  // the line that runs into the next child, so far
            for (std::size_t i = 0; i < node.count; ++i) {
                const std::uint8_t child = blanks(*node.children[i], height - 1);
                const bool lead = (child & Blanks::white_lead) != 0;
                if ((child & Blanks::feed) == 0) {
                    white = white && lead;
                    continue;
                }
                if ((bits & Blanks::feed) == 0) {
                    if (white && lead) bits |= Blanks::white_lead;
                } else if (white && lead) {
                    bits |= Blanks::inner;
                }
                bits |= Blanks::feed | (child & Blanks::inner);
                white = (child & Blanks::white_trail) != 0;
            }
            if (white)
                bits |= (bits & Blanks::feed) != 0 ? Blanks::white_trail
                                                   : Blanks::white_lead | Blanks::white_trail;
        }
        tree.blanks.store(bits, std::memory_order_relaxed);
        return bits;
    }

    // A walk for a blank line, forward or back, over whole parts while they hold none: `white`
    // tells whether the line being walked holds only white space so far (on the side walked), and
    // `line` is its number.
    struct BlankWalk {
        bool white = true;
        std::size_t line = 0;
    };
    // Forward through the bytes [from, end) of a chunk; the blank line's number when one ends here.
    [[nodiscard]] static std::optional<std::size_t> blank_forward(std::string_view bytes,
                                                                  std::size_t from,
                                                                  BlankWalk& walk) noexcept {
        for (std::size_t at = from; at < bytes.size();) {
            if (bytes[at] == '\n') {
                if (walk.white) return walk.line;
                walk.white = true;
                ++walk.line;
                ++at;
                continue;
            }
            const std::size_t length = walk.white ? white_at(bytes, at) : 0;
            if (length == 0) {
                walk.white = false;
                const auto feed = bytes.find('\n', at);
                at = feed == std::string_view::npos ? bytes.size() : feed;
                continue;
            }
            at += length;
        }
        return std::nullopt;
    }
    // Back through the bytes [0, to) of a chunk.
    [[nodiscard]] static std::optional<std::size_t> blank_back(std::string_view bytes,
                                                               std::size_t to,
                                                               BlankWalk& walk) noexcept {
        for (std::size_t at = to; at > 0;) {
            if (bytes[at - 1] == '\n') {
                if (walk.white) return walk.line;
                walk.white = true;
                --walk.line;
                --at;
                continue;
            }
            std::size_t start = at - 1;
            while (start > 0 && is_continuation(bytes[start])) --start;
            if (walk.white && white_at(bytes, start) == 0) walk.white = false;
            if (!walk.white) {
                const auto feed = bytes.rfind('\n', start);
                at = feed == std::string_view::npos ? 0 : feed + 1;
                continue;
            }
            at = start;
        }
        return std::nullopt;
    }
    // Over a whole subtree, forward or back, descending only into parts that hold the answer.
    [[nodiscard]] static std::optional<std::size_t> blank_in(const Subtree& tree,
                                                             std::size_t height, bool forward,
                                                             BlankWalk& walk) noexcept {
        const std::uint8_t bits = blanks(tree, height);
        const bool near_white = (bits & (forward ? Blanks::white_lead : Blanks::white_trail)) != 0;
        const bool far_white = (bits & (forward ? Blanks::white_trail : Blanks::white_lead)) != 0;
        if ((bits & Blanks::feed) == 0) {
            walk.white = walk.white && near_white;
            return std::nullopt;
        }
        // The line walked so far ends at the part's first (last) line feed.
        if (walk.white && near_white) return walk.line;
        if ((bits & Blanks::inner) == 0) {
            const std::size_t feeds = height == 0 ? static_cast<const Chunk&>(tree).feed_count
                                                  : total_feeds(static_cast<const Node&>(tree));
            walk.line = forward ? walk.line + feeds : walk.line - feeds;
            walk.white = far_white;
            return std::nullopt;
        }
        if (height == 0) {
            const std::string_view bytes = static_cast<const Chunk&>(tree).bytes;
            return forward ? blank_forward(bytes, 0, walk) : blank_back(bytes, bytes.size(), walk);
        }
        const Node& node = static_cast<const Node&>(tree);
        for (std::size_t k = 0; k < node.count; ++k) {
            const std::size_t i = forward ? k : node.count - 1 - k;
            if (const auto found = blank_in(*node.children[i], height - 1, forward, walk)) {
                return found;
            }
        }
        return std::nullopt;  // cannot happen: `inner` said one was here
    }
    [[nodiscard]] static std::size_t total_feeds(const Node& node) noexcept {
        std::size_t feeds = 0;
        for (std::size_t i = 0; i < node.count; ++i) feeds += node.line_feeds[i];
        return feeds;
    }

    // For a run that reached the end of the chunk `at` stands on: the characters it goes on for
    // over the parts after that chunk, while `lead(part, height)` (what a part starts with of
    // the run, all of it when the run goes through) takes them whole, and into the first it ends
    // in.
    template <class Lead>
    [[nodiscard]] static std::size_t run_after(const Leaves& at, Lead lead) noexcept {
        std::size_t run = 0;
        for (std::size_t level = 0; level < at.height_; ++level) {
            const Node& node = *at.node_[level];
            for (std::size_t i = at.slot_[level] + 1u; i < node.count; ++i) {
                const std::size_t part = lead(*node.children[i], level);
                run += part;
                if (part < node.chars[i]) return run;
            }
        }
        return run;
    }

    // The word characters from byte `from` of a chunk's bytes on, up to the first other one or
    // the end: how many, and where they end.
    struct Run {
        std::size_t chars = 0;
        std::size_t end = 0;  // a byte offset
    };
    [[nodiscard]] static Run word_run_after(std::string_view bytes, std::size_t from) noexcept {
        Run run{0, from};
        while (run.end < bytes.size()) {
#if defined(__SSE2__)
            if (run.end + 16 <= bytes.size()) {
                const auto n = static_cast<std::size_t>(
                    std::countr_one(ascii_word_bits(bytes.data() + run.end)));
                run.end += n;
                run.chars += n;
                if (n == 16) continue;  // else the next byte is no ASCII word byte
            }
#endif
            const auto byte = static_cast<unsigned char>(bytes[run.end]);
            if (byte < 0x80) {
                if (!is_word_char(byte)) break;
                ++run.end;
            } else {
                const Decoded d = decode_utf8(bytes.substr(run.end));
                if (!is_word_char(d.ch)) break;
                run.end += d.length;
            }
            ++run.chars;
        }
        return run;
    }
    // The same backwards from byte `to`: how many word characters end there, and where they
    // start.
    [[nodiscard]] static Run word_run_before(std::string_view bytes, std::size_t to) noexcept {
        Run run{0, to};
        while (run.end > 0) {
#if defined(__SSE2__)
            if (run.end >= 16) {
                // The bytes nearest `end` are the mask's highest bits.
                const unsigned mask = ascii_word_bits(bytes.data() + run.end - 16) << 16;
                const auto n = static_cast<std::size_t>(std::countl_one(mask));
                run.end -= n;
                run.chars += n;
                if (n == 16) continue;
                if (run.end == 0) break;
            }
#endif
            std::size_t start = run.end - 1;
            while (start > 0 && is_continuation(bytes[start])) --start;
            const auto byte = static_cast<unsigned char>(bytes[start]);
            const char32_t ch =
                byte < 0x80 ? byte : decode_utf8(bytes.substr(start, run.end - start)).ch;
            if (!is_word_char(ch)) break;
            run.end = start;
            ++run.chars;
        }
        return run;
    }

    // The partner of the opening bracket of `kind` that stands `depth` unmatched ones back, in
    // or after the subtree (of the given height) that starts at character `position`; the
    // subtree's balance says it holds the partner. Cost: O(log n) plus one chunk's bytes.
    [[nodiscard]] static std::size_t closing_in(const Subtree* tree, std::size_t height,
                                                std::size_t depth, std::size_t position,
                                                std::size_t kind) noexcept {
        for (; height > 0; --height) {
            const Node& node = static_cast<const Node&>(*tree);
            std::size_t i = 0;
            for (; i + 1 < node.count; ++i) {
                const Balance b = balance(*node.children[i], height - 1, kind);
                if (b.closes >= depth) break;
                depth = depth - b.closes + b.opens;
                position += node.chars[i];
            }
            tree = node.children[i].get();
        }
        const std::optional<std::size_t> found =
            closing_in(static_cast<const Chunk*>(tree)->bytes, 0, depth, position, kind);
        assert(found && "a balance said the subtree holds the partner");
        return found.value_or(position);
    }

    // The bytes from `from` on, which start at character `position`, read for the partner as
    // above; `depth` and `position` are left as they stand past the bytes when it is not there.
    [[nodiscard]] static std::optional<std::size_t> closing_in(std::string_view bytes,
                                                               std::size_t from, std::size_t& depth,
                                                               std::size_t& position,
                                                               std::size_t kind) noexcept {
        const BracketKind brackets = bracket_kinds[kind];
        for (std::size_t b = from; b < bytes.size(); ++b) {
            if (bytes[b] == brackets.open) {
                ++depth;
            } else if (bytes[b] == brackets.close && --depth == 0) {
                return position;
            }
            if ((static_cast<unsigned char>(bytes[b]) & 0xC0u) != 0x80u) ++position;
        }
        return std::nullopt;
    }

    // As closing_in, leftwards: the partner of a closing bracket, in a subtree that ends at
    // character `end`.
    [[nodiscard]] static std::size_t opening_in(const Subtree* tree, std::size_t height,
                                                std::size_t depth, std::size_t end,
                                                std::size_t kind) noexcept {
        for (; height > 0; --height) {
            const Node& node = static_cast<const Node&>(*tree);
            std::size_t i = node.count - 1u;
            for (; i > 0; --i) {
                const Balance b = balance(*node.children[i], height - 1, kind);
                if (b.opens >= depth) break;
                depth = depth - b.opens + b.closes;
                end -= node.chars[i];
            }
            tree = node.children[i].get();
        }
        const std::string_view bytes = static_cast<const Chunk*>(tree)->bytes;
        const std::optional<std::size_t> found = opening_in(bytes, bytes.size(), depth, end, kind);
        assert(found && "a balance said the subtree holds the partner");
        return found.value_or(end);
    }

    // As closing_in, leftwards over the bytes before `to`, which end at character `end`.
    [[nodiscard]] static std::optional<std::size_t> opening_in(std::string_view bytes,
                                                               std::size_t to, std::size_t& depth,
                                                               std::size_t& end,
                                                               std::size_t kind) noexcept {
        const BracketKind brackets = bracket_kinds[kind];
        for (std::size_t b = to; b-- > 0;) {
            if ((static_cast<unsigned char>(bytes[b]) & 0xC0u) == 0x80u) continue;
            --end;
            if (bytes[b] == brackets.close) {
                ++depth;
            } else if (bytes[b] == brackets.open && --depth == 0) {
                return end;
            }
        }
        return std::nullopt;
    }

    static void add(Totals& to, const Totals& more) noexcept {
        to.bytes += more.bytes;
        to.chars += more.chars;
        to.line_feeds += more.line_feeds;
    }

    static void subtract(Totals& from, const Totals& less) noexcept {
        from.bytes -= less.bytes;
        from.chars -= less.chars;
        from.line_feeds -= less.line_feeds;
    }

    [[nodiscard]] static bool same(const Totals& a, const Totals& b) noexcept {
        return a.bytes == b.bytes && a.chars == b.chars && a.line_feeds == b.line_feeds;
    }

    [[nodiscard]] static const Node& node_of(const Slot& slot) noexcept {
        return static_cast<const Node&>(*slot.tree);
    }

    static void append_children(const Node& node, std::vector<Slot>& out) {
        for (std::size_t i = 0; i < node.count; ++i)
            out.push_back(Slot{node.totals(i), node.children[i]});
    }

    // A node of the given height over 1 to max_children slots one level lower.
    // Takes the slots' trees: every caller builds the slots for the node and drops them after,
    // and a shared pointer moved costs no count up and down.
    [[nodiscard]] static Slot make_node(std::size_t height, std::span<Slot> slots) {
        assert(!slots.empty() && slots.size() <= max_children);
        auto node = std::make_shared<Node>();
        node->height = narrow8(height);
        node->count = narrow8(slots.size());
        Totals sum;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            node->bytes[i] = slots[i].totals.bytes;
            node->chars[i] = slots[i].totals.chars;
            node->line_feeds[i] = slots[i].totals.line_feeds;
            node->children[i] = std::move(slots[i].tree);
            add(sum, slots[i].totals);
        }
        return Slot{sum, std::move(node)};
    }

    // Nodes of the given height over the slots, in order: one node when there are at most
    // `limit`, otherwise nodes of about fill_children each, sized evenly (never underfull).
    [[nodiscard]] static std::vector<Slot> group(std::size_t height, std::span<Slot> slots,
                                                 std::size_t limit) {
        std::vector<Slot> out;
        const std::size_t n = slots.size();
        if (n == 0) return out;
        if (n <= limit) {
            out.push_back(make_node(height, slots));
            return out;
        }
        const std::size_t parts = (n + fill_children - 1) / fill_children;
        out.reserve(parts);
        std::size_t begin = 0;
        for (std::size_t i = 1; i <= parts; ++i) {
            const std::size_t end = n / parts * i + n % parts * i / parts;
            out.push_back(make_node(height, slots.subspan(begin, end - begin)));
            begin = end;
        }
        return out;
    }

    // Appends the chunks of `tree` (of the given height, with these totals) in order.
    static void leaves(const std::shared_ptr<const Subtree>& tree, std::size_t height,
                       const Totals& totals, std::vector<Slot>& out) {
        if (height == 0) {
            out.push_back(Slot{totals, tree});
            return;
        }
        const Node& node = static_cast<const Node&>(*tree);
        for (std::size_t i = 0; i < node.count; ++i)
            leaves(node.children[i], height - 1, node.totals(i), out);
    }

    // The root over one level of slots at the given height (0: chunks): grouped level by level
    // until one node is left, then a root with a single child above the chunks gives way to it.
    static void set_root(TextLine& text, std::vector<Slot> level, std::size_t height,
                         std::size_t limit) {
        while (level.size() > 1 || (height == 0 && !level.empty())) {
            level = group(height + 1, level, limit);
            ++height;
        }
        if (level.empty()) {
            text.root_.reset();
            text.totals_ = Totals{};
            return;
        }
        auto root = std::static_pointer_cast<const Node>(std::move(level.front().tree));
        while (root->height > 1 && root->count == 1)
            root = std::static_pointer_cast<const Node>(root->children[0]);
        text.root_ = std::move(root);
        text.totals_ = level.front().totals;
    }

    // Merges the node at `at` with a neighbour while it is underfull (and has one), for every
    // at in lo..hi; the rest of the list is known to be full enough.
    static void repair(std::vector<Slot>& list, std::size_t child_height, std::size_t lo,
                       std::size_t hi) {
        if (child_height == 0) return;  // chunk sizes are kept by the edit itself
        std::size_t at = lo;
        while (at < hi && list.size() > 1) {
            if (node_of(list[at]).count >= min_children) {
                ++at;
                continue;
            }
            const std::size_t left = at + 1 < list.size() ? at : at - 1;
            std::vector<Slot> merged = merge(list[left], list[left + 1], child_height);
            const std::size_t made = merged.size();
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(left) + 1);
            list[left] = std::move(merged[0]);
            if (made == 2)
                list.insert(list.begin() + static_cast<std::ptrdiff_t>(left) + 1,
                            std::move(merged[1]));
            hi = std::max(left + made, hi + made - 2);
            at = left;
        }
    }

    // The children of two neighbouring nodes as one node, or two when they do not fit in one.
    // An underfull node may hold a single underfull child (and so on down): those meet the
    // other node's children at the seam and are repaired there.
    [[nodiscard]] static std::vector<Slot> merge(const Slot& left, const Slot& right,
                                                 std::size_t height) {
        const Node& l = node_of(left);
        const Node& r = node_of(right);
        std::vector<Slot> children;
        children.reserve(std::size_t{l.count} + r.count);
        append_children(l, children);
        append_children(r, children);
        repair(children, height - 1, l.count - 1, std::size_t{l.count} + 1);
        return group(height, children, max_children);
    }

    // Node without the chunks covering characters a..b (a < b, both on chunk boundaries,
    // relative to the node): nothing when none is left. The node may come out underfull, and
    // with a single child, itself possibly underfull; everything else in it is full enough.
    // Subtrees inside a..b are dropped without being visited.
    [[nodiscard]] static std::optional<Slot> remove(const Node& node, std::size_t a,
                                                    std::size_t b) {
        std::vector<Slot> list;
        list.reserve(node.count);
        std::size_t lo = max_children;
        std::size_t hi = 0;
        std::size_t start = 0;
        for (std::size_t i = 0; i < node.count; ++i) {
            const std::size_t end = start + node.chars[i];
            if (end <= a || start >= b) {
                list.push_back(Slot{node.totals(i), node.children[i]});
            } else if (start < a || b < end) {
                // Cut by a or b: only a node can be, as both lie on chunk boundaries.
                std::optional<Slot> rest =
                    remove(node.node(i), std::max(a, start) - start, std::min(b, end) - start);
                if (rest) {
                    lo = std::min(lo, list.size());
                    list.push_back(std::move(*rest));
                    hi = list.size();
                }
            }
            start = end;
        }
        if (list.empty()) return std::nullopt;
        if (lo < hi) repair(list, node.height - 1, lo, hi);
        return make_node(node.height, list);
    }

    // Replaces the chunks covering characters a..b (chunk boundaries, relative to the node; a
    // == b inserts) with fresh, copying the path to them; out gets what replaces the node: one
    // node, or more when it overflowed. False, having changed nothing, when those chunks lie
    // under more than one node of height 1 or that node would become underfull: the general
    // path (remove, then insert) handles it.
    [[nodiscard]] static bool splice(const Node& node, std::size_t a, std::size_t b,
                                     std::span<const Slot> fresh, bool is_root,
                                     std::vector<Slot>& out) {
        std::vector<Slot> list;
        list.reserve(node.count + fresh.size());
        std::size_t start = 0;
        std::size_t i = 0;
        if (node.height == 1) {
            for (; i < node.count && start + node.chars[i] <= a; ++i) {
                list.push_back(Slot{node.totals(i), node.children[i]});
                start += node.chars[i];
            }
            for (; i < node.count && start < b; ++i) start += node.chars[i];
            if (start != b) return false;
            list.insert(list.end(), fresh.begin(), fresh.end());
            for (; i < node.count; ++i) list.push_back(Slot{node.totals(i), node.children[i]});
            if (!is_root && list.size() < min_children) return false;
        } else {
            // The child holding a..b; an insertion on a boundary goes to the end of the first.
            for (; i + 1 < node.count; ++i) {
                const std::size_t end = start + node.chars[i];
                if (a < end || (a == b && a == end)) break;
                start = end;
            }
            if (b > start + node.chars[i]) return false;
            std::vector<Slot> inner;
            if (!splice(node.node(i), a - start, b - start, fresh, false, inner)) return false;
            for (std::size_t k = 0; k < i; ++k)
                list.push_back(Slot{node.totals(k), node.children[k]});
            std::move(inner.begin(), inner.end(), std::back_inserter(list));
            for (std::size_t k = i + 1; k < node.count; ++k)
                list.push_back(Slot{node.totals(k), node.children[k]});
        }
        out = group(node.height, list, max_children);
        return true;
    }

    struct Found {
        const Chunk* chunk;
        Totals before;  // of the text before the chunk
        std::size_t local;
    };

    // The chunk holding unit `at` of the count `field` (characters or line feeds), descending
    // through the children's totals of that count.
    using Count = std::array<std::size_t, max_children> Node::*;
    template <Count field>
    [[nodiscard]] static Found find(const Node* node, std::size_t at) noexcept {
        Totals before;
        for (;;) {
            std::size_t i = 0;
            for (; i + 1 < node->count && at >= (node->*field)[i]; ++i) {
                at -= (node->*field)[i];
                add(before, node->totals(i));
            }
            if (node->height == 1) return Found{&node->chunk(i), before, at};
            node = &node->node(i);
        }
    }

    // The chunk holding character pos (the last one for pos >= the node's characters).
    [[nodiscard]] static Found find_char(const Node* node, std::size_t pos) noexcept {
        return find<&Node::chars>(node, pos);
    }

    // The chunk holding line feed k. Requires: k < the node's line feeds.
    [[nodiscard]] static Found find_line_feed(const Node* node, std::size_t k) noexcept {
        return find<&Node::line_feeds>(node, k);
    }

    [[nodiscard]] static std::optional<std::string> check_chunk(const Chunk& chunk, bool alone) {
        if (chunk.bytes.empty()) return "empty";
        if (chunk.bytes.size() > max_chunk_bytes) return "too long";
        if (!alone && chunk.bytes.size() < min_chunk_bytes) return "too short";
        if (!is_valid_utf8(chunk.bytes)) return "not valid UTF-8 (or splits a character)";
        if (chunk.chars != utf8_char_count(chunk.bytes)) return "character count is wrong";
        const bool ascii = chunk.chars == chunk.bytes.size();
        const std::span<const std::uint16_t> marks = chunk.marks();
        if (ascii != marks.empty()) return "marks present iff not ASCII: broken";
        if (!ascii && marks.size() != (chunk.chars + mark_chars - 1) / mark_chars)
            return "one mark per 64 characters: broken";
        std::vector<std::uint16_t> feeds;
        std::size_t byte = 0;
        for (std::size_t local = 0; local < chunk.chars; ++local) {
            if (!ascii && local % mark_chars == 0 && marks[local / mark_chars] != byte)
                return "mark of character " + std::to_string(local) + " is wrong";
            if (chunk.byte_of(local) != byte)
                return "byte of character " + std::to_string(local) + " is wrong";
            if (chunk.bytes[byte] == '\n') {
                if (chunk.line_feed_byte(feeds.size()) != byte)
                    return "byte of a line feed is wrong";
                feeds.push_back(narrow16(local));
            }
            byte += lead_length(chunk.bytes[byte]);
        }
        if (!std::ranges::equal(feeds, chunk.line_feeds()))
            return "line feeds do not match the text";
        return std::nullopt;
    }

    // Checks the subtree and adds its totals to `sum`; `at` names it in the description.
    [[nodiscard]] static std::optional<std::string> check(const Node& node, bool is_root,
                                                          bool alone, const std::string& at,
                                                          Totals& sum) {
        if (node.count == 0 || node.count > max_children) return at + "child count out of range";
        if (!is_root && node.count < min_children) return at + "underfull";
        if (is_root && node.height > 1 && node.count < 2)
            return at + "a root above the chunks with a single child";
        for (std::size_t i = 0; i < node.count; ++i) {
            const std::string child_at = at + "/" + std::to_string(i);
            if (node.children[i] == nullptr) return child_at + ": missing";
            Totals totals;
            if (node.height == 1) {
                const Chunk& chunk = node.chunk(i);
                if (auto broken = check_chunk(chunk, alone)) return child_at + ": " + *broken;
                totals = chunk.totals();
            } else {
                const Node& child = node.node(i);
                if (child.height + 1 != node.height)
                    return child_at +
                           ": height does not step down by one (chunks at unequal depth)";
                if (auto broken = check(child, false, alone, child_at, totals)) return broken;
            }
            if (!same(totals, node.totals(i))) return child_at + ": totals beside it are wrong";
            add(sum, totals);
        }
        for (std::size_t i = node.count; i < max_children; ++i) {
            if (node.children[i] != nullptr) return at + ": a child past the count";
        }
        return std::nullopt;
    }
};

// --- Leaves ---

TextLine::Leaves::Leaves(const TextLine& text, std::size_t pos, bool ends_before) {
    assert(text.root_ != nullptr);
    const Node* node = text.root_.get();
    height_ = node->height;
    for (std::size_t level = height_; level-- > 0;) {
        std::size_t i = 0;
        for (; i + 1 < node->count; ++i) {
            const std::size_t chars = node->chars[i];
            if (pos < chars || (ends_before && pos == chars)) break;
            pos -= chars;
            Tree::add(before_, node->totals(i));
        }
        node_[level] = node;
        slot_[level] = narrow8(i);
        if (level > 0) node = &node->node(i);
    }
    load_chunk();
}

TextLine::Leaves TextLine::Leaves::at_line_feed(const TextLine& text, std::size_t k,
                                                std::size_t& local) {
    assert(k < text.totals_.line_feeds);
    Leaves leaves;
    const Node* node = text.root_.get();
    leaves.height_ = node->height;
    for (std::size_t level = leaves.height_; level-- > 0;) {
        std::size_t i = 0;
        for (; i + 1 < node->count && k >= node->line_feeds[i]; ++i) {
            k -= node->line_feeds[i];
            Tree::add(leaves.before_, node->totals(i));
        }
        leaves.node_[level] = node;
        leaves.slot_[level] = narrow8(i);
        if (level > 0) node = &node->node(i);
    }
    leaves.load_chunk();
    local = k;
    return leaves;
}

void TextLine::Leaves::load_chunk() noexcept {
    chunk_ = &node_[0]->chunk(slot_[0]);
    bytes_ = chunk_->bytes;
    chars_ = chunk_->chars;
    line_feeds_ = chunk_->line_feeds();
}

void TextLine::Leaves::descend_from(std::size_t level, bool to_last) noexcept {
    while (level > 0) {
        const Node* child = &node_[level]->node(slot_[level]);
        --level;
        node_[level] = child;
        slot_[level] = narrow8(to_last ? child->count - 1u : 0u);
    }
    load_chunk();
}

bool TextLine::Leaves::next() noexcept {
    if (chunk_ == nullptr) return false;
    std::size_t level = 0;
    while (level < height_ && slot_[level] + 1u >= node_[level]->count) ++level;
    if (level == height_) return false;
    Tree::add(before_, chunk_->totals());
    ++slot_[level];
    descend_from(level, false);
    return true;
}

bool TextLine::Leaves::prev() noexcept {
    if (chunk_ == nullptr) return false;
    std::size_t level = 0;
    while (level < height_ && slot_[level] == 0) ++level;
    if (level == height_) return false;
    --slot_[level];
    descend_from(level, true);
    Tree::subtract(before_, chunk_->totals());
    return true;
}

std::size_t TextLine::Leaves::byte_of(std::size_t local) const noexcept {
    return chunk_->byte_of(local);
}

std::size_t TextLine::Leaves::line_feed_byte(std::size_t k) const noexcept {
    return chunk_->line_feed_byte(k);
}

std::size_t TextLine::Leaves::line_feed_byte_from(std::size_t k, std::size_t from) const noexcept {
    return chunk_->line_feed_byte_from(k, from);
}

// --- CharCursor ---

CharCursor::CharCursor(const TextLine& text, std::size_t pos)
    : text_(&text), pos_(std::min(pos, text.char_count())) {
    if (text.root_ != nullptr) byte_ = text.locate(pos_, leaves_);
}

bool CharCursor::at_end() const noexcept { return pos_ >= text_->char_count(); }

char32_t CharCursor::get() const {
    assert(!at_end());
    if (at_end()) return 0;
    const std::string_view bytes = leaves_.bytes();
    const char byte = bytes[byte_];
    if (static_cast<unsigned char>(byte) < 0x80) return static_cast<char32_t>(byte);
    return decode_utf8(bytes.substr(byte_)).ch;
}

char32_t CharCursor::get_before() const {
    assert(!at_start());
    if (at_start()) return 0;
    const auto last_of = [](std::string_view bytes, std::size_t end) {
        std::size_t start = end - 1;
        while (is_continuation(bytes[start])) --start;
        return decode_utf8(bytes.substr(start)).ch;
    };
    if (byte_ > 0) return last_of(leaves_.bytes(), byte_);
    // At the start of a chunk the character before ends the previous chunk, reached on a copy
    // of the path down: hundreds of bytes, which a step within the chunk need not copy.
    TextLine::Leaves before = leaves_;
    (void)before.prev();  // there is one: pos_ > 0
    return last_of(before.bytes(), before.bytes().size());
}

void CharCursor::next() {
    if (at_end()) return;
    byte_ += lead_length(leaves_.bytes()[byte_]);
    ++pos_;
    // After the last chunk there is no next: the cursor stays at its end.
    if (byte_ == leaves_.bytes().size() && leaves_.next()) byte_ = 0;
}

void CharCursor::prev() {
    if (at_start()) return;
    if (byte_ == 0) {
        (void)leaves_.prev();  // there is one: pos_ > 0
        byte_ = leaves_.bytes().size();
    }
    const std::string_view bytes = leaves_.bytes();
    --byte_;
    while (is_continuation(bytes[byte_])) --byte_;
    --pos_;
}

// --- TextLine ---

TextLine TextLine::from_string(std::string text) {
    TextLine line;
    std::string clean = is_valid_utf8(text) ? std::move(text) : sanitize_utf8(text);
    std::vector<Slot> chunks;
    chunks.reserve(clean.size() / fill_chunk_bytes + 1);
    Chunk::split(clean, chunks);
    Tree::set_root(line, std::move(chunks), 0, fill_children);
    return line;
}

// --- TextLine::Builder ---

TextLine::Builder::Builder() = default;
TextLine::Builder::Builder(Builder&&) noexcept = default;
TextLine::Builder& TextLine::Builder::operator=(Builder&&) noexcept = default;
TextLine::Builder::~Builder() = default;

bool TextLine::Builder::append(std::string_view bytes) {
    while (valid_ && !bytes.empty()) {
        const std::span<char> out = room(bytes.size());
        const std::size_t n = std::min(out.size(), bytes.size());
        std::memcpy(out.data(), bytes.data(), n);
        bytes.remove_prefix(n);
        if (!filled(n)) return false;
    }
    return valid_;
}

std::span<char> TextLine::Builder::room(std::size_t want) {
    want = std::max<std::size_t>(want, 1);
    if (limit_ == end_) {
        // The bytes not yet in a chunk (less than one) move along, so that every chunk lies
        // whole in one mapping. Small texts take small mappings; a large one ends in mappings
        // of 64 MiB.
        constexpr std::size_t least = std::size_t{1} << 20;
        constexpr std::size_t most = std::size_t{64} << 20;
        const auto waiting = static_cast<std::size_t>(end_ - start_);
        mapping_bytes_ = std::max(waiting + want, std::clamp(mapping_bytes_ * 2, least, most));
        std::shared_ptr<Mapping> mapping = Mapping::make(mapping_bytes_);
        if (mapping == nullptr) throw std::bad_alloc();  // as any allocation that fails
        char* const data = mapping->data();
        if (waiting > 0) std::memcpy(data, start_, waiting);
        release_rest(start_, limit_);  // the bytes waiting there were moved along
        start_ = data;
        end_ = data + waiting;
        limit_ = data + mapping_bytes_;
        mapping_ = std::move(mapping);
    }
    return {end_, std::min(want, static_cast<std::size_t>(limit_ - end_))};
}

bool TextLine::Builder::filled(std::size_t n) {
    assert(n <= static_cast<std::size_t>(limit_ - end_));
    if (!valid_) return false;
    end_ += n;
    // At most three: a fourth continuation byte stays, and its chunk is refused.
    while (leading_ && start_ < end_) {
        if (lead_.size() == 3 || !is_continuation(*start_)) {
            leading_ = false;
        } else {
            lead_ += *start_++;
        }
    }
    // A chunk is cut only once the byte after its end is known, so the cut can be moved back to
    // a character start: at most three steps in valid text. Cut this way, the text is valid
    // exactly when every chunk is.
    while (static_cast<std::size_t>(end_ - start_) > fill_chunk_bytes) {
        std::size_t cut = fill_chunk_bytes;
        while (cut > fill_chunk_bytes - 3 && is_continuation(start_[cut])) --cut;
        if (!seal(std::string_view(start_, cut))) return false;
        start_ += cut;
    }
    return true;
}

bool TextLine::Builder::seal(std::string_view bytes) {
    std::shared_ptr<const Chunk> chunk = Chunk::make_in(bytes, mapping_, true);
    if (chunk == nullptr) {
        valid_ = false;
        chunks_.clear();
        return false;
    }
    const Totals totals = chunk->totals();
    chunks_.push_back(Slot{totals, std::move(chunk)});
    return true;
}

void TextLine::Builder::release_rest(const char* used_end, const char* limit) noexcept {
    if (limit == nullptr) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t from =
        (reinterpret_cast<std::uintptr_t>(used_end) + page - 1) & ~(page - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(limit);
    // Only advice: pages that stay are merely wasted.
    if (from < to) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

TextLine::Builder TextLine::Builder::continuing() {
    Builder builder;
    builder.leading_ = true;
    return builder;
}

bool TextLine::Builder::append(Builder&& later) {
    if (!valid_ || !later.valid_) {
        valid_ = false;
        chunks_.clear();
        return false;
    }
    // The character cut in two is whole again.
    if (!append(later.lead_)) return false;
    const std::string_view waiting(start_, static_cast<std::size_t>(end_ - start_));
    if (later.chunks_.empty() || (chunks_.empty() && waiting.size() < min_chunk_bytes)) {
        // Too little here to stand as a chunk beside later's, or too little there to end the
        // character cut at the end of these bytes (which a part after later may end): later's
        // bytes come over one by one.
        bool fine = true;
        for (const Slot& slot : later.chunks_) {
            fine = fine && append(static_cast<const Chunk&>(*slot.tree).bytes);
        }
        return fine && append(std::string_view(
                           later.start_, static_cast<std::size_t>(later.end_ - later.start_)));
    }
    if (waiting.size() >= min_chunk_bytes) {
        if (!seal(waiting)) return false;
    } else if (!waiting.empty()) {
        // Too short to stand beside other chunks: shared out with the last one.
        if (!is_valid_utf8(waiting)) {
            valid_ = false;
            chunks_.clear();
            return false;
        }
        std::string joined(static_cast<const Chunk&>(*chunks_.back().tree).bytes);
        joined += waiting;
        chunks_.pop_back();
        Chunk::split(joined, chunks_);
    }
    // Later's chunks follow as they are, and its bytes still waiting go on waiting here.
    chunks_.reserve(chunks_.size() + later.chunks_.size());
    std::move(later.chunks_.begin(), later.chunks_.end(), std::back_inserter(chunks_));
    release_rest(end_, limit_);
    mapping_ = std::move(later.mapping_);
    start_ = later.start_;
    end_ = later.end_;
    limit_ = later.limit_;
    mapping_bytes_ = later.mapping_bytes_;
    later = Builder();
    return true;
}

std::optional<TextLine> TextLine::Builder::finish() && {
    if (!valid_) return std::nullopt;
    const std::string_view waiting(start_, static_cast<std::size_t>(end_ - start_));
    if (!waiting.empty()) {
        if (waiting.size() >= min_chunk_bytes || chunks_.empty()) {
            if (!seal(waiting)) return std::nullopt;
        } else {
            if (!is_valid_utf8(waiting)) return std::nullopt;
            // Too short to stand beside other chunks: shared out with the last one.
            std::string joined(static_cast<const Chunk&>(*chunks_.back().tree).bytes);
            joined += waiting;
            chunks_.pop_back();
            Chunk::split(joined, chunks_);
        }
    }
    release_rest(end_, limit_);
    TextLine line;
    Tree::set_root(line, std::move(chunks_), 0, fill_children);
    return line;
}

std::size_t TextLine::locate(std::size_t pos, Leaves& at) const noexcept {
    at = Leaves(*this, pos, false);
    return at.byte_of(pos - at.before().chars);
}

std::size_t TextLine::byte_offset(std::size_t pos) const {
    if (pos >= totals_.chars) return totals_.bytes;
    Leaves at;
    const std::size_t byte = locate(pos, at);
    return at.before().bytes + byte;
}

std::pair<std::size_t, std::size_t> TextLine::word_around(std::size_t pos) const {
    pos = std::min(pos, totals_.chars);
    if (totals_.chars == 0) return {0, 0};
    std::size_t start = pos;
    std::size_t end = pos;
    // One descent: the chunk holding the character before pos (the first chunk for 0), which
    // also holds the one at pos unless pos is where it ends.
    Leaves at(*this, pos, true);
    std::size_t local = pos - at.before().chars;
    if (local > 0) {
        // Back to the run's start, then over the parts before the chunk while they are words
        // through and through.
        const Tree::Run run = Tree::word_run_before(at.bytes(), at.byte_of(local));
        start -= run.chars;
        for (std::size_t level = 0; run.chars == local && level < at.height_; ++level) {
            const Node& node = *at.node_[level];
            std::size_t i = at.slot_[level];
            for (; i-- > 0;) {
                const std::size_t trail = Tree::word_edges(*node.children[i], level).trail;
                start -= trail;
                if (trail < node.chars[i]) break;
            }
            if (i != static_cast<std::size_t>(-1)) break;
        }
    }
    if (pos == totals_.chars) return {start, end};
    if (local == at.chars()) {
        (void)at.next();  // pos < the text's end: there is a chunk after
        local = 0;
    }
    const Tree::Run run = Tree::word_run_after(at.bytes(), at.byte_of(local));
    end += run.chars;
    if (run.end == at.bytes().size()) {
        end += Tree::run_after(at, [](const Subtree& part, std::size_t height) {
            return Tree::word_edges(part, height).lead;
        });
    }
    return {start, end};
}

std::size_t TextLine::space_free_run(std::size_t pos) const {
    if (pos >= totals_.chars) return 0;
    Leaves at(*this, pos, false);
    const std::size_t from = at.byte_of(pos - at.before().chars);
    const std::string_view bytes = at.bytes();
    if (const std::size_t found = first_break(bytes, from); found < bytes.size()) {
        return utf8_char_count(bytes.substr(from, found - from));
    }
    // Over the parts after the chunk while they hold neither, and into the first that does.
    return at.before().chars + at.chars() - pos + Tree::run_after(at, Tree::space_free_lead);
}

std::optional<std::size_t> TextLine::next_blank_line(std::size_t line) const {
    if (line >= line_count()) return std::nullopt;
    if (totals_.chars == 0) return 0;
    const std::size_t pos = position_of(line, 0);
    Leaves at(*this, pos, false);
    Tree::BlankWalk walk{true, line};
    if (const auto found = Tree::blank_forward(
            at.bytes(), at.byte_of(std::min(pos - at.before().chars, at.chars())), walk)) {
        return found;
    }
    for (std::size_t level = 0; level < at.height_; ++level) {
        const Node& node = *at.node_[level];
        for (std::size_t i = at.slot_[level] + 1u; i < node.count; ++i) {
            if (const auto found = Tree::blank_in(*node.children[i], level, true, walk)) {
                return found;
            }
        }
    }
    // The last line ends at the text's end.
    if (walk.white) return walk.line;
    return std::nullopt;
}

std::optional<std::size_t> TextLine::previous_blank_line(std::size_t line) const {
    line = std::min(line, line_count() - 1);
    if (totals_.chars == 0) return 0;
    const std::size_t end = position_of(line, 0) + line_length(line);
    Leaves at(*this, end, true);
    Tree::BlankWalk walk{true, line};
    if (const auto found =
            Tree::blank_back(at.bytes(), at.byte_of(end - at.before().chars), walk)) {
        return found;
    }
    for (std::size_t level = 0; level < at.height_; ++level) {
        const Node& node = *at.node_[level];
        for (std::size_t i = at.slot_[level]; i-- > 0;) {
            if (const auto found = Tree::blank_in(*node.children[i], level, false, walk)) {
                return found;
            }
        }
    }
    // The first line starts at the text's start.
    if (walk.white) return walk.line;
    return std::nullopt;
}

bool TextLine::measure_parts(std::size_t chunk_budget, std::stop_token stop) const {
    if (!root_) return true;
    // The brackets first, all of them: a bracket typed with no partner after it reads what is
    // not measured yet, where the rest costs only rarer keys (in a word or a paragraph of
    // megabytes) their first time. Each pass takes from the one budget.
    return Tree::measure_all(*root_, root_->height, true, chunk_budget, stop) &&
           Tree::measure_all(*root_, root_->height, false, chunk_budget, stop);
}

std::optional<std::size_t> TextLine::bracket_partner(std::size_t index) const {
    if (index >= totals_.chars) return std::nullopt;
    Leaves at;
    const std::size_t byte = locate(index, at);
    const std::string_view bytes = at.bytes();
    std::size_t kind = 0;
    while (kind < bracket_kinds.size() && bytes[byte] != bracket_kinds[kind].open &&
           bytes[byte] != bracket_kinds[kind].close) {
        ++kind;
    }
    if (kind == bracket_kinds.size()) return std::nullopt;
    const BracketKind brackets = bracket_kinds[kind];
    std::size_t depth = 1;
    if (bytes[byte] == brackets.open) {
        // The rest of this chunk, then the parts after it, rising until one holds the partner.
        std::size_t position = index + 1;
        if (const auto found = Tree::closing_in(bytes, byte + 1, depth, position, kind)) {
            return found;
        }
        for (std::size_t level = 0; level < at.height_; ++level) {
            const Node& node = *at.node_[level];
            for (std::size_t i = at.slot_[level] + 1u; i < node.count; ++i) {
                const Balance b = Tree::balance(*node.children[i], level, kind);
                if (b.closes >= depth) {
                    return Tree::closing_in(node.children[i].get(), level, depth, position, kind);
                }
                depth = depth - b.closes + b.opens;
                position += node.chars[i];
            }
        }
        return std::nullopt;
    }
    std::size_t end = index;
    if (const auto found = Tree::opening_in(bytes, byte, depth, end, kind)) return found;
    for (std::size_t level = 0; level < at.height_; ++level) {
        const Node& node = *at.node_[level];
        for (std::size_t i = at.slot_[level]; i-- > 0;) {
            const Balance b = Tree::balance(*node.children[i], level, kind);
            if (b.opens >= depth) {
                return Tree::opening_in(node.children[i].get(), level, depth, end, kind);
            }
            depth = depth - b.opens + b.closes;
            end -= node.chars[i];
        }
    }
    return std::nullopt;
}

char32_t TextLine::char_at(std::size_t index) const {
    assert(index < totals_.chars);
    if (index >= totals_.chars) return 0;
    const Tree::Found at = Tree::find_char(root_.get(), index);
    const std::string_view bytes = at.chunk->bytes;
    const std::size_t byte = at.chunk->byte_of(at.local);
    if (static_cast<unsigned char>(bytes[byte]) < 0x80) return static_cast<char32_t>(bytes[byte]);
    return decode_utf8(bytes.substr(byte)).ch;
}

std::uint64_t TextLine::Stamp::next() noexcept {
    // One counter for the whole process, not one per text: undo swaps older copies of a text
    // back in, so a stamp must never be handed out twice, whichever text asks.
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::size_t TextLine::insert(std::size_t pos, std::string_view text) {
    return replace_range(pos, pos, text);
}

void TextLine::remove_range(std::size_t start, std::size_t end) {
    (void)replace_range(start, end, {});  // nothing inserted, nothing to count
}

std::size_t TextLine::replace_range(std::size_t start, std::size_t end, std::string_view text) {
    assert(start <= end && end <= totals_.chars);
    if (start > end || end > totals_.chars) return 0;
    std::string clean;
    if (!is_valid_utf8(text)) {
        clean = sanitize_utf8(text);
        text = clean;
    }
    if (start == end && text.empty()) return 0;
    const std::uint64_t from = revision_.value;
    revision_.value = Stamp::next();
    const std::size_t added = utf8_char_count(text);
    remember_edit(from, Change{start, end, start + added});
    if (root_ == nullptr) {
        std::vector<Slot> chunks;
        Chunk::split_edited(text, chunks, true);
        Tree::set_root(*this, std::move(chunks), 0, fill_children);
        return added;
    }

    // The chunks holding the edit: an insertion on a chunk boundary extends the chunk before
    // it (typing at its end); a removal starts in the chunk holding its first character.
    Leaves head(*this, start, start == end);
    Leaves tail = start == end ? head : Leaves(*this, end, true);
    const std::size_t head_bytes = head.byte_of(start - head.before().chars);
    const std::size_t tail_byte = tail.byte_of(end - tail.before().chars);
    // Typing at the end of a chunk with room after it: the chunk grows into its room.
    if (start == end && head_bytes == head.bytes().size()) {
        if (std::shared_ptr<const Chunk> grown = head.chunk_->grown(text)) {
            const std::size_t first = head.before().chars;
            std::vector<Slot> fresh;
            const Totals totals = grown->totals();
            fresh.push_back(Slot{totals, std::move(grown)});
            replace_chunks(first, first + head.chars(), std::move(fresh));
            return added;
        }
    }
    if (head.chunk_ == tail.chunk_ && head.chunk_->storage != nullptr) {
        std::vector<Slot> fresh = edit_in_place(*head.chunk_, head_bytes, tail_byte, text);
        if (!fresh.empty()) {
            replace_chunks(head.before().chars, head.before().chars + head.chars(),
                           std::move(fresh));
            return added;
        }
    }
    std::string joined;
    joined.reserve(head_bytes + text.size() + (tail.bytes().size() - tail_byte));
    joined.append(head.bytes().substr(0, head_bytes));
    joined += text;
    joined.append(tail.bytes().substr(tail_byte));
    std::size_t first = head.before().chars;
    std::size_t last = tail.before().chars + tail.chars();
    std::size_t caret = head_bytes + text.size();  // where the inserted text ends in `joined`
    // Too short a result takes in a neighbour, which holds at least min_chunk_bytes.
    if (joined.size() < min_chunk_bytes) {
        if (head.prev()) {
            joined.insert(0, head.bytes());
            caret += head.bytes().size();
            first = head.before().chars;
        } else if (tail.next()) {
            joined += tail.bytes();
            last = tail.before().chars + tail.chars();
        }
    }
    std::vector<Slot> fresh;
    // An insertion ends a chunk with room after it, so that the keys typed next grow that chunk
    // instead of copying it: cut there when both sides make chunks of the least size.
    const std::string_view all = joined;
    if (!text.empty() && caret >= min_chunk_bytes &&
        (caret == all.size() || all.size() - caret >= min_chunk_bytes)) {
        Chunk::split_edited(all.substr(0, caret), fresh, true);
        Chunk::split_edited(all.substr(caret), fresh);
    } else {
        Chunk::split_edited(all, fresh);
    }
    replace_chunks(first, last, std::move(fresh));
    return added;
}

std::size_t TextLine::insert(std::size_t pos, const TextLine& text) {
    assert(pos <= totals_.chars);
    if (pos > totals_.chars || text.root_ == nullptr) return 0;
    // Its end chunks may be too short to stand between two others: a short text goes in as bytes.
    if (text.totals_.bytes < 2 * max_chunk_bytes) return insert(pos, text.to_string());
    const std::uint64_t from = revision_.value;
    revision_.value = Stamp::next();
    const std::size_t added = text.totals_.chars;
    remember_edit(from, Change{pos, pos, pos + added});
    if (root_ == nullptr) {
        root_ = text.root_;
        totals_ = text.totals_;
        return added;
    }
    std::vector<Slot> shared;
    Tree::leaves(text.root_, text.root_->height, text.totals_, shared);
    assert(shared.size() >= 2);  // no chunk holds more than max_chunk_bytes
    // The chunk pos falls in is cut there; a side too short to be a chunk of its own is joined
    // with the inserted text's chunk beside it.
    const Leaves head(*this, pos, true);
    const std::size_t cut = head.byte_of(pos - head.before().chars);
    const std::string_view left = head.bytes().substr(0, cut);
    const std::string_view right = head.bytes().substr(cut);
    const auto bytes_of = [](const Slot& slot) {
        return static_cast<const Chunk&>(*slot.tree).bytes;
    };
    std::vector<Slot> fresh;
    fresh.reserve(shared.size() + 4);
    const auto keep = [&](std::string_view bytes) {
        std::shared_ptr<const Chunk> piece =
            head.chunk_->storage != nullptr ? Chunk::make_in(bytes, head.chunk_->storage, false)
                                            : Chunk::make(bytes);
        const Totals totals = piece->totals();
        fresh.push_back(Slot{totals, std::move(piece)});
    };
    const bool left_joins = !left.empty() && left.size() < min_chunk_bytes;
    const bool right_joins = !right.empty() && right.size() < min_chunk_bytes;
    if (left_joins) {
        std::string joined(left);
        joined += bytes_of(shared.front());
        Chunk::split_edited(joined, fresh);
    } else if (!left.empty()) {
        keep(left);
    }
    for (std::size_t i = left_joins ? 1 : 0; i < shared.size() - (right_joins ? 1 : 0); ++i)
        fresh.push_back(std::move(shared[i]));
    if (right_joins) {
        std::string joined(bytes_of(shared.back()));
        joined += right;
        Chunk::split_edited(joined, fresh);
    } else if (!right.empty()) {
        keep(right);
    }
    const std::size_t first = head.before().chars;
    replace_chunks(first, first + head.chars(), std::move(fresh));
    return added;
}

TextLine TextLine::slice(std::size_t from, std::size_t to) const {
    to = std::min(to, totals_.chars);
    from = std::min(from, to);
    // A short range is copied out: cutting a copy of the tree at both ends rebuilds more.
    if (to - from < 2 * max_chunk_bytes) return from_string(text_range(from, to));
    TextLine part = *this;
    part.remove_range(to, part.char_count());
    part.remove_range(0, from);
    return part;
}

std::vector<TextLine::Slot> TextLine::edit_in_place(const Chunk& chunk, std::size_t from,
                                                    std::size_t to, std::string_view text) {
    // A chunk of a file read in bulk keeps the bytes on either side of the edit where they are,
    // in chunks of their own that point into the same memory; only a window around the edit is
    // copied. An undo step then keeps that window and two small tables, not a whole chunk.
    const std::string_view bytes = chunk.bytes;
    const auto char_start = [&](std::size_t at) {
        while (at > 0 && at < bytes.size() && is_continuation(bytes[at])) --at;
        return at;
    };
    constexpr std::size_t margin = min_chunk_bytes / 2;
    std::size_t first = char_start(from > margin ? from - margin : 0);
    std::size_t last = char_start(std::min(bytes.size(), to + margin));
    // What stays in place must make chunks of the least size; else the window takes it in.
    if (first < min_chunk_bytes) first = 0;
    if (bytes.size() - last < min_chunk_bytes) last = bytes.size();
    const std::size_t window = (from - first) + text.size() + (last - to);
    if (window < min_chunk_bytes || (first == 0 && last == bytes.size())) return {};
    std::vector<Slot> out;
    const auto push = [&out](std::shared_ptr<const Chunk> piece) {
        const Totals totals = piece->totals();
        out.push_back(Slot{totals, std::move(piece)});
    };
    if (first > 0) push(Chunk::make_in(bytes.substr(0, first), chunk.storage, false));
    std::string joined;
    joined.reserve(window);
    joined.append(bytes.substr(first, from - first));
    joined += text;
    joined.append(bytes.substr(to, last - to));
    Chunk::split_edited(joined, out);
    if (last < bytes.size()) push(Chunk::make_in(bytes.substr(last), chunk.storage, false));
    return out;
}

void TextLine::replace_chunks(std::size_t start, std::size_t end, std::vector<Slot>&& fresh) {
    assert(root_ != nullptr);
    const std::size_t height = root_->height;
    std::vector<Slot> top;
    // Most edits rebuild chunks under one node of height 1: one path is copied.
    if (Tree::splice(*root_, start, end, fresh, true, top)) {
        Tree::set_root(*this, std::move(top), height, max_children);
        return;
    }
    // Otherwise the chunks go first (the tree stays balanced), then the fresh ones come in.
    std::optional<Slot> rest = Tree::remove(*root_, start, end);
    if (!rest) {
        Tree::set_root(*this, std::move(fresh), 0, fill_children);
        return;
    }
    std::vector<Slot> level{std::move(*rest)};
    Tree::set_root(*this, std::move(level), height, max_children);
    if (fresh.empty()) return;
    const bool inserted = Tree::splice(*root_, start, start, fresh, true, top);
    assert(inserted);  // an insertion only grows the node it lands in
    (void)inserted;
    Tree::set_root(*this, std::move(top), root_->height, max_children);
}

std::string TextLine::text_range(std::size_t from, std::size_t to) const {
    std::string out;
    // A long range is sized first: grown by doubling, a copy of a gigabyte would take twice its
    // size at once and copy itself over again. A short one is not worth the two searches.
    if (to > from && to - from > 4096) out.reserve(byte_offset(to) - byte_offset(from));
    for_each_chunk(from, to, [&](std::string_view piece) { out += piece; });
    return out;
}

std::string TextLine::to_string() const {
    std::string out;
    out.reserve(totals_.bytes);
    if (root_ == nullptr) return out;
    Leaves leaves(*this, 0, false);
    do {
        out += leaves.bytes();
    } while (leaves.next());
    return out;
}

std::size_t TextLine::start_of_line(std::size_t line) const noexcept {
    if (line == 0) return 0;
    // Line n starts after line feed n - 1 (counting from 0).
    const Tree::Found at = Tree::find_line_feed(root_.get(), line - 1);
    return at.before.chars + at.chunk->line_feeds()[at.local] + 1;
}

std::size_t TextLine::line_of(std::size_t pos) const {
    if (pos >= totals_.chars) return line_count() - 1;
    const Tree::Found at = Tree::find_char(root_.get(), pos);
    const std::span<const std::uint16_t> feeds = at.chunk->line_feeds();
    const auto before = std::lower_bound(feeds.begin(), feeds.end(), at.local) - feeds.begin();
    return at.before.line_feeds + static_cast<std::size_t>(before);
}

std::size_t TextLine::column_of(std::size_t pos) const {
    pos = std::min(pos, totals_.chars);
    return pos - start_of_line(line_of(pos));
}

TextLine::LineSpan TextLine::line_span(std::size_t line) const noexcept {
    if (line + 1 >= line_count()) return LineSpan{start_of_line(line), totals_.chars};
    // Line feed `line` ends the line; the one before it, usually in the same chunk, starts it.
    const Tree::Found at = Tree::find_line_feed(root_.get(), line);
    const std::span<const std::uint16_t> feeds = at.chunk->line_feeds();
    const std::size_t end = at.before.chars + feeds[at.local];
    if (at.local > 0) return LineSpan{at.before.chars + feeds[at.local - 1] + 1, end};
    return LineSpan{start_of_line(line), end};
}

std::size_t TextLine::line_length(std::size_t line) const {
    const LineSpan span = line_span(std::min(line, line_count() - 1));
    return span.end - span.start;
}

std::size_t TextLine::position_of(std::size_t line, std::size_t column) const {
    const LineSpan span = line_span(std::min(line, line_count() - 1));
    return span.start + std::min(column, span.end - span.start);
}

std::size_t TextLine::line_start(std::size_t pos) const { return start_of_line(line_of(pos)); }

std::size_t TextLine::line_end(std::size_t pos) const { return line_span(line_of(pos)).end; }

std::string TextLine::line_text(std::size_t line) const {
    const LineSpan span = line_span(std::min(line, line_count() - 1));
    return text_range(span.start, span.end);
}

TextLine::LineWalk TextLine::walk_from(std::size_t line) const noexcept {
    LineWalk walk;
    if (root_ == nullptr) {
        walk.done = true;
        return walk;
    }
    if (line == 0) {
        walk.leaves = Leaves(*this, 0, false);
        return walk;
    }
    std::size_t local = 0;
    walk.leaves = Leaves::at_line_feed(*this, line - 1, local);
    walk.pos = walk.leaves.before().chars + walk.leaves.line_feeds()[local] + 1;
    walk.byte = walk.leaves.line_feed_byte(local) + 1;
    walk.line_feed = local + 1;
    if (walk.byte == walk.leaves.bytes().size()) {
        walk.byte = 0;
        walk.line_feed = 0;
        walk.done = !walk.leaves.next();
    }
    return walk;
}

std::string_view TextLine::next_line(LineWalk& walk, std::string& scratch, std::size_t most,
                                     bool& whole) const {
    // Moves the walk just past line feed `feed` of the current chunk, found at byte `at`.
    const auto step_past = [&walk](std::size_t at, std::size_t feed) {
        walk.pos = walk.leaves.before().chars + walk.leaves.line_feeds()[feed] + 1;
        walk.byte = at + 1;
        walk.line_feed = feed + 1;
        if (walk.byte == walk.leaves.bytes().size()) {
            walk.byte = 0;
            walk.line_feed = 0;
            walk.done = !walk.leaves.next();
        }
    };
    if (walk.done) return {};
    const std::string_view bytes = walk.leaves.bytes();
    const std::size_t begin = walk.byte;
    if (walk.line_feed < walk.leaves.line_feeds().size()) {
        const std::size_t at = walk.leaves.line_feed_byte_from(walk.line_feed, begin);
        step_past(at, walk.line_feed);
        return bytes.substr(begin, at - begin);
    }
    // The line runs on past this chunk: the last line, or one to assemble.
    if (!walk.leaves.next()) {
        walk.done = true;
        walk.pos = totals_.chars;
        return bytes.substr(begin);
    }
    scratch.assign(bytes.substr(begin));
    // Appends while the line stays within `most` bytes; past that only walks on.
    const auto add = [&](std::string_view piece) {
        if (!whole) return;
        if (scratch.size() + piece.size() > most) {
            whole = false;
            scratch.clear();
            return;
        }
        scratch += piece;
    };
    do {
        const std::string_view next = walk.leaves.bytes();
        if (walk.leaves.line_feeds().empty()) {
            add(next);
            continue;
        }
        const std::size_t at = walk.leaves.line_feed_byte_from(0, 0);
        add(next.substr(0, at));
        step_past(at, 0);
        return scratch;
    } while (walk.leaves.next());
    walk.done = true;
    walk.pos = totals_.chars;
    return scratch;
}

bool TextLine::operator==(const TextLine& other) const noexcept {
    if (revision_.value == other.revision_.value || root_ == other.root_) return true;
    if (!Tree::same(totals_, other.totals_)) return false;
    // Equal totals and different roots: neither text is empty.
    Leaves x(*this, 0, false);
    Leaves y(other, 0, false);
    std::size_t a = 0;  // bytes of x's chunk already compared
    std::size_t b = 0;
    for (;;) {
        if (a == 0 && b == 0) {
            // Both stand at the start of a chunk at the same offset: the largest subtree that
            // starts here in both and is the same node in both is equal without a look inside.
            std::size_t shared = max_height;
            for (std::size_t level = 0; level < x.height_ && level < y.height_; ++level) {
                if (level > 0 && (x.slot_[level - 1] != 0 || y.slot_[level - 1] != 0)) break;
                if (x.node_[level]->children[x.slot_[level]] ==
                    y.node_[level]->children[y.slot_[level]])
                    shared = level;
            }
            if (shared != max_height) {
                const bool x_more = x.skip(shared);
                const bool y_more = y.skip(shared);
                if (!x_more || !y_more) return x_more == y_more;
                continue;
            }
        }
        const std::string_view xs = x.bytes().substr(a);
        const std::string_view ys = y.bytes().substr(b);
        const std::size_t n = std::min(xs.size(), ys.size());
        if (std::memcmp(xs.data(), ys.data(), n) != 0) return false;
        a += n;
        b += n;
        bool x_more = true;
        bool y_more = true;
        if (a == x.bytes().size()) {
            x_more = x.next();
            a = 0;
        }
        if (b == y.bytes().size()) {
            y_more = y.next();
            b = 0;
        }
        if (!x_more || !y_more) return !x_more && !y_more;
    }
}

bool TextLine::Leaves::skip(std::size_t level) noexcept {
    Tree::add(before_, node_[level]->totals(slot_[level]));
    while (level < height_ && slot_[level] + 1u >= node_[level]->count) ++level;
    if (level == height_) return false;
    ++slot_[level];
    descend_from(level, false);
    return true;
}

bool TextLine::Leaves::skip_back(std::size_t level) noexcept {
    while (level < height_ && slot_[level] == 0) ++level;
    if (level == height_) return false;
    --slot_[level];
    descend_from(level, true);
    return true;
}

namespace {

// One range for two edits in a row, a then b: b's range is in the coordinates a left behind.
[[nodiscard]] TextLine::Change join(const TextLine::Change& a, const TextLine::Change& b) noexcept {
    // The end is taken where both texts agree from there on: past a's new end and b's old end.
    const std::size_t end = std::max(a.after_end, b.before_end);
    return {std::min(a.start, b.start), end - a.after_end + a.before_end,
            end - b.before_end + b.after_end};
}

}  // namespace

void TextLine::remember_edit(std::uint64_t from, const Change& change) noexcept {
    // Edits remembered for another stamp came with a move from this text: they are not its own.
    if (edit_count_ > 0 && edits_end_ != from) edit_count_ = 0;
    if (edit_count_ == kept_edits) {
        edits_[1].change = join(edits_[0].change, edits_[1].change);
        edits_[1].from = edits_[0].from;
        std::move(edits_.begin() + 1, edits_.end(), edits_.begin());
        --edit_count_;
    }
    edits_[edit_count_++] = Edit{from, change};
    edits_end_ = revision_.value;
}

std::optional<TextLine::Change> TextLine::edits_since(std::uint64_t from) const noexcept {
    if (edit_count_ == 0 || edits_end_ != revision_.value) return std::nullopt;
    std::size_t k = 0;
    while (k < edit_count_ && edits_[k].from != from) ++k;
    if (k == edit_count_) return std::nullopt;
    Change joined = edits_[k].change;
    for (++k; k < edit_count_; ++k) joined = join(joined, edits_[k].change);
    return joined;
}

std::optional<TextLine::Change> TextLine::changed_range(const TextLine& before,
                                                        const TextLine& after) {
    if (before.root_ == after.root_ || before.revision_.value == after.revision_.value) {
        return std::nullopt;
    }
    // Undo goes back to a state the current one was edited from: the same edits, reversed.
    std::optional<Change> known = after.edits_since(before.revision_.value);
    if (!known) {
        if (const std::optional<Change> undone = before.edits_since(after.revision_.value)) {
            known = Change{undone->start, undone->after_end, undone->before_end};
        }
    }
    if (known) {
        if (known->before_end == known->start && known->after_end == known->start) {
            return std::nullopt;
        }
        return known;
    }
    const std::size_t before_chars = before.totals_.chars;
    const std::size_t after_chars = after.totals_.chars;
    const std::size_t shorter = std::min(before_chars, after_chars);
    // Equal characters at the start: whole shared subtrees, which stand at the same offset in
    // both as long as everything before them was shared too.
    std::size_t start = shorter;
    if (before.root_ != nullptr && after.root_ != nullptr) {
        Leaves x(before, 0, false);
        Leaves y(after, 0, false);
        for (;;) {
            std::size_t shared = max_height;
            for (std::size_t level = 0; level < x.height_ && level < y.height_; ++level) {
                if (level > 0 && (x.slot_[level - 1] != 0 || y.slot_[level - 1] != 0)) break;
                if (x.node_[level]->children[x.slot_[level]] !=
                    y.node_[level]->children[y.slot_[level]])
                    break;
                shared = level;
            }
            if (shared == max_height) {
                start = x.before().chars;
                break;
            }
            if (!x.skip(shared) || !y.skip(shared)) break;  // one is a prefix of the other
        }
    } else {
        start = 0;
    }
    // Equal characters at the end, never reaching into the start's run: the rest of the
    // shorter text at most.
    std::size_t suffix = 0;
    const std::size_t most = shorter - std::min(start, shorter);
    if (before.root_ != nullptr && after.root_ != nullptr && most > 0) {
        Leaves x(before, before_chars, true);
        Leaves y(after, after_chars, true);
        for (;;) {
            std::size_t shared = max_height;
            for (std::size_t level = 0; level < x.height_ && level < y.height_; ++level) {
                if (level > 0 && (x.slot_[level - 1] + 1u != x.node_[level - 1]->count ||
                                  y.slot_[level - 1] + 1u != y.node_[level - 1]->count))
                    break;
                if (x.node_[level]->children[x.slot_[level]] !=
                    y.node_[level]->children[y.slot_[level]])
                    break;
                shared = level;
            }
            if (shared == max_height) break;
            const std::size_t chars = x.node_[shared]->chars[x.slot_[shared]];
            if (suffix + chars > most) break;
            suffix += chars;
            if (!x.skip_back(shared) || !y.skip_back(shared)) break;
        }
    }
    return Change{start, before_chars - suffix, after_chars - suffix};
}

std::optional<std::string> TextLine::check_invariants() const {
    if (root_ == nullptr) {
        if (!Tree::same(totals_, Totals{})) return "no tree, yet totals";
        return std::nullopt;
    }
    if (root_->height > max_height) return "deeper than max_height";
    Totals sum;
    const bool alone = root_->height == 1 && root_->count == 1;
    if (auto broken = Tree::check(*root_, true, alone, "root", sum)) return broken;
    if (!Tree::same(sum, totals_)) return "totals of the text do not match the tree";
    return std::nullopt;
}

// --- Word skipping ---

bool skip_forward(const TextLine& text, std::size_t& pos) {
    const std::size_t count = text.char_count();
    if (pos >= count) {
        pos = count;
        return false;
    }
    while (is_white_space(text.char_at(pos))) {
        if (++pos == count) return false;
    }
    const CharClass run = class_of(text.char_at(pos));
    ++pos;
    while (pos < count && class_of(text.char_at(pos)) == run) ++pos;
    return true;
}

bool skip_backward(const TextLine& text, std::size_t& pos) {
    assert(pos <= text.char_count());
    pos = std::min(pos, text.char_count());
    if (pos == 0) return false;
    if (--pos == 0) return false;
    while (is_white_space(text.char_at(pos))) {
        if (--pos == 0) return false;
    }
    const CharClass run = class_of(text.char_at(pos));
    while (pos > 0 && class_of(text.char_at(pos - 1)) == run) --pos;
    return true;
}

}  // namespace quarn::linecraft
