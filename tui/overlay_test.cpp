/*
 * Tests the overlay's answers, guard, view and drawing inside the test process, with times chosen
 * by hand instead of waiting. Most tests start from asking(), which puts the unsaved question on
 * the only tab, and answer() then sets the time and hands over one key. After asking() no guard is
 * running at t0, so a test that needs one sets `since` itself. Drawing goes to a buffer in memory,
 * whose cells and returned buttons are compared with exact positions.
 */
#include "tui/overlay.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "toolkit/buffer.hpp"
#include "tui/test_support.hpp"

namespace quarn::tui {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using term::KeyCode;
using term::KeyEvent;
using testing::ch;
using testing::read_bytes;
using testing::TestApp;
using testing::write_bytes;

// Well past the clock's epoch, so no time used here equals a default-constructed time point.
const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);
const KeyEvent esc = testing::key(KeyCode::Esc);

// The application's one tab, on `path` (or untitled), with an uncommitted change, asking whether
// to close unsaved.
Editor& asking(TestApp& t, std::optional<fs::path> path) {
    // A second call on the same app drops the editor of the first, so a reference from an earlier
    // call must not be used any more.
    t.app.tabs.clear();
    t.app.tabs.push_back(Editor::create(std::move(path), core::Options{}, t.services.environment));
    Editor& editor = t.tab();
    // Replaces the content whole, so a save writes exactly "edited", whatever the file held
    // before.
    editor.document.content().text = linecraft::TextLine::from_string("edited");
    editor.document.mark_pending();
    request_close(editor);
    return editor;
}

// The key as the overlay gets it at `when`.
void answer(TestApp& t, const KeyEvent& key, Clock::time_point when) {
    // Set before the context is made, because handle_overlay_key() reads the time from
    // context.now.
    t.now = when;
    Context context = t.context();
    handle_overlay_key(context, key);
}

// Where a save would go: an existing file, a path that cannot be opened because its parent is not
// a directory, or no path at all.
enum class Target { Writable, Unwritable, Untitled };

// One key and the state expected after it. With still_asking and closes both false, the question
// has gone but the tab stays, as after Escape or a failed save.
struct KeyCase {
    std::string_view name;
    Target target;
    KeyEvent key;
    // Expected of both overlay flags, since an answer clears them together and an ignored key
    // clears neither.
    bool still_asking;
    bool closes;
    std::optional<std::string> written;  // the file's bytes afterwards (Writable only)
};

// The cases without a writable target leave `written` empty, which skips the check of the file.
const KeyCase close_unsaved_cases[] = {
    {"SaveWritesAndCloses", Target::Writable, ch(U's'), false, true, "edited"},
    {"UpperSaveToo", Target::Writable, ch(U'S'), false, true, "edited"},
    {"ModifiersAreIgnored", Target::Writable, ch(U's', {.ctrl = true}), false, true, "edited"},
    {"FailedSaveKeepsTheTabOpen", Target::Unwritable, ch(U's'), false, false, {}},
    {"UntitledSaveGoesToSaveAsAndStaysOpen", Target::Untitled, ch(U's'), false, false, {}},
    {"DiscardClosesWithoutWriting", Target::Writable, ch(U'd'), false, true, "on disk"},
    {"UpperDiscardToo", Target::Writable, ch(U'D'), false, true, "on disk"},
    {"EscapeCancels", Target::Writable, esc, false, false, "on disk"},
    {"OtherCharacterIsIgnored", Target::Writable, ch(U'x'), true, false, "on disk"},
    {"EnterIsIgnored", Target::Writable, testing::key(KeyCode::Enter), true, false, "on disk"},
    {"ArrowIsIgnored", Target::Writable, testing::key(KeyCode::Down), true, false, "on disk"},
};

