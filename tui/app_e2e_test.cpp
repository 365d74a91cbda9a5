// The real program in a pseudo-terminal: what a user sees on the screen and finds on disk.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/keys.hpp"
#include "testing/pty_session.hpp"
#include "testing/sandbox.hpp"

namespace quarn::tui {
namespace {

namespace keys = quarn::testing::keys;
using quarn::testing::PtySession;
using quarn::testing::SessionOptions;

// Rows and columns count from 0, so 22 is the second-last of 24 rows. With the menu on row 0 and
// no tab bar, the text gets rows 1 to 21.
constexpr int status_row = 22;  // on the default 80x24 screen: hint row below it
constexpr std::string_view em_dash = "\xe2\x80\x94";

// The result can be null, so each test asserts it before use. A test that reads or writes files
// keeps its own reference to the sandbox, and handing the same sandbox to a second call lets that
// run find what the first one left.
std::unique_ptr<PtySession> start(std::vector<std::string> args = {},
                                  std::shared_ptr<quarn::testing::Sandbox> sandbox = {}) {
    return quarn::testing::start_or_fail(SessionOptions{
        .binary = QUARN_BINARY, .args = std::move(args), .sandbox = std::move(sandbox)});
}

// The window title and the status row show the same string, so both are checked against this. The
// modified mark is passed as part of the name: title_of("*n.txt") is what a tab with unsaved
// changes shows.
std::string title_of(std::string_view name) {
    return std::string(name) + " " + std::string(em_dash) + " quarn";
}

// A file that cannot be opened gives nullopt, which equals no string. A wait can therefore poll
// for a file that the program has yet to write. Binary mode keeps the bytes as they are on disk.
std::optional<std::string> read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// How many times the program's main thread has been given the processor, where the system
// tells (its schedstat).
std::optional<unsigned long long> times_run(pid_t pid) {
    // On Linux the main thread's id equals the process id, hence the pid twice in the path.
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                     "/schedstat");
    unsigned long long on_cpu = 0;
    unsigned long long waiting = 0;
    unsigned long long runs = 0;
    // The third number is the count of runs; the first two are read only to get past them. Where
    // the file is missing the read fails, and the caller then checks the output size alone.
    if (!(in >> on_cpu >> waiting >> runs)) return std::nullopt;
    return runs;
}

// Left alone, the program sends nothing and sleeps: no frame is drawn when nothing on it changed,
// so an SSH connection and the terminal stay quiet, and nothing wakes it to look around (the file
// it watches for changes included), also while the quit waits for an answer. A key draws again.
TEST(EndToEndIdle, NothingIsSentWhileNothingHappens) {
    auto sandbox = quarn::testing::sandbox_or_fail();
    ASSERT_TRUE(sandbox->write_file("t.txt", "text\n"));
    auto q = start({"t.txt"}, sandbox);
    ASSERT_TRUE(q);
    const auto expect_quiet = [&](std::string_view when) {
        // The last frame may still be on its way when the awaited text appears. The pause and the
        // update let it arrive before the size and the run count are taken as the baseline.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        q->update();
        const std::size_t settled = q->output().size();
        const std::optional<unsigned long long> runs = times_run(q->pid());
        // The length of this wait decides which timers are caught: one firing every 400 ms would
        // run the program at least twice in 900 ms and break the limit of one run.
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        q->update();
        EXPECT_EQ(q->output().size(), settled) << when;
        const std::optional<unsigned long long> later = times_run(q->pid());
        // One run at most, for whatever the system may deliver meanwhile.
        if (runs && later) {
            EXPECT_LE(*later - *runs, 1u) << when;
        }
    };
    ASSERT_TRUE(q->wait_for_row(status_row, title_of("t.txt")));
    expect_quiet("editing");
    // The typed character makes the tab modified. Without it Ctrl+Q would end the program at once,
    // and there would be no open question to measure.
    q->send("x");
    ASSERT_TRUE(q->wait_for_row(1, "1 xtext"));
    q->send(keys::ctrl('q'));
    ASSERT_TRUE(q->wait_for_text("Unsaved changes"));
    expect_quiet("asking about unsaved changes");
    q->send(keys::text("d"));
    ASSERT_TRUE(q->wait_for_exit());
}

TEST(EndToEndStartup, NoArgumentsGivesOneUntitledTab) {
    auto q = start();
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_until([&] { return q->title() == title_of("Untitled"); }, "title"));
    ASSERT_TRUE(q->wait_for_row(status_row, title_of("Untitled")));
    // The menu starts after one blank column. A missing "File" fails here too, since find then
    // gives npos and not 1.
    EXPECT_EQ(q->row(0).find("File"), 1u);
    EXPECT_EQ(q->row(1), "1");  // no tab bar with one tab: the text starts on row 1
}

