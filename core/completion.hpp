#pragma once
// Word completion's text functions and the word counts behind the popup. A word is a maximal run
// of word characters; the same rule drives the prompt's word steps and the word swap. Only words
// of at least 3 characters (Unicode scalar values) are counted; words compare by their bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/background.hpp"
#include "core/word_ranks.hpp"
#include "linecraft/text_line.hpp"

namespace quarn::core {

// Unicode alphanumeric (Alphabetic, or general category Nd, Nl or No) or the underscore, as
// linecraft::is_word_char decides it. Cost: O(1).
[[nodiscard]] bool is_word_char(char32_t ch) noexcept;

// The word list of a text: every word of 3+ characters once, by count descending, then by bytes
// ascending. Cost: O(bytes · log words).
[[nodiscard]] std::vector<WordCount> collect_words(std::string_view text);

// (start, end) character positions of the word around `position` (clamped to the text): the run
// of word characters right before it and the run starting at it. Equal when no word character
// touches the position. Cost: O(log n), plus the word's characters within the two chunks at the
// position (TextLine::word_around): a word of megabytes costs its ends.
[[nodiscard]] std::pair<std::size_t, std::size_t> current_word(const linecraft::TextLine& text,
                                                               std::size_t position);

// The entries of `words` (in its order) that begin with `prefix` (bytes, case-sensitive), leaving
// out a word equal to the prefix that occurs once: that occurrence is the word being typed.
[[nodiscard]] std::vector<WordCount> matches(const std::vector<WordCount>& words,
                                             std::string_view prefix);

// Byte offset of character `position` of UTF-8 `text`; the byte length at or past the end.
[[nodiscard]] std::size_t char_to_byte(std::string_view text, std::size_t position) noexcept;

// Distinct words in ascending byte order with their counts, packed for huge vocabularies: a
// word shares its leading bytes with the one before it (blocks of 16 words, each starting with
// a whole word), and a count below 255 takes one byte. A million distinct 7-byte words that
// differ near the end take about 4 MB, where a map node per word took over 80 MB.
class SortedWords {
public:
    // Appends a word after every word already held (strictly ascending bytes).
    void push_back(std::string_view word, std::size_t count);
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    // Bytes held, for the figures in benchmarks and tests.
    [[nodiscard]] std::size_t memory() const noexcept;

    [[nodiscard]] std::size_t count(std::size_t index) const;
    void set_count(std::size_t index, std::size_t count);

    // Reads the words in order from one of them on.
    class Reader {
    public:
        Reader(const SortedWords& words, std::size_t index);
        [[nodiscard]] bool done() const noexcept { return index_ >= words_->size_; }
        [[nodiscard]] std::size_t index() const noexcept { return index_; }
        // Requires: !done(). The view lives until the next call of next().
        [[nodiscard]] std::string_view word() const noexcept { return word_; }
        void next();

    private:
        friend class SortedWords;  // a merge frees the pages its readers are past
        void start_block();
        void decode();
        const SortedWords* words_;
        std::size_t index_;
        std::size_t page_ = 0;
        std::size_t at_ = 0;  // byte of the page after the current word
        std::string word_;
    };

    // The first word not below `key` (size() when none) and whether it equals `key`.
    // Cost: O(log words + 16 words).
    [[nodiscard]] std::pair<std::size_t, bool> search(std::string_view key) const;

