#pragma once
// A C file and a C syntax definition for the benchmarks that draw or colour code: the same
// block of C repeated, with comments, strings, keywords, types and numbers on most lines.

#include <cstddef>
#include <string>

#include "core/syntax.hpp"
#include "keyfold/key_value.hpp"

namespace quarn::bench {

inline core::Syntax c_syntax() {
    auto map = keyfold::text_to_key_value_map(
        "extensions c h\nline_comment //\nblock_comment /* */\nstrings \" \\\n"
        "keywords if else while for return switch case break continue do sizeof struct\n"
        "types int char void long short unsigned size_t static const\n");
    return *core::Syntax::from_map(*map);
}

// About `bytes` of C. With `closers` false the file holds no "*/": a "/*" typed at its top then
// changes every later span.
inline std::string make_c(std::size_t bytes, bool closers = true) {
    const std::string head = closers ? "/* Copies the block and counts the lines it holds.\n"
                                       " * The count includes a last line without a line feed. */\n"
                                     : "// Copies the block and counts the lines it holds.\n"
                                       "// The count includes a last line without a line feed.\n";
    const std::string block = head +
                              "static size_t count_lines(const char* text, size_t length) {\n"
                              "    size_t lines = 0;  // none yet\n"
                              "    for (size_t i = 0; i < length; ++i) {\n"
                              "        if (text[i] == '\\n') lines++;\n"
                              "    }\n"
                              "    printf(\"%zu lines in \\\"%s\\\"\\n\", lines, \"the block\");\n"
                              "    return lines + 0x1F - 31;\n"
                              "}\n\n";
    std::string out;
    out.reserve(bytes + block.size());
    while (out.size() < bytes) out += block;
    return out;
}

}  // namespace quarn::bench
