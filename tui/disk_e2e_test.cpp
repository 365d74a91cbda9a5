// The real program in a pseudo-terminal while another program changes its file, and the file
// chooser protocol with a stand-in chooser program.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "testing/keys.hpp"
#include "testing/pty_session.hpp"
#include "testing/sandbox.hpp"

namespace quarn::tui {
namespace {

namespace keys = quarn::testing::keys;
using quarn::testing::PtySession;
using quarn::testing::Sandbox;
using quarn::testing::SessionOptions;

// Both the test and the session hold the sandbox, so the test can go on writing files while the
// program runs, and two sessions can be started on one directory. Callers still check the returned
// pointer before using it.
std::unique_ptr<PtySession> start(std::vector<std::string> args, std::shared_ptr<Sandbox> sandbox,
                                  quarn::testing::EnvironmentOverrides environment = {}) {
    return quarn::testing::start_or_fail(SessionOptions{.binary = QUARN_BINARY,
                                                        .args = std::move(args),
                                                        .sandbox = std::move(sandbox),
                                                        .environment = std::move(environment)});
}

// Another program's write in one step, as most editors save: a rename onto the name.
[[nodiscard]] bool replace_file(const Sandbox& sandbox, const std::string& name,
                                std::string_view bytes) {
    // The temporary name lies in the same directory as the target, so the rename stays on one file
    // system and a reader finds either the old bytes or the new ones, never a part.
    if (!sandbox.write_file(name + ".tmp", bytes)) return false;
    std::error_code error;
    std::filesystem::rename(sandbox.work() / (name + ".tmp"), sandbox.work() / name, error);
    return !error;
}

// Past the question's key guard: keys before it only make the box flash.
void past_the_guard() { std::this_thread::sleep_for(std::chrono::milliseconds(700)); }

TEST(EndToEndDisk, CleanTabFollowsTheFileAndModifiedTabIsAsked) {
    auto sandbox = quarn::testing::sandbox_or_fail();
    ASSERT_TRUE(sandbox->write_file("t.txt", "one\ntwo\nthree\nfour\n"));
    auto q = start({"t.txt"}, sandbox);
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_text("four"));

    // The tab has no edits yet. The new word is in capitals because the old "four" is already on
    // the screen: only the reloaded text can satisfy the wait.
    ASSERT_TRUE(replace_file(*sandbox, "t.txt", "one\ntwo\nthree\nFOUR\n"));
    ASSERT_TRUE(q->wait_for_text("FOUR"));
    ASSERT_TRUE(q->wait_for_text("Reloaded from disk"));

    // Unsaved typing is what turns the next change into a question. A screen row is the line
    // number, a space and the text, so line one becomes "1 mine one".
    q->send(keys::text("mine "));
    ASSERT_TRUE(q->wait_for_row(1, "1 mine one"));
    // The edit touched line one and this write touches line four, so a merge can keep both: "mine
    // one" from the buffer and "FOUR!" from the disk.
    ASSERT_TRUE(replace_file(*sandbox, "t.txt", "one\ntwo\nthree\nFOUR!\n"));
    ASSERT_TRUE(q->wait_for_text("File changed on disk \xe2\x80\x94 t.txt"));
    ASSERT_TRUE(q->wait_for_text("[m] Merge (combine both)"));
    past_the_guard();
    q->send(keys::text("m"));
    ASSERT_TRUE(q->wait_for_text("Merged"));
    EXPECT_TRUE(q->wait_for_row(4, "4 FOUR!"));
    EXPECT_EQ(q->row(1), "1 mine one");
    q->send(keys::ctrl('s'));
    ASSERT_TRUE(q->wait_for_text("Saved t.txt"));
    // The file holding both changes shows that the merged buffer was saved, not one side of it.
    EXPECT_EQ(sandbox->read_file("t.txt"), "mine one\ntwo\nthree\nFOUR!\n");
}

// Looks once at the rows and does not wait. Callers wait for some text first, call it inside
// wait_until, or update the session before it.
[[nodiscard]] bool question_shows(const PtySession& q) {
    for (const std::string& row : q.screen()) {
        if (row.find("File changed on disk") != std::string::npos) return true;
    }
    return false;
}

// Each answer to the question under unsaved edits, for one conflicting change after another: a
// merge that conflicts changes nothing, o writes the edits over the file, Esc keeps them and the
// question stays away until the file changes again.
TEST(EndToEndDisk, ConflictingChangesMergeOverwriteAndKeep) {
    auto sandbox = quarn::testing::sandbox_or_fail();
    ASSERT_TRUE(sandbox->write_file("t.txt", "one\ntwo\n"));
    auto q = start({"t.txt"}, sandbox);
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_text("two"));
    q->send(keys::text("mine "));
    ASSERT_TRUE(q->wait_for_row(1, "1 mine one"));

    // Both sides now differ from "one" in the same line, "mine one" here and "theirs one" on disk,
    // so there is no way to combine them.
    ASSERT_TRUE(replace_file(*sandbox, "t.txt", "theirs one\ntwo\n"));
    ASSERT_TRUE(q->wait_for_text("File changed on disk"));
    past_the_guard();
    q->send(keys::text("m"));
    ASSERT_TRUE(q->wait_for_text("Could not merge \xe2\x80\x94 changes conflict"));
    EXPECT_FALSE(question_shows(*q));
    EXPECT_EQ(q->row(1), "1 mine one");

    ASSERT_TRUE(replace_file(*sandbox, "t.txt", "theirs again\ntwo\n"));
    ASSERT_TRUE(q->wait_for_text("File changed on disk"));
    past_the_guard();
    q->send(keys::text("o"));
    ASSERT_TRUE(q->wait_for_text("Saved t.txt"));
    // The overwrite replaces the whole file with the buffer: "theirs again" is gone and nothing of
    // it was merged.
    EXPECT_EQ(sandbox->read_file("t.txt"), "mine one\ntwo\n");