TEST(CloseUnsavedOverlay, AnswersByKey) {
    for (const KeyCase& c : close_unsaved_cases) {
        SCOPED_TRACE(c.name);
        // A new app for each case, as an answer changes the tab and may change the file.
        TestApp t;
        const fs::path& dir = t.dir();
        write_bytes(dir / "a.txt", "on disk");
        // A regular file that the Unwritable case uses as a directory. Opening "file/a.txt" then
        // fails with ENOTDIR for every user, while a permission bit would not stop root.
        write_bytes(dir / "file", "");
        std::optional<fs::path> path;
        switch (c.target) {
            case Target::Writable:
                path = dir / "a.txt";
                break;
            case Target::Unwritable:
                path = dir / "file" / "a.txt";
                break;
            case Target::Untitled:
                break;
        }
        Editor& editor = asking(t, path);
        ASSERT_TRUE(editor.overlay.confirm_close);
        editor.overlay.disk_conflict = true;  // hidden behind the question; any answer closes it
        // Goes straight to the answer, as no guard is running at t0.
        answer(t, c.key, t0);
        EXPECT_EQ(editor.overlay.confirm_close, c.still_asking);
        EXPECT_EQ(editor.overlay.disk_conflict, c.still_asking);
        EXPECT_EQ(editor.close_requested, c.closes);
        if (c.written) {
            // The file began as "on disk", so finding that text again shows that discarding,
            // cancelling or an ignored key wrote nothing.
            EXPECT_EQ(read_bytes(dir / "a.txt"), c.written);
        }
        if (c.target == Target::Unwritable) {
            // The expected text is taken from the system's own message for ENOTDIR, which differs
            // between platforms.
            EXPECT_EQ(editor.status, "failed to save: " + std::generic_category().message(ENOTDIR));
        }
    }
}

TEST(CloseUnsavedOverlay, SaveReportsThePath) {
    TestApp t;
    // The file does not exist yet, so this save has to create it; the status then gives the whole
    // path, not just the name.
    Editor& editor = asking(t, t.dir() / "new.txt");
    answer(t, ch(U's'), t0);
    EXPECT_EQ(editor.status, "Saved " + (t.dir() / "new.txt").string());
}

// Follows one timeline on both sides of each limit: keys at 400, 800 and 1300 ms, with the tone
// read in between.
TEST(OverlayGuard, SwallowsKeysAndFlashesUntilQuietFor500Ms) {
    TestApp t;
    Editor& editor = asking(t, std::nullopt);
    editor.overlay.since = t0;
    EXPECT_EQ(overlay(editor, t0)->tone, Tone::Guarded);

    answer(t, ch(U'd'), t0 + milliseconds(400));
    EXPECT_TRUE(editor.overlay.confirm_close);
    EXPECT_FALSE(editor.close_requested);
    EXPECT_EQ(editor.overlay.since, t0 + milliseconds(400));
    EXPECT_EQ(editor.overlay.blocked_at, t0 + milliseconds(400));
    // 299 ms after the swallowed key, the last millisecond of the flash. At 700 the 300 ms are
    // over but the guard, restarted at 400, still runs; at 900 its 500 ms are over as well.
    EXPECT_EQ(overlay(editor, t0 + milliseconds(699))->tone, Tone::Flash);
    EXPECT_EQ(overlay(editor, t0 + milliseconds(700))->tone, Tone::Guarded);
    EXPECT_EQ(overlay(editor, t0 + milliseconds(900))->tone, Tone::Plain);

    // The swallowed key restarted the guard: 800 ms is still within it.
    answer(t, ch(U'd'), t0 + milliseconds(800));
    EXPECT_FALSE(editor.close_requested);
    // Exactly 500 ms after the key swallowed at 800, which is already outside the guard, so this d
    // is taken as the answer.
    answer(t, ch(U'd'), t0 + milliseconds(1300));
    EXPECT_TRUE(editor.close_requested);
    EXPECT_FALSE(editor.overlay.since);
}

// Joins key and label in the same form as the rows of draw_overlay(), so the choices can be
// compared as plain text.
std::vector<std::string> labels(const OverlayView& view) {
    std::vector<std::string> out;
    for (const OverlayOption& option : view.options) {
        out.push_back("[" + key_label(option.key) + "] " + std::string(option.label));
    }
    return out;
}

