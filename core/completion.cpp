#include "core/completion.hpp"

#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <queue>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "linecraft/unicode.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn::core {
namespace {

using linecraft::TextLine;

constexpr std::size_t min_word_chars = 3;
// An edit that replaces more than this many characters by more than this many starts a fresh
// count instead of being caught up word by word.
constexpr std::size_t recount_chars = std::size_t{1} << 20;
// Words added by edits are packed by a fresh count only past this many.
constexpr std::size_t added_words = 65536;

// Count descending, then bytes ascending.
[[nodiscard]] bool ranks_before(const WordCount& a, const WordCount& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
}

// Calls fn(word) for every word of 3+ characters of `text` in [from, to).
template <class Fn>
void for_each_word(const TextLine& text, std::size_t from, std::size_t to, Fn&& fn) {
    std::string word;
    std::size_t chars = 0;
    const auto flush = [&] {
        if (chars >= min_word_chars) fn(word);
        word.clear();
        chars = 0;
    };
    text.for_each_char(from, to, [&](std::size_t, char32_t ch) {
        if (is_word_char(ch)) {
            word += linecraft::encode_utf8(ch);
            ++chars;
        } else {
            flush();
        }
    });
    flush();
}

// Word bytes among ASCII: a table look-up instead of four range tests per byte.
constexpr std::array<bool, 128> ascii_word = [] {
    std::array<bool, 128> table{};
    for (std::size_t b = 0; b < 128; ++b) {
        table[b] =
            (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
    }
    return table;
}();

// At least 3 characters: 3 bytes that do not continue a character.
[[nodiscard]] bool long_enough(std::string_view word) noexcept {
    std::size_t chars = 0;
    for (const char byte : word) {
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80 && ++chars == min_word_chars)
            return true;
    }
    return false;
}

// The words of a text's pieces, one piece after another, handed to fn(word, lasting). A lasting
// view points into the piece (valid while the text lives unedited); any other lives only during
// the call: a word that crosses from one piece into the next is assembled.
class WordScan {
public:
    // One character at byte `i` of the piece, moving `i` past it.
    template <class Fn>
    [[gnu::always_inline]] void character(std::string_view bytes, std::size_t& i, Fn& fn) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        bool word = false;
        std::size_t length = 1;
        if (byte < 0x80) {
            word = ascii_word[byte];
        } else {
            const linecraft::Decoded d = linecraft::decode_utf8(bytes.substr(i));
            word = is_word_char(d.ch);
            length = d.length;
        }
        if (word != in_word_) {
            if (word) {
                begin(i);
            } else {
                end(bytes, i, fn);
            }
        }
        if (word && byte >= 0x80) ascii_ = false;
        i += length;
    }

    // The ASCII bytes `from` to `to` (at most 64) of the 64 at byte `i` of the piece, given as
    // a mask of their word bytes: each change between word and other bytes is a bit of the mask
    // against itself moved one byte on.
    template <class Fn>
    [[gnu::always_inline]] void ascii_bytes(std::string_view bytes, std::size_t i,
                                            std::uint64_t word_bits, std::size_t from,
                                            std::size_t to, Fn& fn) {
        const std::uint64_t range = (to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1) &
                                    ~((std::uint64_t{1} << from) - 1);
        // Each byte against the one before it, the first against the state it starts in (the byte
        // before it, if any, is not ASCII: its bit is clear).
        const std::uint64_t before = word_bits << 1 | std::uint64_t{in_word_} << from;
        for (std::uint64_t changes = (word_bits ^ before) & range; changes != 0;
             changes &= changes - 1) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(changes));
            if (in_word_) {
                end(bytes, at, fn);
            } else {
                begin(at);
            }
        }
    }

    // After the last character of a piece.
    void end_piece(std::string_view bytes) {
        if (!in_word_) return;
        carry_.append(bytes.substr(start_));
        start_ = 0;  // the word goes on from the next piece's first byte
    }

    // After the last piece.
    template <class Fn>
    void finish(Fn& fn) {
        if (in_word_ && long_enough(carry_)) fn(std::string_view(carry_), false);
        carry_.clear();
        in_word_ = false;
    }

private:
    void begin(std::size_t at) {
        in_word_ = true;
        start_ = at;
        ascii_ = true;
    }

    template <class Fn>
    void end(std::string_view bytes, std::size_t at, Fn& fn) {
        in_word_ = false;
        if (!carry_.empty()) {
            carry_.append(bytes.substr(0, at));
            ended_at_ = at;
            if (long_enough(carry_)) fn(std::string_view(carry_), false);
            carry_.clear();
            return;
        }
        const std::string_view word = bytes.substr(start_, at - start_);
        // An ASCII word has as many characters as bytes.
        if (ascii_ ? word.size() >= min_word_chars : long_enough(word)) fn(word, true);
    }

public:
    // Where in its last piece the last word handed over that crossed pieces ended.
    [[nodiscard]] std::size_t ended_at() const noexcept { return ended_at_; }

private:
    std::string carry_;  // the start of a word that runs on past the piece before
    std::size_t ended_at_ = 0;
    bool in_word_ = false;
    std::size_t start_ = 0;  // of the word in the piece
    bool ascii_ = true;      // the word's bytes so far are ASCII
};

template <class Fn>
void scan_piece(WordScan& scan, std::string_view bytes, Fn& fn) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // 64 bytes a step where they are all ASCII, as source code and logs mostly are: their word
    // bytes are found all at once, and only where a word starts or ends is looked at. SSE2 comes
    // with every x86-64 processor.
    const auto masks = [](const char* at, std::uint64_t& others, std::uint64_t& words) {
        others = 0;
        words = 0;
        for (unsigned k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
            others |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v))} << (16 * k);
            words |= std::uint64_t{linecraft::ascii_word_bits(at + 16 * k)} << (16 * k);
        }
    };
    const std::size_t n = bytes.size();
    while (i + 64 <= n) {
        std::uint64_t others = 0;
        std::uint64_t word_bits = 0;
        masks(bytes.data() + i, others, word_bits);
        // The runs of ASCII bytes all at once, each other character by itself; the last may end
        // past these 64 bytes, and the next 64 start after it.
        std::size_t k = 0;
        while (k < 64) {
            const std::uint64_t ahead = others >> k;
            const std::size_t other =
                ahead == 0 ? 64 : k + static_cast<std::size_t>(std::countr_zero(ahead));
            if (other > k) scan.ascii_bytes(bytes, i, word_bits, k, other, fn);
            if (other == 64) break;
            std::size_t at = i + other;
            scan.character(bytes, at, fn);
            k = at - i;
        }
        i += std::max<std::size_t>(k, 64);
    }
#endif
    while (i < bytes.size()) scan.character(bytes, i, fn);
    scan.end_piece(bytes);
}

