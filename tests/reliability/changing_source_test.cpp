// Sources that change under a run: a file that grows, shrinks or is written to in place while it
// is copied (skipped: the copy would hold a state the file never had), and files and a folder that
// disappear in the middle of the list (skipped with a reason). Nothing partial takes a
// destination name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <set>

#include "reliability_support.h"
#include "support/temp_dir.h"

namespace sorvalen::test {
namespace {

enum class Change { Grows, Shrinks, RewrittenInPlace };

struct ChangeCase {
    const char* name;
    Change change;
    bool crossFileSystems;
};

const ChangeCase kChanges[] = {
    {"GrowsWhileCopied", Change::Grows, false},
    {"GrowsWhileCopiedAcrossFileSystems", Change::Grows, true},
    {"ShrinksWhileCopied", Change::Shrinks, false},
    // dd conv=notrunc: four bytes at its start, the size unchanged.
    {"RewrittenInPlaceWithTheSameSize", Change::RewrittenInPlace, false},
};

class ChangingSource : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangingSource, IsSkippedAndTheOlderDestinationStays) {
    const ChangeCase& c = GetParam();
    TempDir work;
    TempDir shm("/dev/shm");
    const std::string destination = c.crossFileSystems ? shm / "out" : work / "out";
    MakeDirs(destination);
    const std::string source = work / "growing.log";
    const std::size_t size = 16u << 20;
    // A kernel copy within one file system grows its steps and may finish a file within a few
    // milliseconds: a run that ends before the moment came is run again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        PutFile(source, PatternContent(size, 3));
        PutFile(destination + "/growing.log", "an older growing.log");
        const std::optional<std::string> older = ReadRegularFile(destination + "/growing.log");

        // Another writer works on the file from a moment its copy is under way (the program held
        // still while its temporary copy is short of the whole file) until the run ends.
        int appended = 0;
        bool started = false;
        ChildOptions options;
        options.arguments = {"--yes", "--verbose", "--buffer-size", "1k", source, destination};
        options.onTick = [&](pid_t pid) {
            if (!started) {
                const FolderActivity now = LookAt(destination, pid);
                if (now.temporaries == 0 || now.temporaryBytes >= static_cast<std::int64_t>(size)) {
                    return;
                }
                ::kill(pid, SIGSTOP);
                int status = 0;
                if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return;
                const FolderActivity held = LookAt(destination, pid);
                started =
                    held.temporaries > 0 && held.temporaryBytes < static_cast<std::int64_t>(size);
                if (started && c.change == Change::Shrinks) {
                    EXPECT_EQ(::truncate(source.c_str(), static_cast<off_t>(size / 3)), 0);
                }
                if (started && c.change == Change::RewrittenInPlace) {
                    const int fd = ::open(source.c_str(), O_WRONLY | O_CLOEXEC);
                    EXPECT_GE(fd, 0);
                    EXPECT_EQ(::pwrite(fd, "NEW!", 4, 0), 4);
                    ::close(fd);
                }
                if (!started || c.change != Change::Grows) {
                    ::kill(pid, SIGCONT);
                    return;
                }
            }
            if (c.change == Change::Grows && appended < 256) {
                const int fd = ::open(source.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                EXPECT_GE(fd, 0);
                const std::string more =
                    PatternContent(32 << 10, 100 + static_cast<unsigned>(appended));
                EXPECT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
                ::close(fd);
                ++appended;
            }
            if (appended == 1) ::kill(pid, SIGCONT);
        };
        const ChildResult result = RunCli(options);

        Job job = FileJob(source, destination, false);  // the content the source has now
        job.oldDestination = older;
        const Tally tally = CheckRun({job}, result, RunEnd::Finished, {destination}, false, c.name);
        // The change came while the file was copied: a copy that finished first tests nothing.
        if (!started) continue;
        const int reason = SkipReasonOf(result.err, source);
        EXPECT_EQ(reason, 12) << "a source changed during its copy is not done\n" << result.err;
        EXPECT_EQ(ReadRegularFile(destination + "/growing.log"), older);
        std::cout << "[ changing ] " << c.name << ": changed during its copy, skipped with reason "
                  << reason << "\n";
        EXPECT_EQ(tally.lost, 0);
        return;
    }
    FAIL() << "every copy ended before the change came";
}

INSTANTIATE_TEST_SUITE_P(Files, ChangingSource, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) {
                             return std::string(info.param.name);
                         });

