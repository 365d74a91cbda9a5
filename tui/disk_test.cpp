/*
 * Checks how a tab reacts when its file changes on disk, in one process and without a terminal. A
 * test writes a real file, polls the tab until the change is noticed, and then, if the tab had
 * edits, answers the question with a key. Two clocks are at work: waiting for the watcher takes
 * real time, while the guard on the question runs on a time the test sets itself, so its limits
 * can be checked to the millisecond. The order write, poll, answer matters, because the question
 * exists only after a poll has seen the change.
 */
#include "tui/disk.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "tui/overlay.hpp"
#include "tui/test_support.hpp"

namespace quarn::tui {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using term::KeyCode;
using term::KeyEvent;
using testing::ch;
using testing::ctrl_shift;
using testing::read_bytes;
using testing::TestApp;
using testing::write_bytes;

// A fixed start an hour after the clock's zero, so a default time point lies well in the past.
// Tests add milliseconds to it, and how long they really run makes no difference to the guard.
const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);
const KeyEvent esc = testing::key(KeyCode::Esc);

// Another program's write in one step (a rename onto the name), so that the watcher never sees
// the file half written: a write in place may be seen between its truncation and its bytes,
// which is then a change of its own.
void replace_file(const fs::path& path, std::string_view bytes) {
    write_bytes(path.string() + ".tmp", bytes);
    // Without an error_code argument a failing rename throws, so the test stops there instead of
    // waiting for a change that never came.
    fs::rename(path.string() + ".tmp", path);
}

// A tab on a real file, its changes written by "another program" (this test) and seen through
// the tab's real watcher.
class DiskTest : public ::testing::Test {
protected:
    // Also called by hand to start over within one test: it puts the four lines back on disk,
    // replaces the tabs with one unmodified tab and sets the clock back.
    void SetUp() override {
        write_bytes(file, "one\ntwo\nthree\nfour\n");
        t.app.tabs.clear();
        t.app.tabs.push_back(Editor::create(file, core::Options{}, t.services.environment));
        t.now = t0;
    }
    // Polls as the main loop does until the change has been seen; false if it never is.
    [[nodiscard]] bool seen() {
        // A thousand rounds of 10 ms give the watcher about ten seconds before the test fails. The
        // time passed to the poll stands still meanwhile, so a question raised here begins exactly
        // at t.now.
        for (int i = 0; i < 1000; ++i) {
            if (poll_disk(t.tab(), t.now)) return true;
            std::this_thread::sleep_for(milliseconds{10});
        }
        return false;
    }
    // Polls a few times more: what a later iteration would find.
    [[nodiscard]] bool anything_more() {
        // The watcher needs real time to notice a write; polling at once could miss a change that
        // is still on its way.
        std::this_thread::sleep_for(milliseconds{100});
        bool changed = false;
        // The poll stands on the left of || so that it runs in every round; the other way round,
        // the first true would skip the polls after it.
        for (int i = 0; i < 5; ++i) changed = poll_disk(t.tab(), t.now) || changed;
        return changed;
    }
    // For ASCII text only, since each byte is pressed as a character of its own. The keys go
    // through the application to the current tab, and the caret ends after the typed text.
    void type_at_start(std::string_view text) {
        t.tab().carets = {core::primary_caret_at(0)};
        for (const char c : text) t.press({ch(static_cast<char32_t>(c))});
    }
    [[nodiscard]] std::string text() { return t.tab().text().to_string(); }
    void answer(const KeyEvent& key, Clock::time_point when) {
        // The clock moves before the context is made, so that the key is judged at `when`.
        t.now = when;
        Context context = t.context();
        handle_overlay_key(context, key);
    }

    // Must stay above `file`: members are initialized in the order they are declared, and the path
    // of `file` comes from t.dir().
    TestApp t;
    fs::path file = t.dir() / "notes.txt";
};

TEST_F(DiskTest, CleanTabTakesTheNewTextSilently) {
    // Offset 12 is inside "three". The new text has only 6 characters, so the caret has to come
    // back to its end, after the line break.
    t.tab().carets = {core::primary_caret_at(12)};
    replace_file(file, "short\n");
    ASSERT_TRUE(seen());
    EXPECT_EQ(text(), "short\n");
    EXPECT_EQ(t.tab().status, "Reloaded from disk");
    EXPECT_EQ(testing::marked(t.tab()), "short\n|");
    EXPECT_FALSE(t.tab().document.modified());
    EXPECT_FALSE(t.tab().shows_overlay());
    EXPECT_FALSE(t.tab().document.undo()) << "the history went with the reload";
}

