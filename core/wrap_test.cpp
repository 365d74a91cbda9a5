#include "core/wrap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quarn::core {

void PrintTo(const Row& row, std::ostream* os) {
    *os << "(" << row.line << ", " << row.start << ", " << row.end << ")";
}

void PrintTo(const RowPlace& place, std::ostream* os) {
    *os << "line " << place.line << " row " << place.row;
}

namespace {

using linecraft::TextLine;

struct RowsCase {
    std::string_view name;
    std::string_view text;
    std::size_t width;
    bool soft_wrap;
    std::vector<Row> expected;
};

const RowsCase rows_cases[] = {
    {"SpaceAtTheWidthEdgeEndsTheRow", "abcd efgh ijkl", 10, true, {{0, 0, 10}, {0, 10, 14}}},
    {"SpaceOnePastTheWidthStaysOnTheRow", "abcdefghij klm", 10, true, {{0, 0, 11}, {0, 11, 14}}},
    {"HardCutWithoutSpaces", "abcdefghij", 4, true, {{0, 0, 4}, {0, 4, 8}, {0, 8, 10}}},
    {"RightmostSpaceThenHardCut", "ab  cdefgh", 5, true, {{0, 0, 4}, {0, 4, 9}, {0, 9, 10}}},
    {"ExactlyTheWidthIsOneRow", "abcd", 4, true, {{0, 0, 4}}},
    {"OnePastTheWidthIsTwoRows", "abcde", 4, true, {{0, 0, 4}, {0, 4, 5}}},
    // The caret after that space needs a row of its own: the space's cell lies past the width.
    {"SpaceBreakAtTheLineEndLeavesAnEmptyLastRow", "abc ", 3, true, {{0, 0, 4}, {0, 4, 4}}},
    {"EmptyText", "", 10, true, {{0, 0, 0}}},
    {"FinalLineFeedGivesAnEmptyLine", "a\n", 10, true, {{0, 0, 1}, {1, 0, 0}}},
    {"WrapOffKeepsLongLinesWhole",
     "abcdefghij\n\nxy",
     3,
     false,
     {{0, 0, 10}, {1, 0, 0}, {2, 0, 2}}},
    {"WidthZeroActsAsOne", "ab c", 0, true, {{0, 0, 1}, {0, 1, 3}, {0, 3, 4}}},
    {"TabIsNotABreak", "ab\tcdef", 3, true, {{0, 0, 3}, {0, 3, 6}, {0, 6, 7}}},
    {"ColumnStartIsNeverABreak", " abcdef", 3, true, {{0, 0, 3}, {0, 3, 6}, {0, 6, 7}}},
    // Columns count characters, not bytes: "é" and "€" are one column each.
    {"MultiByteCharacters", "ééé€€€ ab", 4, true, {{0, 0, 4}, {0, 4, 7}, {0, 7, 9}}},
    {"LinesWrapIndependently",
     "abcdef\nab cd",
     4,
     true,
     {{0, 0, 4}, {0, 4, 6}, {1, 0, 3}, {1, 3, 5}}},
};

TEST(Rows, BreaksAfterSpacesOrHardAtTheWidth) {
    for (const RowsCase& c : rows_cases) {
        SCOPED_TRACE(c.name);
        const TextLine text = TextLine::from_string(std::string(c.text));
        EXPECT_EQ(rows(text, c.width, c.soft_wrap), c.expected);
    }
}

// The row list covers every line exactly and no row exceeds the width except by a final space.
TEST(Rows, CoverEveryLineExactly) {
    const TextLine text = TextLine::from_string(
        "a b  c   d    e\n\nword  ä ö ü thing x\n  leading spaces and\ttabs  \n" +
        std::string(50, 'z') + "\n" + std::string(30, ' '));
    for (std::size_t width = 0; width <= 12; ++width) {
        SCOPED_TRACE(width);
        const std::vector<Row> list = rows(text, width, true);
        const std::size_t w = width == 0 ? 1 : width;
        std::size_t index = 0;
        for (std::size_t line = 0; line < text.line_count(); ++line) {
            std::size_t column = 0;
            const std::size_t line_start = text.position_of(line, 0);
            const std::size_t n = text.line_length(line);
            ASSERT_TRUE(index < list.size() && list[index].line == line);
            for (; index < list.size() && list[index].line == line; ++index) {
                const Row& row = list[index];
                ASSERT_EQ(row.start, column);
                // Only a line's last row may be empty: an empty line, or the row after a break
                // on a space at the line's very end.
                if (row.end == row.start) {
                    ASSERT_TRUE(index + 1 == list.size() || list[index + 1].line != line);
                }
                if (row.end - row.start > w) {
                    ASSERT_EQ(row.end - row.start, w + 1);
                    ASSERT_EQ(text.char_at(line_start + row.end - 1), U' ');
                }
                column = row.end;
            }
            ASSERT_EQ(column, n);
        }
        EXPECT_EQ(index, list.size());
    }
}

// Lines of one-byte characters reach a row's edge by arithmetic, others by counting character
// starts eight bytes at a time: a non-space character spelled in more bytes must not move any
// break.
TEST(Rows, MultiByteTextBreaksLikeAscii) {
    std::string ascii;
    std::mt19937 rng(5);
    for (int line = 0; line < 40; ++line) {
        const std::size_t length = rng() % 60;
        for (std::size_t i = 0; i < length; ++i) ascii += rng() % 4 == 0 ? ' ' : 'x';
        ascii += '\n';
    }
    // Two-, three- and four-byte characters in place of a third of the letters.
    constexpr std::string_view wide[] = {"\u00E9", "\u4E2D", "\U0001F600"};
    std::string mixed;
    for (const char ch : ascii) {
        if (ch == 'x' && rng() % 3 == 0) {
            mixed += wide[rng() % 3];
        } else {
            mixed += ch;
        }
    }
    const TextLine ascii_text = TextLine::from_string(ascii);
    const TextLine mixed_text = TextLine::from_string(mixed);
    for (std::size_t width = 1; width <= 25; ++width) {
        SCOPED_TRACE(width);
        EXPECT_EQ(rows(ascii_text, width, true), rows(mixed_text, width, true));
    }
}

// The rule character by character, for lines of every shape: the row breaks after the last space
// among the w characters after its first, or is cut at the width when there is none. Runs of
// spaces and words longer than eight bytes cross the boundaries of the word-at-a-time scans.
TEST(Rows, FollowTheRuleCharacterByCharacter) {
    const std::u32string pieces[] = {U"a",   U"bcdefghijklm", U" ",
                                     U"   ", U"\u00e9",       U"\u4e2d\u4e2d"};
    std::mt19937 rng(9);
    for (int round = 0; round < 40; ++round) {
        std::u32string line;
        while (line.size() < 150) line += pieces[rng() % std::size(pieces)];
        std::string utf8;
        for (const char32_t ch : line) {
            if (ch < 0x80) {
                utf8 += static_cast<char>(ch);
            } else if (ch < 0x800) {
                utf8 += static_cast<char>(0xC0 | (ch >> 6));
                utf8 += static_cast<char>(0x80 | (ch & 0x3F));
            } else {
                utf8 += static_cast<char>(0xE0 | (ch >> 12));
                utf8 += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (ch & 0x3F));
            }
        }
        const TextLine text = TextLine::from_string(utf8);
        for (std::size_t w = 1; w <= 40; w += 1 + rng() % 3) {
            std::vector<Row> expected;
            std::size_t start = 0;
            while (line.size() - start > w) {
                std::size_t end = start + w;
                for (std::size_t c = start + w; c > start; --c) {
                    if (line[c] == U' ') {
                        end = c + 1;
                        break;
                    }
                }
                expected.push_back(Row{0, start, end});
                start = end;
            }
            expected.push_back(Row{0, start, line.size()});
            ASSERT_EQ(rows(text, w, true), expected) << "width " << w << " round " << round;
        }
    }
}

