/*
 * Compares the classes visible_spans gives to a handful of rows with those one pass of
 * Syntax::spans gives the whole text, byte by byte through class_at. Both tests build a small
 * syntax and a text whose comments or strings cross lines, cut rows out of it with core::rows and
 * ask for spans as a frame would. The first varies wrapping, sideways scroll and top row; the
 * second lets examine_syntax start a background copy, edits the text under it and then has either
 * a frame or idle calls take the copy.
 */
#include "tui/highlighting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "core/syntax.hpp"
#include "keyfold/key_value.hpp"
#include "tui/editing.hpp"
#include "tui/test_support.hpp"

namespace quarn::tui {
namespace {

// Needs spans in order and without overlap, since it searches by halving. Ends are exclusive: for
// a span over bytes 4 to 6, bytes 4 and 5 get its kind and byte 6 looks to the next span. A byte
// in a gap gives nullopt, so the tests also catch colour where there should be none.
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
        // The openers come after the filler, mostly out of view, yet they decide how the tail and
        // the following lines are coloured.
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
                // Wrapped rows are not scrolled sideways, so the three values of left differ only
                // with wrap off.
                editor.left_column = wrap ? 0 : left;
                const std::size_t width = 30;
                std::vector<core::Row> rows = core::rows(editor.text(), width, wrap);
                // The 60 lines give at least 60 rows, so dropping up to 40 stays within the
                // vector.
                rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(top));
                rows.resize(std::min<std::size_t>(rows.size(), 20));
                const std::vector<core::SyntaxSpan> shown = visible_spans(editor, rows, width);
                for (const core::Row& row : rows) {
                    const std::size_t line_pos = editor.text().position_of(row.line, 0);
                    const std::size_t first = row.start + editor.left_column;
                    // On a row shorter than the scroll, last falls before first and the loop
                    // checks nothing.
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

// Checkpoints confirmed on another thread while "/* " is typed at the top: whether a frame at the
// end waits for them or idle time takes them, the colours are those of the edited text.
TEST(VisibleSpans, CheckpointsConfirmedAheadCatchUpWithEditsMadeMeanwhile) {
    auto map = keyfold::text_to_key_value_map("block_comment /* */\nkeywords if\n");
    ASSERT_TRUE(map);
    auto syntax = core::Syntax::from_map(*map);
    ASSERT_TRUE(syntax);
    std::string text;
    for (int line = 0; line < 20000; ++line) {
        text += "if x" + std::to_string(line) + (line % 500 == 7 ? " */" : "") + " if\n";
    }
    for (const bool frame_waits : {true, false}) {
        SCOPED_TRACE(frame_waits ? "a frame at the end waits" : "idle time takes it");
        Editor editor = testing::editor_with(text);
        editor.syntax.emplace(*syntax, 64);
        (void)examine_syntax(editor, std::chrono::microseconds{0});
        // With no budget one step of 64 KiB still runs; the text is about 249,000 bytes, so the
        // rest goes to the copy. It counts as running until it is taken, even once its work is
        // done.
        EXPECT_TRUE(editor.syntax_ahead.running());
        insert_text_all(editor, "/* ", EditKind::Typing);
        if (!frame_waits) {
            while (editor.syntax_ahead.running()) (void)examine_syntax(editor, {});
        }
        const std::string edited = editor.text().to_string();
        const std::vector<core::SyntaxSpan> whole = syntax->spans(edited);
        std::vector<core::Row> rows = core::rows(editor.text(), 80, false);
        // The end comes first: its rows lie far past the first step, so that frame has to take the
        // copy itself. The other two tops then run with nothing in the background.
        for (const std::size_t top : {rows.size() - 10, std::size_t{0}, std::size_t{9000}}) {
            const std::vector<core::Row> shown(
                rows.begin() + static_cast<std::ptrdiff_t>(top),
                rows.begin() + static_cast<std::ptrdiff_t>(top + 10));
            const std::vector<core::SyntaxSpan> spans = visible_spans(editor, shown, 80);
            EXPECT_FALSE(editor.syntax_ahead.running());
            for (const core::Row& row : shown) {
                const std::size_t line_pos = editor.text().position_of(row.line, 0);
                for (std::size_t column = row.start; column < row.end; ++column) {
                    const std::size_t byte = editor.text().byte_offset(line_pos + column);
                    ASSERT_EQ(class_at(spans, byte), class_at(whole, byte))
                        << "line " << row.line << " column " << column;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quarn::tui