    // The overwrite left the tab clean, and a clean tab would reload without asking, so it needs
    // new edits. The caret still stands after "mine ", which gives "mine more one".
    q->send(keys::text("more "));
    ASSERT_TRUE(q->wait_for_row(1, "1 mine more one"));
    ASSERT_TRUE(replace_file(*sandbox, "t.txt", "third\ntwo\n"));
    ASSERT_TRUE(q->wait_for_text("File changed on disk"));
    past_the_guard();
    q->send(keys::esc());
    ASSERT_TRUE(q->wait_until([&] { return !question_shows(*q); }, "question gone"));
    past_the_guard();  // several polls later: the same change does not ask again
    // The sleep does not touch the session, so the screen is brought up to date before looking for
    // a question that may have come back.
    q->update();
    EXPECT_FALSE(question_shows(*q));
    EXPECT_EQ(q->row(1), "1 mine more one");
    // Esc writes nothing: the disk keeps the other program's text while the buffer keeps its own.
    EXPECT_EQ(sandbox->read_file("t.txt"), "third\ntwo\n");

    ASSERT_TRUE(replace_file(*sandbox, "t.txt", "fourth\ntwo\n"));
    EXPECT_TRUE(q->wait_for_text("File changed on disk"));  // a new change asks again
}

// Two editors on one file: the clean one follows, the modified one is asked, and neither
// overwrites the other without a question.
TEST(EndToEndDisk, TwoEditorsOnOneFile) {
    auto sandbox = quarn::testing::sandbox_or_fail();
    ASSERT_TRUE(sandbox->write_file("t.txt", "base\n"));
    // Both sessions get the same sandbox, so "t.txt" names one file for the two programs.
    auto a = start({"t.txt"}, sandbox);
    auto b = start({"t.txt"}, sandbox);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->wait_for_text("base"));
    ASSERT_TRUE(b->wait_for_text("base"));

    a->send(keys::text("A "));
    a->send(keys::ctrl('s'));
    ASSERT_TRUE(a->wait_for_text("Saved t.txt"));
    ASSERT_TRUE(b->wait_for_row(1, "1 A base"));

    b->send(keys::text("B "));
    ASSERT_TRUE(b->wait_for_row(1, "1 B A base"));
    // The caret of a still stands after "A ", so the text becomes "A again base". By now b holds
    // the unsaved "B A base", which is why this save raises a question there.
    a->send(keys::text("again "));
    a->send(keys::ctrl('s'));
    ASSERT_TRUE(a->wait_for_text("Saved t.txt"));
    ASSERT_TRUE(b->wait_for_text("File changed on disk"));
    past_the_guard();
    b->send(keys::esc());  // keep mine: the question goes and does not come back by itself
    ASSERT_TRUE(b->wait_until(
        [&] {
            for (const std::string& row : b->screen()) {
                if (row.find("File changed") != std::string::npos) return false;
            }
            return true;
        },
        "question gone"));
    // The file holds what a saved last; the "B " that b kept exists only in its own buffer.
    EXPECT_EQ(sandbox->read_file("t.txt"), "A again base\n");
}

TEST(EndToEndChooser, StandInChooserGetsTheStartDirectoryAndGivesThePath) {
    auto sandbox = quarn::testing::sandbox_or_fail();
    ASSERT_TRUE(sandbox->write_file("picked.txt", "picked\n"));
    const std::filesystem::path bin = sandbox->root() / "bin";
    const std::filesystem::path picked = sandbox->work() / "picked.txt";
    // The script writes its arguments to the file "args" and then prints the chosen path on
    // standard output, where zenity puts its answer. The shell's printf repeats its format for
    // each argument, so two arguments give two lines.
    ASSERT_TRUE(sandbox->write_file(bin / "zenity", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
                                                        (sandbox->root() / "args").native() +
                                                        "'\necho '" + picked.native() + "'\n"));
    ::chmod((bin / "zenity").c_str(), 0755);
    const char* path = std::getenv("PATH");
    auto q = start({}, sandbox,
                   {{"DISPLAY", ":99"}, {"PATH", bin.native() + ":" + (path ? path : "/usr/bin")}});
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_text("Untitled"));
    q->send(keys::ctrl('o'));
    ASSERT_TRUE(q->wait_for_text("picked"));
    // The slash at the end matters: it makes zenity take the name as a directory to start in, not
    // as a file to select in its parent.
    EXPECT_EQ(sandbox->read_file(sandbox->root() / "args"),
              "--file-selection\n--filename=" + sandbox->work().native() + "/\n");
}

TEST(EndToEndChooser, DisplayWithoutChooserAsksInThePrompt) {
    auto sandbox = quarn::testing::sandbox_or_fail();
    ASSERT_TRUE(sandbox->write_file("notes.txt", "from the prompt\n"));
    // DISPLAY is set but PATH names only a directory that this test does not create, so no chooser
    // program can be found.
    auto q =
        start({}, sandbox, {{"DISPLAY", ":99"}, {"PATH", (sandbox->root() / "none").native()}});
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_text("Untitled"));
    q->send(keys::ctrl('o'));
    ASSERT_TRUE(q->wait_for_text("Open (Tab completes"));
    // "no" is the start of notes.txt, the one file the test wrote, so Tab can fill in the rest
    // before Enter opens it.
    q->send(keys::text("no"));
    q->send(keys::tab());
    q->send(keys::enter());
    ASSERT_TRUE(q->wait_for_text("from the prompt"));
}

}  // namespace
}  // namespace quarn::tui
