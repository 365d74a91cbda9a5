// Figures for the screen-row index with wrapping at 80 columns, on generated text: lines of 0 to
// 16 words with some indent (about one line in eight is longer than the width), or one line
// without a line feed.
//
// Usage:
//   wrap_bench [benchmark flags]   examining every line of 100 MiB (ASCII, mixed), typing in a
//                                  100 MiB line, the first row count of a fresh index, a screen
//                                  at the end (after an edit there, or not), a line break
//                                  typed at the start
//   wrap_bench --memory=MIB        builds the whole index of MIB MiB of generated text and prints
//                                  the resident memory before and after, and the peak (VmHWM)
//   wrap_bench --end=MIB           a jump to the end of a fresh view of MIB MiB: every line
//                                  examined on the spot, or by a worker started with the first
//                                  screen (the jump timed once it is done)

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "core/wrap.hpp"
#include "linecraft/text_line.hpp"

namespace {

using quarn::linecraft::TextLine;
namespace core = quarn::core;

constexpr std::size_t mib = std::size_t{1} << 20;
constexpr std::size_t width = 80;

enum class Content { Ascii, Mixed, OneLine };

// Built piece by piece, so that 1 GiB never sits in one string beside its text.
TextLine make_text(std::size_t bytes, Content content) {
    constexpr std::string_view ascii[] = {
        "quarn",  "editor", "line", "buffer", "caret", "select",   "the",   "a",     "of",
        "return", "if",     "(x)",  "{",      "}",     "value_42", "lorem", "ipsum", "std::string"};
    constexpr std::string_view other[] = {"über", "naïve", "λόγος", "строка", "中文", "编辑器"};
    std::mt19937 random(7);
    TextLine::Builder builder;
    std::string block;
    std::size_t written = 0;
    while (written < bytes) {
        const bool one_line = content == Content::OneLine;
        const std::size_t depth = one_line ? 9 : random() % 10;
        if (depth < 4) block.append(depth * 4, ' ');
        const std::size_t count = random() % 17;
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) block += ' ';
            block += content == Content::Mixed && random() % 4 == 0
                         ? other[random() % std::size(other)]
                         : ascii[random() % std::size(ascii)];
        }
        block += one_line ? ' ' : '\n';
        if (block.size() >= mib) {
            written += block.size();
            (void)builder.append(block);
            block.clear();
        }
    }
    (void)builder.append(block);
    return *std::move(builder).finish();
}

// Each text is made the first time it is asked for.
const TextLine& text_of(Content content) {
    switch (content) {
        case Content::Ascii: {
            static const TextLine ascii = make_text(100 * mib, Content::Ascii);
            return ascii;
        }
        case Content::Mixed: {
            static const TextLine mixed = make_text(100 * mib, Content::Mixed);
            return mixed;
        }
        default: {
            static const TextLine one_line = make_text(100 * mib, Content::OneLine);
            return one_line;
        }
    }
}

