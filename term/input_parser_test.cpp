/*
 * Feeds terminal byte streams to the decoder and compares the resulting events with expected ones.
 * Recorded vectors have their expected text parsed back into Event values, while the hand-written
 * tables compare directly in to_string notation. Both routes go through decode_pieces, which
 * feeds, drains and finally flushes a fresh InputDecoder, once with the whole input and once byte
 * by byte, so that buffering between reads is exercised too. Separate tests drive a decoder by
 * hand where its state between calls matters, and the last table checks parse alone. The notation
 * helpers themselves use to_string and parse, so a fault in either can surface as a failure in
 * many tests.
 */
#include "term/input_parser.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::term {

// GoogleTest finds these overloads by argument-dependent lookup, so they stand outside the unnamed
// namespace below, which that lookup does not search. Each argument converts implicitly to Event
// for the to_string call.
void PrintTo(const KeyEvent& e, std::ostream* os) { *os << to_string(e); }
void PrintTo(const MouseEvent& e, std::ostream* os) { *os << to_string(e); }
void PrintTo(const PasteEvent& e, std::ostream* os) { *os << to_string(e); }
void PrintTo(const FocusEvent& e, std::ostream* os) { *os << to_string(e); }
void PrintTo(const ResizeEvent& e, std::ostream* os) { *os << to_string(e); }

namespace {

// How a test hands bytes to the decoder: all at once or in pieces, then drains it, then (as the
// event source does once the input goes quiet) flushes it.
std::vector<Event> decode_pieces(const std::vector<std::string_view>& pieces) {
    // A fresh decoder for each call keeps held bytes, an open paste or a half-dropped sequence
    // from leaking from one case into the next.
    InputDecoder decoder;
    std::vector<Event> events;
    for (const std::string_view piece : pieces) {
        // Draining after every piece rather than once at the end makes the decoder decide on
        // incomplete input, which is what a short read does to it.
        decoder.feed(piece);
        while (std::optional<Event> e = decoder.next()) events.push_back(std::move(*e));
    }
    // The flush stands for the pause after the last read. It may return nothing, and the drain
    // after it collects whatever complete events are still held.
    if (std::optional<Event> e = decoder.flush()) events.push_back(std::move(*e));
    while (std::optional<Event> e = decoder.next()) events.push_back(std::move(*e));
    return events;
}

std::vector<Event> decode(std::string_view bytes) { return decode_pieces({bytes}); }

// One-byte pieces make the decoder stop at each prefix of a sequence or UTF-8 character. The
// pieces are views into `bytes`, which therefore has to outlive the call.
std::vector<Event> decode_bytewise(std::string_view bytes) {
    std::vector<std::string_view> pieces;
    for (std::size_t i = 0; i < bytes.size(); ++i) pieces.push_back(bytes.substr(i, 1));
    return decode_pieces(pieces);
}

std::string describe(const std::vector<Event>& events) {
    // The same word stands for an empty result in the decodes_to column and in the tables below,
    // so a case without events compares as text like the others.
    if (events.empty()) return "nothing";
    std::string out;
    for (const Event& e : events) {
        if (!out.empty()) out += " ; ";
        out += to_string(e);
    }
    return out;
}

// ---- reading the captured vectors ---------------------------------------------------------

std::filesystem::path vectors_dir() {
    // An unset or empty variable falls through to the directory compiled in. The variable names
    // the top of the source tree, so "term" is added here, while the compiled-in path gets only
    // the part below it.
    if (const char* top = std::getenv("QUARN_SOURCE_DIR"); top != nullptr && *top != '\0') {
        return std::filesystem::path(top) / "term" / "testdata" / "terminal-vectors";
    }
    return std::filesystem::path(QUARN_TERM_SOURCE_DIR) / "testdata" / "terminal-vectors";
}

// Accepts pairs of lower-case hex digits only; an odd length or another character gives nullopt,
// and empty input gives an empty string. For example "1b5b" becomes the two bytes ESC and '['.
std::optional<std::string> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        for (const char c : hex.substr(i, 2)) {
            // The high digit comes first: for "1b" the value is 1, then 1 * 16 + 11 = 27, the ESC
            // byte.
            value *= 16;
            if (c >= '0' && c <= '9') {
                value += static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value += static_cast<unsigned>(c - 'a' + 10);
            } else {
                return std::nullopt;
            }
        }
        out += static_cast<char>(value);
    }
    return out;
}

// Returns at least one part, even for empty text, which lets callers index the first word without
// a check. Adjacent separators give empty parts, so an empty table cell keeps its column. The
// separator must not be empty, or the loop would make no progress. The parts are views into
// `text`.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t at = text.find(separator);
        // When no separator is left, `at` is npos and substr takes the whole remainder, so the
        // last part is stored before the return.
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + separator.size());
    }
}

// Leaves `text` untouched when the prefix is absent, so callers can try one alternative after
// another on the same view.
bool consume(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// Takes digits only, with no sign or space, and upper-case letters in base 16, as in U+009B: the
// digits run 0, 0, 9 and then 9 * 16 + 11 = 155. Empty text is nullopt rather than zero, so "col="
// without a number is rejected.
std::optional<std::uint32_t> number(std::string_view text, int base = 10) {
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * static_cast<unsigned>(base) + digit;
    }
    return value;
}

