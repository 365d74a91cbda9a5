/*
 * The three builders only read the text and return a TextEdit; apply_edit alone changes it. An
 * edit's offsets come from the text its builder saw, so it must be applied to that text before any
 * other change.
 */
#include "core/edits.hpp"

#include <cassert>

namespace quarn::core {

std::size_t apply_edit(linecraft::TextLine& text, const TextEdit& edit) {
    assert(edit.start <= edit.end && edit.end <= text.char_count());
    (void)text.replace_range(edit.start, edit.end, edit.text);  // the edit already knows its size
    return edit.position;
}

TextEdit indent_line(const linecraft::TextLine& text, std::size_t position, std::size_t width) {
    const std::size_t start = text.line_start(position);
    return TextEdit{start, start, std::string(width, ' '), position + width};
}

TextEdit dedent_line(const linecraft::TextLine& text, std::size_t position, std::size_t width) {
    const std::size_t start = text.line_start(position);
    std::size_t count = 0;
    text.for_each_char(start, start + width, [&](std::size_t, char32_t ch) {
        // A line feed stops the count too, so a short line takes nothing from the next one.
        if (ch != U' ') return false;
        ++count;
        return true;
    });
    if (count == 0) return TextEdit{position, position, {}, position};
    // With start 2 and count 4, position 4 goes to 2 and position 7 to 3.
    const std::size_t moved = position < start + count ? start : position - count;
    return TextEdit{start, start + count, {}, moved};
}

TextEdit newline_indent(const linecraft::TextLine& text, std::size_t position) {
    const std::size_t start = text.line_start(position);
    std::string inserted = "\n";
    text.for_each_char(start, text.char_count(), [&](std::size_t, char32_t ch) {
        if (ch != U' ' && ch != U'\t') return false;
        inserted.push_back(static_cast<char>(ch));
        return true;
    });
    // Read before the move below, which leaves `inserted` with unspecified contents.
    const std::size_t new_position = position + inserted.size();  // all ASCII: bytes = characters
    return TextEdit{position, position, std::move(inserted), new_position};
}

}  // namespace quarn::core
