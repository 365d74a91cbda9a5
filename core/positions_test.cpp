/*
 * Runs remember and recall on real files in a temporary directory, with symbolic links, names
 * holding spaces and broken entries written by hand, and checks both the bytes stored and the
 * positions read back.
 */
#include "core/positions.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace quarn::core::positions {
namespace {

using linecraft::TextLine;
using quarn::testing::read_bytes;
using quarn::testing::TempDir;
using quarn::testing::write_bytes;

TEST(Positions, RemembersTheLastFileThroughLinksAndSpaces) {
    TempDir dir;
    // The directories "state" and "quarn" do not exist yet, so the first remember has to create
    // them.
    const auto state = file(dir / "state" / "quarn");
    ASSERT_TRUE(state);
    const std::filesystem::path notes = dir / "my notes.txt";
    write_bytes(notes, "text");
    std::filesystem::create_symlink(notes, dir / "link to notes");

    // The entry is made through the link but holds the target's path, which is why the direct name
    // and the "." spelling both find it.
    ASSERT_TRUE(remember(state, dir / "link to notes", {9, 4}));
    const std::string canonical = std::filesystem::canonical(notes).native();
    EXPECT_EQ(read_bytes(*state), "9 4 " + canonical + "\n");
    EXPECT_EQ(recall(state, notes), (LineColumn{9, 4}));
    EXPECT_EQ(recall(state, dir / "." / "link to notes"), (LineColumn{9, 4}));

    write_bytes(dir / "other", "");
    ASSERT_TRUE(remember(state, dir / "other", {1, 2}));
    EXPECT_EQ(recall(state, notes), std::nullopt);  // only the last one is kept
    EXPECT_EQ(recall(state, dir / "other"), (LineColumn{1, 2}));

    // A path that does not exist (never saved) is kept as given.
    ASSERT_TRUE(remember(state, dir / "unsaved", {0, 0}));
    // Resolving a missing file fails in both calls, so both fall back to the same given path.
    EXPECT_EQ(recall(state, dir / "unsaved"), (LineColumn{0, 0}));
}

TEST(Positions, MalformedEntriesRecallNothing) {
    TempDir dir;
    const std::filesystem::path state = dir / "position";
    const std::string path = (dir / "f").native();
    write_bytes(dir / "f", "");
    struct Case {
        const char* name;
        std::string entry;
        std::optional<LineColumn> expected;
    };
    // One '+' is accepted, while a '-' or a sign alone is not, and the twenty nines exceed the
    // 64-bit maximum 18446744073709551615. "Binary" passes its length of 6 because the string
    // holds a zero byte, which would otherwise end it early.
    const Case cases[] = {
        {"Plain", "3 5 " + path + "\n", LineColumn{3, 5}},
        {"PlusSigns", "+3 +5 " + path + " \r\n\t", LineColumn{3, 5}},
        {"Negative", "-3 5 " + path, std::nullopt},
        {"LoneSign", "+ 5 " + path, std::nullopt},
        {"TooBig", "99999999999999999999 5 " + path, std::nullopt},
        {"NoPath", "3 5 ", std::nullopt},
        {"TwoPieces", "3 " + path, std::nullopt},
        {"OtherFile", "3 5 " + path + "x", std::nullopt},
        {"Binary", std::string("3 5 \0\xFF", 6), std::nullopt},
        {"Empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(state, c.entry);
        EXPECT_EQ(recall(state, dir / "f"), c.expected);
    }
    std::filesystem::remove(state);
    // A directory in the file's place can neither be read as a regular file nor opened for
    // writing, so both calls fail.
    std::filesystem::create_directory(state);
    EXPECT_EQ(recall(state, dir / "f"), std::nullopt);
    EXPECT_FALSE(remember(state, dir / "f", {1, 1}));
    auto nowhere = remember(std::nullopt, dir / "f", {1, 1});
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(describe(nowhere.error()), "no state directory");
    EXPECT_EQ(recall(std::nullopt, dir / "f"), std::nullopt);
}

}  // namespace
}  // namespace quarn::core::positions
