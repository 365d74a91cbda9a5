// Figures for word completion on 1, 10 and 100 MB documents: one typed letter with the popup in
// use (the edit, the word counts caught up, and the candidates for the word at the caret), the
// same in a document that is one huge word, and the first count of the words made ahead of the
// typing.
//
// Usage: completion_bench [benchmark flags]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "bench/generated_files.hpp"
#include "core/plain_text.hpp"
#include "linecraft/text_line.hpp"
#include "tui/completion.hpp"
#include "tui/editing.hpp"
#include "tui/editor.hpp"
#include "tui/heap.hpp"

namespace {

namespace core = quarn::core;
namespace scrivlet = quarn::scrivlet;
namespace tui = quarn::tui;

// Words of 2 to 9 letters from a vocabulary of about 50,000, in lines of about 80 characters.
std::string make_text(std::size_t bytes) {
    std::mt19937 rng(7);
    std::string out;
    out.reserve(bytes + 128);
    std::size_t line = 0;
    while (out.size() < bytes) {
        const std::size_t length = 2 + rng() % 8;
        auto seed = static_cast<std::uint32_t>(rng() % 50'000);
        for (std::size_t i = 0; i < length; ++i) {
            out += static_cast<char>('a' + seed % 26);
            seed = seed / 26 + static_cast<std::uint32_t>(i) * 7;
        }
        line += length + 1;
        if (line > 80) {
            out += '\n';
            line = 0;
        } else {
            out += ' ';
        }
    }
    return out;
}

tui::Editor open(std::size_t bytes) {
    tui::Editor editor =
        tui::Editor::create(std::nullopt, core::Options{}, scrivlet::fixed_environment({}));
    editor.document.adopt(
        core::PlainText{.text = quarn::linecraft::TextLine::from_string(make_text(bytes))});
    editor.carets = {core::primary_caret_at(editor.text().char_count() / 2)};
    return editor;
}

// A word typed letter by letter in the middle of the document, then taken back, with the popup
// refreshed after every letter as typing does.
// Argument 2: 1 = the popup in use, 0 = dismissed (the edit and the word counts alone).
void TypeWithPopup(benchmark::State& state) {
    tui::Editor editor = open(static_cast<std::size_t>(state.range(0)) * 1'000'000);
    const bool popup = state.range(1) != 0;
    editor.words.finish(editor.text());
    tui::insert_text_all(editor, " ", tui::EditKind::Typing);
    const std::string word = "abcdefg";
    std::size_t i = 0;
    std::size_t shown = 0;
    for (auto _ : state) {
        if (i == word.size()) {
            state.PauseTiming();
            for (; i > 0; --i) tui::delete_backward(editor);
            state.ResumeTiming();
        }
        editor.completion.dismissed = !popup;
        tui::insert_text_all(editor, std::string(1, word[i++]), tui::EditKind::Typing);
        shown += editor.completion.candidates.size();
    }
    state.counters["candidates"] =
        benchmark::Counter(static_cast<double>(shown), benchmark::Counter::kAvgIterations);
}
BENCHMARK(TypeWithPopup)->ArgsProduct({{1, 10, 100}, {1, 0}})->Unit(benchmark::kMicrosecond);

// A letter typed in the middle of a document that is one word of 1 or 10 MB (a sequence or a hex
// dump on one line), with the popup refreshed: the word around the caret is all of it. Typing
// should cost the word's ends; the figure says how far it is from that.
void TypeInAHugeWord(benchmark::State& state) {
    tui::Editor editor =
        tui::Editor::create(std::nullopt, core::Options{}, scrivlet::fixed_environment({}));
    const auto bytes = static_cast<std::size_t>(state.range(0)) * 1'000'000;
    editor.document.adopt(
        core::PlainText{.text = quarn::linecraft::TextLine::from_string(std::string(bytes, 'g'))});
    editor.carets = {core::primary_caret_at(bytes / 2)};
    editor.words.finish(editor.text());
    std::size_t typed = 0;
    for (auto _ : state) {
        if (typed == 16) {
            state.PauseTiming();
            for (; typed > 0; --typed) tui::delete_backward(editor);
            state.ResumeTiming();
        }
        tui::insert_text_all(editor, "c", tui::EditKind::Typing);
        ++typed;
    }
}
BENCHMARK(TypeInAHugeWord)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// Kibibytes of a line of /proc/self/status ("VmHWM:", say); 0 when it cannot be read.
std::size_t status_kib(std::string_view key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(key)) return std::strtoull(line.c_str() + key.size(), nullptr, 10);
    }
    return 0;
}

// The first count of a document's words, made on another thread and waited for here; the
// counts' memory per distinct word, and how far resident memory rose above where it started
// while counting ("peak MB") and stayed above it afterwards ("kept MB"), the most of any
// iteration. Memory that earlier work freed is used again before new memory is taken, so these
// figures can fall short of the counts' own. Argument 2: 1 = the usual
// text, 0 = every word distinct (a log of unique tokens: the worst case for memory), 2 = the pty
// benchmark's code lines, 3 = its mixed lines (random letters: a vocabulary that grows with the
// text).
void FirstCount(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0)) * 1'000'000;
    std::size_t memory = 0;
    std::size_t peak = 0;
    std::size_t kept = 0;
    std::size_t words = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tui::Editor editor = open(bytes);
        if (state.range(1) == 0) {
            std::string text;
            text.reserve(bytes + 32);
            for (words = 0; text.size() < bytes; ++words) {
                text += "tok" + std::to_string(words * 2'654'435'761U % 4'294'967'291U) + " ";
            }
            editor.document.adopt(
                core::PlainText{.text = quarn::linecraft::TextLine::from_string(std::move(text))});
        } else if (state.range(1) >= 2) {
            std::string text;
            text.reserve(bytes + 256);
            quarn::bench::Lcg rng{state.range(1) == 3 ? 7u : 3u};
            while (text.size() < bytes) {
                if (state.range(1) == 3) {
                    quarn::bench::append_mixed_line(text, rng);
                } else {
                    quarn::bench::append_code_line(text, rng);
                }
            }
            editor.document.adopt(
                core::PlainText{.text = quarn::linecraft::TextLine::from_string(std::move(text))});
        }
        // The peak starts again from here (a kernel feature since Linux 4.0).
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::size_t before = status_kib("VmRSS:");
        state.ResumeTiming();
        editor.words.finish(editor.text());
        state.PauseTiming();
        memory = editor.words.memory();
        peak = std::max(peak, status_kib("VmHWM:") - std::min(before, status_kib("VmHWM:")));
        kept = std::max(kept, status_kib("VmRSS:") - std::min(before, status_kib("VmRSS:")));
        state.ResumeTiming();
    }
    state.counters["MB"] = static_cast<double>(memory) / 1e6;
    state.counters["peak MB"] = static_cast<double>(peak) * 1024 / 1e6;
    state.counters["kept MB"] = static_cast<double>(kept) * 1024 / 1e6;
    if (words > 0)
        state.counters["B/word"] = static_cast<double>(memory) / static_cast<double>(words);
}
BENCHMARK(FirstCount)
    ->ArgsProduct({{1, 10, 100}, {1, 0, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

// The heap as the editor keeps it, so that the memory figures are the editor's.
int main(int argc, char** argv) {
    quarn::tui::grow_heap_ahead();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