TEST_F(DiskTest, OwnSaveAndTouchAreNoChange) {
    type_at_start("x");
    t.press({ch(U's', testing::ctrl)});
    ASSERT_EQ(read_bytes(file), "xone\ntwo\nthree\nfour\n");
    // Gives the file a new time but the same bytes, which must not count as a change either.
    fs::last_write_time(file, fs::file_time_type::clock::now());
    EXPECT_FALSE(anything_more());
    EXPECT_EQ(t.tab().status, "Saved " + file.string());
}

TEST_F(DiskTest, UnreadableOrUndecodableNeverReachesACleanTab) {
    // The byte FF never occurs in UTF-8, so this content cannot become text and the tab keeps what
    // it has.
    replace_file(file, "bad \xFF\n");
    EXPECT_FALSE(anything_more());
    fs::remove(file);
    EXPECT_FALSE(anything_more());
    EXPECT_EQ(text(), "one\ntwo\nthree\nfour\n");
    EXPECT_EQ(t.tab().status, std::nullopt);
    // The tab must still follow the name after the file was bad and then missing.
    replace_file(file, "back\n");
    ASSERT_TRUE(seen());
    EXPECT_EQ(text(), "back\n");
}

TEST_F(DiskTest, ModifiedTabIsAskedAndKeysInsideTheGuardOnlyFlashIt) {
    type_at_start("mine ");
    replace_file(file, "one\ntwo\nthree\nFOUR\n");
    ASSERT_TRUE(seen());
    ASSERT_TRUE(t.tab().overlay.disk_conflict);
    // The poll ran at t0, so the guard counts from there.
    EXPECT_EQ(overlay(t.tab(), t0)->tone, Tone::Guarded);

    answer(ch(U'r'), t0 + milliseconds{100});
    EXPECT_TRUE(t.tab().overlay.disk_conflict) << "swallowed";
    // At 150 ms, 50 ms after the swallowed key, the box flashes. At 450 ms the flash is over, but
    // the guard, counted from the key at 100 ms, lasts until 600 ms.
    EXPECT_EQ(overlay(t.tab(), t0 + milliseconds{150})->tone, Tone::Flash);
    EXPECT_EQ(overlay(t.tab(), t0 + milliseconds{450})->tone, Tone::Guarded);
    // The swallowed key restarted the guard: 500 ms from it, not from the question.
    answer(ch(U'r'), t0 + milliseconds{550});
    EXPECT_TRUE(t.tab().overlay.disk_conflict) << "still guarded";
    EXPECT_EQ(text(), "mine one\ntwo\nthree\nfour\n");
    // The key at 550 ms was swallowed too and moved the start again, so the guard ends at 1050 ms,
    // with that moment already outside it.
    EXPECT_EQ(overlay(t.tab(), t0 + milliseconds{1050})->tone, Tone::Plain);

    // Further changes while it shows keep it open without restarting the guard.
    replace_file(file, "one\ntwo\nthree\nFOUR!\n");
    ASSERT_TRUE(seen());
    EXPECT_EQ(t.tab().overlay.since, t0 + milliseconds{550});
}

// One answer to the question. Each row begins with the four lines on disk and "mine " typed before
// the first of them.
struct AnswerCase {
    std::string_view name;
    std::string_view disk;  // what the other program wrote
    KeyEvent key;
    std::string_view text;  // the buffer afterwards
    // A bare "Saved" stands for the full message with the path, which is known only at run time;
    // nullopt means that no status is shown.
    std::optional<std::string_view> status;
    bool modified;
};

