// sorvalen-cli run as a process on real folders: what it copies and moves, what it prints, and
// its exit status.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "support/compare_tree.h"
#include "support/temp_dir.h"

namespace sorvalen::test {
namespace {

using Args = std::vector<std::string>;

// The tests compare these texts as whole lines, so a change of one character in the program's
// wording, its odd grammar included, must be made here too.
const char kEnglishWarning[] =
    "Warning! Some files were skipped. You can try again with the remaining files since the "
    "operations that were finished correctly has been removed from the list.";
const char kSwedishWarning[] =
    "Varning! Vissa filer hoppades över. Du kan försöka igen med de resterande filerna eftersom "
    "åtgärderna som slutfördes korrekt har tagits bort från listan.";
const char kEnglishExists[] =
    "The destination file does already exist and the option to overwrite is not selected.";
const char kSwedishExists[] =
    "Målfilen existerar redan och alternativet för att skriva över är inte valt.";
// Serves both as the refusal of a move and as the notice of an allowed copy. The tests expect it
// to be all of standard error, with one newline after it, so the exit status is what tells the two
// cases apart.
const char kMoveDisabled[] =
    "The option \"Move\" has been disabled since the destination folder is inside the source "
    "folder.";

// The lines of standard error before the blank line that sets the skipped warning's counts
// apart.
std::vector<std::string> LinesBeforeCounts(const std::string& err) {
    // If there is no blank line, the search gives the end and the erase removes nothing, so every
    // line comes back. A skip line, the warning, a blank line and "Copied: ..." come back as the
    // first two.
    std::vector<std::string> lines = Lines(err);
    lines.erase(std::find(lines.begin(), lines.end(), std::string()), lines.end());
    return lines;
}

// A source tree: relative path -> content. Holds an empty folder "empty/" besides the files.
using Tree = std::map<std::string, std::string>;

// Writes the files below root and returns what it wrote, so that a caller can compare a copy with
// it later. The sizes are 3000 + 1 + 10 + 200000 + 0 = 203011 bytes, and the dry-run test expects
// exactly this sum, so a change here must be made there as well.
Tree MakeTree(const std::string& root) {
    const Tree tree = {
        {"a.txt", PatternContent(3000, 1)},
        {"b.doc", "b"},
        {"with space.txt", PatternContent(10, 2)},
        {"sub/c.bin", PatternContent(200000, 3)},
        {"sub/deep/d.txt", ""},
    };
    // "sub/deep" also brings "sub", so the parents of all five files exist before the files are
    // written. "empty" is not in the map, as the map holds files only; ExpectTree looks for it by
    // name.
    MakeDirs(root + "/sub/deep");
    MakeDirs(root + "/empty");
    for (const auto& [relative, content] : tree) WriteFile(root + "/" + relative, content);
    return tree;
}

// Checks that everything MakeTree wrote is there with the same bytes, and the empty folder too.
// Further entries under root go unnoticed, which lets a tree pass that has meanwhile received a
// copy of itself.
void ExpectTree(const std::string& root, const Tree& tree) {
    for (const auto& [relative, content] : tree) {
        const std::string path = root + "/" + relative;
        EXPECT_TRUE(PathExists(path)) << path;
        // Compared inside EXPECT_TRUE so that a failure prints the path alone; EXPECT_EQ would
        // print both contents, up to 200000 bytes each.
        EXPECT_TRUE(ReadFile(path) == content) << "bytes differ: " << path;
    }
    struct stat st {};
    EXPECT_TRUE(stat((root + "/empty").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << root;
}

// Every regular file under root, at any depth.
std::vector<std::string> FilesUnder(const std::string& root) {
    std::vector<std::string> files;
    DIR* dir = opendir(root.c_str());
    // A folder that is missing or can't be opened counts as holding no files, so an empty result
    // does not prove that the folder exists.
    if (!dir) return files;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = root + "/" + name;
        struct stat st {};
        // lstat does not follow a symbolic link, so a link to a folder is listed as an entry and
        // never entered, and a loop of links can't make the recursion endless. Whatever is not a
        // folder is listed, pipes and links included.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            for (const std::string& file : FilesUnder(path)) files.push_back(file);
        } else {
            files.push_back(path);
        }
    }
    closedir(dir);
    return files;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    // With the start position 0, rfind can match only at the very beginning, so the rest of a long
    // text is not searched. An empty prefix matches every text.
    return text.rfind(prefix, 0) == 0;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// GoogleTest builds a new fixture object for each test, so each test has its own temporary folder
// and none sees files that another one left.
class CliProcess : public ::testing::Test {
  protected:
    // Covers the plain case: a locale and arguments, with no terminal and no working folder set. A
    // real run started this way needs --yes, because there is nobody to answer the question. Tests
    // that need a terminal, a time limit or a working folder fill in a CliCall themselves.
    CliResult Run(const Args& arguments, const std::string& locale = "C") {
        CliCall call;
        call.arguments = arguments;
        call.locale = locale;
        return RunCliProcess(call);
    }
    // temp's path without its trailing "/", for building paths the way a user types them.
    std::string Base() const { return temp.Path().substr(0, temp.Path().size() - 1); }

    TempDir temp;
};

TEST_F(CliProcess, CopiesATreeAndAFileWithIdenticalBytesIntoANewDestination) {
    const Tree tree = MakeTree(Base() + "/Photos");
    const std::string single = PatternContent(5000, 9);
    WriteFile(temp / "single.dat", single);

    // Relative paths, from the temporary folder; the destination and its parent do not exist.
    CliCall call;
    // The last path is the destination and the ones before it are sources. A folder arrives there
    // under its own name, so "Photos" becomes "out/nested/Photos", and "single.dat" lands beside
    // it.
    call.arguments = {"--yes", "Photos", "single.dat", "out/nested"};
    call.workingFolder = temp.Path();
    const CliResult result = RunCliProcess(call);

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");  // no terminal: no live line, and nothing went wrong
    ExpectTree(temp / "out/nested/Photos", tree);
    EXPECT_EQ(ReadFile(temp / "out/nested/single.dat"), single);
    ExpectTree(temp / "Photos", tree);  // a copy leaves the sources
    const std::vector<std::string> lines = Lines(result.out);
    // An ASSERT, since the next checks index the first two lines and must not run on a shorter
    // output.
    ASSERT_GE(lines.size(), 2u) << result.out;
    EXPECT_TRUE(StartsWith(lines[0], "Average Speed: ")) << lines[0];
    EXPECT_TRUE(StartsWith(lines[1], "Done! The operation was started ")) << lines[1];
    EXPECT_TRUE(Contains(result.out, "\nStatistics:\n")) << result.out;
    EXPECT_FALSE(Contains(result.out, "\r")) << "CR LF of the report reach the console as LF";
}

// The body shared by the two move tests. Both bases come without a trailing slash, as "/Music" and
// "/dst" are appended to them. Equal bases keep the move on one file system; bases on two devices
// rule out a plain rename, which the system refuses across file systems, so the data has to be
// copied and the source deleted.
void ExpectTreeMoved(const std::string& sourceBase, const std::string& destinationBase) {
    const Tree tree = MakeTree(sourceBase + "/Music");
    WriteFile(sourceBase + "/loose.txt", "loose");
    CliCall call;
    call.arguments = {"--yes", "--move", sourceBase + "/Music", sourceBase + "/loose.txt",
                      destinationBase + "/dst"};
    const CliResult result = RunCliProcess(call);

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    ExpectTree(destinationBase + "/dst/Music", tree);
    EXPECT_EQ(ReadFile(destinationBase + "/dst/loose.txt"), "loose");
    // The moved files are gone and the emptied source tree, empty folders included, removed.
    EXPECT_FALSE(PathExists(sourceBase + "/Music"));
    EXPECT_FALSE(PathExists(sourceBase + "/loose.txt"));
    EXPECT_TRUE(StartsWith(result.out, "Average Speed: ")) << result.out;
}

// A verified run's checksum file is checked by xxh128sum itself; a name with a backslash or a
// newline is escaped as the xxhsum tools and sha256sum escape it.
TEST_F(CliProcess, AVerifiedRunWritesAChecksumFileThatXxh128sumChecks) {
    // A status other than 0 means that the shell did not find the tool. The test is then skipped
    // before it writes anything.
    if (std::system("command -v xxh128sum >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "xxh128sum is not installed (Debian package xxhash)";
    }
    const Tree tree = MakeTree(Base() + "/Photos");
    WriteFile(temp / "odd\\name", "backslash");
    WriteFile(temp / "two\nlines", "newline");
    const CliResult result =
        Run({"--yes", "--verify", "--checksum-file", Base() + "/sums.xxh", Base() + "/Photos",
             Base() + "/odd\\name", Base() + "/two\nlines", Base() + "/out"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ExpectTree(temp / "out/Photos", tree);
    const std::string sums = ReadFile(temp / "sums.xxh");
    const std::vector<std::string> lines = Lines(sums);
    // One line for each file: the five of the tree and the two odd names make seven. The empty
    // folder gets no line, and the name with a newline still takes a single line because it is
    // escaped.
    ASSERT_EQ(lines.size(), tree.size() + 2) << sums;
    std::string plain;
    for (const std::string& line : lines) {
        // A leading backslash marks a line whose name is escaped. These lines are checked by their
        // text here and kept out of the list that the tool reads below.
        if (line[0] == '\\') {
            // "\<hash>  <escaped path>"
            EXPECT_TRUE(Contains(line, "  out/odd\\\\name") || Contains(line, "  out/two\\nlines"))
                << line;
        } else {
            plain += line + "\n";
        }
    }
    // Debian 12's xxh128sum reads the plain lines (its escapes came later). The copies are
    // named relative to the file's folder: checked there after the folder has moved.
    WriteFile(temp / "plain.xxh", plain);
    // An absolute path in the list would still point to the old place after the rename below, and
    // the check could not find the copies.
    EXPECT_EQ(plain.find(Base()), std::string::npos) << plain;
    const std::string moved = Base() + "-moved";
    // From here until the rename back, temp's own path does not exist, so files have to be reached
    // through "moved".
    ASSERT_EQ(std::rename(Base().c_str(), moved.c_str()), 0);
    // The cd matters because the names in the list are relative to its folder. The && makes the
    // status 0 only when both the cd and the check of all listed files succeed.
    const std::string check =
        "cd '" + moved + "' && xxh128sum --quiet -c plain.xxh >/dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << plain;
    // A changed copy no longer passes.
    WriteFile(moved + "/out/Photos/a.txt", "changed");
    // Shows that the check really reads the copies: the same command passed a moment ago, and only
    // a.txt has changed since.
    EXPECT_NE(std::system(check.c_str()), 0);
    // Gives temp its folder back before the fixture ends. The checks since the first rename are
    // EXPECTs, which do not leave the function, so a failed one does not keep this line from
    // running.
    ASSERT_EQ(std::rename(moved.c_str(), Base().c_str()), 0);
}

TEST_F(CliProcess, MovesATreeWithinOneFileSystem) {
    ExpectTreeMoved(Base(), Base());
}

TEST_F(CliProcess, MovesATreeAcrossFileSystems) {
    TempDir other("/dev/shm");
    // On one device this would only repeat the test before it, so it is skipped rather than passed
    // without having crossed a file system.
    if (DeviceOf(other.Path()) == DeviceOf(temp.Path())) {
        GTEST_SKIP() << "/dev/shm is on the same file system as " << temp.Path();
    }
    // Path() ends with a slash, and ExpectTreeMoved wants its bases without one.
    ExpectTreeMoved(Base(), other.Path().substr(0, other.Path().size() - 1));
}

TEST_F(CliProcess, ExistingDestinationIsSkippedWithoutOverwriteAndReplacedWithIt) {
    WriteFile(temp / "a.txt", "new content");
    MakeDirs(temp / "dst");
    WriteFile(temp / "dst/a.txt", "old");

    CliResult result = Run({"--yes", "--no-overwrite", Base() + "/a.txt", Base() + "/dst"});
    // Status 1 is for a run that went ahead but had to skip something. A command that is refused
    // before it starts gives 2 in the tests below.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(LinesBeforeCounts(result.err),
              (Args{"Skipped file \"" + Base() + "/a.txt\" - Reason: " + kEnglishExists,
                    kEnglishWarning}));
    EXPECT_EQ(ReadFile(temp / "dst/a.txt"), "old");
    EXPECT_EQ(ReadFile(temp / "a.txt"), "new content");
    // The final speed, and no report after skipped jobs.
    EXPECT_EQ(Lines(result.out).size(), 1u) << result.out;
    EXPECT_TRUE(StartsWith(result.out, "Average Speed: ")) << result.out;

    // The first run left both files as they were, so this one starts from the same state and
    // differs only in the missing --no-overwrite. Replacing is thus what happens by default.
    result = Run({"--yes", Base() + "/a.txt", Base() + "/dst"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(temp / "dst/a.txt"), "new content");
}

TEST_F(CliProcess, UpdateKeepBothAndSkipIdenticalDecideForAnExistingDestination) {
    // a: the destination is newer; b: older; c: the source's size and time, other bytes.
    const auto prepare = [&](const std::string& dst) {
        // Each call writes the three sources anew and gives them a destination folder of its own,
        // so the second run does not depend on what the first one did. It returns the paths in
        // command-line order, the destination last.
        MakeDirs(temp / dst);
        for (const char* name : {"a", "b", "c"}) WriteFile(temp / name, std::string("new ") + name);
        WriteFile(temp / (dst + "/a"), "newer a");
        WriteFile(temp / (dst + "/b"), "older b");
        WriteFile(temp / (dst + "/c"), "NEW C");
        // The times are set after all the writing, because a write would renew them. The second
        // pair of numbers is what differs: the destination of a is 100 seconds newer than its
        // source, that of b 1000 seconds older, and that of c equal. "new c" and "NEW C" are both
        // five bytes long, so c matches in size as well.
        SetFileTimes(temp / "a", 1'600'000'000, 0, 1'600'000'000, 0);
        SetFileTimes(temp / (dst + "/a"), 1'600'000'000, 0, 1'600'000'100, 0);
        SetFileTimes(temp / "b", 1'600'000'000, 0, 1'600'000'000, 0);
        SetFileTimes(temp / (dst + "/b"), 1'600'000'000, 0, 1'599'999'000, 0);
        SetFileTimes(temp / "c", 1'600'000'000, 0, 1'600'000'000, 0);
        SetFileTimes(temp / (dst + "/c"), 1'600'000'000, 0, 1'600'000'000, 0);
        return Args{Base() + "/a", Base() + "/b", Base() + "/c", Base() + "/" + dst};
    };

    // The two options act together: a is held back by --update, b is replaced because its
    // destination is older, and c is taken as identical.
    Args arguments = {"--yes", "--update", "--skip-identical"};
    for (const std::string& path : prepare("update")) arguments.push_back(path);
    CliResult result = Run(arguments);
    // The newer destination is kept as asked: no failure, counted apart in the report, and
    // named with --verbose.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err.find("Skipped file"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("Not replaced: 1 file (the destination is as new or newer)."),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("Already identical: 1 file"), std::string::npos) << result.out;
    EXPECT_EQ(ReadFile(temp / "update/a"), "newer a");
    EXPECT_EQ(ReadFile(temp / "update/b"), "new b");
    // The old bytes stay although they differ from the source's, since equal size and time are
    // enough for --skip-identical. The contents are not compared.
    EXPECT_EQ(ReadFile(temp / "update/c"), "NEW C");

    arguments = {"--yes", "--keep-both"};
    for (const std::string& path : prepare("both")) arguments.push_back(path);
    result = Run(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Without --skip-identical, c is treated like the others: all three existing files stay, and
    // the new ones get " (2)" after their names.
    EXPECT_EQ(ListDirectory(temp / "both"), (Args{"a", "a (2)", "b", "b (2)", "c", "c (2)"}));
    EXPECT_EQ(ReadFile(temp / "both/a"), "newer a");
    EXPECT_EQ(ReadFile(temp / "both/a (2)"), "new a");

    // The two options give different answers for the same existing file, so the command is refused
    // with status 2 and the error names both.
    result = Run({"--yes", "--keep-both", "--update", Base() + "/a", Base() + "/both"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("--update --keep-both"), std::string::npos) << result.err;
}

TEST_F(CliProcess, QuietPrintsOnlyProblems) {
    WriteFile(temp / "a.txt", "a");
    WriteFile(temp / "b.txt", "b");
    MakeDirs(temp / "dst");
    WriteFile(temp / "dst/b.txt", "old b");

    const CliResult result = Run({"--yes", "--quiet", "--no-overwrite", Base() + "/a.txt",
                                  Base() + "/b.txt", Base() + "/dst"});
    EXPECT_EQ(result.exitCode, 1);
    // Even the average speed, which other runs with skipped files still print, is left out. The
    // skip line and the warning stay, as they go to standard error.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(LinesBeforeCounts(result.err),
              (Args{"Skipped file \"" + Base() + "/b.txt\" - Reason: " + kEnglishExists,
                    kEnglishWarning}));
    // The job without a conflict was done, so one skipped file does not end the run.
    EXPECT_EQ(ReadFile(temp / "dst/a.txt"), "a");
}

TEST_F(CliProcess, SeveralFilesAtOnceCopyTheSameAndReportInListOrder) {
    const Tree tree = MakeTree(Base() + "/src");
    const std::vector<std::string> loose = {"f1", "f2", "f3", "f4", "f5", "f6"};
    for (const std::string& name : loose) WriteFile(temp / name, PatternContent(70000, 4));
    // The three forms are a separate value, a value joined with "=" and "auto". The last element
    // also names the round: the destinations are "dst-1", "dst---jobs=4" and "dst-auto", so no
    // round finds files from another.
    for (const Args& jobs : {Args{"--jobs", "1"}, Args{"--jobs=4"}, Args{"--jobs", "auto"}}) {
        SCOPED_TRACE(jobs.back());
        const std::string dst = Base() + "/dst-" + jobs.back();
        // The existing f2 and f5 are skipped; their lines come in the order of the list.
        MakeDirs(dst);
        WriteFile(dst + "/f2", "old 2");
        WriteFile(dst + "/f5", "old 5");
        Args arguments = {"--yes", "--no-overwrite", Base() + "/src"};
        for (const std::string& name : loose) arguments.push_back(Base() + "/" + name);
        arguments.push_back(dst);
        // The job options go to the front of the finished list, so the destination remains the
        // last argument.
        arguments.insert(arguments.begin(), jobs.begin(), jobs.end());

        const CliResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_EQ(LinesBeforeCounts(result.err),
                  (Args{"Skipped file \"" + Base() + "/f2\" - Reason: " + kEnglishExists,
                        "Skipped file \"" + Base() + "/f5\" - Reason: " + kEnglishExists,
                        kEnglishWarning}));
        // The warning counts what was done and skipped.
        EXPECT_TRUE(Contains(result.err, "\n\nCopied: ")) << result.err;
        EXPECT_TRUE(Contains(result.err, "\nSkipped: 2 files (")) << result.err;
        ExpectTree(dst + "/src", tree);
        for (const std::string& name : loose) {
            // The two files that existed before must still hold their old text: for "f2",
            // substr(1) gives "2" and so "old 2". The other four must hold the 70000 bytes of
            // their source.
            const bool kept = name == "f2" || name == "f5";
            EXPECT_TRUE(ReadFile(dst + "/" + name) ==
                        (kept ? "old " + name.substr(1) : PatternContent(70000, 4)))
                << name;
        }
    }
}

TEST_F(CliProcess, UsageErrorsChangeNothing) {
    MakeTree(Base() + "/src");
    WriteFile(temp / "file.txt", "x");
    const std::string src = Base() + "/src";
    const std::string dst = Base() + "/dst";
    struct Case {
        Args arguments;
        std::string message;
    };
    // Each case breaks one rule. All but the last carry --yes, so the missing confirmation is not
    // what stops them; the last one leaves it out, and as Run gives the program no terminal, it
    // can't ask.
    const std::vector<Case> cases = {
        {{"--yes", "--frobnicate", src, dst}, "unknown option '--frobnicate'"},
        {{"--yes", src, dst, "--buffer-size"}, "option '--buffer-size' requires a value"},
        {{"--yes", "--buffer-size", "3k", src, dst},
         "invalid buffer size '3k' (1k, 2k, 4k, ... 512k, 1M, 2M, 4M, 8M)"},
        {{"--yes", "--jobs=0", src, dst}, "invalid number for --jobs '0' (1 to 64, or auto)"},
        {{"--yes", "--limit", "fast", src, dst},
         "invalid speed limit 'fast' (bytes per second, e.g. 20M, 500k, 1.5G)"},
        {{"--yes", dst}, "at least one SOURCE and a DESTINATION are needed"},
        {{"--yes"}, "at least one SOURCE and a DESTINATION are needed"},
        {{"--yes", src, Base() + "/missing", dst},
         "source does not exist: '" + Base() + "/missing'"},
        {{"--yes", src, Base() + "/file.txt"},
         "destination is not a folder: '" + Base() + "/file.txt'"},
        {{src, dst}, "standard input is not a terminal; confirm with --yes"},
    };
    for (const Case& c : cases) {
        const CliResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.message;
        // The whole of standard error is compared: one line with the reason and one pointing to
        // the help, and nothing more.
        EXPECT_EQ(Lines(result.err), (Args{"sorvalen-cli: " + c.message,
                                           "Try 'sorvalen-cli --help' for more information."}));
        EXPECT_EQ(result.out, "");
        // The cases share one destination, and none may create it. This also holds for those whose
        // other arguments are valid, so the check of the arguments comes before any work on the
        // disk.
        EXPECT_FALSE(PathExists(dst)) << c.message;
    }
}

TEST_F(CliProcess, MovingAFolderIntoItselfIsRefusedBeforeAnythingIsAdded) {
    const Tree tree = MakeTree(Base() + "/src");
    MakeTree(Base() + "/other");
    // "other" could be moved without trouble and stands first, yet the whole command is refused.
    // The check must therefore cover all sources before the first one is handled.
    const CliResult result =
        Run({"--yes", "--move", Base() + "/other", Base() + "/src", Base() + "/src/inner"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, std::string(kMoveDisabled) + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(PathExists(temp / "src/inner"));  // not even the first source's folders
    ExpectTree(temp / "other", tree);
    ExpectTree(temp / "src", tree);
}

// The same folder under another name: the identity of the destination's folders decides, not
// their text.
TEST_F(CliProcess, MovingAFolderIntoItselfThroughALinkIsRefusedToo) {
    const Tree tree = MakeTree(Base() + "/src");
    // "lsrc" leads to "src", but the text ".../lsrc/inner" does not begin with ".../src/". A
    // comparison of the paths as text would let this move through.
    ASSERT_EQ(::symlink((Base() + "/src").c_str(), (Base() + "/lsrc").c_str()), 0);
    for (const std::string& destination : {Base() + "/lsrc/inner", Base() + "/lsrc"}) {
        const CliResult result = Run({"--yes", "--move", Base() + "/src", destination});
        EXPECT_EQ(result.exitCode, 2) << destination;
        EXPECT_EQ(result.err, std::string(kMoveDisabled) + "\n");
        // Through the link, a folder "lsrc/inner" would turn up as "src/inner", so that is the
        // place to look.
        EXPECT_FALSE(PathExists(temp / "src/inner"));
        ExpectTree(temp / "src", tree);
    }
}

TEST_F(CliProcess, CopyingAFolderIntoItselfIsAllowedWithTheNotice) {
    const Tree tree = MakeTree(Base() + "/src");
    const CliResult result = Run({"--yes", Base() + "/src", Base() + "/src/inner"});
    // The same text as for the refused move, but here it is only a notice: the status is 0 and the
    // copy is made.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, std::string(kMoveDisabled) + "\n");
    // "src/inner" lies inside the source being copied, so the program must not go on to copy its
    // own output without end. The check of "src" after it passes although "inner" is now there,
    // because ExpectTree ignores additional entries.
    ExpectTree(temp / "src/inner/src", tree);
    ExpectTree(temp / "src", tree);
}

TEST_F(CliProcess, DryRunListsTheJobsInTheDesignedOrderAndCopiesNothing) {
    MakeTree(Base() + "/Photos");
    // No --yes and no terminal: a dry run asks nothing.
    const CliResult result = Run({"--dry-run", "--verbose", Base() + "/Photos", Base() + "/dst"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> lines = Lines(result.out);
    // The five folders are "dst", "Photos", "empty", "sub" and "sub/deep". The ASSERT guards the
    // indexes used below.
    ASSERT_EQ(lines.size(), 11u) << result.out;  // the summary, 5 folders to create, 5 jobs
    EXPECT_TRUE(Contains(lines[0], " 5 File(s); ")) << lines[0];
    EXPECT_TRUE(Contains(lines[0], "(203,011 B)")) << lines[0];
    EXPECT_TRUE(Contains(lines[0], "Copy: 5 / Move: 0")) << lines[0];
    const std::string from = Base() + "/Photos/";
    const std::string to = Base() + "/dst/Photos/";
    // A folder's own files come before those of its subfolders, and "b.doc" comes before "a.txt",
    // so this is not the plain order of names.
    const std::vector<std::string> expectedJobs = {"b.doc", "a.txt", "with space.txt", "sub/c.bin",
                                                   "sub/deep/d.txt"};
    for (std::size_t i = 0; i < expectedJobs.size(); ++i) {
        EXPECT_EQ(lines[i + 6],
                  "Copy \"" + from + expectedJobs[i] + "\" => \"" + to + expectedJobs[i] + "\"");
    }
    // A dry run changes nothing on disk: not even the folders of the tree are made.
    EXPECT_FALSE(PathExists(temp / "dst"));
}

TEST_F(CliProcess, DryRunListsTheFoldersItWouldCreateAndCreatesNone) {
    MakeTree(Base() + "/Photos");
    WriteFile(temp / "single.txt", "s");
    struct Case {
        std::string locale;
        std::string would;
    };
    for (const Case& c :
         {Case{"C", "Would create the folder \""}, Case{"sv_SE.UTF-8", "Skulle skapa mappen \""}}) {
        const CliResult result = Run({"--dry-run", "--verbose", Base() + "/Photos",
                                      Base() + "/single.txt", Base() + "/new/dst"},
                                     c.locale);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const std::vector<std::string> lines = Lines(result.out);
        // One folder and one file more than in the test above: "new" is missing as well as
        // "new/dst", and single.txt is the sixth job.
        ASSERT_EQ(lines.size(), 13u) << result.out;  // the summary, 6 folders, 6 jobs
        const std::string to = Base() + "/new/dst/";
        // Cutting the last four characters, "dst/", leaves the parent ".../new/". Parents are
        // listed before what they contain, in the order in which they would have to be made.
        const std::vector<std::string> folders = {to.substr(0, to.size() - 4),
                                                  to,
                                                  to + "Photos/",
                                                  to + "Photos/empty/",
                                                  to + "Photos/sub/",
                                                  to + "Photos/sub/deep/"};
        for (std::size_t i = 0; i < folders.size(); ++i) {
            EXPECT_EQ(lines[i + 1], c.would + folders[i] + "\"");
        }
        EXPECT_FALSE(PathExists(temp / "new")) << c.locale;
    }

    // Into a destination that holds part of the tree: only the missing folders, and the
    // destination stays as it was.
    MakeDirs(temp / "dst/Photos/sub");
    const CliResult partly = Run({"--dry-run", "--verbose", Base() + "/Photos", Base() + "/dst"});
    EXPECT_EQ(partly.exitCode, 0) << partly.err;
    const std::vector<std::string> lines = Lines(partly.out);
    // The summary, two folders and five jobs. "dst", "Photos" and "sub" exist already, so only
    // "empty" and "sub/deep" are left to create.
    ASSERT_EQ(lines.size(), 8u) << partly.out;
    EXPECT_EQ(lines[1], "Would create the folder \"" + Base() + "/dst/Photos/empty/\"");
    EXPECT_EQ(lines[2], "Would create the folder \"" + Base() + "/dst/Photos/sub/deep/\"");
    EXPECT_FALSE(PathExists(temp / "dst/Photos/empty"));
    EXPECT_FALSE(PathExists(temp / "dst/Photos/sub/deep"));

    // Without --verbose only the summary.
    const CliResult plain = Run({"--dry-run", Base() + "/Photos", Base() + "/other"});
    EXPECT_EQ(Lines(plain.out).size(), 1u) << plain.out;
    EXPECT_FALSE(PathExists(temp / "other"));
}

// The program loads its ordering and regional numbers only once a run needs them: a tree's
// names still come in the locale's order, the sizes with its separators, and a folder name beyond
// ASCII is still matched against the switches first.
TEST_F(CliProcess, ATreeIsOrderedAndItsSizeShownByTheLocale) {
    struct Case {
        std::string locale;
        std::string folder;
        std::vector<std::string> order;
        std::string bytes;  // the summary's byte count
    };
    // Five files of one byte and one of 5000 bytes make 5005.
    const std::string comma = "(5,005 B)";
    // Two literals on purpose: a hex escape takes all the hex digits that follow it, so "\xA0"
    // directly before "005" would be read as one escape that is too large. The two bytes are the
    // UTF-8 form of the no-break space.
    const std::string noBreakSpace =
        "(5\xC2\xA0"
        "005 B)";
    // Without a Swedish locale the accented letters stand next to their base letters, whereas
    // Swedish places å, ä and ö after z. Neither is the order of the bytes, which would put ä
    // before å and both after z, so a plain string comparison fails in all the cases.
    const std::vector<std::string> root = {"a", "å", "ä", "o", "ö", "z"};
    const std::vector<std::string> swedish = {"a", "o", "z", "å", "ä", "ö"};
    const std::vector<Case> cases = {
        {"C", "names", root, comma},
        {"sv_SE.UTF-8", "names", swedish, noBreakSpace},
        {"C", "namn-åäö", root, comma},
        {"sv_SE.UTF-8", "namn-åäö", swedish, noBreakSpace},
    };
    for (const Case& c : cases) {
        const std::string from = Base() + "/" + c.folder;
        MakeDirs(from);
        for (const char* name : {"ö", "z", "å", "o", "ä"}) WriteFile(from + "/" + name, "n");
        WriteFile(from + "/a", PatternContent(5000, 4));
        // As a dry run creates nothing, "dst" is missing in every round, and each round lists the
        // same number of folders.
        const CliResult result = Run({"--dry-run", "--verbose", from, Base() + "/dst"}, c.locale);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const std::vector<std::string> lines = Lines(result.out);
        ASSERT_EQ(lines.size(), 9u) << result.out;  // the summary, 2 folders, 6 jobs
        EXPECT_TRUE(Contains(lines[0], c.bytes)) << c.locale << ": " << lines[0];
        const std::string copy = c.locale == "C" ? "Copy \"" : "Kopiera \"";
        const std::string to = Base() + "/dst/" + c.folder + "/";
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            // The summary and the two folder lines come first, so the first job is at index 3.
            EXPECT_EQ(lines[i + 3],
                      copy + from + "/" + c.order[i] + "\" => \"" + to + c.order[i] + "\"")
                << c.locale << " " << c.folder;
        }
    }
}

TEST_F(CliProcess, ASavedListIsWrittenWithoutChangingTheDiskAndRunsLater) {
    MakeTree(Base() + "/Photos");
    WriteFile(temp / "notes.txt", "n");
    const std::string plan = temp / "plan.txt", more = temp / "more.txt";
    CliResult result =
        Run({"--save-list", plan, Base() + "/Photos", Base() + "/notes.txt", Base() + "/dst"});
    // Writing a list needs no --yes, even without a terminal: it asks nothing and leaves the
    // destination uncreated, as the next check shows.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(PathExists(temp / "dst"));
    result = Run({"--move", "--save-list", more, Base() + "/notes.txt", Base() + "/moved"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string text = ReadFile(plan);
    EXPECT_EQ(text.rfind("# sorvalen job list 1\n", 0), 0u) << text;
    // A record holds the operation, the source and the destination folder, separated by tabs and
    // ended by a newline. The folder is written with a trailing slash although it was given
    // without one.
    EXPECT_TRUE(Contains(text, "copy\t" + Base() + "/notes.txt\t" + Base() + "/dst/\n")) << text;

    // One list of both operations and two destinations: the copies first, then the move.
    WriteFile(plan, text + ReadFile(more).substr(std::string("# sorvalen job list 1\n").size()));
    // The order of the records matters here: notes.txt is copied to "dst" and then moved to
    // "moved". If the move ran first, the copy would no longer find its source.
    result = Run({"--yes", "--quiet", "--list", plan});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(temp / "dst/Photos/sub/deep/d.txt"),
              ReadFile(temp / "Photos/sub/deep/d.txt"));
    EXPECT_EQ(ReadFile(temp / "dst/notes.txt"), "n");
    EXPECT_EQ(ReadFile(temp / "moved/notes.txt"), "n");
    EXPECT_FALSE(PathExists(temp / "notes.txt"));
}

// A tree's folders keep their source's mode and times, and its empty folders come too, whether
// the list is run at once or saved and run later.
TEST_F(CliProcess, ASavedTreeKeepsItsFoldersAsADirectRunDoes) {
    MakeTree(Base() + "/Photos");
    // A mode that differs from the usual 0755, so a folder that is merely created with the default
    // rights does not pass.
    ASSERT_EQ(chmod((temp / "Photos/sub").c_str(), 0750), 0);
    for (const char* folder : {"Photos", "Photos/sub", "Photos/sub/deep", "Photos/empty"}) {
        // Done only after the tree is complete, because a new entry in a folder renews the
        // folder's modification time. The odd nanoseconds show whether a time is kept exactly or
        // only to the second.
        SetFileTimes(temp / folder, 1500000000, 7, 1600000000, 123456789);
    }
    const std::string plan = temp / "plan.txt";
    ASSERT_EQ(Run({"--save-list", plan, Base() + "/Photos", Base() + "/saved"}).exitCode, 0);
    CliResult result = Run({"--yes", "--quiet", "--list", plan});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(Run({"--yes", "--quiet", Base() + "/Photos", Base() + "/direct"}).exitCode, 0);
    for (const char* copy : {"saved", "direct"}) {
        SCOPED_TRACE(copy);
        // The comparison gives a list of differences, which must be empty both for the copy made
        // from the saved list and for the direct one.
        EXPECT_THAT(CompareTrees(temp / "Photos", temp / (std::string(copy) + "/Photos")),
                    ::testing::IsEmpty());
    }
}

// A list file names folders anyone may have written: its folder records change no folder that
// the run did not make itself.
TEST_F(CliProcess, AListsFolderRecordsChangeNoFolderThatWasThere) {
    const std::string victim = temp / "victim/";
    MakeDirs(victim);
    // The folder exists with mode 0700 before the run, while the list's record for it asks for
    // 0777 and a modification time of 2 seconds. If the record were applied, both would show it.
    ASSERT_EQ(chmod(victim.c_str(), 0700), 0);
    SetFileTimes(victim, 1500000000, 0, 1500000000, 0);
    WriteFile(temp / "a.txt", "a");
    const std::string plan = temp / "plan.txt";
    WriteFile(plan, "# sorvalen job list 1\nfolder\t" + temp.Path() + "/\t" + victim +
                        "\t0777\t1.000000000\t2.000000000\ncopy\t" + temp / "a.txt" + "\t" +
                        victim + "\n");
    const CliResult result = Run({"--yes", "--quiet", "--list", plan});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The copy into the folder is still carried out; only the record about the folder itself has
    // no effect.
    EXPECT_EQ(ReadFile(victim + "a.txt"), "a");
    struct stat st {};
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // Compared with the record's value and not with the time set above, because creating a.txt in
    // the folder renews its modification time.
    EXPECT_NE(st.st_mtim.tv_sec, 2);
}

TEST_F(CliProcess, SkipLinesNameTheFailedCall) {
    // Opening a pipe for reading waits until someone opens it for writing, and nobody does so
    // here. The program has to see from the file type that this is no regular file and skip it, or
    // the run would hang.
    ASSERT_EQ(mkfifo((temp / "pipe").c_str(), 0644), 0);
    for (const bool verbose : {false, true}) {
        std::vector<std::string> arguments = {"--yes", Base() + "/pipe", Base() + "/dst"};
        if (verbose) arguments.insert(arguments.begin(), "--verbose");
        const CliResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 1);
        const std::string line = "Skipped file \"" + Base() +
                                 "/pipe\" - Reason: The source file could not be opened for "
                                 "reading.";
        // The name of the call and the cause are expected in both rounds, so they do not depend on
        // --verbose.
        EXPECT_TRUE(Contains(result.err, line + " (lstat: not a regular file)\n")) << result.err;
    }
}

TEST_F(CliProcess, ABadListOrAListWithPathsIsRefused) {
    const std::string bad = temp / "bad.txt";
    WriteFile(bad, "# sorvalen job list 1\ncopy\t/a\t/b/\nmove\tonly one field\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The list already fixes the operation of each job, so --move beside --list is refused with
    // the same message as a path.
    const Case cases[] = {
        {{"--yes", "--list", bad}, "Line 3"},
        {{"--yes", "--list", temp / "missing.txt"}, "cannot read the list"},
        {{"--yes", "--list", bad, Base() + "/dst"}, "--list takes no SOURCE or DESTINATION"},
        {{"--yes", "--move", "--list", bad}, "--list takes no SOURCE or DESTINATION"},
        {{"--list"}, "requires a value"},
    };
    for (const Case& c : cases) {
        const CliResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_TRUE(Contains(result.err, c.message)) << result.err;
    }
    EXPECT_FALSE(PathExists(temp / "b"));
}

TEST_F(CliProcess, ARelativePathWithoutAWorkingFolderIsRefused) {
    WriteFile(temp / "a.txt", "a");
    MakeDirs(temp / "gone");
    // A name no test leaves under "/": the old answer was to write there.
    const std::string name = "sorvalen-cli-test-" + std::to_string(::getpid());
    struct Case {
        Args arguments;
        std::string path;
    };
    // The relative path is the destination in the first case and the source in the second. The
    // third shows that a dry run, which would write nothing, is refused as well.
    const std::vector<Case> cases = {
        {{"--yes", Base() + "/a.txt", name}, name},
        {{"--yes", "a.txt", Base() + "/dst"}, "a.txt"},
        {{"--dry-run", Base() + "/a.txt", "."}, "."},
    };
    // Keeps a handle on the test process's own working folder. A descriptor still leads back there
    // when relative paths no longer work.
    const int saved = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(::chdir((temp / "gone").c_str()), 0);
    // Linux allows a process's current folder to be removed; after that its path can no longer be
    // determined. The programs started below inherit this state, since Run sets no working folder.
    ASSERT_EQ(::rmdir((temp / "gone").c_str()), 0);
    std::vector<CliResult> results;
    for (const Case& c : cases) {
        results.push_back(Run(c.arguments));
        results.push_back(Run(c.arguments, "sv_SE.UTF-8"));
    }
    // The results were only collected until now. They are checked after the return, so that the
    // checks and the following tests run in a folder that exists.
    ASSERT_EQ(::fchdir(saved), 0);
    ::close(saved);

    for (std::size_t i = 0; i < results.size(); ++i) {
        // Each case added two results, first with the C locale and then with the Swedish one.
        // Result 3, for example, belongs to case 3 / 2 = 1 and is the Swedish one because 3 is
        // odd.
        const Case& c = cases[i / 2];
        const bool swedish = i % 2 == 1;
        const CliResult& result = results[i];
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_EQ(Lines(result.err),
                  (Args{swedish ? "sorvalen-cli: arbetsmappen finns inte längre eller kan inte "
                                  "läsas, så den relativa sökvägen '" +
                                      c.path + "' kan inte hittas; ange en absolut sökväg"
                                : "sorvalen-cli: the working folder no longer exists or cannot "
                                  "be read, so the relative path '" +
                                      c.path + "' cannot be found; give an absolute path",
                        swedish ? "Kör 'sorvalen-cli --help' för mer information."
                                : "Try 'sorvalen-cli --help' for more information."}));
        EXPECT_EQ(result.out, "");
    }
    EXPECT_FALSE(PathExists("/" + name));
    EXPECT_FALSE(PathExists(temp / "dst"));
}

TEST_F(CliProcess, ANameWithControlBytesCannotForgeLines) {
    // Linux allows any byte in a file name except the slash and the zero byte. Printed as it is,
    // this name would start a new line that looks like a genuine skip message, and its escape
    // sequence would clear the terminal.
    const std::string forged = "evil\nSkipped file \"x\" - Reason: fake\x1b[2J";
    // What must be printed instead: the newline as a backslash and "n", and the escape byte as the
    // four characters \x1b. The quotation marks stay as they are.
    const std::string shown = "evil\\nSkipped file \"x\" - Reason: fake\\x1b[2J";
    MakeDirs(temp / "src");
    MakeDirs(temp / "dst");
    WriteFile(temp / "src/" + forged, "new");
    WriteFile(temp / "dst/" + forged, "old");
    const CliResult result =
        Run({"--yes", "--verbose", "--no-overwrite", Base() + "/src/" + forged, Base() + "/dst"});
    EXPECT_EQ(result.exitCode, 1);
    // One skip line, the name escaped, whether or not a terminal shows it.
    EXPECT_EQ(LinesBeforeCounts(result.err),
              (Args{"Skipped file \"" + Base() + "/src/" + shown + "\" - Reason: " + kEnglishExists,
                    kEnglishWarning}));
    EXPECT_TRUE(Contains(result.out, "Copying file 1 of 1 => \"" + shown + "\"\n")) << result.out;
    EXPECT_FALSE(Contains(result.out, "\x1b")) << result.out;
    // The file itself was used by its exact name.
    EXPECT_EQ(ReadFile(temp / "dst/" + forged), "old");

    // The dry run's listing and a usage error quote the name the same way.
    const CliResult listed = Run({"--dry-run", "--verbose", Base() + "/src", Base() + "/dst"});
    // Here the program finds the name itself while reading the folder, instead of getting it as an
    // argument, and it must be escaped in the source path and in the destination path.
    EXPECT_TRUE(Contains(listed.out, "Copy \"" + Base() + "/src/" + shown + "\" => \"" + Base() +
                                         "/dst/src/" + shown + "\"\n"))
        << listed.out;
    const CliResult refused = Run({"--yes", Base() + "/missing\n" + forged, Base() + "/dst"});
    EXPECT_EQ(refused.exitCode, 2);
    // With an unescaped name, the first line would end right after "missing".
    EXPECT_EQ(Lines(refused.err)[0],
              "sorvalen-cli: source does not exist: '" + Base() + "/missing\\n" + shown + "'");
}

TEST_F(CliProcess, HelpAndVersion) {
    struct Case {
        Args arguments;
        std::string start;
    };
    // The last case has the language switch after -h, so the help must not be printed before all
    // arguments have been read.
    const std::vector<Case> cases = {
        {{"--version"}, "sorvalen-cli 1.40\n"},
        {{"--help"}, "Usage: sorvalen-cli [OPTIONS] SOURCE... DESTINATION\n"},
        {{"-h", "/SWEDISH"}, "Användning: sorvalen-cli [FLAGGOR] KÄLLA... MÅL\n"},
    };
    for (const Case& c : cases) {
        const CliResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(StartsWith(result.out, c.start)) << result.out;
        EXPECT_EQ(result.err, "");
    }
    // The loop checks only how the output begins; here the version line has to be the whole
    // output.
    EXPECT_EQ(Run({"--version"}).out, "sorvalen-cli 1.40\n");
}

TEST_F(CliProcess, TextsFollowTheSwitchesAndTheLocale) {
    WriteFile(temp / "a.txt", "new");
    MakeDirs(temp / "dst");
    WriteFile(temp / "dst/a.txt", "old");
    struct Case {
        std::string locale;
        Args switches;
        bool swedish;
    };
    // A switch wins over the locale. Finland's Swedish locale gives English texts, so the language
    // part "sv" alone is not enough.
    const std::vector<Case> cases = {
        {"C", {}, false},
        {"C", {"/SWEDISH"}, true},
        {"C", {"--swedish"}, true},
        {"sv_SE.UTF-8", {}, true},
        {"sv_SE.UTF-8", {"/english"}, false},
        {"sv_FI.UTF-8", {}, false},
        {"C", {"/SWEDISH", "/ENGLISH"}, false},  // both: the locale decides
    };
    for (const Case& c : cases) {
        Args arguments = c.switches;
        arguments.insert(arguments.end(), {"--yes", "--no-overwrite"});
        arguments.push_back(Base() + "/a.txt");
        arguments.push_back(Base() + "/dst");
        // --no-overwrite leaves both files unchanged, so every round meets the same conflict and
        // only the language of the texts differs.
        const CliResult result = Run(arguments, c.locale);
        const std::string skip =
            c.swedish ? "Hoppade över fil \"" + Base() + "/a.txt\" - Anledning: " + kSwedishExists
                      : "Skipped file \"" + Base() + "/a.txt\" - Reason: " + kEnglishExists;
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(LinesBeforeCounts(result.err),
                  (Args{skip, c.swedish ? kSwedishWarning : kEnglishWarning}))
            << c.locale;
        EXPECT_TRUE(StartsWith(result.out, c.swedish ? "Medelhastighet: " : "Average Speed: "))
            << result.out;
    }
    // A path after "--" is no switch, even when it looks like one.
    const CliResult result = Run({"--yes", "--", "/SWEDISH", Base() + "/dst"});
    // The error shows that "/SWEDISH" was taken as a source, and the message being in English
    // shows that it did not switch the language.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(Lines(result.err)[0], "sorvalen-cli: source does not exist: '/SWEDISH'");
}

TEST_F(CliProcess, OnATerminalTheRunIsConfirmedFirst) {
    struct Case {
        std::string input;
        Args switches;
        std::string prompt;
        bool copied;
    };
    // Enter alone counts as no, in line with the capital N in the prompt. Capital letters and the
    // whole word are accepted as well, and the Swedish question expects "j".
    const std::vector<Case> cases = {
        {"y\n", {}, "Continue? [y/N] ", true},
        {"YES\n", {}, "Continue? [y/N] ", true},
        {"n\n", {}, "Continue? [y/N] ", false},
        {"\n", {}, "Continue? [y/N] ", false},
        {"j\n", {"/SWEDISH"}, "Fortsätta? [j/N] ", true},
        {"nej\n", {"/SWEDISH"}, "Fortsätta? [j/N] ", false},
    };
    WriteFile(temp / "a.txt", "content");
    for (const Case& c : cases) {
        // Removes what an earlier round copied; otherwise a declined run would seem to have copied
        // the file.
        RemoveTree(temp / "dst");
        CliCall call;
        call.arguments = c.switches;
        call.arguments.push_back(Base() + "/a.txt");
        call.arguments.push_back(Base() + "/dst");
        call.terminalInput = c.input;
        // Keeps the test from waiting forever if the program does not accept the typed answer.
        call.timeoutSeconds = 60;
        const CliResult result = RunCliProcess(call);
        EXPECT_FALSE(result.timedOut);
        // A declined run ends with 1, like a run with skipped files, and not with the 2 of a wrong
        // command.
        EXPECT_EQ(result.exitCode, c.copied ? 0 : 1) << c.input;
        EXPECT_TRUE(StartsWith(result.err, c.prompt)) << result.err;
        EXPECT_EQ(PathExists(temp / "dst/a.txt"), c.copied) << c.input;
        if (!c.copied) {
            EXPECT_EQ(result.out, "");
        }
    }
}

// Two sources of one name into one folder: before the question, a line says that only the first is
// done; the second is skipped and its source kept, the first file's content stays.
TEST_F(CliProcess, TwoJobsToOneNameAreNamedBeforeTheQuestionAndTheLaterIsSkipped) {
    MakeDirs(temp / "a");
    MakeDirs(temp / "b");
    WriteFile(temp / "a/x.txt", "from A");
    WriteFile(temp / "b/x.txt", "from B");
    CliCall call;
    // No --yes, as the question itself is part of what is tested. Both sources have the name x.txt
    // and so lead to the same "dst/x.txt".
    call.arguments = {"--move", Base() + "/a/x.txt", Base() + "/b/x.txt", Base() + "/dst"};
    call.terminalInput = "y\n";
    call.timeoutSeconds = 60;
    const CliResult result = RunCliProcess(call);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    const std::string warning =
        "sorvalen-cli: Several jobs write to the same file. Only the first "
        "is done, the later ones are skipped: \"" +
        Base() + "/dst/x.txt\"\n";
    EXPECT_TRUE(StartsWith(result.err, warning + "Continue? [y/N] ")) << result.err;
    EXPECT_TRUE(Contains(result.err, "Skipped file \"" + Base() +
                                         "/b/x.txt\" - Reason: The destination file could not be "
                                         "overwritten / deleted."))
        << result.err;
    // Existing files are replaced by default. Without the rule that the first job wins, the second
    // move would overwrite this file, and since its source is already gone, "from A" would be
    // lost.
    EXPECT_EQ(ReadFile(temp / "dst/x.txt"), "from A");
    EXPECT_EQ(ReadFile(temp / "b/x.txt"), "from B");
    EXPECT_FALSE(PathExists(temp / "a/x.txt"));
}

TEST_F(CliProcess, OnATerminalALiveLineIsDrawnAndCleared) {
    WriteFile(temp / "big.bin", PatternContent(4 << 20, 5));
    CliCall call;
    call.arguments = {"--yes", "--buffer-size", "64k", Base() + "/big.bin", Base() + "/dst"};
    // Puts standard error on a terminal, whose output arrives in result.tty. Standard output stays
    // apart and must remain free of the carriage returns of the live line.
    call.stderrOnTerminal = true;
    const CliResult result = RunCliProcess(call);
    EXPECT_EQ(result.exitCode, 0) << result.tty;
    EXPECT_TRUE(Contains(result.tty, "\rFile ")) << result.tty;
    EXPECT_TRUE(Contains(result.tty, "Total ")) << result.tty;
    // The last thing on the terminal is the erased line.
    ASSERT_GE(result.tty.size(), 4u);
    // The four characters are the carriage return, the escape byte, "[" and "K", which erases to
    // the end of the line. The size check before it matters, because with a shorter text the
    // subtraction would wrap around and substr would throw.
    EXPECT_EQ(result.tty.substr(result.tty.size() - 4), "\r\x1b[K");
    EXPECT_TRUE(StartsWith(result.out, "Average Speed: ")) << result.out;
    EXPECT_FALSE(Contains(result.out, "\r"));
    EXPECT_EQ(ReadFile(temp / "dst/big.bin").size(), std::size_t{4} << 20);
}

// A file of size bytes written in 1 MiB pieces of varying content (no holes).
void WriteLargeFile(const std::string& path, std::size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string piece = PatternContent(1 << 20, 7);
    // Only whole pieces are written, so a size that is no multiple of 1 MiB is rounded up. The
    // callers pass 200 MiB and 64 MiB and later compare the size exactly.
    for (std::size_t written = 0; written < size; written += piece.size()) {
        // The number of the piece, 0 to 199 for 200 MiB, becomes its first byte, so no two of
        // these pieces are the same.
        piece[0] = static_cast<char>(written >> 20);
        ASSERT_EQ(write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    }
    close(fd);
}

TEST_F(CliProcess, ASignalStopsTheRunWithoutAFileUnderTheDestinationName) {
    TempDir other("/dev/shm");
    const bool otherDevice = DeviceOf(other.Path()) != DeviceOf(temp.Path());
    struct Case {
        int signal;
        bool move;
        std::string destination;  // a move across file systems copies, so it can be cut off
    };
    std::vector<Case> cases = {{SIGINT, false, Base() + "/dst"}, {SIGTERM, false, Base() + "/dst"}};
    if (otherDevice) cases.push_back({SIGINT, true, other.Path() + "dst"});

    // 200 MiB in steps of 1 KiB are 204800 steps, which leaves time for the signal to arrive while
    // the copy is still running. The source is written once and serves all cases, as each must
    // leave it whole.
    constexpr std::size_t kSize = std::size_t{200} << 20;
    WriteLargeFile(temp / "big.bin", kSize);
    for (const Case& c : cases) {
        CliCall call;
        call.arguments = {"--yes", "--buffer-size", "1k"};
        if (c.move) call.arguments.push_back("--move");
        call.arguments.push_back(Base() + "/big.bin");
        call.arguments.push_back(c.destination);
        call.stderrOnTerminal = true;
        call.timeoutSeconds = 300;
        bool sent = false;
        // Once the live line shows, the run has started.
        call.onOutput = [&](pid_t pid, const CliResult& sofar) {
            // The output so far is passed in again and again, and it keeps containing the live
            // line once that has been drawn. The flag makes sure that one signal is sent and no
            // more.
            if (!sent && Contains(sofar.tty, "\rFile ")) {
                kill(pid, c.signal);
                sent = true;
            }
        };
        const CliResult result = RunCliProcess(call);
        EXPECT_TRUE(sent);
        EXPECT_FALSE(result.timedOut);
        // 130 is 128 + 2, the usual status for SIGINT. The program gives it for SIGTERM too, where
        // the same convention would make it 143.
        EXPECT_EQ(result.exitCode, 130) << result.tty;
        EXPECT_FALSE(PathExists(c.destination + "/big.bin"));
        // Also passes if the destination folder was never made, since FilesUnder returns an empty
        // list for it.
        EXPECT_EQ(FilesUnder(c.destination), std::vector<std::string>{});  // no temporary left
        struct stat st {};
        ASSERT_EQ(stat((temp / "big.bin").c_str(), &st), 0);  // the source stays whole
        EXPECT_EQ(static_cast<std::size_t>(st.st_size), kSize);
        if (c.signal == SIGINT) {
            // Ctrl-C stops the run as the window's Stop does: the report of what was done.
            EXPECT_TRUE(StartsWith(result.out, "Average Speed: ")) << result.out;
            EXPECT_TRUE(Contains(result.out, "\nStopped! The operation was started "))
                << result.out;
            // The job that was cut off counts as not done and stays in the list.
            EXPECT_TRUE(Contains(result.out, "\nLeft in the list: 1 job.\n")) << result.out;
        } else {
            EXPECT_EQ(result.out, "");  // SIGTERM cuts the run off: no report
        }
    }
    if (!otherDevice) std::cout << "[ NOTE ] /dev/shm shares the file system; move case left out\n";
}

// The state letter of a process in /proc ('T' when stopped), or 0.
char ProcessState(pid_t pid) {
    // The line has the form "1234 (sorvalen-cli) T ...". The name in parentheses may itself
    // contain spaces and parentheses, so the last ") " is searched for; the state letter is two
    // characters after its start. An empty text gives 0.
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(") ");
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Ctrl-Z: the live line is erased before the program stops, and drawn again once it goes on.
TEST_F(CliProcess, CtrlZStopsCleanlyAndTheRunGoesOnAfterSigcont) {
    constexpr std::size_t kSize = std::size_t{64} << 20;
    WriteLargeFile(temp / "big.bin", kSize);
    CliCall call;
    call.arguments = {"--yes", "--buffer-size", "1k", Base() + "/big.bin", Base() + "/dst"};
    call.stderrOnTerminal = true;
    call.timeoutSeconds = 300;
    bool sent = false, stopped = false;
    std::size_t shownBeforeStop = 0;
    call.onOutput = [&](pid_t pid, const CliResult& sofar) {
        if (sent || !Contains(sofar.tty, "\rFile ")) return;
        // Remembers how much was on the terminal before the signal. The search for the erased and
        // redrawn line starts there, so nothing drawn earlier can satisfy it.
        shownBeforeStop = sofar.tty.size();
        kill(pid, SIGTSTP);
        sent = true;
        // Waits (at most a minute) for the program to be stopped, then lets it go on.
        for (int i = 0; i < 60000 && ProcessState(pid) != 'T'; ++i) usleep(1000);
        // Read before SIGCONT, because the state changes as soon as the program goes on. SIGCONT
        // follows in either case, so the program is not left stopped.
        stopped = ProcessState(pid) == 'T';
        kill(pid, SIGCONT);
    };
    const CliResult result = RunCliProcess(call);
    // Without the signal, the remembered position would still be 0 and the check of the redrawn
    // line would mean nothing.
    ASSERT_TRUE(sent);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.tty;
    // After the signal: the live line erased (before the stop), then drawn whole again.
    EXPECT_NE(result.tty.find("\r\x1b[K\rFile ", shownBeforeStop), std::string::npos)
        << result.tty.substr(shownBeforeStop, 400);
    struct stat st {};
    ASSERT_EQ(stat((temp / "dst/big.bin").c_str(), &st), 0);
    // The full 64 MiB must be there: the stop in between may cost time but no data.
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), kSize);
}

}  // namespace
}  // namespace sorvalen::test
