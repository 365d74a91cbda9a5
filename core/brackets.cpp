#include "core/brackets.hpp"

namespace quarn::core {
namespace {

using linecraft::TextLine;

struct Kind {
    char open = 0;
    char close = 0;
    bool opening = false;
};

[[nodiscard]] std::optional<Kind> kind_of(char32_t ch) {
    switch (ch) {
        case U'(':
        case U')':
            return Kind{'(', ')', ch == U'('};
        case U'[':
        case U']':
            return Kind{'[', ']', ch == U'['};
        case U'{':
        case U'}':
            return Kind{'{', '}', ch == U'{'};
        default:
            return std::nullopt;
    }
}

// Brackets are ASCII, so the walk right reads the chunks' bytes and counts characters by their
// lead bytes instead of decoding them.
[[nodiscard]] std::optional<std::size_t> partner_right(const TextLine& text, std::size_t position,
                                                       Kind kind) {
    std::size_t depth = 1;
    std::size_t pos = position + 1;
    std::optional<std::size_t> found;
    text.for_each_chunk(position + 1, text.char_count(), [&](std::string_view bytes) -> bool {
        for (const char byte : bytes) {
            if (byte == kind.open) {
                ++depth;
            } else if (byte == kind.close && --depth == 0) {
                found = pos;
                return false;
            }
            if ((static_cast<unsigned char>(byte) & 0xC0u) != 0x80u) ++pos;
        }
        return true;
    });
    return found;
}

[[nodiscard]] std::optional<std::size_t> partner_left(const TextLine& text, std::size_t position,
                                                      Kind kind) {
    std::size_t depth = 1;
    linecraft::CharCursor cursor(text, position);
    while (!cursor.at_start()) {
        const char32_t ch = cursor.get_before();
        cursor.prev();
        if (ch == static_cast<char32_t>(kind.close)) {
            ++depth;
        } else if (ch == static_cast<char32_t>(kind.open) && --depth == 0) {
            return cursor.pos();
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<BracketPair> bracket_at(const TextLine& text, std::size_t position) {
    if (position >= text.char_count()) return std::nullopt;
    const std::optional<Kind> kind = kind_of(text.char_at(position));
    if (!kind) return std::nullopt;
    if (kind->opening) {
        const std::optional<std::size_t> close = partner_right(text, position, *kind);
        if (!close) return std::nullopt;
        return BracketPair{position, *close};
    }
    const std::optional<std::size_t> open = partner_left(text, position, *kind);
    if (!open) return std::nullopt;
    return BracketPair{*open, position};
}

std::optional<BracketPair> find_matching_bracket(const TextLine& text, std::size_t position) {
    if (auto pair = bracket_at(text, position)) return pair;
    if (position == 0) return std::nullopt;
    return bracket_at(text, position - 1);
}

}  // namespace quarn::core