class VanishingSources : public ::testing::TestWithParam<bool> {};

// While the first, large file of a folder is being copied, it, a later file and a whole
// subfolder are deleted.
TEST_P(VanishingSources, AreSkippedWithAReasonAndTheRestIsDone) {
    const bool move = GetParam();
    // A copy of the large file may end before the deletion comes (kernel copies take big steps):
    // such a run tests nothing and is run again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        TempDir work;
        TempDir shm("/dev/shm");
        const std::string tree = work / "tree";
        const std::string destination = move ? shm / "out" : work / "out";
        MakeDirs(tree + "/sub");
        MakeDirs(destination);
        PutFile(tree + "/a.bin", PatternContent(16u << 20, 1));  // sorted first: extension "bin"
        PutFile(tree + "/b.txt", PatternContent(3000, 2));
        PutFile(tree + "/c.txt", PatternContent(4000, 3));
        PutFile(tree + "/d.txt", PatternContent(5000, 4));
        PutFile(tree + "/sub/e.txt", PatternContent(6000, 5));
        const std::vector<Job> jobs = FolderJobs(tree, destination, move);
        const std::set<std::string> vanishing = {tree + "/a.bin", tree + "/c.txt",
                                                 tree + "/sub/e.txt"};

        bool looked = false;
        bool deleted = false;
        ChildOptions options;
        // One job at a time: the later files must still be waiting when the first one is copied.
        options.arguments = {"--yes", "--verbose", "--buffer-size", "1k", "--jobs", "1"};
        if (move) options.arguments.push_back("--move");
        options.arguments.insert(options.arguments.end(), {tree, destination});
        options.onTick = [&](pid_t pid) {
            if (looked || LookAt(destination, pid).temporaries == 0) return;
            looked = true;
            // Held still, the copy is looked at as the deletion will find it.
            ::kill(pid, SIGSTOP);
            int status = 0;
            if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return;
            if (LookAt(destination, pid).temporaries > 0) {
                deleted = true;
                EXPECT_EQ(::unlink((tree + "/a.bin").c_str()), 0);
                EXPECT_EQ(::unlink((tree + "/c.txt").c_str()), 0);
                RemoveTreeDeep(tree + "/sub");
            }
            ::kill(pid, SIGCONT);
        };
        const ChildResult result = RunCli(options);
        ASSERT_FALSE(result.timedOut) << result.Describe();
        ASSERT_TRUE(result.exited) << "crashed\n" << result.Describe();
        if (!deleted) continue;
        EXPECT_EQ(result.exitCode, 1) << result.Describe();

        for (const Job& job : jobs) {
            SCOPED_TRACE(job.source);
            const int reason = SkipReasonOf(result.err, job.source);
            const std::optional<std::string> copy = ReadRegularFile(job.destination);
            if (vanishing.count(job.source)) {
                EXPECT_TRUE(reason == 3 || reason == 5 || reason == 9 || reason == 12 ||
                            reason == 13)
                    << "reason " << reason << "\n"
                    << result.err;
                EXPECT_FALSE(PathExists(job.destination)) << "something took the destination name";
            } else {
                EXPECT_EQ(reason, 0) << result.err;
                EXPECT_EQ(copy, job.content);
                EXPECT_EQ(PathExists(job.source), !move);
            }
        }
        EXPECT_EQ(SkipLineCount(result.err), 3) << result.err;
        EXPECT_TRUE(TemporaryCopies(destination).empty());
        return;
    }
    FAIL() << "every copy of a.bin ended before the deletion came";
}

INSTANTIATE_TEST_SUITE_P(CopyAndMove, VanishingSources, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "MoveByCopying" : "Copy");
                         });

}  // namespace
}  // namespace sorvalen::test