// One UTF-8 character at the start of `text`, removed from it.
std::optional<char32_t> take_utf8(std::string_view& text) {
    // The character is decoded by the parser under test, so expected values written as literal
    // characters depend on parse as well.
    const ParseResult r = parse(text);
    if (r.status != ParseStatus::Ok) return std::nullopt;
    const auto* k = std::get_if<KeyEvent>(&r.event);
    // A byte that parses as a named key, such as carriage return, is refused here, and `text` is
    // shortened only after this check has passed.
    if (k == nullptr || k->code != KeyCode::Char) return std::nullopt;
    text.remove_prefix(r.consumed);
    return k->ch;
}

// Reads names joined by '+', in whatever order they come; the comparison with to_string in
// events_from_text is what holds the order to the notation. An unknown or empty name rejects the
// whole list.
std::optional<Modifiers> modifiers(std::string_view text) {
    Modifiers mods;
    for (const std::string_view name : split(text, "+")) {
        if (name == "Ctrl") {
            mods.ctrl = true;
        } else if (name == "Alt") {
            mods.alt = true;
        } else if (name == "Shift") {
            mods.shift = true;
        } else {
            return std::nullopt;
        }
    }
    return mods;
}

// "key Char('t') Ctrl+Shift press", "key F(5) press", "key Char(U+0081) press".
std::optional<KeyEvent> key_from_text(std::string_view text) {
    KeyEvent k;
    if (!consume(text, "key ")) return std::nullopt;
    if (consume(text, "Char(")) {
        k.code = KeyCode::Char;
        if (consume(text, "U+")) {
            // The digits end at the closing parenthesis, which is left in place so that the shared
            // check for ") " below serves the three quoted forms and this one alike.
            const std::optional<std::uint32_t> cp = number(text.substr(0, text.find(')')), 16);
            if (!cp) return std::nullopt;
            k.ch = *cp;
            text.remove_prefix(text.find(')'));
        } else if (consume(text, "\"'\"")) {
            // The apostrophe is written between double quotes in the notation, as it could not
            // stand plainly between single ones.
            k.ch = U'\'';
        } else if (consume(text, "'\\\\'")) {
            // A backslash appears doubled. This has to be tried before the general form, which
            // would take the first backslash as the character and then fail on the second where it
            // expects the closing quote.
            k.ch = U'\\';
        } else {
            // The character is taken by decoding, not by searching for the closing quote, so a
            // space or a parenthesis between the quotes works. Without an opening quote take_utf8
            // is not called at all.
            const std::optional<char32_t> ch = consume(text, "'") ? take_utf8(text) : std::nullopt;
            if (!ch || !consume(text, "'")) return std::nullopt;
            k.ch = *ch;
        }
        if (!consume(text, ") ")) return std::nullopt;
    } else if (consume(text, "F(")) {
        k.code = KeyCode::F;
        const std::optional<std::uint32_t> n = number(text.substr(0, text.find(')')));
        // The limit is that of the 8-bit `function` field; a larger number would be cut by the
        // cast below and name a different key.
        if (!n || *n > 255) return std::nullopt;
        k.function = static_cast<std::uint8_t>(*n);
        text.remove_prefix(text.find(')'));
        if (!consume(text, ") ")) return std::nullopt;
    } else {
        static constexpr std::pair<std::string_view, KeyCode> names[] = {
            {"Enter", KeyCode::Enter},       {"Tab", KeyCode::Tab},
            {"BackTab", KeyCode::BackTab},   {"Backspace", KeyCode::Backspace},
            {"Esc", KeyCode::Esc},           {"Up", KeyCode::Up},
            {"Down", KeyCode::Down},         {"Left", KeyCode::Left},
            {"Right", KeyCode::Right},       {"Home", KeyCode::Home},
            {"End", KeyCode::End},           {"PageUp", KeyCode::PageUp},
            {"PageDown", KeyCode::PageDown}, {"Delete", KeyCode::Delete},
            {"Insert", KeyCode::Insert},     {"Null", KeyCode::Null},
        };
        // The name runs to the next space and is compared whole, so "Tab" cannot match the start
        // of another name and the order of the table does not matter.
        const std::string_view name = text.substr(0, text.find(' '));
        bool found = false;
        for (const auto& [n, code] : names) {
            if (n == name) {
                k.code = code;
                found = true;
            }
        }
        if (!found || !consume(text, name) || !consume(text, " ")) return std::nullopt;
    }
    // What remains is "press" or "Ctrl+Shift press": one or two words, with the kind last. More
    // words, or a doubled space, make the count wrong and the item is refused.
    const std::vector<std::string_view> rest = split(text, " ");
    if (rest.size() == 2) {
        const std::optional<Modifiers> mods = modifiers(rest[0]);
        if (!mods) return std::nullopt;
        k.mods = *mods;
    } else if (rest.size() != 1) {
        return std::nullopt;
    }
    if (rest.back() == "press") {
        k.kind = KeyKind::Press;
    } else if (rest.back() == "repeat") {
        k.kind = KeyKind::Repeat;
    } else if (rest.back() == "release") {
        k.kind = KeyKind::Release;
    } else {
        return std::nullopt;
    }
    return k;
}