TEST(EndToEndStartup, PathsOpenInOrderFirstCurrent) {
    auto sandbox = quarn::testing::sandbox_or_fail();
    ASSERT_TRUE(sandbox->write_file("b.txt", "bee\n"));
    ASSERT_TRUE(sandbox->write_file("a.txt", "ay\n"));
    // The paths are given against alphabetical order, so a program that sorted its tabs would
    // fail.
    auto q = start({"b.txt", "a.txt"}, sandbox);
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_text("bee"));
    // With two tabs open the tab bar takes row 1 and the text starts on row 2.
    const std::string tabs = q->row(1);
    ASSERT_NE(tabs.find("b.txt"), std::string::npos);
    EXPECT_LT(tabs.find("b.txt"), tabs.find("a.txt"));
    EXPECT_TRUE(q->wait_until([&] { return q->title() == title_of("b.txt"); }, "title"));
    q->send(keys::nav(keys::Nav::PageDown, keys::with_ctrl));
    EXPECT_TRUE(q->wait_for_text("ay"));
    EXPECT_TRUE(q->wait_until([&] { return q->title() == title_of("a.txt"); }, "title"));
}

TEST(EndToEndStartup, InvalidUtf8FileGivesEmptyTabBoundToItAndIsLeftAlone) {
    auto sandbox = quarn::testing::sandbox_or_fail();
    // Byte e9 is an accented e in Latin-1. In UTF-8 it opens a three-byte sequence and needs
    // continuation bytes after it, which the space is not, so the file cannot be decoded.
    const std::string bytes = "caf\xe9 au lait\n";
    ASSERT_TRUE(sandbox->write_file("latin1.txt", bytes));
    auto q = start({"latin1.txt"}, sandbox);
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_row(status_row, "failed to open latin1.txt: could not parse file"));
    EXPECT_EQ(q->row(1), "1");
    // The quit goes through without a question, so the failed open has not left the tab marked as
    // modified.
    q->send(keys::ctrl('q'));
    ASSERT_TRUE(q->wait_for_exit());
    EXPECT_EQ(q->exit_code(), 0);
    EXPECT_EQ(sandbox->read_file("latin1.txt"), bytes);
}

TEST(EndToEndStartup, ControlCharactersInAFileNameNeverReachTheTerminal) {
    // The name holds a bell and then a complete escape sequence, ESC ]0; up to the next bell, with
    // which a program sets the terminal's window title. Printed raw, it would replace the title
    // with "evil".
    auto q = start({"bell\x07\x1b]0;evil\x07.txt"});
    ASSERT_TRUE(q);
    const std::string replacement = "\xef\xbf\xbd";
    // Each of the three control characters becomes one U+FFFD, and the printable rest of the
    // sequence stays as plain text.
    const std::string shown = "bell" + replacement + replacement + "]0;evil" + replacement + ".txt";
    EXPECT_TRUE(q->wait_until([&] { return q->title() == title_of(shown); }, "sanitised title"));
    // This looks at the raw bytes sent, because a terminal consumes such a sequence and the screen
    // would not show it.
    EXPECT_EQ(q->output().find("\x1b]0;evil"), std::string::npos);
}

