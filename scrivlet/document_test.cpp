/*
 * Drives Document<Note> against real files in a temporary directory, from opening and saving
 * through reloading to polling for changes made behind its back. DocumentTest supplies the
 * directory, an environment that sends backups into it, and helpers that open a file and type into
 * a document. PollTest builds on it with a file already on disk and a watcher whose flag the tests
 * raise by hand. Most cases follow one path: put bytes on disk, open or attach, edit, act, then
 * check both the file's bytes and the document's state, because a failed operation has to leave
 * both as they were.
 */
#include "scrivlet/document.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "scrivlet/test_support.hpp"

namespace quarn::scrivlet {
namespace {

using testing::Note;
using testing::read_bytes;
using testing::write_bytes;

// GoogleTest constructs a new fixture object for each test, so each one starts with its own
// directory and shares no files or backups with another.
class DocumentTest : public ::testing::Test {
protected:
    // Points the cache inside the temporary directory, so backups land there and not in the home
    // of whoever runs the tests. Separate calls give equal settings, which is why
    // backup_path(file, 1, environment()) in a test finds the backup written by a document that
    // holds its own Environment.
    [[nodiscard]] Environment environment() const {
        return testing::fixed_environment({{"XDG_CACHE_HOME", dir / "cache"}});
    }
    // Uses EXPECT because the ASSERT macros return void and cannot stand in a function that
    // returns a value. After a failed open the caller gets an empty untitled document, so the test
    // goes on and reports its own failures instead of dereferencing an error.
    [[nodiscard]] Document<Note> open_ok(const std::filesystem::path& path) const {
        auto opened = Document<Note>::open(path, environment());
        EXPECT_TRUE(opened) << path;
        return opened ? std::move(*opened) : Document<Note>(Note{}, environment());
    }
    // Keeps the contract of content(): whoever changes it also calls mark_pending. Without that
    // call commit() would return early, the new text would get no snapshot and modified() would
    // not notice it.
    void edit(Document<Note>& document, std::string text) const {
        document.content().text = std::move(text);
        document.mark_pending();
    }

