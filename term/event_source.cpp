#include "term/event_source.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace quarn::term {
namespace {

// The signal handler can reach nothing but statics; these are the only ones in the package.
// winch_fd is the self-pipe's write end, -1 while no EventSource exists.
std::atomic<int> winch_fd{-1};
// Raised by the handler for every SIGWINCH, and read only while `counting_window_changes`: the
// handler is installed then.
std::atomic<unsigned> window_changes{0};
std::atomic<bool> counting_window_changes{false};
struct sigaction previous_winch_action {};
std::array<struct sigaction, std::size(ending_signals)> previous_ending_actions{};

// Writes the signal's number (all are below 128) and nothing else: everything a signal leads
// to happens in ordinary code once wait() reads the byte.
extern "C" void on_signal(int number) {
    const int saved_errno = errno;
    // Before the wake-up byte, so that whoever the byte wakes sees the change counted.
    if (number == SIGWINCH) window_changes.fetch_add(1);
    const int fd = winch_fd.load();
    if (fd >= 0) {
        const char byte = static_cast<char>(number);
        // A full pipe holds 64 KiB of wake-ups already; losing a window change then is fine,
        // and an ending signal is lost only behind thousands of others.
        (void)::write(fd, &byte, 1);
    }
    errno = saved_errno;
}

void restore_handlers() {
    counting_window_changes.store(false);
    (void)::sigaction(SIGWINCH, &previous_winch_action, nullptr);  // best effort on teardown
    for (std::size_t i = 0; i < std::size(ending_signals); ++i)
        (void)::sigaction(ending_signals[i], &previous_ending_actions[i], nullptr);
}

class EventSourceCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "quarn.term.event_source"; }
    std::string message(int) const override { return "end of input from the terminal"; }
};

[[nodiscard]] std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

std::error_code end_of_input_error() {
    static const EventSourceCategory category;
    return {1, category};
}

std::optional<unsigned> window_changes_seen() {
    if (!counting_window_changes.load()) return std::nullopt;
    return window_changes.load();
}

std::expected<EventSource, std::error_code> EventSource::create(int tty_fd) {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_NONBLOCK | O_CLOEXEC) != 0) return std::unexpected(last_error());
    int expected_none = -1;
    if (!winch_fd.compare_exchange_strong(expected_none, fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::unexpected(std::make_error_code(std::errc::device_or_resource_busy));
    }
    EventSource source(tty_fd, fds[0], fds[1]);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // other blocking calls of the program must not see EINTR
    bool installed = ::sigaction(SIGWINCH, &action, &previous_winch_action) == 0;
    for (std::size_t i = 0; installed && i < std::size(ending_signals); ++i)
        installed = ::sigaction(ending_signals[i], &action, &previous_ending_actions[i]) == 0;
    if (!installed) {
        const std::error_code error = last_error();
        restore_handlers();
        winch_fd.store(-1);
        return std::unexpected(error);
    }
    // The window may have changed while nobody counted: that counts as a change too.
    window_changes.fetch_add(1);
    counting_window_changes.store(true);
    return source;
}

EventSource::EventSource(int tty_fd, int wake_read, int wake_write)
    : tty_fd_(tty_fd), wake_read_(wake_read), wake_write_(wake_write) {}

EventSource::EventSource(EventSource&& other) noexcept
    : tty_fd_(std::exchange(other.tty_fd_, -1)),
      wake_read_(std::exchange(other.wake_read_, -1)),
      wake_write_(std::exchange(other.wake_write_, -1)),
      decoder_(std::move(other.decoder_)),
      last_input_(other.last_input_),
      emptied_input_(other.emptied_input_),
      flushed_(other.flushed_),
      ending_signal_(other.ending_signal_) {}

EventSource::~EventSource() { close_all(); }

void EventSource::close_all() {
    if (wake_write_ < 0) return;
    int mine = wake_write_;
    if (winch_fd.compare_exchange_strong(mine, -1)) restore_handlers();
    ::close(wake_read_);
    ::close(wake_write_);
    wake_read_ = wake_write_ = tty_fd_ = -1;
}

void EventSource::wake() noexcept {
    const int fd = winch_fd.load();
    if (fd < 0) return;
    const char byte = 0;  // no signal's number
    // A full pipe already holds a wake-up.
    (void)::write(fd, &byte, 1);
}