// Calls fn(word, lasting) for every word of 3+ characters of `text` in [from, to), from the
// text's pieces (see WordScan), except that a word of `giant_chars` characters or more goes to
// giant(place) instead. Stops early when `stop` is set.
template <class Fn, class Giant>
void scan_words(const TextLine& text, std::size_t from, std::size_t to, const std::stop_token& stop,
                Fn&& fn, std::size_t giant_chars, Giant&& giant) {
    to = std::min(to, text.char_count());
    WordScan scan;
    std::string_view piece;
    std::size_t piece_at = 0;  // the position of the piece's first character
    bool finishing = false;
    const auto route = [&](std::string_view word, bool lasting) {
        // A character takes a byte at least: a word of fewer bytes is counted at once.
        if (word.size() >= giant_chars) {
            const std::size_t chars = linecraft::utf8_char_count(word);
            if (chars >= giant_chars) {
                // Where it ends: in the piece for a word within it, where the scan stopped for
                // one that crossed pieces, or at the range's end.
                std::size_t end = to;
                if (lasting) {
                    const auto offset = static_cast<std::size_t>(word.data() - piece.data());
                    end = piece_at +
                          linecraft::utf8_char_count(piece.substr(0, offset + word.size()));
                } else if (!finishing) {
                    end = piece_at + linecraft::utf8_char_count(piece.substr(0, scan.ended_at()));
                }
                giant(WordPlace{end - chars, chars});
                return;
            }
        }
        fn(word, lasting);
    };
    text.for_each_chunk(from, to, [&](std::string_view bytes, std::size_t at) {
        if (stop.stop_requested()) return false;
        piece = bytes;
        piece_at = at;
        scan_piece(scan, bytes, route);
        return true;
    });
    finishing = true;
    if (!stop.stop_requested()) scan.finish(route);
}

// The bytes of two places of a text compared as std::string::compare compares them, a block at
// a time: words that differ early cost their first block. Blocks of equal characters that differ
// differ at a byte both hold (UTF-8 is prefix-free), so block by block orders as the whole.
[[nodiscard]] int compare_places(const TextLine& text, WordPlace a, WordPlace b) {
    if (a == b) return 0;
    constexpr std::size_t block = 4096;
    for (std::size_t done = 0;; done += block) {
        const std::size_t a_left = a.chars - std::min(a.chars, done);
        const std::size_t b_left = b.chars - std::min(b.chars, done);
        if (a_left == 0 || b_left == 0) return a_left == b_left ? 0 : (a_left == 0 ? -1 : 1);
        const std::size_t at_a = a.start + done;
        const std::size_t at_b = b.start + done;
        const std::string x = text.text_range(at_a, at_a + std::min(block, a_left));
        const std::string y = text.text_range(at_b, at_b + std::min(block, b_left));
        if (const int order = x.compare(y); order != 0) return order;
    }
}

// The highest `bytes` (at most 8) bytes of a leading_bytes number.
[[nodiscard]] std::uint64_t head_mask(std::size_t bytes) noexcept {
    return bytes == 0 ? 0 : ~std::uint64_t{0} << (8 * (8 - std::min<std::size_t>(bytes, 8)));
}

// Varints: 7 bits a byte, low bits first.
void put_varint(std::string& out, std::size_t value) {
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

[[nodiscard]] std::size_t get_varint(const std::string& in, std::size_t& at) {
    std::size_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(in[at++]);
        value |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if (byte < 0x80) return value;
    }
}

// The first eight bytes of a word (zeros past its end) as a number that orders as they do.
[[nodiscard]] std::uint64_t leading_bytes(std::string_view word) noexcept {
    std::array<unsigned char, 8> bytes{};
    std::memcpy(bytes.data(), word.data(), std::min<std::size_t>(word.size(), 8));
    std::uint64_t head = 0;
    for (const unsigned char byte : bytes) head = head << 8 | byte;
    return head;
}

constexpr std::uint8_t large_count = 255;

}  // namespace

bool is_word_char(char32_t ch) noexcept { return linecraft::is_word_char(ch); }

std::vector<WordCount> collect_words(std::string_view text) {
    std::unordered_map<std::string, std::size_t> counts;
    for_each_word(TextLine::from_string(std::string(text)), 0, text.size(),
                  [&](const std::string& word) { ++counts[word]; });
    std::vector<WordCount> words(counts.begin(), counts.end());
    std::sort(words.begin(), words.end(), ranks_before);
    return words;
}

std::pair<std::size_t, std::size_t> current_word(const TextLine& text, std::size_t position) {
    return text.word_around(position);
}

std::vector<WordCount> matches(const std::vector<WordCount>& words, std::string_view prefix) {
    std::vector<WordCount> found;
    for (const WordCount& entry : words) {
        if (!entry.first.starts_with(prefix)) continue;
        if (entry.first == prefix && entry.second == 1) continue;
        found.push_back(entry);
    }
    return found;
}