    testing::TempDir dir;
    // Declared after dir because its initialiser uses dir, and members are initialised in
    // declaration order. This is a path and nothing more: no file exists there until a test writes
    // one.
    std::filesystem::path file = dir / "notes.txt";
};

TEST_F(DocumentTest, OpenKeepsBytesExactlyAndIsClean) {
    const std::string bytes = "\xEF\xBB\xBFline one\r\nline two";  // BOM, CRLF, no final LF
    write_bytes(file, bytes);
    Document<Note> document = open_ok(file);
    EXPECT_EQ(document.content().text, bytes);
    EXPECT_EQ(document.disk_text().text, bytes);
    EXPECT_EQ(document.path(), file);
    EXPECT_FALSE(document.modified());
    EXPECT_EQ(document.history().snapshots().size(), 1u);
    EXPECT_EQ(document.backup_count(), 1u);

    // Two edits without a commit between them, the second restoring the original bytes. The
    // document is pending yet equal to its snapshot, and saving must still put back the BOM, the
    // CRLF and the missing final newline exactly.
    edit(document, bytes + "!");
    edit(document, bytes);
    ASSERT_TRUE(document.save());
    EXPECT_EQ(read_bytes(file), bytes);
}

struct OpenFailureCase {
    std::string_view name;
    std::string_view file;  // what sits at notes.txt; "" for nothing, "/" a directory, "|" a FIFO
    OpenErrorKind kind;
    std::string_view text;
};

constexpr OpenFailureCase open_failure_cases[] = {
    {"Missing", "", OpenErrorKind::Read, "could not read file"},
    {"Directory", "/", OpenErrorKind::NotRegular, "not a regular file"},
    // Opening a FIFO nobody writes to must not block, and it is never read.
    {"Fifo", "|", OpenErrorKind::NotRegular, "not a regular file"},
    {"OneInvalidByte", "good text\n\xFF and more", OpenErrorKind::Parse, "could not parse file"},
    {"TruncatedSequenceAtEnd", "caf\xC3", OpenErrorKind::Parse, "could not parse file"},
};

TEST_F(DocumentTest, OpenFailuresLeaveFileAlone) {
    for (const OpenFailureCase& c : open_failure_cases) {
        SCOPED_TRACE(c.name);
        // A directory per case, since the cases leave a directory, a FIFO or a file under the same
        // name and would collide in a shared one.
        testing::TempDir here;
        const auto path = here / "notes.txt";
        if (c.file == "/") {
            std::filesystem::create_directory(path);
        } else if (c.file == "|") {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else if (!c.file.empty()) {
            write_bytes(path, c.file);
        }
        auto opened = Document<Note>::open(path, environment());
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind, c.kind);
        EXPECT_EQ(describe(opened.error()), c.text);
        // The format's own error is present for Parse alone; the other kinds in this table carry a
        // system error instead.
        EXPECT_EQ(opened.error().parse.has_value(), c.kind == OpenErrorKind::Parse);
        // Longer than one character means real file content. This skips the markers "/" and "|" as
        // well as the empty string; opening the FIFO for a plain read here would block, as it has
        // no writer.
        if (c.file.size() > 1) {
            EXPECT_EQ(read_bytes(path), c.file);
        }
    }
}

TEST_F(DocumentTest, DevicesAreNeverRead) {
    // /dev/zero has no end, so a loader fed from it would grow until memory ran out. The expected
    // NotRegular shows that the refusal comes from the kind of file and not from such a failure.
    auto opened = Document<Note>::open("/dev/zero", environment());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, OpenErrorKind::NotRegular);
}

// A loader that runs out of memory, as one reading a file larger than memory would.
struct Huge : Note {
    // Hides the loader inherited from Note. It has no room, filled or continuing, so read_and_load
    // takes its plain branch and hands blocks to append.
    class Loader {
    public:
        explicit Loader(const std::filesystem::path&) {}
        // The exception leaves through read_blocks and is caught in read_and_load, which turns it
        // into TooLarge.
        [[nodiscard]] bool append(std::string_view) { throw std::bad_alloc(); }
        // Needed for read_and_load to compile, though this test does not reach it: append has
        // thrown by then.
        [[nodiscard]] std::expected<Huge, testing::NoteLoadError> finish() && { return Huge{}; }
    };
    // merge_disk keeps the result in a std::optional of its own content type, so the return type
    // has to name Huge. An empty optional stands for a merge that did not succeed.
    [[nodiscard]] static std::optional<Huge> merge(std::string_view, std::string_view,
                                                   std::string_view, const std::filesystem::path&) {
        return std::nullopt;
    }
};

TEST_F(DocumentTest, RunningOutOfMemoryIsAFailedOpen) {
    write_bytes(file, "more than fits");
    auto opened = Document<Huge>::open(file, environment());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, OpenErrorKind::TooLarge);
    EXPECT_EQ(describe(opened.error()), "file too large for memory");
}

// The empty stand-in for a file that could not be opened never replaces that file.
TEST_F(DocumentTest, UnreadFileIsNeverWrittenOver) {
    // 0xE9 opens a three-byte sequence in UTF-8, and nothing follows it here, so the text is not
    // valid UTF-8.
    const std::string latin1 = "caf\xE9";
    write_bytes(file, latin1);
    Document<Note> document(Note{}, environment());
    document.attach_unread_path(file);
    edit(document, "x");
    // Tried twice because a refusal must not use up the guard: would_overwrite_unread drops it
    // when the file is gone, not when it has refused once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto saved = document.save();
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().kind, SaveErrorKind::Unread);
    }
    // Through another name for the same file too.
    ASSERT_FALSE(document.save_as(dir / "." / "notes.txt"));
    EXPECT_EQ(read_bytes(file), latin1);
    // The guard is checked before rotate_backups, so a refused save leaves no backup either.
    EXPECT_FALSE(std::filesystem::exists(backup_path(file, 1, environment())));
    EXPECT_TRUE(document.modified());

    // Save as elsewhere works and binds there; the unread file stays protected.
    ASSERT_TRUE(document.save_as(dir / "copy.txt"));
    EXPECT_EQ(read_bytes(dir / "copy.txt"), "x");
    // save_as changed path_ but not unread_, so the guard still holds although the document is now
    // bound to copy.txt.
    EXPECT_FALSE(document.save_as(file));

    // Once the file is gone, there is nothing to protect.
    std::filesystem::remove(file);
    // The guard looks at the disk on each write. It finds no file, resets unread_ and lets the
    // write through, which is why unread_path() is empty below.
    ASSERT_TRUE(document.save_as(file));
    EXPECT_EQ(read_bytes(file), "x");
    EXPECT_FALSE(document.unread_path());
}

