/*
 * Reads a language definition, classifies text with it, finds the definition that suits a file,
 * and prepares the tables of the resumable scanner. A definition goes from key-value entries
 * through from_map into a Syntax; load only adds the file reading, and for_path calls load on
 * candidates until one lists the wanted extension. From there spans scans a whole text directly,
 * while a Rules built from the same Syntax serves scan::Scanner. Both must apply the same rules in
 * the same order, so a change to spans needs its counterpart in Scanner::feed or Rules.
 */
#include "core/syntax.hpp"

#include <algorithm>

#include "core/syntax_scan.hpp"
#include "linecraft/unicode.hpp"

namespace quarn::core {
namespace {

// Keeps only the first whole UTF-8 character and drops the rest silently: a word `"abc` yields
// `"`.
[[nodiscard]] std::string first_char(std::string_view word) {
    return std::string(word.substr(0, linecraft::decode_utf8(word).length));
}

[[nodiscard]] std::unexpected<SyntaxError> bad_value(std::string key) {
    return std::unexpected(SyntaxError{SyntaxErrorKind::BadValue, {}, std::move(key)});
}

}  // namespace

std::string describe(const SyntaxError& error) {
    switch (error.kind) {
        case SyntaxErrorKind::File:
            return keyfold::describe(error.file);
        case SyntaxErrorKind::BadValue:
            return "unusable value for " + error.key;
    }
    return {};
}

std::expected<Syntax, SyntaxError> Syntax::load(const std::filesystem::path& path) {
    auto map = keyfold::file_to_key_value_map(path);
    if (!map) return std::unexpected(SyntaxError{SyntaxErrorKind::File, map.error()});
    return from_map(*map);
}

std::expected<Syntax, SyntaxError> Syntax::from_map(const keyfold::KeyValueMap& map) {
    // A null result means the key is absent, which leaves that member at its default and is not an
    // error. The pointer refers into the map, so the values are copied before they are kept.
    const auto value = [&map](const char* key) -> const std::string* {
        const auto it = map.find(key);
        return it == map.end() ? nullptr : &it->second;
    };
    Syntax syntax;
    if (const std::string* block = value("block_comment")) {
        const std::vector<std::string_view> words = keyfold::split_words(*block);
        if (words.size() < 2) return bad_value("block_comment");
        syntax.block_comment =
            Block{std::string(words[0]), std::string(words[1]),
                  std::find(words.begin() + 2, words.end(), "nested") != words.end()};
    }
    if (const std::string* strings = value("strings")) {
        const std::vector<std::string_view> words = keyfold::split_words(*strings);
        // A "strings" key without a word is an error, unlike an empty "line_comment", which merely
        // leaves the marker unset.
        if (words.empty()) return bad_value("strings");
        syntax.strings = StringRule{first_char(words[0])};
        if (words.size() > 1) syntax.strings->escape = first_char(words[1]);
    }
    if (const std::string* extensions = value("extensions")) {
        for (const std::string_view word : keyfold::split_words(*extensions)) {
            syntax.extensions.emplace_back(word);
        }
    }
    // The value is taken whole, not split, so a marker may contain spaces.
    if (const std::string* marker = value("line_comment"); marker && !marker->empty()) {
        syntax.line_comment = *marker;
    }
    if (const std::string* keywords = value("keywords")) {
        for (const std::string_view word : keyfold::split_words(*keywords)) {
            syntax.keywords.emplace(word);
        }
    }
    if (const std::string* types = value("types")) {
        for (const std::string_view word : keyfold::split_words(*types)) syntax.types.emplace(word);
    }
    return syntax;
}

std::vector<SyntaxSpan> Syntax::spans(std::string_view text) const {
    // The rules as stated, position by position: the reference the resumable scanner is held to.
    std::vector<SyntaxSpan> out;
    // Byte by byte, stopping at the first difference: a delimiter may be megabytes long.
    const auto at = [&text](std::size_t p, const std::string& s) {
        // Callers pass p below the text size, so the subtraction cannot wrap, and this test keeps
        // the comparison inside the text. An empty s would match everywhere, which is why callers
        // rule it out first.
        if (text.size() - p < s.size()) return false;
        return std::mismatch(s.begin(), s.end(), text.begin() + static_cast<std::ptrdiff_t>(p))
                   .first == s.end();
    };
    const auto length_at = [&text](std::size_t p) {
        return linecraft::decode_utf8(text.substr(p)).length;
    };
    const std::size_t n = text.size();
    std::size_t p = 0;
    while (p < n) {
        if (line_comment && !line_comment->empty() && at(p, *line_comment)) {
            // The newline stays outside the span and the scan resumes on it. With marker `//`, the
            // text `a //b` plus a newline gives the comment [2, 5).
            std::size_t end = text.find('\n', p + line_comment->size());
            if (end == std::string_view::npos) end = n;
            out.push_back({p, end, Class::Comment});
            p = end;
            continue;
        }
        if (block_comment && !block_comment->open.empty() && !block_comment->close.empty() &&
            at(p, block_comment->open)) {
            std::size_t depth = 1;
            std::size_t q = p + block_comment->open.size();
            while (q < n) {
                if (at(q, block_comment->close)) {
                    q += block_comment->close.size();
                    if (--depth == 0) break;
                } else if (block_comment->nested && at(q, block_comment->open)) {
                    ++depth;
                    q += block_comment->open.size();
                } else {
                    q += length_at(q);
                }
            }
            q = std::min(q, n);
            out.push_back({p, q, Class::Comment});
            p = q;
            continue;
        }
        if (strings && !strings->quote.empty() && at(p, strings->quote)) {
            std::size_t q = p + strings->quote.size();
            while (q < n) {
                // The quote is tested first: with the quote as its own escape, a string still
                // ends at the next quote.
                if (at(q, strings->quote)) {
                    q += strings->quote.size();
                    break;
                }
                if (strings->escape && !strings->escape->empty() && at(q, *strings->escape)) {
                    q += strings->escape->size();
                    // Stepping over one whole character keeps an escaped quote from ending the
                    // string: `"a\"b"` is one span [0, 6). The test covers an escape that is the
                    // last thing in the text.
                    if (q < n) q += length_at(q);
                    continue;
                }
                q += length_at(q);
            }
            q = std::min(q, n);
            out.push_back({p, q, Class::String});
            p = q;
            continue;
        }
        const linecraft::Decoded first = linecraft::decode_utf8(text.substr(p));
        if (scan::is_word_char(first.ch)) {
            std::size_t q = p;
            while (q < n) {
                const linecraft::Decoded next = linecraft::decode_utf8(text.substr(q));
                if (!scan::is_word_char(next.ch)) break;
                q += next.length;
            }
            const std::string word(text.substr(p, q - p));
            // The digit test comes before the lookups, so a listed word such as `3d` is still a
            // number. `1.5` gives two numbers, as the dot is no word character.
            if (first.ch >= '0' && first.ch <= '9') {
                out.push_back({p, q, Class::Number});
            } else if (keywords.contains(word)) {
                out.push_back({p, q, Class::Keyword});
            } else if (types.contains(word)) {
                out.push_back({p, q, Class::Type});
            }
            // An unlisted word gets no span but is still skipped whole, so `int` is not found
            // inside `print`.
            p = q;
            continue;
        }
        p += first.length;
    }
    return out;
}

namespace syntax {

std::optional<std::filesystem::path> directory(
    const std::optional<std::filesystem::path>& config_dir) {
    if (!config_dir) return std::nullopt;
    return *config_dir / "syntax";
}

std::optional<std::string> extension_of(const std::filesystem::path& path) {
    // Binding native() to a std::string works only where paths are stored as char, as on POSIX.
    const std::string name = path.filename().native();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
    return name.substr(dot + 1);
}

std::optional<Syntax> for_path(const std::filesystem::path& path,
                               const std::optional<std::filesystem::path>& directory) {
    const std::optional<std::string> extension = extension_of(path);
    if (!extension || !linecraft::is_valid_utf8(*extension) || !directory) return std::nullopt;
    std::error_code failed;
    std::filesystem::directory_iterator entry(*directory, failed);
    // The iterator is stepped with an error code: a listing that fails halfway ends the search.
    for (; !failed && entry != std::filesystem::directory_iterator(); entry.increment(failed)) {
        // An entry without an extension compares unequal here and is skipped; that includes one
        // named just `.quarn`.
        if (extension_of(entry->path()) != "quarn") continue;
        auto loaded = Syntax::load(entry->path());
        if (!loaded) continue;
        const std::vector<std::string>& listed = loaded->extensions;
        if (std::find(listed.begin(), listed.end(), *extension) != listed.end()) {
            // `listed` refers into the object being moved from and must not be used after this.
            return std::move(*loaded);
        }
    }
    return std::nullopt;
}

}  // namespace syntax
}  // namespace quarn::core

