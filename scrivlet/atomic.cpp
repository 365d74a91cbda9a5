#include "scrivlet/atomic.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quarn::scrivlet {
namespace {

class WriteCategory final : public std::error_category {
public:
    [[nodiscard]] const char* name() const noexcept override { return "scrivlet"; }
    [[nodiscard]] std::string message(int value) const override {
        switch (static_cast<WriteFailure>(value)) {
            case WriteFailure::ZeroWrite:
                return "failed to write whole buffer";
        }
        return "unknown write failure";
    }
};

class ReadCategory final : public std::error_category {
public:
    [[nodiscard]] const char* name() const noexcept override { return "scrivlet.read"; }
    [[nodiscard]] std::string message(int value) const override {
        switch (static_cast<ReadFailure>(value)) {
            case ReadFailure::NotRegularFile:
                return "not a regular file";
        }
        return "unknown read failure";
    }
};

[[nodiscard]] std::error_code last_error() { return {errno, std::system_category()}; }

// Owns an open descriptor; close() reports the error that a destructor would have to swallow.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            (void)::close(fd_);  // only reached on an error path that already has its error
        }
    }
    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] std::expected<void, std::error_code> close() {
        // Linux releases the descriptor even when close fails, so it is never retried.
        const int result = ::close(std::exchange(fd_, -1));
        if (result != 0 && errno != EINTR) {
            return std::unexpected(last_error());
        }
        return {};
    }

private:
    int fd_;
};

// Owns the temporary file's name: it is unlinked on every way out except the successful rename.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (owned_) {
            (void)::unlink(path_.c_str());  // best effort: the save already failed
        }
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    void release() { owned_ = false; }

private:
    std::filesystem::path path_;
    bool owned_ = true;
};

[[nodiscard]] std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_error());
        }
        if (written == 0) {
            return std::unexpected(make_error_code(WriteFailure::ZeroWrite));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Writes every byte of the pieces, up to `batch` of them per writev. Returns false when a write
// failed, with the reason in `error`.
class PieceWriter {
public:
    explicit PieceWriter(int fd) : fd_(fd) {}

    [[nodiscard]] bool add(std::string_view piece) {
        if (piece.empty()) return true;
        if (count_ == batch_.size() && !flush()) return false;
        // writev only reads through the pointer; iovec has no const version.
        batch_[count_++] = iovec{const_cast<char*>(piece.data()), piece.size()};
        return true;
    }

    [[nodiscard]] bool flush() {
        std::span<iovec> left(batch_.data(), count_);
        count_ = 0;
        while (!left.empty()) {
            const ssize_t written = ::writev(fd_, left.data(), static_cast<int>(left.size()));
            if (written < 0) {
                if (errno == EINTR) continue;
                error_ = last_error();
                return false;
            }
            if (written == 0) {
                error_ = make_error_code(WriteFailure::ZeroWrite);
                return false;
            }
            // A short write: skip what went out, whole pieces first.
            auto done = static_cast<std::size_t>(written);
            while (!left.empty() && done >= left.front().iov_len) {
                done -= left.front().iov_len;
                left = left.subspan(1);
            }
            if (done > 0) {
                left.front().iov_base = static_cast<char*>(left.front().iov_base) + done;
                left.front().iov_len -= done;
            }
        }
        return true;
    }

    [[nodiscard]] const std::error_code& error() const { return error_; }

private:
    int fd_;
    // IOV_MAX on Linux.
    std::array<iovec, 1024> batch_{};
    std::size_t count_ = 0;
    std::error_code error_;
};

// Makes the rename itself durable. A directory that cannot be synced costs durability after a
// crash, not the save, so failures are ignored.
void sync_directory_of(const std::filesystem::path& path) {
    std::filesystem::path directory = path.parent_path();
    if (directory.empty()) {
        directory = ".";
    }
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    (void)::fsync(fd);  // see above: best effort
    (void)::close(fd);
}

}  // namespace

const std::error_category& write_category() {
    static const WriteCategory category;
    return category;
}

std::error_code make_error_code(WriteFailure failure) {
    return {static_cast<int>(failure), write_category()};
}

const std::error_category& read_category() {
    static const ReadCategory category;
    return category;
}

std::error_code make_error_code(ReadFailure failure) {
    return {static_cast<int>(failure), read_category()};
}