struct LocateCase {
    std::string_view name;
    std::size_t line, column;
    std::size_t row, row_column;
};

// Rows of "abcd efgh ijkl" at width 10, then an empty line: (0,0,10) (0,10,14) (1,0,0).
constexpr LocateCase locate_cases[] = {
    {"InsideTheFirstRow", 0, 9, 0, 9}, {"OnTheBreakShowsOnTheNextRow", 0, 10, 1, 0},
    {"AtTheLineEnd", 0, 14, 1, 4},     {"PastTheLineEndStaysOnTheLastRow", 0, 20, 1, 10},
    {"EmptyLine", 1, 0, 2, 0},         {"LineWithoutRowsFallsBackToRowZero", 5, 3, 0, 3},
};

TEST(Locate, FindsTheRowHoldingTheColumn) {
    const TextLine text = TextLine::from_string("abcd efgh ijkl\n");
    const std::vector<Row> list = rows(text, 10, true);
    for (const LocateCase& c : locate_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(locate(list, c.line, c.column), std::make_pair(c.row, c.row_column));
    }
    EXPECT_EQ(locate({}, 3, 7), std::make_pair(std::size_t{0}, std::size_t{7}));
}

struct VisibleEndCase {
    std::string_view name;
    std::string_view text;
    Row row;
    std::size_t expected;
};

