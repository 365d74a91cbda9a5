#include "term/event_source.hpp"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "term/output.hpp"
#include "term/raw_mode.hpp"

namespace quarn::term {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

KeyEvent key(KeyCode code, Modifiers mods = {}) { return KeyEvent{.code = code, .mods = mods}; }
KeyEvent character(char32_t ch, Modifiers mods = {}) {
    return KeyEvent{.code = KeyCode::Char, .ch = ch, .mods = mods};
}

// The program reads `tty` (raw) through the event source; the test types into `master`.
class EventSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master, &tty, nullptr, nullptr, nullptr), 0);
        auto raw_mode = RawMode::enable(tty);
        ASSERT_TRUE(raw_mode);
        raw.emplace(std::move(*raw_mode));
        auto created = EventSource::create(tty);
        ASSERT_TRUE(created) << created.error().message();
        source.emplace(std::move(*created));
    }
    void TearDown() override {
        source.reset();
        raw.reset();
        if (master >= 0) ::close(master);
        ::close(tty);
    }

    void type(std::string_view bytes) {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    std::optional<Event> next(std::chrono::milliseconds timeout = 2000ms) {
        auto event = source->wait(timeout);
        EXPECT_TRUE(event) << event.error().system.message();
        return event ? *event : std::nullopt;
    }

    int master = -1;
    int tty = -1;
    std::optional<RawMode> raw;
    std::optional<EventSource> source;
};

TEST_F(EventSourceTest, TypedBytesBecomeEventsInOrder) {
    type("ab\x1b[1;5A\x1b[<0;3;2M\xc3\xa9\r");
    const std::vector<Event> expected{
        character(U'a'),
        character(U'b'),
        key(KeyCode::Up, {.ctrl = true}),
        MouseEvent{.kind = MouseKind::Press,
                   .button = MouseButton::Left,
                   .column = 2,
                   .row = 1,
                   .mods = {}},
        character(U'é'),
        key(KeyCode::Enter),
    };
    for (const Event& want : expected) EXPECT_EQ(next(), want);
    EXPECT_EQ(next(20ms), std::nullopt);
}

TEST_F(EventSourceTest, InputWaitingTellsKeysTypedAheadFromTheLastOne) {
    EXPECT_FALSE(source->input_waiting());
    type("ab");
    EXPECT_TRUE(source->input_waiting());  // still in the terminal
    EXPECT_EQ(next(), Event{character(U'a')});
    EXPECT_TRUE(source->input_waiting());  // read, held by the decoder
    EXPECT_EQ(next(), Event{character(U'b')});
    EXPECT_FALSE(source->input_waiting());
}

// A read that took all the input answers for a moment; a key typed after that is seen waiting.
TEST_F(EventSourceTest, InputWaitingSeesAKeyTypedAfterTheLastRead) {
    type("a");
    EXPECT_EQ(next(), Event{character(U'a')});
    type("b");
    std::this_thread::sleep_for(fresh_read + 2ms);
    EXPECT_TRUE(source->input_waiting());
    EXPECT_EQ(next(), Event{character(U'b')});
}

TEST_F(EventSourceTest, SequenceSplitAcrossReadsIsJoined) {
    type("\x1b[1;5");
    // Well below the ESC delay: the half sequence must be held, not flushed as keys.
    EXPECT_EQ(next(5ms), std::nullopt);
    type("A");
    EXPECT_EQ(next(), Event{key(KeyCode::Up, {.ctrl = true})});
}

TEST_F(EventSourceTest, LoneEscBecomesEscAfterTheDelay) {
    type("\x1b");
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(next(), Event{key(KeyCode::Esc)});
    EXPECT_GE(Clock::now() - start, esc_delay - 5ms);  // the write reached the tty a bit earlier
    EXPECT_EQ(next(20ms), std::nullopt);
}

TEST_F(EventSourceTest, ShortWaitsKeepAPendingEscUntilItsDelayPassed) {
    type("\x1b");
    // Several waits shorter than the delay: the ESC is neither lost nor reported early.
    std::optional<Event> event;
    const Clock::time_point start = Clock::now();
    while (!event && Clock::now() - start < 2s) event = next(1ms);
    EXPECT_EQ(event, Event{key(KeyCode::Esc)});
}

