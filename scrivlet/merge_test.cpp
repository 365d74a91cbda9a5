/*
 * Feeds merge_text small three-way cases and expects either exact merged bytes or nothing, so line
 * ends and a missing final newline are checked along with the choice of lines. A separate test
 * passes a side that itself looks like a conflict marker.
 */
#include "scrivlet/merge.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace quarn::scrivlet {
namespace {

struct MergeCase {
    std::string_view name, base, ours, theirs;
    // Nothing stands for a refusal, be it a conflict or invalid UTF-8; the table does not tell the
    // two apart.
    std::optional<std::string_view> merged;
};

const MergeCase merge_cases[] = {
    {"NothingChanged", "a\nb\n", "a\nb\n", "a\nb\n", "a\nb\n"},
    {"OursOnly", "a\nb\nc\n", "A\nb\nc\n", "a\nb\nc\n", "A\nb\nc\n"},
    {"TheirsOnly", "a\nb\nc\n", "a\nb\nc\n", "a\nb\nC\n", "a\nb\nC\n"},
    {"ApartRegionsBothTaken", "a\nb\nc\nd\ne\n", "A\nb\nc\nd\ne\n", "a\nb\nc\nd\nE\n",
     "A\nb\nc\nd\nE\n"},
    {"SameChangeBothSidesOnce", "a\nb\nc\n", "a\nB\nc\n", "a\nB\nc\n", "a\nB\nc\n"},
    {"InsertionAndRemovalApart", "a\nb\nc\nd\ne\n", "a\nnew\nb\nc\nd\ne\n", "a\nb\nc\nd\n",
     "a\nnew\nb\nc\nd\n"},
    {"SameLineDifferently", "a\nb\nc\n", "a\nours\nc\n", "a\ntheirs\nc\n", std::nullopt},
    // Changes on neighbouring lines touch, and touching regions are one region: a conflict.
    {"AdjacentLinesConflict", "a\nb\nc\nd\n", "a\nB\nc\nd\n", "a\nb\nC\nd\n", std::nullopt},
    {"BothAppendDifferently", "a\n", "a\nours\n", "a\ntheirs\n", std::nullopt},
    {"NoFinalNewlineKept", "a\nb\nc", "A\nb\nc", "a\nb\nC", "A\nb\nC"},
    {"CarriageReturnsKept", "a\r\nb\r\nc\r\n", "A\r\nb\r\nc\r\n", "a\r\nb\r\nc\r\n",
     "A\r\nb\r\nc\r\n"},
    {"EmptyBaseDifferentTexts", "", "ours\n", "theirs\n", std::nullopt},
    {"InvalidUtf8Theirs", "a\n", "a\n", "a\n\xFF", std::nullopt},
    {"InvalidUtf8Ours", "a\n", "\xC3\n", "a\n", std::nullopt},
};

TEST(MergeText, TakesEachSidesChangesAndRefusesConflicts) {
    for (const MergeCase& c : merge_cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> merged = merge_text(c.base, c.ours, c.theirs);
        if (c.merged) {
            ASSERT_TRUE(merged);
            EXPECT_EQ(*merged, *c.merged);
        } else {
            EXPECT_EQ(merged, std::nullopt);
        }
    }
}

TEST(MergeText, NeverWritesConflictMarkers) {
    // Both sides rewrite the only line differently, so the answer is nothing rather than a text
    // with both versions.
    const std::optional<std::string> merged = merge_text("x\n", "<<<<<<< y\n", "z\n");
    EXPECT_EQ(merged, std::nullopt);
}

}  // namespace
}  // namespace quarn::scrivlet
