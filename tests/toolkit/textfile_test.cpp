/*
 * Exercises naming, reading and replacing text files on the real file system, inside temporary
 * folders. A write goes to a temporary file beside the target and is then renamed over it, so the
 * tests compare the target's content and also list the folder, where a leftover temporary file
 * would show. Reading reports a failure as an empty text, so several tests pair an empty result
 * with a check that tells the cause. Tests that change a limit, a signal handler or a folder's
 * mode put it back before their final checks.
 */
#include "toolkit/textfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace sorvalen {
namespace {

using test::PathExists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The names in a folder, sorted.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, just like an empty folder, so callers
    // here compare against lists that have at least one name.
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    // readdir promises no order. Sorting is by byte value, which puts "TEMP-1.TMP" before
    // "marker.txt".
    std::sort(names.begin(), names.end());
    return names;
}

class TextFileTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so no test sees the files of another.
    TempDir dir_;
};

struct UniqueCase {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::string pattern;
    std::int64_t start;
    std::string expected;
};

TEST_F(TextFileTest, UniqueFileNameTakesTheFirstFreeFileName) {
    // The number counts up from start until the name is free of files: with 1 and 2 taken the
    // answer is 3, and a start of 5 ignores the free numbers below it. For "A?-B?.TMP" the file
    // A1-B2.TMP blocks nothing, because the candidates are A1-B1, A2-B2 and so on.
    const std::vector<UniqueCase> cases = {
        {{}, {}, "TEMP-?.TMP", 1, "TEMP-1.TMP"},
        {{"TEMP-1.TMP", "TEMP-2.TMP"}, {}, "TEMP-?.TMP", 1, "TEMP-3.TMP"},
        {{"TEMP-2.TMP"}, {}, "TEMP-?.TMP", 1, "TEMP-1.TMP"},
        {{"TEMP-1.TMP"}, {}, "TEMP-?.TMP", 5, "TEMP-5.TMP"},
        // A folder of that name does not make the name taken.
        {{}, {"TEMP-1.TMP"}, "TEMP-?.TMP", 1, "TEMP-1.TMP"},
        // Every "?" gets the same number.
        {{"A1-B1.TMP"}, {}, "A?-B?.TMP", 1, "A2-B2.TMP"},
        {{"A1-B2.TMP"}, {}, "A?-B?.TMP", 1, "A1-B1.TMP"},
    };
    for (const UniqueCase& c : cases) {
        // A folder of its own for each row, otherwise files from earlier rows would occupy the
        // names.
        TempDir folder;
        for (const std::string& name : c.files) WriteFile(folder / name, "x");
        for (const std::string& name : c.folders) test::MakeDirs(folder / name);
        EXPECT_EQ(UniqueFileName(folder / c.pattern, c.start), folder / c.expected)
            << c.pattern << " from " << c.start;
    }
}

TEST_F(TextFileTest, ReadingWhatIsNotAReadableFileGivesEmptyAndCreatesNothing) {
    const std::string missing = dir_ / "missing.txt";
    EXPECT_EQ(ReadTextFile(missing), "");
    EXPECT_EQ(ReadTextFile(missing, TextEncoding::Ansi), "");
    EXPECT_FALSE(PathExists(missing));

    test::MakeDirs(dir_ / "folder");
    EXPECT_EQ(ReadTextFile(dir_ / "folder", TextEncoding::Ansi), "");

    // A FIFO is never opened, so reading it cannot hang.
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(ReadTextFile(dir_ / "fifo", TextEncoding::Ansi), "");
    // The listing also proves that none of the reads above created a file.
    EXPECT_EQ(Entries(dir_.Path()), (std::vector<std::string>{"fifo", "folder"}));
}

