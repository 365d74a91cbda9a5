/*
 * Saves modified tabs to recovery files when the program has to end, and finds and removes those
 * files later. write_recovery_files does the saving; keep_unsaved wraps it so that no exception
 * escapes, and last_resort calls that on its way to abort. note_recovery_file computes the same
 * name again through recovery_path, so a change to the naming cuts off files written before it.
 * What it finds is stored in the editor's recovery_file, which is what drop_recovery_file deletes.
 */
#include "tui/recovery.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <system_error>

#include "scrivlet/atomic.hpp"
#include "scrivlet/paths.hpp"
#include "term/output.hpp"
#include "tui/services.hpp"

namespace quarn::tui {
namespace {

// 17 characters hold 16 digits and the terminating null. Zero padding keeps the length fixed: 0xab
// gives "00000000000000ab".
[[nodiscard]] std::string hex16(std::uint64_t value) {
    std::array<char, 17> text{};
    (void)std::snprintf(text.data(), text.size(), "%016llx",
                        static_cast<unsigned long long>(value));
    return std::string(text.data());
}

// Cuts at a character boundary, so that the name stays valid UTF-8 when the path's was.
[[nodiscard]] std::string shortened(std::string name, std::size_t most) {
    if (name.size() <= most) return name;
    // The name is longer than `most` here, so name[cut] exists. If a two-byte character sits at
    // bytes 99 and 100 and `most` is 100, the cut moves back to 99 and drops it whole.
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    return name;
}

// The text may be private: the directory is the owner's alone.
[[nodiscard]] bool make_private_dir(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir.parent_path(), error);
    // Made with mode 0700 from the start, while the parents above get default permissions. EEXIST
    // is accepted, so the check below is needed to reject a plain file of that name.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return std::filesystem::is_directory(dir, error);
}

[[nodiscard]] bool write_text(const std::filesystem::path& file, const Editor& editor) {
    const core::PlainText& content = editor.document.content();
    // Passes the text on piece by piece, with no need to join it into one string first. It holds
    // `content` by reference and is used just for the call below.
    const auto walk = [&content](const std::function<bool(std::string_view)>& sink) {
        core::PlainText::for_each_piece(content, sink);
    };
    return scrivlet::write_atomic_pieces(file, walk).has_value();
}

}  // namespace

std::optional<std::filesystem::path> recovery_dir(const scrivlet::Environment& environment) {
    const std::optional<std::filesystem::path> state =
        Services{.environment = environment}.state_dir();
    if (!state) return std::nullopt;
    return *state / "recovery";
}

std::filesystem::path recovery_path(const std::filesystem::path& dir,
                                    const std::filesystem::path& path) {
    // The hash covers the whole path, so a/notes.txt and b/notes.txt get different files although
    // the readable part is the same. That part is empty for a path ending in a slash, hence the
    // "file" below.
    const std::string key = scrivlet::normalised_absolute(path).native();
    const std::string name = shortened(path.filename().native(), 100);
    return dir /
           ((name.empty() ? std::string("file") : name) + "." + hex16(scrivlet::fnv1a_64(key)));
}

std::vector<std::filesystem::path> write_recovery_files(const App& app,
                                                        const scrivlet::Environment& environment) {
    std::vector<std::filesystem::path> written;
    const std::optional<std::filesystem::path> dir = recovery_dir(environment);
    if (!dir) return written;
    bool dir_ready = false;
    // Taken once, so untitled tabs of one run share it and differ by their tab number.
    const auto stamp = std::chrono::system_clock::now().time_since_epoch().count();
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        const Editor& editor = app.tabs[i];
        if (!editor.document.modified()) continue;
        // The directory is made at the first modified tab, so a run with nothing to save creates
        // none. If it cannot be made, no tab can be written and the loop ends.
        if (!dir_ready && !(dir_ready = make_private_dir(*dir))) return written;
        const std::optional<std::filesystem::path>& path = editor.document.path();
        const std::filesystem::path file =
            path ? recovery_path(*dir, *path)
                 : *dir / ("untitled-" + std::to_string(::getpid()) + "-" + std::to_string(stamp) +
                           "-" + std::to_string(i + 1));
        if (write_text(file, editor)) written.push_back(file);
    }
    return written;
}

std::string recovery_report(const std::vector<std::filesystem::path>& files) {
    if (files.empty()) return {};
    std::string report = "quarn: unsaved text kept in:\n";
    for (const std::filesystem::path& file : files) report += "  " + file.string() + "\n";
    return report;
}

void note_recovery_file(Editor& editor, const scrivlet::Environment& environment) {
    const std::optional<std::filesystem::path>& path = editor.document.path();
    if (!path) return;
    const std::optional<std::filesystem::path> dir = recovery_dir(environment);
    if (!dir) return;
    const std::filesystem::path file = recovery_path(*dir, *path);
    std::error_code error;
    const auto kept = std::filesystem::last_write_time(file, error);
    // Usually there is simply no recovery file.
    if (error) return;
    const auto saved = std::filesystem::last_write_time(*path, error);
    // Equal times count as saved. An error here means that the document's own file cannot be
    // dated, for instance because it is gone, and the recovery file is then reported.
    if (!error && saved >= kept) return;  // saved since: the recovery file is older news
    editor.recovery_file = file;
    editor.status = "unsaved text of " + path->string() + " was kept in " + file.string();
}

std::vector<std::filesystem::path> keep_unsaved(const App* app,
                                                const scrivlet::Environment& environment) noexcept {
    if (app == nullptr) return {};
    try {
        return write_recovery_files(*app, environment);
    } catch (...) {
        return {};  // out of memory even for this: nothing more can be done
    }
}

namespace {
LastResort* last_resort_state = nullptr;
}  // namespace

// Keeps the pointer alone, so the state must outlive its registration, and its environment must be
// set because last_resort dereferences it.
void set_last_resort(LastResort* state) { last_resort_state = state; }

void last_resort() {
    static bool entered = false;
    if (!entered && last_resort_state != nullptr) {
        // Set before any work, so that a failure in the steps below that leads back here goes
        // straight to abort.
        entered = true;
        LastResort& state = *last_resort_state;
        // The text is saved first, before anything else can fail. The terminal is restored before
        // the messages, so that they are written to the normal screen.
        const std::vector<std::filesystem::path> kept = keep_unsaved(state.app, *state.environment);
        try {
            if (state.restore_terminal) state.restore_terminal();
            (void)term::write_all(STDERR_FILENO, "quarn: fatal error\n");
            (void)term::write_all(STDERR_FILENO, recovery_report(kept));
        } catch (...) {
            // Nothing is left to try: the abort below ends it.
        }
    }
    std::abort();
}

void drop_recovery_file(Editor& editor) {
    if (!editor.recovery_file) return;
    std::error_code error;
    std::filesystem::remove(*editor.recovery_file, error);  // gone already is as good
    // Forgotten even if the removal failed, so a second call does nothing.
    editor.recovery_file.reset();
}

}  // namespace quarn::tui
