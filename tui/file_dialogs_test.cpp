/*
 * Drives Open and Save As through key presses and compares the tab and the files on disk
 * afterwards. Without a display the keys lead to the prompt. with_display() swaps in an
 * environment and a chooser lookup, and fake_chooser() puts a shell script in the program's place
 * that writes down its arguments and prints a fixed answer. Files are made under the test's own
 * directory, with "home" in it as the place "~" stands for.
 */
#include "tui/file_dialogs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>

#include "tui/chooser_program.hpp"
#include "tui/overlay.hpp"
#include "tui/search.hpp"
#include "tui/test_support.hpp"

namespace quarn::tui {
namespace {

namespace fs = std::filesystem;
using term::KeyCode;
using term::KeyEvent;
using testing::ch;
using testing::ctrl;
using testing::ctrl_shift;
using testing::read_bytes;
using testing::TestApp;
using testing::write_bytes;

const KeyEvent enter = testing::key(KeyCode::Enter);
const KeyEvent tab_key = testing::key(KeyCode::Tab);

class FileDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(t.dir() / "home"); }
    // One key press for each byte, so the text must be ASCII; a longer UTF-8 character would
    // arrive as several wrong keys.
    void type(std::string_view text) {
        for (const char c : text) t.press({ch(static_cast<char32_t>(c))});
    }
    // The services' environment with more variables, and the chooser program looked up on it.
    void with_display(std::map<std::string, std::string> more) {
        std::map<std::string, std::string> variables{
            {"HOME", (t.dir() / "home").native()},
            {"XDG_CACHE_HOME", (t.dir() / "cache").native()}};
        // insert() keeps entries that are already there, so `more` can add variables but not
        // replace HOME or XDG_CACHE_HOME.
        variables.insert(more.begin(), more.end());
        t.services.environment = scrivlet::fixed_environment(variables);
        // Built after the environment is replaced, since the program is looked up on the PATH in
        // it.
        t.services.chooser = std::make_unique<ChooserProgram>(t.services.environment);
    }
    // A chooser program on PATH that records its arguments and answers with `answer` (exit 0),
    // or exits 1 (cancelled) when `answer` is empty.
    fs::path fake_chooser(std::string_view name, std::string_view answer) {
        // The directory is the same for each call, so a second call with the same name changes the
        // answer without a new PATH.
        const fs::path bin = t.dir() / "bin";
        fs::create_directories(bin);
        const fs::path program = bin / name;
        // Writes one argument to a line and truncates the file each time, so "args" holds the last
        // call only. The shell is named by its full path because the tests' PATH holds nothing but
        // this directory.
        std::string script =
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (t.dir() / "args").native() + "'\n";
        script += answer.empty() ? "exit 1\n" : "printf '%s\\n' '" + std::string(answer) + "'\n";
        write_bytes(program, script);
        ::chmod(program.c_str(), 0755);
        return bin;
    }

    TestApp t;
};

TEST_F(FileDialogsTest, OpenThroughThePromptWithTabCompletion) {
    fs::create_directories(t.dir() / "home" / "notes");
    write_bytes(t.dir() / "home" / "notes" / "today.txt", "hello\n");
    t.tab().status = "kept";
    t.press({ch(U'o', ctrl)});
    ASSERT_TRUE(t.tab().prompt);
    EXPECT_EQ(t.tab().prompt->kind, PromptKind::Open);
    // The first Tab finds the one name starting with "no" and adds a slash, as it is a directory.
    // The second completes an empty name inside it, where today.txt is the only entry. The cursor
    // ends after 8 + 9 = 17 characters.
    type("~/no");
    t.press({tab_key});
    EXPECT_EQ(t.tab().prompt->input, "~/notes/");
    t.press({tab_key});
    EXPECT_EQ(t.tab().prompt->input, "~/notes/today.txt");
    EXPECT_EQ(t.tab().prompt->cursor, 17u);
    t.press({enter});
    EXPECT_FALSE(t.tab().prompt);
    EXPECT_EQ(t.tab().text().to_string(), "hello\n");
    EXPECT_EQ(t.tab().document.path(), t.dir() / "home" / "notes" / "today.txt");
    EXPECT_EQ(testing::marked(t.tab()), "|hello\n");
    // A successful open leaves the earlier status standing.
    EXPECT_EQ(t.tab().status, "kept");
    EXPECT_EQ(input_prompt_display(t.tab()), std::nullopt);

    // The label is the new document's directory, shortened.
    t.press({ch(U'o', ctrl)});
    EXPECT_EQ(input_prompt_display(t.tab())->fields[0].first, "~/notes/");
}