TEST_F(TextFileTest, AFileHeldByAnotherExclusiveOpenReadsAsEmpty) {
    const std::string path = dir_ / "marker.txt";
    WriteFile(path, "held");
    const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // A flock belongs to the open file description, not to the process, so the separate open made
    // by ReadTextFile conflicts with it even within this one process.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(ReadTextFile(path, TextEncoding::Ansi), "");
    // Closing the only descriptor releases the lock. The read that follows shows that the lock,
    // not the file, caused the empty result.
    close(holder);
    EXPECT_EQ(ReadTextFile(path, TextEncoding::Ansi), "held");
}

struct RoundTripCase {
    TextEncoding encoding;
    std::string text;
    std::string bytes;  // the file as written
};

TEST_F(TextFileTest, RoundTripsWriteTheEncodingAndReadTheSameText) {
    // For U+1F600 the surrogates are D83D and DE00, stored low byte first as 3D D8 00 DE; with the
    // mark and the two line-end units that makes 10 bytes. An empty UTF-16 text still gets its
    // two-byte mark, while an empty Ansi text gives a file of no bytes.
    const std::vector<RoundTripCase> cases = {
        {TextEncoding::Ansi, "", ""},
        {TextEncoding::Ansi, "line 1\r\nåäö\n", "line 1\r\nåäö\n"},
        {TextEncoding::Utf16Le, "", "\xFF\xFE"},
        {TextEncoding::Utf16Le, "Aå",
         std::string("\xFF\xFE"
                     "A\0\xE5\0",
                     6)},
        {TextEncoding::Utf16Le, "\r\n😀", std::string("\xFF\xFE\r\0\n\0\x3D\xD8\x00\xDE", 10)},
    };
    const std::string path = dir_ / "marker.txt";
    for (const RoundTripCase& c : cases) {
        ASSERT_TRUE(WriteTextFile(path, c.text, c.encoding)) << c.text;
        // Compares the raw bytes, since a mistake made alike in writing and reading would cancel
        // out in the round trip.
        EXPECT_EQ(ReadFile(path), c.bytes) << c.text;
        EXPECT_EQ(ReadTextFile(path, c.encoding), c.text);
        EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"marker.txt"}) << c.text;
    }
}

struct DecodeCase {
    const char* what;
    TextEncoding encoding;
    std::string bytes;
    std::string text;
};

TEST_F(TextFileTest, ReadTextFileDecodesAsStored) {
    // Damaged UTF-16 costs one U+FFFD (EF BF BD) per bad unit: the lone D83D is replaced and the
    // "x" after it survives. A second mark is ordinary text and comes out as U+FEFF, which is EF
    // BB BF.
    const std::vector<DecodeCase> cases = {
        {"UTF-16 with mark", TextEncoding::Utf16Le,
         std::string("\xFF\xFE"
                     "a\0b\0",
                     6),
         "ab"},
        {"UTF-16 without mark", TextEncoding::Utf16Le, std::string("a\0b\0", 4), "ab"},
        {"only the first mark is skipped", TextEncoding::Utf16Le, "\xFF\xFE\xFF\xFE",
         "\xEF\xBB\xBF"},
        {"an unpaired surrogate", TextEncoding::Utf16Le, std::string("\x3D\xD8x\0", 4),
         "\xEF\xBF\xBDx"},
        {"an odd last byte", TextEncoding::Utf16Le, std::string("x\0y", 3), "x\xEF\xBF\xBD"},
        {"ANSI knows no mark", TextEncoding::Ansi, "\xEF\xBB\xBFtext", "\xEF\xBB\xBFtext"},
        {"ANSI keeps the bytes", TextEncoding::Ansi, std::string("\xFF\0z", 3),
         std::string("\xFF\0z", 3)},
    };
    const std::string path = dir_ / "stored.txt";
    for (const DecodeCase& c : cases) {
        // Stored by the test helper and not by WriteTextFile, so byte sequences that are not
        // regular encoder output can be tried.
        WriteFile(path, c.bytes);
        EXPECT_EQ(ReadTextFile(path, c.encoding), c.text) << c.what;
    }
}