TEST(EndToEndTyping, ThreeCaretsTypeAtOnce) {
    auto sandbox = quarn::testing::sandbox_or_fail();
    ASSERT_TRUE(sandbox->write_file("t.txt", "one\ntwo\nsix\n"));
    auto q = start({"t.txt"}, sandbox);
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_text("six"));
    q->send(keys::nav(keys::Nav::Down, keys::with_ctrl_shift));
    q->send(keys::nav(keys::Nav::Down, keys::with_ctrl_shift));
    q->send(keys::text(">"));
    ASSERT_TRUE(q->wait_for_row(3, "3 >six"));
    EXPECT_EQ(q->row(1), "1 >one");
    EXPECT_EQ(q->row(2), "2 >two");
    EXPECT_EQ(q->row(status_row), title_of("*t.txt"));
    EXPECT_EQ(q->cursor().row, 1);  // the primary caret is the first one
    // The gutter takes columns 0 and 1, the ">" is in column 2, and the caret stands after it.
    EXPECT_EQ(q->cursor().column, 3);

    // A burst arrives typed ahead of the screen, as a paste does: each caret takes all of it,
    // and each key is its own undo step as typed one at a time (the characters before Enter are
    // one with the ">").
    q->send(keys::text("x\xc3\xa9y\rz"));
    // Enter splits each of the three lines, which makes six. Row 6 with its "z" can only appear
    // once the whole burst has been handled.
    ASSERT_TRUE(q->wait_for_row(6, "6 zsix"));
    const std::vector<std::string> typed{"1 >x\u00e9y", "2 zone", "3 >x\u00e9y", "4 ztwo",
                                         "5 >x\u00e9y"};
    for (std::size_t i = 0; i < typed.size(); ++i)
        EXPECT_EQ(q->row(static_cast<int>(i) + 1), typed[i]);
    // Three undos take the burst back: the first removes the "z", the second joins the split lines
    // again, so "six" is back on row 3, and the third removes ">" together with the characters
    // typed before Enter.
    q->send(keys::ctrl('z'));
    ASSERT_TRUE(q->wait_for_row(6, "6 six"));
    q->send(keys::ctrl('z'));
    ASSERT_TRUE(q->wait_for_row(3, "3 >x\u00e9ysix"));
    q->send(keys::ctrl('z'));
    ASSERT_TRUE(q->wait_for_row(3, "3 six"));
    EXPECT_EQ(q->row(1), "1 one");
}

TEST(EndToEndFrame, GutterWidensAtTheTenthLine) {
    auto q = start();
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_row(1, "1"));
    for (int i = 0; i < 8; ++i) q->send(keys::enter());
    ASSERT_TRUE(q->wait_for_row(9, "9"));
    EXPECT_EQ(q->row(1), "1");
    q->send(keys::enter());
    ASSERT_TRUE(q->wait_for_row(10, "10"));
    EXPECT_EQ(q->row(1), " 1");
}

TEST(EndToEndFrame, LongLineWrapsAndCurrentLineIsFilled) {
    auto sandbox = quarn::testing::sandbox_or_fail();
    std::string words;
    // The ten short words take 6 columns each with their space and the ten long ones 7, 130 in
    // all. Beside the gutter 78 columns are left, so word0 to word11 fill 74 and word12 starts the
    // second row.
    for (int i = 0; i < 20; ++i) words += "word" + std::to_string(i) + " ";
    ASSERT_TRUE(sandbox->write_file("w.txt", words + "\nnext\n"));
    auto q = start({"w.txt"}, sandbox);
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_text("next"));
    // Line 1 takes two rows, broken after a space; the next line number follows.
    EXPECT_EQ(q->row(1).substr(0, 8), "1 word0 ");
    // A continuation row has a blank gutter, so the line number stands only on the first row of a
    // wrapped line.
    EXPECT_EQ(q->row(2).substr(0, 2), "  ");
    EXPECT_EQ(q->row(3), "2 next");
    // The current line's bar reaches the right edge; other lines keep the default background.
    EXPECT_EQ(q->cell(1, 79).bg, quarn::testing::rgb(50, 50, 50));
    EXPECT_EQ(q->cell(3, 79).bg.kind, quarn::testing::ColourKind::Default);
}

