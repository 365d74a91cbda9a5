// Figures for TextLine on large texts: edits, copies (undo snapshots), character lookup, line
// queries, UTF-8 validation, the scan of a chunk's bytes and the search for a bracket's partner.
// Arguments: text size in MiB, then 1 for pure ASCII or 0 for mixed 1- to 4-byte characters.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "linecraft/text_line.hpp"
#include "linecraft/unicode.hpp"

namespace {

using quarn::linecraft::TextLine;

// Lines of about 60 characters; the mixed text has one non-ASCII character in four. Large texts
// repeat a generated 1 MiB block (cut at a line start) so that 1 GiB is made in a second.
std::string make_text(std::size_t mib, bool ascii) {
    constexpr std::size_t block_bytes = std::size_t{1} << 20;
    std::string block;
    block.reserve(block_bytes + 64);
    std::mt19937 rng(7);
    const char* const pieces[] = {"\u00E9", "\u4E2D", "\U0001F600"};
    std::size_t column = 0;
    while (block.size() < block_bytes || column != 0) {
        if (column == 60) {
            block.push_back('\n');
            column = 0;
            continue;
        }
        if (!ascii && rng() % 4 == 0) {
            block += pieces[rng() % 3];
        } else {
            block.push_back(static_cast<char>('a' + rng() % 26));
        }
        ++column;
    }
    std::string out;
    out.reserve(block.size() * mib);
    for (std::size_t i = 0; i < mib; ++i) out += block;
    return out;
}

TextLine make_line(const benchmark::State& state) {
    return TextLine::from_string(
        make_text(static_cast<std::size_t>(state.range(0)), state.range(1) != 0));
}

void BM_FromString(benchmark::State& state) {
    const std::string text =
        make_text(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(TextLine::from_string(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// A typed character and its removal, as one keystroke and one backspace.
void BM_InsertRemoveAt(benchmark::State& state, double where) {
    TextLine line = make_line(state);
    const auto pos = static_cast<std::size_t>(static_cast<double>(line.char_count()) * where);
    for (auto _ : state) {
        (void)line.insert(pos, "x");
        line.remove_range(pos, pos + 1);
    }
}
void BM_InsertRemoveStart(benchmark::State& state) { BM_InsertRemoveAt(state, 0.0); }
void BM_InsertRemoveMiddle(benchmark::State& state) { BM_InsertRemoveAt(state, 0.5); }
void BM_InsertRemoveEnd(benchmark::State& state) { BM_InsertRemoveAt(state, 1.0); }

// A typed line feed and its removal: also updates the line index.
void BM_InsertRemoveLineFeedMiddle(benchmark::State& state) {
    TextLine line = make_line(state);
    const std::size_t pos = line.char_count() / 2;
    for (auto _ : state) {
        (void)line.insert(pos, "\n");
        line.remove_range(pos, pos + 1);
    }
}

// Typing at two distant places in turn (as with two far-apart carets): every edit is away from
// the previous one.
void BM_InsertAlternatingFar(benchmark::State& state) {
    TextLine line = make_line(state);
    const std::size_t first = line.char_count() / 4;
    const std::size_t second = line.char_count() / 4 * 3;
    bool at_first = true;
    for (auto _ : state) {
        (void)line.insert(at_first ? first : second, "x");
        at_first = !at_first;
    }
}

// What an undo step costs: a copy of the text, kept, and one typed character at a random place.
// The last 1000 copies stay alive, as a history would keep them.
void BM_SnapshotThenInsertRandom(benchmark::State& state) {
    TextLine line = make_line(state);
    std::mt19937_64 rng(4);
    std::vector<TextLine> history(1000);
    std::size_t next = 0;
    for (auto _ : state) {
        history[next] = line;
        next = (next + 1) % history.size();
        (void)line.insert(rng() % (line.char_count() + 1), "x");
    }
}

// A copy alone, as every undo step takes one.
void BM_Copy(benchmark::State& state) {
    const TextLine line = make_line(state);
    for (auto _ : state) {
        TextLine copy = line;
        benchmark::DoNotOptimize(copy);
    }
}

void BM_CharAt(benchmark::State& state) {
    const TextLine line = make_line(state);
    std::mt19937_64 rng(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(line.char_at(rng() % line.char_count()));
    }
}

void BM_ByteOffset(benchmark::State& state) {
    const TextLine line = make_line(state);
    std::mt19937_64 rng(4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(line.byte_offset(rng() % line.char_count()));
    }
}

void BM_LineOf(benchmark::State& state) {
    const TextLine line = make_line(state);
    std::mt19937_64 rng(2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(line.line_of(rng() % line.char_count()));
    }
}

void BM_PositionOf(benchmark::State& state) {
    const TextLine line = make_line(state);
    std::mt19937_64 rng(3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(line.position_of(rng() % line.line_count(), rng() % 80));
    }
}

// Every character once, forwards: the per-step cost of a cursor walk.
void BM_CursorWalk(benchmark::State& state) {
    const TextLine line = make_line(state);
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (quarn::linecraft::CharCursor cursor(line, 0); !cursor.at_end(); cursor.next())
            sum += cursor.get();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * line.char_count()));
}

// Every line's start and length, in order.
void BM_LineExtentWalk(benchmark::State& state) {
    const TextLine line = make_line(state);
    for (auto _ : state) {
        std::size_t sum = 0;
        line.for_each_line_extent(
            0, line.line_count(),
            [&](std::size_t, std::size_t, std::size_t length) { sum += length; });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * line.line_count()));
}

// Every line with its text, in order: what a frame or a search over lines does.
void BM_LineWalk(benchmark::State& state) {
    const TextLine line = make_line(state);
    for (auto _ : state) {
        std::size_t sum = 0;
        line.for_each_line(0, line.line_count(),
                           [&](std::size_t, std::size_t, std::size_t, std::string_view bytes) {
                               sum += bytes.size();
                           });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * line.line_count()));
}

// Two equal texts that share no storage, then two that differ by one edit made to a copy.
void BM_EqualSeparate(benchmark::State& state) {
    const TextLine a = make_line(state);
    const TextLine b = make_line(state);
    for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
void BM_EqualAfterEditOfCopy(benchmark::State& state) {
    const TextLine a = make_line(state);
    TextLine b = a;
    const std::size_t middle = b.char_count() / 2;
    b.replace_range(middle, middle + 1, "#");
    for (auto _ : state) benchmark::DoNotOptimize(a == b);
}

void BM_IsValidUtf8(benchmark::State& state) {
    const std::string text =
        make_text(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(quarn::linecraft::is_valid_utf8(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The scan that building a chunk runs over its bytes (validation, characters, line feeds and
// marks) alone, over 10 MiB in pieces the size a bulk build fills: the word-wise scan every
// machine runs (vector:0) and the AVX2 one (vector:1).
void BM_ScanChunk(benchmark::State& state) {
    namespace detail = quarn::linecraft::detail;
    const std::string text = make_text(10, state.range(0) != 0);
    const bool vector = state.range(1) != 0;
    if (vector && !detail::has_vector_scan()) {
        state.SkipWithError("this processor scans word-wise only");
        return;
    }
    const std::size_t piece = detail::chunk_capacity() * 3 / 4;
    for (auto _ : state) {
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = std::min(text.size(), at + piece);
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                --end;
            benchmark::DoNotOptimize(
                detail::scan_chunk(std::string_view(text).substr(at, end - at), true, vector));
            at = end;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// A text wrapped in one pair of braces, as a large JSON file is, with the caret by the opening
// one: the partner at the far end is found after an edit beside it, as every key there asks.
// The first search measures the whole text ("first ms").
void BM_BracketPartnerAfterAnEdit(benchmark::State& state) {
    TextLine line = TextLine::from_string(
        "{" + make_text(static_cast<std::size_t>(state.range(0)), state.range(1) != 0) + "}");
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(line.bracket_partner(0));
    state.counters["first ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (auto _ : state) {
        (void)line.insert(1, "x");
        benchmark::DoNotOptimize(line.bracket_partner(0));
        line.remove_range(1, 2);
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"MiB", "ascii"});
    for (const std::int64_t mib : {1, 10})
        for (const std::int64_t ascii : {1, 0}) b->Args({mib, ascii});
}

// The large-file sizes: 100 MiB both kinds, 1 GiB ASCII.
void large(benchmark::internal::Benchmark* b) {
    b->ArgNames({"MiB", "ascii"});
    b->Args({100, 1})->Args({100, 0})->Args({1024, 1});
}

BENCHMARK(BM_FromString)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertRemoveStart)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertRemoveMiddle)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertRemoveMiddle)->Apply(large)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertRemoveEnd)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertRemoveLineFeedMiddle)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertAlternatingFar)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotThenInsertRandom)->Apply(large)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Copy)->Apply(large);
BENCHMARK(BM_CharAt)->Apply(sizes);
BENCHMARK(BM_CharAt)->Apply(large);
BENCHMARK(BM_ByteOffset)->Apply(sizes);
BENCHMARK(BM_ByteOffset)->Apply(large);
BENCHMARK(BM_LineOf)->Apply(sizes);
BENCHMARK(BM_PositionOf)->Apply(sizes);
BENCHMARK(BM_PositionOf)->Apply(large);
BENCHMARK(BM_CursorWalk)->Args({10, 1})->Args({10, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineExtentWalk)->Args({10, 1})->Args({10, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineWalk)->Args({10, 1})->Args({10, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EqualSeparate)->Args({10, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EqualAfterEditOfCopy)->Args({100, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanChunk)
    ->ArgNames({"ascii", "vector"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BracketPartnerAfterAnEdit)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BracketPartnerAfterAnEdit)->Apply(large)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IsValidUtf8)->Args({64, 1})->Args({64, 0})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