std::size_t char_to_byte(std::string_view text, std::size_t position) noexcept {
    std::size_t chars = 0;
    for (std::size_t byte = 0; byte < text.size(); ++byte) {
        // Every byte but a continuation byte starts a character.
        if ((static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80) continue;
        if (chars == position) return byte;
        ++chars;
    }
    return text.size();
}

// --- SortedWords ---

void SortedWords::push_back(std::string_view word, std::size_t count) {
    std::size_t shared = 0;
    if (size_ % block_words == 0) {
        if (pages_.empty() || pages_.back().size() + page_room > page_bytes) {
            pages_.emplace_back().reserve(page_bytes);
        }
        block_starts_.push_back((pages_.size() - 1) << page_shift | pages_.back().size());
        block_leads_.push_back(leading_bytes(word));
    } else {
        const std::size_t most = std::min(word.size(), last_.size());
        while (shared < most && word[shared] == last_[shared]) ++shared;
    }
    std::string& page = pages_.back();
    put_varint(page, shared);
    put_varint(page, word.size() - shared);
    page.append(word.substr(shared));
    last_.assign(word);
    small_counts_.push_back(0);
    ++size_;
    ranks_.clear();
    set_count(size_ - 1, count);
}

std::size_t SortedWords::memory() const noexcept {
    // A node of the large counts: two words, the link and the allocator's header.
    constexpr std::size_t node = 4 * sizeof(std::size_t);
    std::size_t pages = pages_.capacity() * sizeof(std::string);
    for (const std::string& page : pages_) pages += page.capacity();
    return pages + block_starts_.capacity() * sizeof(std::size_t) +
           block_leads_.capacity() * sizeof(std::uint64_t) + small_counts_.capacity() +
           large_counts_.size() * node + large_counts_.bucket_count() * sizeof(void*) +
           last_.capacity() + ranks_.capacity() * sizeof(std::size_t);
}

std::size_t SortedWords::count(std::size_t index) const {
    const std::uint8_t small = small_counts_[index];
    return small == large_count ? large_counts_.at(index) : small;
}

void SortedWords::set_count(std::size_t index, std::size_t count) {
    if (count < large_count) {
        if (small_counts_[index] == large_count) large_counts_.erase(index);
        small_counts_[index] = static_cast<std::uint8_t>(count);
    } else {
        small_counts_[index] = large_count;
        large_counts_[index] = count;
    }
    if (ranks_.empty()) return;
    const std::size_t block = index / block_words;
    std::size_t node = leaves_ + block;
    ranks_[node] = block_best(block);
    for (node /= 2; node > 0; node /= 2)
        ranks_[node] = std::max(ranks_[2 * node], ranks_[2 * node + 1]);
}

std::size_t SortedWords::block_best(std::size_t block) const {
    std::size_t most = 0;
    const std::size_t end = std::min(size_, (block + 1) * block_words);
    for (std::size_t i = block * block_words; i < end; ++i) most = std::max(most, count(i));
    return most;
}

void SortedWords::rank() {
    const std::size_t blocks = block_starts_.size();
    leaves_ = std::bit_ceil(std::max<std::size_t>(blocks, 1));
    ranks_.assign(2 * leaves_, 0);
    for (std::size_t block = 0; block < blocks; ++block)
        ranks_[leaves_ + block] = block_best(block);
    for (std::size_t node = leaves_ - 1; node > 0; --node)
        ranks_[node] = std::max(ranks_[2 * node], ranks_[2 * node + 1]);
}

std::vector<std::pair<std::size_t, std::size_t>> SortedWords::best(std::size_t first,
                                                                   std::size_t last,
                                                                   std::size_t limit,
                                                                   std::size_t skip) const {
    assert(ranks_.size() == 2 * leaves_ && leaves_ >= block_starts_.size());
    std::vector<std::pair<std::size_t, std::size_t>> out;
    last = std::min(last, size_);
    if (limit == 0 || first >= last) return out;
    // Disjoint picks, best first: a higher count, then a lower start (the smaller words). A
    // node of the tree stands for its blocks' words, a block for its own.
    struct Pick {
        std::size_t count;
        std::size_t start;
        std::size_t node;  // 0: the one word at `start`
    };
    const auto worse = [](const Pick& a, const Pick& b) {
        return a.count != b.count ? a.count < b.count : a.start > b.start;
    };
    std::priority_queue<Pick, std::vector<Pick>, decltype(worse)> queue(worse);
    const auto add_word = [&](std::size_t index) {
        const std::size_t n = count(index);
        if (n > 0 && !(index == skip && n == 1)) queue.push({n, index, 0});
    };
    const auto add_node = [&](std::size_t node) {
        if (ranks_[node] == 0) return;
        std::size_t leftmost = node;
        while (leftmost < leaves_) leftmost *= 2;
        queue.push({ranks_[node], (leftmost - leaves_) * block_words, node});
    };
    // Whole blocks through the tree, the words of the two partly covered ones one by one.
    std::size_t whole_first = (first + block_words - 1) / block_words;
    const std::size_t whole_last = last / block_words;
    if (whole_first >= whole_last) {
        for (std::size_t i = first; i < last; ++i) add_word(i);
    } else {
        for (std::size_t i = first; i < whole_first * block_words; ++i) add_word(i);
        for (std::size_t i = whole_last * block_words; i < last; ++i) add_word(i);
        for (std::size_t lo = whole_first + leaves_, hi = whole_last + leaves_; lo < hi;
             lo /= 2, hi /= 2) {
            if (lo & 1) add_node(lo++);
            if (hi & 1) add_node(--hi);
        }
    }
    while (!queue.empty() && out.size() < limit) {
        const Pick next = queue.top();
        queue.pop();
        if (next.node == 0) {
            out.emplace_back(next.start, next.count);
        } else if (next.node < leaves_) {
            add_node(2 * next.node);
            add_node(2 * next.node + 1);
        } else {
            const std::size_t block = next.node - leaves_;
            const std::size_t end = std::min(size_, (block + 1) * block_words);
            for (std::size_t i = block * block_words; i < end; ++i) add_word(i);
        }
    }
    return out;
}

void SortedWords::shrink_to_fit() {
    if (!pages_.empty()) pages_.back().shrink_to_fit();
    pages_.shrink_to_fit();
    block_starts_.shrink_to_fit();
    block_leads_.shrink_to_fit();
    small_counts_.shrink_to_fit();
    last_.clear();
    last_.shrink_to_fit();
}

std::string_view SortedWords::head(std::size_t block) const {
    const std::size_t start = block_starts_[block];
    const std::string& page = pages_[start >> page_shift];
    std::size_t at = start & ((std::size_t{1} << page_shift) - 1);
    (void)get_varint(page, at);  // 0: a block starts with a whole word
    const std::size_t length = get_varint(page, at);
    return std::string_view(page).substr(at, length);
}

SortedWords::Reader::Reader(const SortedWords& words, std::size_t index)
    : words_(&words), index_(index) {
    if (done()) return;
    index_ = index / block_words * block_words;
    start_block();
    decode();
    while (index_ < index) next();
}

void SortedWords::Reader::start_block() {
    const std::size_t start = words_->block_starts_[index_ / block_words];
    page_ = start >> page_shift;
    at_ = start & ((std::size_t{1} << page_shift) - 1);
}

void SortedWords::Reader::decode() {
    const std::string& page = words_->pages_[page_];
    const std::size_t shared = get_varint(page, at_);
    const std::size_t length = get_varint(page, at_);
    word_.resize(shared + length);
    std::memcpy(word_.data() + shared, page.data() + at_, length);
    at_ += length;
}

void SortedWords::Reader::next() {
    ++index_;
    if (done()) return;
    if (index_ % block_words == 0) start_block();
    decode();
}

std::pair<std::size_t, bool> SortedWords::search(std::string_view key) const {
    // The first block whose first word is above the key: the key's place is in the block before.
    // Leading bytes that differ decide without reading the word from its page.
    const std::uint64_t lead = leading_bytes(key);
    std::size_t lo = 0;
    std::size_t hi = block_starts_.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (block_leads_[mid] != lead ? block_leads_[mid] < lead : head(mid) <= key) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo == 0) return {0, false};
    // The block is read in place, without building its words. `match` is how many leading bytes
    // the word before shares with the key, which it is below. A word sharing more than that with
    // the word before is below the key as well (it has the byte where that one differs from the
    // key); one sharing less has a byte above the key's there. Only a word sharing exactly
    // `match` bytes has its new bytes compared.
    std::size_t index = (lo - 1) * block_words;
    const std::size_t end = std::min(size_, index + block_words);
    const std::size_t start = block_starts_[lo - 1];
    const std::string& page = pages_[start >> page_shift];
    std::size_t at = start & ((std::size_t{1} << page_shift) - 1);
    std::size_t match = 0;
    for (; index < end; ++index) {
        const std::size_t shared = get_varint(page, at);
        const std::size_t length = get_varint(page, at);
        const char* fresh = page.data() + at;
        at += length;
        if (shared > match) continue;
        if (shared < match) return {index, false};
        const std::size_t rest = key.size() - match;
        const std::size_t most = std::min(length, rest);
        std::size_t same = 0;
        while (same < most && fresh[same] == key[match + same]) ++same;
        if (same == most) {
            if (length >= rest) return {index, length == rest};  // the key, or a longer word
        } else if (static_cast<unsigned char>(fresh[same]) >
                   static_cast<unsigned char>(key[match + same])) {
            return {index, false};
        }
        match += same;
    }
    return {end, false};
}

