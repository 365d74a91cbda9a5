/*
 * Runs short shell scripts in a pseudo-terminal and checks what the session reports of their
 * screen, raw output, size, sandbox and exit status. Scripts that are sent input or a resize first
 * print "ready", and the test waits for that text, so terminal modes and traps are in place before
 * anything is sent. The last test runs a script with no terminal.
 */
#include "testing/pty_session.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quarn::testing {
namespace {

using namespace std::chrono_literals;

// The harness is tested on the shell, whose behaviour is known, rather than on the editor.
std::unique_ptr<PtySession> shell(const std::string& script, SessionOptions options = {}) {
    options.binary = "/bin/sh";
    options.args = {"-c", script};
    auto session = PtySession::start(std::move(options));
    // EXPECT rather than ASSERT, since ASSERT's bare return does not compile in a function that
    // returns a value; callers check for null instead.
    EXPECT_TRUE(session) << session.error();
    return session ? std::move(*session) : nullptr;
}

TEST(PtySession, ReadsTextColoursCursorTitleAndExitStatus) {
    // The doubled backslashes leave the octal escapes for the shell's printf to turn into bytes.
    // Row 0 then has "red" at column 6, "blue" at 10, "rgb" at 15, "rev" at 19 and the wide
    // character at 23, which the cell checks below rely on.
    auto s = shell(
        "printf '\\033[2J\\033[Hplain \\033[31mred\\033[0m \\033[48;5;21mblue\\033[0m "
        "\\033[38;2;1;2;3mrgb\\033[0m \\033[7mrev\\033[0m \\344\\270\\255|\\303\\251'"
        "; printf '\\033]0;a title\\007\\033[?25l\\033[3;5H'; exit 3");
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->wait_for_exit());
    EXPECT_EQ(s->exit_code(), 3);
    EXPECT_EQ(s->row(0), "plain red blue rgb rev 中|é");
    EXPECT_EQ(s->row(1), "");
    EXPECT_EQ(s->cell(0, 0).fg, Colour{});
    EXPECT_EQ(s->cell(0, 6).text, "r");
    EXPECT_EQ(s->cell(0, 6).fg, indexed(1));
    EXPECT_EQ(s->cell(0, 6).fg.red, 224);  // resolved through xterm's palette
    EXPECT_EQ(s->cell(0, 10).bg, indexed(21));
    EXPECT_EQ(s->cell(0, 10).fg, Colour{});
    EXPECT_EQ(s->cell(0, 15).fg, rgb(1, 2, 3));
    EXPECT_TRUE(s->cell(0, 19).reverse);
    EXPECT_FALSE(s->cell(0, 18).reverse);
    EXPECT_EQ(s->cell(0, 23).text, "中");
    // The escape sequence counts from one, so its row 3, column 5 reads back as 2, 4; ?25l hid the
    // cursor.
    EXPECT_EQ(s->cursor(), (Cursor{2, 4, false}));
    EXPECT_EQ(s->title(), "a title");
    EXPECT_NE(s->output().find("\x1b]0;a title\x07"), std::string::npos);
}

TEST(PtySession, SendsInputAndResizes) {
    // With echo off, the text on the screen comes from the script alone. The shell runs a trap
    // only after its current command ends, hence the short sleeps.
    auto s = shell(
        "trap 'printf \"size:%s.\" \"$(stty size)\"' WINCH; stty -echo; printf ready; "
        "read line; printf \"got:%s.\" \"$line\"; while :; do sleep 0.02; done");
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->wait_for_text("ready"));
    s->send("hello\r");
    ASSERT_TRUE(s->wait_for_text("got:hello."));
    s->resize(100, 30);
    // stty size prints rows before columns, the reverse of resize()'s arguments.
    ASSERT_TRUE(s->wait_for_text("size:30 100."));
    EXPECT_EQ(s->rows(), 30);
    EXPECT_EQ(s->screen().size(), 30U);
    EXPECT_TRUE(s->running());
}

TEST(PtySession, LargeInputDoesNotDeadlockAgainstEchoedOutput) {
    // Raw mode lifts the terminal's line-length limit, and with echo off cat alone sends the bytes
    // back.
    auto s = shell("stty raw -echo; printf ready; exec cat");
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->wait_for_text("ready"));
    const std::size_t before = s->output().size();
    // If output were not read during the write, cat would block on a full terminal and stop
    // reading, and the write could never finish.
    s->send(std::string(200000, 'x'));
    ASSERT_TRUE(s->wait_until([&] { return s->output().size() >= before + 200000; },
                              "the echo of all input"));
}

