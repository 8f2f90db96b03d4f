// Files and folders the user may not read or write. As root the program runs as nobody (uid and
// gid 65534), so that permissions apply; as any other user it runs as that user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

#include "reliability_support.h"
#include "support/temp_dir.h"

namespace sorvalen::test {
namespace {

constexpr uid_t kNobody = 65534;

// Hands a tree to nobody (when the test is root), links included, without following them.
void HandOver(const std::string& root) {
    if (!RunningAsRoot()) return;
    ::lchown(root.c_str(), kNobody, kNobody);
    for (const auto& [relative, entry] : ReadTree(root)) {
        ::lchown((root + "/" + relative).c_str(), kNobody, kNobody);
    }
}

class Permissions : public ::testing::TestWithParam<bool> {};

TEST_P(Permissions, EveryRefusalIsASkipWithItsReason) {
    const bool acrossFileSystems = GetParam();
    TempDir work;
    TempDir shm("/dev/shm");
    const std::string tree = work / "tree";
    const std::string destination = acrossFileSystems ? shm / "out" : work / "out";
    MakeDirs(tree + "/locked");
    MakeDirs(tree + "/unsearchable");
    MakeDirs(tree + "/fixed");
    MakeDirs(destination + "/tree");
    MakeDirs(work / "readonly-destination");
    PutFile(tree + "/readable.txt", "anyone may read this");
    PutFile(tree + "/secret.txt", "nobody may read this", 0644);
    PutFile(tree + "/locked/inside.txt", "in a folder nobody may open");
    PutFile(tree + "/unsearchable/name-only.txt", "listed, but not reachable");
    PutFile(tree + "/fixed/stuck.txt", "in a folder nobody may change");
    PutFile(tree + "/replace-me.txt", "the new version");
    PutFile(destination + "/tree/replace-me.txt", "a read-only older version", 0444);
    PutFile(work / "lone.txt", "a file for a folder nobody may write");
    // The jobs as seen before anything is refused (the test may be unprivileged itself).
    const std::vector<Job> listed = FolderJobs(tree, destination, false);
    HandOver(work.Path());
    HandOver(shm.Path());
    ::chmod(work.Path().c_str(), 0755);
    ::chmod(shm.Path().c_str(), 0755);
    ::chmod((work / "readonly-destination").c_str(), 0555);
    ::chmod((destination + "/tree/replace-me.txt").c_str(), 0444);
    // The refusals hold while the program runs; the checks afterwards need to see everything
    // (the test may be as unprivileged as the program).
    auto refuse = [&](bool on) {
        ::chmod((tree + "/secret.txt").c_str(), on ? 0 : 0644);
        if (!on) ::chmod((destination + "/tree/secret.txt").c_str(), 0644);  // moved by rename
        ::chmod((tree + "/locked").c_str(), on ? 0 : 0755);
        ::chmod((tree + "/unsearchable").c_str(), on ? 0644 : 0755);
        ::chmod((tree + "/fixed").c_str(), on ? 0555 : 0755);
    };

    // Every test user may read what it owns; if this one cannot be refused anything (a root
    // without a switch to nobody), there is nothing to test.
    ChildOptions probe;
    probe.asNobody = true;
    probe.arguments = {"--version"};
    const ChildResult version = RunCli(probe);
    if (version.exited && version.exitCode == 126 && version.out.empty()) {
        GTEST_SKIP() << "cannot switch to uid/gid 65534 (setresuid refused); the permission "
                        "cases need an unprivileged user";
    }

    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        std::vector<Job> jobs = listed;
        for (Job& job : jobs) {
            job.move = move;
            job.oldDestination = ReadRegularFile(job.destination);
        }
        ChildOptions options;
        options.asNobody = true;
        options.arguments = {"--yes", "--verbose"};
        if (move) options.arguments.push_back("--move");
        options.arguments.insert(options.arguments.end(), {tree, destination});
        refuse(true);
        const ChildResult result = RunCli(options);
        refuse(false);
        const Tally tally = CheckRun(jobs, result, RunEnd::Finished, {destination}, false,
                                     move ? "move as nobody" : "copy as nobody");
        std::cout << "[ perms    ] " << (move ? "move: " : "copy: ") << tally.Describe() << "\n";

        // Unreadable: no copy can be made, but a rename needs no reading.
        if (move && !acrossFileSystems) {
            EXPECT_EQ(ReadRegularFile(destination + "/tree/secret.txt"), "nobody may read this");
        } else {
            EXPECT_EQ(SkipReasonOf(result.err, tree + "/secret.txt"), 9) << result.err;
        }
        EXPECT_EQ(SkipReasonOf(result.err, tree + "/replace-me.txt"), 7) << result.err;
        EXPECT_EQ(ReadRegularFile(destination + "/tree/replace-me.txt"),
                  "a read-only older version");
        const int unreachable = SkipReasonOf(result.err, tree + "/unsearchable/name-only.txt");
        EXPECT_TRUE(unreachable == 0 || unreachable == 5 || unreachable == 3) << result.err;
        // A folder that cannot be opened gives no jobs; its file stays where it was, and the
        // command line says so (the exit status is 1 for it alone as well).
        EXPECT_FALSE(PathExists(destination + "/tree/locked/inside.txt"));
        EXPECT_NE(result.err.find("Could not read the folder \"" + tree +
                                  "/locked/\"; its files are not in the list."),
                  std::string::npos)
            << result.err;
        if (move) {
            // A folder that cannot be changed keeps its file: by rename (8) on one file system,
            // or copied with the deletion refused (14) across two.
            EXPECT_EQ(SkipReasonOf(result.err, tree + "/fixed/stuck.txt"),
                      acrossFileSystems ? 14 : 8)
                << result.err;
            EXPECT_EQ(ReadRegularFile(destination + "/tree/readable.txt"), "anyone may read this");
            EXPECT_FALSE(PathExists(tree + "/readable.txt"));
        }
        EXPECT_EQ(result.exitCode, 1);
        if (!move) {
            // The copied tree's folder has its source's bits, read-only as they were during
            // the run; the move below is to meet only the refusals on the source's side.
            struct stat st {};
            ASSERT_EQ(::stat((destination + "/tree/fixed").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0555u);
            ::chmod((destination + "/tree/fixed").c_str(), 0755);
        }
    }

    // A destination folder nobody may write: the copy cannot even be begun.
    ChildOptions lone;
    lone.asNobody = true;
    lone.arguments = {"--yes", work / "lone.txt", work / "readonly-destination"};
    const std::vector<Job> loneJob = {
        FileJob(work / "lone.txt", work / "readonly-destination", false)};
    const ChildResult refused = RunCli(lone);
    CheckRun(loneJob, refused, RunEnd::Finished, {work / "readonly-destination"}, false,
             "into a read-only folder");
    EXPECT_EQ(SkipReasonOf(refused.err, work / "lone.txt"), 10) << refused.Describe();
}

INSTANTIATE_TEST_SUITE_P(Places, Permissions, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AcrossFileSystems" : "OneFileSystem");
                         });

}  // namespace
}  // namespace sorvalen::test
