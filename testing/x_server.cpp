/*
 * Runs child processes for tests through fork and execve: a display server, a program run to its
 * end, or one left in the background. The latter two take their input from a memory file and share
 * one spawn helper, while the server forks on its own because it reports through a pipe at
 * descriptor 3. Start-up and program runs are measured against a single deadline each, and a child
 * that misses it is killed and reaped. The two classes own their pid, and their destructors end
 * the child and collect it.
 */
#include "testing/x_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

extern char** environ;

namespace quarn::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The result points into `strings`, which must stay alive and unchanged until execve has run; the
// closing null ends the list as execve requires.
[[nodiscard]] std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Rounds up, so 0.3 ms left still gives 1. A past deadline gives 0, because poll takes a negative
// timeout as "wait forever".
[[nodiscard]] int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

void kill_and_reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    // A signal can interrupt waitpid; without the retry the child would stay a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// An anonymous file holding `input`, read from its start.
[[nodiscard]] int input_file(std::string_view input) {
    // A file, unlike a pipe, takes the whole input before a reader exists, whatever its size.
    const int fd = ::memfd_create("quarn-test-input", MFD_CLOEXEC);
    if (fd < 0) return -1;
    std::string_view rest = input;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        // A write may be partial: if 4 of 10 bytes went out, the next round sends the other 6.
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    (void)::lseek(fd, 0, SEEK_SET);  // a fresh memfd always seeks
    return fd;
}

// Forks and runs the program with the three standard descriptors; -1 when fork fails.
[[nodiscard]] pid_t spawn(std::vector<std::string> argv, std::vector<std::string> environment,
                          int in, int out, int err) {
    // Both arrays are built before the fork, so the child makes only system calls until execve.
    std::vector<char*> args = pointers(argv);
    std::vector<char*> env = pointers(environment);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::close_range(3, ~0U, 0);
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    return pid;
}

}  // namespace

std::expected<std::unique_ptr<XServer>, std::string> XServer::start() {
    const char* binary = "/usr/bin/Xvfb";
    if (::access(binary, X_OK) != 0) return std::unexpected("Xvfb is not installed");
    int fds[2];
    if (::pipe(fds) != 0) return std::unexpected("pipe failed");
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // The 3 must match the descriptor onto which the child duplicates the pipe's write end;
    // close_range therefore starts at 4.
    std::vector<std::string> argv = {binary,    "-displayfd", "3",          "-nolisten", "tcp",
                                     "-screen", "0",          "320x240x24", "-noreset"};
    std::vector<char*> args = pointers(argv);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::dup2(fds[1], 3);
        ::close_range(4, ~0U, 0);
        ::execve(binary, args.data(), environ);
        ::_exit(127);
    }
    ::close(fds[1]);
    ::close(null);
    if (pid < 0) {
        ::close(fds[0]);
        return std::unexpected("fork failed");
    }
    // The server writes its display number once it accepts connections.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    std::string number;
    // Only the newline completes the number: "1" may be the first byte of "12". If the server dies
    // early, read returns 0 and ends the loop, since the parent has closed its own write end.
    while (number.empty() || number.back() != '\n') {
        pollfd ready{fds[0], POLLIN, 0};
        if (::poll(&ready, 1, remaining_ms(deadline)) <= 0) break;
        char c = 0;
        if (::read(fds[0], &c, 1) != 1) break;
        number += c;
    }
    ::close(fds[0]);
    // Timeout, end of file and a failed execve all arrive here without the newline.
    if (number.empty() || number.back() != '\n') {
        kill_and_reap(pid);
        return std::unexpected("Xvfb did not start");
    }
    number.pop_back();
    return std::make_unique<XServer>(Key{}, pid, ":" + number);
}

// SIGTERM, unlike SIGKILL, lets the server shut down in its own way before it is reaped.
XServer::~XServer() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

std::expected<ProgramRun, std::string> run_program(const std::vector<std::string>& argv,
                                                   const std::vector<std::string>& environment,
                                                   std::string_view input, bool capture,
                                                   std::chrono::milliseconds timeout) {
    const int in = input_file(input);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int fds[2] = {-1, -1};
    if (in < 0 || null < 0 || (capture && ::pipe2(fds, O_CLOEXEC) != 0)) {
        if (in >= 0) ::close(in);
        if (null >= 0) ::close(null);
        return std::unexpected("no descriptors");
    }
    const pid_t pid = spawn(argv, environment, in, capture ? fds[1] : null, null);
    ::close(in);
    ::close(null);
    // While the parent held this write end, read could never report end of file.
    if (capture) ::close(fds[1]);
    if (pid < 0) {
        if (capture) ::close(fds[0]);
        return std::unexpected("fork failed");
    }
    // Reading and waiting share this deadline: with 10 s, 7 s of reading leave 3 s for the exit.
    const Clock::time_point deadline = Clock::now() + timeout;
    ProgramRun run;
    if (capture) {
        while (true) {
            pollfd ready{fds[0], POLLIN, 0};
            if (::poll(&ready, 1, remaining_ms(deadline)) <= 0) break;
            char buffer[4096];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            run.out.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
    }
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // A child killed by signal 9 gives 137; one whose execve failed gives 127.
            run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return run;
        }
        // Tested after waitpid, so a program that has already ended counts even when reading used
        // up the time.
        if (remaining_ms(deadline) == 0) break;
        ::usleep(2000);
    }
    kill_and_reap(pid);
    return std::unexpected(argv[0] + " did not finish in time");
}

std::expected<std::unique_ptr<BackgroundProgram>, std::string> BackgroundProgram::start(
    const std::vector<std::string>& argv, const std::vector<std::string>& environment,
    std::string_view input) {
    const int in = input_file(input);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (in < 0 || null < 0) {
        if (in >= 0) ::close(in);
        if (null >= 0) ::close(null);
        return std::unexpected("no descriptors");
    }
    const pid_t pid = spawn(argv, environment, in, null, null);
    ::close(in);
    ::close(null);
    if (pid < 0) return std::unexpected("fork failed");
    // Success means that the fork worked; a failed execve shows only as the child ending with 127.
    return std::make_unique<BackgroundProgram>(Key{}, pid);
}

BackgroundProgram::~BackgroundProgram() {
    ::kill(pid_, SIGCONT);  // a stopped program is killed all the same; this just tidies up
    kill_and_reap(pid_);
}

}  // namespace quarn::testing
