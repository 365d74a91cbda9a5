/*
 * Drives Terminal frame by frame over a TestBackend and checks both what the screen ends up
 * showing and what it cost in cells, clears, scrolls, flushes and cursor placements. Where the
 * screen must outlive the terminal, or draw() must fail by itself, a ForwardingBackend stands
 * between the two. The scroll tests paint the expected Buffer with the function that drew the
 * frame, so it never passes through the diff or a scroll. Counters add up over a test's frames,
 * except last_draw_cells, so the order of frames matters.
 */
#include "toolkit/terminal.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "toolkit/test_print.hpp"
#include "toolkit/widgets.hpp"

namespace quarn::toolkit {
namespace {

using Rows = std::vector<std::string>;

// A terminal over a TestBackend, with the backend still in reach.
struct Fixture {
    // Owned by `terminal`, so valid only as long as that lives. Moving a Fixture moves the
    // unique_ptr and leaves the backend at its address.
    TestBackend* backend;
    Terminal terminal;
};

// The raw pointer is taken before the handover, after which `owned` is null. The check is an
// EXPECT because gtest's ASSERT macros work only in functions returning void.
Fixture make(Size size) {
    auto owned = std::make_unique<TestBackend>(size);
    TestBackend* backend = owned.get();
    auto terminal = Terminal::create(std::move(owned));
    EXPECT_TRUE(terminal.has_value());
    return Fixture{backend, std::move(*terminal)};
}

void text_at(Frame& frame, std::uint16_t x, std::uint16_t y, std::string_view text) {
    (void)frame.buffer().set_string(x, y, text, Style{});
}

// screen_known_ starts out false, so begin_frame() clears; against the blank previous buffer only
// "h" and "i" of the 10 cells differ.
TEST(Terminal, FirstFrameClearsThenSendsOnlyNonBlankCells) {
    Fixture f = make(Size{5, 2});
    ASSERT_TRUE(f.terminal.draw([](Frame& frame) { text_at(frame, 1, 1, "hi"); }));
    EXPECT_EQ(f.backend->clears, 1u);
    EXPECT_EQ(f.backend->last_draw_cells, 2u);
    EXPECT_EQ(f.backend->rows(), (Rows{"     ", " hi  "}));
    EXPECT_EQ(f.backend->flushes, 1u);
}

TEST(Terminal, LaterFramesSendOnlyTheDifference) {
    Fixture f = make(Size{6, 2});
    ASSERT_TRUE(f.terminal.draw([](Frame& frame) { text_at(frame, 0, 0, "abc"); }));
    ASSERT_TRUE(f.terminal.draw([](Frame& frame) { text_at(frame, 0, 0, "abc"); }));
    // end_frame() calls draw() even with no updates, so this 0 belongs to the second frame and is
    // not a stale count.
    EXPECT_EQ(f.backend->last_draw_cells, 0u);
    // "abc" -> "aXc" plus a style change on "c": two cells; nothing of the old frame survives
    // in the new buffer, so the untouched second row stays blank and is not sent.
    ASSERT_TRUE(f.terminal.draw([](Frame& frame) {
        text_at(frame, 0, 0, "aX");
        (void)frame.buffer().set_string(2, 0, "c", Style{.fg = Palette::Red});
    }));
    EXPECT_EQ(f.backend->last_draw_cells, 2u);
    // Cells that disappear are sent as blanks.
    ASSERT_TRUE(f.terminal.draw([](Frame&) {}));
    EXPECT_EQ(f.backend->last_draw_cells, 3u);
    EXPECT_EQ(f.backend->rows(), (Rows{"      ", "      "}));
    EXPECT_EQ(f.backend->clears, 1u);
}

TEST(Terminal, SizeChangeClearsAndRedrawsEverything) {
    Fixture f = make(Size{4, 1});
    const auto draw = [](Frame& frame) {
        render(frame.buffer(), frame.area(), Block{.title = "T"});
    };
    ASSERT_TRUE(f.terminal.draw(draw));
    f.backend->resize(Size{5, 3});
    ASSERT_TRUE(f.terminal.draw(draw));
    EXPECT_EQ(f.terminal.size(), (Size{5, 3}));
    EXPECT_EQ(f.backend->clears, 2u);
    EXPECT_EQ(f.backend->rows(), (Rows{"┌T──┐", "│   │", "└───┘"}));
    // 15 cells less the 3 blank ones inside the box; the title's "T" replaces a border cell and
    // adds none.
    EXPECT_EQ(f.backend->last_draw_cells, 12u);
}

TEST(Terminal, CursorHiddenUnlessSet) {
    auto owned = std::make_unique<TestBackend>(Size{10, 3});
    TestBackend* backend = owned.get();
    {
        auto terminal = Terminal::create(std::move(owned));
        ASSERT_TRUE(terminal);
        ASSERT_TRUE(terminal->draw([](Frame& frame) { frame.set_cursor(4, 2); }));
        EXPECT_TRUE(backend->cursor_visible);
        EXPECT_EQ(backend->cursor, (Position{4, 2}));
        ASSERT_TRUE(terminal->draw([](Frame&) {}));
        EXPECT_FALSE(backend->cursor_visible);
        ASSERT_TRUE(terminal->draw([](Frame& frame) { frame.set_cursor(1, 0); }));
        EXPECT_TRUE(backend->cursor_visible);
        EXPECT_EQ(backend->cursor, (Position{1, 0}));
        ASSERT_TRUE(terminal->draw([](Frame&) {}));
        EXPECT_FALSE(backend->cursor_visible);
    }
}

// A frame like the one before places the cursor no more: an idle connection stays quiet. Any
// cell sent moves the terminal's cursor, so the placement follows it again.
TEST(Terminal, CursorPlacedAgainOnlyWhenItOrTheScreenChanged) {
    Fixture f = make(Size{6, 2});
    const auto frame_with = [](std::string_view text, std::uint16_t x) {
        return [text, x](Frame& frame) {
            text_at(frame, 0, 0, text);
            frame.set_cursor(x, 1);
        };
    };
    ASSERT_TRUE(f.terminal.draw(frame_with("ab", 2)));
    ASSERT_TRUE(f.terminal.draw(frame_with("ab", 2)));
    EXPECT_EQ(f.backend->cursor_placements, 1u);
    ASSERT_TRUE(f.terminal.draw(frame_with("ab", 3)));
    EXPECT_EQ(f.backend->cursor_placements, 2u);
    ASSERT_TRUE(f.terminal.draw(frame_with("ax", 3)));
    EXPECT_EQ(f.backend->cursor_placements, 3u);
    EXPECT_EQ(f.backend->cursor, (Position{3, 1}));
    // Hidden and shown again where it was: a hidden cursor does not move.
    ASSERT_TRUE(f.terminal.draw([](Frame& frame) { text_at(frame, 0, 0, "ax"); }));
    EXPECT_FALSE(f.backend->cursor_visible);
    ASSERT_TRUE(f.terminal.draw(frame_with("ax", 3)));
    // Hiding leaves placed_ set and these two frames send no cells, so show_cursor() alone is
    // called. In the "ax" frame above, one changed cell was enough to reset placed_ and cost a
    // placement.
    EXPECT_EQ(f.backend->cursor_placements, 3u);
    EXPECT_TRUE(f.backend->cursor_visible);
}

// Passes every call to a TestBackend that outlives the terminal; can fail draw() alone.
class ForwardingBackend final : public Backend {
public:
    explicit ForwardingBackend(TestBackend& target) : target_(target) {}
    std::expected<Size, std::error_code> size() override { return target_.size(); }
    // Fails before the target sees a cell while size() and clear() still work. The frame so gets
    // through begin_frame() and stops in end_frame(); TestBackend::fail would already stop it at
    // size().
    std::expected<void, std::error_code> draw(std::span<const CellUpdate> cells) override {
        if (draw_failure) return std::unexpected(*draw_failure);
        return target_.draw(cells);
    }
    std::optional<std::error_code> draw_failure;