// A change in line four lies apart from the edit in line one and merges. "ONE" hits the edited
// line and the byte FF cannot be decoded; both leave the buffer as it was, with the same message.
const AnswerCase answer_cases[] = {
    {"Reload", "one\ntwo\nthree\nFOUR\n", ch(U'r'), "one\ntwo\nthree\nFOUR\n", "Reloaded", false},
    {"ReloadUpper", "one\ntwo\nthree\nFOUR\n", ch(U'R', testing::ctrl), "one\ntwo\nthree\nFOUR\n",
     "Reloaded", false},
    {"MergeApart", "one\ntwo\nthree\nFOUR\n", ch(U'm'), "mine one\ntwo\nthree\nFOUR\n", "Merged",
     true},
    {"MergeUpper", "one\ntwo\nthree\nFOUR\n", ch(U'M'), "mine one\ntwo\nthree\nFOUR\n", "Merged",
     true},
    {"MergeConflict", "ONE\ntwo\nthree\nfour\n", ch(U'm'), "mine one\ntwo\nthree\nfour\n",
     "Could not merge \u2014 changes conflict", true},
    {"MergeInvalidUtf8", "one\ntwo\nthree\n\xFF\n", ch(U'm'), "mine one\ntwo\nthree\nfour\n",
     "Could not merge \u2014 changes conflict", true},
    {"Overwrite", "one\ntwo\nthree\nFOUR\n", ch(U'o'), "mine one\ntwo\nthree\nfour\n", "Saved",
     false},
    {"OverwriteUpper", "one\ntwo\nthree\nFOUR\n", ch(U'O'), "mine one\ntwo\nthree\nfour\n", "Saved",
     false},
    {"Cancel", "one\ntwo\nthree\nFOUR\n", esc, "mine one\ntwo\nthree\nfour\n", std::nullopt, true},
};

TEST_F(DiskTest, AnswersToTheQuestion) {
    for (const AnswerCase& c : answer_cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, and the row before may have left other text in the file and
        // in the tab.
        SetUp();
        type_at_start("mine ");
        replace_file(file, c.disk);
        ASSERT_TRUE(seen());
        ASSERT_TRUE(t.tab().overlay.disk_conflict);

        // At 600 ms the 500 ms guard is over, so x is ignored because it is no answer. It does not
        // restart the guard either, or the real answer 100 ms later would be swallowed.
        answer(ch(U'x'), t0 + milliseconds{600});
        EXPECT_TRUE(t.tab().overlay.disk_conflict) << "other keys do nothing";
        answer(c.key, t0 + milliseconds{700});
        EXPECT_FALSE(t.tab().shows_overlay());
        EXPECT_EQ(text(), c.text);
        if (c.status && *c.status == "Saved") {
            EXPECT_EQ(t.tab().status, "Saved " + file.string());
            EXPECT_EQ(read_bytes(file), c.text);
        } else {
            EXPECT_EQ(t.tab().status, c.status);
        }
        EXPECT_EQ(t.tab().document.modified(), c.modified);
        // After a merge or Esc the buffer still differs from the file, so the difference alone
        // must not raise the question again.
        EXPECT_FALSE(anything_more()) << "the question does not come back for this change";
        EXPECT_FALSE(t.tab().shows_overlay());
    }
}

TEST_F(DiskTest, MergedTextIsWhatSavingWrites) {
    type_at_start("mine ");
    replace_file(file, "one\ntwo\nthree\nFOUR\n");
    ASSERT_TRUE(seen());
    answer(ch(U'm'), t0 + milliseconds{600});
    t.press({ch(U's', testing::ctrl)});
    EXPECT_EQ(read_bytes(file), "mine one\ntwo\nthree\nFOUR\n");
    EXPECT_FALSE(anything_more());
    // Saving did not cut the history: one undo goes back to the text before the merge, with the
    // typed "mine " still in it.
    t.press({ch(U'z', testing::ctrl)});
    EXPECT_EQ(text(), "mine one\ntwo\nthree\nfour\n") << "undo takes the merge back";
}

TEST_F(DiskTest, AfterCancelTheNextChangeAsksAgain) {
    type_at_start("mine ");
    replace_file(file, "a\n");
    ASSERT_TRUE(seen());
    answer(esc, t0 + milliseconds{600});
    // Differs from the "a" that was declined, so it counts as a new change.
    replace_file(file, "b\n");
    ASSERT_TRUE(seen());
    EXPECT_TRUE(t.tab().overlay.disk_conflict);
}