// A line typed or joined above the bottom of the screen moves every row below it (the terminal
// moves them): each row then shows its line, and only the current line has the bar.
TEST(EndToEndFrame, RowsBelowAnInsertedOrJoinedLineMoveIntact) {
    auto sandbox = quarn::testing::sandbox_or_fail();
    std::string text;
    for (int i = 1; i <= 40; ++i)
        text += "line " + std::to_string(i) + " of " +
                std::string(static_cast<std::size_t>(i % 9 + 1), '*') + "\n";
    ASSERT_TRUE(sandbox->write_file("l.txt", text));
    auto q = start({"l.txt"}, sandbox);
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_text("line 21"));
    const auto shown = [](int number, int line) {
        std::string row = number < 10 ? " " : "";
        row += std::to_string(number);
        if (line > 0)
            row += " line " + std::to_string(line) + " of " +
                   std::string(static_cast<std::size_t>(line % 9 + 1), '*');
        return row;
    };
    const auto expect_rows = [&](int empty_line, int bar_row) {
        for (int row = 1; row <= 21; ++row) {
            const int line = empty_line == 0 || row < empty_line ? row
                             : row == empty_line                 ? 0
                                                                 : row - 1;
            EXPECT_EQ(q->row(row), shown(row, line)) << q->dump();
            // The last column lies beyond the text of these short lines, so its background tells
            // whether the bar fills the row.
            const bool bar = q->cell(row, 79).bg == quarn::testing::rgb(50, 50, 50);
            EXPECT_EQ(bar, row == bar_row) << "row " << row;
        }
    };
    q->send(keys::nav(keys::Nav::Down));
    q->send(keys::nav(keys::Nav::Down));
    q->send(keys::enter());
    ASSERT_TRUE(q->wait_for_row(4, shown(4, 3)));
    expect_rows(3, 4);
    q->send(keys::backspace());
    ASSERT_TRUE(q->wait_for_row(4, shown(4, 4)));
    expect_rows(0, 3);
}

TEST(EndToEndFrame, SelectionIsBlueAndStatusRowIsBlackOnGray) {
    auto sandbox = quarn::testing::sandbox_or_fail();
    ASSERT_TRUE(sandbox->write_file("s.txt", "select me\n"));
    auto q = start({"s.txt"}, sandbox);
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_text("select me"));
    q->send(keys::nav(keys::Nav::Right, keys::with_shift));
    q->send(keys::nav(keys::Nav::Right, keys::with_shift));
    ASSERT_TRUE(q->wait_until([&] { return q->cursor().column == 4; }, "cursor after 's', 'e'"));
    // The selected "s" and "e" are in columns 2 and 3. Column 4, where the caret stands, is not
    // part of the selection.
    EXPECT_EQ(q->cell(1, 2).bg, quarn::testing::indexed(4));
    EXPECT_EQ(q->cell(1, 3).bg, quarn::testing::indexed(4));
    EXPECT_NE(q->cell(1, 4).bg, quarn::testing::indexed(4));
    EXPECT_EQ(q->cell(status_row, 0).fg, quarn::testing::indexed(0));
    EXPECT_EQ(q->cell(status_row, 0).bg, quarn::testing::indexed(7));
}

TEST(EndToEndDocuments, SaveWritesBytesBacksUpAndClearsTheMark) {
    auto sandbox = quarn::testing::sandbox_or_fail();
    ASSERT_TRUE(sandbox->write_file("n.txt", "old\n"));
    auto q = start({"n.txt"}, sandbox);
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_text("old"));
    q->send(keys::text("new "));
    ASSERT_TRUE(q->wait_for_row(status_row, title_of("*n.txt")));
    q->send(keys::ctrl('s'));
    ASSERT_TRUE(q->wait_for_text("Saved n.txt"));
    EXPECT_TRUE(q->wait_until([&] { return q->title() == title_of("n.txt"); }, "clean title"));
    EXPECT_EQ(sandbox->read_file("n.txt"), "new old\n");
    bool backup_found = false;
    std::error_code ec;
    // The search relies on content and not on the name or folder of the backup. With the error
    // code passed, a cache root that does not exist gives an empty walk, so the test fails with
    // its own message and not with an exception.
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(sandbox->cache_home(), ec)) {
        if (entry.is_regular_file() && read(entry.path()) == "old\n") backup_found = true;
    }
    EXPECT_TRUE(backup_found) << "no backup with the previous content under the cache root";

    // Undo past the saved state marks it modified; redo back to it clears the mark.
    q->send(keys::ctrl('z'));
    ASSERT_TRUE(q->wait_until([&] { return q->title() == title_of("*n.txt"); }, "modified"));
    q->send(keys::ctrl('y'));
    EXPECT_TRUE(q->wait_until([&] { return q->title() == title_of("n.txt"); }, "clean again"));
}

