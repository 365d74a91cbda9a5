// The program in a real xterm (Debian's defaults) on a virtual X server, typed at through XTEST by
// xdotool: the keys that a default xterm sends as typed text (Alt+Z as "ú") or folds together
// (Ctrl+Shift+T as Ctrl+T) must reach the program as the chords they are. What the program did
// is read back from the files it saves, so no screen needs scraping; xterm's log of the
// program's output tells when the program is ready.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/sandbox.hpp"

namespace quarn::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto patience = 20s;  // sanitizer builds start slowly on a busy machine

std::optional<fs::path> program(std::string_view name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        const fs::path path = fs::path(dir) / name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

// Starts `argv` in `cwd` with `env`; `keep_fd` stays open in the child. Output goes nowhere.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const fs::path& cwd = {}, int keep_fd = -1) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> vars;
    for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
    vars.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keep_fd) ::close(fd);
    }
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::execve(args[0], args.data(), vars.data());
    ::_exit(127);
}

// Waits for `pid` to end, at most `timeout`; its exit status, or nothing when it still runs.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (!wait_exit(pid, 5s)) {
        ::kill(pid, SIGKILL);
        (void)wait_exit(pid, 5s);
    }
}

bool eventually(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + patience;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A virtual X server on a display number it picks itself.
class XServer {
public:
    ~XServer() { stop(pid_); }
    // The display (":N"), or the reason none could start.
    std::optional<std::string> start(const fs::path& xvfb, std::string& why) {
        int fds[2];
        if (::pipe(fds) != 0) {
            why = "no pipe";
            return std::nullopt;
        }
        pid_ = spawn({xvfb.string(), "-displayfd", std::to_string(fds[1]), "-screen", "0",
                      "1024x768x24", "-nolisten", "tcp"},
                     {"PATH=/usr/bin:/bin"}, {}, fds[1]);
        ::close(fds[1]);
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char c = 0;
        while (::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(patience).count())) >
                   0 &&
               ::read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) {
            why = "Xvfb did not report a display";
            return std::nullopt;
        }
        return ":" + number;
    }

private:
    pid_t pid_ = -1;
};

class XtermTest : public ::testing::Test {
protected:
    void SetUp() override {
        xvfb = program("Xvfb");
        xterm = program("xterm");
        xdotool = program("xdotool");
        if (!xvfb || !xterm || !xdotool)
            GTEST_SKIP() << "Xvfb, xterm and xdotool are needed (scripts/install-deps)";
        std::string why;
        display = server.start(*xvfb, why);
        if (!display) GTEST_SKIP() << "no X server could start: " << why;
        auto created = Sandbox::create();
        ASSERT_TRUE(created) << created.error();
        sandbox = *created;
    }
    void TearDown() override { stop(xterm_pid); }

    std::vector<std::string> environment() const {
        return sandbox->environment({{"DISPLAY", *display}, {"LANG", "C.UTF-8"}, {"LC_ALL", ""}});
    }

    // quarn in an 80x24 xterm with these arguments, ready once it switched the modified-keys
    // mode on and drew the text that `shown` names.
    void start_quarn(const std::vector<std::string>& args, const std::string& shown) {
        log = sandbox->root() / "xterm.log";
        std::vector<std::string> argv = {xterm->string(), "-geometry",  "80x24", "-l",
                                         "-lf",           log.string(), "-e",    QUARN_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        xterm_pid = spawn(argv, environment(), sandbox->work());
        ASSERT_TRUE(eventually([&] {
            const std::optional<std::string> written = sandbox->read_file(log);
            return written && written->find("\x1b[>4;2m") != std::string::npos &&
                   written->find(shown) != std::string::npos;
        })) << "quarn never drew in xterm";
        ASSERT_EQ(xdo({"search", "--sync", "--class", "xterm", "windowfocus", "--sync", "%1"}), 0);
    }

    // Presses keys in xterm's window through XTEST, as a user would.
    void press(const std::vector<std::string>& keys) {
        std::vector<std::string> args = {"key", "--delay", "100"};
        args.insert(args.end(), keys.begin(), keys.end());
        ASSERT_EQ(xdo(args), 0);
    }

    int xdo(std::vector<std::string> args) {
        args.insert(args.begin(), xdotool->string());
        const pid_t pid = spawn(args, environment());
        return wait_exit(pid, patience).value_or(-1);
    }

    void quit() {
        press({"ctrl+q"});
        EXPECT_EQ(wait_exit(xterm_pid, patience), 0);
        xterm_pid = -1;
    }

    std::optional<fs::path> xvfb, xterm, xdotool;
    XServer server;
    std::optional<std::string> display;
    std::shared_ptr<Sandbox> sandbox;
    fs::path log;
    pid_t xterm_pid = -1;
};

// Wrapping on, a 200-character line: End goes to the end of the first screen row. After Alt+Z
// (which a default xterm would send as "ú") it goes to the end of the line.
TEST_F(XtermTest, AltZTogglesWrapping) {
    const std::string line(200, 'a');
    ASSERT_TRUE(sandbox->write_file("long.txt", line));
    start_quarn({"long.txt"}, "aaaaaaaaaa");
    press({"alt+z", "End", "E", "ctrl+s"});
    EXPECT_TRUE(eventually([&] { return sandbox->read_file("long.txt") != line; }));
    EXPECT_EQ(sandbox->read_file("long.txt"), line + "E");
    quit();
}

// Ctrl+Shift+T (which a default xterm folds into Ctrl+T, a new tab) reopens the closed tab:
// what is typed next lands in that file.
TEST_F(XtermTest, CtrlShiftTReopensTheClosedTab) {
    ASSERT_TRUE(sandbox->write_file("a.txt", "alpha\n"));
    ASSERT_TRUE(sandbox->write_file("b.txt", "beta\n"));
    start_quarn({"a.txt", "b.txt"}, "alpha");
    press({"ctrl+w", "ctrl+shift+t", "R", "ctrl+s"});
    EXPECT_TRUE(eventually([&] { return sandbox->read_file("a.txt") != "alpha\n"; }));
    EXPECT_EQ(sandbox->read_file("a.txt"), "Ralpha\n");
    EXPECT_EQ(sandbox->read_file("b.txt"), "beta\n");
    quit();
}

}  // namespace
}  // namespace quarn::testing