TEST_F(DocumentTest, ReloadThatReadsTheUnreadFileEndsTheGuard) {
    write_bytes(file, "caf\xE9");
    Document<Note> document(Note{}, environment());
    document.attach_unread_path(file);
    // The bytes still do not load, so reload returns before it reaches the line that clears
    // unread_.
    ASSERT_FALSE(document.reload());
    EXPECT_TRUE(document.unread_path());
    write_bytes(file, "fixed");
    ASSERT_TRUE(document.reload());
    EXPECT_FALSE(document.unread_path());
    edit(document, "fixed and edited");
    ASSERT_TRUE(document.save());
    EXPECT_EQ(read_bytes(file), "fixed and edited");
}

TEST_F(DocumentTest, SaveWritesBacksUpAndRecords) {
    write_bytes(file, "before");
    Document<Note> document = open_ok(file);
    edit(document, "after");
    ASSERT_TRUE(document.modified());
    ASSERT_TRUE(document.save());
    EXPECT_EQ(read_bytes(file), "after");
    EXPECT_EQ(read_bytes(backup_path(file, 1, environment())), "before");
    EXPECT_EQ(document.disk_text().text, "after");
    EXPECT_FALSE(document.modified());
    // Opening made snapshot 0. The commit inside write_to adds "after" as snapshot 1, and
    // mark_saved then records that index.
    EXPECT_EQ(document.history().saved(), 1u);
}

TEST_F(DocumentTest, SavingCleanDocumentWritesAgain) {
    write_bytes(file, "mine");
    Document<Note> document = open_ok(file);
    write_bytes(file, "changed behind our back");
    // save() does not compare the file with disk_text first, so the outside change is replaced. It
    // survives as backup 1, checked below.
    ASSERT_TRUE(document.save());
    EXPECT_EQ(read_bytes(file), "mine");
    EXPECT_EQ(read_bytes(backup_path(file, 1, environment())), "changed behind our back");
}

TEST_F(DocumentTest, SaveWithoutPathTouchesNothing) {
    Document<Note> document(Note{"text"}, environment());
    edit(document, "edited");
    auto saved = document.save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, SaveErrorKind::NoPath);
    EXPECT_EQ(describe(saved.error()), "document has no path");
    // NoPath is returned before write_to is entered, so the edit is not even committed.
    EXPECT_TRUE(document.pending());
    EXPECT_EQ(document.disk_text().text, "text");
}

TEST_F(DocumentTest, FailedSaveAsKeepsPathAndModifiedState) {
    write_bytes(file, "old");
    Document<Note> document = open_ok(file);
    edit(document, "new");
    // The parent directory does not exist, so the write itself fails. write_to returns before
    // updating disk_text or committing, and save_as assigns path_ after a successful write, so the
    // checks below find the old state whole.
    auto saved = document.save_as(dir / "missing" / "other.txt");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, SaveErrorKind::Write);
    // Equality of error codes covers the category as well as the value: ENOENT in generic_category
    // would not match.
    EXPECT_EQ(saved.error().system, std::error_code(ENOENT, std::system_category()));
    EXPECT_EQ(describe(saved.error()), "could not write file");
    EXPECT_EQ(document.path(), file);
    EXPECT_TRUE(document.modified());
    EXPECT_TRUE(document.pending());
    EXPECT_EQ(document.disk_text().text, "old");
    EXPECT_EQ(document.history().snapshots().size(), 1u);
}

