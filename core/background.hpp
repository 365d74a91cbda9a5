#pragma once
// One job on a thread of its own, for work on a snapshot of a text (copies of a TextLine are O(1)
// and never change) that the main thread must not wait for: examining every row of a huge file,
// counting its words. The job gets a stop token and should return early when it is set; its
// result is taken by the thread that started it, which then catches it up with what changed in
// the meantime. Dropping a Background asks the job to stop and waits for it.
//
// Jobs keep the normal scheduling class. The idle class would give a key's thread the processor
// sooner, but a thread may wait for a job (a question about a row number far ahead waits for the
// rows), and without privileges nothing can lift a job out of the idle class again: on a busy
// machine the wait would last as long as the machine stays busy. A job that nobody waits for may
// lower itself.

#include <chrono>
#include <exception>
#include <future>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace quarn::core {

template <class Result>
class Background {
public:
    // Nothing running.
    Background() = default;

    // Starts job(std::stop_token) -> Result. A job that throws (out of memory) gives no result.
    template <class Job>
    explicit Background(Job job) {
        std::promise<std::optional<Result>> promise;
        future_ = promise.get_future();
        thread_ = std::jthread(
            [job = std::move(job), promise = std::move(promise)](std::stop_token stop) mutable {
                try {
                    promise.set_value(std::optional<Result>(job(stop)));
                } catch (...) {
                    promise.set_value(std::nullopt);
                }
            });
    }

    Background(Background&&) noexcept = default;
    Background& operator=(Background&& other) noexcept {
        stop();
        future_ = std::move(other.future_);
        thread_ = std::move(other.thread_);
        return *this;
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    ~Background() { stop(); }

    // A job was started and its result not taken yet.
    [[nodiscard]] bool running() const { return future_.valid(); }
    // The result can be taken without waiting.
    [[nodiscard]] bool ready() const {
        return future_.valid() &&
               future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    // Waits for the job and takes its result (nothing when it failed or none was started).
    [[nodiscard]] std::optional<Result> take() {
        if (!future_.valid()) return std::nullopt;
        std::optional<Result> result = future_.get();
        if (thread_.joinable()) thread_.join();
        return result;
    }
    // Asks the job to stop and waits for it; its result is dropped.
    void stop() {
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
        future_ = {};
    }

private:
    std::future<std::optional<Result>> future_;
    std::jthread thread_;
};

}  // namespace quarn::core
