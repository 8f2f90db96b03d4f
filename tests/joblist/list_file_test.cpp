// The saved job list: escaping, reading with line numbers, and the window's list both ways.
#include "joblist/list_file.h"

#include <gtest/gtest.h>

#include "joblist/edit_jobs.h"
#include "platform/process.h"
#include "toolkit/language.h"

namespace sorvalen {
namespace {

// A raw field beside the text it must have in the file; both directions are checked from the same
// pair.
struct EscapeCase {
    std::string field;
    std::string escaped;
};

TEST(ListFileTest, FieldsEscapeAndComeBackByteForByte) {
    // Tab and line breaks need escapes because they separate fields and records, and the backslash
    // because it starts an escape. Other control bytes become two uppercase hex digits. Bytes from
    // 0x80 up pass unchanged, so names that are not valid UTF-8 survive. The NUL case passes its
    // length of 8, since a plain C string would end after "nul". The last case has a real
    // backslash before a t, which must not come back as a tab.
    const std::vector<EscapeCase> cases = {
        {"/plain/path.txt", "/plain/path.txt"},
        {"a\tb", "a\\tb"},
        {"line\nbreak", "line\\nbreak"},
        {"cr\rhere", "cr\\rhere"},
        {"back\\slash", "back\\\\slash"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"\x1b\x7f", "\\x1B\\x7F"},
        {"\xff\xfe latin1 \xe5\xe4\xf6", "\xff\xfe latin1 \xe5\xe4\xf6"},
        {"/h\xc3\xa4r/\\t", "/h\xc3\xa4r/\\\\t"},
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(EscapeListField(c.field), c.escaped);
        std::string back;
        ASSERT_TRUE(UnescapeListField(c.escaped, &back)) << c.escaped;
        EXPECT_EQ(back, c.field);
    }
    std::string ignored;
    // Refused are a backslash with nothing after it, an unknown letter, and \x followed by fewer
    // than two hex digits.
    for (const char* bad : {"\\", "end\\", "\\q", "\\x4", "\\xZZ", "\\x"}) {
        EXPECT_FALSE(UnescapeListField(bad, &ignored)) << bad;
    }
}

TEST(ListFileTest, FormatThenParseKeepsJobsTreesAndOrder) {
    ListFileContents contents;
    contents.moveSourceFolders = {"/src/tree/", "/odd\tname/"};
    contents.jobs = {
        {ListOperation::Move, "/src/tree/a\nb.txt", "/dst/tree/"},
        {ListOperation::Copy, "/x/\xe9t\xe9.bin", "/y/"},
        {ListOperation::Move, "/odd\tname/f", "/"},
    };
    // The exact text is compared as well as the round trip, because files already saved depend on
    // this format. Trees are written before jobs, and jobs keep their list order, with moves and
    // copies mixed.
    const std::string text = FormatListFile(contents);
    EXPECT_EQ(text,
              "# sorvalen job list 1\n"
              "tree\t/src/tree/\n"
              "tree\t/odd\\tname/\n"
              "move\t/src/tree/a\\nb.txt\t/dst/tree/\n"
              "copy\t/x/\xe9t\xe9.bin\t/y/\n"
              "move\t/odd\\tname/f\t/\n");
    ListFileContents back;
    ListFileError error;
    ASSERT_TRUE(ParseListFile(text, &back, &error));
    EXPECT_EQ(back.moveSourceFolders, contents.moveSourceFolders);
    ASSERT_EQ(back.jobs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.jobs[i].operation, contents.jobs[i].operation);
        EXPECT_EQ(back.jobs[i].source, contents.jobs[i].source);
        EXPECT_EQ(back.jobs[i].destination, contents.jobs[i].destination);
    }
}

TEST(ListFileTest, FolderRecordsOfTreesComeBackWithTheirModesAndTimes) {
    ListFileContents contents;
    // The second folder covers the edges: a mode that needs a leading zero to fill four octal
    // digits, a time before 1970, and the largest nanosecond value.
    contents.treeFolders = {
        {"/src/tree/", "/dst/tree/", 02750, {1500000000, 7}, {1600000000, 123456789}},
        {"/src/tree/a\tb/", "/dst/tree/a\tb/", 0700, {-5, 0}, {0, 999999999}},
    };
    // Nanoseconds are padded to nine digits, so 7 is written as .000000007; unpadded, .7 would
    // read as 700 million nanoseconds.
    const std::string text = FormatListFile(contents);
    EXPECT_EQ(text,
              "# sorvalen job list 1\n"
              "folder\t/src/tree/\t/dst/tree/\t2750\t1500000000.000000007\t1600000000.123456789\n"
              "folder\t/src/tree/a\\tb/\t/dst/tree/a\\tb/\t0700\t-5.000000000\t0.999999999\n");
    ListFileContents back;
    ListFileError error;
    ASSERT_TRUE(ParseListFile(text, &back, &error));
    ASSERT_EQ(back.treeFolders.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const ListTreeFolder& a = contents.treeFolders[i];
        const ListTreeFolder& b = back.treeFolders[i];
        EXPECT_EQ(b.source, a.source);
        EXPECT_EQ(b.destination, a.destination);
        EXPECT_EQ(b.mode, a.mode);
        EXPECT_EQ(b.access.tv_sec, a.access.tv_sec);
        EXPECT_EQ(b.access.tv_nsec, a.access.tv_nsec);
        EXPECT_EQ(b.modify.tv_sec, a.modify.tv_sec);
        EXPECT_EQ(b.modify.tv_nsec, a.modify.tv_nsec);
    }
}

TEST(ListFileTest, CrLfCommentsBlankLinesAndMissingSlashAreAccepted) {
    ListFileContents back;
    ListFileError error;
    // The carriage return has to be dropped before the fields are used, or the destination would
    // end in it. The destination "/c" gains its slash because it names a folder, while the source
    // names a file and stays as written.
    ASSERT_TRUE(ParseListFile("# sorvalen job list 1\r\n\r\n# a note\r\ncopy\t/a/b\t/c\r\n", &back,
                              &error));
    ASSERT_EQ(back.jobs.size(), 1u);
    EXPECT_EQ(back.jobs[0].source, "/a/b");
    EXPECT_EQ(back.jobs[0].destination, "/c/");
}

struct BadCase {
    const char* name;
    std::string text;
    ListFileFault fault;
    std::size_t line;
};

TEST(ListFileTest, BadFilesAreRefusedWithTheLineNumber) {
    const std::string header = "# sorvalen job list 1\n";
    const std::vector<BadCase> cases = {
        {"empty", "", ListFileFault::NotAList, 0},
        {"other file", "[Main]\nBufferSize=10\n", ListFileFault::NotAList, 1},
        {"newer version", "# sorvalen job list 2\n", ListFileFault::NotAList, 1},
        {"bad escape", header + "copy\t/a/b\t/c/\ncopy\t/a\\q\t/c/\n", ListFileFault::BadEscape, 3},
        {"unknown record", header + "\nlink\t/a\t/b/\n", ListFileFault::BadRecord, 3},
        {"too few fields", header + "copy\t/a/b\n", ListFileFault::BadRecord, 2},
        {"too many fields", header + "move\t/a/b\t/c/\textra\n", ListFileFault::BadRecord, 2},
        {"relative source", header + "copy\ta/b\t/c/\n", ListFileFault::NotAbsolute, 2},
        {"source is a folder", header + "copy\t/a/\t/c/\n", ListFileFault::NotAbsolute, 2},
        {"empty destination", header + "copy\t/a/b\t\n", ListFileFault::NotAbsolute, 2},
        {"relative tree", header + "tree\tsrc/\n", ListFileFault::NotAbsolute, 2},
        {"escaped NUL in a source", header + "copy\t/a/b\\x00c\t/c/\n", ListFileFault::NulInPath,
         2},
        {"raw NUL in a destination", header + "copy\t/a/b\t/c" + std::string(1, '\0') + "d/\n",
         ListFileFault::NulInPath, 2},
        {"escaped NUL in a tree", header + "tree\t/s\\x00/\n", ListFileFault::NulInPath, 2},
        {"folder mode beyond 07777", header + "folder\t/s/\t/d/\t17777\t1.000000000\t1.000000000\n",
         ListFileFault::BadRecord, 2},
        {"folder mode not octal", header + "folder\t/s/\t/d/\t0758\t1.000000000\t1.000000000\n",
         ListFileFault::BadRecord, 2},
        {"folder time without nanoseconds", header + "folder\t/s/\t/d/\t0755\t1\t1.000000000\n",
         ListFileFault::BadRecord, 2},
        {"relative folder", header + "folder\ts/\t/d/\t0755\t1.000000000\t1.000000000\n",
         ListFileFault::NotAbsolute, 2},
    };
    for (const BadCase& c : cases) {
        ListFileContents back;
        // Starting with a job in the result shows that a failed parse empties it, so a caller
        // cannot mistake old contents for the file's.
        back.jobs.push_back({});
        ListFileError error;
        EXPECT_FALSE(ParseListFile(c.text, &back, &error)) << c.name;
        EXPECT_EQ(error.fault, c.fault) << c.name;
        EXPECT_EQ(error.line, c.line) << c.name;
        EXPECT_TRUE(back.jobs.empty()) << c.name;
    }
}

TEST(ListFileTest, ErrorMessagesNameTheLineInBothLanguages) {
    EXPECT_EQ(ListFileErrorMessage({ListFileFault::BadEscape, 7}, true), "Rad 7: felaktig \\-kod.");
    // The flag chooses Swedish when true and English when false. A file that is no job list gets a
    // message about the whole file, without its line number.
    EXPECT_EQ(ListFileErrorMessage({ListFileFault::NotAList, 1}, true),
              "Filen är ingen jobblista för Sorvalen.");
    EXPECT_EQ(ListFileErrorMessage({ListFileFault::NotAbsolute, 12}, false),
              "Line 12: the path is not an absolute path.");
    EXPECT_EQ(ListFileErrorMessage({ListFileFault::NulInPath, 3}, false),
              "Line 3: a path holds a NUL byte.");
}

TEST(ListFileTest, AppendKeepsTheOperationsAndOnlyTreesItsMovesComeFrom) {
    JobList list;
    // This row is there to show that loading adds to the list and does not replace it; it is also
    // marked done, unlike the rows that come from the file.
    list.Append(JobItem{"old", "/o/", "/p/", Operation::Copy, true});
    ListFileContents contents;
    // Of these trees just /src/ holds a move job. Nothing comes from /home/, and /copied/ has a
    // copy job, which does not count.
    contents.moveSourceFolders = {"/src/", "/home/", "/copied/"};
    contents.jobs = {{ListOperation::Move, "/src/sub/a", "/dst/src/sub/"},
                     {ListOperation::Copy, "/copied/b", "/dst/"}};
    // Returns the number of jobs added, not the new length of the list. Each source is split after
    // its last slash into folder and file name, as the checks on row 1 show.
    EXPECT_EQ(AppendListJobs(list, contents), 2u);
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.Row(1).FileName(), "a");
    EXPECT_EQ(list.Row(1).SourceFolder(), "/src/sub/");
    EXPECT_EQ(list.Row(1).DestinationFolder(), "/dst/src/sub/");
    EXPECT_EQ(list.Row(1).operation, Operation::Move);
    EXPECT_EQ(list.Row(2).operation, Operation::Copy);
    EXPECT_FALSE(list.Row(2).done);
    EXPECT_EQ(list.MoveSourceFolders(), std::vector<std::string>{"/src/"});

