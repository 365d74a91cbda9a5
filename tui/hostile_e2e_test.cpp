// The real program against what a hostile but realistic user throws at it: files that cannot be
// opened, names at the file system's limit, garbage from the terminal, tiny windows, signals.
// Nothing may be lost and the terminal must come back usable.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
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

constexpr int status_row = 22;  // on the default 80x24 screen

std::unique_ptr<PtySession> start(SessionOptions options) {
    if (options.binary.empty()) options.binary = QUARN_BINARY;
    return quarn::testing::start_or_fail(std::move(options));
}

std::unique_ptr<PtySession> start(std::vector<std::string> args, std::shared_ptr<Sandbox> sandbox) {
    return start(SessionOptions{.args = std::move(args), .sandbox = std::move(sandbox)});
}

// Typing into the empty stand-in of a file that could not be opened and saving it must leave
// the file byte for byte as it was, twice over (the second save used to rotate the original out
// of the backups too), and say why.
void expect_saving_is_refused(PtySession& q, const Sandbox& sandbox, const std::string& name,
                              const std::string& bytes) {
    q.send(keys::text("x"));
    ASSERT_TRUE(q.wait_for_row(1, "1 x"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        q.send(keys::ctrl('s'));
        ASSERT_TRUE(q.wait_for_text("not saved: " + name + " could not be opened"));
        EXPECT_EQ(q.row(status_row).find("Saved"), std::string::npos);
    }
    EXPECT_EQ(sandbox.read_file(name), bytes);
}

TEST(EndToEndUnopenedFiles, Latin1FileIsNeverWrittenOver) {
    auto sandbox = quarn::testing::sandbox_or_fail();
    const std::string bytes = "caf\xe9 au lait\n";
    ASSERT_TRUE(sandbox->write_file("latin1.txt", bytes));
    auto q = start({"latin1.txt"}, sandbox);
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_row(status_row, "failed to open latin1.txt: could not parse file"));
    EXPECT_EQ(q->row(1), "1");
    expect_saving_is_refused(*q, *sandbox, "latin1.txt", bytes);
}

// Root reads every file, so the program runs as nobody here (setpriv), in a sandbox nobody owns:
// the file is then unreadable, while the directory would let a save replace it.
TEST(EndToEndUnopenedFiles, UnreadableFileIsNeverWrittenOver) {
    auto sandbox = quarn::testing::sandbox_or_fail();
    const std::string bytes = "private\n";
    ASSERT_TRUE(sandbox->write_file("secret.txt", bytes));
    const std::filesystem::path secret = sandbox->work() / "secret.txt";
    std::vector<std::string> args;
    std::filesystem::path binary;
    if (::geteuid() == 0) {
        if (!std::filesystem::exists("/usr/bin/setpriv"))
            GTEST_SKIP() << "running as root without setpriv: cannot make a file unreadable";
        std::error_code error;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(sandbox->root(), error)) {
            ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
        }
        ASSERT_EQ(::chown(sandbox->root().c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(secret.c_str(), 0, 0), 0);
        binary = "/usr/bin/setpriv";
        args = {"--reuid=65534", "--regid=65534", "--clear-groups", QUARN_BINARY};
    }
    // Root's copy is private to root; anyone else's is write-only to its owner.
    ASSERT_EQ(::chmod(secret.c_str(), ::geteuid() == 0 ? 0600 : 0200), 0);
    args.push_back("secret.txt");
    auto q = start(SessionOptions{.binary = binary, .args = args, .sandbox = sandbox});
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_row(status_row, "failed to open secret.txt: could not read file"));
    expect_saving_is_refused(*q, *sandbox, "secret.txt", bytes);
}

// A FIFO would block the open and /dev/zero never ends: both are refused before the first frame.
TEST(EndToEndUnopenedFiles, FifoAndDeviceGiveTheFirstFrameAtOnce) {
    auto sandbox = quarn::testing::sandbox_or_fail();
    const std::filesystem::path fifo = sandbox->work() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto q = start({"pipe", "/dev/zero"}, sandbox);
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_row(status_row, "failed to open pipe: not a regular file"));
    q->send(keys::nav(keys::Nav::PageDown, keys::with_ctrl));
    ASSERT_TRUE(q->wait_for_row(status_row, "failed to open /dev/zero: not a regular file"));
    q->send(keys::ctrl('q'));
    ASSERT_TRUE(q->wait_for_exit());
    EXPECT_EQ(q->exit_code(), 0);
}

// 251 bytes still leave room for ".new" under the usual 255-byte limit; 255 leave none.
TEST(EndToEndNames, NamesUpToTheLimitSave) {
    for (const std::size_t length : {251u, 255u}) {
        SCOPED_TRACE(length);
        auto sandbox = quarn::testing::sandbox_or_fail();
        const std::string name(length, 'n');
        auto q = start(SessionOptions{.args = {name}, .columns = 300, .sandbox = sandbox});
        ASSERT_TRUE(q);
        ASSERT_TRUE(q->wait_for_row(1, "1"));
        q->send(keys::text("kept"));
        ASSERT_TRUE(q->wait_for_row(1, "1 kept"));
        q->send(keys::ctrl('s'));
        ASSERT_TRUE(q->wait_for_text("Saved " + name));
        EXPECT_EQ(sandbox->read_file(name), "kept");
    }
}