namespace {

// A regular file open for reading, and how much to read at a time.
struct Reading {
    FileDescriptor file;
    std::size_t size = 0;  // as fstat saw it: only a hint
    std::size_t block = 0;
};

[[nodiscard]] std::expected<Reading, std::error_code> open_for_reading(
    const std::filesystem::path& path) {
    // Non-blocking, so that opening a FIFO with no writer returns at once; the type check
    // below then refuses it. Reads of a regular file ignore the flag.
    const int raw = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) {
        return std::unexpected(last_error());
    }
    FileDescriptor file(raw);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return std::unexpected(last_error());
    }
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(make_error_code(ReadFailure::NotRegularFile));
    }
    // A small file is read at its size (plus the byte that finds the end in the same read); the
    // size is only a hint, a file that grows is read to its new end.
    constexpr std::size_t most = std::size_t{4} << 20;
    std::size_t block = 65536;
    const auto size = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
    if (size > 0) {
        block = std::min(most, size + 1);
        (void)::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);  // only a hint
    }
    return Reading{std::move(file), size, block};
}

// Reads from `offset` up to `end` (nothing: the end of the file) into the sink. False from the
// sink or an error raises `stop`, and a raised `stop` ends the reading at the next block.
[[nodiscard]] std::expected<void, std::error_code> read_part(const Reading& reading,
                                                             std::size_t offset,
                                                             std::optional<std::size_t> end,
                                                             const BlockSink& sink,
                                                             std::atomic<bool>& stop) {
    while (!stop.load(std::memory_order_relaxed)) {
        std::size_t want = reading.block;
        if (end) {
            if (offset >= *end) {
                break;
            }
            want = std::min(want, *end - offset);
        }
        const std::span<char> into = sink.room(want);
        const ssize_t got =
            ::pread(reading.file.get(), into.data(), into.size(), static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            stop = true;
            return std::unexpected(last_error());
        }
        if (got == 0) {
            break;
        }
        offset += static_cast<std::size_t>(got);
        if (!sink.filled(static_cast<std::size_t>(got))) {
            stop = true;
            break;
        }
    }
    return {};
}

}  // namespace

std::expected<void, std::error_code> read_blocks_into(const std::filesystem::path& path,
                                                      const BlockSink& sink) {
    std::expected<Reading, std::error_code> reading = open_for_reading(path);
    if (!reading) {
        return std::unexpected(reading.error());
    }
    std::atomic<bool> stop{false};
    if (auto read = read_part(*reading, 0, std::nullopt, sink, stop); !read) {
        return read;
    }
    (void)reading->file.close();  // nothing was written: a failing close cannot lose data
    return {};
}

std::size_t parts_to_read_in() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

