/*
 * Checks copy, cut and paste first as direct calls on an editor, then through key presses in an
 * application with tabs. Most cases write the text and its carets as one marked string, `^` for an
 * anchor and `|` for a caret position, run an operation and compare the result in the same
 * notation. An in-memory system clipboard stands in for the desktop's, so a test can count writes,
 * read what was stored or make reads fail. Undo after a cut or paste shows that the edits at all
 * carets form a single step.
 */
#include "tui/clipboard.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/editing.hpp"
#include "tui/test_support.hpp"

namespace quarn::tui {
namespace {

using testing::ch;
using testing::ctrl;

std::string show(const Editor& editor) {
    return core::testing::show_marked(editor.text(), editor.carets);
}

// A system clipboard held in memory; `readable` false makes every read fail.
struct MemoryClipboard final : Clipboard {
    std::optional<std::string> read() override {
        if (!readable) return std::nullopt;
        return text;
    }
    // Succeeds even while `readable` is false, since that flag affects reads alone. `sets` lets a
    // test tell no write at all from a write of the same text.
    bool set(const linecraft::TextLine& given) override {
        text = given.to_string();
        ++sets;
        return true;
    }
    std::string text;
    bool readable = true;
    int sets = 0;
};

TEST(Copy, JoinsTheSelectionsInTextOrderIntoBothClipboards) {
    Editor editor = testing::editor_with("^a| ^b| ^c|");
    std::swap(editor.carets[0], editor.carets[2]);  // the list order does not count
    MemoryClipboard system;
    copy(editor, &system);
    EXPECT_EQ(system.text, "a\nb\nc");
    EXPECT_EQ(editor.fallback_clipboard.to_string(), "a\nb\nc");
    EXPECT_EQ(editor.carets.size(), 3u);
}

TEST(Copy, NoSelectionLeavesBothClipboards) {
    Editor editor = testing::editor_with("ab|c");
    editor.fallback_clipboard = linecraft::TextLine::from_string("kept");
    MemoryClipboard system;
    system.text = "kept too";
    copy(editor, &system);
    EXPECT_EQ(system.sets, 0);
    EXPECT_EQ(editor.fallback_clipboard.to_string(), "kept");
    // An anchor at the position is an empty selection: copied as an empty text.
    editor.carets[0].anchor = editor.carets[0].position;
    copy(editor, nullptr);
    EXPECT_EQ(editor.fallback_clipboard.to_string(), "");
}

// The second caret has no anchor, so it adds no text to the copy and deletes nothing; it only
// moves along with its text.
TEST(Cut, DeletesTheSelectionsAsOneUndoStep) {
    Editor editor = testing::editor_with("a^bc|d e|f");
    cut(editor, nullptr);
    EXPECT_EQ(show(editor), "a|d e|f");
    EXPECT_EQ(editor.fallback_clipboard.to_string(), "bc");
    undo(editor);
    EXPECT_EQ(editor.text().to_string(), "abcd ef");
}

TEST(Cut, NothingSelectedChangesNothingAndOpensNoStep) {
    Editor editor = testing::editor_with("ab|c");
    // Opens a typing run first, so that a cut which wrongly reached apply_text_op would show as a
    // changed `last_edit`.
    insert_text_all(editor, "x", EditKind::Typing);
    cut(editor, nullptr);
    EXPECT_EQ(show(editor), "abx|c");
    EXPECT_EQ(editor.last_edit, EditKind::Typing);  // the typing run goes on
}

TEST(Paste, DistributesOneLinePerCaretOnlyWhenTheCountsMatch) {
    struct Case {
        std::string_view name, before, text, after;
    };
    // A text ending in a line feed counts as two lines, the last one empty. With two carets, "x\n"
    // therefore gives x to the first and nothing to the second, while a single caret takes the
    // feed as well.
    const Case cases[] = {
        {"TwoLinesTwoCarets", "|a |b", "x\ny", "x|a y|b"},
        {"TwoLinesThreeCarets", "|a |b |c", "x\ny", "x\ny|a x\ny|b x\ny|c"},
        {"TrailingFeedTwoCarets", "|a |b", "x\n", "x|a |b"},
        {"TrailingFeedOneCaret", "|a", "x\n", "x\n|a"},
        {"ReplacesTheSelection", "^abc|", "x", "x|"},
        {"CarriageReturnStaysInItsLine", "|a |b", "x\r\ny", "x\r|a y|b"},
        {"EmptyTextNothing", "a|b", "", "a|b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor = testing::editor_with(c.before);
        const std::string before = editor.text().to_string();
        paste(editor, linecraft::TextLine::from_string(std::string(c.text)));
        EXPECT_EQ(show(editor), c.after);
        // One undo must bring back every caret's change. For the empty text no step was opened,
        // and the text is still as it began.
        undo(editor);
        EXPECT_EQ(editor.text().to_string(), before);
    }
}

// Texts of many pieces go in by their pieces: whole at every caret, or a long line each.
TEST(Paste, ALargeTextGoesInWholeOrALineAtEachCaret) {
    std::string lines[3];
    for (std::size_t i = 0; i < 3; ++i) {
        // The two-byte é makes byte and character offsets differ, so a slice cut at byte positions
        // would show up in the comparison.
        for (std::size_t k = 0; lines[i].size() < 40'000; ++k)
            lines[i] += std::to_string(i) + "é" + std::to_string(k) + " ";
    }
    const std::string text = lines[0] + "\n" + lines[1] + "\n" + lines[2];
    const linecraft::TextLine clipboard = linecraft::TextLine::from_string(text);
    Editor three = testing::editor_with("|a |b ^c|");
    paste(three, clipboard);
    EXPECT_EQ(three.text().to_string(), lines[0] + "a " + lines[1] + "b " + lines[2]);
    EXPECT_EQ(three.carets[2].position, three.text().char_count());
    // Two carets against three lines: the counts differ, so each caret takes the whole text.
    Editor two = testing::editor_with("x|y|z");
    paste(two, clipboard);
    EXPECT_EQ(two.text().to_string(), "x" + text + "y" + text + "z");
    EXPECT_EQ(two.text().check_invariants(), std::nullopt);
    undo(two);
    EXPECT_EQ(two.text().to_string(), "xyz");
}

TEST(Paste, CopyThenPasteAtAsManyCaretsPutsEachTextBack) {
    Editor editor = testing::editor_with("^one| ^two|");
    copy(editor, nullptr);
    // The copy is "one\ntwo", two lines for two carets, so each selection is replaced by its own
    // text.
    paste(editor, editor.fallback_clipboard);
    EXPECT_EQ(show(editor), "one| two|");
}

// Through the keys and the services: the system clipboard crosses tabs, a tab's own does not,
// and a failed read falls back to the tab's own text.
TEST(ClipboardKeys, SystemClipboardCrossesTabsTheTabsOwnDoesNot) {
    testing::TestApp app({"^hi|"});
    app.press({ch(U'c', ctrl), ch(U't', ctrl), ch(U'v', ctrl)});
    EXPECT_EQ(app.app.tabs[1].text().to_string(), "");

    testing::TestApp with_system({"^hi|"});
    auto system = std::make_unique<MemoryClipboard>();
    // The reference is taken before the pointer moves into the services, which own the clipboard
    // from then on; it stays valid as long as they keep it.
    MemoryClipboard& memory = *system;
    with_system.services.clipboard = std::move(system);
    with_system.press({ch(U'c', ctrl), ch(U't', ctrl), ch(U'v', ctrl)});
    EXPECT_EQ(with_system.app.tabs[1].text().to_string(), "hi");

    memory.readable = false;
    memory.text = "unreadable";
    with_system.press({ch(U'v', ctrl)});
    EXPECT_EQ(with_system.app.tabs[1].text().to_string(), "hi");  // the new tab copied nothing
    with_system.app.current = 0;
    with_system.press({ch(U'v', ctrl)});
    EXPECT_EQ(show(with_system.app.tabs[0]), "hi|");  // its own "hi" over its selection
}

}  // namespace
}  // namespace quarn::tui
