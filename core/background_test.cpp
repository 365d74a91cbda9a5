/*
 * Takes a Background job through start, take and destruction, covering a missing job, a long one,
 * one that throws and one whose result can only be moved.
 */
#include "core/background.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>

namespace quarn::core {
namespace {

TEST(Background, GivesTheResultOnceAndNothingWithoutAJob) {
    Background<int> idle;
    EXPECT_FALSE(idle.running());
    EXPECT_FALSE(idle.take());

    Background<int> job([](std::stop_token) { return 42; });
    EXPECT_TRUE(job.running());
    EXPECT_EQ(job.take(), 42);
    EXPECT_FALSE(job.running());
    EXPECT_FALSE(job.take());
}

TEST(Background, DroppingStopsALongJob) {
    std::atomic<bool> stopped = false;
    {
        // The destructor at the closing brace requests the stop, which ends the loop, and then
        // joins, so `stopped` is written before it is read below and outlives the job's reference
        // to it.
        Background<int> job([&](std::stop_token stop) {
            while (!stop.stop_requested()) std::this_thread::yield();
            stopped = true;
            return 0;
        });
    }
    EXPECT_TRUE(stopped);
}

TEST(Background, AFailingJobGivesNothing) {
    Background<int> job([](std::stop_token) -> int { throw std::bad_alloc(); });
    EXPECT_FALSE(job.take());
}

TEST(Background, ResultsAreMovedNotCopied) {
    // A copy anywhere between the job and the caller would not compile.
    Background<std::unique_ptr<int>> job([](std::stop_token) { return std::make_unique<int>(7); });
    const std::optional<std::unique_ptr<int>> result = job.take();
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(**result, 7);
}

}  // namespace
}  // namespace quarn::core
