/*
 * Checks the choice of cache root, the hash, the backup paths built from both, and the rotation of
 * real files. The path tests run on fixed environments, so their expected results do not depend on
 * the variables of the process running them. The rotation tests keep both the file and its cache
 * inside one temporary directory.
 */
#include "scrivlet/backups.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "scrivlet/test_support.hpp"

namespace quarn::scrivlet {
namespace {

using testing::fixed_environment;

struct RootCase {
    std::string_view name;
    std::map<std::string, std::string> variables;
    std::optional<std::filesystem::path> account_home;
    std::string_view expected;
};

// Each row takes away or spoils the source that would have won before it, so the rows walk down
// the fallbacks in order. A relative or empty XDG_CACHE_HOME is passed over, not joined to
// anything.
const RootCase root_cases[] = {
    {"AbsoluteXdgWins", {{"XDG_CACHE_HOME", "/x/cache"}, {"HOME", "/h"}}, "/pw", "/x/cache"},
    {"RelativeXdgFallsToHome", {{"XDG_CACHE_HOME", "rel/cache"}, {"HOME", "/h"}}, {}, "/h/.cache"},
    {"EmptyXdgFallsToHome", {{"XDG_CACHE_HOME", ""}, {"HOME", "/h"}}, {}, "/h/.cache"},
    {"EmptyHomeUsesPasswordDatabase", {{"HOME", ""}}, "/pw", "/pw/.cache"},
    {"NoHomeAnywhereUsesTmpdir", {{"TMPDIR", "/scratch"}}, {}, "/scratch"},
    {"NothingAtAllUsesSlashTmp", {{"TMPDIR", ""}}, {}, "/tmp"},
};

TEST(CacheRoot, FollowsFallbacks) {
    for (const RootCase& c : root_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cache_root(fixed_environment(c.variables, c.account_home)).native(), c.expected);
    }
}

TEST(Fnv1a64, MatchesPublishedVectors) {
    EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8ULL);
}

struct BackupPathCase {
    std::string_view name, path;
    unsigned n;
    std::string_view expected;
};

// The first four rows spell two generations of one file in different ways and must share a
// directory, which holds only if the path is normalised before it is hashed. The root has no final
// name, so its backup is called by the number alone.
constexpr BackupPathCase backup_path_cases[] = {
    {"Plain", "/home/u/notes.txt", 1, "/c/scrivlet/696aa40a9865e2b5/notes.txt.1"},
    {"DotComponent", "/home/./u/notes.txt", 1, "/c/scrivlet/696aa40a9865e2b5/notes.txt.1"},
    {"NameThenDotDot", "/home/x/../u/notes.txt", 2, "/c/scrivlet/696aa40a9865e2b5/notes.txt.2"},
    {"DoubledSlash", "/home//u/notes.txt", 1, "/c/scrivlet/696aa40a9865e2b5/notes.txt.1"},
    {"NoFinalComponent", "/", 3, "/c/scrivlet/af63a24c860189fe/3"},
};

TEST(BackupPath, HashesNormalisedAbsolutePath) {
    const Environment environment = fixed_environment({{"XDG_CACHE_HOME", "/c"}});
    for (const BackupPathCase& c : backup_path_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(backup_path(c.path, c.n, environment).native(), c.expected);
    }
}

TEST(BackupPath, RelativeAndAbsoluteShareDirectory) {
    const Environment environment = fixed_environment({{"XDG_CACHE_HOME", "/c"}});
    EXPECT_EQ(backup_path("notes.txt", 1, environment),
              backup_path(std::filesystem::current_path() / "notes.txt", 1, environment));
}

// The byte 0xFF cannot occur in UTF-8. The backup's name carries EF BF BD in its place, the
// encoding of U+FFFD.
TEST(BackupPath, InvalidNameIsReplaced) {
    const Environment environment = fixed_environment({{"XDG_CACHE_HOME", "/c"}});
    EXPECT_EQ(backup_path("/d/b\xFF", 2, environment).filename().native(), "b\xEF\xBF\xBD.2");
}

// environment and file are initialised from dir, so dir must stay declared before them. Each test
// gets a fresh fixture, so no cache directory exists when it starts.
class RotateBackups : public ::testing::Test {
protected:
    testing::TempDir dir;
    Environment environment = fixed_environment({{"XDG_CACHE_HOME", dir / "cache"}});
    std::filesystem::path file = dir / "notes.txt";
};

TEST_F(RotateBackups, CopiesFileWithItsBitsAndReplacesGenerationOne) {
    testing::write_bytes(file, "first");
    std::filesystem::permissions(file, std::filesystem::perms(0640));
    rotate_backups(file, 1, environment);
    const std::filesystem::path one = backup_path(file, 1, environment);
    EXPECT_EQ(testing::read_bytes(one), "first");
    EXPECT_EQ(testing::permission_bits(one), 0640u);

    testing::write_bytes(file, "second");
    rotate_backups(file, 1, environment);
    EXPECT_EQ(testing::read_bytes(one), "second");
    EXPECT_FALSE(testing::exists_no_follow(backup_path(file, 2, environment)));
}

// The first rotation has nothing to rename and only copies "first" to 1. The second finds no 2 to
// move to 3, moves 1 to 2 and copies "second" to 1, so 3 does not exist yet.
TEST_F(RotateBackups, ShiftsOlderGenerations) {
    testing::write_bytes(file, "first");
    rotate_backups(file, 3, environment);
    testing::write_bytes(file, "second");
    rotate_backups(file, 3, environment);
    EXPECT_EQ(testing::read_bytes(backup_path(file, 1, environment)), "second");
    EXPECT_EQ(testing::read_bytes(backup_path(file, 2, environment)), "first");
    EXPECT_FALSE(testing::exists_no_follow(backup_path(file, 3, environment)));
}

// Both early returns come before the backup directory is created, so even the cache root must be
// absent afterwards.
TEST_F(RotateBackups, NothingForNewFileOrZeroCount) {
    rotate_backups(file, 1, environment);
    EXPECT_FALSE(testing::exists_no_follow(dir / "cache"));
    testing::write_bytes(file, "x");
    rotate_backups(file, 0, environment);
    EXPECT_FALSE(testing::exists_no_follow(dir / "cache"));
}

// With a regular file as the cache root, creating the directory, renaming and copying all fail.
// The errors go into an error_code that is dropped, so nothing is thrown and both files keep their
// content.
TEST_F(RotateBackups, UnusableCacheIsSilent) {
    testing::write_bytes(dir / "cache", "a file where a directory should be");
    testing::write_bytes(file, "x");
    rotate_backups(file, 2, environment);
    EXPECT_EQ(testing::read_bytes(dir / "cache"), "a file where a directory should be");
    EXPECT_EQ(testing::read_bytes(file), "x");
}

}  // namespace
}  // namespace quarn::scrivlet
