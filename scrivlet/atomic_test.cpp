#include "scrivlet/atomic.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scrivlet/test_support.hpp"

namespace quarn::scrivlet {
namespace {

using testing::exists_no_follow;
using testing::permission_bits;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

[[nodiscard]] std::filesystem::path temp_of(const std::filesystem::path& path) {
    std::filesystem::path temp = path;
    temp += ".new";
    return temp;
}

TEST(WriteAtomic, ReplacesContentAndLeavesNoTemporary) {
    TempDir dir;
    const auto file = dir / "notes.txt";
    write_bytes(file, "old content that is longer");
    ASSERT_TRUE(write_atomic(file, "new"));
    EXPECT_EQ(read_bytes(file), "new");
    EXPECT_FALSE(exists_no_follow(temp_of(file)));
}

// Pieces of every size from 0 (skipped) to 9 bytes, more than one writev takes: the file holds
// them joined, in order.
TEST(WriteAtomicPieces, WritesThePiecesInOrder) {
    TempDir dir;
    const auto file = dir / "notes.txt";
    write_bytes(file, "old content");
    std::vector<std::string> pieces;
    std::string joined;
    for (int i = 0; i < 3000; ++i) {
        pieces.emplace_back(static_cast<std::size_t>(i % 10), static_cast<char>('a' + i % 26));
        joined += pieces.back();
    }
    ASSERT_TRUE(write_atomic_pieces(file, [&](const auto& sink) {
        for (const std::string& piece : pieces) {
            if (!sink(piece)) return;
        }
    }));
    EXPECT_EQ(read_bytes(file), joined);
    EXPECT_FALSE(exists_no_follow(temp_of(file)));
}

struct ModeCase {
    std::string_view name;
    mode_t umask;
    std::optional<mode_t> existing;  // nothing: a first save
    mode_t expected;
};

constexpr ModeCase mode_cases[] = {
    {"NewFileUnderUmask022", 022, std::nullopt, 0644},
    {"NewFileUnderUmask077", 077, std::nullopt, 0600},
    {"KeepsPrivateFile", 022, 0600, 0600},
    {"KeepsExecutableBits", 077, 0755, 0755},
    {"KeepsReadOnlyFile", 022, 0444, 0444},
};

TEST(WriteAtomic, PermissionBits) {
    for (const ModeCase& c : mode_cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testing::UmaskGuard mask(c.umask);
        const auto file = dir / "f";
        if (c.existing) {
            write_bytes(file, "old");
            std::filesystem::permissions(file, std::filesystem::perms(*c.existing));
        }
        ASSERT_TRUE(write_atomic(file, "new"));
        EXPECT_EQ(read_bytes(file), "new");
        EXPECT_EQ(permission_bits(file), c.expected);
    }
}

TEST(WriteAtomic, SymbolicLinkBecomesRegularFileWithTargetBits) {
    TempDir dir;
    const auto target = dir / "target";
    const auto link = dir / "link";
    write_bytes(target, "target content");
    std::filesystem::permissions(target, std::filesystem::perms(0640));
    std::filesystem::create_symlink(target, link);
    ASSERT_TRUE(write_atomic(link, "new"));
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_bytes(link), "new");
    EXPECT_EQ(permission_bits(link), 0640u);
    EXPECT_EQ(read_bytes(target), "target content");
}

TEST(WriteAtomic, LeftoverTemporaryIsReplaced) {
    TempDir dir;
    const auto file = dir / "f";
    write_bytes(file, "old");
    write_bytes(temp_of(file), "leftover from a crash, longer than the new text");
    ASSERT_TRUE(write_atomic(file, "new"));
    EXPECT_EQ(read_bytes(file), "new");
    EXPECT_FALSE(exists_no_follow(temp_of(file)));
}

// Someone who can write the directory plants "<file>.new" -> a file of the user's: the save
// must not write through the link.
TEST(WriteAtomic, NeverWritesThroughPlantedLink) {
    TempDir dir;
    const auto file = dir / "f";
    const auto victim = dir / "victim";
    write_bytes(file, "old");
    write_bytes(victim, "precious");
    std::filesystem::create_symlink(victim, temp_of(file));
    ASSERT_TRUE(write_atomic(file, "new"));
    EXPECT_EQ(read_bytes(victim), "precious");
    EXPECT_EQ(read_bytes(file), "new");
    EXPECT_FALSE(std::filesystem::is_symlink(file));
}

struct FailureCase {
    std::string_view name;
    std::string_view target;  // relative to the test directory
    int error;
};

// Each set-up below leaves "dir/full" a regular file with "old" and "dir/tree" a directory
// holding "inside".
constexpr FailureCase failure_cases[] = {
    {"ParentIsRegularFile", "full/x", ENOTDIR},
    {"ParentMissing", "missing/x", ENOENT},
    {"TargetIsDirectory", "tree", EISDIR},  // the rename is what fails
};

TEST(WriteAtomic, FailureLeavesEverythingAsItWas) {
    for (const FailureCase& c : failure_cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_bytes(dir / "full", "old");
        std::filesystem::create_directory(dir / "tree");
        write_bytes(dir / "tree" / "inside", "kept");
        const auto target = dir / c.target;
        auto written = write_atomic(target, "new");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), std::error_code(c.error, std::system_category()));
        EXPECT_FALSE(exists_no_follow(temp_of(target)));
        EXPECT_EQ(read_bytes(dir / "full"), "old");
        EXPECT_EQ(read_bytes(dir / "tree" / "inside"), "kept");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  2);
    }
}

