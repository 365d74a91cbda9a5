// Entry point: takes over the terminal, builds one tab per argument and runs the main loop until
// the last tab is closed, then gives the terminal back. Every failure of the terminal itself ends
// the program with one line on standard error and status 1. SIGHUP, SIGTERM, SIGINT and SIGQUIT
// end it with status 128 + the signal's number, an escaping exception or std::terminate with
// status 1 or an abort; on all of these ways out the unsaved text of every modified tab is kept
// in recovery files (recovery.hpp), listed on standard error once the terminal is back. The
// terminal is restored on every exit after a successful set-up because the locals are dropped in
// reverse order: the App, the services, the event source, the toolkit terminal (which shows the
// cursor again), then the guard. This is the one place that reads the process environment.

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/event_source.hpp"
#include "term/guard.hpp"
#include "term/output.hpp"
#include "toolkit/terminal.hpp"
#include "tui/app.hpp"
#include "tui/context.hpp"
#include "tui/heap.hpp"
#include "tui/main_loop.hpp"
#include "tui/recovery.hpp"
#include "tui/services.hpp"

namespace {

using namespace quarn;

void fatal(std::string_view message) {
    (void)term::write_all(STDERR_FILENO, message);  // nowhere left to report a failure
}

[[nodiscard]] int run(const std::vector<std::filesystem::path>& paths) {
    tui::grow_heap_ahead();
    auto guard = term::setup_terminal(STDIN_FILENO, STDOUT_FILENO);
    if (!guard) {
        fatal("failed to initialise terminal\n");
        return 1;
    }
    auto created =
        toolkit::Terminal::create(std::make_unique<term::TerminalBackend>(STDOUT_FILENO));
    if (!created) {
        fatal("failed to initialise terminal backend\n");
        return 1;
    }
    std::optional<toolkit::Terminal> terminal(std::move(*created));
    auto events = term::EventSource::create(STDIN_FILENO);
    if (!events) {
        fatal("failed to poll events: " + events.error().message() + "\n");
        return 1;
    }
    // Clipboard sequences go out between frames, straight after the command that copied.
    tui::Services services = tui::Services::from_process([](std::string_view bytes) {
        (void)term::write_all(STDOUT_FILENO, bytes);  // a clipboard left unset is no failure
    });
    tui::LastResort here{.environment = &services.environment, .restore_terminal = [&guard] {
                             (void)term::write_all(STDOUT_FILENO,
                                                   "\x1b[?25h");  // as the toolkit would
                             guard->release();
                         }};
    tui::set_last_resort(&here);
    std::optional<tui::App> app;
    int status = 0;
    std::string message;
    try {
        app.emplace(tui::App::create(paths, services));
        here.app = &*app;
        tui::Context start = tui::context(*app, services);
        tui::apply_options(start);
        if (auto ran = tui::run_loop(*app, services, *terminal, *events, STDOUT_FILENO); !ran) {
            status = ran.error().signal != 0 ? 128 + ran.error().signal : 1;
            if (ran.error().signal == 0) message = ran.error().message + "\n";
        }
    } catch (const std::exception& error) {
        // std::bad_alloc among them: the terminal and the unsaved text come first.
        status = 1;
        message = std::string("quarn: fatal error: ") + error.what() + "\n";
    } catch (...) {
        status = 1;
        message = "quarn: fatal error\n";
    }
    // Ended by a signal or a failure: the unsaved text is kept before anything else, the fatal
    // message goes out while the alternate screen is still up, and the list of kept files after
    // the terminal is back, where the user can read it.
    std::vector<std::filesystem::path> kept;
    if (status != 0) kept = tui::keep_unsaved(app ? &*app : nullptr, services.environment);
    if (!message.empty()) fatal(message);
    tui::set_last_resort(nullptr);
    terminal.reset();
    guard->release();
    fatal(tui::recovery_report(kept));
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::set_terminate(quarn::tui::last_resort);
    // A closed standard output must surface as a failed draw with its message, not kill the
    // process before the terminal is restored.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i < argc; ++i) paths.emplace_back(argv[i]);
    return run(paths);
}