// One screen at the end of a text whose lines are all examined: what every frame there asks
// (its rows, and where the caret's line lies among them), without and with an edit before it.
void BM_ScreenAtTheEnd(benchmark::State& state) {
    TextLine text = text_of(static_cast<Content>(state.range(0)));
    const bool edit = state.range(1) != 0;
    core::RowIndex index(text, width, true);
    const std::size_t last_line = text.line_count() - 1;
    const std::size_t at = text.position_of(last_line, 0);
    bool insert = true;
    for (auto _ : state) {
        if (edit) {
            if (insert) {
                text.insert(at, "x");
            } else {
                text.remove_range(at, at + 1);
            }
            insert = !insert;
            index.update(text);
        }
        const std::size_t rows = index.row_count();
        benchmark::DoNotOptimize(index.rows(rows - 40, 40));
        benchmark::DoNotOptimize(index.locate(last_line, 0));
    }
}
BENCHMARK(BM_ScreenAtTheEnd)
    ->ArgNames({"content", "edit"})
    ->ArgsProduct({{static_cast<int>(Content::Ascii), static_cast<int>(Content::Mixed)}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// A line break typed and taken back near the start of a text whose lines are all examined, with
// the screen there: every long line after it moves, which must not cost a walk over them all.
void BM_LineBreakAtTheStart(benchmark::State& state) {
    TextLine text = text_of(static_cast<Content>(state.range(0)));
    core::RowIndex index(text, width, true);
    (void)index.row_count();
    const std::size_t at = text.position_of(5, 3);
    bool insert = true;
    for (auto _ : state) {
        if (insert) {
            text.insert(at, "\n");
        } else {
            text.remove_range(at, at + 1);
        }
        insert = !insert;
        index.update(text);
        benchmark::DoNotOptimize(index.rows(0, 40));
        benchmark::DoNotOptimize(index.locate(6, 0));
    }
}
BENCHMARK(BM_LineBreakAtTheStart)
    ->ArgNames({"content"})
    ->Arg(static_cast<int>(Content::Ascii))
    ->Arg(static_cast<int>(Content::Mixed))
    ->Unit(benchmark::kMicrosecond);

// Every line examined at once, as the first Ctrl+End of a fresh view needs.
void BM_RowCountOfAFreshIndex(benchmark::State& state) {
    const TextLine& text = text_of(static_cast<Content>(state.range(0)));
    for (auto _ : state) {
        core::RowIndex index(text, width, true);
        benchmark::DoNotOptimize(index.row_count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.byte_count()));
}
BENCHMARK(BM_RowCountOfAFreshIndex)
    ->ArgName("content")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

// Keys typed in the middle of a text of one line whose rows are all known: the index catches up
// and answers what a frame asks (the caret's row, the rows shown). `space`: every other key is a
// space.
void type_in_one_line(benchmark::State& state, TextLine text, bool space) {
    core::RowIndex index(text, width, true);
    (void)index.row_count();
    std::size_t at = text.char_count() / 2;
    for (auto _ : state) {
        text.insert(at, space && (at & 1) != 0 ? " " : "x");
        ++at;
        index.update(text);
        const auto [row, column] = index.locate(0, at);
        benchmark::DoNotOptimize(column);
        benchmark::DoNotOptimize(index.rows(row > 20 ? row - 20 : 0, 40));
    }
}

// In a 100 MiB line of words.
void BM_TypeInAHugeLine(benchmark::State& state) {
    type_in_one_line(state, text_of(Content::OneLine), true);
}
BENCHMARK(BM_TypeInAHugeLine)->Unit(benchmark::kMicrosecond);

// A line that is one word of 10 MB (hex digits, as data in a text file often is).
TextLine huge_word() {
    std::string word(10'000'000, '0');
    for (std::size_t i = 0; i < word.size(); ++i) word[i] = "0123456789abcdef"[(i * 7919) % 16];
    return TextLine::from_string(std::move(word));
}

// Past the edit the rows break where they did.
void BM_TypeInAHugeWord(benchmark::State& state) { type_in_one_line(state, huge_word(), false); }
BENCHMARK(BM_TypeInAHugeWord)->Unit(benchmark::kMicrosecond);

// A line break typed at `at` in a text of one line whose rows are all known, then taken out:
// the line splits in two and joins again, and the index follows both.
void break_and_join(benchmark::State& state, TextLine text, std::size_t at) {
    core::RowIndex index(text, width, true);
    (void)index.row_count();
    for (auto _ : state) {
        text.insert(at, "\n");
        index.update(text);
        benchmark::DoNotOptimize(index.locate(1, 0));
        text.remove_range(at, at + 1);
        index.update(text);
        benchmark::DoNotOptimize(index.locate(0, at));
    }
}

// In the middle of a 100 MiB line of words.
void BM_LineBreakInAHugeLine(benchmark::State& state) {
    TextLine text = text_of(Content::OneLine);
    const std::size_t at = text.char_count() / 2;
    break_and_join(state, std::move(text), at);
}
BENCHMARK(BM_LineBreakInAHugeLine)->Unit(benchmark::kMicrosecond);

// In a 10 MB word, at a column that is no multiple of the width: every row of the second half
// starts elsewhere than it did, and again when the halves join.
void BM_LineBreakInAHugeWord(benchmark::State& state) {
    TextLine text = huge_word();
    const std::size_t at = text.char_count() / 2 + width / 3;
    break_and_join(state, std::move(text), at);
}
BENCHMARK(BM_LineBreakInAHugeWord)->Unit(benchmark::kMicrosecond);

std::size_t status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::strtoull(line.c_str() + prefix.size(), nullptr, 10);
    }
    return 0;
}

int memory(std::size_t mebibytes) {
    const TextLine text = make_text(mebibytes * mib, Content::Ascii);
    const std::size_t before = status_kib("VmRSS");
    core::RowIndex index(text, width, true);
    const std::size_t rows = index.row_count();
    const std::size_t after = status_kib("VmRSS");
    std::printf("%zu MiB, %zu lines, %zu rows at %zu columns\n", mebibytes, text.line_count(), rows,
                width);
    std::printf(
        "VmRSS text only %.1f MiB, with the index %.1f MiB (index %.1f MiB); VmHWM %.1f MiB\n",
        static_cast<double>(before) / 1024, static_cast<double>(after) / 1024,
        static_cast<double>(after - before) / 1024,
        static_cast<double>(status_kib("VmHWM")) / 1024);
    return 0;
}

double millis_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// What a jump to the end of a fresh wrapped view costs: examining every line on the spot, against
// a worker started with the first screen (as the editor does) and the jump made once it is done.
int jump_to_end(std::size_t mebibytes) {
    const TextLine text = make_text(mebibytes * mib, Content::Ascii);
    auto start = std::chrono::steady_clock::now();
    {
        core::RowIndex index(text, width, true);
        (void)index.rows(0, 40);
        const std::size_t rows = index.row_count();
        benchmark::DoNotOptimize(index.rows(rows - 40, 40));
    }
    std::printf("%zu MiB: first screen, then every line examined on the spot: %.1f ms\n", mebibytes,
                millis_since(start));
    core::RowIndex index(text, width, true);
    start = std::chrono::steady_clock::now();
    (void)index.rows(0, 40);
    index.examine_in_background();
    std::printf("first screen and the worker started: %.3f ms\n", millis_since(start));
    while (!index.take_finished_work()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf("worker done after %.1f ms\n", millis_since(start));
    start = std::chrono::steady_clock::now();
    const std::size_t rows = index.row_count();
    benchmark::DoNotOptimize(index.rows(rows - 40, 40));
    std::printf("then the jump to the end: %.3f ms\n", millis_since(start));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.rfind("--memory=", 0) == 0) return memory(std::strtoull(argv[i] + 9, nullptr, 10));
        if (arg.rfind("--end=", 0) == 0)
            return jump_to_end(std::strtoull(argv[i] + 6, nullptr, 10));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
