/*
 * Runs a program on a pseudo-terminal and mirrors its screen in libvterm, so that a test can type,
 * wait and inspect. No thread runs in the background: output is taken in only while a call such as
 * send, update or a wait is active. read_available passes each chunk to the raw log and to
 * libvterm, whose callbacks report cursor, title and replies to the session. The end of the
 * terminal (eof_) and the end of the process (exit_code_) are tracked separately, as either can
 * come first. run_without_terminal uses pipes instead and shares only the child setup.
 */
#include "testing/pty_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ostream>

namespace quarn::testing {
namespace {

using Clock = std::chrono::steady_clock;

// argv and envp for execve, built before fork: the child may only make async-signal-safe calls.
class CStrings {
public:
    // The pointers are taken after the strings have moved into the member, because a short string
    // keeps its characters inside the object and a later move would leave its pointer stale. The
    // null at the end is what execve looks for to find the end of the array.
    explicit CStrings(std::vector<std::string> strings) : strings_(std::move(strings)) {
        for (std::string& s : strings_) pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    char** get() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

// Picks the shortest form for the code point: U+250C falls in the three-byte branch and gives E2
// 94 8C.
void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Rounded up, so that 0.3 ms left gives 1 rather than 0, which would turn the last poll into a
// busy loop. The cap of 1000 means a poll can return before the deadline, so callers loop and
// check the clock themselves.
[[nodiscard]] int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long>(left, 1000));
}

// Follows the shell's convention: a program killed by SIGKILL (9) gives 137. A program that itself
// exits with 137 looks the same.
[[nodiscard]] int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// A pidfd becomes readable when the process ends, which lets poll wait for the exit alongside
// other descriptors. The result is -1 when the kernel refuses, and callers then fall back to
// polling every 10 ms.
[[nodiscard]] int open_pidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// In the child between fork and exec: a clean signal state and no descriptors but 0, 1 and 2.
void prepare_child() {
    // The signal mask and ignored signals survive execve, so without this the program would
    // inherit whatever the test runner had blocked or ignored.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGWINCH}) signal(sig, SIG_DFL);
    ::syscall(SYS_close_range, 3U, ~0U, 0U);
}

[[noreturn]] void exec_or_die(const char* binary, char** argv, char** envp) {
    ::execve(binary, argv, envp);
    // In a session standard error is the terminal, so this line shows up in the screen dump of the
    // wait that fails. The size less one leaves out the closing null.
    const char message[] = "pty harness: cannot execute the program\n";
    (void)!::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(127);
}

// The kind has to be settled before the conversion below, which overwrites the colour in place
// with its RGB value. Taking the colour by value keeps the caller's cell unchanged. The RGB fields
// are filled for default and indexed colours too.
Colour colour_of(const VTermScreen* screen, VTermColor colour, bool foreground) {
    Colour out;
    const int default_flag = foreground ? VTERM_COLOR_DEFAULT_FG : VTERM_COLOR_DEFAULT_BG;
    if ((colour.type & default_flag) != 0) {
        out.kind = ColourKind::Default;
    } else if (VTERM_COLOR_IS_INDEXED(&colour)) {
        out.kind = ColourKind::Indexed;
        out.index = colour.indexed.idx;
    } else {
        out.kind = ColourKind::Rgb;
    }
    vterm_screen_convert_color_to_rgb(screen, &colour);
    out.red = colour.rgb.red;
    out.green = colour.rgb.green;
    out.blue = colour.rgb.blue;
    return out;
}

// Returning 1 tells libvterm that the event was handled.
int on_movecursor(VTermPos pos, VTermPos, int, void* user) {
    static_cast<PtySession*>(user)->on_cursor(pos.row, pos.col);
    return 1;
}

int on_settermprop(VTermProp prop, VTermValue* value, void* user) {
    auto* session = static_cast<PtySession*>(user);
    switch (prop) {
        case VTERM_PROP_CURSORVISIBLE:
            session->on_cursor_visible(value->boolean != 0);
            return 1;
        case VTERM_PROP_TITLE:
            session->on_title(value->string != nullptr ? value->string : "");
            return 1;
        default:  // libvterm's enum: the other properties don't matter to tests
            return 0;
    }
}

// libvterm calls this from inside vterm_input_write when the program's output asks the terminal
// something, such as the cursor position. A program that waits for the answer would hang if it
// were not sent back.
void on_output(const char* bytes, std::size_t length, void* user) {
    static_cast<PtySession*>(user)->on_reply(std::string_view(bytes, length));
}

// Kept at namespace scope because libvterm stores the pointer, not a copy. Damage and scrolling
// need no callback, since cells are read from the screen on demand.
constexpr VTermScreenCallbacks screen_callbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = on_movecursor,
    .settermprop = on_settermprop,
    .bell = nullptr,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};

}  // namespace

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages. The int{}
// conversions make byte-sized values print as numbers, not characters.
void PrintTo(const Colour& colour, std::ostream* out) {
    switch (colour.kind) {
        case ColourKind::Default:
            *out << "default";
            return;
        case ColourKind::Indexed:
            *out << "index " << int{colour.index};
            return;
        case ColourKind::Rgb:
            *out << "rgb(" << int{colour.red} << "," << int{colour.green} << "," << int{colour.blue}
                 << ")";
            return;
    }
}

