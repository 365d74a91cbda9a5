#pragma once
// Copy, Cut and Paste at every caret, and the two sources pasted text comes from, for the editor
// and the prompt alike: the system clipboard when the services have one and reading it succeeds,
// else the tab's own clipboard. Copying always writes the tab's own clipboard too, so that a
// system clipboard that fails or goes away loses nothing within the tab.

#include <string>
#include <string_view>
#include <vector>

#include "tui/context.hpp"
#include "tui/editor.hpp"
#include "tui/services.hpp"

namespace quarn::tui {

// The text Paste takes. Requires: the application has a tab.
[[nodiscard]] std::string clipboard_text(Context& context);

// A selection of at least this many characters is copied as a slice of the document, sharing its
// pieces (TextLine::slice); a shorter one is copied out. A piece keeps alive the whole block of up
// to 64 MiB that a file was read into: a short copy sharing it would keep that block once the
// document has gone on without it (reloaded, or the text deleted and the history gone).
inline constexpr std::size_t shared_copy_chars = std::size_t{64} << 20;

// The text of every caret that has an anchor (empty when the anchor is at the position), ordered
// by selection start; carets with equal starts keep their list order.
[[nodiscard]] std::vector<linecraft::TextLine> selected_texts(const Editor& editor);

// The selected texts joined by line feeds go to `system` (when there is one; a failure is
// ignored) and to the tab's own clipboard. Nothing selected anywhere: nothing happens. No undo
// step, the carets stay.
void copy(Editor& editor, Clipboard* system);
// Copy, then the selections deleted at every caret as one undo step; nothing when no caret
// selects a character.
void cut(Editor& editor, Clipboard* system);
// `text` at every caret, replacing its selection, as one undo step. When there are two or more
// carets and as many lines in the text (split at line feeds), the carets in text order take one
// line each; otherwise each takes the whole text. An empty text does nothing.
void paste(Editor& editor, const linecraft::TextLine& text);

}  // namespace quarn::tui
