#include "tui/system_clipboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <utility>

#include "term/output.hpp"

namespace quarn::tui {
namespace {

using Clock = std::chrono::steady_clock;

// What a helper needs of our environment to find the display and speak its language.
constexpr const char* passed_variables[] = {
    "PATH", "HOME",   "DISPLAY",  "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
    "LANG", "LC_ALL", "LC_CTYPE",
};

[[nodiscard]] std::optional<std::string> find_program(const scrivlet::Environment& environment,
                                                      std::string_view name) {
    const std::string path = environment.variable("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    std::string_view rest = path;
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        if (!dir.empty()) {
            const std::string candidate = std::string(dir) + "/" + std::string(name);
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

[[nodiscard]] bool set_variable(const scrivlet::Environment& environment, const char* name) {
    const std::optional<std::string> value = environment.variable(name);
    return value && !value->empty();
}

// Argument and environment strings laid out for execve, built before forking: the child may
// only make async-signal-safe calls.
class ExecImage {
public:
    ExecImage(const std::vector<std::string>& argv, const scrivlet::Environment& environment)
        : argv_(argv) {
        for (const char* name : passed_variables) {
            if (std::optional<std::string> value = environment.variable(name)) {
                env_.push_back(std::string(name) + "=" + *value);
            }
        }
        for (std::string& arg : argv_) argv_pointers_.push_back(arg.data());
        argv_pointers_.push_back(nullptr);
        for (std::string& entry : env_) env_pointers_.push_back(entry.data());
        env_pointers_.push_back(nullptr);
    }
    ExecImage(const ExecImage&) = delete;
    ExecImage& operator=(const ExecImage&) = delete;

    // In a forked child: standard input, output and error from the three descriptors, every other
    // descriptor closed (so a helper that outlives us holds nothing of ours, the terminal least of
    // all), the default SIGPIPE back, then the program. Never returns.
    [[noreturn]] void exec(int in, int out, int err) const {
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::close_range(3, ~0U, 0);
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(argv_pointers_[0], argv_pointers_.data(), env_pointers_.data());
        ::_exit(127);
    }

private:
    std::vector<std::string> argv_;
    std::vector<std::string> env_;
    std::vector<char*> argv_pointers_;
    std::vector<char*> env_pointers_;
};

// Owns a descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

[[nodiscard]] bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

[[nodiscard]] int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

[[nodiscard]] int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// The exit status of `pid` if it ends by `deadline`; killed (and reaped) otherwise.
[[nodiscard]] std::optional<int> wait_until(pid_t pid, Clock::time_point deadline) {
    const Fd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0 && errno != EINTR) return std::nullopt;
        const int left = remaining_ms(deadline);
        if (left == 0) break;
        if (process.valid()) {
            pollfd wait{process.get(), POLLIN, 0};
            (void)::poll(&wait, 1, left);  // readable once it ends; errors just loop again
        } else {
            ::usleep(5000);
        }
    }
    ::kill(pid, SIGKILL);
    (void)wait_for(pid);  // killed: it ends at once
    return std::nullopt;
}

class DesktopClipboard final : public Clipboard {
public:
    DesktopClipboard(ClipboardHelpers helpers, const scrivlet::Environment& environment)
        : set_(helpers.set, environment), read_(helpers.read, environment) {}

    std::optional<std::string> read() override {
        const Clock::time_point deadline = Clock::now() + clipboard_read_limit;
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
        Fd from_helper(pipe_fds[0]);
        Fd to_us(pipe_fds[1]);
        const Fd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (!null.valid()) return std::nullopt;
        const pid_t pid = ::fork();
        if (pid == 0) read_.exec(null.get(), to_us.get(), null.get());
        to_us.reset();
        if (pid < 0) return std::nullopt;
        std::string text;
        bool ended = false;
        while (!ended) {
            pollfd ready{from_helper.get(), POLLIN, 0};
            const int left = remaining_ms(deadline);
            const int polled = ::poll(&ready, 1, left);
            if (polled < 0 && errno == EINTR) continue;
            if (polled <= 0) break;  // out of time (or poll failed): the helper is killed below
            char buffer[65536];
            const ssize_t n = ::read(from_helper.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ended = true;
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        const std::optional<int> status = wait_until(pid, ended ? deadline : Clock::now());
        if (!ended || !status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
            return std::nullopt;
        }
        return text;
    }

    bool set(const linecraft::TextLine& text) override {
        // The text waits in an anonymous file rather than a pipe: we never block on a helper
        // that is slow to read it.
        const Fd input(::memfd_create("quarn-clipboard", MFD_CLOEXEC));
        if (!input.valid()) return false;
        bool written = true;
        text.for_each_chunk(0, text.char_count(), [&](std::string_view bytes) {
            written = write_all(input.get(), bytes);
            return written;
        });
        if (!written || ::lseek(input.get(), 0, SEEK_SET) != 0) return false;
        const Fd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (!null.valid()) return false;
        // Double fork: the helper (which may serve the selection for as long as it holds it) is
        // nobody's child of ours, and the middle process ends at once, reaped right here.
        const pid_t middle = ::fork();
        if (middle == 0) {
            ::setsid();  // leave our session: no hang-up when the terminal goes
            const pid_t helper = ::fork();
            if (helper == 0) set_.exec(input.get(), null.get(), null.get());
            ::_exit(helper < 0 ? 1 : 0);
        }
        if (middle < 0) return false;
        const int status = wait_for(middle);
        return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    ExecImage set_;
    ExecImage read_;
};

// Where no desktop is reachable the terminal may still hold a clipboard; nothing can be read
// back from it here.
class TerminalClipboard final : public Clipboard {
public:
    explicit TerminalClipboard(TerminalWriter terminal) : terminal_(std::move(terminal)) {}

    std::optional<std::string> read() override { return std::nullopt; }

    bool set(const linecraft::TextLine& text) override {
        // The sequence is longer than the text: a text already too long is not copied out.
        if (text.byte_count() > term::most_clipboard_sequence_bytes) return false;
        const std::optional<std::string> sequence = term::clipboard_sequence(text.to_string());
        if (!sequence) return false;
        terminal_(*sequence);
        return true;
    }

private:
    TerminalWriter terminal_;
};

}  // namespace

std::optional<ClipboardHelpers> find_clipboard_helpers(const scrivlet::Environment& environment) {
    if (set_variable(environment, "WAYLAND_DISPLAY")) {
        const std::optional<std::string> copy = find_program(environment, "wl-copy");
        const std::optional<std::string> paste = find_program(environment, "wl-paste");
        if (copy && paste) return ClipboardHelpers{{*copy}, {*paste, "--no-newline"}};
    }
    if (set_variable(environment, "DISPLAY")) {
        if (const std::optional<std::string> xclip = find_program(environment, "xclip")) {
            return ClipboardHelpers{{*xclip, "-selection", "clipboard", "-in"},
                                    {*xclip, "-selection", "clipboard", "-out"}};
        }
        if (const std::optional<std::string> xsel = find_program(environment, "xsel")) {
            return ClipboardHelpers{{*xsel, "--clipboard", "--input"},
                                    {*xsel, "--clipboard", "--output"}};
        }
    }
    return std::nullopt;
}

std::unique_ptr<Clipboard> open_system_clipboard(const scrivlet::Environment& environment,
                                                 TerminalWriter terminal) {
    if (std::optional<ClipboardHelpers> helpers = find_clipboard_helpers(environment)) {
        return std::make_unique<DesktopClipboard>(std::move(*helpers), environment);
    }
    if (terminal) return std::make_unique<TerminalClipboard>(std::move(terminal));
    return nullptr;
}

}  // namespace quarn::tui
