#pragma once
// Waiting for the next terminal event: key and mouse input decoded from the terminal's bytes, and
// window size changes reported by SIGWINCH. A lone ESC is held back for `esc_delay`, because it may
// begin an escape sequence; when nothing follows in that time it becomes the Esc key.
// The signals that end a program (SIGHUP, SIGTERM, SIGINT, SIGQUIT) are caught too: their
// handler only writes the signal's number into the self-pipe, and wait() stops waiting and
// reports it through ending_signal(), so the program can keep its work and restore the terminal
// in ordinary code. At most one EventSource exists at a time: it owns these handlers.

#include <chrono>
#include <csignal>
#include <expected>
#include <optional>
#include <system_error>

#include "term/event.hpp"
#include "term/input_parser.hpp"

namespace quarn::term {

inline constexpr std::chrono::milliseconds esc_delay{30};
// How long a bracketed paste may stall before it counts as ended and later bytes are keys again.
inline constexpr std::chrono::milliseconds paste_pause{500};
// How long after a read that took all the input there was the input still counts as empty.
inline constexpr std::chrono::microseconds fresh_read{100};

enum class EventErrorKind {
    Poll,  // waiting for input failed
    Read,  // reading input failed, or the terminal closed it
};

struct EventError {
    EventErrorKind kind = EventErrorKind::Poll;
    std::error_code system;  // system.message() is the text shown to the user
};

// The error code of a terminal that reached end of input (read returned 0).
[[nodiscard]] std::error_code end_of_input_error();

// How many window changes were signalled since the program started, while an EventSource catches
// the signal; nothing while none does, since a change may then go unseen. Equal answers mean the
// window kept its size in between.
[[nodiscard]] std::optional<unsigned> window_changes_seen();

class EventSource {
public:
    // Installs the SIGWINCH handler (restored on destruction) and reads input from `tty_fd`.
    // Fails with EBUSY while another EventSource exists.
    // Requires: `tty_fd` stays open for the life of the returned value; it should be in raw mode.
    [[nodiscard]] static std::expected<EventSource, std::error_code> create(int tty_fd);

    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;
    EventSource(EventSource&& other) noexcept;
    EventSource& operator=(EventSource&&) = delete;
    ~EventSource();

    // The next event, waiting at most `timeout` for it (0 just looks); nullopt when none came,
    // or when wake() was called. Reads whatever input is available in one call, so a burst of
    // keys costs one read. Once an ending signal arrived it returns nullopt at once, without
    // reading.
    [[nodiscard]] std::expected<std::optional<Event>, EventError> wait(
        std::chrono::milliseconds timeout);
    // As wait(timeout) with no time limit: a program with nothing to do sleeps until there is.
    [[nodiscard]] std::expected<std::optional<Event>, EventError> wait();

    // From any thread: the wait() under way, or else the next one, returns nullopt, so that the
    // caller looks at what another thread made ready (a file changed on disk, say). Wake-ups
    // before the wait that takes them count once. Does nothing while no EventSource exists.
    // Requires: no call overlaps the end of the EventSource (the program's watches, which call
    // it, end with its tabs, before the EventSource).
    static void wake() noexcept;

    // Whether more input is already there behind the last event (bytes the decoder holds or the
    // terminal has ready): keys typed ahead of the screen, as a terminal types in a paste.
    // Right after a read that emptied the terminal's input (within `fresh_read`) the answer is
    // no without asking: what comes in meanwhile was not typed ahead. Never blocks.
    [[nodiscard]] bool input_waiting() const;

    // The first of SIGHUP, SIGTERM, SIGINT, SIGQUIT that arrived, once wait() saw it.
    [[nodiscard]] std::optional<int> ending_signal() const { return ending_signal_; }

private:
    using Clock = std::chrono::steady_clock;
    EventSource(int tty_fd, int wake_read, int wake_write);
    void close_all();

    int tty_fd_ = -1;
    // The self-pipe that the signal handler writes a signal's number into, and wake() a 0.
    int wake_read_ = -1;
    int wake_write_ = -1;
    InputDecoder decoder_;
    Clock::time_point last_input_{};  // when the decoder last received bytes
    bool emptied_input_ = false;      // that read took all the terminal had
    bool flushed_ = false;            // flush() already ran since then: don't spin on an open paste
    std::optional<int> ending_signal_;
    // What the self-pipe held, besides ending signals (which are kept).
    struct Woken {
        bool resized = false;
        bool woken = false;  // by wake()
    };
    [[nodiscard]] Woken drain_wake_pipe();
    [[nodiscard]] std::expected<std::optional<Event>, EventError> wait_until(
        std::optional<std::chrono::steady_clock::time_point> deadline);
};

// The signals EventSource catches as ending the program.
inline constexpr int ending_signals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};

}  // namespace quarn::term
