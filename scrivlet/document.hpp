#pragma once
// A content value bound to an optional file: its undo history, whether it differs from what was
// last saved, the content last read from or written to the file, and how many backups to keep.
// Modified is derived, never stored: an edit is pending or the history is not at its saved
// snapshot. A failed open, reload or save leaves the document and the file as they were.

#include <concepts>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "scrivlet/atomic.hpp"
#include "scrivlet/backups.hpp"
#include "scrivlet/file_format.hpp"
#include "scrivlet/history.hpp"
#include "scrivlet/watch.hpp"

namespace quarn::scrivlet {

// NotRegular: a device, FIFO, socket or directory, never read. TooLarge: the content did not
// fit in memory.
enum class OpenErrorKind { Read, Parse, NotRegular, TooLarge };

template <typename LoadError>
struct OpenError {
    OpenErrorKind kind;
    std::error_code system;          // Read: why the file could not be read
    std::optional<LoadError> parse;  // Parse: the format's own error
};

// Unread: the target is the file this document failed to open; it still exists, and writing
// would replace text nobody has seen. Nothing was written.
enum class SaveErrorKind { NoPath, Write, Unread };

struct SaveError {
    SaveErrorKind kind;
    std::error_code system;  // Write: the system's reason
    bool operator==(const SaveError&) const = default;
};

// The fixed user-facing words; the carried system error is never part of them.
[[nodiscard]] std::string_view describe(OpenErrorKind kind);
template <typename LoadError>
[[nodiscard]] std::string_view describe(const OpenError<LoadError>& error) {
    return describe(error.kind);
}
[[nodiscard]] std::string_view describe(const SaveError& error);

// "Untitled" or the path's final component made valid UTF-8.
[[nodiscard]] std::string display_name(const std::optional<std::filesystem::path>& path);
// "{*}{name} — {suffix}", with "*" when modified.
[[nodiscard]] std::string document_title(const std::optional<std::filesystem::path>& path,
                                         bool modified, std::string_view suffix);
// The path's parent ("" for a bare file name); without a path (or with only a root) the
// current directory; "" when that is unknown.
[[nodiscard]] std::filesystem::path dialog_directory_of(
    const std::optional<std::filesystem::path>& path);

// What a look at the disk found: the document adopted the file's new content, the file changed
// under unsaved edits, or nothing to do.
enum class DiskChange { Reloaded, Conflict, Unchanged };

// Whether the file at `path` holds exactly the bytes walked by `walk`, whose total is `size`:
// a file of another size is not read at all; otherwise it is read in blocks and compared as it
// comes, never whole in memory. An unreadable file is an error.
[[nodiscard]] std::expected<bool, std::error_code> file_holds(const std::filesystem::path& path,
                                                              std::size_t size,
                                                              const PieceWalk& walk);

// A document is a plain value: the Watcher that notices changes to its file lives beside it (its
// owner keeps one on `path`) and is handed to `poll`.
template <FileFormat F>
class Document {
public:
    using LoadError = typename F::LoadError;
    using Error = OpenError<LoadError>;

    // A clean untitled document: one snapshot of `content`, saved; `disk_text` is `content`.
    // `environment` decides where backups go.
    explicit Document(F content, Environment environment = process_environment())
        : content_(std::move(content)),
          history_(content_),
          disk_text_(content_),
          environment_(std::move(environment)) {}

    // Reads the file block by block into the format's loader, which may refuse it at any block
    // (the rest is then not read); on success a clean document bound to `path` as passed.
    [[nodiscard]] static std::expected<Document, Error> open(
        const std::filesystem::path& path, Environment environment = process_environment()) {
        std::expected<F, Error> loaded = read_and_load(path);
        if (!loaded) {
            return std::unexpected(std::move(loaded.error()));
        }
        Document document(std::move(*loaded), std::move(environment));
        document.attach_path(path);
        return document;
    }

    // The live content. Whoever changes it calls `mark_pending`.
    [[nodiscard]] F& content() { return content_; }
    [[nodiscard]] const F& content() const { return content_; }
    void mark_pending() { pending_ = true; }

    [[nodiscard]] const std::optional<std::filesystem::path>& path() const { return path_; }
    [[nodiscard]] const History<F>& history() const { return history_; }
    [[nodiscard]] bool pending() const { return pending_; }
    // The content as last read from or written to the file: a copy taken then, which shares
    // storage with the content when F does. Its bytes: F::for_each_piece, or
    // same_serialised_bytes to compare.
    [[nodiscard]] const F& disk_text() const { return disk_text_; }
    [[nodiscard]] unsigned backup_count() const { return backup_count_; }
    // Where the backups go and whose home a path typed for this document starts from.
    [[nodiscard]] const Environment& environment() const { return environment_; }
    [[nodiscard]] bool modified() const { return pending_ || !history_.at_saved(); }