namespace quarn::core::scan {

// Keeps a reference to the Syntax, and `block` points into it, so the Syntax must outlive these
// Rules and any Scanner using them.
Rules::Rules(const Syntax& from) : syntax(from) {
    if (syntax.line_comment) line_comment = *syntax.line_comment;
    // Empty delimiters (possible only in a Syntax built by hand) would match without moving on.
    if (syntax.block_comment && !syntax.block_comment->open.empty() &&
        !syntax.block_comment->close.empty()) {
        block = &*syntax.block_comment;
    }
    if (syntax.strings) {
        quote = syntax.strings->quote;
        if (syntax.strings->escape) escape = *syntax.strings->escape;
    }
    for (const auto* listed : {&syntax.keywords, &syntax.types}) {
        for (const std::string& word : *listed) {
            // Once a word grows past this length the scanner stops keeping its bytes: if the
            // longest entry is `return`, the seventh byte settles it as plain.
            longest_word = std::max(longest_word, word.size());
            if (!word.empty()) listed_start[static_cast<unsigned char>(word[0])] = true;
        }
    }
    const auto first = [](const std::string& s) { return static_cast<unsigned char>(s[0]); };
    for (unsigned b = 0; b < 0x80; ++b) ascii_word[b] = is_word_char(b);
    // Every byte from 0x80 up may start a word character; they are decoded to find out.
    for (unsigned b = 0; b < 256; ++b) top_start[b] = b >= 0x80 || ascii_word[b];
    lookahead = std::max({lookahead, line_comment.size(), quote.size(), escape.size()});
    // The scanner skips bytes whose flag is false without comparing delimiters, so a first byte
    // left out of its table would let a delimiter pass unseen.
    if (!line_comment.empty()) top_start[first(line_comment)] = true;
    if (!quote.empty()) {
        top_start[first(quote)] = true;
        string_start[first(quote)] = true;
    }
    // An escape matters only inside a string, so it is not added to top_start.
    if (!escape.empty()) string_start[first(escape)] = true;
    if (block) {
        top_start[first(block->open)] = true;
        block_start[first(block->close)] = true;
        // Without nesting an opening delimiter inside a comment is ordinary text, and the scanner
        // need not stop at it.
        if (block->nested) block_start[first(block->open)] = true;
        lookahead = std::max({lookahead, block->open.size(), block->close.size()});
    }
}

}  // namespace quarn::core::scan
