#pragma once
// The application's life after the terminal is set up: one pass draws a frame, advances a
// pending quit and routes at most one terminal event, until no tab is left. The only place the
// loop blocks is the event wait, which lasts until an event, a change on disk or the end of
// something timed (an overlay's tone, work left for idle time): a program left alone costs no
// processor time.

#include <chrono>
#include <string>

#include "term/event.hpp"
#include "term/event_source.hpp"
#include "toolkit/terminal.hpp"
#include "tui/app.hpp"
#include "tui/context.hpp"
#include "tui/screen.hpp"
#include "tui/services.hpp"

namespace quarn::tui {

// Hands one event to the layers, top down (layers.hpp). `hits` is the click map of the last frame.
// Answering a question of the current tab without closing it (cancel) stops quitting.
void route_event(Context& context, const term::Event& event, const Hits& hits);

// A fatal failure of the terminal: the line for standard error (without the line feed). Or the
// end the user asked for from outside: `signal` is then the ending signal caught (SIGHUP,
// SIGTERM, SIGINT, SIGQUIT) and the message is empty.
struct LoopFailure {
    std::string message;
    int signal = 0;
};

// Runs passes until the last tab is gone. Writes the window title to `title_fd` when it changes.
[[nodiscard]] std::expected<void, LoopFailure> run_loop(App& app, Services& services,
                                                        toolkit::Terminal& terminal,
                                                        term::EventSource& events, int title_fd);

}  // namespace quarn::tui