const VisibleEndCase visible_end_cases[] = {
    {"StopsBeforeTheBreakSpace", "abcd efgh ijkl", {0, 0, 10}, 9},
    {"LastRowGoesToTheLineEnd", "abcd efgh ijkl", {0, 10, 14}, 14},
    {"LastRowKeepsTrailingSpaces", "ab  ", {0, 0, 4}, 4},
    {"AllSpacesGivesTheRowStart", "ab      cd", {0, 3, 6}, 3},
    {"OnASecondLine", "x\nabcd efgh ijkl", {1, 0, 10}, 9},
};

TEST(VisibleEnd, SkipsTheTrailingSpacesOfWrappedRows) {
    for (const VisibleEndCase& c : visible_end_cases) {
        SCOPED_TRACE(c.name);
        const TextLine text = TextLine::from_string(std::string(c.text));
        EXPECT_EQ(visible_end(text, c.row), c.expected);
    }
}

// The place of row `i` of the whole row list: its line and its number among that line's rows.
RowPlace place_in(const std::vector<Row>& rows, std::size_t i) {
    std::size_t first = i;
    while (first > 0 && rows[first - 1].line == rows[i].line) --first;
    return RowPlace{rows[i].line, i - first};
}

// The questions by place against the whole row list, about a random row and those near it.
void expect_places_match(RowIndex& index, const TextLine& text, const std::vector<Row>& expected,
                         std::mt19937& rng) {
    const std::size_t n = expected.size();
    const auto place_or_none = [&](bool exists, std::size_t i) {
        return exists ? std::optional<RowPlace>(place_in(expected, i)) : std::nullopt;
    };
    const std::size_t i = rng() % n;
    const RowPlace at = place_in(expected, i);
    ASSERT_EQ(index.row_at(at), expected[i]) << "row " << i;
    const std::size_t k = rng() % 12;
    ASSERT_EQ(index.after(at, k), place_or_none(i + k < n, i + k)) << "row " << i << " + " << k;
    ASSERT_EQ(index.before(at, k), place_or_none(k <= i, i - k)) << "row " << i << " - " << k;
    const std::size_t j = rng() % 2 == 0 ? rng() % n : std::min(n - 1, i + rng() % 12);
    const std::size_t limit = rng() % 16;
    ASSERT_EQ(index.distance(at, place_in(expected, j), limit),
              j >= i && j - i < limit ? std::optional<std::size_t>(j - i) : std::nullopt)
        << "from row " << i << " to " << j << " within " << limit;
    ASSERT_EQ(index.rows_from(at, 7),
              std::vector<Row>(expected.begin() + static_cast<std::ptrdiff_t>(i),
                               expected.begin() + static_cast<std::ptrdiff_t>(std::min(i + 7, n))));
    const std::size_t line = rng() % text.line_count();
    const std::size_t column = rng() % (text.line_length(line) + 2);
    const auto [row, offset] = locate(expected, line, column);
    ASSERT_EQ(index.place(line, column), std::pair(place_in(expected, row), offset))
        << "line " << line << " column " << column;
    // A view scrolled past the end lies on the last line, past its rows.
    const RowPlace last = place_in(expected, n - 1);
    ASSERT_EQ(index.last_place(), last);
    const RowPlace past{last.line, last.row + 1 + rng() % 3};
    ASSERT_EQ(index.row_at(past), std::nullopt);
    ASSERT_EQ(index.after(past, 0), std::nullopt);
    ASSERT_EQ(index.before(past, past.row - last.row), last);
}