std::expected<std::unique_ptr<PtySession>, std::string> PtySession::start(SessionOptions options) {
    // A caller that passes its own sandbox can start several sessions over the same files;
    // otherwise each session gets a new one.
    if (!options.sandbox) {
        auto sandbox = Sandbox::create();
        if (!sandbox) return std::unexpected(sandbox.error());
        options.sandbox = std::move(*sandbox);
    }
    // On the heap before any callback is registered, because libvterm is given the session's raw
    // address and that must stay the same when ownership moves to the caller.
    auto session = std::make_unique<PtySession>(Key{});
    session->sandbox_ = options.sandbox;
    session->columns_ = options.columns;
    session->rows_ = options.rows;
    session->vterm_ = vterm_new(options.rows, options.columns);
    vterm_set_utf8(session->vterm_, 1);
    vterm_output_set_callback(session->vterm_, on_output, session.get());
    session->screen_ = vterm_obtain_screen(session->vterm_);
    vterm_screen_set_callbacks(session->screen_, &screen_callbacks, session.get());
    vterm_screen_enable_altscreen(session->screen_, 1);
    vterm_screen_reset(session->screen_, 1);

    // All strings the child needs are made here, before the fork, so that the child allocates
    // nothing. The path of the binary serves as argv[0].
    std::vector<std::string> arguments{options.binary.string()};
    arguments.insert(arguments.end(), options.args.begin(), options.args.end());
    CStrings argv(std::move(arguments));
    CStrings envp(options.sandbox->environment(options.environment));
    const std::string binary = options.binary.string();
    const std::string directory = options.working_directory.empty()
                                      ? options.sandbox->work().string()
                                      : options.working_directory.string();
    // Set as part of the fork, so that the program's first size query already agrees with the
    // emulator.
    winsize size{};
    size.ws_row = options.rows;
    size.ws_col = options.columns;

    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return std::unexpected(std::string("forkpty: ") + std::strerror(errno));
    if (pid == 0) {
        prepare_child();
        // 126 means the directory could not be entered, as opposed to 127 when the program could
        // not be executed.
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        exec_or_die(binary.c_str(), argv.get(), envp.get());
    }
    // Stored before anything else can fail: on an error return below, the destructor then kills
    // and reaps the child and closes the master side.
    session->pid_ = pid;
    session->master_ = master;
    (void)::fcntl(master, F_SETFD, FD_CLOEXEC);  // later sessions' children must not hold it
    // read_available reads until EAGAIN, so on a blocking descriptor it would hang as soon as the
    // program fell silent.
    if (::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0)
        return std::unexpected(std::string("fcntl: ") + std::strerror(errno));
    session->pidfd_ = open_pidfd(pid);
    return session;
}

PtySession::~PtySession() {
    // Once the program has been reaped its pid may belong to another process, so the kill is
    // limited to one not yet collected. The wait after it leaves no zombie behind.
    if (pid_ > 0 && !exit_code_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        (void)::waitpid(pid_, &status, 0);
    }
    if (pidfd_ >= 0) ::close(pidfd_);
    if (master_ >= 0) ::close(master_);
    if (vterm_ != nullptr) vterm_free(vterm_);
}

void PtySession::on_cursor(int row, int column) {
    cursor_.row = row;
    cursor_.column = column;
}

void PtySession::send(std::string_view bytes) {
    // One deadline covers the whole call and is looked at only when a write makes no progress, so
    // a long input that keeps being accepted is not cut off.
    const Clock::time_point deadline = Clock::now() + default_wait;
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            ADD_FAILURE() << "cannot send to the program: " << std::strerror(errno);
            return;
        }
        if (Clock::now() >= deadline) {
            ADD_FAILURE() << "the program does not read its input\n" << dump();
            return;
        }
        // The input queue is full; the program may be blocked writing to us, so read meanwhile.
        pollfd fd{master_, POLLIN | POLLOUT, 0};
        (void)::poll(&fd, 1, remaining_ms(deadline));
        read_available();
    }
}

