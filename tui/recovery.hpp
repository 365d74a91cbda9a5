#pragma once
// Recovery files: when the program is ended from outside (a signal, the terminal closing) or by a
// fatal failure, every tab with unsaved changes is written, exactly as it stands, to a file of
// its own under "<state dir>/recovery". A file's recovery name comes from its path, so that
// opening the path later finds it; an untitled tab gets a name of its own. Nothing is ever
// applied by itself: opening a path whose recovery file is newer than the file only says so in
// the status row, and a clean save or a discard of that document then removes the recovery file.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scrivlet/backups.hpp"
#include "tui/app.hpp"
#include "tui/editor.hpp"

namespace quarn::tui {

// "<state dir>/recovery", or nothing without a state directory.
[[nodiscard]] std::optional<std::filesystem::path> recovery_dir(
    const scrivlet::Environment& environment);

// The recovery file of a document at `path`: "<final name, at most 100 bytes>.<16 hex digits of
// the FNV-1a hash of the normalised absolute path>" in `dir`.
[[nodiscard]] std::filesystem::path recovery_path(const std::filesystem::path& dir,
                                                  const std::filesystem::path& path);

// Writes every modified tab of `app` (closed tabs are not kept: closing discarded them), each
// atomically and from the text's own pieces, and returns the files written. An untitled tab's
// file is "untitled-<process id>-<time>-<tab number>". Failures skip that tab: there is nobody
// to tell but standard error, which gets the list.
[[nodiscard]] std::vector<std::filesystem::path> write_recovery_files(
    const App& app, const scrivlet::Environment& environment);

// The lines for standard error naming the files written; empty when there are none.
[[nodiscard]] std::string recovery_report(const std::vector<std::filesystem::path>& files);

// Looks for a recovery file of the editor's path that is newer than the file (or whose file is
// gone): when there is one, remembers it in the editor and says so in its status. Call it when a
// tab opens a path.
void note_recovery_file(Editor& editor, const scrivlet::Environment& environment);

// After a clean save or a discard: the remembered recovery file has served its purpose.
void drop_recovery_file(Editor& editor);

// write_recovery_files for the ways out of failures: never throws (out of memory even for this
// gives no files); no application yet gives none.
[[nodiscard]] std::vector<std::filesystem::path> keep_unsaved(
    const App* app, const scrivlet::Environment& environment) noexcept;

// What the last-resort exit needs of the running program: std::terminate can come from
// anywhere, with no way back to main's locals. main registers it while the editor runs.
struct LastResort {
    const App* app = nullptr;  // null until the tabs exist
    const scrivlet::Environment* environment = nullptr;
    std::function<void()> restore_terminal;
};

// Registers the state last_resort() uses; nullptr clears it.
void set_last_resort(LastResort* state);

// A std::terminate handler: keeps the unsaved text, restores the terminal, writes "quarn: fatal
// error" and the list of recovery files to standard error, and aborts. Runs once.
[[noreturn]] void last_resort();

}  // namespace quarn::tui
