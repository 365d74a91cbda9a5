// End-to-end timings of the real program in a pseudo-terminal, through the test harness, on files
// from 1 MiB to 1 GiB: how long until the first frame shows the file, how long a key takes to
// reach the screen, the jump to the end, what the program costs while nobody touches it, and its
// peak memory, and all of it copied and pasted at its end (in the notes). Also a 5 MiB paste
// arriving as typed keys, the harness's own floor (`cat`), and what fresh memory the size of each
// file from 100 MiB on costs.
// Prints one markdown table and asserts nothing; progress goes to standard error.
//
//   pty_bench                      everything: 1, 10, 100 and 1024 MiB, the long line, the paste
//   pty_bench --fast               1, 10 and 100 MiB and the long line; no 1 GiB, no paste
//   pty_bench --sizes=1,10 --no-paste --no-long-line
//
// Every wait is bounded: a case that does not get somewhere in time says so in its notes, and a
// program whose resident memory passes --rss-limit-gib is killed (the machine is shared).

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "scrivlet/atomic.hpp"
#include "testing/keys.hpp"
#include "testing/pty_session.hpp"

namespace {

using namespace quarn::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;
using Seconds = std::chrono::duration<double>;

constexpr std::size_t mib = std::size_t{1} << 20;

// Markers without spaces, so that word wrapping never splits them across rows.
constexpr std::string_view first_marker = "QUARN-BENCH-FIRST-LINE";
constexpr std::string_view last_marker = "QUARN-BENCH-LAST-LINE";
// Shows only while long lines wrap: it follows a 100-column run, wider than the 80-column screen.
constexpr std::string_view wrap_probe = "probe-tail";
constexpr std::chrono::seconds idle_settle{1};
constexpr std::chrono::seconds idle_time{5};
// A second of less CPU than this counts as quiet; the wait for it gives up after quiet_limit.
constexpr double quiet_percent = 1.0;
constexpr std::chrono::seconds quiet_limit{180};
// The processor time a busy echo spends on each key, a reference row each: about what quarn
// spends on a typed key at the low end and at the high end.
constexpr int busy_echo_micros[] = {100, 200};
// After this many unanswered keys in a row a measurement stops: the program is not keeping up.
constexpr int give_up_after = 3;

struct Config {
    std::vector<std::size_t> sizes_mib{1, 10, 100, 1024};
    bool long_line = true;
    bool paste = true;
    std::chrono::seconds paste_limit{120};
    double rss_limit_gib = 12.0;
    // Another build of the program, so that two builds are measured by one harness.
    std::string binary = QUARN_BINARY;
};

enum class Content { Ascii, Mixed, OneLine };

[[nodiscard]] const char* content_name(Content content) {
    switch (content) {
        case Content::Ascii:
            return "ascii";
        case Content::Mixed:
            return "mixed";
        case Content::OneLine:
            return "one line";
    }
    return "?";
}

// How many keys of each kind a file's size allows, and how long anything may take. Today's code
// needs about a quarter second per key at 100 to 200 MB, so the big files get fewer keys.
struct Effort {
    int typed;
    int others;  // Enter, Backspace, undo and caret moves each
    std::chrono::milliseconds key_timeout;
    std::chrono::seconds open_timeout;
    std::chrono::seconds block_budget;  // no further key of one kind is sent after this long
};

[[nodiscard]] Effort effort_for(std::size_t bytes, Content content) {
    if (content == Content::OneLine) return {10, 4, 60s, 300s, 120s};
    if (bytes <= 10 * mib) return {100, 20, 5s, 60s, 60s};
    if (bytes <= 100 * mib) return {30, 8, 20s, 180s, 90s};
    return {10, 4, 60s, 600s, 120s};
}

struct Word {
    std::string_view text;
    std::size_t characters;
    std::size_t non_ascii;
};
constexpr Word ascii_words[] = {
    {"quarn", 5, 0},       {"editor", 6, 0}, {"line", 4, 0},  {"buffer", 6, 0}, {"caret", 5, 0},
    {"select", 6, 0},      {"the", 3, 0},    {"a", 1, 0},     {"of", 2, 0},     {"return", 6, 0},
    {"if", 2, 0},          {"(x)", 3, 0},    {"{", 1, 0},     {"}", 1, 0},      {"//", 2, 0},
    {"value_42", 8, 0},    {"TODO:", 5, 0},  {"lorem", 5, 0}, {"ipsum", 5, 0},  {"dolor", 5, 0},
    {"sit", 3, 0},         {"amet", 4, 0},   {"=", 1, 0},     {"+=", 2, 0},     {"->", 2, 0},
    {"std::string", 11, 0}};
constexpr Word non_ascii_words[] = {
    {"über", 4, 1},   {"naïve", 5, 1},  {"é", 1, 1},     {"λόγος", 5, 5},    {"κείμενο", 7, 7},
    {"γραμμή", 6, 6}, {"строка", 6, 6}, {"текст", 5, 5}, {"редактор", 8, 8}, {"中文", 2, 2},
    {"文本", 2, 2},   {"编辑器", 3, 3}, {"行", 1, 1},    {"Ωμέγα", 5, 5},    {"ёлка", 4, 4}};

// Writes `bytes` (a little more, to end the line) of varied lines to `path`, streamed, so that a
// 1 GiB file never sits in this process's memory. Mixed text keeps a quarter of its characters
// non-ASCII; one-line text has no line feed at all, so that the end of the file is the end of that
// line. Returns the share of non-ASCII characters, or nothing when the file cannot be written.
[[nodiscard]] std::optional<double> write_text(const std::filesystem::path& path, std::size_t bytes,
                                               Content content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return std::nullopt;
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick_ascii(0, std::size(ascii_words) - 1);
    std::uniform_int_distribution<std::size_t> pick_other(0, std::size(non_ascii_words) - 1);
    std::uniform_int_distribution<int> length(0, 16);
    std::uniform_int_distribution<int> indent(0, 9);
    const bool one_line = content == Content::OneLine;
    const std::string probe = "wrap probe " + std::string(100, '-') + " " + std::string(wrap_probe);
    std::string block =
        std::string(first_marker) + (one_line ? " " : "\n") + probe + (one_line ? " " : "\n");
    std::size_t written = 0;
    std::size_t characters = 0;
    std::size_t non_ascii = 0;
    const auto flush = [&] {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        written += block.size();
        block.clear();
    };
    while (written + block.size() < bytes) {
        const int depth = one_line ? 9 : indent(random);
        if (depth < 4) block.append(static_cast<std::size_t>(depth) * 4, ' ');
        const int count = length(random);
        for (int i = 0; i < count; ++i) {
            if (i > 0) block += ' ';
            const bool other = content == Content::Mixed && 4 * non_ascii < characters;
            const Word& word =
                other ? non_ascii_words[pick_other(random)] : ascii_words[pick_ascii(random)];
            block += word.text;
            characters += word.characters + 1;
            non_ascii += word.non_ascii;
        }
        block += one_line ? ' ' : '\n';
        if (block.size() >= mib) flush();
    }
    block += std::string(last_marker) + (one_line ? "" : "\n");
    flush();
    out.close();
    if (!out) return std::nullopt;
    return characters == 0 ? 0.0 : static_cast<double>(non_ascii) / static_cast<double>(characters);
}

struct Stats {
    std::vector<double> samples;  // milliseconds
    [[nodiscard]] double percentile(double p) const {
        std::vector<double> sorted = samples;
        std::sort(sorted.begin(), sorted.end());
        const auto rank = static_cast<std::size_t>(p * static_cast<double>(sorted.size()) + 0.999);
        return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
    }
};

[[nodiscard]] std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

[[nodiscard]] std::string decimals_for(double ms) {
    return fixed(ms, ms < 10 ? 2 : ms < 100 ? 1 : 0);
}

[[nodiscard]] std::string median_p95(const Stats& stats) {
    if (stats.samples.empty()) return "-";
    return decimals_for(stats.percentile(0.5)) + " / " + decimals_for(stats.percentile(0.95));
}

[[nodiscard]] bool shows(const PtySession& s, std::string_view text) {
    for (const std::string& row : s.screen())
        if (row.find(text) != std::string::npos) return true;
    return false;
}

[[nodiscard]] std::optional<std::string> proc_line(pid_t pid, const char* file,
                                                   std::string_view prefix) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return std::nullopt;
}