// "mouse drag Left col=22 row=7 Alt", "mouse wheel-up col=32 row=11".
std::optional<MouseEvent> mouse_from_text(std::string_view text) {
    if (!consume(text, "mouse ")) return std::nullopt;
    // "drag Left col=22 row=7 Alt" gives five words, and `i` walks over them from left to right.
    // split returns at least one word, so words[0] exists even when nothing follows the prefix.
    const std::vector<std::string_view> words = split(text, " ");
    MouseEvent m;
    static constexpr std::pair<std::string_view, MouseKind> kinds[] = {
        {"press", MouseKind::Press},
        {"release", MouseKind::Release},
        {"drag", MouseKind::Drag},
        {"move", MouseKind::Move},
        {"wheel-up", MouseKind::WheelUp},
        {"wheel-down", MouseKind::WheelDown},
        {"wheel-left", MouseKind::WheelLeft},
        {"wheel-right", MouseKind::WheelRight},
    };
    static constexpr std::pair<std::string_view, MouseButton> buttons[] = {
        {"None", MouseButton::None},
        {"Left", MouseButton::Left},
        {"Right", MouseButton::Right},
        {"Middle", MouseButton::Middle},
    };
    std::size_t i = 0;
    bool kind_found = false;
    for (const auto& [name, kind] : kinds) {
        if (name == words[i]) {
            m.kind = kind;
            kind_found = true;
        }
    }
    if (!kind_found) return std::nullopt;
    ++i;
    // Only these three kinds are written with a button. For a move or a wheel event the next word
    // is already the column, and `button` keeps its default.
    if (m.kind == MouseKind::Press || m.kind == MouseKind::Release || m.kind == MouseKind::Drag) {
        bool button_found = false;
        for (const auto& [name, button] : buttons) {
            if (i < words.size() && name == words[i]) {
                m.button = button;
                button_found = true;
            }
        }
        // An unknown button is an error, but "None" is a valid name: a release may be reported
        // without saying which button went up.
        if (!button_found) return std::nullopt;
        ++i;
    }
    // A missing word becomes an empty view, which then fails the "col=" or "row=" check, so one
    // test covers both absent and misspelt coordinates.
    std::string_view col = i < words.size() ? words[i++] : "";
    std::string_view row = i < words.size() ? words[i++] : "";
    if (!consume(col, "col=") || !consume(row, "row=")) return std::nullopt;
    const std::optional<std::uint32_t> c = number(col);
    const std::optional<std::uint32_t> r = number(row);
    if (!c || !r) return std::nullopt;
    m.column = static_cast<std::uint16_t>(*c);
    m.row = static_cast<std::uint16_t>(*r);
    // The modifiers are optional and come last. The index check after this block then rejects
    // words that nothing has claimed.
    if (i < words.size()) {
        const std::optional<Modifiers> mods = modifiers(words[i++]);
        if (!mods) return std::nullopt;
        m.mods = *mods;
    }
    if (i != words.size()) return std::nullopt;
    return m;
}

// Events our decoder deliberately does not produce, with the reason.
constexpr std::string_view deliberately_dropped[] = {
    // xterm (also through tmux) follows a horizontal wheel report with a release of the wheel
    // "button". A wheel click has no state to end and nothing binds it, so the decoder drops it.
    "mouse release WheelLeft",
    "mouse release WheelRight",
};

// An empty `events` with `ok` still true is a real expectation: the bytes must produce nothing.
// `ok` turns false only when an item could not be read, and the caller then skips comparing that
// row.
struct Expected {
    std::vector<Event> events;
    bool ok = true;
};

Expected events_from_text(std::string_view decodes_to) {
    Expected expected;
    if (decodes_to == "nothing") return expected;
    // A shorthand for one long row. The loop runs from 0x20 to 0x7e inclusive, which is 126 - 32 +
    // 1 = 95 characters, in ascending order. Modifiers and kind keep the defaults of KeyEvent.
    if (decodes_to.starts_with("95 key presses, one per printable ASCII character")) {
        for (char32_t ch = 0x20; ch <= 0x7e; ++ch) {
            KeyEvent k;
            k.code = KeyCode::Char;
            k.ch = ch;
            expected.events.push_back(k);
        }
        return expected;
    }
    // The separator includes its spaces, so a semicolon key, written Char(';'), does not split an
    // item.
    for (const std::string_view item : split(decodes_to, " ; ")) {
        bool dropped = false;
        for (const std::string_view prefix : deliberately_dropped)
            dropped |= item.starts_with(prefix);
        // The item adds no expected event, so the decoder has to stay silent for those bytes. The
        // prefixes stop before the coordinates and therefore match at any position.
        if (dropped) continue;
        if (const std::optional<KeyEvent> k = key_from_text(item)) {
            expected.events.push_back(*k);
            // The notation round-trips, which keeps to_string honest for failure messages.
            EXPECT_EQ(to_string(*k), item);
        } else if (const std::optional<MouseEvent> m = mouse_from_text(item)) {
            expected.events.push_back(*m);
            EXPECT_EQ(to_string(*m), item);
        } else {
            // Only key and mouse items can be read here; other notation, such as a paste, ends up
            // in this branch. The failure is not fatal, so the remaining items of the row are
            // still looked at.
            ADD_FAILURE() << "cannot read decodes_to item: " << item;
            expected.ok = false;
        }
    }
    return expected;
}

