/*
 * Runs the indentation edits over small texts in which "|" marks the caret. A table row goes
 * through run: parse splits the marked text into text and caret, the tested function builds an
 * edit, apply_edit performs it, and show puts the marker back. Comparing that string with the
 * expected one checks the new text and the new caret together.
 */
#include "core/edits.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/test_support.hpp"

namespace quarn::core {
namespace {

using linecraft::TextLine;

// "ab|c" is the text "abc" with the caret at 2 (a character position, so multi-byte characters
// count once).
struct WithCaret {
    TextLine text;
    std::size_t position = 0;
};

WithCaret parse(std::string_view marked) {
    testing::Marked in = testing::parse_marked(marked);
    // front() needs a non-empty list, so the marked text must hold a caret.
    return WithCaret{TextLine::from_string(std::move(in.text)), in.carets.front().position};
}

std::string show(const TextLine& text, std::size_t position) {
    return testing::show_marked(text, {primary_caret_at(position)});
}

// Applies the edit the way the editor does and shows the result with its caret.
template <class Fn>
std::string run(std::string_view marked, Fn&& make_edit) {
    WithCaret in = parse(marked);
    const TextEdit edit = make_edit(in.text, in.position);
    const std::size_t position = apply_edit(in.text, edit);
    // An empty optional means no invariant is broken. ASSERT_EQ would not compile here, as it
    // needs a function returning void.
    EXPECT_EQ(in.text.check_invariants(), std::nullopt);
    return show(in.text, position);
}

struct EditCase {
    std::string_view name, before;
    // newline_indent takes no width; its rows hold 0 here.
    std::size_t width;
    std::string_view after;
};

TEST(IndentLine, InsertsWidthSpacesAtLineStartAndShiftsCaret) {
    // MultiByteBeforeCaret: the caret is at character 4 and its line starts at 2, so width 1 gives
    // caret 5. Counted in bytes these would be 7 and 3.
    constexpr EditCase cases[] = {
        {"CaretAfterText", "  x|", 4, "      x|"},
        {"CaretInsideLeadingSpaces", " | x", 2, "   | x"},
        {"CaretAtLineStart", "ab\n|cd", 4, "ab\n    |cd"},
        {"OnlyTheCaretsLine", "a\nb|c\nd", 2, "a\n  b|c\nd"},
        {"EmptyLastLineAfterFeed", "ab\n|", 3, "ab\n   |"},
        {"EmptyText", "|", 2, "  |"},
        {"TabLineGetsSpacesInFront", "\tx|", 2, "  \tx|"},
        {"MultiByteBeforeCaret", "é\nüö|", 1, "é\n üö|"},
        {"WidthZeroChangesNothing", "  x|", 0, "  x|"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.before, [&](const TextLine& text,
                                    std::size_t pos) { return indent_line(text, pos, c.width); }),
                  c.after);
    }
}

TEST(DedentLine, RemovesUpToWidthSpacesFromTheLineStart) {
    // CaretInsideRemovedGoesToLineStart: the line starts at 2, the caret is at 4 and four of the
    // six spaces go; 4 is below 2 + 4, so the caret lands on 2.
    constexpr EditCase cases[] = {
        {"FullWidth", "      x|", 4, "  x|"},
        {"RemainderBelowWidth", "  x|", 4, "x|"},
        {"NoSpacesNothing", "x|", 4, "x|"},
        {"TabEndsTheCount", "\t  x|", 4, "\t  x|"},
        {"SpacesBeforeTabOnly", " \tx|", 4, "\tx|"},
        {"CaretInsideRemovedGoesToLineStart", "a\n  |    x", 4, "a\n|  x"},
        {"CaretJustAfterRemovedMovesLeft", "    |x", 4, "|x"},
        {"WidthZeroChangesNothing", "    x|", 0, "    x|"},
        {"OnlyTheCaretsLine", "    a\n  b|\n    c", 4, "    a\nb|\n    c"},
        {"NonBreakingSpaceIsNotASpace", "\u00a0 x|", 4, "\u00a0 x|"},
        {"EmptyText", "|", 4, "|"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.before, [&](const TextLine& text,
                                    std::size_t pos) { return dedent_line(text, pos, c.width); }),
                  c.after);
    }
}

TEST(NewlineIndent, RepeatsTheLinesLeadingSpacesAndTabs) {
    // CaretInsideIndentRepeatsAllOfIt: all four leading spaces are copied although the caret is at
    // 2, so five characters go in and the caret ends at 7, with the two spaces that followed it
    // still before x.
    constexpr EditCase cases[] = {
        {"TabAndSpacesNothingMoreAfterBracket", "\t  foo(|", 0, "\t  foo(\n\t  |"},
        {"CaretInsideIndentRepeatsAllOfIt", "  |  x", 0, "  \n    |  x"},
        {"CaretAtLineStartRepeatsIndent", "  a\n|  b", 0, "  a\n\n  |  b"},
        {"NoIndent", "ab|c", 0, "ab\n|c"},
        {"IndentOfTheCaretsLineOnly", "    a\nb|", 0, "    a\nb\n|"},
        {"LineOfBlanksOnly", " \t |", 0, " \t \n \t |"},
        {"EmptyText", "|", 0, "\n|"},
        {"OtherWhitespaceIsNotIndent", "\u00a0x|", 0, "\u00a0x\n|"},
        {"MultiByteText", "  é|ü", 0, "  é\n  |ü"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.before, [](const TextLine& text,
                                   std::size_t pos) { return newline_indent(text, pos); }),
                  c.after);
    }
}

}  // namespace
}  // namespace quarn::core