EventSource::Woken EventSource::drain_wake_pipe() {
    Woken woken;
    std::array<char, 64> bytes{};
    for (;;) {
        const ssize_t n = ::read(wake_read_, bytes.data(), bytes.size());
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const int number = bytes[static_cast<std::size_t>(i)];
            if (number == 0) {
                woken.woken = true;
            } else if (number == SIGWINCH) {
                woken.resized = true;
            } else if (!ending_signal_) {
                ending_signal_ = number;
            }
        }
    }
    return woken;
}

bool EventSource::input_waiting() const {
    if (decoder_.pending()) return true;
    // Looking costs a system call on every key, to learn what the read just told.
    if (emptied_input_ && Clock::now() - last_input_ < fresh_read) return false;
    pollfd fd{tty_fd_, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
}

std::expected<std::optional<Event>, EventError> EventSource::wait(
    std::chrono::milliseconds timeout) {
    // An event decoded already needs no clock: a paste typed in takes its characters this way.
    if (!ending_signal_) {
        if (std::optional<Event> event = decoder_.next()) return event;
    }
    return wait_until(Clock::now() + timeout);
}

std::expected<std::optional<Event>, EventError> EventSource::wait() {
    return wait_until(std::nullopt);
}

std::expected<std::optional<Event>, EventError> EventSource::wait_until(
    std::optional<Clock::time_point> deadline) {
    for (;;) {
        if (ending_signal_) return std::nullopt;
        if (std::optional<Event> event = decoder_.next()) return event;
        // A paste may stall on a slow link and still go on; a key sequence never pauses.
        const auto delay = decoder_.in_paste() ? paste_pause : esc_delay;
        Clock::time_point now = Clock::now();
        if (decoder_.pending() && !flushed_ && now - last_input_ >= delay) {
            flushed_ = true;
            if (std::optional<Event> event = decoder_.flush()) return event;
        }
        std::optional<Clock::time_point> wake = deadline;
        if (decoder_.pending() && !flushed_)
            wake = std::min(wake.value_or(Clock::time_point::max()), last_input_ + delay);
        int wait_ms = -1;  // no limit
        if (wake) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
            wait_ms = static_cast<int>(std::clamp<long>(left, 0, std::numeric_limits<int>::max()));
        }
        std::array<pollfd, 2> fds{pollfd{tty_fd_, POLLIN, 0}, pollfd{wake_read_, POLLIN, 0}};
        const int ready = ::poll(fds.data(), fds.size(), wait_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;  // SIGWINCH: its byte is in the pipe now
            return std::unexpected(EventError{EventErrorKind::Poll, last_error()});
        }
        if (ready == 0) {
            now = Clock::now();
            if (!deadline || now < *deadline) continue;
            if (decoder_.pending() && !flushed_ && now - last_input_ >= delay) {
                flushed_ = true;
                return decoder_.flush();
            }
            return std::nullopt;
        }
        if ((fds[0].revents & POLLNVAL) != 0 || (fds[1].revents & POLLNVAL) != 0)
            return std::unexpected(EventError{
                EventErrorKind::Poll, std::make_error_code(std::errc::bad_file_descriptor)});
        if ((fds[1].revents & POLLIN) != 0) {
            const Woken woken = drain_wake_pipe();
            if (ending_signal_) continue;
            if (!woken.resized) {
                if (woken.woken) return std::nullopt;
                continue;
            }
            winsize size{};
            if (::ioctl(tty_fd_, TIOCGWINSZ, &size) != 0)
                return std::unexpected(EventError{EventErrorKind::Read, last_error()});
            return Event{ResizeEvent{size.ws_col, size.ws_row}};
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            std::array<char, 4096> bytes{};
            const ssize_t n = ::read(tty_fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                const std::error_code error = last_error();
                (void)drain_wake_pipe();  // as at the end of input below
                if (ending_signal_) return std::nullopt;
                return std::unexpected(EventError{EventErrorKind::Read, error});
            }
            if (n == 0) {
                // A terminal that closed sends SIGHUP as well: that, when it came, is the
                // better reason, since the program then keeps its work.
                (void)drain_wake_pipe();
                if (ending_signal_) return std::nullopt;
                return std::unexpected(EventError{EventErrorKind::Read, end_of_input_error()});
            }
            decoder_.feed(std::string_view(bytes.data(), static_cast<std::size_t>(n)));
            last_input_ = Clock::now();
            emptied_input_ = static_cast<std::size_t>(n) < bytes.size();
            flushed_ = false;
        }
    }
}

}  // namespace quarn::term