// Read-only and full file systems need a mount. Root in a private mount namespace can make
// small tmpfs instances that vanish with the process; elsewhere these tests skip.
class MountedWriteAtomic : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to mount a tmpfs";
        }
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            GTEST_SKIP() << "cannot make a private mount namespace: " << std::strerror(errno);
        }
        if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
            GTEST_SKIP() << "cannot mount tmpfs: " << std::strerror(errno);
        }
        mounted = true;
    }
    void TearDown() override {
        if (mounted) {
            (void)::umount2(dir.path().c_str(), MNT_DETACH);  // the namespace dies with us anyway
        }
    }

    TempDir dir;
    bool mounted = false;
};

TEST_F(MountedWriteAtomic, ReadOnlyDirectoryFailsAndKeepsFile) {
    const auto file = dir / "f";
    write_bytes(file, "old");
    ASSERT_EQ(::mount(nullptr, dir.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    auto written = write_atomic(file, "new");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), std::error_code(EROFS, std::system_category()));
    EXPECT_EQ(read_bytes(file), "old");
    EXPECT_FALSE(exists_no_follow(temp_of(file)));
}

TEST_F(MountedWriteAtomic, FullDiskFailsAndKeepsFile) {
    const auto file = dir / "f";
    write_bytes(file, "old");
    auto written = write_atomic(file, std::string(1 << 20, 'x'));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), std::error_code(ENOSPC, std::system_category()));
    EXPECT_EQ(read_bytes(file), "old");
    EXPECT_FALSE(exists_no_follow(temp_of(file)));
}

// The disk fills in the middle of the pieces: the walk is told to stop, and nothing changes.
TEST_F(MountedWriteAtomic, FullDiskStopsThePiecesAndKeepsFile) {
    const auto file = dir / "f";
    write_bytes(file, "old");
    const std::string piece(4096, 'x');
    int handed = 0;
    auto written = write_atomic_pieces(file, [&](const auto& sink) {
        for (int i = 0; i < 100000; ++i) {
            ++handed;
            if (!sink(piece)) return;
        }
    });
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), std::error_code(ENOSPC, std::system_category()));
    EXPECT_LT(handed, 100000);
    EXPECT_EQ(read_bytes(file), "old");
    EXPECT_FALSE(exists_no_follow(temp_of(file)));
}

TEST(WriteFailure, ZeroWriteHasItsText) {
    EXPECT_EQ(std::error_code(WriteFailure::ZeroWrite).message(), "failed to write whole buffer");
}

struct ReadCase {
    std::string_view name;
    std::string_view path;
    std::error_code error;  // none: reads "content"
};

const ReadCase read_cases[] = {
    {"WholeFile", "f", {}},
    {"Missing", "missing", std::error_code(ENOENT, std::system_category())},
    {"Directory", "tree", ReadFailure::NotRegularFile},
    {"Device", "/dev/null", ReadFailure::NotRegularFile},
};

TEST(ReadFile, ReadsWholeFileOrReportsWhy) {
    TempDir dir;
    write_bytes(dir / "f", "content");
    std::filesystem::create_directory(dir / "tree");
    for (const ReadCase& c : read_cases) {
        SCOPED_TRACE(c.name);
        auto bytes = read_file(dir / c.path);
        if (!c.error) {
            EXPECT_EQ(bytes, "content");
        } else {
            ASSERT_FALSE(bytes);
            EXPECT_EQ(bytes.error(), c.error);
        }
    }
    EXPECT_EQ(std::error_code(ReadFailure::NotRegularFile).message(), "not a regular file");
}

