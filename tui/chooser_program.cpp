/*
 * Gets one path from a desktop dialog by running it as a child process and reading its standard
 * output to the end. Two program names are tried in turn: the name is resolved against PATH,
 * arguments are built in that program's own syntax, then the child is started, drained and waited
 * for. A program that is absent or cannot be run passes the turn on; one that ran settles the
 * answer, whatever it was.
 */
#include "tui/chooser_program.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace quarn::tui {
namespace {

// The program's path, looked up on PATH as the shell would; nothing when it is not there.
[[nodiscard]] std::optional<std::string> find_program(std::string_view name,
                                                      const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    std::string_view rest = *path;
    while (true) {
        const std::size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        // An empty entry, as in "/bin::/usr/bin" or after a trailing colon, means the current
        // directory; without this line the candidate would become "/zenity" at the root.
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + std::string(name);
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

[[nodiscard]] std::vector<std::string> arguments(std::string_view program, ChooserMode mode,
                                                 const std::filesystem::path& start) {
    // A trailing slash makes zenity open the directory rather than pick a file named like it.
    std::string directory = start.empty() ? "./" : start.string();
    if (!directory.ends_with('/')) directory += '/';
    if (program == "zenity") {
        std::vector<std::string> args{"zenity", "--file-selection", "--filename=" + directory};
        // Goes in after the first two elements, so Save yields zenity, --file-selection, --save,
        // --filename=…, while Open leaves the three as built.
        if (mode == ChooserMode::Save) args.insert(args.begin() + 2, "--save");
        return args;
    }
    return {"kdialog", mode == ChooserMode::Open ? "--getopenfilename" : "--getsavefilename",
            directory};
}

struct Ran {
    int status = 0;
    std::string output;
};

[[nodiscard]] std::expected<Ran, std::error_code> run(const std::string& program,
                                                      const std::vector<std::string>& args) {
    int pipe_fds[2];
    // Both ends close on exec. The dup2 below makes a copy without that flag, so standard output
    // is the only end of the pipe the started program holds.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return std::unexpected(std::error_code(errno, std::system_category()));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must stay unchanged until the spawn call
    // has returned.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent must also drop its write end before it reads: while that stays open, read never
    // reports the end of the output and the loop below would hang.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    // posix_spawn returns the error number instead of setting errno, hence `spawned` in the error
    // code.
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        return std::unexpected(std::error_code(spawned, std::system_category()));
    }
    Ran ran;
    char buffer[4096];
    // Drained before waitpid: a child that filled the pipe would block in its write and never exit
    // while the parent waited for it.
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        ran.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    while (::waitpid(pid, &ran.status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(std::error_code(errno, std::system_category()));
    }
    return ran;
}

}  // namespace

std::expected<std::optional<std::filesystem::path>, std::error_code> ChooserProgram::choose(
    ChooserMode mode, const std::filesystem::path& start) {
    const std::optional<std::string> path = environment_.variable("PATH");
    // What the caller gets when neither name is on PATH; a failed run replaces it, so the latest
    // such failure is reported.
    std::error_code last = std::make_error_code(std::errc::no_such_file_or_directory);
    for (const std::string_view name : {"zenity", "kdialog"}) {
        const std::optional<std::string> program = find_program(name, path);
        if (!program) continue;
        std::expected<Ran, std::error_code> ran = run(*program, arguments(name, mode, start));
        if (!ran) {
            last = ran.error();
            continue;
        }
        // A cancelled dialog must not be followed by the second program's, so a non-zero exit or a
        // death by signal ends the search here.
        if (!WIFEXITED(ran->status) || WEXITSTATUS(ran->status) != 0) return std::nullopt;
        std::string chosen = std::move(ran->output);
        // One path and its line feed; a file name that itself ends in a line feed cannot come
        // through this way.
        if (chosen.ends_with('\n')) chosen.pop_back();
        if (chosen.empty()) return std::nullopt;
        return std::filesystem::path(chosen);
    }
    return std::unexpected(last);
}

}  // namespace quarn::tui