// Unlike send, this reports how much was accepted and adds no test failure, which suits a program
// that may stop reading or end midway. The count covers bytes taken by the terminal, not bytes the
// program has read.
std::size_t PtySession::send_some(std::string_view bytes, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    std::size_t written = 0;
    while (written < bytes.size() && !eof_) {
        const ssize_t n = ::write(master_, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if ((n < 0 && errno != EAGAIN) || Clock::now() >= deadline) break;
        pollfd fd{master_, POLLIN | POLLOUT, 0};
        (void)::poll(&fd, 1, remaining_ms(deadline));
        read_available();
    }
    read_available();
    return written;
}

void PtySession::update() {
    // Reaped first: what the program wrote before it ended is then certainly readable below.
    reap(WNOHANG);
    read_available();
}

void PtySession::read_available() {
    std::array<char, 65536> buffer{};
    while (!eof_) {
        const ssize_t n = ::read(master_, buffer.data(), buffer.size());
        if (n > 0) {
            const std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
            // The raw bytes are kept beside the parsed screen because escape sequences leave no
            // text there; wait_for_output searches this log.
            output_ += chunk;
            vterm_input_write(vterm_, chunk.data(), chunk.size());
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Nothing more for now, but the terminal is still open, so eof_ stays false.
        if (n < 0 && errno == EAGAIN) break;
        eof_ = true;  // EIO: the last holder of the terminal's other side has closed it
    }
    // Replies are sent after the loop, once the chunks that caused them have been parsed.
    flush_replies();
}

void PtySession::flush_replies() {
    while (!replies_.empty() && !eof_) {
        const ssize_t n = ::write(master_, replies_.data(), replies_.size());
        if (n <= 0) return;  // the program is not reading; the answer waits for the next read
        // After a partial write the unsent tail moves to the front, so replies go out in order and
        // none is repeated.
        replies_.erase(0, static_cast<std::size_t>(n));
    }
}

void PtySession::reap(int options) {
    // A pid can be collected only once, so later calls keep the first status. With WNOHANG a
    // program that is still running leaves exit_code_ empty.
    if (exit_code_ || pid_ <= 0) return;
    int status = 0;
    if (::waitpid(pid_, &status, options) == pid_) exit_code_ = decode_status(status);
}

// Sleeps until there is output, the process ends or wait_ms has passed, then takes in whatever
// happened. A descriptor is left out once its end has been seen; a closed one would make every
// poll return at once and the waiting loops spin.
void PtySession::pump(int wait_ms) {
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    if (!eof_) fds[count++] = pollfd{master_, POLLIN, 0};
    if (!exit_code_ && pidfd_ >= 0) fds[count++] = pollfd{pidfd_, POLLIN, 0};
    // Without a pidfd an ended program that left the terminal open is noticed by a short poll.
    if (!exit_code_ && pidfd_ < 0) wait_ms = std::min(wait_ms, 10);
    (void)::poll(fds.data(), count, wait_ms);
    update();
}

::testing::AssertionResult PtySession::wait_until(const std::function<bool()>& done,
                                                  std::string_view what,
                                                  std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        update();
        // Tested before the deadline, so the condition is checked at least once even with a
        // timeout of zero, and output that arrived with the program's end still counts.
        if (done()) return ::testing::AssertionSuccess();
        // With the terminal closed and the program reaped the screen can no longer change, so the
        // wait fails at once instead of using up its timeout.
        if (Clock::now() >= deadline || (eof_ && exit_code_)) return timed_out(what, timeout);
        pump(remaining_ms(deadline));
    }
}

::testing::AssertionResult PtySession::wait_for_text(std::string_view text,
                                                     std::chrono::milliseconds timeout) {
    // Each row is searched on its own, so text that wraps onto the next row is not found.
    return wait_until(
        [&] {
            for (int r = 0; r < rows_; ++r)
                if (row(r).find(text) != std::string::npos) return true;
            return false;
        },
        "the text \"" + std::string(text) + "\" on the screen", timeout);
}

::testing::AssertionResult PtySession::wait_for_row(int row_index, std::string_view text,
                                                    std::chrono::milliseconds timeout) {
    // The whole row must match. Since row() strips trailing blanks, expected text that ends in a
    // space can never match.
    return wait_until([&] { return row(row_index) == text; },
                      "row " + std::to_string(row_index) + " reading \"" + std::string(text) + "\"",
                      timeout);
}

::testing::AssertionResult PtySession::wait_for_output(std::string_view bytes, std::size_t from,
                                                       std::chrono::milliseconds timeout) {
    // Searching from an offset keeps a test from matching bytes printed before the action it is
    // checking. The search covers raw output, escape sequences included.
    return wait_until(
        [&] { return output_.size() >= from && output_.find(bytes, from) != std::string::npos; },
        "output bytes " + ::testing::PrintToString(std::string(bytes)), timeout);
}

::testing::AssertionResult PtySession::wait_for_exit(std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        update();
        // Both are required: the exit status alone could come while output is still unread. A
        // child of the program that keeps the terminal open therefore holds up the wait until the
        // timeout.
        if (exit_code_ && eof_) return ::testing::AssertionSuccess();
        if (Clock::now() >= deadline) return timed_out("the end of the program", timeout);
        pump(remaining_ms(deadline));
    }
}