// A single look at the screen as it stands, without waiting. Negated inside wait_until it waits
// for text to disappear. Rows are searched one by one, so text broken across two rows is not
// found.
bool shows(const PtySession& q, std::string_view text) {
    for (const std::string& row : q.screen()) {
        if (row.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(EndToEndTabs, CloseKeepsTextForReopen) {
    auto q = start();
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_row(1, "1"));
    q->send(keys::text("kept"));
    q->send(keys::ctrl('t'));
    ASSERT_TRUE(q->wait_for_text("*Untitled  Untitled"));
    q->send(keys::nav(keys::Nav::PageUp, keys::with_ctrl));
    ASSERT_TRUE(q->wait_for_text("kept"));
    q->send(keys::ctrl('w'));  // unsaved text: asks first
    ASSERT_TRUE(q->wait_for_text("Unsaved changes"));
    q->send(keys::text("d"));
    // Both conditions are needed: the question must be gone, and so must the text of the closed
    // tab, before the empty tab is known to be the one shown.
    ASSERT_TRUE(q->wait_until([&] { return !shows(*q, "kept") && !shows(*q, "Unsaved"); },
                              "the tab closed"));
    q->send(keys::ctrl_shift('t'));  // the closed tab comes back with its text
    ASSERT_TRUE(q->wait_for_text("kept"));
    // A reopened tab goes right after the current one, so the order is now the reverse of the one
    // before closing.
    EXPECT_TRUE(q->wait_for_text("Untitled  *Untitled"));
    q->send(keys::ctrl('z'));  // and with its undo history
    EXPECT_TRUE(q->wait_until([&] { return !shows(*q, "kept"); }, "typing undone"));
}

TEST(EndToEndQuit, ModifiedTabAsksEscCancelsDiscardExits) {
    auto q = start();
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_row(1, "1"));
    q->send(keys::text("draft"));
    q->send(keys::ctrl('q'));
    ASSERT_TRUE(q->wait_for_text("Unsaved changes"));
    q->send(keys::esc());
    ASSERT_TRUE(q->wait_until([&] { return !shows(*q, "Unsaved"); }, "overlay gone"));
    EXPECT_EQ(q->row(1), "1 draft");
    // Esc calls off the whole quit and not just the question, so the program keeps running. The
    // next Ctrl+Q has to ask again.
    EXPECT_TRUE(q->running());
    q->send(keys::ctrl('q'));
    ASSERT_TRUE(q->wait_for_text("Unsaved changes"));
    q->send(keys::text("d"));
    ASSERT_TRUE(q->wait_for_exit());
    EXPECT_EQ(q->exit_code(), 0);
}

TEST(EndToEndOptions, WrittenAtStartRewrittenAndAppliedByAltZ) {
    auto sandbox = quarn::testing::sandbox_or_fail();
    std::string words;
    for (int i = 0; i < 20; ++i) words += "word" + std::to_string(i) + " ";
    ASSERT_TRUE(sandbox->write_file("a.txt", words + "\n"));
    ASSERT_TRUE(sandbox->write_file("b.txt", words + "\n"));
    const std::filesystem::path options = sandbox->config_home() / "quarn" / "options.conf";
    auto q = start({"a.txt", "b.txt"}, sandbox);
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_text("word0"));
    EXPECT_TRUE(q->wait_until([&] { return read(options) == "wrap true\ntab-width 4\n"; },
                              "the options file written at start"));
    ASSERT_TRUE(q->wait_until([&] { return q->row(3).starts_with("  word12"); }, "wrapped"));
    q->send(keys::alt('z'));
    ASSERT_TRUE(q->wait_until([&] { return q->row(3) == "2"; }, "wrapping off"));
    EXPECT_TRUE(q->wait_until([&] { return read(options) == "wrap false\ntab-width 4\n"; },
                              "the options file rewritten"));
    q->send(keys::nav(keys::Nav::PageDown, keys::with_ctrl));  // the other tab follows too
    ASSERT_TRUE(q->wait_until([&] { return q->title() == title_of("b.txt"); }, "second tab"));
    EXPECT_TRUE(q->wait_until([&] { return q->row(3) == "2"; }, "wrapping off there too"));
}