    // And back: the window's list as a file.
    const ListFileContents saved = ListFromJobs(list);
    // Rows already done are saved as well, so the old job is the first of the three.
    ASSERT_EQ(saved.jobs.size(), 3u);
    EXPECT_EQ(saved.jobs[1].source, "/src/sub/a");
    EXPECT_EQ(saved.jobs[1].operation, ListOperation::Move);
    EXPECT_EQ(saved.moveSourceFolders, std::vector<std::string>{"/src/"});
}

TEST(ListFileTest, TheWindowsListRoundTripsWithTheSameWordsInEitherLanguage) {
    // The words of the file are the same whatever the interface language.
    {
        JobList list;
        list.Append(JobItem{"a", "/s/", "/d/", Operation::Move});
        list.Append(JobItem{"b", "/s/", "/d/", Operation::Copy, true});
        list.MoveSourceFolders().push_back("/s/");
        const std::string text = FormatListFile(ListFromJobs(list));
        // FormatJobList writes straight from the list and must match the route through
        // ListFromJobs byte for byte.
        EXPECT_EQ(FormatJobList(list), text);
        // The done mark on b leaves no trace in the text, which is why every loaded row starts as
        // not done.
        EXPECT_EQ(text, "# sorvalen job list 1\ntree\t/s/\nmove\t/s/a\t/d/\ncopy\t/s/b\t/d/\n");

        ListFileContents contents;
        ListFileError error;
        ASSERT_TRUE(ParseListFile(text, &contents, &error));
        JobList back;
        ASSERT_EQ(AppendListJobs(back, contents), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(back.Row(i).SourcePath(), list.Row(i).SourcePath());
            EXPECT_EQ(back.Row(i).DestinationPath(), list.Row(i).DestinationPath());
            EXPECT_EQ(back.Row(i).operation, list.Row(i).operation);
            EXPECT_FALSE(back.Row(i).done);  // a loaded job is still to be done
        }
        EXPECT_EQ(back.MoveSourceFolders(), std::vector<std::string>{"/s/"});
        JobList direct;  // the one-pass reading gives the same rows
        ASSERT_EQ(AppendListFile(direct, text, &error), std::optional<std::size_t>{2});
        // Comparing the formatted text covers paths, operations, order and trees at once.
        EXPECT_EQ(FormatJobList(direct), FormatJobList(back));
        // The copy record lacks its destination. The result is then nullopt, not a count of zero,
        // the error is filled in, and the two rows loaded before stay.
        EXPECT_EQ(AppendListFile(direct, "# sorvalen job list 1\ncopy\t/a\n", &error),
                  std::nullopt);
        EXPECT_EQ(error.fault, ListFileFault::BadRecord);
        EXPECT_EQ(direct.Count(), 2u);
    }
}

