#include "tui/clipboard.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "linecraft/selection.hpp"
#include "tui/commands.hpp"
#include "tui/editing.hpp"

namespace quarn::tui {

namespace {

// The system clipboard's text, when there is one and reading it succeeds.
[[nodiscard]] std::optional<std::string> system_text(Context& context) {
    if (!context.services.clipboard) return std::nullopt;
    return context.services.clipboard->read();
}

}  // namespace

std::string clipboard_text(Context& context) {
    if (auto text = system_text(context)) return std::move(*text);
    return context.tab().fallback_clipboard.to_string();
}

std::vector<linecraft::TextLine> selected_texts(const Editor& editor) {
    std::vector<const Caret*> selecting;
    for (const Caret& caret : editor.carets) {
        if (caret.anchor) selecting.push_back(&caret);
    }
    std::stable_sort(selecting.begin(), selecting.end(),
                     [](const Caret* a, const Caret* b) { return a->start() < b->start(); });
    std::vector<linecraft::TextLine> texts;
    texts.reserve(selecting.size());
    const linecraft::TextLine& text = editor.text();
    for (const Caret* caret : selecting) {
        const std::size_t from = caret->start();
        const std::size_t to = caret->end();
        texts.push_back(to - from >= shared_copy_chars
                            ? text.slice(from, to)
                            : linecraft::TextLine::from_string(text.text_range(from, to)));
    }
    return texts;
}

void copy(Editor& editor, Clipboard* system) {
    std::vector<linecraft::TextLine> texts = selected_texts(editor);
    if (texts.empty()) return;
    linecraft::TextLine joined = std::move(texts.front());
    for (std::size_t i = 1; i < texts.size(); ++i) {
        (void)joined.insert(joined.char_count(), "\n");
        (void)joined.insert(joined.char_count(), texts[i]);
    }
    texts.clear();
    if (system) (void)system->set(joined);  // the tab's own copy below is kept whatever happens
    editor.fallback_clipboard = std::move(joined);
}

void cut(Editor& editor, Clipboard* system) {
    copy(editor, system);
    // Asked before apply_text_op, so a cut without a selected character makes no edit and leaves
    // the undo history alone.
    if (std::none_of(editor.carets.begin(), editor.carets.end(),
                     [](const Caret& caret) { return caret.has_selection(); })) {
        return;
    }
    apply_text_op(
        editor, EditKind::Edit,
        [](linecraft::TextLine& text, std::size_t& position, std::optional<std::size_t>& anchor) {
            (void)linecraft::delete_selection(text, position, anchor);  // may be empty: no matter
        });
}

void paste(Editor& editor, const linecraft::TextLine& text) {
    if (text.empty()) return;
    core::normalize_carets(editor.carets);
    // The lines are cut out only when there is a caret for each: a paste of millions of lines at
    // one caret would hold each for nothing.
    const bool distribute = editor.carets.size() >= 2 && editor.carets.size() == text.line_count();
    std::vector<linecraft::TextLine> lines;
    for (std::size_t k = 0; distribute && k < text.line_count(); ++k) {
        const std::size_t start = text.position_of(k, 0);
        lines.push_back(text.slice(start, start + text.line_length(k)));
    }
    // edit_each hands the carets over from the last in text order to the first: the n-th call
    // takes the n-th line from the end.
    std::size_t calls = 0;
    apply_text_op(
        editor, EditKind::Edit,
        [&](linecraft::TextLine& line, std::size_t& position, std::optional<std::size_t>& anchor) {
            const linecraft::TextLine& piece =
                distribute ? lines[lines.size() - 1 - calls++] : text;
            linecraft::replace_selection(line, position, anchor, piece);
        });
}

namespace commands {

void copy(Context& context) { tui::copy(context.tab(), context.services.clipboard.get()); }
void cut(Context& context) { tui::cut(context.tab(), context.services.clipboard.get()); }
void paste(Context& context) {
    // The tab's own clipboard is pasted where it lies: its pieces go in, not a copy of them.
    Editor& editor = context.tab();
    if (std::optional<std::string> text = system_text(context)) {
        tui::paste(editor, linecraft::TextLine::from_string(std::move(*text)));
    } else {
        tui::paste(editor, editor.fallback_clipboard);
    }
}

}  // namespace commands
}  // namespace quarn::tui
