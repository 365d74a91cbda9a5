#pragma once
// A private X server for tests that need a display, and small helpers to run the programs that
// talk to it. The server picks a free display number itself (Xvfb -displayfd), so tests running
// side by side never collide; it is killed and reaped when its owner drops it, and the X clients
// left serving a selection end with it.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::testing {

class XServer {
    struct Key {
        explicit Key() = default;
    };

public:
    // The reason when Xvfb is missing or does not come up in time: the caller skips.
    [[nodiscard]] static std::expected<std::unique_ptr<XServer>, std::string> start();

    XServer(Key, pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer();

    // ":N".
    [[nodiscard]] const std::string& display() const { return display_; }

private:
    pid_t pid_;
    std::string display_;
};

struct ProgramRun {
    int exit_code = -1;  // 128 + signal number when killed
    std::string out;
};

// Runs `argv` (argv[0] an absolute path) with exactly `environment` ("NAME=value"), `input` on its
// standard input and its standard output captured when `capture` (else thrown away, for programs
// that leave a child holding it, as xclip -in does). Killed once `timeout` has passed.
[[nodiscard]] std::expected<ProgramRun, std::string> run_program(
    const std::vector<std::string>& argv, const std::vector<std::string>& environment,
    std::string_view input, bool capture,
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A program left running (a clipboard owner, say): killed and reaped when dropped, whatever
// state it is in.
class BackgroundProgram {
    struct Key {
        explicit Key() = default;
    };

public:
    [[nodiscard]] static std::expected<std::unique_ptr<BackgroundProgram>, std::string> start(
        const std::vector<std::string>& argv, const std::vector<std::string>& environment,
        std::string_view input);

    BackgroundProgram(Key, pid_t pid) : pid_(pid) {}
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;
    ~BackgroundProgram();

    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

}  // namespace quarn::testing