TEST(EditJobsTest, RemovingRowsDropsTreesWithNoMoveLeft) {
    JobList list;
    list.Append(JobItem{"a", "/t1/", "/d/t1/", Operation::Move});
    list.Append(JobItem{"b", "/t1/sub/", "/d/t1/sub/", Operation::Move});
    list.Append(JobItem{"c", "/t2/", "/d/t2/", Operation::Move});
    list.Append(JobItem{"d", "/t1/", "/e/", Operation::Copy});
    // The tree /t1/ is listed twice on purpose, since duplicates are kept and must later go
    // together. Row b lies in /t1/sub/, so it counts as a move from /t1/ too.
    list.MoveSourceFolders() = {"/t1/", "/t2/", "/t1/"};

    // One of two moved rows of t1 gone: the tree stays; an index beyond the end is ignored.
    EXPECT_EQ(RemoveJobRows(list, {0, 9}), 1u);
    EXPECT_EQ(list.MoveSourceFolders(), (std::vector<std::string>{"/t1/", "/t2/", "/t1/"}));
    // The last moved row of t1 gone (a copy row from t1 remains): both entries of t1 go.
    EXPECT_EQ(RemoveJobRows(list, {0, 0}), 1u);
    EXPECT_EQ(list.MoveSourceFolders(), std::vector<std::string>{"/t2/"});
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.Row(0).FileName(), "c");
    EXPECT_EQ(list.Row(1).FileName(), "d");
    // The indexes refer to the list before the call, in any order. Removing row 1 and then row 0
    // is also the order in which no index shifts.
    EXPECT_EQ(RemoveJobRows(list, {1, 0}), 2u);
    EXPECT_TRUE(list.MoveSourceFolders().empty());
}

}  // namespace
}  // namespace sorvalen
