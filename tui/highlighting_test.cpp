#include "tui/highlighting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/syntax.hpp"
#include "keyfold/key_value.hpp"
#include "tui/test_support.hpp"

namespace quarn::tui {
namespace {

[[nodiscard]] std::optional<core::Class> class_at(const std::vector<core::SyntaxSpan>& spans,
                                                  std::size_t byte) {
    const auto span = std::partition_point(spans.begin(), spans.end(),
                                           [byte](const auto& s) { return s.end_byte <= byte; });
    if (span == spans.end() || span->start_byte > byte) return std::nullopt;
    return span->kind;
}

// Every character a frame shows gets the class the whole-text pass gives it, wrapped or not,
// scrolled sideways or not, with long lines whose hidden parts hold comment and string openers.
TEST(VisibleSpans, ColourEveryShownCharacterAsTheWholeTextPass) {
    auto map = keyfold::text_to_key_value_map(
        "line_comment //\nblock_comment /* */\nstrings \" \\\nkeywords if\ntypes int\n");
    ASSERT_TRUE(map);
    auto syntax = core::Syntax::from_map(*map);
    ASSERT_TRUE(syntax);
    std::string text;
    for (int line = 0; line < 60; ++line) {
        text += "int a" + std::to_string(line) + " = 4; if ";
        text += std::string(static_cast<std::size_t>(line * 997 % 40000), 'x');
        text += line % 3 == 0 ? " /* " : line % 3 == 1 ? " \" " : " */ // ";
        text += "if 7 \" */\n";
    }
    const std::vector<core::SyntaxSpan> whole = syntax->spans(text);
    for (const bool wrap : {true, false}) {
        for (const std::size_t left : {std::size_t{0}, std::size_t{12}, std::size_t{30000}}) {
            for (const std::size_t top : {std::size_t{0}, std::size_t{7}, std::size_t{40}}) {
                SCOPED_TRACE(::testing::Message()
                             << "wrap " << wrap << " left " << left << " top " << top);
                Editor editor = testing::editor_with(text);
                editor.syntax.emplace(*syntax);
                editor.soft_wrap = wrap;
                editor.left_column = wrap ? 0 : left;
                const std::size_t width = 30;
                std::vector<core::Row> rows = core::rows(editor.text(), width, wrap);
                rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(top));
                rows.resize(std::min<std::size_t>(rows.size(), 20));
                const std::vector<core::SyntaxSpan> shown = visible_spans(editor, rows, width);
                for (const core::Row& row : rows) {
                    const std::size_t line_pos = editor.text().position_of(row.line, 0);
                    const std::size_t first = row.start + editor.left_column;
                    const std::size_t last = std::min(first + width, row.end);
                    for (std::size_t column = first; column < last; ++column) {
                        const std::size_t byte = editor.text().byte_offset(line_pos + column);
                        ASSERT_EQ(class_at(shown, byte), class_at(whole, byte))
                            << "line " << row.line << " column " << column;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace quarn::tui
