#include "core/highlight.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "keyfold/key_value.hpp"
#include "linecraft/unicode.hpp"

namespace quarn::core {

void PrintTo(const SyntaxSpan& span, std::ostream* out);

namespace {

using linecraft::TextLine;

[[nodiscard]] Syntax parsed(std::string_view definition) {
    auto map = keyfold::text_to_key_value_map(definition);
    EXPECT_TRUE(map);
    auto syntax = Syntax::from_map(*map);
    EXPECT_TRUE(syntax);
    return syntax ? *syntax : Syntax{};
}

// The whole-text pass cut to bytes [from, end).
[[nodiscard]] std::vector<SyntaxSpan> cut(const std::vector<SyntaxSpan>& spans, std::size_t from,
                                          std::size_t end) {
    std::vector<SyntaxSpan> out;
    for (const SyntaxSpan& s : spans) {
        if (s.end_byte <= from || s.start_byte >= end || from >= end) continue;
        out.push_back({std::max(s.start_byte, from), std::min(s.end_byte, end), s.kind});
    }
    return out;
}

constexpr const char* definitions[] = {
    "line_comment //\nblock_comment /* */\nstrings \" \\\nkeywords if int else\ntypes char\n",
    "line_comment #\nblock_comment {- -} nested\nstrings ' '\nkeywords def\n",
    "block_comment ## ##\nstrings « »\nkeywords für\ntypes x\n",
    "line_comment --->\nblock_comment <!-- -->\nstrings \"\n",
    "extensions only\n",
};

constexpr const char* pieces[] = {
    "/*", "*/", "//", "\"", "\\", "\n", "if",  "int",  "x",   "42",   " ",   "é",    "٣",   "{-",
    "-}", "#",  "##", "'",  "«",  "»",  "für", "<!--", "-->", "--->", "def", "char", "a_b", "\t",
};

[[nodiscard]] std::string random_text(std::mt19937& rng, std::size_t count) {
    std::string text;
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    for (std::size_t i = 0; i < count; ++i) text += pieces[pick(rng)];
    return text;
}

// Random edits, frames at random places and idle extension, against the whole-text pass after each.
void check_against_whole_pass(std::size_t interval, std::size_t text_pieces, int steps) {
    for (const char* definition : definitions) {
        const Syntax syntax = parsed(definition);
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(testing::Message() << definition << " seed " << seed);
            std::mt19937 rng(seed);
            TextLine text = TextLine::from_string(random_text(rng, text_pieces));
            Highlighter highlighter(syntax, interval);
            for (int step = 0; step < steps; ++step) {
                const auto below = [&rng](std::size_t n) {
                    return std::uniform_int_distribution<std::size_t>(0, n)(rng);
                };
                const std::size_t count = text.char_count();
                switch (below(5)) {
                    case 0:
                    case 1:
                        text.insert(below(count), random_text(rng, 1 + below(3)));
                        break;
                    case 2: {
                        const std::size_t start = below(count);
                        text.remove_range(start, std::min(count, start + below(8)));
                        break;
                    }
                    case 3: {
                        const std::size_t start = below(count);
                        text.replace_range(start, std::min(count, start + below(40)),
                                           random_text(rng, below(30)));
                        break;
                    }
                    case 4:
                        (void)highlighter.extend(text, below(4 * interval));
                        break;
                    default:
                        break;
                }
                const std::size_t chars = text.char_count();
                std::size_t first = below(chars);
                if (below(4) == 0) first = chars - std::min(chars, below(50));  // the end
                const std::size_t last = std::min(chars, first + below(300));
                const std::vector<SyntaxSpan> whole = syntax.spans(text.to_string());
                const std::vector<SyntaxSpan> expected =
                    cut(whole, text.byte_offset(first), text.byte_offset(last));
                ASSERT_EQ(highlighter.spans(text, first, last), expected)
                    << "step " << step << " chars " << first << ".." << last;
            }
        }
    }
}

TEST(Highlighter, MatchesTheWholeTextPassUnderRandomEdits) {
    check_against_whole_pass(37, 3000, 150);
    check_against_whole_pass(Highlighter::default_interval, 12000, 40);
}

TEST(Highlighter, AFrameScansFromTheCheckpointBeforeIt) {
    const Syntax syntax = parsed(definitions[0]);
    std::string body;
    while (body.size() < 4'000'000)
        body += "int x = 42; /* note */ if (x) return \"s\\\"\"; // c\n";
    TextLine text = TextLine::from_string(body);
    Highlighter highlighter(syntax);
    // The top of the text: only what is shown is scanned.
    (void)highlighter.spans(text, 0, 2000);
    EXPECT_LT(highlighter.last_scanned(), 2 * 2000u);
    // The end, the first time: the checkpoints are built on the way...
    const std::size_t end = text.char_count();
    (void)highlighter.spans(text, end - 2000, end);
    EXPECT_GE(highlighter.last_scanned(), body.size() - 4000);
    // ...and then used.
    (void)highlighter.spans(text, end / 2, end / 2 + 2000);
    EXPECT_LT(highlighter.last_scanned(), Highlighter::default_interval + 4000);

    // "/*" typed at the top changes every span up to the first "*/"; the frame at the top still
    // scans only its own rows, and the next frame in the middle meets the old checkpoints again
    // right after that "*/".
    text.insert(0, "/*");
    (void)highlighter.spans(text, 0, 2000);
    EXPECT_LT(highlighter.last_scanned(), 2 * 2000u);
    (void)highlighter.spans(text, end / 2, end / 2 + 2000);
    EXPECT_LT(highlighter.last_scanned(), 2 * Highlighter::default_interval + 4000);
}

TEST(Highlighter, ExtendingEndsOnEveryText) {
    // Idle work runs while extend() says some is left: it must say so only finitely often.
    for (const char* body : {"", "x", "/* open", "\"open", "a\n"}) {
        SCOPED_TRACE(body);
        Highlighter highlighter(parsed(definitions[0]), 3);
        const TextLine text = TextLine::from_string(body);
        int calls = 0;
        while (highlighter.extend(text, 2)) ASSERT_LT(++calls, 100);
        EXPECT_TRUE(highlighter.complete());
    }
}

TEST(Highlighter, EmptyDelimitersOfAHandBuiltSyntaxMatchNothing) {
    Syntax syntax;
    syntax.line_comment = "";
    syntax.block_comment = Block{"", ""};
    syntax.strings = StringRule{"", ""};
    const std::vector<SyntaxSpan> expected{{2, 3, Class::Number}};
    EXPECT_EQ(syntax.spans("a 1 \"/*"), expected);
    Highlighter highlighter(syntax);
    EXPECT_EQ(highlighter.spans(TextLine::from_string("a 1 \"/*"), 0, 7), expected);
}

// A definition line can hold a delimiter of hundreds of kilobytes, far longer than a chunk: the
// scan waits for more bytes only where the text may still become it (syntax_bench shows the cost).
TEST(Highlighter, DelimitersLongerThanAChunk) {
    const std::string opener = "<" + std::string(300'000, '!');
    Syntax syntax;
    syntax.block_comment = Block{opener, ">"};
    syntax.keywords = {"if"};
    std::string body;
    while (body.size() < 1'000'000) body += "if x <!! y\n";
    body += opener + " if > if";
    const TextLine text = TextLine::from_string(body);
    Highlighter highlighter(syntax);
    const std::size_t end = text.char_count();
    EXPECT_EQ(highlighter.spans(text, end - 20, end),
              cut(syntax.spans(body), body.size() - 20, body.size()));
    EXPECT_EQ(highlighter.spans(text, 0, 12), cut(syntax.spans(body), 0, 12));
}

}  // namespace
}  // namespace quarn::core
