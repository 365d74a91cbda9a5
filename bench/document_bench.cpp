// Figures for opening and saving whole documents of 100 MiB and 1 GiB: wall time and MB/s of
// Document::open (read, strict UTF-8 check, text tree) and of a save (write, fsync, rename), on
// ASCII code-like text and on mixed text where about a quarter of the characters take two to four
// bytes. The files are generated once into a fresh temporary directory and read warm from the
// page cache. Save figures include the fsync, so they depend on the disk as much as on us.
//
// Before the timings, the peak resident memory of opening each 1 GiB file is printed: every file
// is opened in a fresh process of this program (`--open-rss <file>`), which prints its VmHWM from
// /proc/self/status, so that figure is the open and nothing else.
//
// Usage: document_bench [--quick] [benchmark flags]
//   --quick              100 MiB files only (no 1 GiB files, no memory figures)
//   --open-rss <file>    open one file and print the peak resident memory

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "bench/generated_files.hpp"
#include "core/files.hpp"
#include "core/plain_text.hpp"
#include "scrivlet/backups.hpp"

namespace {

namespace fs = std::filesystem;
using quarn::core::TextDocument;

constexpr std::size_t mib = std::size_t{1} << 20;

[[nodiscard]] std::string status_field(std::string_view name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(name)) return line;
    }
    return std::string(name) + " unknown";
}

[[nodiscard]] quarn::scrivlet::Environment environment_in(const fs::path& dir) {
    return quarn::scrivlet::fixed_environment({{"XDG_CACHE_HOME", (dir / "cache").native()}});
}

int open_and_report(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    auto opened = TextDocument::open(path, environment_in(path.parent_path()));
    if (!opened) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    benchmark::DoNotOptimize(opened->content().text.char_count());
    const double file_mb = static_cast<double>(size) / 1e6;
    std::printf("open %s (%.0f MB): %s, %s\n", path.filename().c_str(), file_mb,
                status_field("VmHWM").c_str(), status_field("VmRSS").c_str());
    return 0;
}

// Runs this program again with --open-rss, so the peak is that of the open alone.
void report_open_rss(const fs::path& path) {
    std::fflush(stdout);
    const std::string self = fs::read_symlink("/proc/self/exe").native();
    std::vector<std::string> args = {self, "--open-rss", path.native()};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run %s\n", self.c_str());
        return;
    }
    int status = 0;
    (void)::waitpid(child, &status, 0);  // the child prints its own figures
}

void bm_open(benchmark::State& state, fs::path path) {
    const quarn::scrivlet::Environment environment = environment_in(path.parent_path());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::optional<TextDocument> document;
        auto opened = TextDocument::open(path, environment);
        if (!opened) {
            state.SkipWithError("open failed");
            return;
        }
        document.emplace(std::move(*opened));
        bytes = document->content().text.byte_count();
        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

// A first save to a new name: write, fsync, rename; no backup (nothing is replaced).
void bm_save(benchmark::State& state, fs::path path) {
    const fs::path dir = path.parent_path();
    auto opened = TextDocument::open(path, environment_in(dir));
    if (!opened) {
        state.SkipWithError("open failed");
        return;
    }
    TextDocument document = std::move(*opened);
    const fs::path target = dir / "saved.txt";
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ignored;  // a missing file is what we want
        fs::remove(target, ignored);
        state.ResumeTiming();
        if (!document.save_as(target)) {
            state.SkipWithError("save failed");
            return;
        }
    }
    std::error_code ignored;  // nothing depends on the removal
    fs::remove(target, ignored);
    state.SetBytesProcessed(
        static_cast<std::int64_t>(document.content().text.byte_count() * state.iterations()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--open-rss") return open_and_report(argv[2]);
    bool quick = false;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--quick") {
            quick = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());

    std::string pattern = (fs::temp_directory_path() / "document_bench.XXXXXX").native();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a temporary directory\n");
        return 1;
    }
    const fs::path dir = pattern;

    struct Input {
        std::string name;
        std::size_t bytes;
        bool mixed;
        int iterations;
    };
    std::vector<Input> inputs = {{"100MiB_ascii", 100 * mib, false, 10},
                                 {"100MiB_mixed", 100 * mib, true, 10}};
    if (!quick) {
        inputs.push_back({"1GiB_ascii", 1024 * mib, false, 3});
        inputs.push_back({"1GiB_mixed", 1024 * mib, true, 3});
    }
    bool ready = true;
    for (const Input& input : inputs) {
        ready =
            ready && quarn::bench::generate(dir / (input.name + ".txt"), input.bytes, input.mixed);
    }
    if (ready) {
        for (const Input& input : inputs) {
            if (input.bytes >= 1024 * mib) report_open_rss(dir / (input.name + ".txt"));
        }
        for (const Input& input : inputs) {
            const fs::path path = dir / (input.name + ".txt");
            benchmark::RegisterBenchmark(("Open/" + input.name).c_str(), bm_open, path)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(input.iterations)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("Save/" + input.name).c_str(), bm_save, path)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(input.iterations)
                ->UseRealTime();
        }
        benchmark::RunSpecifiedBenchmarks();
    } else {
        std::fprintf(stderr, "cannot write the input files\n");
    }
    benchmark::Shutdown();
    std::error_code ignored;  // a leftover temporary directory is all a failure costs
    fs::remove_all(dir, ignored);
    return ready ? 0 : 1;
}