SortedWords SortedWords::merge(std::vector<SortedWords>&& runs) {
    SortedWords out;
    const std::size_t k = runs.size();
    std::size_t most = 0;
    for (const SortedWords& run : runs) most += run.size_;
    out.small_counts_.reserve(most);
    out.block_starts_.reserve(most / block_words + 1);
    out.block_leads_.reserve(most / block_words + 1);
    std::vector<Reader> readers;
    readers.reserve(k);
    for (const SortedWords& run : runs) readers.emplace_back(run, 0);
    std::vector<std::size_t> freed(k, 0);  // each run's pages before these are given back
    // Whether reader i's word comes before reader j's; a finished reader comes last.
    const auto before = [&readers](std::size_t i, std::size_t j) {
        return !readers[i].done() && (readers[j].done() || readers[i].word() < readers[j].word());
    };
    // A tournament of losers: leaf i is at k + i, node p above 2p and 2p + 1 keeps the loser of
    // their match, and losers[0] the overall winner. A word taken replays only its own path:
    // log k comparisons, where merging two runs at a time would read every word log k times.
    std::vector<std::size_t> losers(std::max<std::size_t>(k, 1), 0);
    {
        std::vector<std::size_t> winners(2 * k);
        for (std::size_t i = 0; i < k; ++i) winners[k + i] = i;
        for (std::size_t p = k - 1; p > 0; --p) {
            const std::size_t a = winners[2 * p];
            const std::size_t b = winners[2 * p + 1];
            const bool a_first = before(a, b);
            winners[p] = a_first ? a : b;
            losers[p] = a_first ? b : a;
        }
        if (k > 1) losers[0] = winners[1];
    }
    while (k > 0 && !readers[losers[0]].done()) {
        std::size_t w = losers[0];
        Reader& reader = readers[w];
        const std::size_t count = runs[w].count(reader.index());
        // Equal words of several runs come one after another.
        if (out.size_ > 0 && reader.word() == out.last_) {
            out.set_count(out.size_ - 1, out.count(out.size_ - 1) + count);
        } else {
            out.push_back(reader.word(), count);
        }
        reader.next();
        // A page is left at the first word of the next one.
        if (reader.index_ % block_words == 0) {
            for (; freed[w] < reader.page_; ++freed[w])
                std::string().swap(runs[w].pages_[freed[w]]);
        }
        for (std::size_t p = (k + w) / 2; p > 0; p /= 2) {
            if (before(losers[p], w)) std::swap(losers[p], w);
        }
        losers[0] = w;
    }
    out.shrink_to_fit();
    for (SortedWords& run : runs) run = SortedWords{};
    return out;
}

namespace {

// Counts words by open addressing with linear probing: one array, no node per word. It grows
// with the words it holds (at most half its slots are taken), up to room for `most`. A slot takes
// 24 bytes, so that the table of a full batch stays small beside the caches it runs through.
class WordHash {
public:
    explicit WordHash(std::size_t most) : most_(most) { slots_.resize(4096); }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    // Holds `most` words, or a count that cannot grow further: take_sorted() before adding.
    [[nodiscard]] bool full() const noexcept { return size_ >= most_ || saturated_; }

    // Asks for the slot where a word of this hash is looked for, so that a later add() of it
    // need not wait for memory: the table outgrows the caches, and a probe that waits costs
    // more than all the rest of a word's work.
    void prefetch(std::uint64_t hash) const noexcept {
        __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    }