TEST(ReadFile, ReadsPastOneBuffer) {
    TempDir dir;
    std::string big(200'003, 'a');
    big.back() = 'z';
    write_bytes(dir / "big", big);
    EXPECT_EQ(read_file(dir / "big"), big);
}

// More than one block: blocks come in order and are never larger than 4 MiB; false from consume
// ends the reading there.
TEST(ReadBlocks, HandsBlocksInOrderAndStopsWhenAsked) {
    TempDir dir;
    std::string big((std::size_t{9} << 20) + 5, 'a');
    for (std::size_t at = 0; at < big.size(); at += 4093) big[at] = 'z';
    write_bytes(dir / "big", big);
    std::string joined;
    std::size_t largest = 0;
    ASSERT_TRUE(read_blocks(dir / "big", [&](std::string_view block) {
        joined += block;
        largest = std::max(largest, block.size());
        return true;
    }));
    EXPECT_TRUE(joined == big);
    EXPECT_LE(largest, std::size_t{4} << 20);

    int blocks = 0;
    ASSERT_TRUE(read_blocks(dir / "big", [&](std::string_view) { return ++blocks < 2; }));
    EXPECT_EQ(blocks, 2);
}

// Collects what a sink is given, through a small buffer; filled answers false on call number
// `stop_at`, and room throws once `throw_at` calls have been made.
struct Collector {
    std::string bytes;
    std::array<char, 4096> buffer{};
    int calls = 0;
    int stop_at = -1;
    int throw_at = -1;
    BlockSink sink() {
        return {[this](std::size_t want) {
                    if (calls == throw_at) throw std::bad_alloc();
                    return std::span<char>(buffer.data(), std::min(want, buffer.size()));
                },
                [this](std::size_t n) {
                    bytes.append(buffer.data(), n);
                    return ++calls != stop_at;
                }};
    }
};

// Three parts: part i gets the bytes from i/3 of the size to (i + 1)/3, the last one the rest; a
// small file goes to the first alone; a part that stops takes nothing more; what a later part's
// thread throws comes out of the call, after the threads have ended.
TEST(ReadBlocksInParts, CutsTheFileIntoEqualPartsAndEndsThemAll) {
    TempDir dir;
    std::string text(100003, 'a');
    for (std::size_t at = 0; at < text.size(); at += 97) text[at] = 'z';
    write_bytes(dir / "file", text);
    const auto read = [&](std::array<Collector, 3>& parts, std::size_t from,
                          const std::filesystem::path& path) {
        const std::vector<BlockSink> sinks{parts[0].sink(), parts[1].sink(), parts[2].sink()};
        return read_blocks_in_parts(path, sinks, from);
    };
    {
        std::array<Collector, 3> parts;
        auto used = read(parts, 1000, dir / "file");
        ASSERT_TRUE(used);
        EXPECT_EQ(*used, 3u);
        const std::size_t third = text.size() / 3;
        EXPECT_TRUE(parts[0].bytes == text.substr(0, third));
        EXPECT_TRUE(parts[1].bytes == text.substr(third, third));
        EXPECT_TRUE(parts[2].bytes == text.substr(2 * third));
    }
    {
        std::array<Collector, 3> parts;
        auto used = read(parts, text.size() + 1, dir / "file");
        ASSERT_TRUE(used);
        EXPECT_EQ(*used, 1u);
        EXPECT_TRUE(parts[0].bytes == text);
        EXPECT_EQ(parts[1].calls + parts[2].calls, 0);
    }
    for (std::size_t stopping = 0; stopping < 3; ++stopping) {
        SCOPED_TRACE(stopping);
        std::array<Collector, 3> parts;
        parts[stopping].stop_at = 2;
        ASSERT_TRUE(read(parts, 1000, dir / "file"));
        EXPECT_EQ(parts[stopping].calls, 2);
    }
    for (std::size_t throwing : {1, 2}) {
        std::array<Collector, 3> parts;
        parts[throwing].throw_at = 3;
        EXPECT_THROW((void)read(parts, 1000, dir / "file"), std::bad_alloc);
    }
    std::array<Collector, 3> parts;
    const auto refused = read(parts, 0, dir.path());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), make_error_code(ReadFailure::NotRegularFile));
}

}  // namespace
}  // namespace quarn::scrivlet

namespace quarn::scrivlet {
namespace {

// A name with no room left for ".new" still saves, through a short temporary name that does not
// stay behind.
TEST(WriteAtomic, NameTooLongForTheSuffixStillSaves) {
    for (std::size_t length = 251; length <= 255; ++length) {
        SCOPED_TRACE(length);
        testing::TempDir dir;
        const std::filesystem::path path = dir / std::string(length, 'n');
        ASSERT_TRUE(write_atomic(path, "first"));
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        ASSERT_TRUE(write_atomic(path, "second"));
        EXPECT_EQ(testing::read_bytes(path), "second");
        EXPECT_EQ(testing::permission_bits(path), 0640u);
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
            ++entries;
        EXPECT_EQ(entries, 1u);
    }
}

}  // namespace
}  // namespace quarn::scrivlet