TEST(EndToEndSyntax, ADefinitionFileColoursTheText) {
    auto sandbox = quarn::testing::sandbox_or_fail();
    // The definition must be in place before the program starts. Its extensions line is what ties
    // it to m.c and leaves m.txt out.
    ASSERT_TRUE(sandbox->write_file(sandbox->config_home() / "quarn" / "syntax" / "c.quarn",
                                    "extensions c h\nline_comment //\nkeywords return\n"
                                    "types int\nstrings \" \\\n"));
    ASSERT_TRUE(sandbox->write_file("m.c", "int x = 42; // note\nreturn \"s\";\n"));
    // The same code as in m.c, so a difference in colour can come only from the file's extension.
    ASSERT_TRUE(sandbox->write_file("m.txt", "int x = 42;\n"));
    auto q = start({"m.c", "m.txt"}, sandbox);
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_text("return"));
    // Row 2 (after the tab bar) is line 1; its gutter takes two columns.
    EXPECT_EQ(q->cell(2, 2).fg, quarn::testing::indexed(6));                // int: cyan
    // Columns are the offset in the line plus 2 for the gutter: "x" is at offset 4 and so in
    // column 6, "42" at offset 8 in column 10.
    EXPECT_EQ(q->cell(2, 6).fg.kind, quarn::testing::ColourKind::Default);  // x
    EXPECT_EQ(q->cell(2, 10).fg, quarn::testing::indexed(11));              // 42: light yellow
    EXPECT_EQ(q->cell(2, 14).fg, quarn::testing::indexed(8));  // the comment: dark gray
    EXPECT_EQ(q->cell(3, 2).fg, quarn::testing::indexed(5));   // return: magenta
    EXPECT_EQ(q->cell(3, 9).fg, quarn::testing::indexed(2));   // the string: green
    q->send(keys::nav(keys::Nav::PageDown, keys::with_ctrl));  // no definition lists txt
    ASSERT_TRUE(q->wait_until([&] { return q->title() == title_of("m.txt"); }, "second tab"));
    EXPECT_TRUE(
        q->wait_until([&] { return q->cell(2, 2).fg.kind == quarn::testing::ColourKind::Default; },
                      "plain text"));
}

TEST(EndToEndPositions, ClosingATabAndStartingAgainPutsTheCaretBack) {
    auto sandbox = quarn::testing::sandbox_or_fail();
    // The space in the name checks that a remembered path is read back whole.
    ASSERT_TRUE(sandbox->write_file("my notes.txt", "one\ntwo\nthree\n"));
    {
        auto q = start({"my notes.txt"}, sandbox);
        ASSERT_TRUE(q);
        ASSERT_TRUE(q->wait_for_text("three"));
        q->send(keys::nav(keys::Nav::Down));
        q->send(keys::nav(keys::Nav::Down));
        q->send(keys::nav(keys::Nav::Right));
        ASSERT_TRUE(q->wait_until([&] { return q->cursor().row == 3 && q->cursor().column == 3; },
                                  "caret on line 3, column 1"));
        // The tab is unmodified and the only one, so closing it asks nothing and ends the program.
        // Closing is also the step that stores the caret's line and column.
        q->send(keys::ctrl('w'));
        ASSERT_TRUE(q->wait_for_exit());
    }
    auto q = start({"my notes.txt"}, sandbox);
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_text("three"));
    EXPECT_TRUE(q->wait_until([&] { return q->cursor().row == 3 && q->cursor().column == 3; },
                              "caret back on line 3, column 1"));
}

}  // namespace
}  // namespace quarn::tui