    // Adds one to the word's count, or adds it with a count of 1 unless `known_only`; false when
    // nothing changed. `hash` is hash_of(word). The word's bytes must outlive the hash.
    // Requires: !full().
    bool add(std::string_view word, std::uint64_t hash, bool known_only) {
        if (word.size() > max_size) {  // too long for a slot: only gigabytes of letters hold one
            const auto found = huge_.find(word);
            if (found != huge_.end()) {
                ++found->second;
                return true;
            }
            if (known_only) return false;
            huge_.emplace(word, 1);
            ++size_;
            return true;
        }
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.count == 0) {
                if (known_only) return false;
                slot = Slot{hash, word.data(), static_cast<std::uint32_t>(word.size()), 1};
                if (++size_ * 2 > slots_.size()) grow();
                return true;
            }
            // Up to 8 bytes, equal hashes and lengths are equal words (hash_of is one-to-one
            // there), so the text the slot points to is not read.
            if (slot.hash == hash && slot.size == word.size() &&
                (word.size() <= 8 || std::string_view(slot.data, slot.size) == word)) {
                if (++slot.count == max_count) saturated_ = true;
                return true;
            }
        }
    }

    // Calls fn(word, count) for every word in ascending byte order, then empties the hash. The
    // slots are sorted where they lie, each by its first eight bytes as one number (in place of
    // its hash, which is not needed any more) and then by its bytes: most comparisons read
    // neither word, whose bytes lie all over the text, and no second table is made.
    template <class Fn>
    void take_sorted(Fn&& fn) {
        std::size_t taken = 0;
        for (const Slot& slot : slots_) {
            if (slot.count == 0) continue;
            slots_[taken] = slot;
            slots_[taken].hash = leading_bytes(std::string_view(slot.data, slot.size));
            ++taken;
        }
        const auto first = slots_.begin();
        const auto last = first + static_cast<std::ptrdiff_t>(taken);
        // Words hold no zero byte, so equal heads with different words differ past the head or
        // in length, which the whole comparison settles.
        std::sort(first, last, [](const Slot& a, const Slot& b) {
            return a.hash != b.hash
                       ? a.hash < b.hash
                       : std::string_view(a.data, a.size) < std::string_view(b.data, b.size);
        });
        // The words too long for a slot join in order.
        std::vector<std::pair<std::string_view, std::size_t>> huge(huge_.begin(), huge_.end());
        std::sort(huge.begin(), huge.end());
        auto next_huge = huge.begin();
        for (auto slot = first; slot != last; ++slot) {
            const std::string_view word(slot->data, slot->size);
            for (; next_huge != huge.end() && next_huge->first < word; ++next_huge) {
                fn(next_huge->first, next_huge->second);
            }
            fn(word, slot->count);
        }
        for (; next_huge != huge.end(); ++next_huge) fn(next_huge->first, next_huge->second);
        std::fill(slots_.begin(), slots_.end(), Slot{});
        huge_.clear();
        size_ = 0;
        saturated_ = false;
    }

    // Gives back the table's memory. Requires: nothing is added afterwards.
    void release() { std::vector<Slot>().swap(slots_); }

    // The `size` (1 to 7) bytes at `bytes` as memcpy puts them into a zeroed number, without a
    // call for the copy: two overlapping loads of four, or the bytes one by one.
    [[nodiscard]] static std::uint64_t tail_of(const char* bytes, std::size_t size) noexcept {
        static_assert(std::endian::native == std::endian::little);
        if (size >= 4) {
            std::uint32_t low = 0;
            std::uint32_t high = 0;
            std::memcpy(&low, bytes, 4);
            std::memcpy(&high, bytes + size - 4, 4);
            // Each load in its own place: where they overlap they hold the same bytes.
            return low | std::uint64_t{high} << (8 * (size - 4));
        }
        std::uint64_t part = 0;
        for (std::size_t k = 0; k < size; ++k) {
            part |= std::uint64_t{static_cast<unsigned char>(bytes[k])} << (8 * k);
        }
        return part;
    }

    // Eight bytes at a time, multiplied and folded; each step is one-to-one, so words of up to
    // 8 bytes and equal length never share a hash.
    [[nodiscard]] static std::uint64_t hash_of(std::string_view word) noexcept {
        // The 64-bit finaliser of MurmurHash3: every bit of the input reaches the low bits.
        const auto mix = [](std::uint64_t h) {
            h ^= h >> 33;
            h *= 0xFF51AFD7ED558CCDULL;
            h ^= h >> 33;
            h *= 0xC4CEB9FE1A85EC53ULL;
            return h ^ (h >> 33);
        };
        std::uint64_t h = word.size() * 0x9E3779B97F4A7C15ULL;
        std::size_t i = 0;
        for (; i + 8 <= word.size(); i += 8) {
            std::uint64_t part = 0;
            std::memcpy(&part, word.data() + i, 8);
            h = mix(h ^ part);
        }
        if (i < word.size()) h = mix(h ^ tail_of(word.data() + i, word.size() - i));
        return h;
    }

private:
    static constexpr std::size_t max_size = 0xFFFF'FFFF;
    static constexpr std::uint32_t max_count = 0xFFFF'FFFF;
    struct Slot {
        std::uint64_t hash = 0;
        const char* data = nullptr;
        std::uint32_t size = 0;
        std::uint32_t count = 0;  // 0: empty
    };
    static_assert(sizeof(Slot) == 24);
    void grow() {
        if (slots_.size() >= 2 * most_) return;
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.count == 0) continue;
            std::size_t i = slot.hash & mask;
            while (slots_[i].count != 0) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::size_t most_;
    std::vector<Slot> slots_;
    std::unordered_map<std::string_view, std::size_t> huge_;
    std::size_t size_ = 0;
    bool saturated_ = false;
};

SortedWords count_range(const TextLine& text, std::size_t from, std::size_t to,
                        const std::stop_token& stop, std::size_t batch_words,
                        std::vector<WordPlace>* giants, std::size_t giant_chars) {
    // A batch of distinct words is counted in a hash, then sorted into a packed run. Runs are
    // merged `fan_in` at a time, once that many of one level (made of as many batches) are there:
    // each word is packed again about log4(batches) times, against log2 when two are merged at a
    // time, and few runs wait to be merged, holding again the words they share.
    constexpr std::size_t fan_in = 4;
    batch_words = std::max<std::size_t>(batch_words, 1);
    WordHash batch(batch_words);
    std::deque<std::string> assembled;  // the words of the batch that crossed two pieces
    std::vector<SortedWords> runs;
    std::vector<unsigned> levels;  // of each run: fan_in^level batches; never rising along runs
    // Merges the runs from `first` on into one run of the given level, in their place.
    const auto merge_from = [&runs, &levels](std::size_t first, unsigned level) {
        std::vector<SortedWords> merging(std::make_move_iterator(runs.begin() + first),
                                         std::make_move_iterator(runs.end()));
        runs.resize(first);
        levels.resize(first);
        runs.push_back(SortedWords::merge(std::move(merging)));
        levels.push_back(level);
    };
    // The last flush gives the hash's memory back before the merges that follow it.
    const auto flush = [&](bool last) {
        SortedWords run;
        batch.take_sorted(
            [&run](std::string_view word, std::size_t count) { run.push_back(word, count); });
        if (last) batch.release();
        run.shrink_to_fit();
        assembled.clear();
        runs.push_back(std::move(run));
        levels.push_back(0);
        while (runs.size() >= fan_in && levels[runs.size() - fan_in] == levels.back()) {
            merge_from(runs.size() - fan_in, levels.back() + 1);
        }
    };
    const auto add = [&](std::string_view word, std::uint64_t hash, bool lasting) {
        if (batch.full()) flush(false);
        if (batch.add(word, hash, true)) return;
        // An assembled word lives only during this call: the batch keeps a copy.
        if (!lasting) word = assembled.emplace_back(word);
        (void)batch.add(word, hash, false);
    };
    // A word is added a few words after its slot was asked for, by when the slot has come from
    // memory. Counts do not depend on the order of adding.
    constexpr std::size_t ahead = 8;
    std::array<std::pair<std::string_view, std::uint64_t>, ahead> waiting;
    std::size_t next = 0;  // the oldest waiting word, once all places are taken
    std::size_t waited = 0;
    scan_words(
        text, from, to, stop,
        [&](std::string_view word, bool lasting) {
            const std::uint64_t hash = WordHash::hash_of(word);
            if (!lasting) return add(word, hash, false);
            batch.prefetch(hash);
            if (waited < ahead) {
                waiting[waited++] = {word, hash};
                return;
            }
            add(waiting[next].first, waiting[next].second, true);
            waiting[next] = {word, hash};
            next = (next + 1) % ahead;
        },
        giants ? giant_chars : std::numeric_limits<std::size_t>::max(),
        [giants](WordPlace place) { giants->push_back(place); });
    if (stop.stop_requested()) return {};  // nobody takes it
    for (std::size_t i = 0; i < waited; ++i) add(waiting[i].first, waiting[i].second, true);
    flush(true);
    if (runs.size() > 1) merge_from(0, 0);
    return std::move(runs.back());
}

}  // namespace

