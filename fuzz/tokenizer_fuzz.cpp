// Fuzz target for the syntax tokenizer. The input is a definition file, a zero byte, then the text
// (a default definition when there is no zero byte or the definition does not load). The whole-text
// pass must give sorted, non-overlapping, non-empty spans on character boundaries inside the text;
// the checkpointed highlighter, edited and asked for windows chosen from the input, must give that
// pass's spans cut to each window.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/highlight.hpp"
#include "core/syntax.hpp"
#include "keyfold/key_value.hpp"
#include "linecraft/text_line.hpp"
#include "linecraft/unicode.hpp"

namespace {

using quarn::core::Highlighter;
using quarn::core::Syntax;
using quarn::core::SyntaxSpan;

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "tokenizer invariant broken: %s\n", what);
    std::abort();
}

[[nodiscard]] Syntax definition(std::string_view text) {
    if (auto map = quarn::keyfold::text_to_key_value_map(text)) {
        if (auto syntax = Syntax::from_map(*map)) return std::move(*syntax);
    }
    auto fallback = Syntax::from_map({{"line_comment", "//"},
                                      {"block_comment", "/* */ nested"},
                                      {"strings", "\" \\"},
                                      {"keywords", "if else"},
                                      {"types", "int"}});
    return fallback ? std::move(*fallback) : Syntax{};
}

// Character boundaries are checked only for valid text: in invalid bytes a span may well end at a
// stray continuation byte.
void check_spans(const std::vector<SyntaxSpan>& spans, std::string_view text, bool valid) {
    std::size_t end = 0;
    for (const SyntaxSpan& span : spans) {
        check(span.start_byte >= end, "spans out of order or overlapping");
        check(span.start_byte < span.end_byte, "an empty span");
        check(span.end_byte <= text.size(), "a span past the text");
        const auto boundary = [&text](std::size_t at) {
            return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0u) != 0x80u;
        };
        check(!valid || (boundary(span.start_byte) && boundary(span.end_byte)),
              "a span inside a character");
        end = span.end_byte;
    }
}

[[nodiscard]] std::vector<SyntaxSpan> cut(const std::vector<SyntaxSpan>& spans, std::size_t from,
                                          std::size_t end) {
    std::vector<SyntaxSpan> out;
    for (const SyntaxSpan& s : spans) {
        if (from >= end || s.end_byte <= from || s.start_byte >= end) continue;
        out.push_back({std::max(s.start_byte, from), std::min(s.end_byte, end), s.kind});
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = bytes.find('\0');
    const Syntax syntax =
        definition(zero == std::string_view::npos ? std::string_view{} : bytes.substr(0, zero));
    const std::string_view raw = zero == std::string_view::npos ? bytes : bytes.substr(zero + 1);

    // The whole-text pass steps over invalid bytes without breaking its promises.
    check_spans(syntax.spans(raw), raw, quarn::linecraft::is_valid_utf8(raw));

    quarn::linecraft::TextLine text = quarn::linecraft::TextLine::from_string(std::string(raw));
    std::uint32_t seed = static_cast<std::uint32_t>(size) * 2654435761u + 1u;
    const auto next = [&seed](std::size_t bound) {
        seed = seed * 1103515245u + 12345u;
        return bound == 0 ? std::size_t{0} : static_cast<std::size_t>(seed >> 8) % (bound + 1);
    };
    Highlighter highlighter(syntax, 1 + next(64));
    for (int step = 0; step < 12; ++step) {
        const std::size_t count = text.char_count();
        if (step % 3 == 1 && count > 0) {
            // An edit that moves a piece of the text elsewhere, so that nothing new is made up.
            const std::size_t start = next(count);
            const std::size_t end = std::min(count, start + next(16));
            const std::string piece = text.text_range(start, end);
            text.remove_range(start, end);
            text.insert(next(text.char_count()), piece);
        } else if (step % 3 == 2) {
            (void)highlighter.extend(text, next(256));
        }
        const std::string whole = text.to_string();
        const std::vector<SyntaxSpan> spans = syntax.spans(whole);
        check_spans(spans, whole, true);
        const std::size_t chars = text.char_count();
        const std::size_t first = next(chars);
        const std::size_t last = std::min(chars, first + next(chars));
        const std::vector<SyntaxSpan> window = highlighter.spans(text, first, last);
        check(window == cut(spans, text.byte_offset(first), text.byte_offset(last)),
              "the checkpointed spans differ from the whole-text pass");
    }
    return 0;
}