TEST(CapturedVectors, DecodeAsRecorded) {
    const std::filesystem::path dir = vectors_dir();
    std::vector<std::filesystem::path> files;
    // With an error code the constructor returns an end iterator on failure instead of throwing.
    // The loop is then skipped and the assertion on `ec` names the cause before the check for an
    // empty list can hide it.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().extension() == ".tsv") files.push_back(entry.path());
    }
    ASSERT_FALSE(ec) << dir << ": " << ec.message();
    ASSERT_FALSE(files.empty()) << "no vectors in " << dir;
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::ifstream in(file);
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        // These are views into `line`, which the row loop overwrites. The column positions are
        // therefore looked up first, and afterwards only the number of columns is used.
        const std::vector<std::string_view> header = split(line, "\t");
        // The column count serves as "not found", since valid indexes are below it. The three
        // ASSERT_LT checks rely on that, and columns may stand in any order.
        std::size_t hex_column = header.size();
        std::size_t decodes_column = header.size();
        std::size_t action_column = header.size();
        for (std::size_t i = 0; i < header.size(); ++i) {
            if (header[i] == "bytes_hex") hex_column = i;
            if (header[i] == "decodes_to") decodes_column = i;
            if (header[i] == "action") action_column = i;
        }
        ASSERT_LT(hex_column, header.size());
        ASSERT_LT(decodes_column, header.size());
        ASSERT_LT(action_column, header.size());
        std::size_t rows = 0;
        while (std::getline(in, line)) {
            const std::vector<std::string_view> cells = split(line, "\t");
            // Must come before the cells are indexed: with equal counts the three column positions
            // are within range. As a fatal check it ends the whole test, including the files not
            // yet read.
            ASSERT_EQ(cells.size(), header.size()) << line;
            SCOPED_TRACE(std::string(cells[action_column]));
            ++rows;
            const std::optional<std::string> bytes = from_hex(cells[hex_column]);
            ASSERT_TRUE(bytes) << cells[hex_column];
            const Expected expected = events_from_text(cells[decodes_column]);
            // The unreadable item has already been recorded as a failure; comparing against an
            // incomplete list would only add a misleading second one.
            if (!expected.ok) continue;
            // The text comparison gives a readable difference; the one after it compares the Event
            // values themselves.
            EXPECT_EQ(describe(decode(*bytes)), describe(expected.events));
            EXPECT_EQ(decode(*bytes), expected.events);
            // No key in these runs arrived split across reads; make sure it would not matter.
            EXPECT_EQ(decode_bytewise(*bytes), expected.events);
        }
        // Guards against a file that holds only its header, which would otherwise pass without
        // checking anything.
        EXPECT_GT(rows, 0u);
    }
}

// ---- cases the captures do not cover --------------------------------------------------------

struct DecodeCase {
    std::string_view name;
    // A view made from a plain literal stops at the first NUL byte, so a case containing one needs
    // an explicit length, as CtrlAltSpace has.
    std::string_view bytes;
    std::string_view events;  // in to_string notation, " ; " between events
};

// The second parameter is one plus a bit mask, with Shift 1, Alt 2 and Ctrl 4, optionally followed
// by ':' and the event type. So 5 is Ctrl, and 69 is 1 + 4 + 64, a lock bit that is ignored beside
// Ctrl. The dropped cases carry a trailing 'x' to show that exactly the sequence disappears. 55296
// is 0xD800, the first surrogate, and 1114112 is 0x110000, one past the last code point.
constexpr DecodeCase keyboard_protocol_cases[] = {
    {"Release", "\x1b[97;5:3u", "key Char('a') Ctrl release"},
    {"Repeat", "\x1b[97;1:2u", "key Char('a') repeat"},
    {"ExplicitPress", "\x1b[97;1:1u", "key Char('a') press"},
    {"UnknownEventTypeDropped", "\x1b[97;1:9ux", "key Char('x') press"},
    {"ReleaseOfTildeKey", "\x1b[5;1:3~", "key PageUp release"},
    {"ReleaseOfArrow", "\x1b[1;5:3A", "key Up Ctrl release"},
    {"ShiftedAlternateIgnored", "\x1b[97:65;2u", "key Char('a') Shift press"},
    {"LockBitsIgnored", "\x1b[97;69u", "key Char('a') Ctrl press"},
    {"SuperBitIgnored", "\x1b[97;9u", "key Char('a') press"},
    {"EscapeKey", "\x1b[27u", "key Esc press"},
    {"CtrlShiftTabIsBackTab", "\x1b[9;6u", "key BackTab Ctrl+Shift press"},
    {"NonAscii", "\x1b[233;3u", "key Char('é') Alt press"},
    {"KeypadDigit", "\x1b[57399;5u", "key Char('0') Ctrl press"},
    {"KeypadEnter", "\x1b[57414u", "key Enter press"},
    {"F13", "\x1b[57376u", "key F(13) press"},
    {"ModifierKeyIsNull", "\x1b[57441;2u", "key Null Shift press"},
    {"CodeZeroDropped", "\x1b[0ux", "key Char('x') press"},
    {"SurrogateDropped", "\x1b[55296ux", "key Char('x') press"},
    {"PastUnicodeDropped", "\x1b[1114112ux", "key Char('x') press"},
    {"HugeNumberDropped", "\x1b[99999999999999999999ux", "key Char('x') press"},
    {"ControlCodeDropped", "\x1b[1ux", "key Char('x') press"},
    {"KittyF3", "\x1b[13~", "key F(3) press"},
};

// Here the order is 27, modifiers, character code: "27;5;13~" is 5 - 1 = 4, Ctrl, with code 13,
// Enter. Tab with Shift has to arrive as BackTab, and a letter keeps the case in which it was
// sent.
constexpr DecodeCase modify_other_keys_cases[] = {
    {"CtrlEnter", "\x1b[27;5;13~", "key Enter Ctrl press"},
    {"CtrlTab", "\x1b[27;5;9~", "key Tab Ctrl press"},
    {"ShiftTab", "\x1b[27;2;9~", "key BackTab Shift press"},
    {"CtrlShiftLetterKeepsCase", "\x1b[27;6;65~", "key Char('A') Ctrl+Shift press"},
    {"CtrlSpace", "\x1b[27;5;32~", "key Char(' ') Ctrl press"},
    {"CtrlBackspace", "\x1b[27;5;127~", "key Backspace Ctrl press"},
    {"BadCodeDropped", "\x1b[27;5;0~x", "key Char('x') press"},
};