TEST_F(DocumentTest, SaveAsMovesPathAndBacksUpReplacedFile) {
    write_bytes(file, "mine");
    write_bytes(dir / "other.txt", "theirs");
    Document<Note> document = open_ok(file);
    ASSERT_TRUE(document.save_as(dir / "other.txt"));
    EXPECT_EQ(document.path(), dir / "other.txt");
    EXPECT_EQ(read_bytes(dir / "other.txt"), "mine");
    // Backups follow the file being replaced, not the path the document had before: "theirs" is
    // kept under other.txt.
    EXPECT_EQ(read_bytes(backup_path(dir / "other.txt", 1, environment())), "theirs");
    EXPECT_FALSE(document.modified());
}

TEST_F(DocumentTest, FirstSaveOfAttachedPathCreatesFileWithoutBackup) {
    Document<Note> document(Note{}, environment());
    document.attach_path(file);
    edit(document, "fresh");
    ASSERT_TRUE(document.save());
    EXPECT_EQ(read_bytes(file), "fresh");
    // With no earlier file to keep, not even the cache directory is created.
    EXPECT_FALSE(testing::exists_no_follow(dir / "cache"));
}

TEST_F(DocumentTest, UnwritableBackupNeverStopsSave) {
    // A regular file where the cache directory should be, so no backup directory can be made
    // beneath it. write_to goes on regardless of how the rotation went.
    write_bytes(dir / "cache", "not a directory");
    write_bytes(file, "old");
    Document<Note> document = open_ok(file);
    edit(document, "new");
    ASSERT_TRUE(document.save());
    EXPECT_EQ(read_bytes(file), "new");
}

struct TitleCase {
    std::string_view name;
    std::optional<std::string_view> path;
    bool modified;
    std::string_view expected;
};

// "b\xFF" shows that an invalid byte becomes U+FFFD, and "dir/" that a path with an empty final
// component is named like no path at all.
const TitleCase title_cases[] = {
    {"CleanUntitled", std::nullopt, false, "Untitled \u2014 quarn"},
    {"ModifiedWithPath", "/home/u/notes.txt", true, "*notes.txt \u2014 quarn"},
    {"InvalidUtf8Name", "dir/b\xFF", false, "b\uFFFD \u2014 quarn"},
    {"NoFinalComponent", "dir/", true, "*Untitled \u2014 quarn"},
};

TEST(DocumentTitle, MarksModifiedAndNamesFile) {
    for (const TitleCase& c : title_cases) {
        SCOPED_TRACE(c.name);
        Document<Note> document(Note{}, testing::fixed_environment({}));
        if (c.path) {
            document.attach_path(*c.path);
        }
        if (c.modified) {
            document.content().text = "edit";
            document.mark_pending();
        }
        EXPECT_EQ(document.title("quarn"), c.expected);
    }
}

TEST(DialogDirectory, ParentOrCurrentDirectory) {
    EXPECT_EQ(dialog_directory_of(std::filesystem::path("/a/b.txt")), "/a");
    EXPECT_EQ(dialog_directory_of(std::filesystem::path("b.txt")), "");
    EXPECT_EQ(dialog_directory_of(std::nullopt), std::filesystem::current_path());
    // The parent of "/" is "/" itself by the standard library's rule, so this result comes from
    // dialog_directory_of treating a bare root like a missing path.
    EXPECT_EQ(dialog_directory_of(std::filesystem::path("/")), std::filesystem::current_path());
}

TEST_F(DocumentTest, ReloadAdoptsDiskAndDropsHistory) {
    write_bytes(file, "one");
    Document<Note> document = open_ok(file);
    edit(document, "two");
    // A caret away from 0 shows that reload takes the whole loaded value, caret included, and does
    // not just swap the text.
    document.content().caret = 2;
    // Makes a second snapshot, so the single snapshot and the refused undo below prove that the
    // history was reset.
    document.commit();
    write_bytes(file, "three");
    ASSERT_TRUE(document.reload());
    EXPECT_EQ(document.content(), (Note{"three", 0}));
    EXPECT_EQ(document.disk_text().text, "three");
    EXPECT_EQ(document.history().snapshots().size(), 1u);
    EXPECT_FALSE(document.modified());
    EXPECT_FALSE(document.undo());
}

