/*
 * Drives the find, replace and go-to-line prompts of an editor, and works out the match highlights
 * and the bracket pair for a frame. Opening a search prompt saves carets and scroll; each change
 * of its input searches from that saved place, reading a bounded number of characters at once and
 * leaving the rest to a background job. The job's answer is fetched later by polling or by
 * finishing it, and is applied if prompt and text still ask the same question. Closing the prompt
 * puts the saved view back, while replacing or selecting all matches discards it. Results are tied
 * to the text's revision, so an edit makes them stale.
 */
#include "tui/search.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <stop_token>
#include <system_error>

#include "core/brackets.hpp"
#include "core/search.hpp"
#include "linecraft/unicode.hpp"
#include "tui/editing.hpp"
#include "tui/file_dialogs.hpp"
#include "tui/movement.hpp"

namespace quarn::tui {
namespace {

using core::CharRange;
using core::Pattern;
using linecraft::TextLine;

// A selection longer than this is not prepared whole (the automaton takes 16 bytes per
// character): its first `most_prepared` characters find the candidates, and the rest of each is
// compared with the selection in place. The answer is the same either way.
constexpr std::size_t most_prepared = std::size_t{1} << 16;

[[nodiscard]] bool is_search(PromptKind kind) {
    return kind == PromptKind::Find || kind == PromptKind::Replace;
}

[[nodiscard]] std::size_t saturating_sub(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

void not_found(Editor& editor, std::string_view searched) {
    editor.status = "\"" + std::string(searched) + "\" not found";
}

// Replaces all carets with one primary caret whose position is the match's end and whose anchor is
// its start: a match at 4 of length 3 gives position 7, anchor 4. jump_to_match relies on this
// when it goes backward.
void select_match(Editor& editor, std::size_t start, std::size_t length) {
    editor.seal_edit();
    editor.carets = {Caret{start + length, start, std::nullopt, true}};
}

[[nodiscard]] std::pair<core::RowPlace, std::size_t> scroll_of(const Editor& editor) {
    return {editor.top_row, editor.left_column};
}

// Overwrites what was saved before, so the latest call decides both where close_prompt returns to
// and where search_live starts reading.
void keep_carets(Editor& editor) {
    editor.saved_carets = editor.carets;
    editor.saved_scroll = scroll_of(editor);
}

// Leaves saved_carets set, so it can run repeatedly while a prompt is open; whoever ends the
// prompt clears them. Without saved carets the view stays as it is.
void restore_carets(Editor& editor) {
    if (!editor.saved_carets) return;
    editor.carets = *editor.saved_carets;
    scroll_to(editor, editor.saved_scroll.first);
    editor.left_column = editor.saved_scroll.second;
}

void open_prompt(Editor& editor, PromptKind kind, std::string input) {
    InputPrompt prompt{.kind = kind, .input = std::move(input)};
    // The cursor counts characters, not bytes, and starts behind the last one: an input of \"é\"
    // is two bytes in UTF-8 but gives cursor 1. It is read from prompt.input because `input` has
    // been moved from.
    prompt.cursor = linecraft::utf8_char_count(prompt.input);
    editor.prompt = std::move(prompt);
}

// Matches of `pattern` reaching into [from, to).
[[nodiscard]] std::vector<CharRange> matches_in_window(const TextLine& text, const Pattern& pattern,
                                                       std::size_t from, std::size_t to) {
    std::vector<CharRange> ranges;
    const std::size_t m = pattern.size();
    // A match may start before the window and still reach into it, by at most m - 1 characters.
    // With from = 100 and m = 5 the scan begins at 96, whose match covers 96 to 100. Near the
    // start of the text the subtraction stops at 0. The pattern must not be empty.
    for (const std::size_t start :
         core::matches_between(text, pattern, saturating_sub(from, m - 1), to)) {
        ranges.push_back(CharRange{start, start + m});
    }
    return ranges;
}

// Whether text[at, at + length) matches text[source, source + length).
[[nodiscard]] bool same_folded(const TextLine& text, std::size_t at, std::size_t source,
                               std::size_t length) {
    if (at == source) return true;  // the selection itself
    linecraft::CharCursor a(text, at);
    linecraft::CharCursor b(text, source);
    for (std::size_t i = 0; i < length; ++i) {
        if (core::fold_key(a.get()) != core::fold_key(b.get())) return false;
        a.next();
        b.next();
    }
    return true;
}

// Occurrences of text[s, e) reaching into [from, to). Requires: s < e <= the text's length.
[[nodiscard]] std::vector<CharRange> occurrences_in_window(const TextLine& text, std::size_t s,
                                                           std::size_t e, std::size_t from,
                                                           std::size_t to) {
    const std::size_t m = e - s;
    // An occurrence ends by the text's end, so none starts past n - m: of a selection of the
    // whole text (Ctrl+A) only the selection itself is left, which the scan would otherwise
    // read the text for, at every frame.
    const std::size_t lowest = saturating_sub(from, m - 1);
    // The sum cannot wrap, as m is at most the text's length. For a selection of a whole text of
    // 10 characters it gives 10 - 10 + 1 = 1, so 0 is the one start left to try.
    const std::size_t past = std::min(to, text.char_count() - m + 1);
    if (lowest >= past) return {};
    // A selection of 100,000 characters is searched by its first 65,536; each candidate then has
    // its other 34,464 compared by same_folded. Up to the limit, a hit of the head is already the
    // answer.
    const std::size_t prepared = std::min(m, most_prepared);
    const Pattern head = Pattern::from_utf8(text.text_range(s, s + prepared));
    std::vector<CharRange> ranges;
    for (const std::size_t at : core::matches_between(text, head, lowest, past)) {
        if (prepared == m || same_folded(text, at + prepared, s + prepared, m - prepared)) {
            ranges.push_back(CharRange{at, at + m});
        }
    }
    return ranges;
}

}  // namespace

std::optional<PromptView> input_prompt_display(const Editor& editor) {
    if (!editor.prompt) return std::nullopt;
    const InputPrompt& prompt = *editor.prompt;
    PromptView view;
    view.cursor = prompt.cursor;
    switch (prompt.kind) {
        case PromptKind::GotoLine:
            view.title = "Go to line";
            view.fields = {{"", prompt.input}};
            break;
        case PromptKind::Find:
            view.title = "Find (Tab next, Enter confirm, Esc cancel)";
            view.fields = {{"", prompt.input}};
            break;
        case PromptKind::Replace:
            view.title = "Replace (Enter one, Ctrl+Enter all, Up/Down field)";
            // Both labels are nine characters long, so the two inputs begin in the same column.
            // This is the one kind that passes on active_field; the others show a single field.
            view.fields = {{"Find:    ", prompt.input}, {"Replace: ", prompt.replacement}};
            view.active_field = prompt.active_field;
            break;
        case PromptKind::Open:
            view.title = "Open (Tab completes, Enter confirms, Esc cancels)";
            view.fields = {{file_prompt_label(editor), prompt.input}};
            break;
        case PromptKind::SaveAs:
            view.title = "Save as (Tab completes, Enter confirms, Esc cancels)";
            view.fields = {{file_prompt_label(editor), prompt.input}};
            break;
    }
    return view;
}

void open_goto_line_prompt(Editor& editor) { open_prompt(editor, PromptKind::GotoLine, ""); }

// Starts from the primary selection if it lies on one line; otherwise the input is empty and no
// search runs yet. The bounds test comes before line_of, so that a selection past the end of the
// text is not looked up.
void open_find_prompt(Editor& editor, PromptKind kind) {
    std::string input;
    if (!editor.carets.empty()) {
        const Caret& primary = editor.carets[editor.primary_caret()];
        const TextLine& text = editor.text();
        // A selection holds a line feed exactly when its ends lie on different lines.
        if (primary.has_selection() && primary.end() <= text.char_count() &&
            text.line_of(primary.start()) == text.line_of(primary.end())) {
            input = text.text_range(primary.start(), primary.end());
        }
    }
    // Must come before search_live, which takes its starting point from the saved carets and gives
    // up without them. It also has to precede the first match, which replaces the carets.
    keep_carets(editor);
    open_prompt(editor, kind, std::move(input));
    if (!editor.prompt->input.empty()) search_live(editor);
}

// Run after the input changes. While the replacement field is active it does nothing, since that
// text is not searched for.
void search_live(Editor& editor) {
    if (!editor.prompt || !is_search(editor.prompt->kind) || editor.prompt->active_field != 0) {
        return;
    }
    editor.search_ahead.reset();  // it searched for another text
    const std::string& input = editor.prompt->input;
    if (input.empty()) {
        // With the input cleared, the view goes back to where the search began. Saving again
        // changes nothing if carets were saved, and otherwise gives the next key a place to start
        // from.
        restore_carets(editor);
        keep_carets(editor);
        return;
    }
    // Set before the outcome is known, so that find_next and find_previous use the latest input
    // even while the search is still running or has found nothing.
    editor.last_search = input;
    if (!editor.saved_carets) return;
    const std::vector<Caret>& saved = *editor.saved_carets;
    const auto primary =
        std::find_if(saved.begin(), saved.end(), [](const Caret& c) { return c.primary; });
    // The saved caret and not the current one: the current one moves with each match, and a longer
    // input has to be tried again from the original place, not from behind the match of the
    // shorter one.
    const std::size_t reference = primary == saved.end() ? 0 : primary->position;

    const TextLine& text = editor.text();
    // A match of a text holding the absent one would hold a match of it.
    if (editor.absent_search && editor.absent_search->first == text.revision() &&
        input.find(editor.absent_search->second) != std::string::npos) {
        not_found(editor, input);
        return;
    }
    const Pattern pattern = Pattern::from_utf8(input);
    // The starts the search reads, in order: from the reference to the end, then from the start
    // to the reference. A key reads the first live_search_chars of them.
    const std::size_t n = text.char_count();
    const std::size_t after = n - std::min(n, reference);  // starts from the reference on
    // Suppose the limit were 100. With n = 500 and reference = 200, this key reads starts 200 to
    // 299 and the job gets 300 to 499, then 0 to 199. With n = 250, it reads 200 to 249, wraps to
    // 0 to 49, and leaves 50 to 199.
    const std::size_t first_end = after <= live_search_chars ? n : reference + live_search_chars;
    std::optional<std::size_t> match = core::first_match_from(text, pattern, reference, first_end);
    std::size_t second_end = 0;
    if (!match && first_end == n) {
        second_end = std::min(reference, live_search_chars - after);
        match = core::first_match_from(text, pattern, 0, second_end);
    }
    if (match) return select_match(editor, *match, pattern.size());
    // Both conditions together mean that all starts have been read, so the text is known to lack
    // the input. Remembering that with the revision lets a longer input be answered without a scan
    // until the text changes.
    if (first_end == n && second_end == reference) {
        editor.absent_search = {text.revision(), input};
        not_found(editor, input);
        return;
    }
    // What is left goes on elsewhere, a slice at a time, so that a key that asks anew drops it
    // at once.
    editor.search_ahead.emplace(Editor::SearchAhead{
        .revision = text.revision(),
        .input = input,
        .length = pattern.size(),
        .job = core::Background<std::optional<std::size_t>>(
            [text, pattern, reference, first_end, second_end, n](std::stop_token stop) {
                const auto search = [&](std::size_t from,
                                        std::size_t before) -> std::optional<std::size_t> {
                    for (std::size_t at = from; at < before; at += live_search_chars) {
                        if (stop.stop_requested()) return std::nullopt;
                        // Written as a subtraction so that the sum cannot overflow near the end.
                        // Slices divide the starts and not the matched characters, so a match
                        // running across a slice boundary is still found.
                        const std::size_t end =
                            before - at > live_search_chars ? at + live_search_chars : before;
                        if (auto found = core::first_match_from(text, pattern, at, end))
                            return found;
                    }
                    return std::nullopt;
                };
                // Goes on in the order the key began, to the end and then from the start, so the
                // match found is the one a single uninterrupted search would give.
                if (first_end < n) {
                    if (auto found = search(first_end, n)) return found;
                    return search(0, reference);
                }
                return search(second_end, reference);
            })});
}

namespace {

// The answer of the search elsewhere, if it is still the one the prompt asks.
void apply_live_search(Editor& editor, std::optional<std::optional<std::size_t>> answer) {
    // Taken out of the editor before the checks, so an outdated answer is dropped for good instead
    // of being offered again.
    Editor::SearchAhead ahead = std::move(*editor.search_ahead);
    editor.search_ahead.reset();
    // The prompt may have been closed by replace_all or select_all_matches, which leave the job in
    // place, or the input or text may have changed. An empty outer optional is no answer at all;
    // an empty inner one, handled below, means that no match exists.
    if (!answer || !editor.prompt || !is_search(editor.prompt->kind) ||
        editor.prompt->input != ahead.input || editor.text().revision() != ahead.revision) {
        return;
    }
    if (*answer) return select_match(editor, **answer, ahead.length);
    editor.absent_search = {ahead.revision, ahead.input};
    not_found(editor, ahead.input);
}

}  // namespace

// Polls without waiting. True means that a job was consumed, even if its answer was outdated and
// changed nothing.
bool take_live_search(Editor& editor) {
    if (!editor.search_ahead || !editor.search_ahead->job.ready()) return false;
    apply_live_search(editor, editor.search_ahead->job.take());
    return true;
}

// Takes the answer without asking ready() first, for a caller that needs the search settled before
// it goes on.
void finish_live_search(Editor& editor) {
    if (!editor.search_ahead) return;
    apply_live_search(editor, editor.search_ahead->job.take());
}

// Uses last_search and not the prompt, so it works with no prompt open; before any search it does
// nothing. When nothing matches, the carets stay and the status says so.
void jump_to_match(Editor& editor, bool forward) {
    if (!editor.last_search) return;
    const std::string searched = *editor.last_search;
    const Pattern pattern = Pattern::from_utf8(searched);
    const TextLine& text = editor.text();
    const Caret primary =
        editor.carets.empty() ? core::primary_caret_at(0) : editor.carets[editor.primary_caret()];
    std::optional<std::size_t> match;
    // The wrap-around reads only what the first search did not.
    if (forward) {
        const std::size_t from = primary.position + 1;
        match = core::first_match_from(text, pattern, from);
        if (!match) match = core::first_match_from(text, pattern, 0, from);
    } else {
        // After select_match the anchor is the start of the current match and the position its
        // end, so going back is measured from the start. A caret without an anchor uses its
        // position.
        const std::size_t before = primary.anchor.value_or(primary.position);
        match = core::last_match_before(text, pattern, before);
        if (!match) match = core::last_match_before(text, pattern, text.char_count(), before);
    }
    if (!match) {
        not_found(editor, searched);
        return;
    }
    select_match(editor, *match, pattern.size());
}

// Turns each match into a selected caret. False means an empty query or no match, and then the
// carets are untouched; just the second case writes a status.
bool search_all(Editor& editor, std::string_view query) {
    if (query.empty()) return false;
    editor.last_search = std::string(query);
    const Pattern pattern = Pattern::from_utf8(query);
    const std::vector<std::size_t> matches =
        core::matches_between(editor.text(), pattern, 0, editor.text().char_count());
    if (matches.empty()) {
        not_found(editor, query);
        return false;
    }
    editor.seal_edit();
    std::vector<Caret> carets;
    carets.reserve(matches.size());
    for (const std::size_t start : matches) {
        carets.push_back(Caret{start + pattern.size(), start, std::nullopt, false});
    }
    // The last match becomes the primary caret. The list is known not to be empty here, and the
    // flag is set before normalize_carets sees the carets.
    carets.back().primary = true;
    editor.carets = std::move(carets);
    core::normalize_carets(editor.carets);
    return true;
}

// With nothing selected, this just moves to a match, which a further call then replaces.
void replace_current(Editor& editor) {
    if (!editor.prompt || editor.prompt->input.empty()) return;
    const std::string input = editor.prompt->input;
    const std::string replacement = editor.prompt->replacement;
    if (!editor.carets.empty() && editor.carets[editor.primary_caret()].has_selection()) {
        insert_text_all(editor, replacement, EditKind::Edit);
    }
    editor.last_search = input;
    jump_to_match(editor, true);
    // Makes the new place the saved one, so closing the prompt stays here instead of returning to
    // where it was opened, and live search starts from here too.
    keep_carets(editor);
}

void replace_all(Editor& editor) {
    if (!editor.prompt) return;
    // Copied because resetting the prompt below destroys both strings. The saved carets go as
    // well, so nothing later returns to the view from before the replacement.
    const std::string input = editor.prompt->input;
    const std::string replacement = editor.prompt->replacement;
    editor.prompt.reset();
    editor.saved_carets.reset();
    if (input.empty()) return;
    if (!search_all(editor, input)) return;  // its not-found message stays
    // Read before the replacement and the collapse, which work on this same list of carets.
    const std::size_t count = editor.carets.size();
    replace_selections(editor, replacement);
    collapse_to_primary(editor);
    editor.status = "replaced " + std::to_string(count) + " occurrence(s) of \"" + input + "\"";
}

// Line numbers count from 1, and 0 is taken as 1. A number past the end goes to the last line: in
// a text of 10 lines, 500 becomes index 499 and is cut to 9. Input that does not parse leaves the
// carets alone.
void goto_line(Editor& editor, std::string_view entered) {
    const std::optional<std::uint64_t> number = core::parse_line_number(entered);
    if (!number) return;
    const TextLine& text = editor.text();
    const std::uint64_t index = *number == 0 ? 0 : *number - 1;
    // The minimum is taken in 64 bits and narrowed afterwards, so a huge number cannot be cut to a
    // small one where size_t is narrower.
    const std::size_t line =
        static_cast<std::size_t>(std::min<std::uint64_t>(index, text.line_count() - 1));
    const std::size_t position = text.position_of(line, 0);
    editor.seal_edit();
    editor.carets = {core::primary_caret_at(position)};
}

void close_prompt(Editor& editor) {
    if (!editor.prompt) return;
    editor.search_ahead.reset();
    // Read before the prompt is reset. Go-to-line and file prompts save no carets here, so for
    // them there is nothing to restore.
    const bool search = is_search(editor.prompt->kind);
    editor.prompt.reset();
    if (!search) return;
    restore_carets(editor);
    editor.saved_carets.reset();
}

// Called for the visible window [from, to). Each of the two sources has a memo keyed by revision,
// window and what is searched for, so a frame in which none of these changed scans no text.
std::vector<CharRange> highlight_ranges(Editor& editor, std::size_t from, std::size_t to) {
    const TextLine& text = editor.text();
    const std::uint64_t revision = text.revision();
    const std::pair window{from, to};
    std::vector<CharRange> ranges;

    if (editor.prompt && is_search(editor.prompt->kind) && !editor.prompt->input.empty()) {
        MatchMemo& memo = editor.prompt_matches;
        const std::string& input = editor.prompt->input;
        if (!memo.valid || memo.revision != revision || memo.window != window ||
            memo.pattern != input) {
            memo =
                MatchMemo{.valid = true,
                          .revision = revision,
                          .pattern = input,
                          .window = window,
                          .ranges = matches_in_window(text, Pattern::from_utf8(input), from, to)};
        }
        ranges = memo.ranges;
    }

    if (!editor.carets.empty()) {
        if (const auto selection = editor.carets[editor.primary_caret()].selection();
            selection && selection->end <= text.char_count()) {
            MatchMemo& memo = editor.selection_matches;
            const std::pair source{selection->start, selection->end};
            if (!memo.valid || memo.revision != revision || memo.window != window ||
                memo.source != source) {
                memo = MatchMemo{
                    .valid = true,
                    .revision = revision,
                    .source = source,
                    .window = window,
                    .ranges = occurrences_in_window(text, source.first, source.second, from, to)};
            }
            ranges.insert(ranges.end(), memo.ranges.begin(), memo.ranges.end());
        }
    }
    return ranges;
}

std::optional<std::pair<std::size_t, std::size_t>> bracket_pair(Editor& editor) {
    const std::uint64_t revision = editor.text().revision();
    const std::size_t caret = editor.primary_position();
    BracketMemo& memo = editor.bracket;
    // `valid` is needed besides the key because an empty pair is a result too: a caret without a
    // matching bracket is remembered and not looked up again.
    if (!memo.valid || memo.revision != revision || memo.caret != caret) {
        memo = BracketMemo{.valid = true,
                           .revision = revision,
                           .caret = caret,
                           .pair = core::find_matching_bracket(editor.text(), caret)};
    }
    return memo.pair;
}

// Measures a limited amount at once and hands the rest to a background job if that did not finish.
// While a job is still at work it returns immediately, so a second one is not started beside it.
void examine_parts(Editor& editor) {
    if (editor.parts_ahead.running()) {
        if (!editor.parts_ahead.ready()) return;
        (void)editor.parts_ahead.take();  // what it measured is in the parts the texts share
    }
    if (editor.text().measure_parts(idle_part_chunks)) return;
    editor.parts_ahead = core::Background<bool>([text = editor.text()](std::stop_token stop) {
        return text.measure_parts(std::numeric_limits<std::size_t>::max(), stop);
    });
}

namespace commands {

void find(Context& context) { open_find_prompt(context.tab(), PromptKind::Find); }
void replace(Context& context) { open_find_prompt(context.tab(), PromptKind::Replace); }
void find_next(Context& context) { jump_to_match(context.tab(), true); }
void find_previous(Context& context) { jump_to_match(context.tab(), false); }
void go_to_line(Context& context) { open_goto_line_prompt(context.tab()); }

// Acts on the open prompt according to its kind. For Find the saved carets are dropped, unlike in
// close_prompt, so that the new selections remain; go-to-line closes without moving, and file
// prompts are confirmed.
void select_all_matches(Context& context) {
    Editor& editor = context.tab();
    if (!editor.prompt) return;
    switch (editor.prompt->kind) {
        case PromptKind::Find: {
            const std::string input = editor.prompt->input;
            editor.prompt.reset();
            editor.saved_carets.reset();
            (void)search_all(editor, input);  // not found: its message says so
            return;
        }
        case PromptKind::Replace:
            replace_all(editor);
            return;
        case PromptKind::GotoLine:
            editor.prompt.reset();
            return;
        case PromptKind::Open:
        case PromptKind::SaveAs:
            confirm_file_prompt(context);
            return;
    }
}

}  // namespace commands
}  // namespace quarn::tui