// An ESC directly before a key's bytes means Alt, but before another ESC it is a key of its own.
// Control bytes map back to their character: 0x1c + 0x40 is the backslash and 0x0a + 0x60 is 'j'.
// ESC O followed by a letter that names no key falls back to Alt+'O', and the letter is typed.
constexpr DecodeCase legacy_cases[] = {
    {"ModifiedF1", "\x1b[1;5P", "key F(1) Ctrl press"},
    {"Ss3F2", "\x1bOQ", "key F(2) press"},
    {"Ss3Up", "\x1bOA", "key Up press"},
    {"F12", "\x1b[24~", "key F(12) press"},
    {"F20", "\x1b[34~", "key F(20) press"},
    {"GapInFunctionKeysDropped", "\x1b[16~x", "key Char('x') press"},
    {"RxvtHomeEnd", "\x1b[7~\x1b[8~", "key Home press ; key End press"},
    {"BackTabWithCtrl", "\x1b[1;5Z", "key BackTab Ctrl+Shift press"},
    {"CursorReportShapeDropped", "\x1b[12;40Rx", "key Char('x') press"},
    {"CtrlBackslash", "\x1c", "key Char('\\\\') Ctrl press"},
    {"CtrlUnderscore", "\x1f", "key Char('_') Ctrl press"},
    {"LineFeedIsCtrlJ", "\n", "key Char('j') Ctrl press"},
    {"AltBackspace", "\x1b\x7f", "key Backspace Alt press"},
    {"AltEnter", "\x1b\r", "key Enter Alt press"},
    {"CtrlAltSpace", std::string_view("\x1b\x00", 2), "key Char(' ') Ctrl+Alt press"},
    {"AltNonAscii", "\x1b\xc3\xa9", "key Char('é') Alt press"},
    {"C1CharacterIsText", "\xc2\x9b", "key Char(U+009B) press"},
    {"EscEscIsTwoEscs", "\x1b\x1b", "key Esc press ; key Esc press"},
    {"EscBeforeSequence", "\x1b\x1b[A", "key Esc press ; key Up press"},
    {"EscOThenLetterIsAltO", "\x1bOx", "key Char('O') Alt press ; key Char('x') press"},
    {"EscBeforeBadByte", "\x1b\xffx", "key Esc press ; key Char('x') press"},
};

// Coordinates are sent from 1 and reported from 0. In the X10 form each of the three bytes has 32
// added: ' ', '+', '&' are 32, 43, 38, so button code 0, column 11 - 1 = 10 and row 6 - 1 = 5. The
// urxvt form adds 32 to the button code only, so 97 is 65, wheel down. In SGR codes 4, 8 and 16
// are Shift, Alt and Ctrl, which makes 28 all three.
constexpr DecodeCase mouse_cases[] = {
    {"UrxvtPress", "\x1b[32;11;6M", "mouse press Left col=10 row=5"},
    {"UrxvtRelease", "\x1b[35;11;6M", "mouse release None col=10 row=5"},
    {"UrxvtWheel", "\x1b[97;1;1M", "mouse wheel-down col=0 row=0"},
    {"UrxvtCodeBelowOffsetDropped", "\x1b[3;1;1Mx", "key Char('x') press"},
    {"X10Press", "\x1b[M +&", "mouse press Left col=10 row=5"},
    {"X10Release", "\x1b[M#+&", "mouse release None col=10 row=5"},
    {"X10Drag", "\x1b[M@+&", "mouse drag Left col=10 row=5"},
    {"X10WheelUpWithCtrl", "\x1b[Mp!!", "mouse wheel-up col=0 row=0 Ctrl"},
    {"X10BytesAreNotParsedAsKeys", "\x1b[M \x1b\x1b", "mouse press Left col=0 row=0"},
    {"X10ControlButtonByteDropped", "\x1b[M\x01!!x", "key Char('x') press"},
    {"SgrMove", "\x1b[<35;1;2M", "mouse move col=0 row=1"},
    {"SgrRightDrag", "\x1b[<34;5;5M", "mouse drag Right col=4 row=4"},
    {"SgrAllModifiers", "\x1b[<28;3;4M", "mouse press Left col=2 row=3 Ctrl+Alt+Shift"},
    {"SgrWheelRight", "\x1b[<67;1;1M", "mouse wheel-right col=0 row=0"},
    {"SgrWheelReleaseDropped", "\x1b[<66;1;1mx", "key Char('x') press"},
    {"SgrExtraButtonDropped", "\x1b[<128;1;1Mx", "key Char('x') press"},
    {"SgrZeroCoordinateClamps", "\x1b[<0;0;0M", "mouse press Left col=0 row=0"},
    {"SgrHugeCoordinateSaturates", "\x1b[<0;99999999;70000M",
     "mouse press Left col=65535 row=65535"},
    {"SgrTwoParametersDropped", "\x1b[<0;1Mx", "key Char('x') press"},
    {"SgrSubParametersDropped", "\x1b[<0:1;1;1Mx", "key Char('x') press"},
};