SortedWords count_words(const TextLine& text, std::stop_token stop, std::size_t batch_words,
                        std::size_t part_chars, std::size_t parts, std::vector<WordPlace>* giants,
                        std::size_t giant_chars) {
    const std::size_t chars = text.char_count();
    // No word crosses a line feed, so parts cut at line starts count the same words. A text of
    // one huge line is counted on one thread.
    const std::size_t most = std::clamp<std::size_t>(chars / std::max<std::size_t>(part_chars, 1),
                                                     1, std::max<std::size_t>(parts, 1));
    std::vector<std::size_t> cuts{0};
    for (std::size_t k = 1; k < most; ++k) {
        const std::size_t cut = text.line_start(chars / most * k);
        if (cut > cuts.back()) cuts.push_back(cut);
    }
    cuts.push_back(chars);
    const std::size_t count = cuts.size() - 1;
    if (count == 1) return count_range(text, 0, chars, stop, batch_words, giants, giant_chars);
    const std::size_t share = std::max<std::size_t>(batch_words / count, 1);
    // The other parts stop when this count is asked to; the text outlives them, as each is taken
    // (or dropped, which waits for it) before returning. Their giant words follow the first
    // part's, in the parts' order.
    std::vector<std::vector<WordPlace>> later(count);
    const auto part = [&text, &cuts, &later, stop, share, giants, giant_chars](std::size_t k) {
        return count_range(text, cuts[k], cuts[k + 1], stop, share, giants ? &later[k] : nullptr,
                           giant_chars);
    };
    std::vector<Background<SortedWords>> others;
    others.reserve(count - 1);
    for (std::size_t k = 1; k < count; ++k) {
        others.emplace_back([&part, k](std::stop_token) { return part(k); });
    }
    std::vector<SortedWords> runs;
    runs.reserve(count);
    runs.push_back(count_range(text, 0, cuts[1], stop, share, giants, giant_chars));
    for (std::size_t k = 1; k < count; ++k) {
        std::optional<SortedWords> counted = others[k - 1].take();
        if (stop.stop_requested()) return {};  // nobody takes it
        // A part whose thread failed is counted here: the counts must be whole.
        if (!counted) {
            later[k].clear();
            counted = part(k);
        }
        runs.push_back(std::move(*counted));
    }
    if (giants) {
        for (const std::vector<WordPlace>& places : later)
            giants->insert(giants->end(), places.begin(), places.end());
    }
    return SortedWords::merge(std::move(runs));
}

// --- WordIndex ---