TEST_F(TextFileTest, WriteOverAnExistingFileLeavesOnlyTheNewText) {
    const std::string path = dir_ / "ZOWK.TMP";
    // Longer than the new text, so that a write in place without truncation would leave a visible
    // tail.
    WriteFile(path, "old text that is longer than the new one");
    ASSERT_TRUE(WriteTextFile(path, "new", TextEncoding::Ansi));
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"ZOWK.TMP"});
}

TEST_F(TextFileTest, WriteNeverUsesOrTouchesATakenTemporaryName) {
    // TEMP-1.TMP is a folder, TEMP-2.TMP someone's file, TEMP-3.TMP a link to nowhere: the
    // first free-looking names, but none may be written through or removed.
    test::MakeDirs(dir_ / "TEMP-1.TMP");
    WriteFile(dir_ / "TEMP-2.TMP", "keep me");
    // A check that follows links finds nothing here and takes the name for free; creating a file
    // through it would then make "target", which is looked for below.
    ASSERT_EQ(symlink((dir_ / "target").c_str(), (dir_ / "TEMP-3.TMP").c_str()), 0);
    const std::string path = dir_ / "marker.txt";
    WriteFile(path, "old");

    ASSERT_TRUE(WriteTextFile(path, "new", TextEncoding::Ansi));
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(ReadFile(dir_ / "TEMP-2.TMP"), "keep me");
    EXPECT_FALSE(PathExists(dir_ / "target"));
    EXPECT_EQ(Entries(dir_.Path()),
              (std::vector<std::string>{"TEMP-1.TMP", "TEMP-2.TMP", "TEMP-3.TMP", "marker.txt"}));
}

TEST_F(TextFileTest, AFailedWriteKeepsTheOldFileAndNoTemporaryFile) {
    const std::string path = dir_ / "marker.txt";
    WriteFile(path, "old");
    // A file size limit makes the write fail for root as well.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // By default SIGXFSZ ends the process; with it ignored, as set above, the write past the limit
    // returns an error instead.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // Lowers the soft limit only. An unprivileged process could not raise the hard limit again
    // afterwards.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 64 KiB against a limit of 1 KiB. The result is kept and checked later, so that test output
    // written to a file is not subject to the limit.
    const bool written = WriteTextFile(path, std::string(64 * 1024, 'n'), TextEncoding::Ansi);
    // The limit goes back before the handler, so the small limit is never active together with the
    // default action of the signal.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"marker.txt"});
}

TEST_F(TextFileTest, WriteThatCannotReplaceThePathChangesNothing) {
    // A folder in the way: the rename fails after the temporary file was written.
    test::MakeDirs(dir_ / "taken/inner");
    // A file cannot be renamed over a folder. The listings then show that the temporary file is
    // gone and the folder's content is still there.
    EXPECT_FALSE(WriteTextFile(dir_ / "taken", "text", TextEncoding::Ansi));
    EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"taken"});
    EXPECT_EQ(Entries(dir_ / "taken"), std::vector<std::string>{"inner"});

    // A folder that does not exist.
    EXPECT_FALSE(WriteTextFile(dir_ / "missing/marker.txt", "text"));
    EXPECT_FALSE(PathExists(dir_ / "missing"));
}

TEST_F(TextFileTest, WriteIntoAReadOnlyFolderKeepsTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    test::MakeDirs(dir_ / "ro");
    const std::string path = dir_ / "ro/marker.txt";
    WriteFile(path, "old");
    // Without write permission on the folder no temporary file can be created in it. The old file
    // itself stays writable for its owner, so the expected failure also shows that there is no
    // fallback to overwriting in place.
    ASSERT_EQ(chmod((dir_ / "ro").c_str(), 0555), 0);
    EXPECT_FALSE(WriteTextFile(path, "new", TextEncoding::Ansi));
    // Restored before the remaining checks, since the files in the folder cannot be deleted while
    // it is read-only.
    chmod((dir_ / "ro").c_str(), 0755);
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(Entries(dir_ / "ro"), std::vector<std::string>{"marker.txt"});
}

}  // namespace
}  // namespace sorvalen
