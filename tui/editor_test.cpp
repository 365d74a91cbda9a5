/*
 * Checks an editor created for a path without a file, and how the caret commands change its
 * carets. The caret cases are written as marked text, where "|" is a caret and "^" the other end
 * of its selection. editor_with() builds an editor from such text and marked() turns it back, so
 * results compare as strings. The primary flag and goal column don't show in the marks and are
 * checked on the carets.
 */
#include "tui/editor.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tui/test_support.hpp"

namespace quarn::tui {
namespace {

using tui::testing::editor_with;
using tui::testing::marked;

TEST(EditorCreate, MissingFileGivesCleanEmptyTabBoundToThePath) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "quarn-editor-test-does-not-exist" / "notes.txt";
    const Editor editor = Editor::create(path, core::Options{}, scrivlet::fixed_environment({}));
    EXPECT_TRUE(editor.text().empty());
    EXPECT_FALSE(editor.document.modified());
    EXPECT_EQ(editor.document.path(), path);
    EXPECT_EQ(editor.document.title("quarn"), "notes.txt \xe2\x80\x94 quarn");
    EXPECT_EQ(tab_label(editor), "notes.txt");
    EXPECT_EQ(editor.carets, std::vector<Caret>{core::primary_caret_at(0)});
}

struct CaretCommandCase {
    std::string_view name, before;
    void (*command)(Editor&);
    std::string_view after;
};

TEST(CaretCommands, SelectCollapseAndAddCarets) {
    const CaretCommandCase cases[] = {
        {"SelectAllOnEmptyTextIsAnEmptySelection", "|", select_all, "^|"},
        {"SelectAllIsOneForwardSelection", "a|b|c", select_all, "^abc|"},
        {"CollapseKeepsThePrimarySelection", "a|b^cd|", collapse_to_primary, "ab^cd|"},
        {"SelectLineTakesTheLineFeed", "a\nb|b\ncc\n", select_line, "a\n^bb\n|cc\n"},
        {"AddBelowKeepsExistingCarets", "ab|c\nde\nfghi",
         [](Editor& e) { add_caret_vertical(e, 1); }, "ab|c\nde|\nfghi"},
        {"AddAboveOnFirstLineAddsNothing", "a|bc\nd", [](Editor& e) { add_caret_vertical(e, -1); },
         "a|bc\nd"},
    };
    for (const CaretCommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor = editor_with(c.before);
        c.command(editor);
        EXPECT_EQ(marked(editor), c.after);
        // The marks look the same whichever caret is primary, so the index and the flag are
        // checked against each other.
        EXPECT_EQ(editor.carets[editor.primary_caret()].primary, true);
    }
}

TEST(CaretCommands, AddedCaretIsNotPrimaryAndKeepsGoalColumn) {
    Editor editor = editor_with("abcdef|\nx\nabcdefgh");
    add_caret_vertical(editor, 1);
    ASSERT_EQ(editor.carets.size(), 2u);
    EXPECT_TRUE(editor.carets[0].primary);
    EXPECT_FALSE(editor.carets[1].primary);
    // The line "x" has one character, so 6 can only come from the caret above, not from where the
    // new one stands.
    EXPECT_EQ(editor.carets[1].goal_column, 6u);
}

TEST(CaretCommands, ClampCursorAfterTextShrankUnderneath) {
    Editor editor = editor_with("abc^de|f");
    // The text is replaced without touching the carets, which leaves both selection ends (3 and 5)
    // past the new length of 2.
    editor.document.content().text = linecraft::TextLine::from_string("ab");
    clamp_cursor(editor);
    EXPECT_EQ(editor.carets, std::vector<Caret>{core::primary_caret_at(2)});
}

}  // namespace
}  // namespace quarn::tui
