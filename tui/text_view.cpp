#include "tui/text_view.hpp"

#include <algorithm>
#include <string>

#include "linecraft/unicode.hpp"
#include "toolkit/widgets.hpp"
#include "tui/bindings.hpp"
#include "tui/editing.hpp"
#include "tui/highlighting.hpp"
#include "tui/mouse.hpp"
#include "tui/movement.hpp"
#include "tui/rows_view.hpp"
#include "tui/search.hpp"

namespace quarn::tui {
namespace {

using toolkit::Palette;
using toolkit::Style;
using toolkit::to_u16;

// Control characters never reach the text as typing: a stray C0 or C1 byte from the terminal
// would otherwise end up in the file and, drawn raw, act on the terminal.
[[nodiscard]] bool typeable(char32_t ch) {
    if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch <= 0x9F)) return false;
    return ch <= 0x10FFFF && !(ch >= 0xD800 && ch <= 0xDFFF);
}

// The decorations of the characters that the visible rows can show. Carets are sorted and free of
// overlaps, so their starts and ends both ascend: a binary search finds the first caret that
// reaches the window, and the walk stops at the first one past it.
[[nodiscard]] Decorations collect_decorations(Editor& editor,
                                              const std::vector<core::Row>& visible) {
    Decorations decorations;
    if (visible.empty()) return decorations;
    const linecraft::TextLine& text = editor.text();
    const core::Row& top = visible.front();
    const core::Row& bottom = visible.back();
    const std::size_t first = text.position_of(top.line, 0) + top.start;
    // The caret after the bottom row's last character still shows on that row.
    const std::size_t last = text.position_of(bottom.line, 0) + bottom.end;

    const std::size_t primary = editor.primary_caret();
    const auto begin = std::partition_point(editor.carets.begin(), editor.carets.end(),
                                            [first](const Caret& c) { return c.end() < first; });
    for (auto it = begin; it != editor.carets.end() && it->start() <= last; ++it) {
        if (static_cast<std::size_t>(it - editor.carets.begin()) != primary) {
            decorations.secondary_carets.push_back(it->position);
        }
        if (auto selection = it->selection()) decorations.selections.push_back(*selection);
    }
    // Sorted again so that a list left unsorted (carets between undo and normalisation) only
    // looks wrong for a frame instead of breaking the lookups.
    std::sort(decorations.secondary_carets.begin(), decorations.secondary_carets.end());
    std::sort(decorations.selections.begin(), decorations.selections.end(),
              [](const CharRange& a, const CharRange& b) {
                  return a.start != b.start ? a.start < b.start : a.end < b.end;
              });
    // The rows draw the union of the hits: overlapping matches and a selection's occurrences
    // among the search's matches colour a character once.
    std::vector<CharRange> hits = highlight_ranges(editor, first, last);
    std::sort(hits.begin(), hits.end(), [](const CharRange& a, const CharRange& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    for (const CharRange& hit : hits) {
        if (!decorations.highlights.empty() && hit.start <= decorations.highlights.back().end) {
            decorations.highlights.back().end =
                std::max(decorations.highlights.back().end, hit.end);
        } else {
            decorations.highlights.push_back(hit);
        }
    }
    decorations.bracket_pair = bracket_pair(editor);
    // Syntax spans are added by the caller, which may update the tab's checkpoints.
    return decorations;
}

}  // namespace

bool text_key(Context& context, const term::KeyEvent& key) {
    const term::Modifiers mods = key.mods;
    if (key.code == term::KeyCode::Char && !mods.ctrl && !mods.alt) {
        if (!typeable(key.ch)) return true;
        if (context.typed_ahead) {
            // A run typed ahead (a paste, as a terminal types it in) goes in as one insertion.
            // Inserting a character opens nothing that decides where a key goes (no overlay,
            // popup or prompt), so each key of the run would have come here: the text, the
            // carets and the undo step come out as from the keys one at a time.
            std::string text = linecraft::encode_utf8(key.ch);
            if (context.next_typed) {
                while (const std::optional<char32_t> next = context.next_typed()) {
                    if (typeable(*next)) linecraft::append_utf8(text, *next);
                }
            }
            insert_typed_ahead(context.tab(), text);
        } else {
            insert_text_all(context.tab(), linecraft::encode_utf8(key.ch), EditKind::Typing);
        }
        return true;
    }
    if (const Binding* binding = find_binding(Scope::Tab, key)) binding->command(context);
    return true;
}

bool text_mouse(Context& context, const term::MouseEvent& mouse, const Hits& hits) {
    handle_mouse(context.tab(), mouse, hits.text_area, context.now);
    return true;
}

void draw_text(Canvas& canvas) {
    Editor& editor = canvas.context.tab();
    const ScreenLayout& layout = canvas.layout;
    toolkit::Frame& frame = canvas.frame;
    const toolkit::Rect area = layout.text_area;
    core::RowIndex& screen = screen_rows(editor);
    const std::vector<core::Row> visible = screen.rows_from(editor.top_row, area.height);
    const linecraft::TextLine& text = editor.text();
    const std::size_t position = editor.primary_position();
    const std::size_t line = text.line_of(position);

    Decorations decorations = collect_decorations(editor, visible);
    decorations.spans = visible_spans(editor, visible, area.width);
    const RowRenderer renderer{text,          decorations,        line,
                               layout.digits, editor.left_column, area.width};
    renderer.draw(frame.buffer(), layout.gutter, area, Style{.fg = Palette::DarkGray}, visible);

    if (const auto at = caret_on_screen(editor, area.height);
        at && at->second >= editor.left_column && at->second - editor.left_column < area.width) {
        frame.set_cursor(to_u16(area.x + at->second - editor.left_column),
                         to_u16(area.y + at->first));
    }

    const std::string status = editor.status ? *editor.status : editor.document.title("quarn");
    toolkit::render(frame.buffer(), layout.status_row,
                    toolkit::Paragraph{.lines = {{toolkit::Span{status, Style{}}}},
                                       .style = Style{.fg = Palette::Black, .bg = Palette::Gray}});
}

}  // namespace quarn::tui