// RowIndex against the whole row list, after every edit: every row, the count, and locate for
// positions on every line. One index is asked everything each step; another only near the top
// now and then, so that edits meet a partly examined text too.
void expect_index_matches(RowIndex& index, const TextLine& text, std::size_t width, bool wrap,
                          std::mt19937& rng) {
    const std::vector<Row> expected = rows(text, width, wrap);
    ASSERT_EQ(index.row_count(), expected.size());
    ASSERT_EQ(index.check_invariants(), std::nullopt);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(index.row(i), expected[i]) << "row " << i;
    }
    ASSERT_EQ(index.row(expected.size()), std::nullopt);
    const std::size_t first = rng() % expected.size();
    const std::vector<Row> some = index.rows(first, 7);
    ASSERT_EQ(some, std::vector<Row>(expected.begin() + static_cast<std::ptrdiff_t>(first),
                                     expected.begin() + static_cast<std::ptrdiff_t>(
                                                            std::min(first + 7, expected.size()))));
    // A count past the end gives every row from there on.
    ASSERT_EQ(
        index.rows(first, static_cast<std::size_t>(-1)),
        std::vector<Row>(expected.begin() + static_cast<std::ptrdiff_t>(first), expected.end()));
    for (const std::size_t row : {first, static_cast<std::size_t>(rng() % expected.size())}) {
        ASSERT_EQ(index.place_of_row(row), place_in(expected, row));
        ASSERT_EQ(index.row_number(place_in(expected, row)), row);
    }
    ASSERT_EQ(index.place_of_row(expected.size() + 2),
              (RowPlace{expected.back().line, place_in(expected, expected.size() - 1).row + 3}));
    expect_places_match(index, text, expected, rng);
    for (std::size_t line = 0; line <= text.line_count(); ++line) {
        const std::size_t length = line < text.line_count() ? text.line_length(line) : 3;
        for (const std::size_t column : {std::size_t{0}, length / 2, length, length + 2,
                                         static_cast<std::size_t>(rng() % (length + 1))}) {
            ASSERT_EQ(index.locate(line, column), locate(expected, line, column))
                << "line " << line << " column " << column;
        }
    }
}

