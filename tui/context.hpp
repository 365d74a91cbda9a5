#pragma once
// What every command and every layer is handed: the application (tabs, closed tabs, options,
// menu), the services it reaches outside itself, and the time the event arrived. The current tab
// is `tab()`; a command that needs more than the tab reaches it from here.

#include <chrono>
#include <functional>
#include <optional>

#include "tui/app.hpp"
#include "tui/services.hpp"

namespace quarn::tui {

struct Context {
    App& app;
    Services& services;
    Clock::time_point now;
    // More input was already waiting behind this event: it was typed ahead of the screen (a
    // terminal types a paste in this way), so it may not act on a popup the user has not seen.
    bool typed_ahead = false;
    // With typed_ahead, where the input stands behind the event: the next character typed ahead
    // right behind it, taken from the input, while there is a plain one with more input behind
    // it; anything else is left for the loop to route. The text inserts such a run in one go.
    std::function<std::optional<char32_t>()> next_typed;

    // Requires: the application has a tab.
    [[nodiscard]] Editor& tab() const { return app.tab(); }
};

// A context at the services' current time.
[[nodiscard]] inline Context context(App& app, Services& services) {
    return Context{app, services, services.clock(), false, {}};
}

}  // namespace quarn::tui