// A "VmRSS:"-style field of /proc/<pid>/status in MiB.
[[nodiscard]] std::optional<double> status_mib(pid_t pid, std::string_view field) {
    const std::optional<std::string> value = proc_line(pid, "status", field);
    if (!value) return std::nullopt;
    const std::size_t start = value->find_first_not_of(" \t");
    if (start == std::string::npos) return std::nullopt;
    unsigned long long kib = 0;
    const char* first = value->data() + start;
    if (std::from_chars(first, value->data() + value->size(), kib).ec != std::errc{})
        return std::nullopt;
    return static_cast<double>(kib) / 1024.0;
}

// User plus system CPU seconds of a process so far, from /proc/<pid>/stat (fields 14 and 15,
// counted after the command name, which may itself hold spaces and parentheses).
[[nodiscard]] std::optional<double> cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all;
    if (!std::getline(stat, all)) return std::nullopt;
    const std::size_t name_end = all.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    std::istringstream fields(all.substr(name_end + 1));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14) utime = std::stoull(field);
        if (number == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

[[nodiscard]] std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    std::string five;
    std::string fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// One session of the program under test, with its notes and a memory guard: every wait checks the
// resident size now and then and kills the program once it passes the limit.
class Run {
public:
    Run(std::unique_ptr<PtySession> session, double rss_limit_mib)
        : session_(std::move(session)), rss_limit_mib_(rss_limit_mib) {}

    [[nodiscard]] PtySession& session() { return *session_; }
    [[nodiscard]] bool alive() const { return session_->running() && !killed_; }

    [[nodiscard]] bool wait(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        if (!alive()) return false;
        return static_cast<bool>(session_->wait_until(
            [&] {
                if (killed_ || over_limit()) return false;
                return done();
            },
            "a benchmark step", timeout));
    }

    // Reads output for `how_long`, waiting for nothing.
    void pass(std::chrono::milliseconds how_long) {
        (void)wait([] { return false; }, how_long);
    }

    void note(const std::string& text) { notes_ += (notes_.empty() ? "" : "; ") + text; }
    [[nodiscard]] std::string notes() const {
        std::string all = notes_;
        if (killed_)
            all += (all.empty() ? "" : "; ") + std::string("KILLED: resident memory passed ") +
                   fixed(rss_limit_mib_ / 1024.0, 1) + " GiB";
        else if (!session_->running())
            all += (all.empty() ? "" : "; ") + std::string("the program ended with status ") +
                   std::to_string(session_->exit_code().value_or(-1));
        return all;
    }

private:
    [[nodiscard]] bool over_limit() {
        const Clock::time_point now = Clock::now();
        if (now < next_check_) return false;
        next_check_ = now + 200ms;
        const std::optional<double> rss = status_mib(session_->pid(), "VmRSS:");
        if (!rss || *rss <= rss_limit_mib_) return false;
        ::kill(session_->pid(), SIGKILL);
        killed_ = true;
        return true;
    }

    std::unique_ptr<PtySession> session_;
    double rss_limit_mib_;
    Clock::time_point next_check_{};
    bool killed_ = false;
    std::string notes_;
};

// How a key shows: by a change of the screen's text, or also by the cursor moving.
enum class Shows { Text, TextOrCursor };

// Reads output until none has come for a moment, for at most `limit`: a frame may arrive in
// several writes, and a key sent in the middle would be timed against half a screen.
void settle(Run& run, std::chrono::milliseconds limit) {
    PtySession& s = run.session();
    const Clock::time_point deadline = Clock::now() + limit;
    while (run.alive() && Clock::now() < deadline) {
        const std::size_t size = s.output().size();
        if (!run.wait([&] { return s.output().size() != size; }, 30ms)) return;
    }
}

// Sends `key` once the screen is still and times until the screen shows its effect; nothing when
// it does not in time.
[[nodiscard]] std::optional<double> time_key(Run& run, std::string_view key, Shows shows_by,
                                             std::chrono::milliseconds timeout) {
    PtySession& s = run.session();
    settle(run, timeout);
    const std::vector<std::string> before = s.screen();
    const Cursor cursor_before = s.cursor();
    const Clock::time_point start = Clock::now();
    s.send(key);
    const bool changed = run.wait(
        [&] {
            if (shows_by == Shows::TextOrCursor && s.cursor() != cursor_before) return true;
            return s.screen() != before;
        },
        timeout);
    if (!changed) return std::nullopt;
    return Millis(Clock::now() - start).count();
}

// Up to `count` timed keys of one kind; `key` gives the i-th. `before` runs untimed ahead of each
// (undo needs an edit to take back). Stops early on the time budget or unanswered keys, and notes
// how many keys answered when that is fewer than asked.
Stats measure(Run& run, const char* what, int count, const Effort& effort,
              const std::function<std::string(int)>& key, Shows shows_by,
              const std::function<bool(int)>& before = {}) {
    Stats stats;
    const Clock::time_point start = Clock::now();
    int unanswered_in_a_row = 0;
    int sent = 0;
    for (; sent < count && unanswered_in_a_row < give_up_after && run.alive(); ++sent) {
        if (Clock::now() - start > effort.block_budget) break;
        if (before && !before(sent)) {
            ++unanswered_in_a_row;
            continue;
        }
        const std::optional<double> ms = time_key(run, key(sent), shows_by, effort.key_timeout);
        if (ms) {
            stats.samples.push_back(*ms);
            unanswered_in_a_row = 0;
        } else {
            ++unanswered_in_a_row;
        }
    }
    if (static_cast<int>(stats.samples.size()) < count)
        run.note(std::string(what) + " " + std::to_string(stats.samples.size()) + "/" +
                 std::to_string(count) + " answered" +
                 (unanswered_in_a_row >= give_up_after
                      ? " (stopped after " + std::to_string(give_up_after) + " misses of " +
                            std::to_string(effort.key_timeout.count()) + " ms)"
                      : "") +
                 (sent < count && unanswered_in_a_row < give_up_after ? " (time budget)" : ""));
    return stats;
}

struct Row {
    std::string file;
    std::string wrap;
    std::string open = "-";
    std::vector<double> opens;  // ms, the first one measured with the other figures
    Stats typed, enter, backspace, undo, move;
    std::string bracket = "-";  // ms for one '(' with no partner after it
    std::string end = "-";
    std::string end_at_open = "-";  // Ctrl+End as soon as the first frame shows, wrapping on
    std::string idle_cpu = "-";
    std::string idle_bytes = "-";
    std::string peak = "-";
    // Work left over from opening (a first count of the words, say) can outlast the idle
    // window: when that window was busy, how long after the start the program went quiet, and
    // its peak memory by then.
    bool busy = false;
    std::string quiet = "-";
    Clock::time_point spawned{};
    std::string load;
    std::string notes;
};

void print_header() {
    std::printf(
        "| file | wrap | open ms, first / median of 3 | type ms med / p95 | Enter | Backspace | "
        "undo | caret move | ( ms | end ms, after the keys / at open | "
        "idle CPU %% | idle bytes / %llds | VmHWM MiB | quiet after s / VmHWM MiB | load | notes "
        "|\n",
        static_cast<long long>(idle_time.count()));
    std::printf("|---|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|---|---|\n");
    std::fflush(stdout);
}

void print_row(const Row& row) {
    std::printf(
        "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
        row.file.c_str(), row.wrap.c_str(), row.open.c_str(), median_p95(row.typed).c_str(),
        median_p95(row.enter).c_str(), median_p95(row.backspace).c_str(),
        median_p95(row.undo).c_str(), median_p95(row.move).c_str(), row.bracket.c_str(),
        (row.end + " / " + row.end_at_open).c_str(), row.idle_cpu.c_str(), row.idle_bytes.c_str(),
        row.peak.c_str(), row.quiet.c_str(), row.load.c_str(), row.notes.c_str());
    std::fflush(stdout);
}

// Starts the program on `name` and waits for the first frame to show the file's first line.
[[nodiscard]] std::optional<Run> open_file(Row& row, const std::shared_ptr<Sandbox>& sandbox,
                                           const std::string& name, const Effort& effort,
                                           const Config& config) {
    // Every case starts as a first run: Alt+Z saves the wrapping option, and what one case leaves
    // in the configuration or state would otherwise change the next.
    std::error_code ignored;
    for (const std::filesystem::path& dir : {sandbox->config_home(), sandbox->state_home()}) {
        std::filesystem::remove_all(dir, ignored);
        std::filesystem::create_directories(dir, ignored);
    }
    const Clock::time_point start = Clock::now();
    row.spawned = start;
    auto session = PtySession::start({.binary = config.binary, .args = {name}, .sandbox = sandbox});
    if (!session) {
        row.notes = "cannot start: " + session.error();
        return std::nullopt;
    }
    Run run(std::move(*session), config.rss_limit_gib * 1024.0);
    PtySession& s = run.session();
    if (!run.wait([&] { return shows(s, first_marker); }, effort.open_timeout)) {
        run.note("first line not shown within " + std::to_string(effort.open_timeout.count()) +
                 " s");
        return run;
    }
    row.opens.push_back(Millis(Clock::now() - start).count());
    row.open = fixed(row.opens.back(), 0);
    return run;
}

// Ctrl+End, timed until the last line shows.
[[nodiscard]] std::string time_end_jump(Run& run, const Effort& effort) {
    PtySession& s = run.session();
    const Clock::time_point start = Clock::now();
    s.send(keys::nav(keys::Nav::End, keys::with_ctrl));
    if (run.wait([&] { return shows(s, last_marker); }, effort.key_timeout * 2)) {
        return fixed(Millis(Clock::now() - start).count(), 1);
    }
    run.note("Ctrl+End: last line not shown within " +
             std::to_string(effort.key_timeout.count() * 2) + " ms");
    return "-";
}

// All of the text copied and pasted at its end (Ctrl+A, Ctrl+C, Ctrl+End, Ctrl+V): the paste's key
// to screen and the peak memory after it, which a copy of the text's bytes would double, in the
// row's notes.
void time_copy_paste(Run& run, const Effort& effort) {
    PtySession& s = run.session();
    for (const std::string& key :
         {keys::ctrl('a'), keys::ctrl('c'), keys::nav(keys::Nav::End, keys::with_ctrl)}) {
        s.send(key);
        settle(run, effort.key_timeout);
    }
    const std::optional<double> ms =
        time_key(run, keys::ctrl('v'), Shows::Text, effort.open_timeout);
    settle(run, effort.key_timeout);
    const std::optional<double> peak = status_mib(s.pid(), "VmHWM:");
    run.note("all copied and pasted at the end: " + (ms ? fixed(*ms, 1) + " ms" : "no frame") +
             ", then VmHWM " + (peak ? fixed(*peak, 0) : "-") + " MiB");
}

// Two more opens beside the first, for their median. The first open of a large file after it was
// written can pay for the system handing the program fresh memory, which a later open does not.
void time_opens(Row& row, const std::shared_ptr<Sandbox>& sandbox, const std::string& name,
                const Effort& effort, const Config& config) {
    if (row.opens.empty()) return;
    for (int i = 0; i < 2; ++i) {
        Row again;
        std::optional<Run> run = open_file(again, sandbox, name, effort, config);
        if (!run || again.opens.empty()) break;
        row.opens.push_back(again.opens.front());
        // The jump to the end before anything else, while a large text's rows may still be
        // being counted. The opens are all with wrapping on, the start-up default.
        if (i == 0 && row.wrap == "on") row.end_at_open = time_end_jump(*run, effort);
    }
    std::vector<double> sorted = row.opens;
    std::sort(sorted.begin(), sorted.end());
    row.open = fixed(row.opens.front(), 0) + " / " + fixed(sorted[(sorted.size() - 1) / 2], 0);
}

// The measurements of one file in one wrap mode, in the order a user might do them: type at the
// start, split and join lines, undo, move down, jump to the end, then leave it alone.
void measure_file(Row& row, Run& run, const Effort& effort, Content content, bool wrap) {
    PtySession& s = run.session();
    if (!run.wait([&] { return shows(s, wrap_probe); }, effort.key_timeout)) {
        run.note("the wrapped probe line never showed");
        return;
    }
    if (!wrap) {
        const Clock::time_point start = Clock::now();
        s.send(keys::alt('z'));
        if (!run.wait([&] { return !shows(s, wrap_probe); }, effort.open_timeout)) {
            run.note("Alt+Z did not turn wrapping off");
            return;
        }
        run.note("Alt+Z " + fixed(Millis(Clock::now() - start).count(), 0) + " ms");
    }
    const auto letter = [](int i) { return std::string(1, static_cast<char>('a' + i % 26)); };
    row.typed = measure(run, "type", effort.typed, effort, letter, Shows::Text);
    row.enter = measure(
        run, "Enter", effort.others, effort, [](int) { return keys::enter(); }, Shows::Text);
    row.backspace = measure(
        run, "Backspace", effort.others, effort, [](int) { return keys::backspace(); },
        Shows::Text);
    // Each undo takes back an edit made just before it, so every sample has something to undo
    // however the history groups typing.
    const auto type_x = [&](int) {
        settle(run, effort.key_timeout);
        const std::vector<std::string> before = s.screen();
        s.send("x");
        return run.wait([&] { return s.screen() != before; }, effort.key_timeout);
    };
    row.undo = measure(
        run, "undo", effort.others, effort, [](int) { return keys::ctrl('z'); }, Shows::Text,
        type_x);
    // Down on a file of one line would go nowhere.
    const keys::Nav move = content == Content::OneLine ? keys::Nav::Right : keys::Nav::Down;
    row.move = measure(
        run, move == keys::Nav::Down ? "Down" : "Right", effort.others, effort,
        [move](int) { return keys::nav(move); }, Shows::TextOrCursor);
    if (move == keys::Nav::Right) run.note("caret move is Right");
    if (!run.alive()) return;
    // The generated texts' round brackets all come in pairs, so this one has no partner: the
    // search for it passes every part of the text after it.
    if (const std::optional<double> ms = time_key(run, "(", Shows::Text, effort.key_timeout))
        row.bracket = fixed(*ms, 2);

    row.end = time_end_jump(run, effort);

    run.pass(idle_settle);
    const std::optional<double> cpu_before = cpu_seconds(s.pid());
    const std::size_t output_before = s.output().size();
    const Clock::time_point idle_start = Clock::now();
    run.pass(idle_time);
    const double wall = Seconds(Clock::now() - idle_start).count();
    const std::optional<double> cpu_after = cpu_seconds(s.pid());
    if (run.alive() && cpu_before && cpu_after) {
        const double percent = 100.0 * (*cpu_after - *cpu_before) / wall;
        row.idle_cpu = fixed(percent, 2);
        row.busy = percent >= quiet_percent;
        row.idle_bytes = std::to_string(s.output().size() - output_before);
    }
}

// Leaves the program alone a second at a time until a second passes with almost no CPU.
void wait_until_quiet(Row& row, Run& run) {
    const pid_t pid = run.session().pid();
    const Clock::time_point give_up = Clock::now() + quiet_limit;
    while (run.alive() && Clock::now() < give_up) {
        const std::optional<double> before = cpu_seconds(pid);
        const Clock::time_point start = Clock::now();
        run.pass(1s);
        const std::optional<double> after = cpu_seconds(pid);
        if (!before || !after) return;
        const double wall = Seconds(Clock::now() - start).count();
        if (100.0 * (*after - *before) / wall < quiet_percent) {
            const std::optional<double> peak = status_mib(pid, "VmHWM:");
            row.quiet = fixed(Seconds(Clock::now() - row.spawned).count(), 0) + " / " +
                        (peak ? fixed(*peak, 0) : "-");
            return;
        }
    }
    row.quiet = "> " + std::to_string(quiet_limit.count());
}

void run_file(const std::shared_ptr<Sandbox>& sandbox, const std::string& name, std::size_t bytes,
              Content content, const Config& config) {
    const Effort effort = effort_for(bytes, content);
    bool opened_once = false;
    for (const bool wrap : {true, false}) {
        Row row;
        row.file = std::string(content_name(content)) + " " + std::to_string(bytes / mib) + " MiB";
        row.wrap = wrap ? "on" : "off";
        std::fprintf(stderr, "%s, wrapping %s...\n", row.file.c_str(), row.wrap.c_str());
        if (!wrap && !opened_once) {
            row.notes = "skipped: the file did not open with wrapping on";
            row.load = load_average();
            print_row(row);
            continue;
        }
        std::optional<Run> run = open_file(row, sandbox, name, effort, config);
        if (run) {
            if (row.open != "-") {
                opened_once = true;
                measure_file(row, *run, effort, content, wrap);
            }
            if (run->alive()) {
                const std::optional<double> peak = status_mib(run->session().pid(), "VmHWM:");
                if (peak) row.peak = fixed(*peak, 0);
            }
            if (run->alive() && row.busy) wait_until_quiet(row, *run);
            if (run->alive() && wrap && row.open != "-") time_copy_paste(*run, effort);
            row.notes = run->notes() + (row.notes.empty() ? "" : "; " + row.notes);
        }
        run.reset();  // its program is gone before the next one starts
        time_opens(row, sandbox, name, effort, config);
        row.load = load_average();
        print_row(row);
    }  // the session's end kills the program: quitting is not what is measured
}

// Typed keys timed against a program that only answers them; `label` names the row.
void reference_row(const Config& config, const std::string& label, SessionOptions options) {
    Row row;
    row.file = label;
    row.wrap = "-";
    auto session = PtySession::start(std::move(options));
    if (!session) {
        row.notes = "cannot start: " + session.error();
    } else {
        Run run(std::move(*session), config.rss_limit_gib * 1024.0);
        if (run.wait([&] { return shows(run.session(), "ready"); }, 10s)) {
            const Effort effort = effort_for(mib, Content::Ascii);
            row.typed = measure(
                run, "type", effort.typed, effort,
                [](int i) { return std::string(1, static_cast<char>('a' + i % 26)); }, Shows::Text);
        }
        row.notes = run.notes();
    }
    row.load = load_average();
    print_row(row);
}

// A thread that keeps a processor busy at the lowest priority while it lives, which gives way to
// anything else at once.
class BusyCore {
public:
    BusyCore()
        : thread_([](const std::stop_token& stop) {
              (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
              while (!stop.stop_requested()) {
              }
          }) {}

private:
    std::jthread thread_;
};

// Typing into `cat` in raw mode: the time the pty and emulator add to every figure. Then into this
// program echoing after a fixed amount of its own processor time per key: how this machine treats
// a program that works as long as an editor does for a key. Where a virtual machine's processor is
// taken away for milliseconds now and then, these rows show how much of a tail is the machine's.
// Then the same again while a processor is kept busy at the lowest priority, as the editor's first
// count of a large file's words keeps one: where the machine puts idle processors to sleep, a key
// that finds one awake reaches the screen sooner, and the rows of such files are to be read
// against these.
void harness_floor(const Config& config) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    for (const bool busy_core : {false, true}) {
        std::optional<BusyCore> busy;
        if (busy_core) busy.emplace();
        const std::string suffix = busy_core ? ", a core kept busy" : "";
        reference_row(
            config, "harness floor (cat, raw" + suffix + ")",
            {.binary = "/bin/sh", .args = {"-c", "stty raw -echo; printf ready; exec cat"}});
        if (error) continue;
        for (const int micros : busy_echo_micros) {
            reference_row(
                config, "busy echo (" + std::to_string(micros) + " µs of CPU a key" + suffix + ")",
                {.binary = self, .args = {"--busy-echo=" + std::to_string(micros)}});
        }
    }
}

// A new process that takes `size_mib` of fresh memory and writes it, in parts at once as the
// program reads a large file, timed from its start to its end: first, then twice more right
// after. No program can read a file into memory of its own faster. On a virtual machine whose host
// takes back memory left unused for a few seconds, a first figure far above the others is the
// price of that memory coming back.
void fresh_memory_row(std::size_t size_mib) {
    Row row;
    row.file = "fresh memory floor (" + std::to_string(size_mib) + " MiB written)";
    row.wrap = "-";
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string arg = "--fresh-memory=" + std::to_string(size_mib);
    for (int i = 0; i < 3 && !error; ++i) {
        const Clock::time_point start = Clock::now();
        const pid_t pid = ::fork();
        if (pid < 0) break;
        if (pid == 0) {
            ::execl(self.c_str(), self.c_str(), arg.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            row.notes = "the writer failed";
            break;
        }
        row.opens.push_back(Millis(Clock::now() - start).count());
    }
    if (!row.opens.empty()) {
        std::vector<double> sorted = row.opens;
        std::sort(sorted.begin(), sorted.end());
        row.open = fixed(row.opens.front(), 0) + " / " + fixed(sorted[(sorted.size() - 1) / 2], 0);
    }
    row.load = load_average();
    print_row(row);
}

// The fresh memory writer itself: one anonymous mapping in 4 KiB pages as the program's file
// buffer is, written in as many parts at once, each on a thread of its own, as the program reads
// a large file in.
int write_fresh_memory(std::size_t size_mib) {
    const std::size_t size = size_mib * mib;
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) return 1;
    char* bytes = static_cast<char*>(data);
    const std::size_t parts = quarn::scrivlet::parts_to_read_in();
    const std::size_t part = size / parts;
    std::vector<std::thread> others;
    for (std::size_t i = 1; i < parts; ++i) {
        const std::size_t end = i + 1 < parts ? (i + 1) * part : size;
        others.emplace_back([=] { std::memset(bytes + i * part, 'x', end - i * part); });
    }
    std::memset(bytes, 'x', part);
    for (std::thread& other : others) other.join();
    return 0;
}

// The busy echo itself: raw mode, then every read is answered with its bytes once this thread has
// used `micros` of processor time on it.
int busy_echo(int micros) {
    termios mode{};
    if (::tcgetattr(STDIN_FILENO, &mode) == 0) {
        ::cfmakeraw(&mode);
        (void)::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    }
    const auto cpu_now = [] {
        timespec now{};
        (void)::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    if (::write(STDOUT_FILENO, "ready", 5) != 5) return 1;
    char bytes[256];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (got <= 0) return 0;
        const auto until = cpu_now() + std::chrono::microseconds(micros);
        while (cpu_now() < until) {
        }
        if (::write(STDOUT_FILENO, bytes, static_cast<std::size_t>(got)) != got) return 1;
    }
}

// The highest "@NNNNNNN" line label on the screen, or -1.
[[nodiscard]] long highest_label(const PtySession& s) {
    long highest = -1;
    for (const std::string& row : s.screen()) {
        for (std::size_t at = row.find('@'); at != std::string::npos; at = row.find('@', at + 1)) {
            long label = 0;
            const char* first = row.data() + at + 1;
            const char* last = row.data() + std::min(row.size(), at + 8);
            const auto parsed = std::from_chars(first, last, label);
            if (parsed.ec == std::errc{} && parsed.ptr - first == 7)
                highest = std::max(highest, label);
        }
    }
    return highest;
}

// 5 MiB of text typed into an empty file as fast as the terminal takes it: the way a terminal
// without bracketed paste delivers a paste. Every line starts with its number, so progress is read
// off the screen. Gives up after the configured limit and reports how far it got.
void paste(const std::shared_ptr<Sandbox>& sandbox, const Config& config) {
    std::fprintf(stderr, "paste...\n");
    constexpr std::size_t paste_bytes = 5 * mib;
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(ascii_words) - 1);
    std::uniform_int_distribution<int> length(1, 10);
    std::string text;
    long lines = 0;
    while (text.size() < paste_bytes) {
        char label[32];
        std::snprintf(label, sizeof label, "@%07ld", lines++);
        text += label;
        const int count = length(random);
        for (int i = 0; i < count; ++i) {
            const std::string_view word = ascii_words[pick(random)].text;
            // Brackets and quotes may be closed by the editor; they are no part of this test.
            if (word.find_first_of("(){}") != std::string_view::npos) continue;
            text += ' ';
            text += word;
        }
        text += '\r';  // a terminal sends Enter for a pasted line feed
    }
    const std::string name = "paste.txt";
    if (!sandbox->write_file(name, "")) {
        std::printf("\npaste: cannot write %s\n", name.c_str());
        return;
    }
    auto session = PtySession::start({.binary = config.binary, .args = {name}, .sandbox = sandbox});
    if (!session) {
        std::printf("\npaste: cannot start: %s\n", session.error().c_str());
        return;
    }
    Run run(std::move(*session), config.rss_limit_gib * 1024.0);
    PtySession& s = run.session();
    if (!run.wait([&] { return shows(s, name); }, 60s)) {
        std::printf("\npaste: the editor never showed %s; %s\n", name.c_str(), run.notes().c_str());
        return;
    }
    struct Sample {
        double seconds;
        long lines;
    };
    std::vector<Sample> samples{{0.0, 0}};
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + config.paste_limit;
    Clock::time_point next_sample = start + 250ms;
    std::size_t accepted = 0;
    bool finished = false;
    while (Clock::now() < deadline && run.alive()) {
        if (accepted < text.size()) {
            const std::size_t chunk = std::min<std::size_t>(4096, text.size() - accepted);
            accepted += s.send_some(std::string_view(text).substr(accepted, chunk), 50ms);
        } else {
            run.pass(50ms);
        }
        if (Clock::now() >= next_sample) {
            next_sample += 250ms;
            run.pass(0ms);
            samples.push_back({Seconds(Clock::now() - start).count(), highest_label(s) + 1});
            if (samples.back().lines >= lines) {
                finished = true;
                break;
            }
        }
    }
    const Sample last = samples.back();
    // Rates over the first and the last window of up to ten seconds.
    const double window = std::min(10.0, last.seconds / 4.0);
    const auto lines_at = [&](double seconds) {
        long at = 0;
        for (const Sample& sample : samples)
            if (sample.seconds <= seconds) at = sample.lines;
        return at;
    };
    const double start_rate = window > 0 ? static_cast<double>(lines_at(window)) / window : 0.0;
    const double end_rate =
        window > 0 ? static_cast<double>(last.lines - lines_at(last.seconds - window)) / window
                   : 0.0;
    std::printf(
        "\n| paste, %zu MiB as typed keys (%ld lines) | result | lines shown | bytes taken by the "
        "pty | lines/s, first %.1f s | lines/s, last %.1f s | load | notes |\n",
        paste_bytes / mib, lines, window, window);
    std::printf("|---|---|--:|--:|--:|--:|---|---|\n");
    std::printf(
        "| empty file, wrapping on | %s after %.1f s | %ld (%.1f %%) | %zu (%.1f %%) | %.0f | "
        "%.0f | %s | %s |\n",
        finished ? "finished" : "GAVE UP", last.seconds, last.lines,
        100.0 * static_cast<double>(last.lines) / static_cast<double>(lines), accepted,
        100.0 * static_cast<double>(accepted) / static_cast<double>(text.size()), start_rate,
        end_rate, load_average().c_str(), run.notes().c_str());
    std::fflush(stdout);
    if (!finished) {
        std::fprintf(stderr, "paste: the last screen\n");
        for (const std::string& row : s.screen()) std::fprintf(stderr, "|%s|\n", row.c_str());
    }
}