// Between the markers bytes are text, even ESC sequences and invalid UTF-8, and only the complete
// end marker closes the paste. Some literals are broken in two because a hex escape takes in as
// many hex digits as follow: "\x03b" would be one escape, not a byte and a 'b'.
constexpr DecodeCase paste_and_focus_cases[] = {
    {"FocusIn", "\x1b[I", "focus gained"},
    {"FocusOut", "\x1b[O", "focus lost"},
    {"FocusWithParameterDropped", "\x1b[1Ix", "key Char('x') press"},
    {"Paste", "\x1b[200~hello\x1b[201~", "paste \"hello\""},
    {"EmptyPaste", "\x1b[200~\x1b[201~", "paste \"\""},
    {"PasteKeepsControlBytesAndSequences",
     "\x1b[200~a\r\x1b[A\x03"
     "b\x1b[201~x",
     "paste \"a\\x0D\\x1B[A\\x03b\" ; key Char('x') press"},
    {"PasteHoldsMarkerLookalikes", "\x1b[200~\x1b[201\x1b[20~\x1b[201~",
     "paste \"\\x1B[201\\x1B[20~\""},
    {"PasteKeepsInvalidUtf8", "\x1b[200~\xff\xc3\x1b[201~", "paste \"\xff\xc3\""},
    {"StrayEndMarkerDropped", "\x1b[201~x", "key Char('x') press"},
    {"TwoPastes", "\x1b[200~a\x1b[201~\x1b[200~b\x1b[201~", "paste \"a\" ; paste \"b\""},
};

// Malformed or unknown sequences are dropped without taking the bytes after them.
constexpr DecodeCase malformed_cases[] = {
    {"ControlByteInsideCsi",
     "\x1b[1;\x01"
     "a",
     "key Char('a') Ctrl press ; key Char('a') press"},
    {"EscInsideCsi", "\x1b[1;\x1b[A", "key Up press"},
    {"TextInsideCsi", "\x1b[\xc3\xa9", "key Char('é') press"},
    {"UnknownFinal", "\x1b[99Xa", "key Char('a') press"},
    {"QueryReply", "\x1b[?64;1;2ca", "key Char('a') press"},
    {"Intermediate", "\x1b[1 qa", "key Char('a') press"},
    {"TooManyParameters", "\x1b[1;2;3;4;5Aa", "key Char('a') press"},
    {"TooManySubParameters", "\x1b[97;1:1:1:1ua", "key Char('a') press"},
    {"LetterKeyWithParameter", "\x1b[2Aa", "key Char('a') press"},
};

// The bytes after the bad ones must survive, even when the byte that cuts a character short is an
// ESC opening a sequence. ED A0 80 would encode the surrogate U+D800 and F4 90 80 80 the value
// 0x110000, so both go; F4 8F BF BF is U+10FFFF, the largest valid one, and is kept.
constexpr DecodeCase invalid_utf8_cases[] = {
    {"BadLead",
     "\xff"
     "a",
     "key Char('a') press"},
    {"LoneContinuation",
     "\x80"
     "a",
     "key Char('a') press"},
    {"TruncatedThenAscii",
     "\xc3"
     "a",
     "key Char('a') press"},
    {"TruncatedThenEsc", "\xe2\x82\x1b[A", "key Up press"},
    {"Overlong",
     "\xc0\xaf\xe0\x80\xaf"
     "a",
     "key Char('a') press"},
    {"Surrogate",
     "\xed\xa0\x80"
     "a",
     "key Char('a') press"},
    {"PastUnicode",
     "\xf4\x90\x80\x80"
     "a",
     "key Char('a') press"},
    {"FiveByteLead",
     "\xf8\x88\x80\x80\x80"
     "a",
     "key Char('a') press"},
    {"TruncatedAtEnd", "a\xf0\x9f\x98", "key Char('a') press"},
    {"LargestScalar", "\xf4\x8f\xbf\xbf", "key Char('\xf4\x8f\xbf\xbf') press"},
};

// What only the quiet-input flush can decide.
constexpr DecodeCase flush_cases[] = {
    {"LoneEscIsEsc", "\x1b", "key Esc press"},
    {"EscOIsAltO", "\x1bO", "key Char('O') Alt press"},
    {"EscBracketIsAltBracket", "\x1b[", "key Char('[') Alt press"},
    {"UnfinishedCsiDropped", "a\x1b[1;5", "key Char('a') press"},
    {"UnfinishedX10Dropped", "\x1b[M !", "nothing"},
    {"UnfinishedUtf8AfterEscDropped", "\x1b\xc3", "nothing"},
};

// Runs every case whole and byte by byte against the same text. The checks are not fatal, so one
// failing case does not hide the ones after it, and the trace gives its name.
void check_cases(std::span<const DecodeCase> cases) {
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(decode(c.bytes)), c.events);
        EXPECT_EQ(describe(decode_bytewise(c.bytes)), c.events);
    }
}

TEST(InputDecoder, KeyboardProtocol) { check_cases(keyboard_protocol_cases); }
TEST(InputDecoder, ModifyOtherKeys) { check_cases(modify_other_keys_cases); }
TEST(InputDecoder, LegacyKeys) { check_cases(legacy_cases); }
TEST(InputDecoder, Mouse) { check_cases(mouse_cases); }
TEST(InputDecoder, PasteAndFocus) { check_cases(paste_and_focus_cases); }
// In the first case "ESC [ 1 ;" is dropped, but the 0x01 that broke it is decoded afresh as
// Ctrl+'a'. A sequence that is well formed but unknown goes together with its final byte, so that
// byte is not typed.
TEST(InputDecoder, MalformedSequencesKeepFollowingBytes) { check_cases(malformed_cases); }
TEST(InputDecoder, InvalidUtf8IsDropped) { check_cases(invalid_utf8_cases); }
// Only the exact prefixes ESC, ESC O and ESC [ turn into keys on a flush. Anything longer is
// dropped entirely: ESC followed by half a character does not even leave an Esc key.
TEST(InputDecoder, FlushDecidesWhatTimingSeparates) { check_cases(flush_cases); }

