// Figures for drawing: the screen rows of a large document and one whole frame of it. The
// document is about 10 MB of words in lines of 20 to 200 characters, so that wrapping has work to
// do, or (with syntax colours) about 10 MB of C. Arguments of the frame figures: wrap (1 with soft
// wrapping), screen columns and rows, syntax (1: a C file with its colours).
//
// BM_TerminalFrame is what a key costs on the screen side: the frame painted, compared with the
// previous one and turned into the bytes for the changed cells, written to /dev/null. Its `change`
// argument: 0 moves the caret one line down or up (two rows change their bar), 1 types a
// character near the caret or takes it out again, 2 breaks the line there or joins it again
// (every row below moves; with 1 and 2 the text edit, without undo history, and the screen rows
// caught up with it are in the figure too). The `cells` counter is the changed cells sent per
// frame.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "bench/c_sample.hpp"
#include "core/wrap.hpp"
#include "linecraft/text_line.hpp"
#include "term/output.hpp"
#include "toolkit/buffer.hpp"
#include "toolkit/terminal.hpp"
#include "tui/app.hpp"
#include "tui/context.hpp"
#include "tui/editor.hpp"
#include "tui/services.hpp"
#include "tui/ui.hpp"

namespace {

using quarn::linecraft::TextLine;
namespace core = quarn::core;
namespace toolkit = quarn::toolkit;
namespace scrivlet = quarn::scrivlet;
namespace tui = quarn::tui;

constexpr std::size_t document_bytes = 10'000'000;

std::string make_text() {
    std::string out;
    out.reserve(document_bytes + 256);
    std::mt19937 rng(11);
    while (out.size() < document_bytes) {
        const std::size_t line = 20 + rng() % 181;
        std::size_t column = 0;
        while (column < line) {
            const std::size_t word = 1 + rng() % 9;
            for (std::size_t i = 0; i < word; ++i)
                out.push_back(static_cast<char>('a' + rng() % 26));
            out.push_back(' ');
            column += word + 1;
        }
        out.push_back('\n');
    }
    return out;
}

const std::string& document() {
    static const std::string text = make_text();
    return text;
}

const std::string& c_document() {
    static const std::string text = quarn::bench::make_c(document_bytes);
    return text;
}

tui::Editor make_editor(bool wrap, bool syntax = false) {
    tui::Editor editor =
        tui::Editor::create(std::nullopt, core::Options{}, scrivlet::fixed_environment({}));
    editor.document.content().text = TextLine::from_string(syntax ? c_document() : document());
    if (syntax) editor.syntax.emplace(quarn::bench::c_syntax());
    editor.soft_wrap = wrap;
    // The caret in the middle of the text, with a few secondary carets and a selection in view.
    const std::size_t middle = editor.text().position_of(editor.text().line_count() / 2, 0);
    editor.carets = {core::Caret{middle, std::nullopt, std::nullopt, true},
                     core::Caret{middle + 300, middle + 200, std::nullopt, false},
                     core::Caret{middle + 500, std::nullopt, std::nullopt, false}};
    return editor;
}

toolkit::Rect screen(const benchmark::State& state) {
    return toolkit::Rect{0, 0, static_cast<std::uint16_t>(state.range(1)),
                         static_cast<std::uint16_t>(state.range(2))};
}

void frame_args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"wrap", "cols", "rows", "syntax"});
    for (const std::int64_t syntax : {0, 1}) {
        for (const std::int64_t wrap : {0, 1}) {
            b->Args({wrap, 80, 24, syntax});
            b->Args({wrap, 200, 50, syntax});
        }
    }
}

// One frame painted into a buffer once the screen rows are known (the steady state while the user
// moves around without editing).
void BM_RenderFrame(benchmark::State& state) {
    tui::Services services{.environment = scrivlet::fixed_environment({})};
    tui::App app;
    app.tabs.push_back(make_editor(state.range(0) != 0, state.range(3) != 0));
    tui::Context context = tui::context(app, services);
    const std::vector<std::string> labels = {"a.txt", "b.txt"};
    toolkit::Buffer buffer(screen(state));
    for (auto _ : state) {
        buffer.reset();
        toolkit::Frame frame(buffer);
        benchmark::DoNotOptimize(tui::render(frame, context, labels));
    }
}
BENCHMARK(BM_RenderFrame)->Apply(frame_args)->Unit(benchmark::kMicrosecond);

