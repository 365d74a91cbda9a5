/*
 * Runs the open, save and merge paths of a text document against real files in a temporary
 * directory. The fixture supplies the directory and the environment, and each test writes its own
 * input files first. Opening and saving return variants, so the tests check which alternative came
 * back, then its message or the document's path, content and modified state. The merge test works
 * on the document directly: it opens a file, edits the buffer, rewrites the file and then merges.
 */
#include "core/files.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "testing/temp_dir.hpp"

namespace quarn::core::files {

// These printers must stay in the namespace of the outcome types: GoogleTest finds them by
// argument-dependent lookup, which would not see them inside the unnamed namespace below.
void PrintTo(const Saved&, std::ostream* out) { *out << "Saved"; }
void PrintTo(const Cancelled&, std::ostream* out) { *out << "Cancelled"; }
void PrintTo(const Failed& failed, std::ostream* out) {
    *out << "Failed(" << failed.message << ")";
}

namespace {

namespace fs = std::filesystem;

// A fresh directory per test; backups of overwritten files land inside it, never in the user's
// cache.
class FilesTest : public ::testing::Test {
protected:
    // A read without a value gives the same empty string as an empty file, so compare the result
    // only with non-empty text.
    static std::string read(const fs::path& path) {
        return quarn::testing::read_bytes(path).value_or("");
    }
    // Declared first because members initialise in order: dir_ refers into it and environment_
    // builds the cache path from it.
    quarn::testing::TempDir temp_;
    const fs::path& dir_ = temp_.path();
    const scrivlet::Environment environment_ =
        scrivlet::fixed_environment({{"XDG_CACHE_HOME", (temp_ / "cache").native()}});
};

TEST_F(FilesTest, OpenPathGivesTheDocumentBoundToThePathAsPassed) {
    // The mixed content has a CRLF that must come back byte for byte, not as a bare line feed.
    quarn::testing::write_bytes(dir_ / "a.txt", "one\r\ntwo");
    OpenOutcome outcome = open_path(dir_ / "a.txt", environment_);
    // Opened has no equality operator, so an OpenOutcome cannot be compared whole as a SaveOutcome
    // can; the alternative is taken out instead.
    Opened* opened = std::get_if<Opened>(&outcome);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(PlainText::serialise(opened->document.content()), "one\r\ntwo");
    EXPECT_EQ(opened->document.path(), dir_ / "a.txt");
    EXPECT_FALSE(opened->document.modified());
}

// The file is read in 4 MiB blocks, and a large one in parts at once: a character cut by a block
// edge or between parts loads whole, and an invalid byte in any part or at a cut still rejects
// the whole file.
TEST_F(FilesTest, OpenPathChecksTheWholeFileAcrossReadBlocks) {
    constexpr std::size_t block = std::size_t{4} << 20;
    constexpr std::size_t size = scrivlet::read_in_parts_from + 1000;
    const std::size_t parts = scrivlet::parts_to_read_in();
    const std::size_t first = size / parts;
    // Dividing before multiplying keeps this cut a whole multiple of the first. With 1003 bytes in
    // 4 parts the cuts are at 250 and 750, and the last part takes the 3 left over.
    const std::size_t last = size / parts * (parts - 1);
    struct Case {
        std::string_view name;
        std::size_t at;  // where the sequence starts
        std::string_view inserted;
        bool opens;
    };
    // At block - 1 the two bytes of U+00E9 land at 4194303 and 4194304, one on each side of the
    // edge; four bytes at block - 4 end exactly on it. A lone 0x80 at the first cut follows an
    // ASCII byte, so a part may not skip it as the tail of its neighbour's character. 0xC0 0xAF is
    // an overlong form, which strict UTF-8 forbids.
    const Case cases[] = {
        {"TwoBytesAcrossTheEdge", block - 1, "\u00E9", true},
        {"FourBytesAcrossTheEdge", block - 2, "\U0001F600", true},
        {"FourBytesAtTheEdge", block - 4, "\U0001F600", true},
        {"InvalidByteAfterTheFirstBlock", block + 100, "\xFF", false},
        {"TruncatedAtTheEdge", block - 1, "\xE4\xB8", false},
        {"TwoBytesAcrossTheFirstCut", first - 1, "\u00E9", true},
        {"FourBytesAcrossTheFirstCut", first - 3, "\U0001F600", true},
        {"FourBytesFromTheFirstCut", first, "\U0001F600", true},
        {"InvalidByteAtTheFirstCut", first, "\x80", false},
        {"TruncatedAtTheFirstCut", first - 2, "\xF0\x9F", false},
        {"FourBytesAcrossTheLastCut", last - 2, "\U0001F600", true},
        {"TruncatedAtTheLastCut", last - 1, "\xF0\x9F", false},
        {"InvalidByteInTheLastPart", size - 10, "\xC0\xAF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes(size, 'a');
        for (std::size_t at = 80; at < bytes.size(); at += 81) bytes[at] = '\n';
        // Replaces as many bytes as it inserts, so the size and the computed cuts still hold. It
        // runs after the line feeds are placed, so none can split the sequence.
        bytes.replace(c.at, c.inserted.size(), c.inserted);
        quarn::testing::write_bytes(dir_ / "big.txt", bytes);
        OpenOutcome outcome = open_path(dir_ / "big.txt", environment_);
        if (!c.opens) {
            ASSERT_TRUE(std::holds_alternative<Failed>(outcome));
            EXPECT_EQ(std::get<Failed>(outcome).message,
                      "failed to open " + (dir_ / "big.txt").string() + ": could not parse file");
            continue;
        }
        Opened* opened = std::get_if<Opened>(&outcome);
        ASSERT_NE(opened, nullptr);
        const linecraft::TextLine& text = opened->document.content().text;
        // Compared inside EXPECT_TRUE so that a mismatch does not print both whole texts.
        EXPECT_TRUE(PlainText::serialise(opened->document.content()) == bytes);
        EXPECT_EQ(text.check_invariants(), std::nullopt);
        // What was read is the disk snapshot: the same text, not a copy of it.
        EXPECT_EQ(opened->document.disk_text().text.revision(), text.revision());
    }
}

TEST_F(FilesTest, OpenPathFailuresNameThePathAndTheReason) {
    quarn::testing::write_bytes(dir_ / "bad.txt", "ok\xff");
    struct Case {
        std::string_view name;
        fs::path path;
        std::string reason;
    };
    // Each case fails for a different reason; the directory exists, yet is told apart from a path
    // that cannot be read.
    const Case cases[] = {
        {"Missing", dir_ / "missing.txt", "could not read file"},
        {"Directory", dir_, "not a regular file"},
        {"InvalidUtf8", dir_ / "bad.txt", "could not parse file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenOutcome outcome = open_path(c.path, environment_);
        ASSERT_TRUE(std::holds_alternative<Failed>(outcome));
        EXPECT_EQ(std::get<Failed>(outcome).message,
                  "failed to open " + c.path.string() + ": " + c.reason);
    }
}

TEST_F(FilesTest, SaveToWritesAndRebindsTheDocument) {
    // Built from content rather than opened, so the path checked below can only come from save_to.
    TextDocument document(PlainText{.text = linecraft::TextLine::from_string("héllo\n")},
                          environment_);
    document.mark_pending();
    const fs::path target = dir_ / "new.txt";
    EXPECT_EQ(save_to(document, target), SaveOutcome{Saved{}});
    EXPECT_EQ(read(target), "héllo\n");
    EXPECT_EQ(document.path(), target);
    EXPECT_FALSE(document.modified());
}

TEST_F(FilesTest, SaveToFailureKeepsTheOldPathAndTheModifiedState) {
    quarn::testing::write_bytes(dir_ / "file", "x");
    TextDocument document(PlainText{.text = linecraft::TextLine::from_string("text")},
                          environment_);
    document.attach_path(dir_ / "old.txt");
    document.mark_pending();
    // The parent of the target is a regular file, so the write fails whatever the user's
    // permissions are.
    const SaveOutcome outcome = save_to(document, dir_ / "file" / "child.txt");
    EXPECT_EQ(outcome, SaveOutcome{Failed{"failed to save: could not write file"}});
    EXPECT_EQ(document.path(), dir_ / "old.txt");
    EXPECT_TRUE(document.modified());
    // Neither attaching the path nor the failed save may create a file at the old path.
    EXPECT_FALSE(fs::exists(dir_ / "old.txt"));
}

// The merge answer of the changed-on-disk question: the disk's bytes merged into the buffer with
// the text last read as the ancestor.
TEST_F(FilesTest, MergeDiskCombinesApartChangesAndRefusesConflicts) {
    const fs::path file = dir_ / "a.txt";
    struct Case {
        std::string_view name, ours, theirs;
        std::optional<std::string_view> merged;
    };
    const Case cases[] = {
        {"Apart", "A\nb\nc\nd\n", "a\nb\nc\nD\n", "A\nb\nc\nD\n"},
        {"SameLine", "A\nb\nc\nd\n", "X\nb\nc\nd\n", std::nullopt},
        {"TheirsInvalidUtf8", "A\nb\nc\nd\n", "a\nb\nc\n\xFF\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the ancestor on every round, since the round before left other bytes in the
        // file; opening it then records that text as the last read.
        quarn::testing::write_bytes(file, "a\nb\nc\nd\n");
        auto opened = TextDocument::open(file, environment_);
        ASSERT_TRUE(opened);
        TextDocument& document = *opened;
        document.content().text = linecraft::TextLine::from_string(std::string(c.ours));
        document.mark_pending();
        document.commit();
        quarn::testing::write_bytes(file, c.theirs);

        EXPECT_EQ(document.merge_disk(), c.merged.has_value());
        // A refused merge must leave the buffer exactly as edited.
        EXPECT_EQ(PlainText::serialise(document.content()), c.merged.value_or(c.ours));
        EXPECT_TRUE(document.modified());
        // Even a successful merge keeps the snapshot at the ancestor rather than moving it to the
        // disk's new text.
        EXPECT_EQ(PlainText::serialise(document.disk_text()), "a\nb\nc\nd\n");
        if (c.merged) {
            ASSERT_TRUE(document.save());
            EXPECT_EQ(read(file), *c.merged);
        }
    }
}

}  // namespace
}  // namespace quarn::core::files
