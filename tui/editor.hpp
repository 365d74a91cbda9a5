#pragma once
// One tab: its document, its live carets, its view of the text and the state each of its modal
// layers keeps. Nothing here knows the terminal or the screen toolkit: what a frame drew (click
// rectangles, the text area) lives in the frame's `Hits`, and the layers' key, mouse and drawing
// code lives in their own modules (layers.hpp lists them).
// Invariant of `carets` after every command other than undo and redo: non-empty, sorted by
// (start, end), no overlaps (touching only between two non-empty selections), one primary.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/background.hpp"
#include "core/caret.hpp"
#include "core/completion.hpp"
#include "core/files.hpp"
#include "core/highlight.hpp"
#include "core/options.hpp"
#include "core/spans.hpp"
#include "core/wrap.hpp"
#include "scrivlet/backups.hpp"
#include "scrivlet/watch.hpp"

namespace quarn::tui {

using core::Caret;
using core::TextDocument;
using Clock = std::chrono::steady_clock;

// Consecutive Typing edits share one undo step; any other edit is a step of its own; None means
// the group was sealed by a movement, selection or click.
enum class EditKind { Typing, Edit, None };

// State of the help layer (help.cpp).
struct HelpScreen {
    bool open = false;
    std::size_t scroll = 0;  // first line shown; the drawing clamps it to the last page
};

// State of the overlay layer (overlay.cpp): which question shows, and its key guard.
struct OverlayState {
    bool confirm_close = false;                     // the close-unsaved question
    bool disk_conflict = false;                     // the changed-on-disk question
    std::optional<Clock::time_point> since{};       // when it appeared, or the last swallowed key
    std::optional<Clock::time_point> blocked_at{};  // the last key the guard swallowed
    [[nodiscard]] bool shows() const { return confirm_close || disk_conflict; }
};

// The watch on the document's file. It sits beside the document, which stays a plain value;
// disk.cpp keeps it on the document's current path.
struct DiskWatch {
    std::optional<std::filesystem::path> path{};  // what it was last made for, made or not
    std::optional<scrivlet::Watcher> watcher{};
    // The watch was dropped for a while (a closed tab): the new one looks at the disk at once.
    bool look_first = false;
};

// The kinds of the tab's prompt box (prompt layer, prompt.cpp). Find and Replace are the two
// search kinds.
enum class PromptKind { GotoLine, Find, Replace, Open, SaveAs };

// The tab's one-line entry box: plain strings, never the document, so editing them touches no
// text, undo step or dirty state. `cursor` counts characters of the active field and always lies
// within it; only Replace ever makes `replacement` (field 1) active. Defined in prompt.cpp.
struct InputPrompt {
    PromptKind kind = PromptKind::GotoLine;
    std::string input{};        // the search text, the line number or the path
    std::string replacement{};  // Replace only
    std::size_t cursor = 0;
    std::size_t active_field = 0;

    void insert(char32_t ch);
    // Every character but line feeds, as one insertion however long the text.
    void insert_str(std::string_view text);
    void switch_field();
    void step(bool forward, bool by_word);
    // Removes what `step` with the same arguments would move over (`delete` is a keyword).
    void delete_chars(bool forward, bool by_word);
    // Clamped to the field's end: the largest value puts the cursor there.
    void move_to(std::size_t index);
    [[nodiscard]] std::string& field() { return active_field == 0 ? input : replacement; }
    [[nodiscard]] const std::string& field() const {
        return active_field == 0 ? input : replacement;
    }
};

// One of a frame's searches kept for the next frame while the text, what is searched for and the
// rows shown stay the same (search.cpp): the highlighting then costs nothing per frame.
struct MatchMemo {
    bool valid = false;
    std::uint64_t revision = 0;
    std::string pattern{};                         // the search text, for the prompt's matches
    std::pair<std::size_t, std::size_t> source{};  // the selection, for its occurrences
    std::pair<std::size_t, std::size_t> window{};
    std::vector<core::CharRange> ranges{};
};
struct BracketMemo {
    bool valid = false;
    std::uint64_t revision = 0;
    std::size_t caret = 0;
    std::optional<std::pair<std::size_t, std::size_t>> pair{};
};

// State of the completion layer (completion.cpp): the word-completion popup.
struct Completion {
    std::vector<core::Candidate> candidates;  // at most 8, in word-list order
    std::size_t selected = 0;
    bool visible = false;
    bool dismissed = false;  // Esc keeps it from popping up again until another key
    // A large text's word counts were still being made when the popup was due, for this revision
    // of the text and this caret position: it opens when they are done, unless either changed.
    std::optional<std::pair<std::uint64_t, std::size_t>> waiting{};
    // Characters were typed with more input behind them: the popup (hidden meanwhile) and the word
    // counts are brought up to date before the next event or frame, once, not after each of them.
    bool due = false;
    // The text the candidates were found in, while one of them is a giant word: its place is there.
    std::optional<linecraft::TextLine> source{};
    [[nodiscard]] bool active() const { return visible && !candidates.empty(); }
    // Out of sight, and no longer holding on to the text the candidates came from: showing the
    // popup again finds them anew.
    void hide() {
        visible = false;
        source.reset();
    }
};

// The click memory of mouse input (mouse.cpp), for double and triple clicks.
struct ClickMemory {
    std::optional<Clock::time_point> time{};
    std::size_t position = 0;
    std::size_t count = 0;
};

struct Editor {
    // Opens the file at `path` (strict UTF-8); a file that cannot be opened for any reason gives
    // an empty document bound to the path. When the file exists (unreadable, not UTF-8, not a
    // regular file) the status says "failed to open {path}: {error}" and saving over it is
    // refused while it exists. No path: an untitled document.
    // `environment` decides where the document's backups go.
    [[nodiscard]] static Editor create(std::optional<std::filesystem::path> path,
                                       const core::Options& options,
                                       const scrivlet::Environment& environment);