TEST(RowIndex, AgreesWithTheWholeRowListThroughRandomEdits) {
    constexpr char alphabet[] = {'a', 'b', ' ', ' ', '\n', 'x', 'y'};
    const std::string non_ascii[] = {"\u00e9", "\u4e2d", "\U0001F600"};
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const bool wrap = seed % 6 != 0;
        const std::size_t width = 1 + rng() % 12;
        const auto piece = [&](std::size_t length) {
            std::string out;
            for (std::size_t i = 0; i < length; ++i) {
                if (rng() % 9 == 0) {
                    out += non_ascii[rng() % std::size(non_ascii)];
                } else {
                    out += alphabet[rng() % std::size(alphabet)];
                }
            }
            return out;
        };
        std::string start = piece(200 + rng() % 300);
        // Now and then a line with very many rows, whose row starts the index keeps.
        if (seed % 3 == 0) start.insert(start.size() / 2, std::string(width * 300, 'z') + "\n");
        TextLine text = TextLine::from_string(start);
        RowIndex full(text, width, wrap);
        RowIndex lazy(text, width, wrap);
        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const std::size_t count = text.char_count();
            const std::size_t at = rng() % (count + 1);
            const std::size_t end = std::min(count, at + rng() % 30);
            switch (rng() % 3) {
                case 0:
                    text.insert(at, piece(rng() % 25));
                    break;
                case 1:
                    text.remove_range(at, end);
                    break;
                default:
                    text.replace_range(at, end, piece(rng() % 25));
                    break;
            }
            full.update(text);
            lazy.update(text);
            expect_index_matches(full, text, width, wrap, rng);
            if (::testing::Test::HasFatalFailure()) return;
            // The lazy index is asked about a row near the top or where a position is, looks a
            // few lines further, or is asked by place, which examines nothing above the places.
            const std::vector<Row> expected = rows(text, width, wrap);
            switch (rng() % 4) {
                case 0: {
                    const std::size_t near = rng() % 20;
                    ASSERT_EQ(lazy.row(near), near < expected.size()
                                                  ? std::optional<Row>(expected[near])
                                                  : std::nullopt);
                    break;
                }
                case 1: {
                    const std::size_t line = rng() % text.line_count();
                    const std::size_t column = rng() % (text.line_length(line) + 2);
                    ASSERT_EQ(lazy.locate(line, column), locate(expected, line, column));
                    break;
                }
                case 2:
                    (void)lazy.extend(rng() % 8);
                    break;
                default:
                    expect_places_match(lazy, text, expected, rng);
                    break;
            }
            ASSERT_EQ(lazy.check_invariants(), std::nullopt);
        }
        expect_index_matches(lazy, text, width, wrap, rng);
    }
}

// In a line of very many rows an edit is wrapped again from the rows it can change, not from the
// line's start: a space typed at a row's first column also moves the break of the row before.
TEST(RowIndex, EditsInAVeryLongLineReachTheRowBefore) {
    struct EditCase {
        std::string_view name;
        std::size_t at, remove;
        std::string_view insert;
    };
    // Positions count from the text's start: "top", a line feed, then the long line.
    const EditCase cases[] = {
        {"SpaceAtARowStart", 4 + 30, 0, " "},
        {"SpaceRemoved", 4 + 34, 1, ""},
        {"WordInTheMiddle", 4 + 1500, 0, "ab cd "},
        {"NearTheEnd", 4 + 5990, 3, "x y"},
        {"LineBreakInTheMiddle", 4 + 3001, 0, "\n"},
        {"LinesTypedNearTheStart", 4 + 7, 2, "a b\nc\nd e"},
        {"JoinedToTheLineBefore", 3, 1, " "},
        {"JoinedToTheLineAfter", 4 + 6000, 1, ""},
        {"RemovedAcrossTheLineEnd", 4 + 5995, 8, "q"},
        {"RemovedFromTheLineBefore", 1, 10, "w"},
    };
    std::mt19937 rng(3);
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line(6000, 'z');
        line[34] = ' ';
        TextLine text = TextLine::from_string("top\n" + line + "\nend");
        RowIndex index(text, 10, true);
        ASSERT_GT(index.row_count(), 500u);
        text.replace_range(c.at, c.at + c.remove, c.insert);
        index.update(text);
        expect_index_matches(index, text, 10, true, rng);
    }
}