// The terminal writer on a fixed size, its bytes going to /dev/null.
class NullScreen final : public toolkit::Backend {
public:
    NullScreen(toolkit::Size size, int fd) : size_(size), out_(fd) {}
    std::expected<toolkit::Size, std::error_code> size() override { return size_; }
    std::expected<void, std::error_code> draw(std::span<const toolkit::CellUpdate> cells) override {
        cells_sent += cells.size();
        return out_.draw(cells);
    }
    std::expected<void, std::error_code> hide_cursor() override { return out_.hide_cursor(); }
    std::expected<void, std::error_code> show_cursor() override { return out_.show_cursor(); }
    std::expected<void, std::error_code> set_cursor(std::uint16_t x, std::uint16_t y) override {
        return out_.set_cursor(x, y);
    }
    std::expected<void, std::error_code> clear() override { return out_.clear(); }
    std::expected<void, std::error_code> scroll(std::uint16_t top, std::uint16_t bottom,
                                                int by) override {
        return out_.scroll(top, bottom, by);
    }
    std::expected<void, std::error_code> flush() override { return out_.flush(); }
    std::size_t cells_sent = 0;

private:
    toolkit::Size size_;
    quarn::term::TerminalBackend out_;
};

void terminal_args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"wrap", "cols", "rows", "syntax", "change"});
    for (const std::int64_t syntax : {0, 1}) {
        for (const std::int64_t change : {0, 1, 2}) {
            b->Args({1, 80, 24, syntax, change});
            b->Args({1, 200, 50, syntax, change});
        }
    }
}

void BM_TerminalFrame(benchmark::State& state) {
    tui::Services services{.environment = scrivlet::fixed_environment({})};
    tui::App app;
    app.tabs.push_back(make_editor(state.range(0) != 0, state.range(3) != 0));
    tui::Context context = tui::context(app, services);
    tui::Editor& editor = app.tab();
    editor.carets.resize(1);  // one caret: what typing mostly is
    const std::vector<std::string> labels = {"a.txt"};
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const toolkit::Rect area = screen(state);
    auto backend = std::make_unique<NullScreen>(toolkit::Size{area.width, area.height}, null);
    NullScreen& sent = *backend;
    auto terminal = toolkit::Terminal::create(std::move(backend));
    const auto draw = [&] {
        const auto drawn = terminal->draw(
            [&](toolkit::Frame& frame) { (void)tui::render(frame, context, labels); });
        if (!drawn) state.SkipWithError("draw failed");
    };
    draw();  // the first frame sends the whole screen
    const bool typing = state.range(4) == 1;
    const bool line_break = state.range(4) == 2;
    const std::size_t home = editor.carets[0].position;
    const std::size_t below = editor.text().position_of(editor.text().line_of(home) + 1, 0);
    bool forth = true;
    sent.cells_sent = 0;
    for (auto _ : state) {
        if (typing || line_break) {
            TextLine& text = editor.document.content().text;
            if (forth) {
                text.insert(home + 3, typing ? "x" : "\n");
            } else {
                text.remove_range(home + 3, home + 4);
            }
        } else {
            editor.carets[0].position = forth ? below : home;
        }
        forth = !forth;
        draw();
    }
    state.counters["cells"] = benchmark::Counter(static_cast<double>(sent.cells_sent),
                                                 benchmark::Counter::kAvgIterations);
    ::close(null);
}
BENCHMARK(BM_TerminalFrame)->Apply(terminal_args)->Unit(benchmark::kMicrosecond);

// One frame after a one-character edit: the screen rows are computed again.
void BM_RenderFrameAfterEdit(benchmark::State& state) {
    tui::Services services{.environment = scrivlet::fixed_environment({})};
    tui::App app;
    app.tabs.push_back(make_editor(state.range(0) != 0));
    tui::Context context = tui::context(app, services);
    tui::Editor& editor = app.tab();
    const std::vector<std::string> labels = {"a.txt"};
    toolkit::Buffer buffer(toolkit::Rect{0, 0, 200, 50});
    const std::size_t at = editor.primary_position();
    bool insert = true;
    for (auto _ : state) {
        TextLine& text = editor.document.content().text;
        if (insert) {
            text.insert(at, "x");
        } else {
            text.remove_range(at, at + 1);
        }
        insert = !insert;
        buffer.reset();
        toolkit::Frame frame(buffer);
        benchmark::DoNotOptimize(tui::render(frame, context, labels));
    }
}
BENCHMARK(BM_RenderFrameAfterEdit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
