// The real program and the real clipboards: a private X server with xclip, and the terminal's
// own clipboard where there is no display.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/keys.hpp"
#include "testing/pty_session.hpp"
#include "testing/x_server.hpp"

namespace quarn::tui {
namespace {

namespace keys = quarn::testing::keys;
using quarn::testing::BackgroundProgram;
using quarn::testing::PtySession;
using quarn::testing::run_program;
using quarn::testing::SessionOptions;
using quarn::testing::XServer;

constexpr const char* xclip = "/usr/bin/xclip";

std::unique_ptr<PtySession> start(quarn::testing::EnvironmentOverrides environment = {},
                                  std::vector<std::string> args = {}) {
    return quarn::testing::start_or_fail(SessionOptions{
        .binary = QUARN_BINARY, .args = std::move(args), .environment = std::move(environment)});
}

// Selects the line typed so far and copies it.
std::string copy_line() { return keys::nav(keys::Nav::Home, keys::with_shift) + keys::ctrl('c'); }

class ClipboardEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        auto server = XServer::start();
        if (!server) GTEST_SKIP() << "no X server for the clipboard: " << server.error();
        if (::access(xclip, X_OK) != 0) GTEST_SKIP() << "xclip is not installed";
        server_ = std::move(*server);
    }

    // What another program finds on the clipboard, once it holds `text` (the helper claims the
    // selection a moment after the copy returns).
    [[nodiscard]] ::testing::AssertionResult clipboard_holds(const std::string& text) {
        std::string last;
        for (int attempt = 0; attempt < 250; ++attempt) {
            auto seen =
                run_program({xclip, "-selection", "clipboard", "-out"}, environment(), "", true);
            if (seen && seen->exit_code == 0 && seen->out == text) {
                return ::testing::AssertionSuccess();
            }
            if (seen) last = seen->out;
            ::usleep(20000);
        }
        return ::testing::AssertionFailure() << "xclip printed \"" << last << "\"";
    }

    [[nodiscard]] std::vector<std::string> environment() const {
        return {"DISPLAY=" + server_->display()};
    }
    [[nodiscard]] quarn::testing::EnvironmentOverrides display() const {
        return {{"DISPLAY", server_->display()}};
    }

    std::unique_ptr<XServer> server_;
};

TEST_F(ClipboardEndToEnd, CopiedTextIsWhatXclipPrints) {
    auto q = start(display());
    ASSERT_TRUE(q);
    q->send("hello w\xc3\xb6rld");
    ASSERT_TRUE(q->wait_for_row(1, "1 hello w\xc3\xb6rld"));
    q->send(copy_line());
    EXPECT_TRUE(clipboard_holds("hello w\xc3\xb6rld"));
}

TEST_F(ClipboardEndToEnd, TextSetWithXclipIsWhatCtrlVPastes) {
    auto set = run_program({xclip, "-selection", "clipboard", "-in"}, environment(),
                           "from outside\nline two", false);
    ASSERT_TRUE(set) << set.error();
    ASSERT_TRUE(clipboard_holds("from outside\nline two"));
    auto q = start(display());
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_row(1, "1"));
    q->send(keys::ctrl('v'));
    EXPECT_TRUE(q->wait_for_row(1, "1 from outside"));
    EXPECT_TRUE(q->wait_for_row(2, "2 line two"));
}

TEST_F(ClipboardEndToEnd, CopyInOneTabPasteInAnother) {
    auto q = start(display());
    ASSERT_TRUE(q);
    q->send("shared");
    ASSERT_TRUE(q->wait_for_row(1, "1 shared"));
    q->send(copy_line());
    ASSERT_TRUE(clipboard_holds("shared"));
    q->send(keys::ctrl('t'));
    q->send(keys::ctrl('v'));
    // The new tab is current: its first row (below the tab bar) holds the pasted text.
    EXPECT_TRUE(q->wait_for_row(2, "1 shared"));
}

// A clipboard owner that never answers costs a paste about a second, then the tab's own text
// goes in, and the keys after it are handled as ever.
TEST_F(ClipboardEndToEnd, AnOwnerThatNeverAnswersDoesNotFreezeTheEditor) {
    auto q = start(display());
    ASSERT_TRUE(q);
    q->send("mine");
    ASSERT_TRUE(q->wait_for_row(1, "1 mine"));
    q->send(copy_line());
    ASSERT_TRUE(clipboard_holds("mine"));
    auto owner = BackgroundProgram::start({xclip, "-quiet", "-selection", "clipboard", "-in"},
                                          environment(), "stuck");
    ASSERT_TRUE(owner) << owner.error();
    ASSERT_TRUE(clipboard_holds("stuck"));
    ASSERT_EQ(::kill((*owner)->pid(), SIGSTOP), 0);
    q->send(keys::nav(keys::Nav::End) + keys::ctrl('v') + "!");
    EXPECT_TRUE(q->wait_for_row(1, "1 minemine!"));
}

// Without a display the terminal is asked to hold the text (in base64), and copy and paste
// within the tab work from the tab's own clipboard.
TEST(ClipboardWithoutDisplay, CopyAndPasteInATabAndTheTerminalsSequence) {
    auto q = start();
    ASSERT_TRUE(q);
    q->send("hi");
    ASSERT_TRUE(q->wait_for_row(1, "1 hi"));
    const std::size_t before = q->output().size();
    q->send(copy_line());
    EXPECT_TRUE(q->wait_for_output("\x1b]52;c;aGk=\x07", before));
    q->send(keys::nav(keys::Nav::End) + keys::ctrl('v'));
    EXPECT_TRUE(q->wait_for_row(1, "1 hihi"));
}

// The line, block and word keys reach their commands.
TEST(LineKeysEndToEnd, MoveSwapDedentAndDeleteLine) {
    auto q = start();
    ASSERT_TRUE(q);
    q->send("one two");
    ASSERT_TRUE(q->wait_for_row(1, "1 one two"));
    q->send(keys::enter());
    ASSERT_TRUE(q->wait_for_row(2, "2"));
    q->send("    three");
    ASSERT_TRUE(q->wait_for_row(2, "2     three"));
    q->send(keys::nav(keys::Nav::Up, keys::with_alt));
    EXPECT_TRUE(q->wait_for_row(1, "1     three"));
    q->send(keys::backtab());
    EXPECT_TRUE(q->wait_for_row(1, "1 three"));
    q->send(keys::nav(keys::Nav::Down) + keys::nav(keys::Nav::Left, keys::with_alt));
    EXPECT_TRUE(q->wait_for_row(2, "2 two one"));
    q->send(keys::ctrl('d'));
    EXPECT_TRUE(q->wait_for_row(1, "1 three"));
    EXPECT_TRUE(q->wait_for_row(2, ""));
}

}  // namespace
}  // namespace quarn::tui