    // Binds `path` without touching disk_text or history: the untitled fallback of a file that
    // could not be opened, which saving will then create.
    void attach_path(std::filesystem::path path) { path_ = std::move(path); }
    // attach_path for a file that exists but could not be opened. Saving over it is refused
    // (SaveErrorKind::Unread) for as long as it exists and has not been read by a reload: the
    // empty content must never replace a file the user could not see.
    void attach_unread_path(std::filesystem::path path) {
        unread_ = path;
        path_ = std::move(path);
    }
    // The file that must not be written over, while there is one.
    [[nodiscard]] const std::optional<std::filesystem::path>& unread_path() const {
        return unread_;
    }

    // A pending edit becomes a snapshot when its bytes differ from the current one.
    void commit() {
        if (!pending_) {
            return;
        }
        pending_ = false;
        (void)history_.commit(content_);  // no snapshot for unchanged bytes is the point
    }

    // Commits first, so a pending edit is its own step; false at the oldest snapshot.
    [[nodiscard]] bool undo() {
        commit();
        if (!history_.step_back()) {
            return false;
        }
        content_ = history_.current();
        return true;
    }

    // Does not commit: a pending edit is replaced by the next snapshot, the redo tail kept.
    [[nodiscard]] bool redo() {
        if (!history_.step_forward()) {
            return false;
        }
        content_ = history_.current();
        pending_ = false;
        return true;
    }

    [[nodiscard]] std::expected<void, SaveError> save() {
        if (!path_) {
            return std::unexpected(SaveError{SaveErrorKind::NoPath, {}});
        }
        return write_to(*path_);
    }

    // On failure the path stays as it was.
    [[nodiscard]] std::expected<void, SaveError> save_as(std::filesystem::path path) {
        if (auto written = write_to(path); !written) {
            return written;
        }
        path_ = std::move(path);
        return {};
    }

    // Backup, atomic write, then record: disk_text, commit, saved = index. Writes even when
    // clean. A failed write changes nothing in the document.
    [[nodiscard]] std::expected<void, SaveError> write_to(const std::filesystem::path& path) {
        if (would_overwrite_unread(path)) {
            return std::unexpected(SaveError{SaveErrorKind::Unread, {}});
        }
        rotate_backups(path, backup_count_, environment_);
        // The pieces are views into content_, which nothing changes until the write returns.
        if (auto written = write_atomic_pieces(path, walk_of(content_)); !written) {
            return std::unexpected(SaveError{SaveErrorKind::Write, written.error()});
        }
        disk_text_ = content_;
        commit();
        history_.mark_saved();
        return {};
    }

    [[nodiscard]] std::string title(std::string_view suffix) const {
        return document_title(path_, modified(), suffix);
    }
    [[nodiscard]] std::filesystem::path dialog_directory() const {
        return dialog_directory_of(path_);
    }

    // Freshly loaded content becomes the saved state: history of one snapshot, clean.
    void adopt(F content) {
        disk_text_ = content;
        history_.reset(content);
        content_ = std::move(content);
        pending_ = false;
    }

    // Re-reads the file and adopts it, losing the undo history. Without a path nothing
    // happens; on failure the document is unchanged.
    [[nodiscard]] std::expected<void, Error> reload() {
        if (!path_) {
            return {};
        }
        std::expected<F, Error> loaded = read_and_load(*path_);
        if (!loaded) {
            return std::unexpected(std::move(loaded.error()));
        }
        adopt(std::move(*loaded));
        if (unread_ == path_) {
            unread_.reset();
        }
        return {};
    }

    // Looks at the file when `watcher` says it may have changed. The same bytes as `disk_text`
    // (our own save, a touch): nothing. Other bytes under unsaved edits: Conflict. Otherwise the
    // new content is adopted when it loads. A file that cannot be read or loaded changes nothing
    // and re-arms the watcher, so the next poll tries again. Cost without a change: one atomic
    // exchange; with one, a stat, and a read only when the size is unchanged or to load.
    [[nodiscard]] DiskChange poll(Watcher& watcher) {
        if (!watcher.take_changed()) return DiskChange::Unchanged;
        if (!path_) {
            watcher.rearm();
            return DiskChange::Unchanged;
        }
        std::expected<bool, std::error_code> same =
            file_holds(*path_, byte_size(disk_text_), walk_of(disk_text_));
        if (!same) {
            watcher.rearm();
            return DiskChange::Unchanged;
        }
        if (*same) return DiskChange::Unchanged;
        if (modified()) return DiskChange::Conflict;
        std::expected<F, Error> loaded = read_and_load(*path_);
        if (!loaded) {
            watcher.rearm();
            return DiskChange::Unchanged;
        }
        // Written back to what we had between the look and the load.
        if (same_serialised_bytes(*loaded, disk_text_)) return DiskChange::Unchanged;
        adopt(std::move(*loaded));
        // The file has now been read: saving over it loses nothing any more.
        if (unread_ == path_) unread_.reset();
        return DiskChange::Reloaded;
    }