TEST_F(FileDialogsTest, OpenFailuresKeepTheTab) {
    type("unsaved");
    t.press({ch(U'o', ctrl)});
    t.press({enter});  // an empty field names the directory itself
    ASSERT_TRUE(t.tab().status);
    EXPECT_TRUE(t.tab().status->starts_with("failed to open "));
    EXPECT_TRUE(t.tab().status->ends_with(": not a regular file")) << *t.tab().status;
    EXPECT_EQ(t.tab().text().to_string(), "unsaved");

    // The byte 0xFF can't occur in UTF-8, so the file exists and is regular but its content is
    // refused.
    write_bytes(t.dir() / "home" / "bad.txt", "\xFF");
    t.press({ch(U'o', ctrl)});
    type("~/bad.txt");
    t.press({enter});
    EXPECT_EQ(t.tab().status, "failed to open " + (t.dir() / "home" / "bad.txt").native() +
                                  ": could not parse file");
}

TEST_F(FileDialogsTest, SaveAsThroughThePrompt) {
    type("text");
    t.press({ch(U's', ctrl_shift)});
    ASSERT_TRUE(t.tab().prompt);
    EXPECT_EQ(t.tab().prompt->kind, PromptKind::SaveAs);
    EXPECT_EQ(t.tab().prompt->input, "");
    type("~/out.txt");
    t.press({testing::key(KeyCode::Enter, ctrl)});  // Ctrl+Enter is Enter here
    EXPECT_FALSE(t.tab().prompt);
    const fs::path out = t.dir() / "home" / "out.txt";
    EXPECT_EQ(read_bytes(out), "text");
    EXPECT_EQ(t.tab().status, "Saved " + out.native());
    EXPECT_FALSE(t.tab().document.modified());

    // A titled tab offers its own name, the cursor after it.
    t.press({ch(U's', ctrl_shift)});
    EXPECT_EQ(t.tab().prompt->input, "out.txt");
    EXPECT_EQ(t.tab().prompt->cursor, 7u);
    t.press({testing::key(KeyCode::Esc)});
    t.press({ch(U's', ctrl_shift)});
    // Seven presses empty the field of the offered "out.txt", so that the new path isn't appended
    // to it.
    for (int i = 0; i < 7; ++i) t.press({testing::key(KeyCode::Backspace)});
    type("missing/x.txt");  // a directory that does not exist
    t.press({enter});
    EXPECT_EQ(t.tab().status, "failed to save: could not write file");
    // The failed save must not bind the document to the new path.
    EXPECT_EQ(t.tab().document.path(), out);
}

TEST_F(FileDialogsTest, UntitledCloseUnsavedSaveStartsSaveAs) {
    type("text");
    t.press({ch(U'w', ctrl)});
    ASSERT_TRUE(t.tab().overlay.confirm_close);
    t.press({ch(U's')});
    ASSERT_TRUE(t.tab().prompt);
    EXPECT_EQ(t.tab().prompt->kind, PromptKind::SaveAs);
    // Nothing is saved yet while the prompt waits for a name, so the tab must not be closing
    // already.
    EXPECT_FALSE(t.tab().close_requested);
    EXPECT_FALSE(t.tab().shows_overlay());
}