TEST(OverlayView, TitleAndChoices) {
    TestApp t;
    // The file need not exist; the title uses only the last part of the path.
    Editor& editor = asking(t, fs::path("dir/a.txt"));
    std::optional<OverlayView> view = overlay(editor, t0);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->title, "Unsaved changes \u2014 a.txt");
    EXPECT_EQ(labels(*view), (std::vector<std::string>{"[s] Save & close", "[d] Discard & close",
                                                       "[Esc] Cancel"}));
    EXPECT_EQ(view->tone, Tone::Plain);

    editor.overlay.disk_conflict = true;  // the close question stays in front
    EXPECT_EQ(overlay(editor, t0)->title, "Unsaved changes \u2014 a.txt");
    // Cleared by hand, since close_overlays() would clear the disk question along with it.
    editor.overlay.confirm_close = false;
    view = overlay(editor, t0);
    EXPECT_EQ(view->title, "File changed on disk \u2014 a.txt");
    EXPECT_EQ(labels(*view),
              (std::vector<std::string>{"[r] Reload (discard yours)", "[m] Merge (combine both)",
                                        "[o] Overwrite (keep yours)", "[Esc] Cancel"}));
    editor.overlay.disk_conflict = false;
    EXPECT_FALSE(overlay(editor, t0));
}

TEST(OverlayView, NameIsUntitledUnlessValidUtf8) {
    TestApp t;
    EXPECT_EQ(overlay(asking(t, std::nullopt), t0)->title, "Unsaved changes \u2014 Untitled");
    // The byte 0xFF cannot occur in UTF-8, so the whole name is replaced rather than that one
    // character.
    EXPECT_EQ(overlay(asking(t, fs::path("b\xff.txt")), t0)->title,
              "Unsaved changes \u2014 Untitled");
}

// An upper-case S keeps its case in the label, although the answer to the question ignores case.
TEST(KeyLabel, CharactersAsStoredEscapeAndNothingElse) {
    EXPECT_EQ(key_label(ch(U'S')), "S");
    EXPECT_EQ(key_label(ch(U'\u00e9')), "\u00e9");
    EXPECT_EQ(key_label(esc), "Esc");
    EXPECT_EQ(key_label(testing::key(KeyCode::Enter)), "");
}

// Each choice takes one row, so the height is fixed.
toolkit::Rect row_rect(std::uint16_t x, std::uint16_t y, std::uint16_t width) {
    return toolkit::Rect{x, y, width, 1};
}

// In a 40 x 9 buffer the box starts at column (40 - 29) / 2 = 5 and row (9 - 5) / 2 = 2. The
// buttons lie inside the border, so they start at (6, 3) and are 27 wide.
TEST(DrawOverlay, CentredBoxWithOneButtonPerChoice) {
    TestApp t;
    const Editor& editor = asking(t, fs::path("a.txt"));
    toolkit::Buffer buffer(toolkit::Rect{0, 0, 40, 9});
    const std::vector<OverlayButton> buttons = draw_overlay(buffer, editor, t0);
    // Option width 20 ("Discard & close"), title 23 + 4 = 27, box 29 x 5.
    EXPECT_EQ(toolkit::to_rows(buffer), (std::vector<std::string>{
                                            "                                        ",
                                            "                                        ",
                                            "     ┌Unsaved changes — a.txt────┐      ",
                                            "     │[s] Save & close           │      ",
                                            "     │[d] Discard & close        │      ",
                                            "     │[Esc] Cancel               │      ",
                                            "     └───────────────────────────┘      ",
                                            "                                        ",
                                            "                                        ",
                                        }));
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0].rect, row_rect(6, 3, 27));
    EXPECT_EQ(buttons[0].key, ch(U's'));
    EXPECT_EQ(buttons[2].rect, row_rect(6, 5, 27));
    EXPECT_EQ(buttons[2].key, esc);
    EXPECT_TRUE(buffer.cell(5, 2).style.fg.is_default());
}

