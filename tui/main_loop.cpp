#include "tui/main_loop.hpp"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "tui/completion.hpp"
#include "tui/disk.hpp"
#include "tui/highlighting.hpp"
#include "tui/layers.hpp"
#include "tui/movement.hpp"
#include "tui/overlay.hpp"
#include "tui/search.hpp"
#include "tui/ui.hpp"

namespace quarn::tui {

namespace {

// The title as it may stand inside the title command: a file name holding BEL, ESC or another
// control character (C0, DEL, C1) must not end the command early or start one of its own.
std::string title_text(std::string_view title) {
    std::string text;
    text.reserve(title.size());
    for (std::size_t i = 0; i < title.size(); ++i) {
        const auto byte = static_cast<unsigned char>(title[i]);
        const bool c1 = byte == 0xC2 && i + 1 < title.size() &&
                        static_cast<unsigned char>(title[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(title[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F || c1) {
            text += "\xEF\xBF\xBD";  // U+FFFD
            if (c1) ++i;
            continue;
        }
        text += title[i];
    }
    return text;
}

// Failures are ignored: a title is a courtesy, and the next change tries again.
void write_title(int fd, const std::string& title) {
    const std::string bytes = "\x1b]0;" + title_text(title) + "\x07";
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

void route_key_event(Context& context, const term::KeyEvent& key) {
    App& app = context.app;
    const bool overlay_before = app.tab().shows_overlay();
    const std::optional<std::size_t> taken = route_key(context, key);
    if (!taken || !layer_stack()[*taken].tab || app.tabs.empty()) return;
    const Editor& editor = app.tab();
    // Test builds check after every command what every command promises of the carets.
    assert(core::carets_are_normal(editor.carets, editor.text().char_count()));
    if (overlay_before && !editor.shows_overlay() && !editor.close_requested) app.quitting = false;
}

[[nodiscard]] std::unexpected<LoopFailure> fail(const term::EventError& error) {
    const char* prefix = error.kind == term::EventErrorKind::Poll ? "failed to poll events: "
                                                                  : "failed to read event: ";
    return std::unexpected(LoopFailure{prefix + error.system.message()});
}

// A character the text would type: no Ctrl or Alt with it.
[[nodiscard]] bool plain_character(const term::KeyEvent* key) {
    return key && key->code == term::KeyCode::Char && !key->mods.ctrl && !key->mods.alt;
}

// The characters typed ahead right behind a key, taken from the input one by one as the text asks
// for them, until the input slice runs out. The first event that is not a plain character with
// more input behind it is held for the loop to route next.
class TypedRun {
public:
    TypedRun(term::EventSource& events, std::chrono::steady_clock::time_point until)
        : events_(events), until_(until) {}

    [[nodiscard]] std::optional<char32_t> next() {
        if (stopped_) return std::nullopt;
        // The clock is read once in so many characters: read for each one (20 ns a read here), it
        // cost a tenth of a paste's processor time.
        if (++taken_ % clock_every == 0 && std::chrono::steady_clock::now() >= until_)
            return std::nullopt;
        auto more = events_.wait(std::chrono::milliseconds{0});
        stopped_ = true;
        if (!more) {
            error = more.error();
            return std::nullopt;
        }
        if (!*more) {
            dry = true;
            return std::nullopt;
        }
        const bool behind = events_.input_waiting();
        const auto* key = std::get_if<term::KeyEvent>(&**more);
        if (behind && plain_character(key) && key->kind != term::KeyKind::Release) {
            stopped_ = false;
            return key->ch;
        }
        held = std::move(**more);
        held_ahead = behind;
        return std::nullopt;
    }

    std::optional<term::Event> held;
    bool held_ahead = false;  // more input stood behind the held event
    bool dry = false;         // the input had no whole event left
    std::optional<term::EventError> error;

private:
    static constexpr unsigned clock_every = 32;
    term::EventSource& events_;
    std::chrono::steady_clock::time_point until_;
    unsigned taken_ = 0;
    bool stopped_ = false;
};

}  // namespace

void route_event(Context& context, const term::Event& event, const Hits& hits) {
    if (context.app.tabs.empty()) return;
    const auto* key = std::get_if<term::KeyEvent>(&event);
    // Only another character typed ahead may leave the popup behind: anything else sees it as
    // the last character left it.
    const bool typing_ahead = context.typed_ahead && plain_character(key);
    if (!typing_ahead) settle_completion(context.app.tab());
    if (key) {
        route_key_event(context, *key);
    } else if (const auto* mouse = std::get_if<term::MouseEvent>(&event)) {
        route_mouse(context, *mouse, hits);
    }
    // Paste, resize and focus events are dropped: the next draw picks up a new size.
}

std::expected<void, LoopFailure> run_loop(App& app, Services& services, toolkit::Terminal& terminal,
                                          term::EventSource& events, int title_fd) {
    // Idle time examines rows and syntax checkpoints ahead in slices this long between looks for
    // input: a key that arrives meanwhile waits at most this much longer.
    constexpr std::chrono::microseconds idle_slice{500};
    // Idle time counts from this long after the last input.
    constexpr std::chrono::milliseconds idle_after{50};
    Clock::time_point last_input{};
    // Input already waiting is handled for at most this long before a frame is drawn.
    constexpr std::chrono::milliseconds input_slice{8};
    std::string last_title;
    Hits hits;
    std::vector<std::string> labels;
    // A frame is drawn only when something it shows may have changed: after an event, when the
    // quit asks the next tab, when a tab went, or when an overlay's tone runs out. A terminal left
    // alone gets no bytes at all.
    bool dirty = true;
    std::optional<Clock::time_point> tone_change;
    while (!app.tabs.empty()) {
        for (Editor& editor : app.tabs) {
            if (poll_disk(editor, services.clock())) dirty = true;
        }
        const Clock::time_point now = services.clock();
        if (dirty) {
            // What the title shows changes only with what makes a frame due.
            std::string title = app.tab().document.title("quarn");
            if (title != last_title) {
                write_title(title_fd, title);
                last_title = std::move(title);
            }
        }
        if (dirty || (tone_change && now >= *tone_change)) {
            settle_completion(app.tab());  // the input slice ran out inside a run of typing
            labels.clear();
            for (const Editor& editor : app.tabs) labels.push_back(tab_label(editor));
            Hits drawn;
            Context drawing = context(app, services);
            auto draw_result = terminal.draw(
                [&](toolkit::Frame& frame) { drawn = render(frame, drawing, labels); });
            if (!draw_result) return std::unexpected(LoopFailure{"failed to draw terminal"});
            hits = std::move(drawn);
            dirty = false;
            tone_change = next_tone_change(app.tab(), drawing.now);
        }

        if (continue_quit(app)) dirty = true;

        // With rows left to examine, input is only looked for between slices of that work; it
        // starts once input has paused, so that typing never waits behind it. With nothing to do
        // the loop sleeps until an event: a change on disk wakes it too (poll_disk's watch).
        std::optional<std::chrono::milliseconds> wait;
        // What an edit leaves of the parts' measures is a few chunks, measured here once the
        // frame is out: a pause after a key then needs no pass of its own, which would cost as
        // much again as the key's wait for input.
        examine_parts(app.tab());
        if (take_live_search(app.tab())) dirty = true;
        const Clock::duration since_input = services.clock() - last_input;
        // The first count of a tab's words is started here and taken here when its thread is
        // done; meanwhile the loop only looks in at the pace of idle_after.
        if (since_input >= idle_after &&
            (examine_syntax(app.tab(), idle_slice) || examine_rows(app.tab(), idle_slice) ||
             examine_words(app.tab()))) {
            wait = std::chrono::milliseconds{0};
        } else if (open_waiting_completion(app.tab())) {
            dirty = true;
            wait = std::chrono::milliseconds{0};
        } else if ((app.tab().rows_index && !app.tab().rows_index->complete()) ||
                   (app.tab().syntax && !app.tab().syntax->complete()) ||
                   !app.tab().words.complete()) {
            wait = std::min(wait.value_or(idle_after), idle_after);
        }
        // A search of the prompt going on elsewhere is looked in on at the same pace.
        if (app.tab().search_ahead) wait = std::min(wait.value_or(idle_after), idle_after);
        if (dirty) wait = std::chrono::milliseconds{0};  // the quit went on to another tab
        if (tone_change) {
            const auto until =
                std::chrono::ceil<std::chrono::milliseconds>(*tone_change - services.clock());
            wait = std::clamp(until, std::chrono::milliseconds{0},
                              wait.value_or(std::chrono::milliseconds::max()));
        }
        auto waited = wait ? events.wait(*wait) : events.wait();
        if (!waited) return fail(waited.error());
        if (*waited) {
            dirty = true;
            last_input = services.clock();
            // Input that is already there (a paste typed in by the terminal, a held key) is
            // handled before the next frame, for a few milliseconds at most, so that a frame per
            // character does not set the pace. The click map stays the last frame's, as it was
            // for the event before. A key with nothing behind it is drawn at once: what arrives
            // meanwhile is taken after its frame, without another look first.
            const auto until = std::chrono::steady_clock::now() + input_slice;
            term::Event event = std::move(**waited);
            bool ahead = events.input_waiting();
            for (;;) {
                TypedRun run(events, until);
                Context routing = context(app, services);
                routing.typed_ahead = ahead;
                if (ahead) routing.next_typed = [&run] { return run.next(); };
                route_event(routing, event, hits);
                if (run.error) {
                    waited = std::unexpected(*run.error);
                    break;
                }
                if (run.held) {  // taken from the input already: it is routed whatever the time
                    event = std::move(*run.held);
                    ahead = run.held_ahead;
                    continue;
                }
                if (!ahead || run.dry || app.tabs.empty() || app.tab().close_requested ||
                    std::chrono::steady_clock::now() >= until)
                    break;
                auto more = events.wait(std::chrono::milliseconds{0});
                if (!more) {
                    waited = std::move(more);
                    break;
                }
                if (!*more) break;
                event = std::move(**more);
                ahead = events.input_waiting();
            }
            if (!waited) return fail(waited.error());
        }
        if (const std::optional<int> signal = events.ending_signal())
            return std::unexpected(LoopFailure{.message = {}, .signal = *signal});

        const std::size_t tabs_before = app.tabs.size();
        finish_close(app);
        if (app.tabs.size() != tabs_before) dirty = true;
    }
    return {};
}

}  // namespace quarn::tui