std::expected<std::size_t, std::error_code> read_blocks_in_parts(const std::filesystem::path& path,
                                                                 std::span<const BlockSink> sinks,
                                                                 std::size_t from) {
    std::expected<Reading, std::error_code> reading = open_for_reading(path);
    if (!reading) {
        return std::unexpected(reading.error());
    }
    assert(!sinks.empty());
    std::atomic<bool> stop{false};
    const std::size_t parts = reading->size < from ? 1 : sinks.size();
    // Where part i starts; the last part reads on to the end, wherever the end is by then.
    const auto start = [&](std::size_t i) { return reading->size / parts * i; };
    std::vector<std::expected<void, std::error_code>> reads(parts);
    std::vector<std::exception_ptr> threw(parts);
    // The threads start reading together, once all of them are there: when one cannot be had,
    // none has read a byte, and the file goes to the first sink alone.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    threads.reserve(parts);
    const auto join_all = [&threads] {
        for (std::thread& thread : threads) thread.join();
    };
    bool started = true;
    for (std::size_t i = 1; i < parts && started; ++i) {
        try {
            threads.emplace_back([&, i] {
                go.wait(false);
                try {
                    const std::optional<std::size_t> end =
                        i + 1 < parts ? std::optional(start(i + 1)) : std::nullopt;
                    reads[i] = read_part(*reading, start(i), end, sinks[i], stop);
                } catch (...) {
                    threw[i] = std::current_exception();
                    stop = true;
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had (a limit on threads or memory).
            started = false;
        }
    }
    if (!started) stop = true;
    go = true;
    go.notify_all();
    if (!started) {
        join_all();
        std::atomic<bool> unstopped{false};  // `stop` only sent the threads away
        if (auto read = read_part(*reading, 0, std::nullopt, sinks[0], unstopped); !read) {
            return std::unexpected(read.error());
        }
        (void)reading->file.close();  // nothing was written: a failing close cannot lose data
        return 1;
    }
    try {
        const std::optional<std::size_t> end = parts > 1 ? std::optional(start(1)) : std::nullopt;
        reads[0] = read_part(*reading, 0, end, sinks[0], stop);
    } catch (...) {
        stop = true;
        join_all();
        throw;
    }
    join_all();
    for (const std::exception_ptr& thrown : threw) {
        if (thrown) std::rethrow_exception(thrown);
    }
    for (const std::expected<void, std::error_code>& read : reads) {
        if (!read) return std::unexpected(read.error());
    }
    (void)reading->file.close();  // nothing was written: a failing close cannot lose data
    return parts;
}

std::expected<void, std::error_code> read_blocks(
    const std::filesystem::path& path, const std::function<bool(std::string_view)>& consume) {
    // One buffer, sized by the first request (the largest there is) and reused.
    std::unique_ptr<char[]> buffer;
    std::size_t buffer_size = 0;
    return read_blocks_into(
        path, BlockSink{[&](std::size_t want) {
                            if (buffer == nullptr) {
                                buffer = std::make_unique_for_overwrite<char[]>(want);
                                buffer_size = want;
                            }
                            return std::span<char>(buffer.get(), std::min(want, buffer_size));
                        },
                        [&](std::size_t n) { return consume(std::string_view(buffer.get(), n)); }});
}

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
    std::string bytes;
    auto read = read_blocks(path, [&bytes](std::string_view block) {
        bytes += block;
        return true;
    });
    if (!read) {
        return std::unexpected(read.error());
    }
    return bytes;
}

namespace {

// Everything but the bytes: the temporary file, its mode, sync, rename. write(fd) writes the
// content, or says why it could not.
[[nodiscard]] std::expected<void, std::error_code> replace_atomically(
    const std::filesystem::path& path,
    const std::function<std::expected<void, std::error_code>(int fd)>& write) {
    std::filesystem::path temp_path = path;
    temp_path += ".new";
    // Truncating a leftover in place would follow a symbolic link someone planted under this
    // name; removing it first and creating exclusively never writes anywhere but a new file.
    (void)::unlink(temp_path.c_str());  // a failure shows up as the open's EEXIST
    constexpr int create = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int raw = ::open(temp_path.c_str(), create, 0666);
    // A name near the file system's limit has no room for ".new": the temporary file then gets
    // a short name of its own in the same directory, so that the rename stays within one file
    // system. Creating it exclusively makes it unique; a taken name is simply drawn again.
    if (raw < 0 && errno == ENAMETOOLONG) {
        std::random_device random;
        for (int attempt = 0; attempt < 16 && (raw < 0); ++attempt) {
            const std::uint64_t draw = (std::uint64_t{random()} << 32) | random();
            std::array<char, 17> hex{};
            (void)std::snprintf(hex.data(), hex.size(), "%016llx",
                                static_cast<unsigned long long>(draw));
            temp_path = path.parent_path() / ("." + std::string(hex.data()) + ".new");
            raw = ::open(temp_path.c_str(), create, 0666);
            if (raw < 0 && errno != EEXIST) {
                break;
            }
        }
    }
    if (raw < 0) {
        return std::unexpected(last_error());
    }
    TemporaryFile temp(temp_path);
    FileDescriptor file(raw);

    // Before the first byte, so a private file is never readable under wider bits, not even
    // for the moment before the rename. File systems without modes refuse; that is harmless.
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0) {
        (void)::fchmod(file.get(), target.st_mode & 07777);
    }

    if (auto written = write(file.get()); !written) {
        return written;
    }
    if (::fsync(file.get()) != 0) {
        return std::unexpected(last_error());
    }
    if (auto closed = file.close(); !closed) {
        return closed;
    }
    if (::rename(temp.path().c_str(), path.c_str()) != 0) {
        return std::unexpected(last_error());
    }
    temp.release();
    sync_directory_of(path);
    return {};
}

}  // namespace

std::expected<void, std::error_code> write_atomic(const std::filesystem::path& path,
                                                  std::string_view bytes) {
    return replace_atomically(path, [bytes](int fd) { return write_all(fd, bytes); });
}

std::expected<void, std::error_code> write_atomic_pieces(const std::filesystem::path& path,
                                                         const PieceWalk& walk) {
    return replace_atomically(path, [&walk](int fd) -> std::expected<void, std::error_code> {
        PieceWriter writer(fd);
        bool failed = false;
        walk([&](std::string_view piece) {
            failed = !writer.add(piece);
            return !failed;
        });
        if (failed || !writer.flush()) {
            return std::unexpected(writer.error());
        }
        return {};
    });
}

}  // namespace quarn::scrivlet