void WordIndex::start_count(const TextLine& text, bool alone) {
    // More threads only while the keys keep a processor of their own, and none while other work
    // of the tab runs.
    const std::size_t processors = std::thread::hardware_concurrency();
    const std::size_t parts =
        alone && processors >= 4 ? std::min<std::size_t>(processors - 1, 4) : 1;
    counting_ = Background<Counted>(
        [snapshot = text, parts, giant_chars = giant_chars_](std::stop_token stop) {
            // Nobody waits for a count this large (the popup opens when it is done): it takes the
            // lowest priority, which the threads of its parts inherit, and gives way to the keys at
            // once. Only a preference: it may be refused.
            if (snapshot.char_count() >= 2 * count_part_chars) {
                (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
            }
            Counted counted{snapshot, {}, {}};
            counted.words = count_words(snapshot, stop, count_batch_words, count_part_chars, parts,
                                        &counted.giants, giant_chars);
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
            // The count's hash and its merged lists came and went in pieces the allocator keeps
            // for reuse: as much again as the words of a large vocabulary, which the editor would
            // hold until it ends. Not under AddressSanitizer: its allocator replaces the C
            // library's, whose arenas this would set up on first use, racing the count of another
            // tab.
            (void)::malloc_trim(0);
#endif
            return counted;
        });
}

void WordIndex::adopt(Counted counted) {
    counted_ = std::move(counted.words);
    counted_.rank();
    added_.clear();
    giants_.clear();
    giants_.reserve(counted.giants.size());
    for (const WordPlace& place : counted.giants) giants_.push_back(giant_at(counted.text, place));
    text_ = std::move(counted.text);
    ready_ = true;
}

std::vector<WordIndex::Giant>::iterator WordIndex::giants_from(std::size_t at) {
    return std::lower_bound(giants_.begin(), giants_.end(), at,
                            [](const Giant& g, std::size_t x) { return g.place.start < x; });
}

WordIndex::Giant WordIndex::giant_at(const TextLine& text, WordPlace place) const {
    const std::size_t head = std::min<std::size_t>(place.chars, 8);
    return Giant{place, leading_bytes(text.text_range(place.start, place.start + head))};
}

void WordIndex::count_range(const TextLine& text, std::size_t from, std::size_t to, int delta,
                            std::vector<Giant>* found) {
    if (from == to) return;  // a space typed after a space, say: no word to find the text for
    if (delta < 0) {
        // The giant words of text_ in the range are known by their places: only the words
        // between them are read, and they leave giants_.
        const auto first = giants_from(from);
        auto last = first;
        std::size_t at = from;
        for (; last != giants_.end() && last->place.start < to; ++last) {
            count_small(text, at, last->place.start, delta, nullptr);
            at = last->place.start + last->place.chars;
        }
        count_small(text, at, to, delta, nullptr);
        giants_.erase(first, last);
        return;
    }
    // The range holds whole words. A giant one at either end is found by its place, so that
    // only the characters between are read: typing in a word of megabytes reads none of it. A
    // range shorter than a giant word holds none, and costs no look.
    std::size_t low = from;
    std::size_t high = to;
    std::optional<Giant> front;
    std::optional<Giant> back;
    if (high - low < giant_chars_) return count_small(text, low, high, delta, found);
    if (const auto [start, end] = text.word_around(low);
        start == low && end <= high && end - start >= giant_chars_) {
        front = giant_at(text, {low, end - low});
        low = end;
    }
    if (high - low >= giant_chars_) {
        if (const auto [start, end] = text.word_around(high);
            end == high && start >= low && high - start >= giant_chars_) {
            back = giant_at(text, {start, high - start});
            high = start;
        }
    }
    if (front) found->push_back(*front);
    count_small(text, low, high, delta, found);
    if (back) found->push_back(*back);
}

void WordIndex::count_small(const TextLine& text, std::size_t from, std::size_t to, int delta,
                            std::vector<Giant>* found) {
    if (from >= to) return;
    scan_words(
        text, from, to, {},
        [&](std::string_view word, bool) {
            const auto [index, known] = counted_.search(word);
            if (known) {
                // A word whose count fell to 0 keeps its place: it costs a byte or two.
                counted_.set_count(index, counted_.count(index) + (delta > 0 ? 1 : -1));
                return;
            }
            if (delta > 0) {
                added_.add(word);
            } else {
                (void)added_.remove(word);  // absent cannot happen while the counts match text_
            }
        },
        giant_chars_,
        [&](WordPlace place) {
            // Taking words out, giants_ marks every giant one, so none is met here.
            assert(found != nullptr);
            if (found) found->push_back(giant_at(text, place));
        });
}

void WordIndex::update(const TextLine& text, bool alone) {
    if (!ready_) {
        // The count under way is caught up when it is taken. A first count waits for the other
        // work on the text, so as not to take their processor. finish() counts here and now when
        // nothing has been started by then.
        if (!counting_.running() && alone) start_count(text, alone);
        return;
    }
    const std::optional<TextLine::Change> change = TextLine::changed_range(text_, text);
    if (!change) {
        text_ = text;
        return;
    }
    if (change->before_end - change->start > recount_chars ||
        change->after_end - change->start > recount_chars) {
        // Another file read in, a huge paste or a huge removal: a fresh count on the other
        // thread beats taking out or adding every word of it now.
        ready_ = false;
        counted_ = {};
        added_.clear();
        giants_.clear();
        text_ = {};
        start_count(text, alone);
        return;
    }
    // A range found by comparing trees comes rounded out to whole chunks (up to 16 KiB):
    // narrowed to the characters that differ, a keystroke recounts a word or two instead of a
    // chunk's worth of words. The two sides are compared as bytes: equal bytes are equal
    // characters, and a cut is moved back to a character boundary. The range of a key's own
    // edit is that small already.
    std::size_t from = change->start;
    std::size_t old_to = change->before_end;
    std::size_t new_to = change->after_end;
    constexpr std::size_t narrow_chars = 64;
    if ((old_to - from) + (new_to - from) > narrow_chars) {
        const std::string before = text_.text_range(from, old_to);
        const std::string after = text.text_range(from, new_to);
        const auto continuation = [](const std::string& bytes, std::size_t at) {
            return at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80;
        };
        const std::size_t shorter = std::min(before.size(), after.size());
        // Eight bytes a step while they agree, then byte by byte.
        const auto same8 = [](const char* a, const char* b) { return std::memcmp(a, b, 8) == 0; };
        std::size_t head = 0;
        while (head + 8 <= shorter && same8(before.data() + head, after.data() + head)) head += 8;
        while (head < shorter && before[head] == after[head]) ++head;
        while (head > 0 && (continuation(before, head) || continuation(after, head))) --head;
        std::size_t tail = 0;
        while (tail + 8 <= shorter - head && same8(before.data() + before.size() - tail - 8,
                                                   after.data() + after.size() - tail - 8)) {
            tail += 8;
        }
        while (tail < shorter - head &&
               before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
            ++tail;
        }
        while (tail > 0 && continuation(before, before.size() - tail)) --tail;
        const std::string_view same_tail = std::string_view(before).substr(before.size() - tail);
        from += linecraft::utf8_char_count(std::string_view(before).substr(0, head));
        const std::size_t tail_chars = linecraft::utf8_char_count(same_tail);
        old_to -= tail_chars;
        new_to -= tail_chars;
    }
    // Out to whole words on both sides: a word that only touches the range changes too.
    const auto [start, end_of_first] = current_word(text_, from);
    // A typed character removed nothing: one word around it.
    const std::size_t before_end =
        old_to == from ? end_of_first : current_word(text_, old_to).second;
    const std::size_t after_end = new_to + (before_end - old_to);  // the same tail follows
    count_range(text_, start, before_end, -1);
    // The giant words after the range move with the edit; those it made go in between.
    const auto moved =
        static_cast<std::ptrdiff_t>(after_end) - static_cast<std::ptrdiff_t>(before_end);
    for (auto it = giants_from(before_end); it != giants_.end(); ++it) {
        it->place.start =
            static_cast<std::size_t>(static_cast<std::ptrdiff_t>(it->place.start) + moved);
    }
    std::vector<Giant> found;
    count_range(text, start, after_end, +1, &found);
    if (!found.empty()) giants_.insert(giants_from(start), found.begin(), found.end());
    text_ = text;
    // Words added by edits live in a map node each; once they outnumber half the packed list,
    // a fresh count packs them, and the counts as they are answer meanwhile.
    if (!counting_.running() && added_.size() > std::max(added_words, counted_.size() / 2)) {
        start_count(text, alone);
    }
}

void WordIndex::examine(const TextLine& text, bool alone) {
    update(text, alone);
    if (!counting_.ready()) return;
    // A count that failed (out of memory) is started again by the next update.
    if (std::optional<Counted> counted = counting_.take()) {
        adopt(std::move(*counted));
        update(text, alone);
    }
}

void WordIndex::finish(const TextLine& text) {
    update(text);
    if (counting_.ready()) examine(text);
    while (!ready_) {
        std::optional<Counted> counted = counting_.take();
        if (!counted) {
            counted.emplace(Counted{text, {}, {}});
            counted->words = count_words(text, {}, count_batch_words, count_part_chars, 1,
                                         &counted->giants, giant_chars_);
        }
        adopt(std::move(*counted));
        update(text);
    }
}

std::vector<WordCount> WordIndex::whole(std::vector<Candidate> candidates) const {
    std::vector<WordCount> words;
    words.reserve(candidates.size());
    for (Candidate& candidate : candidates) {
        if (candidate.giant) {
            const WordPlace place = *candidate.giant;
            candidate.word = text_.text_range(place.start, place.start + place.chars);
        }
        words.emplace_back(std::move(candidate.word), candidate.count);
    }
    return words;
}

std::vector<WordCount> WordIndex::top(std::string_view prefix, std::size_t limit) const {
    return whole(offer(prefix, limit));
}

std::vector<WordCount> WordIndex::top_of(const TextLine& text, std::size_t start, std::size_t end,
                                         std::size_t limit) const {
    return whole(candidates(text, start, end, limit));
}

std::vector<Candidate> WordIndex::offer(std::string_view prefix, std::size_t limit) const {
    // The words after every word with the prefix start at the prefix with its last byte below
    // 0xFF raised and the rest cut; with no such byte, nothing follows them.
    std::string past(prefix);
    while (!past.empty() && static_cast<unsigned char>(past.back()) == 0xFF) past.pop_back();
    if (!past.empty()) past.back() = static_cast<char>(static_cast<unsigned char>(past.back()) + 1);
    const auto [first, exact] = counted_.search(prefix);
    const std::size_t last = past.empty() ? counted_.size() : counted_.search(past).first;
    std::vector<WordCount> best = added_.top(prefix, limit);
    for (const auto& [index, count] : counted_.best(first, last, limit, exact ? first : last)) {
        SortedWords::Reader reader(counted_, index);
        best.emplace_back(std::string(reader.word()), count);
    }
    if (giants_.empty()) return with_giants(std::move(best), {}, limit, 0);
    const std::size_t prefix_chars = linecraft::utf8_char_count(prefix);
    std::vector<std::size_t> which;
    {
        const std::uint64_t mask = head_mask(prefix.size());
        const std::uint64_t head = leading_bytes(prefix) & mask;
        for (std::size_t i = 0; i < giants_.size(); ++i) {
            const Giant& giant = giants_[i];
            if (giant.place.chars < prefix_chars || (giant.lead & mask) != head) continue;
            if (prefix.size() <= 8 ||
                text_.text_range(giant.place.start, giant.place.start + prefix_chars) == prefix)
                which.push_back(i);
        }
    }
    return with_giants(std::move(best), std::move(which), limit, prefix_chars);
}

std::vector<Candidate> WordIndex::candidates(const TextLine& text, std::size_t start,
                                             std::size_t end, std::size_t limit) const {
    if (end - start < giant_chars_) return offer(text.text_range(start, end), limit);
    // Only giant words are this long: they are compared in the text, the word at the place
    // itself without a look.
    const WordPlace prefix{start, end - start};
    const std::uint64_t mask = head_mask(text.byte_offset(end) - text.byte_offset(start));
    const std::uint64_t head = giant_at(text, prefix).lead & mask;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < giants_.size(); ++i) {
        const Giant& giant = giants_[i];
        if (giant.place.chars < prefix.chars || (giant.lead & mask) != head) continue;
        if (giant.place.start == start ||
            compare_places(text_, {giant.place.start, prefix.chars}, prefix) == 0)
            which.push_back(i);
    }
    return with_giants({}, std::move(which), limit, prefix.chars);
}

