// Figures for syntax colours: the spans of one frame (40 rows of about 80 bytes) of a C file of
// 10 MB or 100 MB (argument: megabytes), at the top, in the middle and at the end; the first
// frame after opening and the first jump to the end (the checkpoints built on the way); the frame
// after "/*" is typed at the top; a key typed in the middle followed by its frame. The counter
// `scanned` is the bytes the tokenizer went over for the measured frame.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "bench/c_sample.hpp"
#include "core/highlight.hpp"
#include "core/syntax.hpp"
#include "linecraft/text_line.hpp"

namespace {

using quarn::core::Highlighter;
using quarn::core::Syntax;
using quarn::linecraft::TextLine;

constexpr std::size_t frame_chars = 40 * 80;

const Syntax& c_syntax() {
    static const Syntax syntax = quarn::bench::c_syntax();
    return syntax;
}

using quarn::bench::make_c;

const TextLine& document(std::size_t megabytes, bool closers = true) {
    static std::map<std::pair<std::size_t, bool>, std::unique_ptr<TextLine>> texts;
    auto& text = texts[{megabytes, closers}];
    if (!text) {
        text = std::make_unique<TextLine>(
            TextLine::from_string(make_c(megabytes * 1'000'000, closers)));
    }
    return *text;
}

// A frame at `where` (0 top, 1 middle, 2 end), with the checkpoints already built.
void BM_FrameWarm(benchmark::State& state) {
    const TextLine& text = document(static_cast<std::size_t>(state.range(0)));
    Highlighter highlighter(c_syntax());
    while (highlighter.extend(text, 1 << 24)) {
    }
    const std::size_t count = text.char_count();
    const std::size_t first = state.range(1) == 0   ? 0
                              : state.range(1) == 1 ? count / 2
                                                    : count - frame_chars;
    for (auto _ : state)
        benchmark::DoNotOptimize(highlighter.spans(text, first, first + frame_chars));
    state.counters["scanned"] = static_cast<double>(highlighter.last_scanned());
}
BENCHMARK(BM_FrameWarm)
    ->ArgsProduct({{10, 100}, {0, 1, 2}})
    ->ArgNames({"MB", "where"})
    ->Unit(benchmark::kMicrosecond);

// The first frame after opening: nothing built yet.
void BM_FirstFrameTop(benchmark::State& state) {
    const TextLine& text = document(static_cast<std::size_t>(state.range(0)));
    std::size_t scanned = 0;
    for (auto _ : state) {
        Highlighter highlighter(c_syntax());
        benchmark::DoNotOptimize(highlighter.spans(text, 0, frame_chars));
        scanned = highlighter.last_scanned();
    }
    state.counters["scanned"] = static_cast<double>(scanned);
}
BENCHMARK(BM_FirstFrameTop)->Arg(10)->Arg(100)->ArgName("MB")->Unit(benchmark::kMicrosecond);

// The first jump to the end: the scan from the top, recording checkpoints.
void BM_FirstJumpToEnd(benchmark::State& state) {
    const TextLine& text = document(static_cast<std::size_t>(state.range(0)));
    const std::size_t count = text.char_count();
    std::size_t scanned = 0;
    for (auto _ : state) {
        Highlighter highlighter(c_syntax());
        benchmark::DoNotOptimize(highlighter.spans(text, count - frame_chars, count));
        scanned = highlighter.last_scanned();
    }
    state.counters["scanned"] = static_cast<double>(scanned);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.byte_count()));
}
BENCHMARK(BM_FirstJumpToEnd)
    ->Arg(10)
    ->Arg(100)
    ->ArgName("MB")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// "/*" typed at the top of a 100 MB file whose checkpoints are built: the frame at the top, or
// (after that one) a frame in the middle: how far the changed states reach before they meet the
// old checkpoints. With closers 0 the file has no "*/" and they never meet.
void BM_CommentOpenedAtTop(benchmark::State& state) {
    const TextLine& original = document(100, state.range(1) != 0);
    const bool middle = state.range(0) != 0;
    std::size_t scanned = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TextLine text = original;
        Highlighter highlighter(c_syntax());
        while (highlighter.extend(text, 1 << 24)) {
        }
        (void)highlighter.spans(text, 0, frame_chars);
        text.insert(0, "/*");
        const std::size_t first = middle ? text.char_count() / 2 : 0;
        if (middle) (void)highlighter.spans(text, 0, frame_chars);
        state.ResumeTiming();
        benchmark::DoNotOptimize(highlighter.spans(text, first, first + frame_chars));
        scanned = highlighter.last_scanned();
    }
    state.counters["scanned"] = static_cast<double>(scanned);
}
BENCHMARK(BM_CommentOpenedAtTop)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"middle", "closers"})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(3);

// A key typed in the middle of 100 MB and the frame that shows it.
void BM_TypeInTheMiddle(benchmark::State& state) {
    TextLine text = document(100);
    Highlighter highlighter(c_syntax());
    while (highlighter.extend(text, 1 << 24)) {
    }
    const std::size_t at = text.char_count() / 2;
    const std::size_t first = at - frame_chars / 2;
    (void)highlighter.spans(text, first, first + frame_chars);
    std::size_t typed = 0;
    for (auto _ : state) {
        text.insert(at + typed % 64, typed % 2 == 0 ? "x" : "\"");
        ++typed;
        benchmark::DoNotOptimize(highlighter.spans(text, first, first + frame_chars));
    }
    state.counters["scanned"] = static_cast<double>(highlighter.last_scanned());
    state.counters["checkpoints"] = static_cast<double>(highlighter.checkpoint_count());
}
BENCHMARK(BM_TypeInTheMiddle)->Unit(benchmark::kMicrosecond);

// The first jump to the end of 10 MB with a definition whose block comment opener is 1 MB long
// (a definition file may hold such a line): the scan must not wait for 1 MB at every position.
void BM_LongOpenerJumpToEnd(benchmark::State& state) {
    const TextLine& text = document(10);
    Syntax syntax = c_syntax();
    syntax.block_comment = quarn::core::Block{"/" + std::string(1'000'000, '*'), "*/"};
    const std::size_t count = text.char_count();
    for (auto _ : state) {
        Highlighter highlighter(syntax);
        benchmark::DoNotOptimize(highlighter.spans(text, count - frame_chars, count));
    }
}
BENCHMARK(BM_LongOpenerJumpToEnd)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole-text pass over 10 MB, for comparison: what a frame would cost without checkpoints.
void BM_WholeTextPass(benchmark::State& state) {
    const std::string text = document(10).to_string();
    for (auto _ : state) benchmark::DoNotOptimize(c_syntax().spans(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WholeTextPass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
