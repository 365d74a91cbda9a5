// What a large document and its undo history cost in memory: opens a file through a tab (the
// path every open takes: strict UTF-8 check, text tree), then makes edit groups spread evenly over
// it, each its own undo step (the caret moved, a character typed, the group sealed), and prints
// the peak and current resident memory after opening and after the edits, beside the file size.
// A step keeps only what its edit rebuilt, so the second figure should stay close to the first
// however large the file. Prints figures, checks nothing.
//
// Usage: history_memory [--mib=N] [--groups=N] [--mixed] [--path=FILE] [--plain-heap]
//   --mib=N      size of the generated file (default 1024)
//   --groups=N   edit groups (default 2000)
//   --mixed      generated text where about one character in four takes two to four bytes
//   --path=FILE  open this file instead of a generated one
//   --plain-heap the C library's heap as it comes, not as the editor keeps it

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "bench/generated_files.hpp"
#include "tui/editing.hpp"
#include "tui/editor.hpp"
#include "tui/heap.hpp"

namespace {

namespace fs = std::filesystem;

// A field of /proc/self/status in KiB (VmHWM, VmRSS); 0 when it cannot be read.
std::size_t status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return 0;
}

double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void report(const char* when, std::size_t file_bytes) {
    const std::size_t peak = status_kib("VmHWM") * 1024;
    const std::size_t now = status_kib("VmRSS") * 1024;
    const double file = static_cast<double>(file_bytes);
    // The limit the text must keep to: 1.1 times the file plus 30 MB.
    const double limit = 1.1 * file + 30e6;
    std::printf("%-22s VmHWM %8.1f MiB (%.3f x file, %.3f x limit)  VmRSS %8.1f MiB (%.3f x)\n",
                when, mib(peak), static_cast<double>(peak) / file,
                static_cast<double>(peak) / limit, mib(now), static_cast<double>(now) / file);
}

std::optional<std::string> value_of(std::string_view arg, std::string_view flag) {
    if (!arg.starts_with(flag)) return std::nullopt;
    return std::string(arg.substr(flag.size()));
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t size_mib = 1024;
    std::size_t groups = 2000;
    bool mixed = false;
    bool plain_heap = false;
    std::optional<fs::path> given;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (auto mib_arg = value_of(arg, "--mib=")) {
            size_mib = std::strtoull(mib_arg->c_str(), nullptr, 10);
        } else if (auto groups_arg = value_of(arg, "--groups=")) {
            groups = std::strtoull(groups_arg->c_str(), nullptr, 10);
        } else if (auto path_arg = value_of(arg, "--path=")) {
            given = *path_arg;
        } else if (arg == "--mixed") {
            mixed = true;
        } else if (arg == "--plain-heap") {
            plain_heap = true;
        } else {
            std::fprintf(stderr,
                         "usage: history_memory [--mib=N] [--groups=N] [--mixed] "
                         "[--path=FILE] [--plain-heap]\n");
            return 2;
        }
    }

    // The heap as the editor keeps it (grown ahead), unless asked for the C library's default.
    if (!plain_heap) quarn::tui::grow_heap_ahead();
    fs::path path;
    if (given) {
        path = *given;
    } else {
        path = fs::temp_directory_path() / ("quarn-history-" + std::to_string(::getpid()) + ".txt");
        if (!quarn::bench::generate(path, size_mib << 20, mixed)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::error_code error;
    const std::size_t file_bytes = fs::file_size(path, error);
    if (error || file_bytes == 0) {
        std::fprintf(stderr, "cannot read the size of %s\n", path.c_str());
        return 1;
    }
    const std::size_t before_open = status_kib("VmRSS");
    quarn::tui::Editor editor = quarn::tui::Editor::create(path, quarn::core::Options{},
                                                           quarn::scrivlet::fixed_environment({}));
    if (!given) fs::remove(path, error);  // a leftover file is all a failure costs
    if (editor.text().byte_count() != file_bytes) {
        std::fprintf(stderr, "the file did not open: %s\n",
                     editor.status ? editor.status->c_str() : "no message");
        return 1;
    }
    std::printf("file: %s, %zu bytes (%.1f MiB), %zu characters, %zu lines\n",
                given ? path.c_str() : (mixed ? "generated mixed" : "generated ascii"), file_bytes,
                mib(file_bytes), editor.text().char_count(), editor.text().line_count());
    std::printf("VmRSS before opening   %8.1f MiB\n", static_cast<double>(before_open) / 1024.0);
    report("after opening", file_bytes);

    const std::size_t chars = editor.text().char_count();
    for (std::size_t i = 0; i < groups; ++i) {
        // Evenly spread: every group rebuilds a different part of the text.
        const std::size_t at = groups == 0 ? 0 : chars / groups * i + chars / groups / 2;
        editor.carets = {quarn::core::primary_caret_at(at)};
        quarn::tui::insert_text_all(editor, "x", quarn::tui::EditKind::Edit);
        editor.seal_edit();  // each group its own undo step
    }
    const std::size_t steps = editor.document.history().snapshots().size();
    std::printf("edit groups: %zu (%zu snapshots in the history)\n", groups, steps);
    report("after the edits", file_bytes);
    return 0;
}