TEST(EndToEndInput, FortyParameterSequenceInsertsNothing) {
    auto sandbox = quarn::testing::sandbox_or_fail();
    auto q = start({}, sandbox);
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->wait_for_row(1, "1"));
    std::string sequence = "\x1b[1";
    for (int i = 0; i < 40; ++i) sequence += ";" + std::to_string(i);
    q->send(sequence + "u");
    q->send(keys::text("ok"));
    ASSERT_TRUE(q->wait_for_row(1, "1 ok"));
}

// A long wrapped line with the caret at its end: every new width renumbers the rows under a view
// whose caret does not move.
std::unique_ptr<PtySession> start_at_end_of_long_line() {
    auto sandbox = quarn::testing::sandbox_or_fail();
    if (!sandbox || !sandbox->write_file("long.txt", "first\n" + std::string(5000, 'x') + "END"))
        return nullptr;
    auto q = start({"long.txt"}, sandbox);
    if (!q || !q->wait_for_text("first")) return nullptr;
    q->send(keys::nav(keys::Nav::End, keys::with_ctrl));
    if (!q->wait_for_text("END")) return nullptr;
    return q;
}

TEST(EndToEndView, CaretRowShowsAfterResizes) {
    auto q = start_at_end_of_long_line();
    ASSERT_TRUE(q);
    const std::pair<std::uint16_t, std::uint16_t> sizes[] = {{3, 3}, {80, 24}, {40, 24}, {80, 24}};
    for (const auto& [columns, rows] : sizes) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        const std::size_t before = q->output().size();
        q->resize(columns, rows);
        ASSERT_TRUE(q->wait_until([&] { return q->output().size() > before; }, "a new frame"));
        if (columns > 3) {
            EXPECT_TRUE(q->wait_for_text("END"));
        }
    }
}

TEST(EndToEndView, CaretRowShowsAfterWrapToggleAtTheEndOfALongLine) {
    auto q = start_at_end_of_long_line();
    ASSERT_TRUE(q);
    for (int toggle = 0; toggle < 2; ++toggle) {
        SCOPED_TRACE(toggle);
        const std::size_t before = q->output().size();
        q->send(keys::alt('z'));
        ASSERT_TRUE(q->wait_until([&] { return q->output().size() > before; }, "a new frame"));
        EXPECT_TRUE(q->wait_for_text("END"));
    }
}

std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Killed from outside with two modified tabs (one untitled) and a clean one: both texts are kept
// exactly, the terminal is given back, the status tells the signal, and reopening the file
// points at its recovery file.
TEST(EndToEndSignals, UnsavedTextIsKeptAndTheTerminalRestored) {
    for (const int number : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(number);
        auto sandbox = quarn::testing::sandbox_or_fail();
        ASSERT_TRUE(sandbox->write_file("a.txt", "alpha\n"));
        ASSERT_TRUE(sandbox->write_file("b.txt", "beta\n"));
        auto q = start({"a.txt", "b.txt"}, sandbox);
        ASSERT_TRUE(q);
        ASSERT_TRUE(q->wait_for_text("alpha"));
        q->send(keys::text("X"));
        ASSERT_TRUE(q->wait_for_text("Xalpha"));
        q->send(keys::ctrl('t'));
        q->send(keys::text("fresh text"));
        ASSERT_TRUE(q->wait_for_text("fresh"));
        const std::size_t before = q->output().size();
        ASSERT_EQ(::kill(q->pid(), number), 0);
        ASSERT_TRUE(q->wait_for_exit());
        EXPECT_EQ(q->exit_code(), 128 + number);

        const std::filesystem::path dir = sandbox->state_home() / "quarn" / "recovery";
        const std::vector<std::filesystem::path> files = files_in(dir);
        ASSERT_EQ(files.size(), 2u);
        EXPECT_TRUE(files[0].filename().string().starts_with("a.txt."));
        EXPECT_EQ(sandbox->read_file(files[0]), "Xalpha\n");
        EXPECT_TRUE(files[1].filename().string().starts_with("untitled-"));
        EXPECT_EQ(sandbox->read_file(files[1]), "fresh text");

        const std::string after = q->output().substr(before);
        const std::size_t left = after.find("\x1b[?1049l");
        EXPECT_NE(after.find("\x1b[?1000l"), std::string::npos);
        ASSERT_NE(left, std::string::npos);
        // The list comes after the alternate screen is gone, where it stays readable.
        EXPECT_NE(after.find(files[0].string(), left), std::string::npos);
        EXPECT_NE(after.find(files[1].string(), left), std::string::npos);
        EXPECT_EQ(sandbox->read_file("a.txt"), "alpha\n");

        if (number != SIGHUP) continue;
        // Reopened, the file says where its unsaved text went; nothing is applied. A clean save
        // then removes the recovery file.
        auto again = start({"a.txt"}, sandbox);
        ASSERT_TRUE(again);
        ASSERT_TRUE(again->wait_for_text("unsaved text of a.txt was kept in"));
        EXPECT_EQ(again->row(1), "1 alpha");
        again->send(keys::ctrl('s'));
        ASSERT_TRUE(again->wait_for_text("Saved a.txt"));
        EXPECT_EQ(files_in(dir).size(), 1u);
    }
}

}  // namespace
}  // namespace quarn::tui