TEST_F(DiskTest, ReloadCommandDiscardsEditsOrReportsWhyNot) {
    type_at_start("mine ");
    t.press({ch(U'o', ctrl_shift)});
    EXPECT_EQ(text(), "one\ntwo\nthree\nfour\n");
    EXPECT_EQ(t.tab().status, "Reloaded");
    EXPECT_FALSE(t.tab().document.modified());

    type_at_start("mine ");
    // With the file gone the reload has nothing to read, and the edits must survive the failed
    // attempt.
    fs::remove(file);
    t.press({ch(U'O', ctrl_shift)});
    EXPECT_EQ(t.tab().status, "failed to reload: could not read file");
    EXPECT_EQ(text(), "mine one\ntwo\nthree\nfour\n");
}

// Two tabs on one file stand for two editors: neither ever overwrites the other unasked.
TEST_F(DiskTest, TwoEditorsOnOneFile) {
    t.app.tabs.push_back(Editor::create(file, core::Options{}, t.services.environment));
    // Taken only after the second tab was added, since growing the container may move the editors
    // already in it.
    Editor& a = t.app.tabs[0];
    Editor& b = t.app.tabs[1];
    const auto poll_both_until = [&](auto done) {
        // The condition is tested before each round, so polling stops as soon as it holds. Both
        // tabs are polled, which also gives the saving one the chance to mistake its own write for
        // a foreign one.
        for (int i = 0; i < 1000 && !done(); ++i) {
            (void)poll_disk(a, t.now);
            (void)poll_disk(b, t.now);
            std::this_thread::sleep_for(milliseconds{10});
        }
        return done();
    };

    // Typing and key presses go to the current tab, so this index chooses which of the two editors
    // acts.
    t.app.current = 0;
    type_at_start("A ");
    t.press({ch(U's', testing::ctrl)});
    ASSERT_TRUE(poll_both_until([&] { return b.text().to_string().starts_with("A "); }))
        << "the clean one follows";
    EXPECT_FALSE(a.shows_overlay());

    t.app.current = 1;
    type_at_start("B ");
    t.app.current = 0;
    // Typing starts at offset 0 again, so a saves "again A one" while b holds "B A one", based on
    // the earlier save.
    type_at_start("again ");
    t.press({ch(U's', testing::ctrl)});
    ASSERT_TRUE(poll_both_until([&] { return b.overlay.disk_conflict; }))
        << "the modified one is asked";
    EXPECT_EQ(b.text().to_string(), "B A one\ntwo\nthree\nfour\n");
    EXPECT_FALSE(a.shows_overlay()) << "its own save asks nothing";
}

// Another program rewriting the file in place as fast as it can, now and then with invalid
// UTF-8 or nothing, while the tab polls: nothing breaks, the modified tab keeps its edits, and
// once the writing stops the clean tab holds the last text.
TEST_F(DiskTest, FileRewrittenOverAndOverWhilePolling) {
    t.app.tabs.push_back(Editor::create(file, core::Options{}, t.services.environment));
    t.app.current = 1;
    type_at_start("mine ");
    std::atomic<bool> stop{false};
    // The thread uses `stop` and `file` by reference and must be joined before the test returns.
    // No ASSERT may come in between: it would return early and destroy a running thread, which
    // ends the process.
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) {
            write_bytes(file, i % 3 == 0   ? std::string("bad \xFF")
                              : i % 3 == 1 ? std::string()
                                           : "line " + std::to_string(i) + "\n");
        }
    });
    for (int i = 0; i < 300; ++i) {
        for (Editor& editor : t.app.tabs) (void)poll_disk(editor, t.now);
        std::this_thread::sleep_for(milliseconds{1});
    }
    stop.store(true);
    writer.join();
    // Written after the join, so no later write can replace it and the clean tab has one definite
    // text to arrive at.
    replace_file(file, "last\n");
    Editor& clean = t.app.tabs[0];
    for (int i = 0; i < 1000 && clean.text().to_string() != "last\n"; ++i) {
        (void)poll_disk(clean, t.now);
        std::this_thread::sleep_for(milliseconds{10});
    }
    EXPECT_EQ(clean.text().to_string(), "last\n");
    EXPECT_FALSE(clean.document.modified());
    EXPECT_EQ(t.app.tabs[1].text().to_string(), "mine one\ntwo\nthree\nfour\n");
    EXPECT_TRUE(t.app.tabs[1].overlay.disk_conflict);
}

}  // namespace
}  // namespace quarn::tui