::testing::AssertionResult PtySession::timed_out(std::string_view what,
                                                 std::chrono::milliseconds timeout) const {
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "waited " << timeout.count() << " ms for " << what << "; ";
    // wait_until also comes here early when the program has ended, so the message says which of
    // the two happened.
    if (exit_code_)
        failure << "the program ended with status " << *exit_code_;
    else
        failure << "the program is still running";
    return failure << "\n" << dump();
}

std::string PtySession::row(int row_index) const {
    std::string text;
    VTermScreenCell cell{};
    for (int column = 0; column < columns_; ++column) {
        vterm_screen_get_cell(screen_, VTermPos{row_index, column}, &cell);
        // A cell that was never written counts as a space, which keeps later text in its column.
        if (cell.chars[0] == 0) {
            text += ' ';
            continue;
        }
        // Adding a space for it would split text after a wide character. As a result, an offset in
        // the returned string is not always a column.
        if (cell.chars[0] == static_cast<std::uint32_t>(-1)) continue;  // right half of a wide one
        // A cell holds a base character and then any combining marks, ended by a zero unless the
        // array is full.
        for (std::uint32_t c : cell.chars) {
            if (c == 0) break;
            append_utf8(text, c);
        }
    }
    // On a blank row nothing is found and npos + 1 wraps to 0, so the whole string is erased and
    // the row reads as empty.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::vector<std::string> PtySession::screen() const {
    std::vector<std::string> rows;
    for (int r = 0; r < rows_; ++r) rows.push_back(row(r));
    return rows;
}

std::string PtySession::dump() const {
    std::string out = "screen " + std::to_string(columns_) + "x" + std::to_string(rows_) +
                      ", cursor at row " + std::to_string(cursor_.row) + " column " +
                      std::to_string(cursor_.column) + (cursor_.visible ? "" : " (hidden)") +
                      ", title \"" + title_ + "\"\n";
    for (int r = 0; r < rows_; ++r) {
        // Numbers are padded to three places so that the rows line up: row 7 starts with "  7|".
        const std::string number = std::to_string(r);
        out += std::string(number.size() < 3 ? 3 - number.size() : 0, ' ') + number + "|" + row(r) +
               "\n";
    }
    return out;
}

Cell PtySession::cell(int row_index, int column) const {
    VTermScreenCell raw{};
    vterm_screen_get_cell(screen_, VTermPos{row_index, column}, &raw);
    Cell out;
    if (raw.chars[0] == 0) {
        out.text = " ";
    } else {
        for (std::uint32_t c : raw.chars) {
            // The right half of a wide character stops here at once and so has empty text, which
            // tells it apart from a blank cell with its single space.
            if (c == 0 || c == static_cast<std::uint32_t>(-1)) break;
            append_utf8(out.text, c);
        }
    }
    out.fg = colour_of(screen_, raw.fg, true);
    out.bg = colour_of(screen_, raw.bg, false);
    // Reported as a flag of its own: the two colours above are not swapped for a reversed cell.
    out.reverse = raw.attrs.reverse != 0;
    out.bold = raw.attrs.bold != 0;
    out.italic = raw.attrs.italic != 0;
    out.underline = raw.attrs.underline != 0;
    return out;
}

void PtySession::resize(std::uint16_t columns, std::uint16_t rows) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;
    // Setting the size on the master side makes the kernel send SIGWINCH to the terminal's
    // foreground process group.
    if (::ioctl(master_, TIOCSWINSZ, &size) != 0)
        ADD_FAILURE() << "TIOCSWINSZ: " << std::strerror(errno);
    // The emulator and the stored size change right away, while the program redraws in its own
    // time, so a test should wait for the new content before it looks at cells.
    vterm_set_size(vterm_, rows, columns);
    columns_ = columns;
    rows_ = rows;
}