    // Readies best() and keeps it ready through set_count; push_back undoes it. Cost: O(words).
    void rank();
    // The indexes and counts of the best `limit` words of [first, last) (count descending, then
    // index ascending), leaving out words of count 0 and the word at `skip` when its count is 1.
    // Requires: rank() since the last push_back. Cost: O((limit + log words) · log words), the
    // words of at most `limit` blocks and two more read.
    [[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> best(std::size_t first,
                                                                        std::size_t last,
                                                                        std::size_t limit,
                                                                        std::size_t skip) const;

    // The words of all the runs, each once, with their counts added. Reads the runs side by side
    // and gives back each page once it is read, so that it needs little more memory than its
    // result; the runs are left empty. Cost: O(words · log runs) comparisons.
    [[nodiscard]] static SortedWords merge(std::vector<SortedWords>&& runs);
    // Gives back the room kept for more words.
    void shrink_to_fit();

private:
    static constexpr std::size_t block_words = 16;
    // The words are packed in pages of about this many bytes, each holding whole blocks: a list
    // of hundreds of megabytes is never copied to grow, and a merge frees what it has read. A
    // page is as large as the C library's least block for a mapping of its own, so that a page
    // freed goes back to the system whichever thread filled it: the heap of a thread that counted
    // a part of a text keeps what is freed in it for that thread.
    static constexpr std::size_t page_bytes = std::size_t{1} << 17;
    // A block starts a new page when fewer bytes than this are left in the page.
    static constexpr std::size_t page_room = 4096;
    // A block's start: its page above these bits, its byte in the page below them.
    static constexpr unsigned page_shift = 40;
    [[nodiscard]] std::string_view head(std::size_t block) const;
    // The highest count among the block's words.
    [[nodiscard]] std::size_t block_best(std::size_t block) const;

    // Per word: shared bytes, new bytes, the new bytes.
    std::vector<std::string> pages_;
    std::vector<std::size_t> block_starts_;
    // The first eight bytes of each block's first word (zeros past its end) as a number that
    // orders as they do: a search reads the pages only where these are equal.
    std::vector<std::uint64_t> block_leads_;
    std::vector<std::uint8_t> small_counts_;  // 255: the count is in large_counts_
    std::unordered_map<std::size_t, std::size_t> large_counts_;
    // A tree of the highest count of each block: leaves at [leaves_, 2 · leaves_), each node the
    // highest of its two children. Empty until rank().
    std::vector<std::size_t> ranks_;
    std::size_t leaves_ = 0;
    std::string last_;  // the last word pushed
    std::size_t size_ = 0;
};

// The words of a text with their counts (the same words collect_words finds), read from the
// text's pieces: ASCII is classified by a table, and a hash counts words before they are sorted
// once. Returns early with what it has when `stop` is set. Memory while counting: the packed lists
// of the words seen plus a hash of up to `batch_words` of them (~6 MB at the default, 9 MB while
// it grows; tests ask for small batches so that small texts take many). A text of twice
// `part_chars` characters or more is counted in up to `parts` parts of at least that many, cut at
// line starts, at once: this thread counts the first and a thread of its own each other one. The
// parts share the batch, each hashing at most its share of `batch_words`, so that counting in
// parts takes no more memory than counting on one thread.
inline constexpr std::size_t count_batch_words = std::size_t{1} << 17;
// A smaller text is counted whole, in a second or two: parts sharing the batch would flush and
// merge more often for less time saved.
inline constexpr std::size_t count_part_chars = std::size_t{1} << 27;
// A word at least this long (in characters) is kept by its place in the text: typing inside a
// word of megabytes then costs what the edit touched, not a copy and a search of the word per
// key. Such words are rare (data in base64 or hex, minified text), so a question that meets
// them compares them in the text itself.
inline constexpr std::size_t giant_word_chars = std::size_t{1} << 14;
// A word's place: its first character and its length.
struct WordPlace {
    std::size_t start = 0;
    std::size_t chars = 0;
    friend bool operator==(const WordPlace&, const WordPlace&) = default;
};
// A word offered for completion, with its number of occurrences. A giant word comes with its place
// in the text asked about and only its first `candidate_head_chars` characters, which is more
// than any screen shows: the whole of it is copied out of the text when it is chosen, not at
// every key that offers it.
inline constexpr std::size_t candidate_head_chars = 65535;
struct Candidate {
    std::string word;
    std::size_t count = 0;
    std::optional<WordPlace> giant{};
    friend bool operator==(const Candidate&, const Candidate&) = default;
};
// With `giants`, the words of `giant_chars` characters or more go there, in text order, and not
// into the list.
[[nodiscard]] SortedWords count_words(const linecraft::TextLine& text, std::stop_token stop = {},
                                      std::size_t batch_words = count_batch_words,
                                      std::size_t part_chars = count_part_chars,
                                      std::size_t parts = 1,
                                      std::vector<WordPlace>* giants = nullptr,
                                      std::size_t giant_chars = giant_word_chars);

// The word counts of a text, kept in step with its edits: `update` recounts only the words that
// overlap what changed since the last state seen (found by TextLine::changed_range), so an edit
// costs what it touched, not the document. The first count is made on another thread from a
// snapshot of the text, and caught up with the edits made meanwhile when it is taken; so is a
// fresh count after an edit of more than a million characters, or once the words that edits
// added outgrow the packed list (they are kept apart in a map until then). Words of
// `giant_chars` characters or more are kept by their places (see giant_word_chars).
class WordIndex {
public:
    explicit WordIndex(std::size_t giant_chars = giant_word_chars) : giant_chars_(giant_chars) {}

    // Catches up with `text`, or starts a first count of it. Cost: O(log n + changed range + its
    // words · log words + the giant words after it, which move); a giant word in the range costs
    // O(log n), not its length; nothing when a count is under way. `alone`: no other work for this
    // text runs on other threads. Without it a first count is not started (it waits for that work),
    // and a later fresh count keeps to one thread; with it a count of a large text is made in
    // parts, one a processor (keeping one for the keys) up to four.
    void update(const linecraft::TextLine& text, bool alone = true);
    // Idle work: catches up, and takes a count that has finished. Never waits.
    void examine(const linecraft::TextLine& text, bool alone = true);
    // Catches up, waiting for a count under way (a question cannot be answered without it).
    void finish(const linecraft::TextLine& text);
    // The counts describe the last text seen and no count is under way.
    [[nodiscard]] bool complete() const { return ready_ && !counting_.running(); }

    // The first `limit` entries of matches(word list, prefix). Requires: finish() since the last
    // update(). Cost: O((limit + log words) · log words), however many words have the prefix,
    // plus a look at each giant word's first bytes and, for those that begin with the prefix,
    // comparisons in the text (equal giant words, compared to be counted as one, cost their
    // length).
    [[nodiscard]] std::vector<WordCount> top(std::string_view prefix, std::size_t limit) const;
    // As top() with the characters [start, end) of `text` for the prefix, without copying them
    // out when they are a word kept by its place. Requires: finish(text) since the last
    // update(). Cost: as top(), or O(giant words · log n) for such a word, plus the candidates.
    [[nodiscard]] std::vector<WordCount> top_of(const linecraft::TextLine& text, std::size_t start,
                                                std::size_t end, std::size_t limit) const;
    // As top_of(), a giant word as a Candidate: its head and its place. Cost: as top_of()
    // without the length of the giant words.
    [[nodiscard]] std::vector<Candidate> candidates(const linecraft::TextLine& text,
                                                    std::size_t start, std::size_t end,
                                                    std::size_t limit) const;
    // The whole word list, as collect_words orders it. Requires: as top(). For tests.
    [[nodiscard]] std::vector<WordCount> list() const;
    // Bytes the counts take, for benchmarks.
    [[nodiscard]] std::size_t memory() const;

private:
    struct Counted {
        linecraft::TextLine text;
        SortedWords words;
        std::vector<WordPlace> giants;
    };
    // A word kept by its place in text_, with its first 8 bytes as leading_bytes orders them,
    // which settle most comparisons without reading the text.
    struct Giant {
        WordPlace place;
        std::uint64_t lead = 0;
    };
    void start_count(const linecraft::TextLine& text, bool alone);
    void adopt(Counted counted);
    // Takes the words of text_'s [from, to) out of the counts (the giant ones among them out of
    // giants_), or with delta > 0 adds those of `text` (the giant ones into `found`).
    void count_range(const linecraft::TextLine& text, std::size_t from, std::size_t to, int delta,
                     std::vector<Giant>* found = nullptr);
    void count_small(const linecraft::TextLine& text, std::size_t from, std::size_t to, int delta,
                     std::vector<Giant>* found);
    [[nodiscard]] Giant giant_at(const linecraft::TextLine& text, WordPlace place) const;
    // The first of giants_ at or after place `at`.
    [[nodiscard]] std::vector<Giant>::iterator giants_from(std::size_t at);
    // The distinct words among giants_[i] for i in `which`, each as one of its places with its
    // count, the best `limit` (count descending, then bytes ascending). All of them begin with a
    // prefix of `skip` characters: a word that long is the prefix itself, left out when it
    // occurs once.
    [[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> giant_words(
        std::vector<std::size_t> which, std::size_t limit, std::size_t skip) const;
    // `best` in rank order, merged with the giant words among `which`: the first `limit`.
    [[nodiscard]] std::vector<Candidate> with_giants(std::vector<WordCount> best,
                                                     std::vector<std::size_t> which,
                                                     std::size_t limit, std::size_t skip) const;
    // As top() without the words copied whole.
    [[nodiscard]] std::vector<Candidate> offer(std::string_view prefix, std::size_t limit) const;
    // The candidates with their giant words copied out of text_ whole.
    [[nodiscard]] std::vector<WordCount> whole(std::vector<Candidate> candidates) const;

    std::size_t giant_chars_;
    std::vector<Giant> giants_{};  // by place, in text_
    linecraft::TextLine text_{};   // the state the counts describe, while ready_
    bool ready_ = false;
    SortedWords counted_{};  // as of the last count; edits change the counts in place
    // Words that are not in counted_, with their counts (never 0).
    WordRanks added_{};
    Background<Counted> counting_{};
};

}  // namespace quarn::core
