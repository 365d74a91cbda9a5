#pragma once
// Noticing that another program changed a file: a watch on the file's directory (not recursive)
// delivered on a thread of the watcher's own, which does nothing but raise one shared flag when
// the file's name is created or modified there (renames onto or away from it and attribute
// changes included). Removals and other names are ignored; an error or a lost event raises the
// flag too, since missing a change is worse than looking once more. The main thread takes the
// flag; nothing else is shared and there are no locks. Dropping the watcher ends the watch and
// joins its thread.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>

namespace quarn::scrivlet {

// Whether one event of the watch (its inotify mask and the name it is about, "" for the directory
// itself) raises the flag of the watcher of `watched`: lost events and a lost watch always do.
[[nodiscard]] bool raises_flag(std::uint32_t mask, std::string_view event_name,
                               std::string_view watched);

class Watcher {
public:
    // Watches the parent of `path` ("." when it has none) for the final component of `path`.
    // Fails when the path has no final component or the directory cannot be watched. The watch's
    // thread calls `raised` each time it raises the flag from lowered, so that the owner need
    // not keep looking: it must be safe to call from another thread.
    [[nodiscard]] static std::expected<Watcher, std::error_code> create(
        const std::filesystem::path& path, std::function<void()> raised = {});

    Watcher(Watcher&&) noexcept;
    Watcher& operator=(Watcher&&) noexcept;
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;
    ~Watcher();

    // Whether the file may have changed since the last call; clears the flag.
    [[nodiscard]] bool take_changed() { return changed_->exchange(false); }
    // Makes the next take_changed true, so that the disk is looked at again.
    void rearm() { changed_->store(true); }

private:
    struct Thread;
    Watcher(std::shared_ptr<std::atomic<bool>> changed, std::unique_ptr<Thread> thread);

    // Shared with the delivery thread, so that either may outlive the other.
    std::shared_ptr<std::atomic<bool>> changed_;
    std::unique_ptr<Thread> thread_;
};

}  // namespace quarn::scrivlet