TEST_F(DocumentTest, FailedReloadChangesNothing) {
    write_bytes(file, "one");
    Document<Note> document = open_ok(file);
    edit(document, "two");
    write_bytes(file, "bad \xFF");
    auto reloaded = document.reload();
    ASSERT_FALSE(reloaded);
    EXPECT_EQ(reloaded.error().kind, OpenErrorKind::Parse);
    EXPECT_EQ(document.content().text, "two");
    EXPECT_TRUE(document.pending());
    EXPECT_EQ(document.disk_text().text, "one");
    EXPECT_EQ(read_bytes(file), "bad \xFF");
}

TEST(DocumentReload, WithoutPathSucceedsAndKeepsEdits) {
    Document<Note> document(Note{"a"}, testing::fixed_environment({}));
    document.content().text = "b";
    document.mark_pending();
    // Having no path counts as success, and the return comes before adopt, so the pending edit
    // stays.
    EXPECT_TRUE(document.reload());
    EXPECT_EQ(document.content().text, "b");
    EXPECT_TRUE(document.modified());
}

// poll against real files: the watcher's flag is raised by hand (rearm) so that each case looks
// at the disk exactly once; the watcher's own events are its tests' business. It watches another
// directory, so that the events of the writes here, which arrive when they will, never raise it.
class PollTest : public DocumentTest {
protected:
    // Runs after the fixture's members are built, so dir and file are usable. The file exists
    // before a test opens it, and a failed ASSERT here keeps the test body from running.
    void SetUp() override {
        write_bytes(file, "disk one\n");
        std::filesystem::create_directory(dir / "unwatched");
        auto created = Watcher::create(dir / "unwatched" / "name");
        ASSERT_TRUE(created);
        watcher.emplace(std::move(*created));
    }
    // Clears the flag and raises it again, so the poll that follows is sure to look at the disk.
    // Whatever the flag holds afterwards is then poll's doing, which lets tests check whether it
    // re-armed.
    [[nodiscard]] DiskChange poll_now(Document<Note>& document) {
        (void)watcher->take_changed();  // whatever our own writes raised
        watcher->rearm();
        return document.poll(*watcher);
    }
    // Optional because Watcher::create can fail; it is filled in SetUp.
    std::optional<Watcher> watcher;
};

TEST_F(PollTest, CleanBufferAdoptsNewBytes) {
    Document<Note> document = open_ok(file);
    edit(document, "typed");
    document.commit();
    (void)document.undo();  // back at the saved state: clean, two snapshots
    // "disk one\n" and "disk two\n" are both 9 bytes long, so size alone cannot tell them apart
    // and file_holds has to compare the content.
    write_bytes(file, "disk two\n");
    EXPECT_EQ(poll_now(document), DiskChange::Reloaded);
    EXPECT_EQ(document.content().text, "disk two\n");
    EXPECT_EQ(document.disk_text().text, "disk two\n");
    EXPECT_FALSE(document.modified());
    EXPECT_EQ(document.history().snapshots().size(), 1u);
}

TEST_F(PollTest, NothingWithoutTheFlagOrWithTheSameBytes) {
    Document<Note> document = open_ok(file);
    (void)watcher->take_changed();
    write_bytes(file, "disk two\n");
    EXPECT_EQ(document.poll(*watcher), DiskChange::Unchanged) << "flag not raised: no look";
    EXPECT_EQ(document.content().text, "disk one\n");

    write_bytes(file, "disk one\n");  // rewritten with the same bytes, or only touched
    EXPECT_EQ(poll_now(document), DiskChange::Unchanged);
    EXPECT_FALSE(watcher->take_changed()) << "a match is final: no re-arm";
}

TEST_F(PollTest, OurOwnSaveIsNoChange) {
    Document<Note> document = open_ok(file);
    edit(document, "mine\n");
    ASSERT_TRUE(document.save());
    // write_to copied the content into disk_text, so the file matches it and the poll stops before
    // it considers edits.
    EXPECT_EQ(poll_now(document), DiskChange::Unchanged);
    EXPECT_EQ(document.content().text, "mine\n");
    EXPECT_FALSE(document.modified());
}