TEST(DrawOverlay, ClearsWhatLiesBelowAndColoursByTone) {
    TestApp t;
    Editor& editor = asking(t, fs::path("a.txt"));
    editor.overlay.since = t0;
    toolkit::Buffer buffer(toolkit::Rect{0, 0, 40, 9});
    // Fills the buffer with a letter and a background colour, so that any cell the box fails to
    // clear stands out.
    buffer.fill(buffer.area(), toolkit::Cell{U'x', toolkit::Style{.bg = toolkit::Palette::Blue}});
    (void)draw_overlay(buffer, editor, t0);
    EXPECT_EQ(buffer.cell(20, 5).symbol, U' ');  // inside the box, right of "[Esc] Cancel"
    EXPECT_TRUE(buffer.cell(20, 5).style.bg.is_default());
    // The border corner and a letter of the first row: frame and text must both take the tone's
    // colour.
    EXPECT_EQ(buffer.cell(5, 2).style.fg, toolkit::Color(toolkit::Palette::DarkGray));
    EXPECT_EQ(buffer.cell(7, 3).style.fg, toolkit::Color(toolkit::Palette::DarkGray));
    // At 100 ms both the guard and the flash are running, and the flash colour wins.
    editor.overlay.blocked_at = t0;
    (void)draw_overlay(buffer, editor, t0 + milliseconds(100));
    EXPECT_EQ(buffer.cell(7, 3).style.fg, toolkit::Color(toolkit::Palette::Red));
}

TEST(DrawOverlay, DiskConflictBoxSize) {
    Editor editor = testing::editor_with("");
    // Gives the title a name without a file being there.
    editor.document.attach_path("a.txt");
    editor.overlay.disk_conflict = true;
    toolkit::Buffer buffer(toolkit::Rect{0, 0, 80, 24});
    const std::vector<OverlayButton> buttons = draw_overlay(buffer, editor, t0);
    ASSERT_EQ(buttons.size(), 4u);
    // 34 columns wide and 6 rows high, centred: x = 23, y = 9.
    EXPECT_EQ(buttons[0].rect, row_rect(24, 10, 32));
    EXPECT_EQ(buttons[3].rect, row_rect(24, 13, 32));
    EXPECT_EQ(buffer.cell(23, 9).symbol, U'┌');
    // The far corner: 23 + 34 - 1 = 56 and 9 + 6 - 1 = 14.
    EXPECT_EQ(buffer.cell(56, 14).symbol, U'┘');
}

// The box wants 29 x 5 but gets 20 x 4. That leaves 18 columns for the text and two rows, so
// Cancel is neither drawn nor clickable.
TEST(DrawOverlay, SmallFrameCapsTheBoxAndDropsButtonsBelowIt) {
    TestApp t;
    const Editor& editor = asking(t, fs::path("a.txt"));
    toolkit::Buffer buffer(toolkit::Rect{0, 0, 20, 4});
    const std::vector<OverlayButton> buttons = draw_overlay(buffer, editor, t0);
    EXPECT_EQ(toolkit::to_rows(buffer), (std::vector<std::string>{
                                            "┌Unsaved changes — ┐",
                                            "│[s] Save & close  │",
                                            "│[d] Discard & clos│",
                                            "└──────────────────┘",
                                        }));
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[1].rect, row_rect(1, 2, 18));
}

TEST(DrawOverlay, NoOverlayDrawsNothingAndGivesNoButtons) {
    const Editor editor = testing::editor_with("");
    toolkit::Buffer buffer(toolkit::Rect{0, 0, 20, 4});
    EXPECT_TRUE(draw_overlay(buffer, editor, t0).empty());
    EXPECT_EQ(toolkit::to_rows(buffer)[0], std::string(20, ' '));
}

}  // namespace
}  // namespace quarn::tui