TEST(InputDecoder, EverySplitPointGivesTheSameEvents) {
    // The streams mix key, mouse, paste, focus and UTF-8 input so that the cuts fall inside
    // different kinds of sequence, and next to a lone ESC that stands before other bytes.
    constexpr std::string_view streams[] = {
        "\x1b[1;5A\x1b[<0;271;231m\xe4\xb8\xad\x1b[116;6u\x1bOP\x1b\x06",
        "\x1b[200~p\xc3\xa9\x1b[20x\x1b[201~\x1b[M +&\x1b[27;5;13~\x1b[I",
        "\xf0\x9f\x98\x80\x1b[3;5~\x1b\x1b[Z\x1b[32;11;6M\x01",
    };
    for (const std::string_view stream : streams) {
        SCOPED_TRACE(describe(decode(stream)));
        const std::vector<Event> whole = decode(stream);
        // Cuts each stream into three pieces at every pair a <= b. Equal or outermost positions
        // give empty pieces, so feeding nothing is shown to change nothing as well.
        for (std::size_t a = 0; a <= stream.size(); ++a) {
            for (std::size_t b = a; b <= stream.size(); ++b) {
                SCOPED_TRACE(std::to_string(a) + "," + std::to_string(b));
                // Fatal on purpose of volume: a single fault would otherwise be reported for a
                // great many split pairs.
                ASSERT_EQ(
                    decode_pieces({stream.substr(0, a), stream.substr(a, b - a), stream.substr(b)}),
                    whole);
            }
        }
    }
}

TEST(InputDecoder, LongSequenceIsDroppedWholeWhateverItsLength) {
    // One byte short of the bound: still waiting for a final byte.
    InputDecoder decoder;
    // ESC and '[' are two bytes and the digits 64 - 3 = 61, so 63 bytes are held.
    decoder.feed("\x1b[" + std::string(max_sequence_bytes - 3, '1'));
    EXPECT_EQ(decoder.next(), std::nullopt);
    EXPECT_TRUE(decoder.pending());
    // Past the bound the bytes are let go of, but the rest of the sequence, its final byte
    // included, still belongs to it and is never typed.
    decoder.feed("1;2;3");
    EXPECT_EQ(decoder.next(), std::nullopt);
    // The parameter bytes and the space still belong to the sequence and 'm' is its final byte;
    // 'a' and 'b' are the first bytes to be typed.
    decoder.feed(";4:5 mab");
    EXPECT_EQ(describe({*decoder.next()}), "key Char('a') press");
    EXPECT_EQ(describe({*decoder.next()}), "key Char('b') press");
    EXPECT_FALSE(decoder.pending());
}

// Found by the fuzzer: the ESC that cuts an overlong sequence short may start a paste, and once
// that paste ends the sequence must not take up dropping bytes again.
TEST(InputDecoder, OverlongSequenceCutByAPasteStart) {
    // Seventy digits take the first sequence past the 64-byte bound without a final byte. Were the
    // decoder still dropping after the paste, 'x' would count as that final byte and vanish,
    // leaving only 'y'.
    const std::string stream = "\x1b[" + std::string(70, '1') + "\x1b[200~p\x1b[201~xy";
    for (std::size_t split = 0; split <= stream.size(); ++split) {
        SCOPED_TRACE(split);
        EXPECT_EQ(describe(decode_pieces({std::string_view(stream).substr(0, split),
                                          std::string_view(stream).substr(split)})),
                  "paste \"p\" ; key Char('x') press ; key Char('y') press");
    }
}

TEST(InputDecoder, FortyParametersInsertNothing) {
    std::string sequence = "\x1b[1";
    // The sequence comes to 114 bytes: 3 to open, 10 * 2 and 30 * 3 for the parameters, and the
    // 'u'. It is overlong even when it arrives in one read, and a tail let go too early would show
    // up as typed digits and semicolons.
    for (int i = 0; i < 40; ++i) sequence += ";" + std::to_string(i);
    sequence += "u";
    const std::string stream = sequence + "ok";
    // Whole, byte by byte and at every split point: only the text after it.
    for (std::size_t split = 0; split <= stream.size(); ++split) {
        SCOPED_TRACE(split);
        EXPECT_EQ(describe(decode_pieces({std::string_view(stream).substr(0, split),
                                          std::string_view(stream).substr(split)})),
                  "key Char('o') press ; key Char('k') press");
    }
    EXPECT_EQ(decode_bytewise(stream), decode(stream));
}

TEST(InputDecoder, EndlessParametersNeverHoldBytesOrTypeThem) {
    InputDecoder decoder;
    std::size_t events = 0;
    for (int i = 0; i < 1000; ++i) {
        // Both pieces are ten bytes long. A new sequence opens every hundredth piece, so each runs
        // for 1000 bytes without a final byte until the next ESC cuts it off.
        decoder.feed(i % 100 == 0 ? "\x1b[;;;;;;;;" : ";;;;;;;;;;");
        while (decoder.next()) ++events;
    }
    EXPECT_EQ(events, 0u);
    // Held is only the knowledge that a sequence is open; a pause ends it.
    EXPECT_EQ(decoder.flush(), std::nullopt);
    EXPECT_FALSE(decoder.pending());
    // A digit is also a valid parameter byte, so it would be swallowed here if the flush had not
    // ended the open sequence.
    decoder.feed("1");
    EXPECT_EQ(describe({*decoder.next()}), "key Char('1') press");
}

