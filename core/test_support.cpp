/*
 * Turns marked text into plain text with carets and back. parse_marked works in two passes, first
 * stripping the marks while noting their character positions, then pairing them, since a "^"
 * cannot be placed until its neighbours are known. show_marked collects marks from the carets,
 * sorts them and weaves them into the text.
 */
#include "core/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace quarn::core::testing {

Marked parse_marked(std::string_view marked) {
    Marked out;
    std::vector<std::pair<char, std::size_t>> markers;
    std::size_t chars = 0;
    for (const char byte : marked) {
        if (byte == '|' || byte == '^') {
            markers.emplace_back(byte, chars);
            continue;
        }
        out.text.push_back(byte);
        // Continuation bytes (10xxxxxx) are not counted, so in "é|" the caret is at 1 although two
        // bytes precede it.
        if ((static_cast<unsigned char>(byte) & 0xC0u) != 0x80u) ++chars;
    }
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const auto [kind, pos] = markers[i];
        if (kind == '|') {
            out.carets.push_back(Caret{pos, std::nullopt, std::nullopt, false});
        } else if (i + 1 < markers.size() && markers[i + 1].first == '|') {
            out.carets.push_back(Caret{markers[i + 1].second, pos, std::nullopt, false});
            // The "|" was used up by this "^", so it must not become a second caret.
            ++i;
        } else {
            // With no "|" following, the anchor belongs to the caret added last; a "^" between two
            // bars goes to the later one.
            EXPECT_TRUE(i > 0 && markers[i - 1].first == '|') << "lone '^' in " << marked;
            if (!out.carets.empty()) out.carets.back().anchor = pos;
        }
    }
    if (out.carets.empty()) out.carets.push_back(primary_caret_at(0));
    repair_primary(out.carets);
    return out;
}

std::string show_marked(const linecraft::TextLine& text, const std::vector<Caret>& carets) {
    std::vector<std::pair<std::size_t, char>> markers;
    for (const Caret& caret : carets) {
        EXPECT_LE(std::max(caret.position, caret.anchor.value_or(0)), text.char_count())
            << "a caret outside the text";
        if (caret.anchor && *caret.anchor <= caret.position)
            markers.emplace_back(*caret.anchor, '^');
        markers.emplace_back(caret.position, '|');
        if (caret.anchor && *caret.anchor > caret.position)
            markers.emplace_back(*caret.anchor, '^');
    }
    // Stable, so marks at one position keep the order they were added in: an anchor equal to its
    // position prints as "^|", and touching selections as "^a|^b|".
    std::stable_sort(markers.begin(), markers.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    std::size_t from = 0;
    for (const auto& [pos, mark] : markers) {
        out += text.text_range(from, pos);
        out.push_back(mark);
        from = std::max(from, pos);
    }
    return out + text.text_range(from, text.char_count());
}

}  // namespace quarn::core::testing
