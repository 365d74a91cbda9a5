#include "tui/system_clipboard.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"
#include "testing/x_server.hpp"

namespace quarn::tui {
namespace {

using quarn::testing::BackgroundProgram;
using quarn::testing::run_program;
using quarn::testing::TempDir;
using quarn::testing::XServer;

// A directory of stand-ins for the helper programs (only found, never run).
void add_program(const TempDir& dir, const std::string& name) {
    quarn::testing::write_bytes(dir / name, "#!/bin/sh\n");
    std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
}

TEST(ClipboardHelpers, ChosenByTheDisplayAndWhatIsInstalled) {
    TempDir all;
    for (const char* name : {"wl-copy", "wl-paste", "xclip", "xsel"}) add_program(all, name);
    TempDir xsel_only;
    add_program(xsel_only, "xsel");
    TempDir wayland_half;
    add_program(wayland_half, "wl-copy");
    add_program(wayland_half, "xclip");
    const std::string in_all = all.path().string();
    struct Case {
        std::string name;
        std::map<std::string, std::string> variables;
        std::optional<std::string> set_program;
    };
    const std::vector<Case> cases = {
        {"WaylandFirst",
         {{"WAYLAND_DISPLAY", "w"}, {"DISPLAY", ":1"}, {"PATH", in_all}},
         in_all + "/wl-copy"},
        {"XclipBeforeXsel", {{"DISPLAY", ":1"}, {"PATH", "/nowhere:" + in_all}}, in_all + "/xclip"},
        {"XselWhenAlone",
         {{"DISPLAY", ":1"}, {"PATH", xsel_only.path().string()}},
         xsel_only.path().string() + "/xsel"},
        {"WaylandWithoutPasteFallsToX",
         {{"WAYLAND_DISPLAY", "w"}, {"DISPLAY", ":1"}, {"PATH", wayland_half.path().string()}},
         wayland_half.path().string() + "/xclip"},
        {"NoDisplay", {{"PATH", in_all}}, std::nullopt},
        {"EmptyDisplay", {{"DISPLAY", ""}, {"PATH", in_all}}, std::nullopt},
        {"NoHelpers", {{"DISPLAY", ":1"}, {"PATH", "/nowhere"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ClipboardHelpers> helpers =
            find_clipboard_helpers(scrivlet::fixed_environment(c.variables));
        ASSERT_EQ(helpers.has_value(), c.set_program.has_value());
        if (helpers) {
            EXPECT_EQ(helpers->set.front(), *c.set_program);
        }
    }
}

// Without a display the terminal gets the text, in base64; nothing comes back from it.
TEST(TerminalClipboard, SetWritesTheSequenceReadGivesNothing) {
    std::string written;
    std::unique_ptr<Clipboard> clipboard =
        open_system_clipboard(scrivlet::fixed_environment({{"PATH", "/usr/bin:/bin"}}),
                              [&](std::string_view bytes) { written += bytes; });
    ASSERT_TRUE(clipboard);
    EXPECT_TRUE(clipboard->set(linecraft::TextLine::from_string("hi")));
    EXPECT_EQ(written, "\x1b]52;c;aGk=\x07");
    EXPECT_EQ(clipboard->read(), std::nullopt);
    written.clear();
    EXPECT_FALSE(clipboard->set(
        linecraft::TextLine::from_string(std::string(1 << 20, 'x'))));  // too big to send
    EXPECT_EQ(written, "");
    EXPECT_FALSE(open_system_clipboard(scrivlet::fixed_environment({}), {}));
}

// No child of this process may be left ended and unreaped (the X server itself runs on).
void expect_no_zombie() {
    int status = 0;
    EXPECT_LE(::waitpid(-1, &status, WNOHANG), 0);
}

// Waits until the clipboard's owner serves `text` (an owner started in the background takes a
// moment to claim it).
[[nodiscard]] ::testing::AssertionResult run_until_owned(
    const std::vector<std::string>& environment, const std::string& text) {
    std::string last;
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto seen = run_program({"/usr/bin/xclip", "-selection", "clipboard", "-out"}, environment,
                                "", true);
        if (seen && seen->exit_code == 0 && seen->out == text) return ::testing::AssertionSuccess();
        if (seen) last = seen->out;
        ::usleep(20000);
    }
    return ::testing::AssertionFailure()
           << "the clipboard never held \"" << text << "\", last \"" << last << "\"";
}

// Setting returns before the helper has claimed the selection (it never waits on another
// program), so a read straight after may still see the owner before.
[[nodiscard]] ::testing::AssertionResult comes_to_read(Clipboard& clipboard,
                                                       const std::string& text) {
    std::optional<std::string> last;
    for (int attempt = 0; attempt < 100; ++attempt) {
        last = clipboard.read();
        if (last == text) return ::testing::AssertionSuccess();
        ::usleep(20000);
    }
    return ::testing::AssertionFailure() << "read \"" << last.value_or("(nothing)") << "\"";
}

class DesktopClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        auto server = XServer::start();
        if (!server) GTEST_SKIP() << "no X server for the clipboard: " << server.error();
        server_ = std::move(*server);
        if (::access("/usr/bin/xclip", X_OK) != 0) GTEST_SKIP() << "xclip is not installed";
    }

    // A clipboard through one helper program, the only one on its PATH.
    [[nodiscard]] std::unique_ptr<Clipboard> through(const std::string& program) {
        const std::filesystem::path dir = helpers_ / program;
        std::filesystem::create_directory(dir);
        std::filesystem::create_symlink("/usr/bin/" + program, dir / program);
        return open_system_clipboard(
            // xsel will not run without a home.
            scrivlet::fixed_environment({{"DISPLAY", server_->display()},
                                         {"PATH", dir.string()},
                                         {"HOME", helpers_.path().string()}}),
            [](std::string_view) { ADD_FAILURE() << "the terminal was asked with a display"; });
    }

    [[nodiscard]] std::vector<std::string> environment() const {
        return {"DISPLAY=" + server_->display()};
    }

    std::unique_ptr<XServer> server_;
    TempDir helpers_;
};

TEST_F(DesktopClipboard, WhatIsSetIsReadBackHereAndByOthers) {
    for (const std::string program : {"xclip", "xsel"}) {
        SCOPED_TRACE(program);
        if (::access(("/usr/bin/" + program).c_str(), X_OK) != 0) continue;
        std::unique_ptr<Clipboard> clipboard = through(program);
        ASSERT_TRUE(clipboard);
        // Long enough to be written out in many pieces.
        const std::string text = "h\xc3\xa9llo " + program + "\nw\xc3\xb6rld\n\tend" +
                                 std::string(100'000, 'z') + "\xc3\xa9";
        EXPECT_TRUE(clipboard->set(linecraft::TextLine::from_string(text)));
        expect_no_zombie();
        EXPECT_TRUE(comes_to_read(*clipboard, text));
        expect_no_zombie();
        auto seen = run_program({"/usr/bin/xclip", "-selection", "clipboard", "-out"},
                                environment(), "", true);
        ASSERT_TRUE(seen) << seen.error();
        EXPECT_EQ(seen->out, text);
    }
}

TEST_F(DesktopClipboard, ReadingWithoutAnOwnerFails) {
    std::unique_ptr<Clipboard> clipboard = through("xclip");
    ASSERT_TRUE(clipboard);
    EXPECT_EQ(clipboard->read(), std::nullopt);
    expect_no_zombie();
}

// An owner that never answers (stopped) costs the read its time limit, not the editor its life;
// taking the clipboard over from it works as ever.
TEST_F(DesktopClipboard, AnOwnerThatNeverAnswersMakesTheReadFail) {
    std::unique_ptr<Clipboard> clipboard = through("xclip");
    ASSERT_TRUE(clipboard);
    auto owner = BackgroundProgram::start(
        {"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-in"}, environment(), "stuck");
    ASSERT_TRUE(owner) << owner.error();
    ASSERT_TRUE(run_until_owned(environment(), "stuck"));
    ASSERT_EQ(::kill((*owner)->pid(), SIGSTOP), 0);
    EXPECT_EQ(clipboard->read(), std::nullopt);
    expect_no_zombie();
    EXPECT_TRUE(clipboard->set(linecraft::TextLine::from_string("moved on")));
    EXPECT_TRUE(comes_to_read(*clipboard, "moved on"));
}

}  // namespace
}  // namespace quarn::tui