TEST(PtySession, SendSomeStopsAtAFullInputQueueWithoutFailing) {
    // sleep never reads its input, so the queue fills up: some of the 1048576 bytes go in, but not
    // all.
    auto s = shell("stty raw -echo; printf ready; exec sleep 30");
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->wait_for_text("ready"));
    const std::string flood(1 << 20, 'x');
    const std::size_t taken = s->send_some(flood, 200ms);
    EXPECT_GT(taken, 0U);
    EXPECT_LT(taken, flood.size());

    auto reader = shell("stty raw -echo; printf ready; exec cat");
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->wait_for_text("ready"));
    EXPECT_EQ(reader->send_some(std::string(200000, 'y'), 10s), 200000U);
}

TEST(PtySession, RunsInAFreshSandboxWithoutDisplay) {
    // Set so that "none" below proves removal even on a machine without a display; ${DISPLAY-none}
    // would print an empty line if the variable were merely empty.
    ASSERT_EQ(::setenv("DISPLAY", ":99", 1), 0);
    auto s = shell(
        "printf '%s\\n' \"$HOME\" \"$XDG_CONFIG_HOME\" \"$XDG_STATE_HOME\" \"$XDG_CACHE_HOME\" "
        "\"$XDG_DATA_HOME\" \"$TMPDIR\" \"$TERM\" \"${DISPLAY-none}\" \"${WAYLAND_DISPLAY-none}\" "
        "\"$(pwd)\"");
    ::unsetenv("DISPLAY");
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->wait_for_exit());
    const Sandbox& box = s->sandbox();
    EXPECT_TRUE(std::filesystem::is_directory(box.home()));
    const std::string expected = box.home().string() + "\r\n" + box.config_home().string() +
                                 "\r\n" + box.state_home().string() + "\r\n" +
                                 box.cache_home().string() + "\r\n" + box.data_home().string() +
                                 "\r\n" + box.tmp().string() + "\r\nxterm-256color\r\nnone\r\n" +
                                 "none\r\n" + box.work().string() + "\r\n";
    EXPECT_EQ(s->output(), expected);
    // Copied, because box refers to the sandbox that goes away with the session at reset().
    const std::filesystem::path root = box.root();
    s.reset();
    EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(PtySession, SharedSandboxAndWorkingDirectoryOutliveASession) {
    auto sandbox = Sandbox::create();
    ASSERT_TRUE(sandbox);
    ASSERT_TRUE((*sandbox)->write_file("sub/note.txt", "from the test"));
    auto s = shell("cat note.txt; printf ' and back' > back.txt",
                   {.sandbox = *sandbox, .working_directory = (*sandbox)->work() / "sub"});
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->wait_for_exit());
    EXPECT_EQ(s->row(0), "from the test");
    s.reset();
    EXPECT_EQ((*sandbox)->read_file("sub/back.txt"), " and back");
}

TEST(PtySession, FailedWaitShowsTheScreen) {
    auto s = shell("printf 'on screen'; exec cat");
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->wait_for_text("on screen"));
    const ::testing::AssertionResult missing = s->wait_for_text("absent", 50ms);
    ASSERT_FALSE(missing);
    const std::string message = missing.message();
    EXPECT_NE(message.find("  0|on screen"), std::string::npos) << message;
    EXPECT_NE(message.find("still running"), std::string::npos) << message;
}

TEST(PtySession, WaitEndsEarlyWhenTheProgramEnded) {
    auto s = shell("kill -TERM $$");
    ASSERT_TRUE(s);
    const auto start = std::chrono::steady_clock::now();
    // The limit checked next is shorter than this timeout, so it holds only if the program's end
    // cut the wait short.
    EXPECT_FALSE(s->wait_for_text("never", 5000ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4000ms);
    EXPECT_EQ(s->exit_code(), 128 + 15);
}

TEST(RunWithoutTerminal, CapturesBothStreamsAndStatus) {
    auto sandbox = Sandbox::create();
    ASSERT_TRUE(sandbox);
    // Standard input defaults to /dev/null, which is no terminal and ends at once, so both
    // fallback messages are printed.
    auto result = run_without_terminal(
        "/bin/sh", {"-c", "test -t 0 || echo no tty >&2; read x || echo eof; exit 4"}, **sandbox);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->err, "no tty\n");
    EXPECT_EQ(result->out, "eof\n");
    EXPECT_EQ(result->exit_code, 4);
}

}  // namespace
}  // namespace quarn::testing