    // The caret the view follows: the first flagged primary, else the first. Requires: nothing
    // (an empty list answers 0).
    [[nodiscard]] std::size_t primary_caret() const { return core::primary_index(carets); }
    // Position of the primary caret; 0 without carets.
    [[nodiscard]] std::size_t primary_position() const {
        return carets.empty() ? 0 : carets[primary_caret()].position;
    }
    [[nodiscard]] const linecraft::TextLine& text() const { return document.content().text; }
    // True while the close-unsaved or the changed-on-disk question shows.
    [[nodiscard]] bool shows_overlay() const { return overlay.shows(); }

    // Stores the carets in the content, commits the document and ends the current undo group.
    // Every movement, selection and caret command starts with it.
    void seal_edit();

    TextDocument document;
    std::vector<Caret> carets{core::primary_caret_at(0)};
    EditKind last_edit = EditKind::None;
    std::optional<std::string> status{};  // the status row's message; the title without one
    // A recovery file of this path newer than the file, announced when the tab opened it
    // (recovery.hpp); a clean save or a discard removes it.
    std::optional<std::filesystem::path> recovery_file{};
    bool close_requested = false;
    // The tab's own clipboard: always written by Copy and Cut, read by Paste whenever the system
    // clipboard is missing or cannot be read. Text copied here never reaches another tab by it.
    // A text, not a string: a large copy shares the document's pieces (selected_texts), so a copy
    // of a gigabyte takes neither the time nor the memory of its bytes, nor does its paste.
    linecraft::TextLine fallback_clipboard{};

    // Options as copied in by the application.
    unsigned tab_width = 4;
    bool soft_wrap = true;

    // The view: first screen row and column shown, the text area's size as last drawn, and the
    // primary caret's (line, column) when the view last followed it. The top row is named by its
    // place, not its number, so that showing the end of a large text never waits for every row
    // above to be counted; screen_rows() keeps its number as the text changes under it.
    core::RowPlace top_row{};
    std::size_t left_column = 0;
    std::size_t text_width = 1;
    std::size_t text_height = 1;
    std::pair<std::size_t, std::size_t> last_cursor{0, 0};
    // The screen rows for the current width and wrap flag; only screen_rows() (movement) reads
    // or renews it, catching it up with the text first.
    std::optional<core::RowIndex> rows_index{};
    // The syntax definition found for the tab's file, with its tokenizer checkpoints; nothing
    // draws the text uncoloured.
    std::optional<core::Highlighter> syntax{};
    // A copy of `syntax` confirming its checkpoints to the end of a snapshot of the text on
    // another thread; taken in place of `syntax` when done (highlighting.cpp).
    core::Background<core::Highlighter> syntax_ahead{};

    DiskWatch disk_watch{};

    HelpScreen help{};
    OverlayState overlay{};
    std::optional<InputPrompt> prompt{};
    Completion completion{};
    // The document's words and their counts, kept in step with the text (completion.cpp).
    core::WordIndex words{};
    ClickMemory last_click{};

    // Searching (search.cpp): what Find next looks for, and the carets and scroll position Esc
    // returns to while a search prompt is open.
    std::optional<std::string> last_search{};
    std::optional<std::vector<Caret>> saved_carets{};
    std::pair<core::RowPlace, std::size_t> saved_scroll{};  // (top_row, left_column)
    // A search text found nowhere in this revision of the text: one that contains it is not
    // searched for again while the user types on.
    std::optional<std::pair<std::uint64_t, std::string>> absent_search{};
    // A live search that went on past what a key reads, on a copy of the text: for this search
    // text in this revision of the text, it gives the first match of the rest of the text in
    // the order the search reads it, or nothing when there is none.
    struct SearchAhead {
        std::uint64_t revision = 0;
        std::string input;
        std::size_t length = 0;  // of the pattern, in characters
        core::Background<std::optional<std::size_t>> job;
    };
    std::optional<SearchAhead> search_ahead{};
    MatchMemo prompt_matches{};
    MatchMemo selection_matches{};
    BracketMemo bracket{};
    // Measures the parts of a snapshot of the text on another thread, for examine_parts
    // (search.cpp); the snapshot shares the measured parts with the text.
    core::Background<bool> parts_ahead{};
};

// --- The caret commands (each seals the edit group first and leaves the carets normalised) ---

void normalize_carets(Editor& editor);
// One caret at min(primary position, character count), for text replaced underneath the editor.
void clamp_cursor(Editor& editor);
// Keeps only the primary caret, unchanged.
void collapse_to_primary(Editor& editor);
// Adds a caret above (-1) or below (+1) every caret, at the goal column when it fits.
void add_caret_vertical(Editor& editor, int delta);
void select_all(Editor& editor);
void select_line(Editor& editor);

// The tab bar's text: the file name (invalid UTF-8 shown as U+FFFD) or "Untitled", with "*" in
// front while the document has unsaved changes.
[[nodiscard]] std::string tab_label(const Editor& editor);

// Ctrl+W and the close step of quitting: marks the tab for removal, or opens the close-unsaved
// question when it has unsaved changes.
void request_close(Editor& editor);

}  // namespace quarn::tui