    std::expected<void, std::error_code> hide_cursor() override { return target_.hide_cursor(); }
    std::expected<void, std::error_code> show_cursor() override { return target_.show_cursor(); }
    std::expected<void, std::error_code> set_cursor(std::uint16_t x, std::uint16_t y) override {
        return target_.set_cursor(x, y);
    }
    std::expected<void, std::error_code> clear() override { return target_.clear(); }
    std::expected<void, std::error_code> scroll(std::uint16_t top, std::uint16_t bottom,
                                                int by) override {
        return target_.scroll(top, bottom, by);
    }
    std::expected<void, std::error_code> flush() override { return target_.flush(); }

private:
    TestBackend& target_;
};

// A screen of numbered text rows between a title and a status row, as an editor draws one.
struct Screen {
    std::vector<std::string> rows;  // all but the title and status rows
    std::string status;
};

// Paints a case's frames and its expected buffer alike. A row's colour follows from its length, so
// it travels with the text, and a scroll that moved text without its style would show up.
void draw_screen(Buffer& buffer, const Screen& screen) {
    (void)buffer.set_string(0, 0, "title", Style{.reverse = true});
    std::uint16_t y = 1;
    for (const std::string& row : screen.rows) {
        (void)buffer.set_string(0, y, row,
                                row.size() % 3 == 0 ? Style{.fg = Palette::Red} : Style{});
        ++y;
    }
    const auto last = static_cast<std::uint16_t>(buffer.area().height - 1);
    (void)buffer.set_string(0, last, screen.status, Style{.bg = Palette::White});
}

// Lines of unlike text, as a program's are.
std::string text_of(std::size_t n) {
    // Letter, run length and number all change from one n to the next, so neighbouring rows are
    // not mistaken for each other: text_of(1) is "bbbb 7919", text_of(2) is "ccccc 5831".
    return std::string(n % 11 + 3, static_cast<char>('a' + n % 26)) + " " +
           std::to_string(n * 7919 % 10007);
}

Screen numbered(int first, int count, int skip = -1) {
    Screen screen;
    for (int n = first; static_cast<int>(screen.rows.size()) < count; ++n) {
        if (n == skip) screen.rows.emplace_back();  // an empty line typed above line n
        screen.rows.push_back(std::to_string(n) + " " + text_of(static_cast<std::size_t>(n)));
    }
    // Drops the extra row that arises when the empty row takes the last free place and its line
    // follows in the same pass.
    screen.rows.resize(static_cast<std::size_t>(count));
    screen.status = "line " + std::to_string(first);
    return screen;
}

// Rows that moved are moved by the terminal, and what it then shows is exactly the frame.
TEST(Terminal, MovedRowsAreScrolledAndTheScreenIsTheFrame) {
    struct Case {
        const char* name;
        Screen before;
        Screen after;
        std::size_t scrolls;
    };
    Screen typed = numbered(1, 20);
    typed.rows[4] += " and more";
    // A line typed above line 6: the lines below move down a row and their numbers go up by one.
    Screen renumbered = numbered(1, 20);
    // Index 5 held "6 " and text_of(6); now index 6 holds "7 " and the same text. No moved row
    // equals its old self, so the one scroll expected has to be found from rows that are merely
    // alike.
    for (std::size_t i = 6; i < renumbered.rows.size(); ++i)
        renumbered.rows[i] = std::to_string(i + 1) + " " + text_of(i);
    renumbered.rows[5] = "6";
    const std::vector<Case> cases = {
        {"LineInserted", numbered(10, 20), numbered(10, 20, 14), 1},
        {"LineJoined", numbered(10, 20, 14), numbered(10, 20), 1},
        {"ScrolledDownThree", numbered(10, 20), numbered(13, 20), 1},
        {"ScrolledUpTwo", numbered(10, 20), numbered(8, 20), 1},
        {"OneRowTyped", numbered(1, 20), typed, 0},
        {"EveryRowNew", numbered(1, 20), numbered(100, 20), 0},
        {"InsertedWithNewNumbers", numbered(1, 20), renumbered, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f = make(Size{40, 22});
        ASSERT_TRUE(f.terminal.draw([&](Frame& frame) { draw_screen(frame.buffer(), c.before); }));
        ASSERT_TRUE(f.terminal.draw([&](Frame& frame) { draw_screen(frame.buffer(), c.after); }));
        Buffer expected(Rect{0, 0, 40, 22});
        draw_screen(expected, c.after);
        EXPECT_EQ(f.backend->rows(), to_rows(expected));
        EXPECT_TRUE(f.backend->screen().cells() == expected.cells()) << "styles differ";
        EXPECT_EQ(f.backend->scrolls, c.scrolls);
        if (c.scrolls > 0) {
            // 80 cells are two full rows of this 40-column, 22-row screen, a bound that redrawing
            // all the moved rows would exceed.
            EXPECT_LT(f.backend->last_draw_cells, 80u);
        }
    }
}

// Whatever rows move, come and go between frames, the screen ends up exactly as drawn.
TEST(Terminal, RandomRowMovesEndAsTheFrame) {
    // A fixed seed and plain remainders of the generator's output, which the standard specifies,
    // make a failing frame number repeatable.
    std::mt19937 random(7);
    Fixture f = make(Size{12, 16});
    std::vector<std::string> rows(16);
    for (int frame = 0; frame < 400; ++frame) {
        const int by = static_cast<int>(random() % 7) - 3;
        const std::size_t top = random() % rows.size();
        // Half-open and at least one row long: with top 13 the remainder is 0 to 2, so bottom is
        // 14 to 16.
        const std::size_t bottom = top + random() % (rows.size() - top) + 1;
        const auto span = static_cast<int>(bottom - top);
        // The same limits as Backend::scroll() requires; outside them no rows move and only the
        // edits below change the frame.
        if (by != 0 && std::abs(by) < span) {
            std::vector<std::string> moved(rows.begin() + static_cast<std::ptrdiff_t>(top),
                                           rows.begin() + static_cast<std::ptrdiff_t>(bottom));
            for (int i = 0; i < span; ++i) {
                // Row i takes the text `by` rows above it: with span 5 and by 2, rows 0 and 1
                // become empty and 2 to 4 get the old 0 to 2. Reading from the copy keeps rows
                // already overwritten out of it.
                const int from = i - by;
                rows[top + static_cast<std::size_t>(i)] =
                    from >= 0 && from < span ? moved[static_cast<std::size_t>(from)] : "";
            }
        }
        for (int edits = static_cast<int>(random() % 4); edits > 0; --edits)
            rows[random() % rows.size()] = std::to_string(random() % 100000000);
        const auto paint = [&](Buffer& buffer) {
            for (std::size_t y = 0; y < rows.size(); ++y) {
                const auto style = rows[y].size() % 2 == 0 ? Style{} : Style{.bg = Palette::Blue};
                (void)buffer.set_string(0, static_cast<std::uint16_t>(y), rows[y], style);
            }
        };
        ASSERT_TRUE(f.terminal.draw([&](Frame& fr) { paint(fr.buffer()); }));
        Buffer expected(Rect{0, 0, 12, 16});
        paint(expected);
        ASSERT_TRUE(f.backend->screen().cells() == expected.cells()) << "frame " << frame;
    }
    // Without this the loop could pass on plain redraws and never exercise a scroll.
    EXPECT_GT(f.backend->scrolls, 0u);
}

TEST(Terminal, DestructionShowsTheCursorItHid) {
    TestBackend screen(Size{3, 1});
    {
        // Destroying the terminal destroys its backend too, so the forwarding one goes and
        // `screen` stays readable for the checks after the block.
        auto terminal = Terminal::create(std::make_unique<ForwardingBackend>(screen));
        ASSERT_TRUE(terminal);
        ASSERT_TRUE(terminal->draw([](Frame&) {}));
        EXPECT_FALSE(screen.cursor_visible);
        // The move empties backend_ but only copies cursor_hidden_, so the null check alone stops
        // the old terminal's destructor.
        Terminal moved = std::move(*terminal);  // the moved-from terminal must do nothing
    }
    EXPECT_TRUE(screen.cursor_visible);
    // One flush from the frame and one from the destructor, which needs it because a backend may
    // buffer show_cursor() until then.
    EXPECT_EQ(screen.flushes, 2u);
}

TEST(Terminal, FailuresAreReportedAndForceAFullRedraw) {
    auto owned = std::make_unique<TestBackend>(Size{3, 1});
    owned->fail = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(Terminal::create(std::move(owned)).error(), std::errc::io_error);

    TestBackend screen(Size{3, 1});
    auto forwarding = std::make_unique<ForwardingBackend>(screen);
    ForwardingBackend* backend = forwarding.get();
    auto terminal = Terminal::create(std::move(forwarding));
    ASSERT_TRUE(terminal);
    const auto draw = [](Frame& frame) { text_at(frame, 0, 0, "abc"); };
    ASSERT_TRUE(terminal->draw(draw));

    screen.fail = std::make_error_code(std::errc::broken_pipe);
    bool called = false;
    // begin_frame() asks for the size first and returns its error, so the draw step does not run.
    // Nothing was sent, so screen_known_ stays true and this failure causes no clear.
    const auto failed_size = terminal->draw([&](Frame&) { called = true; });
    ASSERT_FALSE(failed_size);
    EXPECT_EQ(failed_size.error(), std::errc::broken_pipe);
    EXPECT_FALSE(called);
    screen.fail.reset();

    backend->draw_failure = std::make_error_code(std::errc::no_space_on_device);
    const auto failed_draw = terminal->draw([](Frame& frame) { text_at(frame, 0, 0, "xyz"); });
    ASSERT_FALSE(failed_draw);
    EXPECT_EQ(failed_draw.error(), std::errc::no_space_on_device);
    backend->draw_failure.reset();
    // Half a frame may have reached the screen: the next one clears and draws every cell.
    ASSERT_TRUE(terminal->draw(draw));
    // One clear for the first frame and one after the failed draw(). The backend still held "abc",
    // yet all three cells go out again because the previous buffer was reset along with the
    // screen.
    EXPECT_EQ(screen.clears, 2u);
    EXPECT_EQ(screen.last_draw_cells, 3u);
    EXPECT_EQ(screen.rows(), (Rows{"abc"}));
}

}  // namespace
}  // namespace quarn::toolkit
