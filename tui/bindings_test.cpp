/*
 * Presses keys on a test application and compares the text and its carets afterwards, then checks
 * the table of bindings itself. The routing tests cover which layer gets a key first: the help
 * screen, the closing question, an open prompt, a visible completion popup, and last the text. The
 * table tests pin the wording people see and prove that every chord leads back to its own row.
 * Most cases are data rows, so a new key usually needs a row here and no new test.
 */
#include "tui/bindings.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string_view>
#include <vector>

#include "tui/disk.hpp"
#include "tui/file_dialogs.hpp"
#include "tui/search.hpp"
#include "tui/test_support.hpp"

namespace quarn::term {
// Internal linkage, yet in the type's namespace so that gtest finds it.
static void PrintTo(const KeyEvent& k, std::ostream* os) {
    *os << "KeyEvent{code " << static_cast<int>(k.code) << ", ch U+" << std::hex
        << static_cast<std::uint32_t>(k.ch) << std::dec << ", shift " << k.mods.shift << ", ctrl "
        << k.mods.ctrl << ", alt " << k.mods.alt << "}";
}
}  // namespace quarn::term

namespace quarn::tui {
namespace {

using term::KeyCode;
using term::KeyEvent;
using term::KeyKind;
using term::Modifiers;
using testing::alt;
using testing::alt_shift;
using testing::ch;
using testing::ctrl;
using testing::ctrl_alt;
using testing::ctrl_shift;
using testing::key;
using testing::marked;
using testing::shift;
using testing::TestApp;

constexpr Modifiers none{};

// Text with carets inline ("|" position, "^" anchor), keys pressed in order, text afterwards.
struct KeyCase {
    std::string_view name;
    std::string_view before;
    // Several keys let one row build the state it needs, as when a letter is typed first so that
    // Ctrl+Z has something to undo.
    std::vector<KeyEvent> keys;
    std::string_view after;
};

// Many rows pin a fallback of the matching rules. Ctrl+Shift+A has no row and lands on Ctrl+A, but
// Ctrl is not dropped in turn: Ctrl+Enter is bound only in prompts and must not break the line as
// Enter does. Ctrl+Alt+F belongs to the menu, so the text stays as it was.
const KeyCase key_cases[] = {
    // Typing.
    {"CharacterTypedAtEveryCaret", "a|b|", {ch(U'x')}, "ax|bx|"},
    {"ShiftedCharacterTypedAsReceived", "a|", {ch(U'X', shift)}, "aX|"},
    {"NonAsciiCharacterTyped", "|", {ch(U'é'), ch(U'€')}, "é€|"},
    {"C0ControlNotTyped", "a|", {ch(U'\x01'), ch(U'\x1b')}, "a|"},
    {"DeleteCharacterNotTyped", "a|", {ch(U'\x7f')}, "a|"},
    {"C1ControlNotTyped", "a|", {ch(U'\u0085'), ch(U'\u009b')}, "a|"},
    {"ReleaseDropped", "a|", {KeyEvent{KeyCode::Char, U'x', 0, none, KeyKind::Release}}, "a|"},
    {"RepeatTyped", "a|", {KeyEvent{KeyCode::Char, U'x', 0, none, KeyKind::Repeat}}, "ax|"},
    // Deleting.
    {"Backspace", "ab|c", {key(KeyCode::Backspace)}, "a|c"},
    {"ShiftBackspaceActsAsBackspace", "ab|c", {key(KeyCode::Backspace, shift)}, "a|c"},
    {"ShiftDeleteActsAsDelete", "ab|c", {key(KeyCode::Delete, shift)}, "ab|"},
    {"CtrlBackspaceDeletesWord", "foo bar|", {key(KeyCode::Backspace, ctrl)}, "foo |"},
    {"CtrlDeleteDeletesWord", "|foo bar", {key(KeyCode::Delete, ctrl)}, "| bar"},
    {"EnterBreaksLine", "ab|c", {key(KeyCode::Enter)}, "ab\n|c"},
    // Movement.
    {"Left", "ab|c", {key(KeyCode::Left)}, "a|bc"},
    {"ShiftRightExtends", "a|bc", {key(KeyCode::Right, shift)}, "a^b|c"},
    {"CtrlRightByWord", "|foo bar", {key(KeyCode::Right, ctrl)}, "foo| bar"},
    {"CtrlShiftLeftExtendsByWord", "foo bar|", {key(KeyCode::Left, ctrl_shift)}, "foo |bar^"},
    {"Down", "a|b\ncd", {key(KeyCode::Down)}, "ab\nc|d"},
    {"ShiftUpExtends", "ab\nc|d", {key(KeyCode::Up, shift)}, "a|b\nc^d"},
    {"HomeEnd", "a|bc", {key(KeyCode::End)}, "abc|"},
    {"ShiftHomeExtends", "ab|c", {key(KeyCode::Home, shift)}, "|ab^c"},
    {"CtrlEnd", "|ab\ncd", {key(KeyCode::End, ctrl)}, "ab\ncd|"},
    {"CtrlShiftHomeExtends", "ab\nc|d", {key(KeyCode::Home, ctrl_shift)}, "|ab\nc^d"},
    {"PageDownByTextHeight", "|a\nb\nc\nd", {key(KeyCode::PageDown)}, "a\nb\n|c\nd"},
    {"ShiftPageUpExtends", "a\nb\n|c\nd", {key(KeyCode::PageUp, shift)}, "|a\nb\n^c\nd"},
    // Carets and selections.
    {"CtrlASelectsAll", "a|bc", {ch(U'a', ctrl)}, "^abc|"},
    {"CtrlUpperASelectsAll", "a|bc", {ch(U'A', ctrl)}, "^abc|"},
    {"CtrlShiftAFallsThroughToSelectAll", "a|bc", {ch(U'A', ctrl_shift)}, "^abc|"},
    {"CtrlShiftLSelectsLine", "a\nb|c\nd", {ch(U'L', ctrl_shift)}, "a\n^bc\n|d"},
    {"CtrlLGrowsOnRepeat", "a|\nbc\nd", {ch(U'l', ctrl), ch(U'l', ctrl)}, "^a\nbc\n|d"},
    {"CtrlShiftDownAddsCaret", "a|b\ncd", {key(KeyCode::Down, ctrl_shift)}, "a|b\nc|d"},
    {"CtrlShiftUpAddsCaret", "ab\nc|d", {key(KeyCode::Up, ctrl_shift)}, "a|b\nc|d"},
    {"EscCollapsesToPrimary", "|ab|", {key(KeyCode::Esc)}, "ab|"},
    {"CtrlAltReachesCtrlTable", "a|bc", {ch(U'a', ctrl_alt)}, "^abc|"},
    // Alt with a menu letter is the application's, whatever else is held.
    {"CtrlAltMenuLetterIsNotTheCtrlKey", "a|bc", {ch(U'f', ctrl_alt)}, "a|bc"},
    // Undo and redo.
    {"CtrlZUndoes", "a|", {ch(U'b'), ch(U'z', ctrl)}, "a|"},
    {"CtrlYRedoes", "a|", {ch(U'b'), ch(U'z', ctrl), ch(U'y', ctrl)}, "ab|"},
    {"CtrlShiftYUndoes", "a|", {ch(U'b'), ch(U'Y', ctrl_shift)}, "a|"},
    {"CtrlShiftZRedoes", "a|", {ch(U'b'), ch(U'z', ctrl), ch(U'Z', ctrl_shift)}, "ab|"},
    // Keys that do nothing.
    {"AltLetterNotTyped", "a|", {ch(U'q', alt), ch(U'Q', alt_shift)}, "a|"},
    {"CtrlLetterNotTyped", "a|", {ch(U'e', ctrl), ch(U'E', ctrl_shift)}, "a|"},
    {"InsertFunctionNullIgnored",
     "a|",
     {key(KeyCode::Insert), key(KeyCode::F), key(KeyCode::Null)},
     "a|"},
    {"CtrlEnterIgnored", "a|b", {key(KeyCode::Enter, ctrl)}, "a|b"},
};

TEST(KeyRouting, KeysReachTheirCommands) {
    for (const KeyCase& c : key_cases) {
        SCOPED_TRACE(c.name);
        // A new application for each row, so carets and undo history cannot leak from one case to
        // the next.
        TestApp t({c.before});
        // Tests do not draw, so the size is set by hand. Eighty columns keep these short lines on
        // one row each.
        t.tab().text_width = 80;
        // A page is then two rows: PageDown from "a" lands on "c".
        t.tab().text_height = 2;
        t.press(c.keys);
        EXPECT_EQ(marked(t.tab()), c.after);
    }
}

TEST(KeyRouting, HelpScreenTakesOnlyItsKeys) {
    TestApp t({"a|"});
    Editor& editor = t.tab();
    editor.help.open = true;
    // Gives PageUp and PageDown a step of 10.
    editor.text_height = 10;
    // Neither key has a row in the Help scope, so nothing is typed and the screen stays open.
    t.press({ch(U'x'), ch(U'z', ctrl)});
    EXPECT_TRUE(editor.help.open);
    EXPECT_EQ(marked(editor), "a|");

    struct Step {
        KeyEvent key;
        std::size_t scroll;
    };
    // The steps run on one editor and build on each other: 1, then 1 + 10 = 11, then 10, then 0.
    // Up at 0 stays at 0. End stores the largest value rather than a real line number, and Down
    // after it must stay there and not wrap round to 0.
    const Step steps[] = {
        {key(KeyCode::Down), 1},
        {key(KeyCode::PageDown), 11},
        {key(KeyCode::Up), 10},
        {key(KeyCode::PageUp), 0},
        {key(KeyCode::Up), 0},
        {key(KeyCode::PageDown), 10},
        {key(KeyCode::Home), 0},
        {key(KeyCode::End), std::numeric_limits<std::size_t>::max()},
        {key(KeyCode::Down), std::numeric_limits<std::size_t>::max()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::PrintToString(step.key));
        t.press({step.key});
        EXPECT_EQ(editor.help.scroll, step.scroll);
    }
    t.press({key(KeyCode::Esc)});
    EXPECT_FALSE(editor.help.open);
}

TEST(KeyRouting, OverlayAndPromptKeepKeysFromTheText) {
    TestApp t({"a|"});
    Editor& editor = t.tab();
    // Typed so that there is an edit to undo: if Ctrl+Z got past the question below, the text
    // would fall back to "a".
    t.press({ch(U'b')});
    editor.overlay.confirm_close = true;
    t.press({ch(U'z', ctrl), ch(U'c')});
    EXPECT_EQ(marked(editor), "ab|");

    // Cleared by hand before the prompt opens, so that the second half tests the prompt alone.
    editor.overlay.confirm_close = false;
    editor.prompt = InputPrompt{PromptKind::Find, ""};
    // A leaked Backspace would cancel a leaked "c" only if both got through; either one alone
    // would change the text.
    t.press({ch(U'c'), key(KeyCode::Backspace)});
    EXPECT_EQ(marked(editor), "ab|");
}

TEST(KeyRouting, CtrlSSavesUnlessAPromptIsOpen) {
    TestApp t;
    const std::filesystem::path path = t.dir() / "a.txt";
    testing::write_bytes(path, "a");
    t.app.tabs.clear();
    // The tab has to come from a file, since saving needs a path. Its caret starts at the front,
    // so typing "b" gives "ba".
    t.app.tabs.push_back(Editor::create(path, core::Options{}, t.services.environment));
    Editor& editor = t.tab();
    t.press({ch(U'b')});
    editor.prompt = InputPrompt{PromptKind::Find, ""};
    // The prompt takes the key, so the file keeps its old content and the document stays modified.
    t.press({ch(U's', ctrl)});
    EXPECT_EQ(testing::read_bytes(path), std::optional<std::string>{"a"});
    EXPECT_TRUE(editor.document.modified());

    editor.prompt.reset();
    // An upper-case letter with Ctrl alone, as with caps lock on, must still find the lower-case
    // row.
    t.press({ch(U'S', ctrl)});
    EXPECT_EQ(testing::read_bytes(path), std::optional<std::string>{"ba"});
    EXPECT_FALSE(editor.document.modified());
}

TEST(KeyRouting, CtrlWClosesCleanTabAndAsksForModifiedOne) {
    TestApp clean({"a|"});
    clean.press({ch(U'W', ctrl)});
    // The key only sets a mark: the tab is still in the list and can be inspected here.
    EXPECT_TRUE(clean.tab().close_requested);
    EXPECT_FALSE(clean.tab().overlay.confirm_close);

    TestApp modified({"a|"});
    modified.press({ch(U'b'), ch(U'w', ctrl)});
    // Unsaved text must not be marked for closing before the question has been answered.
    EXPECT_FALSE(modified.tab().close_requested);
    EXPECT_TRUE(modified.tab().overlay.confirm_close);
}

TEST(KeyRouting, EscapeSetsDismissedUntilAnotherKey) {
    TestApp t({"ab|"});
    Editor& editor = t.tab();
    t.press({key(KeyCode::Esc)});
    EXPECT_EQ(marked(editor), "ab|");
    EXPECT_TRUE(editor.completion.dismissed);
    // A second Esc must leave the flag set and not toggle it.
    t.press({key(KeyCode::Esc)});
    EXPECT_TRUE(editor.completion.dismissed);
    // A key other than Esc clears it, even one that changes no text.
    t.press({key(KeyCode::Left)});
    EXPECT_FALSE(editor.completion.dismissed);

    // With a popup showing, Esc must hide it as well as set the flag.
    editor.completion = Completion{{{"abc", 1}}, 0, true, false};
    t.press({key(KeyCode::Esc)});
    EXPECT_FALSE(editor.completion.visible);
    EXPECT_TRUE(editor.completion.dismissed);
}

// An arrow either steps the list or, at its end, leaves it and moves the caret. The selection and
// the marked text together tell which happened: Up from item 2 gives 1 with the caret still, and
// Up from item 0 keeps 0 and moves the caret to the first line.
struct PopupCase {
    std::string_view name;
    KeyEvent key;
    std::size_t selected_before, selected_after;
    bool visible_after, dismissed_after;
    std::string_view after;
};

// Two lines, caret on the second; the popup holds three items.
const PopupCase popup_cases[] = {
    {"UpSelectsPreviousItem", key(KeyCode::Up), 2, 1, true, false, "ab\ncd|"},
    {"UpOnFirstItemHidesAndMoves", key(KeyCode::Up), 0, 0, false, true, "ab|\ncd"},
    {"DownSelectsNextItem", key(KeyCode::Down), 0, 1, true, false, "ab\ncd|"},
    {"DownOnLastItemHidesAndMoves", key(KeyCode::Down), 2, 2, false, true, "ab\ncd|"},
    {"ShiftUpOnFirstItemExtends", key(KeyCode::Up, shift), 0, 0, false, true, "ab|\ncd^"},
};

TEST(KeyRouting, UpDownStepThroughActivePopup) {
    for (const PopupCase& c : popup_cases) {
        SCOPED_TRACE(c.name);
        TestApp t({"ab\ncd|"});
        Editor& editor = t.tab();
        // Wide enough that each line is one row, so Up means the line above.
        editor.text_width = 80;
        editor.completion =
            Completion{{{"one", 1}, {"two", 1}, {"three", 1}}, c.selected_before, true, false};
        t.press({c.key});
        EXPECT_EQ(editor.completion.selected, c.selected_after);
        EXPECT_EQ(editor.completion.dismissed, c.dismissed_after);
        EXPECT_EQ(marked(editor), c.after);
        // A movement hides the popup too; what matters is whether the list was stepped.
        if (c.visible_after) {
            EXPECT_TRUE(editor.completion.visible);
        }
    }
}

// The list still holds items, yet visibility decides: the caret moves up and the selection stays
// at 1.
TEST(KeyRouting, HiddenPopupDoesNotCaptureArrows) {
    TestApp t({"ab\ncd|"});
    Editor& editor = t.tab();
    editor.text_width = 80;
    editor.completion = Completion{{{"one", 1}, {"two", 1}}, 1, false, false};
    t.press({key(KeyCode::Up)});
    EXPECT_EQ(marked(editor), "ab|\ncd");
    EXPECT_EQ(editor.completion.selected, 1u);
}

// The texts a person reads about the keys, pinned: they come from the table, and a slip in a row
// would change them silently.
TEST(BindingTable, HintRowReadsExactly) {
    // The order follows the hint places 1 to 6 and not the rows, where Help and Menu stand before
    // Close.
    EXPECT_EQ(hint_text(),
              "Ctrl+W Close  Ctrl+S Save  Ctrl+F Find  Ctrl+H Replace  Alt+F Menu  Alt+H Help");
}

TEST(BindingTable, HelpLinesReadExactly) {
    const std::vector<std::string_view> expected = {
        "Esc                    Close this help",
        "Up/Down, PageUp/Down, wheel  Scroll this help",
        "",
        "Alt+H                   Open this help",
        "Alt+F / S / O      Open the File / Search / Options menu",
        "Alt+Z                   Wrap lines on and off",
        "Ctrl+W                 Close tab",
        "Ctrl+Shift+W    Close all tabs",
        "Ctrl+Q                 Quit the app",
        "Ctrl+T                 New tab",
        "Ctrl+Shift+T    Reopen closed tab",
        "Ctrl+PageUp/Down  Switch tab",
        "Ctrl+Shift+PageUp/Down  Move tab",
        "Ctrl+S                 Save",
        "Ctrl+Shift+S  Save As",
        "Ctrl+O                 Open",
        "Ctrl+Shift+O  Reload",
        "Ctrl+F                 Find...",
        "Ctrl+H                 Find and replace...",
        "Ctrl+G / Shift+G  Find next / previous match",
        "Ctrl+Enter           Select all search matches as carets",
        "Ctrl+I                  Go to line...",
        "Ctrl+Z                 Undo",
        "Ctrl+Y                 Redo",
        "Ctrl+A                 Select all",
        "Ctrl+L                  Select line",
        "Ctrl+D                 Delete line",
        "Ctrl+C / X / V     Copy / Cut / Paste",
        "Ctrl+Backspace  Delete to line start (join line above)",
        "Ctrl+Delete        Delete to line end (join line below)",
        "Alt+Up/Down       Move line",
        "Alt+Shift\u2191/\u2193      Move paragraph",
        "Ctrl+Alt\u2191/\u2193       Move markdown section",
        "Alt+Left/Right     Swap word",
        "Ctrl+Shift\u2191/\u2193    Add caret above/below",
        "Alt+Click             Add caret at click",
        "Esc (multi-caret)  Collapse to single caret",
    };
    // Compares the whole list, so a missing, added or moved line fails as well as a changed one.
    // The empty entry is the spacer row.
    EXPECT_EQ(help_lines(), expected);
}

// The menus' key column reads the same table.
TEST(BindingTable, MenuKeyTextsComeFromTheChords) {
    struct KeyTextCase {
        std::string_view name;
        Command command;
        std::string_view text;
    };
    // Holds commands from both the App and the Tab scope, with and without Shift, because key_text
    // searches both and must print the modifiers in a fixed order.
    const KeyTextCase cases[] = {
        {"NewTab", commands::new_tab, "Ctrl+T"},
        {"ReopenClosedTab", commands::reopen_tab, "Ctrl+Shift+T"},
        {"Open", commands::open, "Ctrl+O"},
        {"Save", commands::save, "Ctrl+S"},
        {"SaveAs", commands::save_as, "Ctrl+Shift+S"},
        {"Reload", commands::reload, "Ctrl+Shift+O"},
        {"CloseTab", commands::close_tab, "Ctrl+W"},
        {"Quit", commands::quit, "Ctrl+Q"},
        {"Find", commands::find, "Ctrl+F"},
        {"FindAndReplace", commands::replace, "Ctrl+H"},
        {"FindNext", commands::find_next, "Ctrl+G"},
        {"FindPrevious", commands::find_previous, "Ctrl+Shift+G"},
        {"GoToLine", commands::go_to_line, "Ctrl+I"},
        {"ToggleWrap", commands::toggle_wrap, "Alt+Z"},
    };
    for (const KeyTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(key_text(c.command), c.text);
    }
}

// Every row is reachable: the key its chord describes finds that very row, and no two rows of a
// scope share a chord.
TEST(BindingTable, EveryChordFindsItsOwnRow) {
    for (const Binding& binding : bindings()) {
        // These rows carry no key, and find_binding returns null for their scope.
        if (binding.scope == Scope::Note) continue;
        const Chord& c = binding.chord;
        // Presses exactly the modifiers the chord names. A row whose modifiers its scope drops
        // before the lookup would not be found, and so fails here.
        const KeyEvent pressed{.code = c.code,
                               .ch = c.ch,
                               .mods = Modifiers{.shift = c.shift, .ctrl = c.ctrl, .alt = c.alt}};
        SCOPED_TRACE(chord_label(c));
        // Compares addresses, not contents: if two rows of a scope shared a chord, the later one
        // would get the earlier row back and fail.
        EXPECT_EQ(find_binding(binding.scope, pressed), &binding);
        const KeyEvent released{pressed.code, pressed.ch, 0, pressed.mods, KeyKind::Release};
        // The same key let go must find nothing, or each stroke could run its command twice.
        EXPECT_EQ(find_binding(binding.scope, released), nullptr);
    }
}

}  // namespace
}  // namespace quarn::tui
