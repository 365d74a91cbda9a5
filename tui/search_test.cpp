#include "tui/search.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "linecraft/unicode.hpp"
#include "tui/editing.hpp"
#include "tui/movement.hpp"
#include "tui/test_support.hpp"

namespace quarn::tui {
namespace {

using term::KeyCode;
using testing::ch;
using testing::ctrl;
using testing::ctrl_shift;
using testing::key;
using testing::marked;
using testing::scroll_to_row;
using testing::shift;
using testing::TestApp;
using testing::top_row_number;
using Ranges = std::vector<core::CharRange>;

// Sends each character as a key of its own, so a live search runs for every prefix: "XY" searches
// for "X" and then for "XY".
void type(TestApp& t, std::u32string_view text) {
    for (const char32_t c : text) t.press({ch(c)});
}

// A text of many chunks and no bracket: a bracket typed into it would search, and measure, to
// its end. Idle time measures it first on another thread; after an edit, what is left is little
// enough to measure on this one.
TEST(BracketsAhead, AFreshTextIsMeasuredOnAnotherThreadAndAnEditsLeftoversHere) {
    std::string text = "|";
    while (text.size() < (std::size_t{2} << 20)) text += "no brackets on this line at all\n";
    TestApp t({text});
    Editor& editor = t.tab();
    EXPECT_FALSE(editor.text().measure_parts(idle_part_chunks));
    examine_parts(editor);
    ASSERT_TRUE(editor.parts_ahead.running());
    EXPECT_EQ(editor.parts_ahead.take(), true);
    EXPECT_TRUE(editor.text().measure_parts(0)) << "every part is measured";

    t.press({ch(U'(')});
    EXPECT_FALSE(editor.text().measure_parts(0));
    examine_parts(editor);
    EXPECT_FALSE(editor.parts_ahead.running());
    EXPECT_TRUE(editor.text().measure_parts(0));
    EXPECT_EQ(bracket_pair(editor), std::nullopt);
}

// The width may change while a search prompt is open: Esc puts the view back on a row that the
// text has at the new width.
TEST(LiveSearch, EscPutsTheViewBackWithinTheRowsOfANewWidth) {
    const std::string text = "|" + std::string(60, 'a') + "\nb";
    TestApp t({text});
    Editor& editor = t.tab();
    set_viewport(editor, 10, 3);
    scroll_to_row(editor, 4);  // the fifth of the long line's six rows
    t.press({ch(U'f', ctrl)});
    set_viewport(editor, 40, 3);  // now the line has two
    t.press({key(KeyCode::Esc)});
    // At width 40 the text has three rows, 0 to 2, so the remembered row 4 no longer exists and
    // cannot be restored as it was.
    EXPECT_TRUE(screen_rows(editor).row_at(editor.top_row));
}

TEST(LiveSearch, SelectsFromWhereTheCaretStoodAndEscRestores) {
    TestApp t({"a|aaa\nxyz"});
    Editor& editor = t.tab();
    scroll_to_row(editor, 1);  // as if scrolled: Esc puts it back
    t.press({ch(U'f', ctrl)});
    ASSERT_TRUE(editor.prompt);
    type(t, U"aa");
    EXPECT_EQ(marked(editor), "a^aa|a\nxyz");  // from index 1, not from the first typed match
    EXPECT_EQ(editor.last_search, "aa");

    // Moves the view away from row 1, so that the check after the field is emptied shows it being
    // put back.
    scroll_to_row(editor, 0);
    type(t, U"q");
    EXPECT_EQ(marked(editor), "a^aa|a\nxyz");  // the previous match stays
    EXPECT_EQ(editor.status, "\"aaq\" not found");

    type(t, U"a");  // contains the absent "aaq": not found without a search
    EXPECT_EQ(editor.status, "\"aaqa\" not found");
    // The field goes from "aaqa" through "aaq" to "aa", which is found at index 1 again.
    t.press({key(KeyCode::Backspace), key(KeyCode::Backspace)});
    EXPECT_EQ(marked(editor), "a^aa|a\nxyz");
    t.press({key(KeyCode::Backspace), key(KeyCode::Backspace)});
    EXPECT_EQ(marked(editor), "a|aaa\nxyz");  // an empty field puts the opening carets back
    EXPECT_EQ(top_row_number(editor), 1u);

    type(t, U"XY");
    EXPECT_EQ(marked(editor), "aaaa\n^xy|z");
    scroll_to_row(editor, 0);
    t.press({key(KeyCode::Esc)});
    EXPECT_FALSE(editor.prompt);
    EXPECT_EQ(marked(editor), "a|aaa\nxyz");
    EXPECT_EQ(top_row_number(editor), 1u);
    EXPECT_EQ(editor.last_search, "XY");  // Find next still works after Esc
}

// On a text longer than a key reads, the rest is searched elsewhere: the tab keeps what it shows
// until the answer is there, a key that edits the field asks anew, one that moves in it leaves
// the search be, and one that acts on it (Enter) takes the answer first. The answers are those
// of the whole search read at once.
TEST(LiveSearch, WhatAKeyDoesNotReadIsSearchedElsewhere) {
    // The only "needle" lies before the caret, more than a key reads away round the end.
    TestApp t({"xneedleaaa|" + std::string(live_search_chars + 4096, 'a')});
    Editor& editor = t.tab();
    const auto answered = [&editor] {
        for (int i = 0; i < 3000 && !take_live_search(editor); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !editor.search_ahead;
    };
    t.press({ch(U'f', ctrl)});
    type(t, U"need");
    ASSERT_TRUE(editor.search_ahead);
    EXPECT_EQ(editor.search_ahead->input, "need");
    type(t, U"le");
    t.press({key(KeyCode::Left), key(KeyCode::Right)});  // moving in the field does not wait
    ASSERT_TRUE(editor.search_ahead);
    EXPECT_EQ(editor.search_ahead->input, "needle");
    EXPECT_EQ(editor.carets, (std::vector<Caret>{core::primary_caret_at(10)}));
    ASSERT_TRUE(answered());
    EXPECT_EQ(editor.carets, (std::vector<Caret>{Caret{7, 1, std::nullopt, true}}));

    type(t, U"q");  // found nowhere: Enter takes that answer before it closes the prompt
    ASSERT_TRUE(editor.search_ahead);
    EXPECT_FALSE(editor.status);
    t.press({key(KeyCode::Enter)});
    EXPECT_FALSE(editor.search_ahead);
    EXPECT_EQ(editor.status, "\"needleq\" not found");
    EXPECT_EQ(editor.carets, (std::vector<Caret>{Caret{7, 1, std::nullopt, true}}));
    ASSERT_TRUE(editor.absent_search);
    EXPECT_EQ(editor.absent_search->second, "needleq");
}

TEST(LiveSearch, WrapsToTheFirstMatchAndOpensWithTheSelection) {
    TestApp t({"ab ab x^ab|"});
    Editor& editor = t.tab();
    t.press({ch(U'f', ctrl)});
    EXPECT_EQ(editor.prompt->input, "ab");
    // The cursor stands after the text taken from the selection, ready for more typing.
    EXPECT_EQ(editor.prompt->cursor, 2u);
    // Opening searches at once, from the caret (9): no match starts there, so the first is taken.
    EXPECT_EQ(marked(editor), "^ab| ab xab");
    t.press({key(KeyCode::Enter)});
    EXPECT_FALSE(editor.prompt);
    // With the remembered carets dropped, nothing can later move the user away from the accepted
    // match.
    EXPECT_FALSE(editor.saved_carets);
    EXPECT_EQ(marked(editor), "^ab| ab xab");  // Enter keeps the match

    TestApp lines({"^a\nb|"});
    lines.press({ch(U'h', ctrl)});
    EXPECT_EQ(lines.tab().prompt->input, "");  // a selection with a line feed is not taken
    EXPECT_EQ(lines.tab().prompt->kind, PromptKind::Replace);
}

TEST(FindNext, StepsAndWrapsBothWays) {
    TestApp t({"^ab|ab"});
    Editor& editor = t.tab();
    // Find next works from the last search text alone; no prompt has to be open.
    editor.last_search = "ab";
    t.press({ch(U'g', ctrl)});
    EXPECT_EQ(marked(editor), "^ab|ab");  // the match at 2 starts at the caret: wrap-around
    t.press({ch(U'G', ctrl_shift)});
    EXPECT_EQ(marked(editor), "ab^ab|");  // nothing before the anchor: wraps to the last
    // The anchor is now at 2 and the match at 0 lies before it, so this step does not wrap.
    t.press({ch(U'G', ctrl_shift)});
    EXPECT_EQ(marked(editor), "^ab|ab");

    TestApp from_one({"a|bab"});
    from_one.tab().last_search = "AB";
    from_one.press({ch(U'g', ctrl)});
    EXPECT_EQ(marked(from_one.tab()), "ab^ab|");  // the match at 2 is after the caret

    TestApp none({"abc|"});
    none.tab().last_search = "zz";
    none.press({ch(U'g', ctrl)});
    EXPECT_EQ(marked(none.tab()), "abc|");
    EXPECT_EQ(none.tab().status, "\"zz\" not found");
}

TEST(FindPrompt, TabAndShiftTabStepThroughMatches) {
    TestApp t({"|x1 x2 x3"});
    Editor& editor = t.tab();
    t.press({ch(U'f', ctrl), ch(U'x')});
    EXPECT_EQ(marked(editor), "^x|1 x2 x3");
    t.press({key(KeyCode::Tab)});
    EXPECT_EQ(marked(editor), "x1 ^x|2 x3");
    // The first Tab reaches the last match, "x3", and the second wraps to "x1".
    t.press({key(KeyCode::Tab), key(KeyCode::Tab)});
    EXPECT_EQ(marked(editor), "^x|1 x2 x3");
    t.press({key(KeyCode::BackTab)});
    EXPECT_EQ(marked(editor), "x1 x2 ^x|3");
    // Shift+Tab may come as a key of its own or as Tab with a modifier; both step backwards.
    t.press({key(KeyCode::Tab, shift)});
    EXPECT_EQ(marked(editor), "x1 ^x|2 x3");
    EXPECT_TRUE(editor.prompt);
}

TEST(SelectAllMatches, OneCaretPerMatchOverlapsMerged) {
    TestApp t({"|aaaa b aaaa"});
    Editor& editor = t.tab();
    t.press({ch(U'f', ctrl), ch(U'a'), ch(U'a'), key(KeyCode::Enter, ctrl)});
    EXPECT_FALSE(editor.prompt);
    // "aa" matches at 0, 1 and 2 and again at 7, 8 and 9. Each overlapping run becomes one
    // selection, 0 to 4 and 7 to 11.
    EXPECT_EQ(marked(editor), "^aaaa| b ^aaaa|");
    // The last selection holds the primary caret.
    EXPECT_EQ(editor.primary_caret(), 1u);

    TestApp none({"ab|"});
    none.press({ch(U'f', ctrl), ch(U'z'), key(KeyCode::Enter, ctrl)});
    EXPECT_EQ(marked(none.tab()), "ab|");
    EXPECT_EQ(none.tab().status, "\"z\" not found");
}

TEST(ReplaceAll, CountsAfterMergingAndIsOneUndoStep) {
    struct Case {
        std::string_view before, find, replacement, after, status;
    };
    // Matches that only touch stay apart, so "a" in "aaa" counts three. Those that overlap merge
    // first: "aa" in "aaaa" matches at 0, 1 and 2, which become one range replaced by a single
    // "b". The caret ends after the last replacement.
    const Case cases[] = {
        {"aaa|", "a", "aa", "aaaaaa|", "replaced 3 occurrence(s) of \"a\""},
        {"aaaa|", "aa", "b", "b|", "replaced 1 occurrence(s) of \"aa\""},
        {"xAx a|", "A", "", "xx |", "replaced 2 occurrence(s) of \"A\""},
        {"abc|", "z", "y", "abc|", "\"z\" not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        TestApp t({c.before});
        Editor& editor = t.tab();
        t.press({ch(U'h', ctrl)});
        // Sets the fields directly, so no live search has run and Ctrl+Enter must find the matches
        // itself.
        editor.prompt->input = c.find;
        editor.prompt->replacement = c.replacement;
        t.press({key(KeyCode::Enter, ctrl)});
        EXPECT_FALSE(editor.prompt);
        EXPECT_EQ(marked(editor), c.after);
        EXPECT_EQ(editor.status, c.status);
        // A single undo must bring back the whole text. In the case without a match there is no
        // edit to take back, and the text stays as it was.
        t.press({ch(U'z', ctrl)});
        EXPECT_EQ(editor.text().to_string(), testing::editor_with(c.before).text().to_string());
    }
}

// Many matches over many chunks: the text is built anew in one pass, carets and undo as ever.
TEST(ReplaceAll, ManyMatchesAcrossChunks) {
    // The characters outside ASCII make byte and character offsets differ, and the replacement has
    // another length than the match, so an offset error would grow from line to line.
    std::string before, after;
    for (int i = 0; i < 5000; ++i) {
        before += "ä the " + std::to_string(i) + "\n";
        after += "ä ⟨x⟩ " + std::to_string(i) + "\n";
    }
    TestApp t({before + "|"});
    Editor& editor = t.tab();
    t.press({ch(U'h', ctrl)});
    editor.prompt->input = "THE";
    editor.prompt->replacement = "⟨x⟩";
    t.press({key(KeyCode::Enter, ctrl)});
    EXPECT_EQ(editor.text().to_string(), after);
    EXPECT_EQ(editor.status, "replaced 5000 occurrence(s) of \"THE\"");
    // A byte offset, turned into characters below; the added 1 steps over the closing "⟩", just
    // behind which the only caret must stand.
    const std::size_t last = after.rfind("⟩");
    EXPECT_EQ(editor.carets, (std::vector<Caret>{core::primary_caret_at(
                                 linecraft::utf8_char_count(after.substr(0, last)) + 1)}));
    t.press({ch(U'z', ctrl)});
    EXPECT_EQ(editor.text().to_string(), before);
}

TEST(ReplaceOne, ReplacesSelectsTheNextAndEscReturnsToTheLastReplacement) {
    TestApp t({"|a1 a2 a3"});
    Editor& editor = t.tab();
    t.press({ch(U'h', ctrl), ch(U'a'), key(KeyCode::Down)});
    EXPECT_EQ(marked(editor), "^a|1 a2 a3");
    t.press({key(KeyCode::Enter)});  // an empty replacement deletes the match
    EXPECT_EQ(marked(editor), "1 ^a|2 a3");
    // The replacement field is still active after Enter, so this text is used for the next match.
    type(t, U"bb");
    t.press({key(KeyCode::Enter)});
    EXPECT_EQ(marked(editor), "1 bb2 ^a|3");
    EXPECT_TRUE(editor.prompt);
    // Esc would normally go back to the carets from before the prompt, here index 0, but a
    // replacement moves that point along.
    t.press({key(KeyCode::Esc)});
    EXPECT_EQ(marked(editor), "1 bb2 ^a|3");  // where the last replace-one left it
    t.press({ch(U'z', ctrl)});
    EXPECT_EQ(editor.text().to_string(), "1 a2 a3");  // each replacement its own undo step
}

TEST(GotoLine, StrictNumbersClampedToTheLastLine) {
    struct Case {
        std::u32string_view typed;
        std::string_view after;
    };
    // Line numbers start at 1. Zero goes to the first line and numbers above 5 to the last. The
    // largest 64-bit value is still a number and is clamped, while one more overflows and is
    // refused like "3a". A refused entry leaves the caret after "b".
    const Case cases[] = {
        {U"  +3 ", "a\nb\n|c\nd\ne"},
        {U"0", "|a\nb\nc\nd\ne"},
        {U"1", "|a\nb\nc\nd\ne"},
        {U"99999", "a\nb\nc\nd\n|e"},
        {U"18446744073709551615", "a\nb\nc\nd\n|e"},
        {U"18446744073709551616", "a\nb|\nc\nd\ne"},  // too large: nothing happens
        {U"-2", "a\nb|\nc\nd\ne"},
        {U"3a", "a\nb|\nc\nd\ne"},
        {U"+", "a\nb|\nc\nd\ne"},
        {U"\u0663", "a\nb|\nc\nd\ne"},  // an Arabic-Indic three
    };
    for (const Case& c : cases) {
        TestApp t({"a\nb|\nc\nd\ne"});
        t.press({ch(U'i', ctrl)});
        type(t, c.typed);
        t.press({key(KeyCode::Enter)});
        // The prompt closes whether or not the number was accepted.
        EXPECT_FALSE(t.tab().prompt);
        EXPECT_EQ(marked(t.tab()), c.after);
    }
    TestApp closed({"a\nb|"});
    closed.press({ch(U'i', ctrl), ch(U'1'), key(KeyCode::Enter, ctrl)});
    EXPECT_FALSE(closed.tab().prompt);
    EXPECT_EQ(marked(closed.tab()), "a\nb|");
}

TEST(HighlightRanges, SearchMatchesThenSelectionOccurrences) {
    Editor editor = testing::editor_with("ab AB ^ab| x");
    const std::size_t end = editor.text().char_count();
    // Occurrences ignore case and include the selection itself, at 6 to 8.
    EXPECT_EQ(highlight_ranges(editor, 0, end), (Ranges{{0, 2}, {3, 5}, {6, 8}}));

    editor.prompt = InputPrompt{.kind = PromptKind::Find, .input = "X"};
    // Search matches come first in the list, ahead of the occurrences of the selection.
    EXPECT_EQ(highlight_ranges(editor, 0, end), (Ranges{{9, 10}, {0, 2}, {3, 5}, {6, 8}}));
    editor.prompt->active_field = 1;  // whichever field is active
    EXPECT_EQ(highlight_ranges(editor, 0, end).size(), 4u);

    // Neither a line number nor an empty Find field adds matches, which leaves the three
    // occurrences of the selected "ab".
    editor.prompt = InputPrompt{.kind = PromptKind::GotoLine, .input = "1"};
    EXPECT_EQ(highlight_ranges(editor, 0, end).size(), 3u);
    editor.prompt = InputPrompt{.kind = PromptKind::Find};
    EXPECT_EQ(highlight_ranges(editor, 0, end).size(), 3u);
}

TEST(HighlightRanges, AWindowKeepsMatchesCrossingItsEdgesAndFollowsEdits) {
    Editor editor = testing::editor_with("abcabcabc|");
    editor.prompt = InputPrompt{.kind = PromptKind::Find, .input = "cab"};
    // The window 4 to 6 cuts both matches, and each is returned whole rather than clipped.
    EXPECT_EQ(highlight_ranges(editor, 4, 6), (Ranges{{2, 5}, {5, 8}}));
    // Ranges are half open, so a match starting at 2 lies outside a window ending at 2.
    EXPECT_EQ(highlight_ranges(editor, 0, 2), Ranges{});
    insert_text_all(editor, "ab", EditKind::Typing);  // a new match at the end
    EXPECT_EQ(highlight_ranges(editor, 0, 11), (Ranges{{2, 5}, {5, 8}, {8, 11}}));
    // The text is unchanged but the pattern is not, so the ranges found for "cab" must not be
    // reused.
    editor.prompt->input = "CA";
    EXPECT_EQ(highlight_ranges(editor, 0, 11), (Ranges{{2, 4}, {5, 7}, {8, 10}}));
}

// No occurrence runs past the text's end, the last one may end there, and a selection of the
// whole text is its only occurrence.
TEST(HighlightRanges, SelectionOccurrencesEndByTheTextsEnd) {
    struct Case {
        std::size_t start, end;
        Ranges expected;
    };
    const Case cases[] = {
        {3, 9, {{0, 6}, {3, 9}}},
        {6, 9, {{0, 3}, {3, 6}, {6, 9}}},
        {0, 9, {{0, 9}}},
        {1, 9, {{1, 9}}},
    };
    for (const Case& c : cases) {
        Editor editor = testing::editor_with("abcABCabc");
        editor.carets = {Caret{c.end, c.start, std::nullopt, true}};
        EXPECT_EQ(highlight_ranges(editor, 0, 9), c.expected) << c.start << "," << c.end;
        // Those reaching the last character only.
        EXPECT_EQ(highlight_ranges(editor, 8, 9), Ranges{c.expected.back()})
            << c.start << "," << c.end;
    }
}

// A selection too long to prepare as a pattern is compared with the text in place.
TEST(HighlightRanges, LongSelectionsFindTheirOccurrences) {
    std::string block;
    for (std::size_t i = 0; block.size() < 70000; ++i) block += std::to_string(i * 7919 % 10007);
    const std::string text = block + "Z" + block + "z" + block + "y";
    Editor editor = testing::editor_with(text);
    // The three copies differ only in their closing letter. Ignoring case, "z" equals "Z" but "y"
    // does not, so the third copy fails only at its very last character.
    const std::size_t n = block.size() + 1;
    editor.carets = {Caret{n, 0, std::nullopt, true}};  // the first block and its "Z"
    const std::size_t end = editor.text().char_count();
    EXPECT_EQ(highlight_ranges(editor, 0, end), (Ranges{{0, n}, {n, 2 * n}}));
    EXPECT_EQ(highlight_ranges(editor, end - 5, end), Ranges{});
    // The window holds just the "z", yet the whole second occurrence is returned.
    EXPECT_EQ(highlight_ranges(editor, 2 * n - 1, 2 * n), (Ranges{{n, 2 * n}}));
}

TEST(BracketPair, FollowsTheCaretAndTheText) {
    Editor editor = testing::editor_with("f(x)|");
    EXPECT_EQ(bracket_pair(editor), (std::pair<std::size_t, std::size_t>{1, 3}));
    editor.carets = {core::primary_caret_at(0)};
    EXPECT_EQ(bracket_pair(editor), std::nullopt);
    insert_text_all(editor, "(", EditKind::Typing);  // "(|f(x)": this '(' has no partner
    EXPECT_EQ(bracket_pair(editor), std::nullopt);
    // The inserted bracket moved everything along by one: the text is "(f(x)", and the caret after
    // its ")" finds the pair at 2 and 4.
    editor.carets = {core::primary_caret_at(5)};
    EXPECT_EQ(bracket_pair(editor), (std::pair<std::size_t, std::size_t>{2, 4}));
}

TEST(PromptBadInput, LongPastesCombiningMarksAndLineFeeds) {
    TestApp t({"e\u0301x e\u0301|"});
    Editor& editor = t.tab();
    std::string huge(100000, 'a');
    editor.fallback_clipboard = linecraft::TextLine::from_string(huge);
    t.press({ch(U'f', ctrl), ch(U'v', ctrl)});
    EXPECT_EQ(editor.prompt->input.size(), huge.size());
    EXPECT_EQ(editor.status, "\"" + huge + "\" not found");
    EXPECT_EQ(marked(editor), "e\u0301x e\u0301|");

    t.press({key(KeyCode::Esc), ch(U'f', ctrl), ch(U'\u0301')});
    EXPECT_EQ(marked(editor), "e^\u0301|x e\u0301");
    EXPECT_EQ(highlight_ranges(editor, 0, 6), (Ranges{{1, 2}, {5, 6}, {1, 2}, {5, 6}}));

    t.press({key(KeyCode::Esc), ch(U'h', ctrl), ch(U'x'), key(KeyCode::Down)});
    editor.fallback_clipboard = linecraft::TextLine::from_string("1\n2\n");
    t.press({ch(U'v', ctrl), key(KeyCode::Enter, ctrl)});
    EXPECT_EQ(editor.text().to_string(),
              "e\u0301"
              "12 e\u0301");
}

}  // namespace
}  // namespace quarn::tui
