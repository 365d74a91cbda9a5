/*
 * Builds the services of the running program and derives its directories. Each directory is worked
 * out from the stored environment when asked for, so replacing that environment moves them all.
 */
#include "tui/services.hpp"

#include "tui/chooser_program.hpp"
#include "tui/system_clipboard.hpp"

namespace quarn::tui {
namespace {

[[nodiscard]] std::optional<std::filesystem::path> xdg_dir(const scrivlet::Environment& env,
                                                           const char* variable,
                                                           const char* under_home) {
    // An empty or relative value is passed over as if unset: "conf" falls back to the home
    // directory, while "/conf" gives "/conf/quarn".
    if (std::optional<std::string> value = env.variable(variable)) {
        std::filesystem::path base(*value);
        if (base.is_absolute()) return base / "quarn";
    }
    std::optional<std::filesystem::path> home = scrivlet::home_directory(env);
    if (!home) return std::nullopt;
    return *home / under_home / "quarn";
}

}  // namespace

Services Services::from_process(TerminalWriter terminal) {
    Services services{.environment = scrivlet::process_environment()};
    // The environment must be in place first, as the clipboard and the chooser are both built from
    // it.
    services.clipboard = open_system_clipboard(services.environment, std::move(terminal));
    services.chooser = std::make_unique<ChooserProgram>(services.environment);
    return services;
}

std::optional<std::filesystem::path> Services::config_dir() const {
    return xdg_dir(environment, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> Services::state_dir() const {
    return xdg_dir(environment, "XDG_STATE_HOME", ".local/state");
}

std::filesystem::path Services::cache_root() const { return scrivlet::cache_root(environment); }

}  // namespace quarn::tui