    // Three-way merge of the file's current bytes into the content, with `disk_text` as the
    // common ancestor. Success replaces the content (its carets are the merged content's
    // defaults) and leaves it pending; `disk_text` stays the ancestor until the next save. False
    // (no path, unreadable file, conflict) changes nothing. The merge needs the three texts
    // whole: this is the one place a document's content is gathered into one string, and only
    // because the user asked for it.
    [[nodiscard]] bool merge_disk() {
        if (!path_) return false;
        std::expected<std::string, std::error_code> theirs = read_file(*path_);
        if (!theirs) return false;
        std::optional<F> merged = F::merge(joined(disk_text_), joined(content_), *theirs, *path_);
        if (!merged) return false;
        content_ = std::move(*merged);
        pending_ = true;
        return true;
    }

private:
    // True while `target` is the unread file and it still exists. Once it is gone, the guard
    // has nothing left to protect and is dropped.
    [[nodiscard]] bool would_overwrite_unread(const std::filesystem::path& target) {
        if (!unread_) {
            return false;
        }
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(*unread_, error))) {
            unread_.reset();
            return false;
        }
        if (target == *unread_) {
            return true;
        }
        // Another name for the same file (a link, "./name") is the same file.
        return std::filesystem::equivalent(target, *unread_, error) && !error;
    }
    [[nodiscard]] static PieceWalk walk_of(const F& content) {
        return [&content](const std::function<bool(std::string_view)>& sink) {
            F::for_each_piece(content, sink);
        };
    }
    [[nodiscard]] static std::size_t byte_size(const F& content) {
        if constexpr (requires {
                          { F::byte_size(content) } -> std::convertible_to<std::size_t>;
                      }) {
            return F::byte_size(content);
        } else {
            std::size_t size = 0;
            F::for_each_piece(content, [&size](std::string_view piece) {
                size += piece.size();
                return true;
            });
            return size;
        }
    }
    [[nodiscard]] static std::string joined(const F& content) {
        std::string bytes;
        bytes.reserve(byte_size(content));
        F::for_each_piece(content, [&bytes](std::string_view piece) {
            bytes += piece;
            return true;
        });
        return bytes;
    }

    [[nodiscard]] static std::expected<F, Error> read_and_load(const std::filesystem::path& path) {
        // A file larger than memory must be a failed open, not the end of the program: the
        // loader's memory is all released when the exception leaves it.
        try {
            typename F::Loader loader(path);
            // A refusal stops the reading: the loader's own error then says why.
            std::expected<void, std::error_code> read;
            if constexpr (requires(std::size_t n, typename F::Loader later) {
                              { loader.room(n) } -> std::same_as<std::span<char>>;
                              { loader.filled(n) } -> std::same_as<bool>;
                              { loader.continuing() } -> std::same_as<typename F::Loader>;
                              { loader.append(std::move(later)) } -> std::same_as<bool>;
                          }) {
                // Straight into the loader's memory, so that a large file is never copied on
                // its way, and in parts at once: the loader of each later part joins the first, in
                // order.
                const std::size_t count = parts_to_read_in();
                std::vector<typename F::Loader> later;
                later.reserve(count - 1);
                for (std::size_t i = 1; i < count; ++i) later.push_back(loader.continuing());
                const auto sink = [](typename F::Loader& into) {
                    return BlockSink{[&into](std::size_t want) { return into.room(want); },
                                     [&into](std::size_t n) { return into.filled(n); }};
                };
                std::vector<BlockSink> sinks{sink(loader)};
                for (typename F::Loader& part : later) sinks.push_back(sink(part));
                auto parts = read_blocks_in_parts(path, sinks);
                if (!parts) {
                    read = std::unexpected(parts.error());
                } else {
                    // finish() gives the verdict
                    for (std::size_t i = 1; i < *parts; ++i)
                        (void)loader.append(std::move(later[i - 1]));
                }
            } else {
                read = read_blocks(
                    path, [&loader](std::string_view block) { return loader.append(block); });
            }
            if (!read) {
                const OpenErrorKind kind = read.error() == ReadFailure::NotRegularFile
                                               ? OpenErrorKind::NotRegular
                                               : OpenErrorKind::Read;
                return std::unexpected(Error{kind, read.error(), std::nullopt});
            }
            std::expected<F, LoadError> loaded = std::move(loader).finish();
            if (!loaded) {
                return std::unexpected(Error{OpenErrorKind::Parse, {}, std::move(loaded.error())});
            }
            return std::move(*loaded);
        } catch (const std::bad_alloc&) {
            return std::unexpected(Error{OpenErrorKind::TooLarge,
                                         std::make_error_code(std::errc::not_enough_memory),
                                         std::nullopt});
        }
    }

    F content_;
    History<F> history_;
    F disk_text_;
    Environment environment_;
    std::optional<std::filesystem::path> path_;
    std::optional<std::filesystem::path> unread_;
    bool pending_ = false;
    unsigned backup_count_ = 1;
};

}  // namespace quarn::scrivlet
