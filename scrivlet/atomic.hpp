#pragma once
// Reading a file in blocks, and replacing one so that no reader ever sees it half written: the
// bytes go to "<path>.new", are synced, and a rename puts them in place. On any failure the target
// is untouched and the temporary file is gone. Neither side needs the whole content in one string.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace quarn::scrivlet {

// Failures of our own that have no errno.
enum class WriteFailure { ZeroWrite = 1 };  // "failed to write whole buffer"

[[nodiscard]] const std::error_category& write_category();
[[nodiscard]] std::error_code make_error_code(WriteFailure failure);

// Reading refuses what is not a regular file: a FIFO or a terminal would block, a device such as
// /dev/zero never ends. "not a regular file".
enum class ReadFailure { NotRegularFile = 1 };

[[nodiscard]] const std::error_category& read_category();
[[nodiscard]] std::error_code make_error_code(ReadFailure failure);

// Reads the file at `path` (symbolic links followed) from start to end, handing consume(block)
// one block after another: up to 4 MiB each, read into one buffer that is reused, so the view
// lives only during the call. consume returns false to stop reading early, which is a success.
// A read that fails midway returns the system error; anything but a regular file fails with
// ReadFailure::NotRegularFile before a byte is read, and opening it never blocks. Memory: one
// block.
[[nodiscard]] std::expected<void, std::error_code> read_blocks(
    const std::filesystem::path& path, const std::function<bool(std::string_view)>& consume);

// Where reading straight into a consumer's memory puts the bytes: room(want) gives where the next
// read goes (1 to `want` bytes; want is up to 4 MiB, or the file's size and one byte for a
// smaller file), filled(n) takes the n bytes just read there and returns false to stop reading.
// filled is never called with 0.
struct BlockSink {
    std::function<std::span<char>(std::size_t)> room;
    std::function<bool(std::size_t)> filled;
};

// As read_blocks, reading straight into the sink's memory, so that no byte is copied on its way.
[[nodiscard]] std::expected<void, std::error_code> read_blocks_into(
    const std::filesystem::path& path, const BlockSink& sink);

// Files of this size and more are read in parts at once by read_blocks_in_parts.
inline constexpr std::size_t read_in_parts_from = std::size_t{8} << 20;

// As read_blocks_into, and a file of `from` bytes or more is read in as many parts as there are
// sinks, at once, each but the first on a thread of its own: sink i gets the bytes from i/n of the
// file's size to (i + 1)/n, the last one up to the end (which a growing file moves). Answers how
// many sinks were used, from the first; a smaller file, or one read where no thread could be had,
// goes to the first alone. When any part stops (false from filled, a read error), the others stop
// at their next block. The call returns only once the threads have ended; what a sink's calls
// throw (a failed allocation) is thrown again here. Requires: at least one sink.
// How many parts a large file is best read in on this machine: one a processor, from two to
// eight. Most of a large read is the system handing out memory, which takes as many processors as
// it is given: a gigabyte took 0.33 s in two parts, 0.2 s in four and 0.13 s in eight.
[[nodiscard]] std::size_t parts_to_read_in();

[[nodiscard]] std::expected<std::size_t, std::error_code> read_blocks_in_parts(
    const std::filesystem::path& path, std::span<const BlockSink> sinks,
    std::size_t from = read_in_parts_from);

// The whole content of the file at `path` (symbolic links followed).
[[nodiscard]] std::expected<std::string, std::error_code> read_file(
    const std::filesystem::path& path);

// Replaces `path` with `bytes` through the temporary file "<path>.new" (when that name is too
// long for the file system, a short unique hidden name ".<16 hex digits>.new" in the same
// directory):
//  - a leftover entry of that name is removed first, so nothing is ever written through a
//    symbolic link planted there;
//  - the temporary file is created with mode 0666 (umask applies) and, when `path` exists
//    (links followed), given its permission bits before any byte is written;
//  - every byte is written (interrupted and partial writes are retried), then fsync, close, and
//    the rename; the directory is synced afterwards on a best-effort basis.
// A symbolic link at `path` is replaced by a regular file; its former target stays as it was.
// Failure returns the system error; the target then keeps its old bytes and "<path>.new" does
// not exist (unless it could not be removed before we started).
[[nodiscard]] std::expected<void, std::error_code> write_atomic(const std::filesystem::path& path,
                                                                std::string_view bytes);

// Calls sink(piece) with every piece of some content in order, and stops when sink returns false.
// The pieces must stay valid until the walk returns: they are gathered before being written.
using PieceWalk = std::function<void(const std::function<bool(std::string_view)>& sink)>;

// write_atomic for content handed over in pieces (the chunks of a text): the same temporary
// file, permission bits, sync, rename and failure handling. Pieces are written straight from
// where they are, up to 1024 per writev: the content is never copied.
[[nodiscard]] std::expected<void, std::error_code> write_atomic_pieces(
    const std::filesystem::path& path, const PieceWalk& walk);

}  // namespace quarn::scrivlet

template <>
struct std::is_error_code_enum<quarn::scrivlet::WriteFailure> : std::true_type {};
template <>
struct std::is_error_code_enum<quarn::scrivlet::ReadFailure> : std::true_type {};
