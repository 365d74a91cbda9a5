/*
 * Checks how unsaved text is kept on disk and given back: how recovery files are named, which tabs
 * get one, how reopening a file announces it and what removes it. The tests share one cycle:
 * change a tab through edit, write the recovery files, then create an Editor for the same path and
 * look at its recovery_file and status. File times decide whether a kept file is announced, so the
 * order of writes and the hand-set times matter. The std::terminate path runs in a child process,
 * and the parent then reads what the child left on disk.
 */
#include "tui/recovery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "term/output.hpp"
#include "testing/temp_dir.hpp"
#include "tui/test_support.hpp"

namespace quarn::tui {
namespace {

namespace fs = std::filesystem;
using quarn::testing::read_bytes;
using quarn::testing::write_bytes;
using testing::TestApp;

// Swaps the whole text without going through key handling, then marks the document pending. The
// tabs changed here are the ones the tests expect write_recovery_files to keep.
void edit(Editor& editor, std::string_view text) {
    editor.document.content().text = linecraft::TextLine::from_string(std::string(text));
    editor.document.mark_pending();
}

TEST(RecoveryPath, OneFileOneNameWhateverItIsCalled) {
    const fs::path dir = "/state/recovery";
    // The second spelling folds to /w/notes.txt once "." and "x/.." are removed. With two names,
    // text kept under one spelling would be missed when the file is opened under the other.
    EXPECT_EQ(recovery_path(dir, "/w/notes.txt"), recovery_path(dir, "/w/./x/../notes.txt"));
    // Equal file names in different directories must not share a recovery file, or one would
    // overwrite the other.
    EXPECT_NE(recovery_path(dir, "/w/notes.txt"), recovery_path(dir, "/v/notes.txt"));
    EXPECT_TRUE(recovery_path(dir, "/w/notes.txt").filename().string().starts_with("notes.txt."));
    // A name at the file system's limit leaves room for the hash.
    EXPECT_LE(recovery_path(dir, "/w/" + std::string(255, 'n')).filename().string().size(), 117u);
}

TEST(RecoveryFiles, OnlyModifiedTabsAreWrittenExactlyAndFoundAgainWhenNewer) {
    TestApp t;
    const fs::path file = t.dir() / "notes.txt";
    write_bytes(file, "saved\n");
    t.app.tabs.clear();
    t.app.tabs.push_back(Editor::create(file, t.app.options, t.services.environment));
    t.app.tabs.push_back(Editor::create(std::nullopt, t.app.options, t.services.environment));
    t.app.tabs.push_back(Editor::create(std::nullopt, t.app.options, t.services.environment));
    // Tab 1 stays untouched, so kept[0] belongs to tab 0 and kept[1] to tab 2.
    edit(t.app.tabs[0], "saved\nand more\r\n");
    edit(t.app.tabs[2], "untitled text");

    const std::vector<fs::path> kept = write_recovery_files(t.app, t.services.environment);
    ASSERT_EQ(kept.size(), 2u);
    // The mixed "\n" and "\r\n" endings must come back byte for byte.
    EXPECT_EQ(read_bytes(kept[0]), "saved\nand more\r\n");
    EXPECT_EQ(read_bytes(kept[1]), "untitled text");
    EXPECT_EQ(kept[0].parent_path(), t.services.state_dir().value() / "recovery");
    EXPECT_EQ(read_bytes(file), "saved\n");
    const std::string report = recovery_report(kept);
    EXPECT_NE(report.find(kept[0].string()), std::string::npos);
    EXPECT_NE(report.find(kept[1].string()), std::string::npos);
    EXPECT_EQ(recovery_report({}), "");

    // Newer than the file: announced, never applied.
    Editor reopened = Editor::create(file, t.app.options, t.services.environment);
    EXPECT_EQ(reopened.recovery_file, kept[0]);
    EXPECT_EQ(reopened.status,
              "unsaved text of " + file.string() + " was kept in " + kept[0].string());
    EXPECT_EQ(reopened.text().to_string(), "saved\n");

    // A file saved after the recovery file was written makes it old news.
    fs::last_write_time(file, fs::last_write_time(kept[0]) + std::chrono::seconds(5));
    // Compared with the previous open, just the time of notes.txt has changed.
    EXPECT_FALSE(Editor::create(file, t.app.options, t.services.environment).recovery_file);

    // reopened still holds the path from the earlier open; dropping must clear both the file on
    // disk and that field.
    drop_recovery_file(reopened);
    EXPECT_FALSE(fs::exists(kept[0]));
    EXPECT_FALSE(reopened.recovery_file);
}

TEST(RecoveryFiles, CleanSaveAndDiscardRemoveTheAnnouncedFile) {
    for (const bool discard : {false, true}) {
        SCOPED_TRACE(discard);
        TestApp t;
        const fs::path file = t.dir() / "notes.txt";
        write_bytes(file, "saved\n");
        t.app.tabs.clear();
        t.app.tabs.push_back(Editor::create(file, t.app.options, t.services.environment));
        edit(t.app.tabs[0], "edited");
        const std::vector<fs::path> kept = write_recovery_files(t.app, t.services.environment);
        ASSERT_EQ(kept.size(), 1u);
        // Both files were written moments apart, so a coarse clock could give them equal times.
        // Five seconds of distance makes the recovery file clearly newer.
        fs::last_write_time(file, fs::last_write_time(kept[0]) - std::chrono::seconds(5));
        t.app.tabs.clear();
        t.app.tabs.push_back(Editor::create(file, t.app.options, t.services.environment));
        ASSERT_TRUE(t.tab().recovery_file);
        // The key goes in before "saved", which modifies the tab: closing then has something to
        // ask about, and saving writes "xsaved".
        t.press({testing::ch(U'x')});
        if (discard) {
            t.press({testing::ch(U'w', testing::ctrl)});
            t.now += std::chrono::seconds(5);  // past the question's guard against typed-ahead keys
            t.press({testing::ch(U'd')});
            EXPECT_TRUE(t.tab().close_requested);
        } else {
            t.press({testing::ch(U's', testing::ctrl)});
            EXPECT_EQ(read_bytes(file), "xsaved\n");
        }
        EXPECT_FALSE(fs::exists(kept[0]));
    }
}

[[noreturn]] void terminate_with(const App& app, const scrivlet::Environment& environment) {
    LastResort state{.app = &app, .environment = &environment, .restore_terminal = [] {
                         (void)term::write_all(STDERR_FILENO, "terminal restored\n");
                     }};
    // The handler gets a pointer to a local. It stays valid because std::terminate runs before
    // this function could return.
    set_last_resort(&state);
    std::set_terminate(last_resort);
    std::terminate();
}

// Whatever reaches std::terminate still keeps the text and gives the terminal back first.
TEST(LastResortDeathTest, TerminateKeepsTheTextAndRestoresTheTerminal) {
    TestApp t;
    edit(t.tab(), "unsaved\ntext");
    const fs::path dir = t.services.state_dir().value() / "recovery";
    EXPECT_DEATH(
        terminate_with(t.app, t.services.environment),
        "terminal restored\nquarn: fatal error\nquarn: unsaved text kept in:\n  .*/untitled-");
    // The dying child wrote into this test's own directory.
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(dir)) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_bytes(kept[0]), "unsaved\ntext");
}

TEST(KeepUnsaved, NothingBeforeTheTabsExist) {
    TestApp t;
    // A null app stands for a failure before any tabs exist; the answer is an empty list.
    EXPECT_TRUE(keep_unsaved(nullptr, t.services.environment).empty());
}

}  // namespace
}  // namespace quarn::tui
