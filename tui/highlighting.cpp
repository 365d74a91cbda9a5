#include "tui/highlighting.hpp"

#include <algorithm>
#include <utility>

#include "core/syntax.hpp"
#include "tui/rows_view.hpp"
#include "tui/services.hpp"

namespace quarn::tui {
namespace {

// Takes the copy confirmed ahead (waiting for it). Its checkpoints are those of the snapshot it
// scanned; like after any edit, its next call catches them up with the text as it is now.
void take_ahead(Editor& editor) {
    if (std::optional<core::Highlighter> ahead = editor.syntax_ahead.take()) {
        editor.syntax = std::move(*ahead);
    }
}

}  // namespace

std::optional<core::Highlighter> syntax_for(const std::filesystem::path& path,
                                            const Services& services) {
    std::optional<core::Syntax> syntax =
        core::syntax::for_path(path, core::syntax::directory(services.config_dir()));
    if (!syntax) return std::nullopt;
    return core::Highlighter(std::move(*syntax));
}

std::vector<core::SyntaxSpan> visible_spans(Editor& editor, const std::vector<core::Row>& visible,
                                            std::size_t width) {
    std::vector<core::SyntaxSpan> out;
    if (!editor.syntax || visible.empty()) return out;
    const linecraft::TextLine& text = editor.text();
    if (editor.syntax_ahead.running()) {
        // Rows past the checkpoints confirmed here would be scanned up to from the last of them,
        // which the other thread is doing already: better to wait for it.
        const std::size_t first = text.byte_offset(text.position_of(visible.front().line, 0));
        if (editor.syntax_ahead.ready() ||
            first > editor.syntax->confirmed_until() + core::Highlighter::default_interval) {
            take_ahead(editor);
        }
    }
    // Hidden text up to this long between two rows is scanned rather than asked for apart.
    constexpr std::size_t gap = core::Highlighter::default_interval;
    std::optional<std::pair<std::size_t, std::size_t>> range;
    const auto flush = [&] {
        if (!range) return;
        std::vector<core::SyntaxSpan> part =
            editor.syntax->spans(text, range->first, range->second);
        out.insert(out.end(), part.begin(), part.end());
    };
    // The line starts of the rows from one walk over the line-feed tables when they lie close.
    const std::size_t first_line = visible.front().line;
    const std::vector<std::pair<std::size_t, std::size_t>> lines =
        line_extents(text, first_line, visible.back().line);
    for (const core::Row& row : visible) {
        const std::size_t k = row.line - first_line;  // wraps round for a line out of order
        const std::size_t line_pos =
            k < lines.size() ? lines[k].first : text.position_of(row.line, 0);
        const std::size_t first = line_pos + std::min(row.start + editor.left_column, row.end);
        const std::size_t last =
            line_pos + std::min(row.start + editor.left_column + width, row.end);
        if (range && first <= range->second + gap) {
            range->second = std::max(range->second, last);
            continue;
        }
        flush();
        range = {first, last};
    }
    flush();
    return out;
}

bool examine_syntax(Editor& editor, std::chrono::microseconds budget) {
    if (!editor.syntax) return false;
    if (editor.syntax_ahead.running()) {
        if (editor.syntax_ahead.ready()) take_ahead(editor);
        return false;
    }
    constexpr std::size_t step_bytes = 64 * 1024;
    const auto until = std::chrono::steady_clock::now() + budget;
    do {
        if (!editor.syntax->extend(editor.text(), step_bytes)) return false;
    } while (std::chrono::steady_clock::now() < until);
    // More than a slice is left (a large file, or an edit that changed the states of much of
    // it): a copy confirms the rest on a snapshot, so that the main thread only looks in.
    editor.syntax_ahead = core::Background<core::Highlighter>(
        [ahead = *editor.syntax, snapshot = editor.text()](std::stop_token stop) mutable {
            constexpr std::size_t step = 1 << 20;
            while (!stop.stop_requested() && ahead.extend(snapshot, step)) {
            }
            return std::move(ahead);
        });
    return false;
}

}  // namespace quarn::tui
