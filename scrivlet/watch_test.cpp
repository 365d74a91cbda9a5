/*
 * Tests the watcher on two levels: `raises_flag` alone against a table of masks and names, and
 * whole watchers on real files in temporary directories. The latter change a file and then poll,
 * through `flag_arrives` or a counter fed by the callback, because events arrive on the watcher's
 * own thread. The last test drops watchers while another thread keeps writing.
 */
#include "scrivlet/watch.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/temp_dir.hpp"

namespace quarn::scrivlet {
namespace {

using quarn::testing::TempDir;
using quarn::testing::write_bytes;

// Waits for the flag, long enough for a loaded machine; the tests assert what arrives, never when.
[[nodiscard]] bool flag_arrives(Watcher& watcher) {
    // Up to 1000 sleeps of 10 ms, so about ten seconds before giving up. Success takes the flag,
    // which leaves it lowered for the caller's next step.
    for (int i = 0; i < 1000; ++i) {
        if (watcher.take_changed()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return false;
}

struct FilterCase {
    std::string_view name;
    std::uint32_t mask;
    std::string_view event_name;
    bool raises;
};

// "a.txt~" pins the comparison to the whole name rather than a prefix. The last two rows have an
// empty name and must raise from the mask alone.
const FilterCase filter_cases[] = {
    {"Created", IN_CREATE, "a.txt", true},
    {"Modified", IN_MODIFY, "a.txt", true},
    {"ClosedAfterWriting", IN_CLOSE_WRITE, "a.txt", true},
    {"RenamedOnto", IN_MOVED_TO, "a.txt", true},
    {"RenamedAway", IN_MOVED_FROM, "a.txt", true},
    {"Touched", IN_ATTRIB, "a.txt", true},
    {"Removed", IN_DELETE, "a.txt", false},
    {"Read", IN_ACCESS, "a.txt", false},
    {"Opened", IN_OPEN, "a.txt", false},
    {"OtherName", IN_MODIFY, "b.txt", false},
    {"NameIsPrefix", IN_MODIFY, "a.txt~", false},
    {"LostEvents", IN_Q_OVERFLOW, "", true},
    {"DirectoryGone", IN_IGNORED, "", true},
};

TEST(WatcherFilter, RaisesOnlyForTheNameCreatedOrModified) {
    for (const FilterCase& c : filter_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(raises_flag(c.mask, c.event_name, "a.txt"), c.raises);
    }
}

// The first path fails when the watch is added, as its directory does not exist. The other two are
// refused earlier: a trailing slash leaves an empty final component, and ".." names no file.
TEST(Watcher, RefusesWhatCannotBeWatched) {
    TempDir dir;
    EXPECT_FALSE(Watcher::create(dir.path() / "missing" / "a.txt"));
    EXPECT_FALSE(Watcher::create(dir.path() / ""));
    EXPECT_FALSE(Watcher::create(dir.path() / ".."));
}

TEST(Watcher, StartsLowered) {
    TempDir dir;
    // Written before the watcher exists, so it queues nothing and the flag must start lowered.
    write_bytes(dir / "a.txt", "x");
    auto watcher = Watcher::create(dir / "a.txt");
    ASSERT_TRUE(watcher);
    EXPECT_FALSE(watcher->take_changed());
    watcher->rearm();
    EXPECT_TRUE(watcher->take_changed());
    EXPECT_FALSE(watcher->take_changed());
}

TEST(Watcher, SeesWritesRenamesAndTouches) {
    TempDir dir;
    const auto file = dir / "a.txt";
    write_bytes(file, "one");
    auto watcher = Watcher::create(file);
    ASSERT_TRUE(watcher);

    write_bytes(file, "two");
    EXPECT_TRUE(flag_arrives(*watcher)) << "rewrite";

    // Events for "a.txt.new" do not match the watched name; the rename is what brings "a.txt" into
    // an event.
    write_bytes(dir / "a.txt.new", "three");
    std::filesystem::rename(dir / "a.txt.new", file);
    EXPECT_TRUE(flag_arrives(*watcher)) << "rename onto";

    std::filesystem::rename(file, dir / "moved.txt");
    EXPECT_TRUE(flag_arrives(*watcher)) << "rename away";
    std::filesystem::rename(dir / "moved.txt", file);
    EXPECT_TRUE(flag_arrives(*watcher)) << "rename back";

    std::filesystem::last_write_time(
        file, std::filesystem::file_time_type::clock::now() - std::chrono::hours{1});
    EXPECT_TRUE(flag_arrives(*watcher)) << "touch";

    // Removal is not among the watched events, so it is the creation that follows which has to
    // raise the flag.
    std::filesystem::remove(file);
    write_bytes(file, "again");
    EXPECT_TRUE(flag_arrives(*watcher)) << "created again";
}

// The owner is told when the flag goes up, and not again until it has taken it.
TEST(Watcher, TellsItsOwnerWhenTheFlagGoesUp) {
    TempDir dir;
    const auto file = dir / "a.txt";
    write_bytes(file, "one");
    // Atomic because the callback runs on the watcher's thread, and declared before the watcher so
    // that it outlives that thread, which is joined when the watcher goes.
    std::atomic<int> told{0};
    auto watcher = Watcher::create(file, [&told] { told.fetch_add(1); });
    ASSERT_TRUE(watcher);
    // Waits on the counter instead of using `flag_arrives`, which would take the flag and allow
    // another call.
    const auto told_at_least = [&told](int times) {
        for (int i = 0; i < 1000 && told.load() < times; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        return told.load() >= times;
    };
    write_bytes(file, "two");
    write_bytes(file, "three");
    ASSERT_TRUE(told_at_least(1));
    // Still 1 after two writes, since nobody has taken the flag in between.
    EXPECT_EQ(told.load(), 1);
    EXPECT_TRUE(watcher->take_changed());
    write_bytes(file, "four");
    // A lower bound, because one write can queue several events and the flag may rise more than
    // once after being taken.
    EXPECT_TRUE(told_at_least(2));
}

TEST(Watcher, BareNameWatchesTheCurrentDirectory) {
    TempDir dir;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    auto watcher = Watcher::create("a.txt");
    // Restored before the assertion, so a failure cannot leave the process inside the temporary
    // directory. The watch stays on the directory it was added for, whatever the current one
    // becomes.
    std::filesystem::current_path(before);
    ASSERT_TRUE(watcher);
    write_bytes(dir / "a.txt", "x");
    EXPECT_TRUE(flag_arrives(*watcher));
}

// Under ThreadSanitizer this is the test that matters: watchers made, moved and dropped while
// their directory is busy, each thread ended and joined without a hang.
TEST(Watcher, DropsCleanlyWhileEventsArrive) {
    TempDir dir;
    const auto file = dir / "a.txt";
    write_bytes(file, "x");
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) {
            std::ofstream(file) << i;
        }
    });
    for (int round = 0; round < 20; ++round) {
        std::vector<Watcher> watchers;
        for (int i = 0; i < 4; ++i) {
            auto watcher = Watcher::create(file);
            ASSERT_TRUE(watcher);
            // Growing the vector moves the watchers already in it while their threads run.
            watchers.push_back(std::move(*watcher));
        }
        // Leaves an empty shell in the vector, whose removal has no thread to join. The flag must
        // still arrive through `moved`, as the running thread shares the same atomic. At the end
        // of each round it and the three others are dropped with the writer still active.
        Watcher moved = std::move(watchers.back());
        watchers.pop_back();
        EXPECT_TRUE(flag_arrives(moved));
    }
    stop.store(true);
    writer.join();
}

}  // namespace
}  // namespace quarn::scrivlet