[[nodiscard]] std::optional<std::vector<std::size_t>> parse_sizes(std::string_view list) {
    std::vector<std::size_t> sizes;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        std::size_t value = 0;
        const auto parsed = std::from_chars(item.data(), item.data() + item.size(), value);
        if (parsed.ec != std::errc{} || parsed.ptr != item.data() + item.size() || value == 0)
            return std::nullopt;
        sizes.push_back(value);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
    return sizes;
}

constexpr std::string_view usage =
    "usage: pty_bench [--fast] [--sizes=MIB,...] [--skip-1g] [--no-long-line] [--no-paste]\n"
    "                 [--paste-seconds=N] [--rss-limit-gib=N] [--binary=PATH]\n"
    "  default: sizes 1,10,100,1024 MiB (ASCII and mixed, wrapping on and off), the 100 MiB\n"
    "  single line, the 5 MiB paste (given up after 120 s), memory limit 12 GiB\n"
    "  --fast: sizes 1,10,100, no paste; --sizes= (empty): no sized files\n";

[[nodiscard]] std::optional<Config> parse_arguments(int argc, char** argv) {
    Config config;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value_of = [&](std::string_view flag) -> std::optional<std::string_view> {
            if (arg.rfind(flag, 0) != 0) return std::nullopt;
            return arg.substr(flag.size());
        };
        if (arg == "--fast") {
            config.sizes_mib = {1, 10, 100};
            config.paste = false;
        } else if (arg == "--skip-1g") {
            std::erase_if(config.sizes_mib, [](std::size_t size) { return size >= 1024; });
        } else if (arg == "--no-long-line") {
            config.long_line = false;
        } else if (arg == "--no-paste") {
            config.paste = false;
        } else if (const auto sizes = value_of("--sizes=")) {
            auto parsed = parse_sizes(*sizes);
            if (!parsed) return std::nullopt;
            config.sizes_mib = std::move(*parsed);
        } else if (const auto seconds = value_of("--paste-seconds=")) {
            long value = 0;
            if (std::from_chars(seconds->data(), seconds->data() + seconds->size(), value).ec !=
                    std::errc{} ||
                value <= 0)
                return std::nullopt;
            config.paste_limit = std::chrono::seconds(value);
        } else if (const auto limit = value_of("--rss-limit-gib=")) {
            double value = 0;
            if (std::from_chars(limit->data(), limit->data() + limit->size(), value).ec !=
                    std::errc{} ||
                value <= 0)
                return std::nullopt;
            config.rss_limit_gib = value;
        } else if (const auto binary = value_of("--binary=")) {
            if (binary->empty()) return std::nullopt;
            config.binary = std::string(*binary);
        } else {
            return std::nullopt;
        }
    }
    return config;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) {  // started by harness_floor as its busy echo, or by fresh_memory_row
        const std::string_view arg = argv[1];
        constexpr std::string_view busy = "--busy-echo=";
        int micros = 0;
        if (arg.starts_with(busy) &&
            std::from_chars(arg.data() + busy.size(), arg.data() + arg.size(), micros).ec ==
                std::errc{})
            return busy_echo(micros);
        constexpr std::string_view fresh = "--fresh-memory=";
        std::size_t size_mib = 0;
        if (arg.starts_with(fresh) &&
            std::from_chars(arg.data() + fresh.size(), arg.data() + arg.size(), size_mib).ec ==
                std::errc{})
            return write_fresh_memory(size_mib);
    }
    const std::optional<Config> config = parse_arguments(argc, argv);
    if (!config) {
        std::fprintf(stderr, "%s", std::string(usage).c_str());
        return 2;
    }
    auto sandbox = Sandbox::create();
    if (!sandbox) {
        std::printf("%s\n", sandbox.error().c_str());
        return 1;
    }
    std::printf("binary: %s\n", config->binary.c_str());
    std::printf("screen 80x24; %ld cores; load at start %s\n", ::sysconf(_SC_NPROCESSORS_ONLN),
                load_average().c_str());
    std::printf(
        "keys per case: up to 10 MiB %d typed and %d each of Enter, Backspace, undo, Down (Right "
        "on the single line); "
        "100 MiB %d and %d; 1 GiB and the single line %d and %d. Open: spawn until the first line "
        "shows (wrapping on, the start-up default; 'off' rows then press Alt+Z). Typing at the "
        "start of the file. Files are fresh in the page cache.\n\n",
        effort_for(mib, Content::Ascii).typed, effort_for(mib, Content::Ascii).others,
        effort_for(100 * mib, Content::Ascii).typed, effort_for(100 * mib, Content::Ascii).others,
        effort_for(1024 * mib, Content::Ascii).typed,
        effort_for(1024 * mib, Content::Ascii).others);
    print_header();
    // Before anything else takes memory, so that their first figures are those of memory left
    // alone; for the sizes whose opens are meant to take a fraction of a second.
    std::vector<std::size_t> large = config->sizes_mib;
    std::erase_if(large, [](std::size_t size) { return size < 100; });
    std::sort(large.begin(), large.end());
    large.erase(std::unique(large.begin(), large.end()), large.end());
    for (const std::size_t size : large) fresh_memory_row(size);
    harness_floor(*config);
    const auto run_one = [&](std::size_t bytes, Content content) {
        const std::string name = std::string(content == Content::Ascii   ? "ascii"
                                             : content == Content::Mixed ? "mixed"
                                                                         : "line") +
                                 "_" + std::to_string(bytes / mib) + "m.txt";
        const std::filesystem::path path = (*sandbox)->work() / name;
        std::fprintf(stderr, "writing %s...\n", name.c_str());
        const std::optional<double> share = write_text(path, bytes, content);
        if (!share) {
            std::printf("| %s | | | | | | | | | | | | | | | cannot write the file |\n",
                        name.c_str());
            return;
        }
        if (content == Content::Mixed)
            std::fprintf(stderr, "mixed text: %.1f %% of characters non-ASCII\n", 100.0 * *share);
        run_file(*sandbox, name, bytes, content, *config);
        std::error_code ignored;  // the sandbox removes whatever is left
        std::filesystem::remove(path, ignored);
    };
    for (const std::size_t size : config->sizes_mib)
        for (const Content content : {Content::Ascii, Content::Mixed}) run_one(size * mib, content);
    if (config->long_line) run_one(100 * mib, Content::OneLine);
    harness_floor(*config);
    if (config->paste) paste(*sandbox, *config);
    std::printf("\nload at end %s\n", load_average().c_str());
    return 0;
}
