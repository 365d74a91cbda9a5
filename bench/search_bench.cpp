// Figures for searching: Find next, selecting and replacing every match of a common word, and one
// frame with a Find prompt open, a selection and the caret on a bracket whose partner lies 5 MB
// away, beside a plain frame. Argument: the document's size in MB (10 or 100): words from a small
// vocabulary, one in about twelve of them "the", in lines of 20 to 200 characters.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "linecraft/text_line.hpp"
#include "toolkit/buffer.hpp"
#include "toolkit/terminal.hpp"
#include "tui/app.hpp"
#include "tui/context.hpp"
#include "tui/editor.hpp"
#include "tui/search.hpp"
#include "tui/services.hpp"
#include "tui/ui.hpp"

namespace {

using quarn::linecraft::TextLine;
namespace core = quarn::core;
namespace toolkit = quarn::toolkit;
namespace scrivlet = quarn::scrivlet;
namespace tui = quarn::tui;

constexpr std::size_t megabyte = 1'000'000;
constexpr std::size_t bracket_distance = 5 * megabyte;

std::string make_text(std::size_t bytes) {
    static const char* const words[] = {"the",   "of",     "and",    "search", "editor", "line",
                                        "value", "buffer", "return", "while",  "caret",  "match"};
    std::string out;
    out.reserve(bytes + 256);
    std::mt19937 rng(5);
    while (out.size() < bytes) {
        const std::size_t line = 20 + rng() % 181;
        const std::size_t start = out.size();
        while (out.size() - start < line) {
            out += words[rng() % std::size(words)];
            out.push_back(' ');
        }
        out.push_back('\n');
    }
    // The caret's bracket near the start, its partner 5 MB further on (ASCII: bytes are
    // characters). The text between has no other braces.
    out[megabyte] = '{';
    out[megabyte + bracket_distance] = '}';
    return out;
}

const TextLine& document(std::size_t megabytes) {
    static std::map<std::size_t, TextLine> texts;
    auto it = texts.find(megabytes);
    if (it == texts.end()) {
        it = texts.emplace(megabytes, TextLine::from_string(make_text(megabytes * megabyte))).first;
    }
    return it->second;
}

struct Fixture {
    tui::Services services{.environment = scrivlet::fixed_environment({})};
    tui::App app;
    explicit Fixture(std::size_t megabytes) {
        app.tabs.push_back(
            tui::Editor::create(std::nullopt, core::Options{}, scrivlet::fixed_environment({})));
        app.tab().document.content().text = document(megabytes);
    }
    tui::Editor& tab() { return app.tab(); }
};

// Find next of a common word from the middle, and of a word that is nowhere (a whole pass).
void BM_FindNext(benchmark::State& state) {
    Fixture f(static_cast<std::size_t>(state.range(0)));
    tui::Editor& editor = f.tab();
    editor.last_search = state.range(1) != 0 ? "the" : "absent";
    editor.carets = {core::primary_caret_at(editor.text().char_count() / 2)};
    for (auto _ : state) tui::jump_to_match(editor, true);
}
BENCHMARK(BM_FindNext)
    ->Args({10, 1})
    ->Args({100, 1})
    ->Args({10, 0})
    ->Args({100, 0})
    ->Unit(benchmark::kMillisecond);

void BM_SelectAllMatches(benchmark::State& state) {
    Fixture f(static_cast<std::size_t>(state.range(0)));
    tui::Editor& editor = f.tab();
    for (auto _ : state) {
        editor.carets = {core::primary_caret_at(0)};
        benchmark::DoNotOptimize(tui::search_all(editor, "the"));
    }
    state.counters["matches"] = static_cast<double>(editor.carets.size());
}
BENCHMARK(BM_SelectAllMatches)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

// Replace all "the" with "THE": one undo step however many matches.
void BM_ReplaceAll(benchmark::State& state) {
    Fixture f(static_cast<std::size_t>(state.range(0)));
    tui::Editor& editor = f.tab();
    for (auto _ : state) {
        state.PauseTiming();
        editor.document.content().text = document(static_cast<std::size_t>(state.range(0)));
        editor.carets = {core::primary_caret_at(0)};
        editor.prompt = tui::InputPrompt{
            .kind = tui::PromptKind::Replace, .input = "the", .replacement = "THE"};
        state.ResumeTiming();
        tui::replace_all(editor);
    }
    state.SetLabel(editor.status.value_or(""));
}
BENCHMARK(BM_ReplaceAll)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

// One 200 x 50 frame. Argument 2: 0 plain; 1 with a Find prompt for "the", a selected word and
// the caret on the far bracket, the kept answers from the frame before (a frame while nothing
// changes); 2 the same, with the kept answers dropped before each frame (the first frame after
// a change: the highlight windows and the 5 MB walk to the partner computed afresh).
void BM_Frame(benchmark::State& state) {
    Fixture f(static_cast<std::size_t>(state.range(0)));
    tui::Editor& editor = f.tab();
    const int kind = static_cast<int>(state.range(1));
    tui::Context context = tui::context(f.app, f.services);
    const std::vector<std::string> labels = {"a.txt"};
    toolkit::Buffer buffer(toolkit::Rect{0, 0, 200, 50});
    editor.carets = {core::primary_caret_at(megabyte)};
    if (kind != 0) {
        editor.prompt = tui::InputPrompt{.kind = tui::PromptKind::Find, .input = "the"};
        editor.prompt->cursor = 3;
        // The primary caret on the bracket, selecting the three characters before it.
        editor.carets = {core::Caret{megabyte, megabyte - 3, std::nullopt, true}};
    }
    {
        toolkit::Frame warm(buffer);
        benchmark::DoNotOptimize(tui::render(warm, context, labels));
    }
    for (auto _ : state) {
        if (kind == 2) {
            editor.prompt_matches.valid = false;
            editor.selection_matches.valid = false;
            editor.bracket.valid = false;
        }
        buffer.reset();
        toolkit::Frame frame(buffer);
        benchmark::DoNotOptimize(tui::render(frame, context, labels));
    }
    state.counters["partner"] =
        editor.bracket.pair ? static_cast<double>(editor.bracket.pair->second) : -1.0;
}
BENCHMARK(BM_Frame)
    ->Args({10, 0})
    ->Args({10, 1})
    ->Args({10, 2})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({100, 2})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