TEST_F(FileDialogsTest, ChooserProtocol) {
    write_bytes(t.dir() / "chosen.txt", "chosen\n");
    const fs::path bin = fake_chooser("zenity", (t.dir() / "chosen.txt").native());
    // An empty DISPLAY is enough for the chooser to be used.
    with_display({{"DISPLAY", ""}, {"PATH", bin.native()}});
    // The tab is made anew after with_display(), so that its document has the new environment and
    // a known directory. That directory, "sub", is never created, yet the chooser is still told to
    // start there.
    t.app.tabs.clear();
    t.app.tabs.push_back(
        Editor::create(t.dir() / "sub" / "a.txt", core::Options{}, t.services.environment));

    t.press({ch(U'o', ctrl)});
    EXPECT_FALSE(t.tab().prompt);
    EXPECT_EQ(read_bytes(t.dir() / "args"),
              "--file-selection\n--filename=" + (t.dir() / "sub").native() + "/\n");
    // The script ends its answer with a line feed, which must not become part of the path.
    EXPECT_EQ(t.tab().text().to_string(), "chosen\n");

    fake_chooser("zenity", (t.dir() / "saved.txt").native());
    t.press({ch(U's', ctrl_shift)});
    // The tab now holds chosen.txt, so the start directory has moved from "sub" to its parent.
    EXPECT_EQ(read_bytes(t.dir() / "args"),
              "--file-selection\n--save\n--filename=" + t.dir().native() + "/\n");
    EXPECT_EQ(read_bytes(t.dir() / "saved.txt"), "chosen\n");
    EXPECT_EQ(t.tab().status, "Saved " + (t.dir() / "saved.txt").native());

    // Cancelled: nothing at all, not even a status.
    fake_chooser("zenity", "");
    // The save above left a status, which would hide whether cancelling sets one.
    t.tab().status.reset();
    t.press({ch(U'o', ctrl)});
    EXPECT_FALSE(t.tab().prompt);
    EXPECT_EQ(t.tab().status, std::nullopt);
    // Still the path of the last save, which shows that saving bound the document to it.
    EXPECT_EQ(t.tab().document.path(), t.dir() / "saved.txt");
}

// With the chooser the save happens inside the answer: a chosen path saves and closes the tab,
// a cancelled chooser leaves it open and unsaved.
TEST_F(FileDialogsTest, UntitledCloseUnsavedSaveWithTheChooser) {
    const fs::path bin = fake_chooser("zenity", "");
    with_display({{"DISPLAY", ":1"}, {"PATH", bin.native()}});
    type("text");
    t.press({ch(U'w', ctrl), ch(U's')});
    EXPECT_FALSE(t.tab().close_requested);
    EXPECT_TRUE(t.tab().document.modified());
    EXPECT_FALSE(t.tab().shows_overlay());

    fake_chooser("zenity", (t.dir() / "kept.txt").native());
    // The capital letter answers the question as well as the small one above.
    t.press({ch(U'w', ctrl), ch(U'S')});
    EXPECT_EQ(read_bytes(t.dir() / "kept.txt"), "text");
    EXPECT_TRUE(t.tab().close_requested);
}

TEST_F(FileDialogsTest, KdialogWhenThereIsNoZenity) {
    // PATH names only this directory, so a zenity installed on the machine isn't found. The
    // expected start directory is the process's working directory, because the document is
    // untitled.
    const fs::path bin = fake_chooser("kdialog", (t.dir() / "new.txt").native());
    with_display({{"WAYLAND_DISPLAY", "wayland-0"}, {"PATH", bin.native()}});
    type("text");
    t.press({ch(U's', ctrl_shift)});
    EXPECT_EQ(read_bytes(t.dir() / "args"),
              "--getsavefilename\n" + fs::current_path().native() + "/\n");
    EXPECT_EQ(read_bytes(t.dir() / "new.txt"), "text");
}

TEST_F(FileDialogsTest, DisplayWithoutAnyChooserFallsBackToThePrompt) {
    // The directory "empty" is never made: a chooser object exists, but it has no program to
    // start.
    with_display({{"DISPLAY", ":0"}, {"PATH", (t.dir() / "empty").native()}});
    t.press({ch(U'o', ctrl)});
    ASSERT_TRUE(t.tab().prompt);
    EXPECT_EQ(t.tab().prompt->kind, PromptKind::Open);
}

TEST_F(FileDialogsTest, OpeningReplacesUnsavedChangesWithoutAsking) {
    write_bytes(t.dir() / "other.txt", "other");
    type("unsaved");
    Editor& editor = t.tab();
    // Called directly, without a prompt or chooser, to show that the replacement itself asks
    // nothing. The reference stays good because the tab's editor is kept and only its contents
    // change.
    adopt_opened(editor, core::files::open_path(t.dir() / "other.txt", t.services.environment),
                 t.services);
    EXPECT_EQ(editor.text().to_string(), "other");
    EXPECT_FALSE(editor.shows_overlay());
    EXPECT_FALSE(editor.document.modified());
}

}  // namespace
}  // namespace quarn::tui
