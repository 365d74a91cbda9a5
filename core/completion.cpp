#include "core/completion.hpp"

#include <algorithm>
#include <unordered_map>

#include "linecraft/unicode.hpp"

namespace quarn::core {
namespace {

using linecraft::TextLine;

constexpr std::size_t min_word_chars = 3;
// An edit that replaces more than this many characters by more than this many starts a fresh
// count instead of being caught up word by word.
constexpr std::size_t recount_chars = std::size_t{1} << 20;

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

}  // namespace

bool is_word_char(char32_t ch) noexcept {
    if (ch < 0x80) {
        return (ch >= U'a' && ch <= U'z') || (ch >= U'A' && ch <= U'Z') ||
               (ch >= U'0' && ch <= U'9') || ch == U'_';
    }
    return linecraft::is_alphanumeric(ch);
}

std::vector<WordCount> collect_words(std::string_view text) {
    std::unordered_map<std::string, std::size_t> counts;
    for_each_word(TextLine::from_string(std::string(text)), 0, text.size(),
                  [&](const std::string& word) { ++counts[word]; });
    std::vector<WordCount> words(counts.begin(), counts.end());
    std::sort(words.begin(), words.end(), ranks_before);
    return words;
}

std::pair<std::size_t, std::size_t> current_word(const TextLine& text, std::size_t position) {
    position = std::min(position, text.char_count());
    linecraft::CharCursor back(text, position);
    while (!back.at_start() && is_word_char(back.get_before())) back.prev();
    linecraft::CharCursor forward(text, position);
    while (!forward.at_end() && is_word_char(forward.get())) forward.next();
    return {back.pos(), forward.pos()};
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

void WordIndex::count_range(const TextLine& text, std::size_t from, std::size_t to, int delta) {
    for_each_word(text, from, to, [&](const std::string& word) {
        if (delta > 0) {
            auto it = counts_.find(word);
            if (it == counts_.end()) {
                counts_.emplace(word, 1);
            } else {
                ++it->second;
            }
            return;
        }
        auto it = counts_.find(word);
        if (it == counts_.end()) return;  // cannot happen while the counts match text_
        if (--it->second == 0) counts_.erase(it);
    });
}

void WordIndex::update(const TextLine& text) {
    const std::optional<TextLine::Change> change = TextLine::changed_range(text_, text);
    if (!change) {
        text_ = text;
        return;
    }
    if (change->before_end - change->start > recount_chars &&
        change->after_end - change->start > recount_chars) {
        // Most of a large text replaced (another file read in, a huge paste over a huge
        // selection): counting afresh in slices beats taking every old word out now.
        counts_.clear();
        counted_ = 0;
        complete_ = false;
        text_ = text;
        return;
    }
    // The range comes rounded out to whole chunks (up to 16 KiB): narrowed to the characters
    // that differ, a keystroke recounts a word or two instead of a chunk's worth of words. The
    // two sides are compared as bytes: equal bytes are equal characters, and a cut is moved
    // back to a character boundary.
    std::size_t from = change->start;
    std::size_t old_to = change->before_end;
    std::size_t new_to = change->after_end;
    {
        const std::string before = text_.text_range(from, old_to);
        const std::string after = text.text_range(from, new_to);
        const auto continuation = [](const std::string& bytes, std::size_t at) {
            return at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80;
        };
        const std::size_t shorter = std::min(before.size(), after.size());
        std::size_t head = 0;
        while (head < shorter && before[head] == after[head]) ++head;
        while (head > 0 && (continuation(before, head) || continuation(after, head))) --head;
        std::size_t tail = 0;
        while (tail < shorter - head &&
               before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
            ++tail;
        }
        while (tail > 0 && continuation(before, before.size() - tail)) --tail;
        const std::string_view same_tail = std::string_view(before).substr(before.size() - tail);
        from += linecraft::utf8_char_count(std::string_view(before).substr(0, head));
        old_to -= linecraft::utf8_char_count(same_tail);
        new_to -= linecraft::utf8_char_count(same_tail);
    }
    // Out to whole words on both sides: a word that only touches the range changes too.
    const std::size_t start = current_word(text_, from).first;
    const std::size_t before_end = current_word(text_, old_to).second;
    const std::size_t after_end = new_to + (before_end - old_to);  // the same tail follows
    if (complete_ || before_end <= counted_) {
        if (start < counted_ || complete_) {
            count_range(text_, start, before_end, -1);
            count_range(text, start, after_end, +1);
            counted_ = counted_ + after_end - before_end;
        }
        // An edit at or after the counted part waits for the next slices.
    } else if (start < counted_) {
        // The words the edit reaches straddle the counted end: they go, and counting resumes
        // from the start of the change.
        count_range(text_, start, counted_, -1);
        counted_ = start;
    }
    if (complete_) counted_ = text.char_count();
    text_ = text;
}

bool WordIndex::build_some(const TextLine& text, std::size_t budget) {
    update(text);
    if (complete_) return false;
    const std::size_t total = text_.char_count();
    std::size_t end = budget >= total - counted_ ? total : counted_ + budget;
    end = current_word(text_, end).second;  // never stop inside a word
    count_range(text_, counted_, end, +1);
    counted_ = end;
    complete_ = counted_ >= total;
    return !complete_;
}

std::vector<WordCount> WordIndex::top(std::string_view prefix, std::size_t limit) const {
    std::vector<WordCount> best;
    if (limit == 0) return best;
    for (auto it = counts_.lower_bound(prefix);
         it != counts_.end() && std::string_view(it->first).starts_with(prefix); ++it) {
        if (it->first == prefix && it->second == 1) continue;
        // The walk ascends by bytes, so among equal counts the one already kept ranks first.
        if (best.size() == limit && best.back().second >= it->second) continue;
        WordCount entry{it->first, it->second};
        best.insert(std::upper_bound(best.begin(), best.end(), entry, ranks_before),
                    std::move(entry));
        if (best.size() > limit) best.pop_back();
    }
    return best;
}

std::vector<WordCount> WordIndex::list() const {
    std::vector<WordCount> words(counts_.begin(), counts_.end());
    std::sort(words.begin(), words.end(), ranks_before);
    return words;
}

}  // namespace quarn::core
