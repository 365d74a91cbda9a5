/*
 * Checks what saving a tab leaves in the file, in the status row and in the document. The helpers
 * build on one another: one opens a single tab, the next changes its text directly instead of
 * through keys, and the last runs the save on the current tab. The editor reference they return
 * points into the application's tabs and is good only until the next tab is opened. The wording of
 * each outcome is also tested alone, with the outcome passed in and no file written.
 */
#include "tui/document_commands.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "tui/test_support.hpp"

namespace quarn::tui {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TestApp;
using testing::write_bytes;

// The application's one tab, opened on `path` (or untitled).
Editor& opened(TestApp& t, std::optional<fs::path> path) {
    t.app.tabs.clear();
    t.app.tabs.push_back(Editor::create(std::move(path), core::Options{}, t.services.environment));
    return t.tab();
}

// The application's one tab, on `path` (or untitled), its text changed to `text` and not yet
// committed.
Editor& edited(TestApp& t, std::optional<fs::path> path, std::string_view text) {
    Editor& editor = opened(t, std::move(path));
    // Replaces the text without taking a snapshot, so the document has to be told that it has a
    // change the history does not hold yet.
    editor.document.content().text = linecraft::TextLine::from_string(std::string(text));
    editor.document.mark_pending();
    // The caret at 2 and the typing kind are marks to look for after a save: the caret should be
    // in the saved snapshot and the kind reset.
    editor.carets = {core::primary_caret_at(2)};
    editor.last_edit = EditKind::Typing;
    return editor;
}

void save_tab(TestApp& t) {
    Context context = t.context();
    save(context);
}

// The wording of system errors differs between platforms, so the expected text is asked for at run
// time.
std::string system_text(int error) { return std::generic_category().message(error); }

TEST(Save, WritesTheFileAndReportsThePathAsStored) {
    TestApp t;
    const fs::path& dir = t.dir();
    write_bytes(dir / "a.txt", "old");
    Editor& editor = edited(t, dir / "a.txt", "new text");
    save_tab(t);
    EXPECT_EQ(read_bytes(dir / "a.txt"), "new text");
    EXPECT_EQ(editor.status, "Saved " + (dir / "a.txt").string());
    EXPECT_FALSE(editor.document.modified());
    EXPECT_EQ(editor.document.disk_text().text.to_string(), "new text");
    // The saved state is an undo step of its own that remembers where the caret was.
    EXPECT_EQ(editor.last_edit, EditKind::None);
    EXPECT_EQ(editor.document.history().current().carets,
              std::vector<Caret>{core::primary_caret_at(2)});
}

TEST(Save, ACleanDocumentIsWrittenAgain) {
    TestApp t;
    const fs::path& dir = t.dir();
    write_bytes(dir / "a.txt", "same");
    (void)opened(t, dir / "a.txt");
    // Nothing polls the tab here, so it still holds "same" and is unmodified; the save writes it
    // all the same.
    write_bytes(dir / "a.txt", "changed behind our back");
    save_tab(t);
    EXPECT_EQ(read_bytes(dir / "a.txt"), "same");
}

TEST(Save, AWriteFailureShowsTheSystemsReasonAndKeepsTheEdits) {
    TestApp t;
    const fs::path& dir = t.dir();
    write_bytes(dir / "file", "x");
    fs::create_directory(dir / "folder");
    struct Case {
        std::string_view name;
        fs::path path;
        std::string status;
    };
    // "file" is a regular file, so a path below it fails with ENOTDIR. The folder takes the other
    // branch of save(), the refusal that names the path.
    const Case cases[] = {
        {"ParentIsARegularFile", dir / "file" / "a.txt", "failed to save: " + system_text(ENOTDIR)},
        // A directory is something that exists and could not be opened: never written over.
        {"PathIsADirectory", dir / "folder", unread_refusal(dir / "folder")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor& editor = edited(t, c.path, "text");
        save_tab(t);
        EXPECT_EQ(editor.status, c.status);
        EXPECT_TRUE(editor.document.modified());
        EXPECT_EQ(editor.document.path(), c.path);
    }
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(Save, AnUntitledDocumentWritesNothingAndReportsNothing) {
    TestApp t;
    Editor& editor = edited(t, std::nullopt, "text");
    // Set after the edit, so that a status written by the save would show. Without a path, save()
    // hands over to Save As instead of writing.
    editor.status = "before";
    save_tab(t);
    EXPECT_EQ(editor.status, "before");
    EXPECT_TRUE(editor.document.modified());
}

TEST(ReportSave, SetsOrKeepsTheStatus) {
    struct Case {
        std::string_view name;
        core::files::SaveOutcome outcome;
        std::string status;
    };
    const Case cases[] = {
        {"Saved", core::files::Saved{}, "Saved notes/a.txt"},
        {"Cancelled", core::files::Cancelled{}, "before"},
        {"Failed", core::files::Failed{"failed to save: could not write file"},
         "failed to save: could not write file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor = testing::editor_with("");
        // The path only supplies the message. It is relative, and the status must repeat it as
        // stored, not made absolute.
        editor.document.attach_path("notes/a.txt");
        editor.status = "before";
        report_save(editor, c.outcome);
        EXPECT_EQ(editor.status, c.status);
    }
}

}  // namespace
}  // namespace quarn::tui