// Typing and deleting inside the stretches without a space of a line of very many rows, whose
// rows are kept as runs (a start, the width, a count), where the rows past the edit break at the
// same columns as before until the stretch ends; now and then a space, a line feed or a run of
// wide characters goes in or out, which ends, splits or joins stretches.
TEST(RowIndex, EditsInsideLongStretchesWithoutSpaces) {
    std::mt19937 rng(8);
    for (const std::size_t width : {std::size_t{10}, std::size_t{7}}) {
        SCOPED_TRACE(width);
        const std::string line = std::string(3000, 'z') + " ab " + std::string(1700, 'y') +
                                 "\u4e2d\u00e9" + std::string(1300, 'x') + " end";
        TextLine text = TextLine::from_string("top\n" + line + "\nlast");
        RowIndex index(text, width, true);
        ASSERT_GT(index.row_count(), 500u);
        for (int step = 0; step < 120; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const std::size_t length = text.line_length(1);
            const std::size_t at = 4 + rng() % (length + 1);
            switch (rng() % 8) {
                case 0:
                    text.insert(at, " ");
                    break;
                case 1:
                    text.insert(at, rng() % 2 == 0 ? "\u00e9\u00e9" : "qqqqqqqqqqqqqqqqqqqqqqqqq");
                    break;
                case 2:
                    text.remove_range(at, std::min(text.char_count(), at + rng() % 40));
                    break;
                case 3:
                    if (rng() % 4 == 0) {
                        text.insert(at, "\n");
                        index.update(text);
                        text.remove_range(at, at + 1);
                    } else {
                        text.remove_range(at, std::min(text.char_count(), at + 1));
                    }
                    break;
                default:
                    text.insert(at, "w");
                    break;
            }
            index.update(text);
            expect_index_matches(index, text, width, true, rng);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// A line break typed in the middle of a line of very many rows and taken out again: both halves
// keep their row starts, and joining them takes both instead of wrapping the line anew.
TEST(RowIndex, AVeryLongLineSplitAndJoinedAgain) {
    std::string line(6000, 'z');
    for (std::size_t i = 5; i < line.size(); i += 37) line[i] = ' ';
    TextLine text = TextLine::from_string("top\n" + line + "\nend");
    RowIndex index(text, 10, true);
    (void)index.row_count();
    std::mt19937 rng(4);
    for (const std::size_t at : {std::size_t{4 + 3000}, std::size_t{4 + 2990}}) {
        SCOPED_TRACE(at);
        text.insert(at, "\n");
        index.update(text);
        expect_index_matches(index, text, 10, true, rng);
        text.replace_range(at - 3, at + 2, "ab");
        index.update(text);
        expect_index_matches(index, text, 10, true, rng);
    }
}

// An index made for one state answers for a state that shares nothing with it, such as a text
// read again from disk.
TEST(RowIndex, CatchesUpWithAnUnrelatedText) {
    std::mt19937 rng(5);
    RowIndex index(TextLine::from_string("short\nthis line is long enough\nx"), 6, true);
    (void)index.row_count();
    const TextLine other = TextLine::from_string("a b c d e f g h\n\nlonger line here");
    index.update(other);
    expect_index_matches(index, other, 6, true, rng);
}

// The first screen of a huge line wraps only its first rows: the rest of the line is examined
// when a question reaches past them, and the answers agree either way.
TEST(RowIndex, TheFirstScreenOfAHugeLineWaitsForNoMoreOfIt) {
    std::string line;
    for (int word = 0; word < 2000; ++word) line += word % 5 == 0 ? "longer-word " : "ab ";
    const TextLine text = TextLine::from_string(line + "\nend");
    const std::vector<Row> expected = rows(text, 10, true);
    RowIndex index(text, 10, true);
    EXPECT_EQ(index.rows(0, 5), std::vector<Row>(expected.begin(), expected.begin() + 5));
    EXPECT_EQ(index.locate(0, 25), locate(expected, 0, 25));
    EXPECT_FALSE(index.complete());
    EXPECT_EQ(index.locate(0, 7000), locate(expected, 0, 7000));
    EXPECT_EQ(index.row(expected.size() - 1), expected.back());
}

// A worker examines a copy of the text while the index follows edits and answers near the top;
// its result, caught up with the edits, must answer as the whole row list does. The edits fall
// before, inside and after the part the worker may have reached.
TEST(RowIndex, AWorkerCatchesUpWithTheEditsMadeMeanwhile) {
    std::mt19937 rng(17);
    std::string start;
    for (int line = 0; line < 4000; ++line) {
        start.append(rng() % 40, rng() % 5 == 0 ? ' ' : 'w');
        if (line % 7 == 0) start += " a b c d e f g h i j k l";
        start += '\n';
    }
    for (const std::size_t width : {std::size_t{5}, std::size_t{16}}) {
        SCOPED_TRACE(width);
        TextLine text = TextLine::from_string(start);
        RowIndex index(text, width, true);
        (void)index.row(3);
        index.examine_in_background();
        EXPECT_TRUE(index.examining_in_background());
        for (int step = 0; step < 30; ++step) {
            const std::size_t at = rng() % (text.char_count() + 1);
            text.replace_range(at, std::min(text.char_count(), at + rng() % 50),
                               step % 3 == 0 ? "x y\nz" : "longer text of words here");
            index.update(text);
            const std::size_t near = rng() % 10;
            ASSERT_EQ(index.row(near), rows(text, width, true)[near]);
        }
        expect_index_matches(index, text, width, true, rng);
        EXPECT_FALSE(index.examining_in_background());
    }
}

// A question far past the part examined, asked while a worker runs, examines the far half of
// what the worker has left and has the worker stop where that half begins; the two results
// joined, and caught up with the edits made meanwhile, must answer as the whole row list does,
// however far the worker had got.
TEST(RowIndex, AQuestionFarAheadHelpsTheWorker) {
    std::mt19937 rng(23);
    std::string start;
    for (int line = 0; line < 20000; ++line) {
        start.append(rng() % 30, rng() % 4 == 0 ? ' ' : 'w');
        if (line % 5 == 0) start += " a b c d e f g h i j";
        start += '\n';
    }
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const std::size_t width = round % 2 == 0 ? 7 : 20;
        TextLine text = TextLine::from_string(start);
        RowIndex index(text, width, true);
        (void)index.row(3);
        index.examine_in_background();
        if (round >= 2) {
            text.replace_range(10, 20, "new\nlines of\nwords");
            index.update(text);
        }
        const std::size_t count = index.row_count();
        const std::vector<Row> expected = rows(text, width, true);
        ASSERT_EQ(count, expected.size());
        ASSERT_EQ(index.check_invariants(), std::nullopt);
        // Every long line on either side of the join is a row or more off when it goes wrong.
        for (std::size_t i = 0; i < expected.size(); i += 1 + rng() % 200) {
            ASSERT_EQ(index.row(i), expected[i]) << "row " << i;
            ASSERT_EQ(index.locate(expected[i].line, expected[i].start),
                      locate(expected, expected[i].line, expected[i].start));
        }
        EXPECT_EQ(index.row(expected.size() - 1), expected.back());
    }
}

// Copies, moves and drops while a worker runs: the worker stays with its index, a dropped one
// is stopped, and every copy still answers by itself.
TEST(RowIndex, AWorkerStaysWithItsIndex) {
    std::string start;
    for (int line = 0; line < 20000; ++line) start += "some words that wrap at ten columns\n";
    const TextLine text = TextLine::from_string(start);
    {
        RowIndex dropped(text, 10, true);
        dropped.examine_in_background();
    }
    // Dropped in the middle of a line too long to be wrapped from one view of it.
    std::string huge;
    while (huge.size() < (std::size_t{3} << 20)) huge += "ab cdefg hi ";
    {
        RowIndex dropped(TextLine::from_string(huge + "\nx"), 10, true);
        dropped.examine_in_background();
    }
    RowIndex index(text, 10, true);
    index.examine_in_background();
    RowIndex copy = index;
    EXPECT_FALSE(copy.examining_in_background());
    RowIndex moved = std::move(index);
    EXPECT_TRUE(moved.examining_in_background());
    while (!moved.take_finished_work()) std::this_thread::yield();
    EXPECT_TRUE(moved.complete());
    EXPECT_EQ(moved.row_count(), copy.row_count());
    EXPECT_EQ(moved.row(25000), copy.row(25000));
    EXPECT_EQ(moved.check_invariants(), std::nullopt);
}

}  // namespace
}  // namespace quarn::core
