#pragma once
// Find, replace and go to line on the current tab, the prompt's view for the screen, and the two
// things a frame marks around the caret: the matches of the open search and the occurrences of
// the selected text, and the bracket pair. Matching is that of core/search: case-insensitive by
// full lowercase per character, overlapping matches included.
//
// Per-frame cost depends on what is shown, never on the document's size: highlights are found
// for the visible window only (a match crossing its edge counts whole) and kept while the text,
// the search and the window stay the same; the bracket partner is kept while the text and the
// caret do. Searches run by a key read the text from the caret to the match they select; a live
// search reads at most a bounded stretch at the key, and the rest on another thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/spans.hpp"
#include "tui/context.hpp"
#include "tui/editor.hpp"

namespace quarn::tui {

// What the screen draws of the prompt: the title, one (label, value) row per field, the active
// row, and the cursor as a character index into the active value.
struct PromptView {
    std::string title;
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t active_field = 0;
    std::size_t cursor = 0;
    friend bool operator==(const PromptView&, const PromptView&) = default;
};

// Nothing when no prompt is open.
[[nodiscard]] std::optional<PromptView> input_prompt_display(const Editor& editor);

// Each opening replaces an open prompt without running its Esc action.
void open_goto_line_prompt(Editor& editor);
// Find or Replace: the primary caret's one-line selection becomes the search text; the carets
// and the scroll position are kept for Esc.
void open_find_prompt(Editor& editor, PromptKind kind);
// After each change of the search field: selects the first match at or after where the caret
// stood when the prompt opened (wrapping round); an empty field puts the kept carets back. The
// key reads at most `live_search_chars` characters: where the match lies further on, or there is
// none, the rest is searched on another thread (Editor::search_ahead) and its answer taken by
// take_live_search, or by finish_live_search before the next key that does not change the field.
void search_live(Editor& editor);
inline constexpr std::size_t live_search_chars = std::size_t{1} << 21;
// The answer of a search going on elsewhere, when it is there: the match selected or the
// not-found message, as search_live would have left them. True when it changed the tab.
[[nodiscard]] bool take_live_search(Editor& editor);
// As take_live_search, waiting for the answer.
void finish_live_search(Editor& editor);
// Find next / previous of `last_search`, wrapping round.
void jump_to_match(Editor& editor, bool forward);
// One caret selecting each match (overlapping ones merge), the last one primary; true when
// there was a match, otherwise the not-found message and the carets as they were.
[[nodiscard]] bool search_all(Editor& editor, std::string_view query);
// Replace's Enter: the selection becomes the replacement (one undo step), then Find next.
void replace_current(Editor& editor);
// Replace's Ctrl+Enter: closes the prompt and replaces every match as one undo step.
void replace_all(Editor& editor);
// Go to the start of the entered line; text that is not a line number does nothing.
void goto_line(Editor& editor, std::string_view entered);
// Esc in the prompt: closes it; the search kinds put back the kept carets and scroll position.
void close_prompt(Editor& editor);

// The ranges to mark as hits that reach into the characters [from, to): the matches of the open
// search prompt's text, then the occurrences of the primary caret's selected text. Each list is
// ascending; ranges may overlap. Kept while nothing it depends on changes.
[[nodiscard]] std::vector<core::CharRange> highlight_ranges(Editor& editor, std::size_t from,
                                                            std::size_t to);
// find_matching_bracket at the primary caret, kept while the text and the caret stay.
[[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> bracket_pair(Editor& editor);
// After each frame: measures what the parts of the text keep for searches
// (TextLine::measure_parts) before a key needs it. A search for a bracket's partner would otherwise
// measure everything it passes on the key that typed the bracket: 0.6 s for a gigabyte of text when
// the bracket has no partner; the first key typed into a word of 50 MB would measure the word, 20
// ms. What an edit left, or a small text, is measured here, `idle_part_chunks` chunks at most; a
// fresh text with more goes to another thread (Editor::parts_ahead). Never waits.
void examine_parts(Editor& editor);
inline constexpr std::size_t idle_part_chunks = 32;  // 16 for each of the two passes

namespace commands {

void find(Context& context);
void replace(Context& context);
void find_next(Context& context);
void find_previous(Context& context);
void go_to_line(Context& context);
// Ctrl+Enter in a prompt: Find selects every match, Replace replaces them all, Go to line closes.
void select_all_matches(Context& context);

}  // namespace commands
}  // namespace quarn::tui