TEST_F(PollTest, ModifiedBufferGetsConflictOnceAndKeepsItsEdits) {
    Document<Note> document = open_ok(file);
    edit(document, "mine\n");
    // 15 bytes against the 9 last read: the size alone shows the difference. The second write
    // below covers the equal-size case.
    write_bytes(file, "theirs, longer\n");
    EXPECT_EQ(poll_now(document), DiskChange::Conflict);
    EXPECT_FALSE(watcher->take_changed()) << "not re-armed: the question is not asked again";
    write_bytes(file, "disk two\n");  // same size as what we last read: compared byte by byte
    EXPECT_EQ(poll_now(document), DiskChange::Conflict);
    EXPECT_EQ(document.content().text, "mine\n");
    // A conflict leaves disk_text at the version the edits started from, which merge_disk needs as
    // the common ancestor.
    EXPECT_EQ(document.disk_text().text, "disk one\n");
}

struct UnreadableCase {
    std::string_view name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*spoil)(const std::filesystem::path& file);
};

// The cases fail at different stages of poll. A missing file already stops file_holds, while the
// invalid text has another size (6 bytes against 9), counts as changed and is refused by the
// loader. Both ways re-arm the watcher.
const UnreadableCase unreadable_cases[] = {
    {"Deleted", [](const std::filesystem::path& f) { std::filesystem::remove(f); }},
    {"RenamedAway",
     [](const std::filesystem::path& f) { std::filesystem::rename(f, f.string() + ".old"); }},
    {"InvalidUtf8", [](const std::filesystem::path& f) { write_bytes(f, "bad \xFF\n"); }},
    {"Directory",
     [](const std::filesystem::path& f) {
         // The file has to go first: create_directory does not replace a file of that name.
         std::filesystem::remove(f);
         std::filesystem::create_directory(f);
     }},
};

TEST_F(PollTest, CleanBufferNeverAdoptsWhatCannotLoadAndKeepsLooking) {
    for (const UnreadableCase& c : unreadable_cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file);
        write_bytes(file, "disk one\n");
        Document<Note> document = open_ok(file);
        c.spoil(file);
        EXPECT_EQ(poll_now(document), DiskChange::Unchanged);
        EXPECT_TRUE(watcher->take_changed()) << "re-armed: looked at again next time";
        EXPECT_EQ(document.content().text, "disk one\n");
        EXPECT_FALSE(document.modified());

        // remove_all copes with whatever the case left behind: nothing, a file or a directory.
        std::filesystem::remove_all(file);
        write_bytes(file, "readable again\n");
        EXPECT_EQ(poll_now(document), DiskChange::Reloaded);
        EXPECT_EQ(document.content().text, "readable again\n");
    }
}

TEST_F(PollTest, TruncatedFileIsAdopted) {
    Document<Note> document = open_ok(file);
    write_bytes(file, "");
    // An empty file is valid content, not a failed read: its size 0 differs from 9, it loads as
    // empty text and is adopted.
    EXPECT_EQ(poll_now(document), DiskChange::Reloaded);
    EXPECT_EQ(document.content().text, "");
}

TEST_F(PollTest, RealWatcherLeadsToTheReload) {
    Document<Note> document = open_ok(file);
    // Created before the write, so that the change happens while the file is being watched.
    auto real = Watcher::create(file);
    ASSERT_TRUE(real);
    write_bytes(file, "from another program\n");
    DiskChange change = DiskChange::Unchanged;
    // Events arrive in their own time, so this polls up to 1000 times with 10 ms pauses, roughly
    // ten seconds, and stops at the first result other than Unchanged. A timeout shows up as a
    // failed check below.
    for (int i = 0; i < 1000 && change == DiskChange::Unchanged; ++i) {
        change = document.poll(*real);
        if (change == DiskChange::Unchanged) {
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        }
    }
    EXPECT_EQ(change, DiskChange::Reloaded);
    EXPECT_EQ(document.content().text, "from another program\n");
}

TEST_F(PollTest, UntitledDocumentKeepsTheFlag) {
    Document<Note> document(Note{}, environment());
    EXPECT_EQ(poll_now(document), DiskChange::Unchanged);
    // Without a path poll takes the flag and raises it again, so the change is still waiting once
    // a path is attached.
    EXPECT_TRUE(watcher->take_changed());
}

}  // namespace
}  // namespace quarn::scrivlet
