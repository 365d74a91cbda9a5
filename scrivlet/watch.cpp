/*
 * Turns inotify events on a file's parent directory into one atomic flag. `create` makes the
 * inotify descriptor and an eventfd, then hands both to a heap-held `Thread` whose loop polls
 * them. Readable events go through `drain`, which asks `raises_flag` about each one and raises the
 * shared flag. The eventfd carries the request to stop, so dropping the `Watcher` writes to it,
 * joins the loop and closes both descriptors afterwards.
 */
#include "scrivlet/watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace quarn::scrivlet {
namespace {

[[nodiscard]] std::error_code last_error() { return {errno, std::system_category()}; }

// Creation, modification, a rename onto or away from the name, and attribute changes.
constexpr std::uint32_t watched_events =
    IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB | IN_ONLYDIR;

// Owns one descriptor; -1 stands for none. A move leaves -1 behind, so the number is closed once,
// by its last holder.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool raises_flag(std::uint32_t mask, std::string_view event_name, std::string_view watched) {
    // Tested before the name, because an overflow event carries no name and would fail the
    // comparison below.
    if (mask & (IN_Q_OVERFLOW | IN_IGNORED)) return true;
    // `IN_ONLYDIR` is an option for adding the watch, not an event, so it is taken out of the set.
    // A deletion of the watched name stops here, while `IN_MODIFY` on "b.txt" gets past and fails
    // on the name.
    if (!(mask & (watched_events & ~IN_ONLYDIR))) return false;
    return event_name == watched;
}

namespace {

// The flag shared with the owner, and what tells the owner it went up.
struct Flag {
    std::shared_ptr<std::atomic<bool>> changed;
    std::function<void()> raised;

    void raise() const {
        // `exchange` returns the old value, so three events before the owner takes the flag make
        // one call. After `rearm` the flag is already up, and the next event calls nothing.
        if (!changed->exchange(true) && raised) raised();
    }
};

// Reads what the watch has queued; false once the watch is gone or broken.
[[nodiscard]] bool drain(int fd, const std::string& name, const Flag& changed) {
    alignas(inotify_event) std::array<char, 16 * 1024> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        // The queue is empty. The descriptor must be non-blocking for this, or the loop would wait
        // in `read` and miss the wake-up.
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) {
            changed.raise();
            return false;
        }
        for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(n);) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + at, sizeof event);
            const char* raw = buffer.data() + at + sizeof event;
            // `len` counts the name with its NUL padding, and `strnlen` below cuts that off. With
            // a 16-byte header and "a.txt" padded to 16, `at` moves from 0 to 32.
            at += sizeof event + event.len;
            if (raises_flag(event.mask, std::string_view(raw, ::strnlen(raw, event.len)), name)) {
                changed.raise();
            }
            // The directory itself went: nothing more will come.
            if (event.mask & IN_IGNORED) return false;
        }
    }
}

}  // namespace

struct Watcher::Thread {
    Fd watch;
    Fd wake;  // written once to end the thread
    std::thread thread;

    ~Thread() {
        // The loop never reads this count back, so `wake` stays readable and the stop is seen even
        // if it was written before the first `poll`.
        const std::uint64_t one = 1;
        while (::write(wake.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
        // Not joinable when starting the thread threw. Joining waits for a `raised` call in
        // progress, so that callback must not itself wait for whoever drops the watcher.
        if (thread.joinable()) thread.join();
    }
};

Watcher::Watcher(std::shared_ptr<std::atomic<bool>> changed, std::unique_ptr<Thread> thread)
    : changed_(std::move(changed)), thread_(std::move(thread)) {}
// Defaulted here rather than in the header, since destroying the `unique_ptr` needs `Thread` to be
// complete.
Watcher::Watcher(Watcher&&) noexcept = default;
Watcher& Watcher::operator=(Watcher&&) noexcept = default;
Watcher::~Watcher() = default;

std::expected<Watcher, std::error_code> Watcher::create(const std::filesystem::path& path,
                                                        std::function<void()> raised) {
    std::string name = path.filename().native();
    if (name.empty() || name == "." || name == "..") {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    std::filesystem::path directory = path.parent_path();
    if (directory.empty()) directory = ".";

    Fd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (watch.get() < 0) return std::unexpected(last_error());
    // Added before the thread starts, so a change made right after `create` returns is already
    // queued.
    if (::inotify_add_watch(watch.get(), directory.c_str(), watched_events) < 0) {
        return std::unexpected(last_error());
    }
    Fd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (wake.get() < 0) return std::unexpected(last_error());

    auto changed = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<Thread> thread(new Thread{std::move(watch), std::move(wake), {}});
    const int watch_fd = thread->watch.get();
    const int wake_fd = thread->wake.get();
    // The thread reads its descriptors only until the wake-up, and Thread's destructor joins it
    // before closing them.
    thread->thread = std::thread(
        [watch_fd, wake_fd, flag = Flag{changed, std::move(raised)}, name = std::move(name)] {
            std::array<pollfd, 2> fds{pollfd{watch_fd, POLLIN, 0}, pollfd{wake_fd, POLLIN, 0}};
            for (;;) {
                const int ready = ::poll(fds.data(), fds.size(), -1);
                if (ready < 0 && errno == EINTR) continue;
                if (ready < 0) {
                    flag.raise();
                    return;
                }
                // Looked at first, so a busy directory cannot delay the stop.
                if (fds[1].revents != 0) return;
                if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                    flag.raise();
                    return;
                }
                if ((fds[0].revents & POLLIN) && !drain(watch_fd, name, flag)) return;
            }
        });
    return Watcher(std::move(changed), std::move(thread));
}

}  // namespace quarn::scrivlet