TEST_F(EventSourceTest, EscFollowedByMoreIsNotALoneEsc) {
    type(
        "\x1b"
        "a");
    EXPECT_EQ(next(), Event{character(U'a', {.alt = true})});
}

TEST_F(EventSourceTest, TimeoutWithoutInputGivesNothing) {
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(next(40ms), std::nullopt);
    EXPECT_GE(Clock::now() - start, 40ms);
}

// A wait without a time limit ends on a wake from another thread; wake-ups that came before a
// wait end it once, and input that follows is still read.
TEST_F(EventSourceTest, WakeEndsTheWaitFromAnotherThread) {
    std::thread waker([] {
        std::this_thread::sleep_for(20ms);
        EventSource::wake();
    });
    auto woken = source->wait();
    waker.join();
    ASSERT_TRUE(woken);
    EXPECT_EQ(*woken, std::nullopt);
    EventSource::wake();
    EventSource::wake();
    woken = source->wait();
    ASSERT_TRUE(woken);
    EXPECT_EQ(*woken, std::nullopt);
    type("a");
    auto typed = source->wait();
    ASSERT_TRUE(typed);
    EXPECT_EQ(*typed, Event{character(U'a')});
}

TEST_F(EventSourceTest, WindowChangeGivesTheNewSize) {
    winsize size{};
    size.ws_row = 31;
    size.ws_col = 101;
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
    ASSERT_EQ(::raise(SIGWINCH), 0);
    const Event resized = ResizeEvent{.columns = 101, .rows = 31};
    EXPECT_EQ(next(), resized);
    EXPECT_EQ(next(20ms), std::nullopt);
}

// The writer keeps the window size between frames while this source counts the changes.
TEST_F(EventSourceTest, TheWriterAsksTheSizeAgainAfterAWindowChange) {
    TerminalBackend backend(tty);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(backend.size(), (toolkit::Size{80, 24}));
    size.ws_row = 31;
    size.ws_col = 101;
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
    ASSERT_EQ(::raise(SIGWINCH), 0);
    EXPECT_EQ(backend.size(), (toolkit::Size{101, 31}));
    // A change while no source counts them, as while another program has the terminal.
    source.reset();
    size.ws_col = 90;
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
    auto again = EventSource::create(tty);
    ASSERT_TRUE(again);
    source.emplace(std::move(*again));
    EXPECT_EQ(backend.size(), (toolkit::Size{90, 31}));
}

TEST_F(EventSourceTest, ClosedTerminalIsAReadError) {
    ::close(master);
    master = -1;
    auto event = source->wait(2000ms);
    ASSERT_FALSE(event);
    EXPECT_EQ(event.error().kind, EventErrorKind::Read);
    EXPECT_FALSE(event.error().system.message().empty());
}

// The signal only wakes the wait; the program goes on, and the signal is there to be read.
TEST_F(EventSourceTest, EndingSignalsStopTheWaitAndAreReported) {
    for (const int number : ending_signals) {
        SCOPED_TRACE(number);
        source.reset();
        auto again = EventSource::create(tty);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->ending_signal(), std::nullopt);
        ASSERT_EQ(::kill(::getpid(), number), 0);
        const Clock::time_point start = Clock::now();
        auto event = again->wait(5000ms);
        ASSERT_TRUE(event);
        EXPECT_EQ(*event, std::nullopt);
        EXPECT_LT(Clock::now() - start, 4000ms);
        EXPECT_EQ(again->ending_signal(), number);
        // Input that comes later is not read any more.
        type("x");
        EXPECT_EQ(*again->wait(0ms), std::nullopt);
    }
}

TEST(EventSourceCreate, OnlyOneAtATime) {
    auto first = EventSource::create(STDIN_FILENO);
    ASSERT_TRUE(first);
    auto second = EventSource::create(STDIN_FILENO);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), std::errc::device_or_resource_busy);
    first = std::unexpected(std::error_code());  // drops the first source
    EXPECT_TRUE(EventSource::create(STDIN_FILENO));
}

TEST(EndOfInput, HasAClearText) {
    EXPECT_EQ(end_of_input_error().message(), "end of input from the terminal");
}

}  // namespace
}  // namespace quarn::term