TEST(InputDecoder, PasteStallEndsThePaste) {
    InputDecoder decoder;
    // The last byte is the first half of a two-byte character, held back because the other half
    // might still come.
    decoder.feed("\x1b[200~ab\xc3");
    EXPECT_EQ(decoder.next(), std::nullopt);
    EXPECT_TRUE(decoder.pending());
    EXPECT_TRUE(decoder.in_paste());
    // The text so far, without the half character, and the paste is over.
    EXPECT_EQ(decoder.flush(), Event{PasteEvent{"ab"}});
    EXPECT_FALSE(decoder.in_paste());
    decoder.feed("q");
    EXPECT_EQ(describe({*decoder.next()}), "key Char('q') press");
}

TEST(InputDecoder, UnterminatedPasteStartStopsSwallowingKeysAfterAPause) {
    InputDecoder decoder;
    decoder.feed("\x1b[200~");
    EXPECT_EQ(decoder.next(), std::nullopt);
    // A paste without any text gives no event when it is given up, unlike one closed by its end
    // marker, which yields an empty PasteEvent. The paste is closed all the same, and the 0x11
    // that follows is read as Ctrl+'q'.
    EXPECT_EQ(decoder.flush(), std::nullopt);
    EXPECT_FALSE(decoder.pending());
    decoder.feed("\x11");
    EXPECT_EQ(describe({*decoder.next()}), "key Char('q') Ctrl press");
}

TEST(InputDecoder, LargePasteInManyReadsIsOneEvent) {
    std::string text;
    for (int i = 0; text.size() < (std::size_t{1} << 20); ++i)
        text += "line " + std::to_string(i) + " \xe2\x82\xac\n";
    const std::string stream = "\x1b[200~" + text + "\x1b[201~";
    std::vector<std::string_view> pieces;
    // The text is just over 1 MiB, well below the 4 MiB cap, and arrives in more than 250 pieces.
    // Their size is unrelated to the line lengths, so the cuts keep moving through the lines.
    for (std::size_t at = 0; at < stream.size(); at += 4093)
        pieces.push_back(std::string_view(stream).substr(at, 4093));
    const std::vector<Event> events = decode_pieces(pieces);
    ASSERT_EQ(events.size(), 1u);
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of a megabyte each.
    EXPECT_TRUE(std::get<PasteEvent>(events[0]).text == text);
}

TEST(InputDecoder, PasteEndsAtTheCapAndKeysFollow) {
    std::string text;
    while (text.size() <= max_paste_bytes + 100) text += "\xe4\xb8\xad";
    InputDecoder decoder;
    decoder.feed("\x1b[200~");
    decoder.feed(text);
    std::optional<Event> first = decoder.next();
    ASSERT_TRUE(first);
    const std::string& piece = std::get<PasteEvent>(*first).text;
    // The three size checks together allow one value. The cap is 4194304, which leaves 1 when
    // divided by 3, so the piece must be 4194303 bytes: as many whole characters as fit, with none
    // cut in half.
    EXPECT_EQ(piece.size() % 3, 0u);
    EXPECT_LE(piece.size(), max_paste_bytes);
    EXPECT_GT(piece.size(), max_paste_bytes - 3);
    EXPECT_TRUE(text.starts_with(piece));
    EXPECT_FALSE(decoder.in_paste());
    // Past the cap the bytes are read as keys again: the rest of the text, never a paste.
    std::size_t chars = 0;
    while (std::optional<Event> e = decoder.next()) {
        ASSERT_TRUE(std::holds_alternative<KeyEvent>(*e));
        ++chars;
    }
    // The text ends at 4194405 bytes, the first multiple of 3 beyond the cap plus 100, so 102
    // bytes, or 34 characters, lie past the piece. The check asks only that some of them arrive as
    // keys.
    EXPECT_GT(chars, 0u);
}

struct ParseCase {
    std::string_view name;
    std::string_view bytes;
    ParseStatus status;
    std::size_t consumed;
};

// The consumed counts fix where the next parse starts. A whole paste is 6 + 2 + 6 = 14 bytes with
// both markers. The broken sequence counts 4 and leaves the 0x01 to be read again, while the
// unknown one counts 5, its final byte included.
constexpr ParseCase parse_cases[] = {
    {"Empty", "", ParseStatus::NeedMore, 0},
    {"LoneEsc", "\x1b", ParseStatus::NeedMore, 0},
    {"EscBracket", "\x1b[", ParseStatus::NeedMore, 0},
    {"EscO", "\x1bO", ParseStatus::NeedMore, 0},
    {"HalfCharacter", "\xe4\xb8", ParseStatus::NeedMore, 0},
    {"UnfinishedPaste", "\x1b[200~abc", ParseStatus::NeedMore, 0},
    {"SequenceThenMore", "\x1b[1;5Axyz", ParseStatus::Ok, 6},
    {"CharacterThenMore", "\xe4\xb8\xadx", ParseStatus::Ok, 3},
    {"WholePaste", "\x1b[200~ab\x1b[201~c", ParseStatus::Ok, 14},
    {"BadByte", "\xff", ParseStatus::Invalid, 1},
    {"BrokenCsiKeepsTheByteThatBrokeIt", "\x1b[1;\x01", ParseStatus::Invalid, 4},
    {"UnknownSequenceWhole", "\x1b[99X", ParseStatus::Invalid, 5},
};

TEST(Parse, ReportsStatusAndBytesUsed) {
    for (const ParseCase& c : parse_cases) {
        SCOPED_TRACE(c.name);
        // Only status and length are checked here; which event comes out is covered by the decoder
        // tables above.
        const ParseResult r = parse(c.bytes);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.consumed, c.consumed);
    }
}

}  // namespace
}  // namespace quarn::term