std::vector<std::pair<std::size_t, std::size_t>> WordIndex::giant_words(
    std::vector<std::size_t> which, std::size_t limit, std::size_t skip) const {
    // Equal words have equal lengths and heads: only such neighbours are compared in the text.
    const auto key = [this](std::size_t i) {
        return std::tuple(giants_[i].place.chars, giants_[i].lead, giants_[i].place.start);
    };
    std::sort(which.begin(), which.end(),
              [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    std::vector<std::pair<std::size_t, std::size_t>> words;  // (a place of the word, count)
    for (std::size_t k = 0; k < which.size();) {
        const Giant& first = giants_[which[k]];
        const std::size_t alike = words.size();
        for (; k < which.size() && giants_[which[k]].place.chars == first.place.chars &&
               giants_[which[k]].lead == first.lead;
             ++k) {
            const WordPlace place = giants_[which[k]].place;
            bool counted = false;
            for (std::size_t w = alike; w < words.size() && !counted; ++w) {
                if (compare_places(text_, giants_[words[w].first].place, place) == 0) {
                    ++words[w].second;
                    counted = true;
                }
            }
            if (!counted) words.emplace_back(which[k], 1);
        }
    }
    // The word equal to the prefix that occurs once is the one being typed.
    std::erase_if(words, [&](const auto& word) {
        return word.second == 1 && giants_[word.first].place.chars == skip;
    });
    const auto ranks = [this](const auto& a, const auto& b) {
        return a.second != b.second
                   ? a.second > b.second
                   : compare_places(text_, giants_[a.first].place, giants_[b.first].place) < 0;
    };
    const auto kept = static_cast<std::ptrdiff_t>(std::min(limit, words.size()));
    std::partial_sort(words.begin(), words.begin() + kept, words.end(), ranks);
    words.resize(static_cast<std::size_t>(kept));
    return words;
}

std::vector<Candidate> WordIndex::with_giants(std::vector<WordCount> best,
                                              std::vector<std::size_t> which, std::size_t limit,
                                              std::size_t skip) const {
    // The lists hold different words.
    std::sort(best.begin(), best.end(), ranks_before);
    if (best.size() > limit) best.resize(limit);
    const std::vector<std::pair<std::size_t, std::size_t>> giants =
        which.empty() ? std::vector<std::pair<std::size_t, std::size_t>>{}
                      : giant_words(std::move(which), limit, skip);
    // Both lists in rank order, merged; of a giant word only the head is copied out of the text,
    // and only when it makes the cut. It is longer than any other word, so where a word's bytes
    // begin its own, the word ranks first.
    const auto giant_first = [this](const std::pair<std::size_t, std::size_t>& giant,
                                    const WordCount& word) {
        if (giant.second != word.second) return giant.second > word.second;
        const WordPlace place = giants_[giant.first].place;
        const std::size_t chars = std::min(place.chars, linecraft::utf8_char_count(word.first));
        return text_.text_range(place.start, place.start + chars) < word.first;
    };
    std::vector<Candidate> merged;
    std::size_t next_word = 0;
    std::size_t next_giant = 0;
    while (merged.size() < limit && (next_word < best.size() || next_giant < giants.size())) {
        if (next_giant < giants.size() &&
            (next_word == best.size() || giant_first(giants[next_giant], best[next_word]))) {
            const auto& [index, count] = giants[next_giant++];
            const WordPlace place = giants_[index].place;
            const std::size_t head = std::min(place.chars, candidate_head_chars);
            merged.push_back(
                Candidate{text_.text_range(place.start, place.start + head), count, place});
        } else {
            WordCount& word = best[next_word++];
            merged.push_back(Candidate{std::move(word.first), word.second, std::nullopt});
        }
    }
    return merged;
}

std::vector<WordCount> WordIndex::list() const {
    std::vector<WordCount> words = added_.entries();
    for (SortedWords::Reader reader(counted_, 0); !reader.done(); reader.next()) {
        const std::size_t count = counted_.count(reader.index());
        if (count > 0) words.emplace_back(std::string(reader.word()), count);
    }
    std::vector<std::size_t> all(giants_.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    return whole(
        with_giants(std::move(words), std::move(all), std::numeric_limits<std::size_t>::max(), 0));
}

std::size_t WordIndex::memory() const {
    // A node of the added words: the string, the count, the priority, the best link, two
    // children and the allocator's header.
    constexpr std::size_t node = sizeof(std::string) + 6 * sizeof(std::size_t);
    std::size_t bytes = counted_.memory() + giants_.capacity() * sizeof(Giant);
    for (const auto& [word, count] : added_.entries()) {
        bytes += node + (word.size() > 15 ? word.size() + 1 : 0);
    }
    return bytes;
}

}  // namespace quarn::core