std::expected<ProcessResult, std::string> run_without_terminal(
    const std::filesystem::path& binary, const std::vector<std::string>& args,
    const Sandbox& sandbox, const std::filesystem::path& stdin_path,
    std::chrono::milliseconds timeout) {
    // Close-on-exec keeps these ends out of programs started elsewhere in the test; a stray copy
    // of a write end would hold the pipe open and delay its end. dup2 clears the flag on the
    // copies the child uses.
    std::array<int, 2> out_pipe{};
    std::array<int, 2> err_pipe{};
    if (::pipe2(out_pipe.data(), O_CLOEXEC) != 0) return std::unexpected("pipe failed");
    if (::pipe2(err_pipe.data(), O_CLOEXEC) != 0) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return std::unexpected("pipe failed");
    }
    std::vector<std::string> arguments{binary.string()};
    arguments.insert(arguments.end(), args.begin(), args.end());
    CStrings argv(std::move(arguments));
    CStrings envp(sandbox.environment({}));
    const std::string binary_path = binary.string();
    const std::string input = stdin_path.string();
    const std::string directory = sandbox.work().string();

    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        ::setsid();  // no controlling terminal: the program must not find one anywhere
        const int in = ::open(input.c_str(), O_RDONLY);
        if (in < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out_pipe[1], STDOUT_FILENO) < 0 ||
            ::dup2(err_pipe[1], STDERR_FILENO) < 0 || ::chdir(directory.c_str()) != 0)
            ::_exit(126);
        // Has to follow the dup2 calls, because it closes every descriptor above 2, the original
        // pipe ends among them.
        prepare_child();
        exec_or_die(binary_path.c_str(), argv.get(), envp.get());
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    ProcessResult result;
    const Clock::time_point deadline = Clock::now() + timeout;
    // Both pipes are drained together: if they were read one after the other, a program that
    // filled the second would block and the first would never end.
    std::array<pollfd, 2> fds{pollfd{out_pipe[0], POLLIN, 0}, pollfd{err_pipe[0], POLLIN, 0}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    bool timed_out = false;
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (Clock::now() >= deadline) {
            timed_out = true;
            break;
        }
        if (::poll(fds.data(), fds.size(), remaining_ms(deadline)) < 0 && errno != EINTR) break;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // A hang-up is reported although only POLLIN was asked for, so a closed pipe still
            // gets the read that returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            std::array<char, 4096> buffer{};
            const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (n > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the entry can stay in place; the loop ends
                // when both are -1.
                fds[i].fd = -1;
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    // Both pipes are closed, so the program has normally ended or is about to.
    int status = 0;
    const int pidfd = open_pidfd(pid);
    // A program can close its output and go on running, so its exit is awaited under the same
    // deadline. If that has already passed, the loop is skipped and the program is killed below.
    while (!timed_out && ::waitpid(pid, &status, WNOHANG) != pid) {
        if (Clock::now() >= deadline) {
            timed_out = true;
            break;
        }
        pollfd exit_fd{pidfd, POLLIN, 0};
        (void)::poll(&exit_fd, pidfd >= 0 ? 1 : 0, pidfd >= 0 ? remaining_ms(deadline) : 10);
    }
    if (pidfd >= 0) ::close(pidfd);
    if (timed_out) {
        ::kill(pid, SIGKILL);
        (void)::waitpid(pid, &status, 0);
        // Output collected so far is dropped, since the caller gets either a complete result or an
        // error.
        return std::unexpected("the program did not end in time");
    }
    result.exit_code = decode_status(status);
    return result;
}

// The failure is recorded without ending the test, so the caller has to check for null before
// using the result.
std::shared_ptr<Sandbox> sandbox_or_fail() {
    auto sandbox = Sandbox::create();
    if (!sandbox) {
        ADD_FAILURE() << sandbox.error();
        return nullptr;
    }
    return std::move(*sandbox);
}

// Returns null under the same terms as sandbox_or_fail, with the reason from start in the test's
// report.
std::unique_ptr<PtySession> start_or_fail(SessionOptions options) {
    auto session = PtySession::start(std::move(options));
    if (!session) {
        ADD_FAILURE() << session.error();
        return nullptr;
    }
    return std::move(*session);
}

}  // namespace quarn::testing
