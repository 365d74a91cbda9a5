#include "core/completion.hpp"

#include "linecraft/unicode.hpp"

namespace quarn::core {

bool is_word_char(char32_t ch) noexcept {
    if (ch < 0x80) {
        return (ch >= U'a' && ch <= U'z') || (ch >= U'A' && ch <= U'Z') ||
               (ch >= U'0' && ch <= U'9') || ch == U'_';
    }
    return linecraft::is_alphanumeric(ch);
}

}  // namespace quarn::core
