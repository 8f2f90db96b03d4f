// Runs cut off in the middle of a large copy or of a move by copying: by SIGKILL, which gives the
// program no chance to tidy up, and by SIGINT/SIGTERM, which stop it after the current block. The
// moment is taken from what the disk shows (a temporary copy appears, grows to half, files reach
// their names), never from a clock. A second run of the same list then finishes the work.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>

#include "reliability_support.h"
#include "support/temp_dir.h"

namespace sorvalen::test {
namespace {

enum class Trigger {
    TemporaryAppears,      // the temporary copy of the file (hidden, or without a name) is made
    TemporaryHalfWritten,  // it holds half of the file
    FilesInPlace,          // two files of a folder have reached their destination names
};

struct InterruptCase {
    const char* name;
    bool move;
    bool crossFileSystems;
    bool folder;
    Trigger trigger;
    int signal;
    int jobs = 1;  // files copied at once
    // The single file's destination name is free: where the file system can, its copy has no
    // name until it is complete, and a kill leaves nothing at all.
    bool newDestination = false;
    // The single file's size, 0 for the default: a large one is written as a partial copy that
    // the kill leaves for the second run to continue.
    std::size_t bytes = 0;
};

const InterruptCase kCases[] = {
    {"CopyKilledAsItsTemporaryAppears", false, false, false, Trigger::TemporaryAppears, SIGKILL},
    {"CopyAcrossFileSystemsKilledHalfWay", false, true, false, Trigger::TemporaryHalfWritten,
     SIGKILL},
    {"MoveByCopyingKilledAsItsTemporaryAppears", true, true, false, Trigger::TemporaryAppears,
     SIGKILL},
    {"MoveByCopyingKilledHalfWay", true, true, false, Trigger::TemporaryHalfWritten, SIGKILL},
    {"NewCopyKilledHalfWayLeavesNothing", false, false, false, Trigger::TemporaryHalfWritten,
     SIGKILL, 1, true},
    {"NewCopyAcrossFileSystemsKilledHalfWayLeavesNothing", false, true, false,
     Trigger::TemporaryHalfWritten, SIGKILL, 1, true},
    {"FolderCopyKilledAfterFilesAreInPlace", false, false, true, Trigger::FilesInPlace, SIGKILL},
    {"FolderMoveByCopyingKilledAfterFilesAreInPlace", true, true, true, Trigger::FilesInPlace,
     SIGKILL},
    {"MoveByCopyingTerminatedHalfWay", true, true, false, Trigger::TemporaryHalfWritten, SIGTERM},
    {"FolderCopyInterruptedAfterFilesAreInPlace", false, false, true, Trigger::FilesInPlace,
     SIGINT},
    {"FolderMoveByCopyingWithFourJobsKilled", true, true, true, Trigger::FilesInPlace, SIGKILL, 4},
    {"FolderCopyWithFourJobsKilledAsATemporaryAppears", false, false, true,
     Trigger::TemporaryAppears, SIGKILL, 4},
    {"FolderMoveByCopyingWithFourJobsInterrupted", true, true, true, Trigger::FilesInPlace, SIGINT,
     4},
    {"LargeCopyKilledHalfWayIsContinued", false, false, false, Trigger::TemporaryHalfWritten,
     SIGKILL, 1, false, 160u << 20},
    {"NewLargeCopyTerminatedHalfWayIsContinued", false, false, false, Trigger::TemporaryHalfWritten,
     SIGTERM, 1, true, 160u << 20},
};

struct Totals {
    int kills = 0;
    int interrupts = 0;
    int temporariesLeft = 0;
    int lost = 0;
};
Totals g_totals;

// At the moment of the interruption: every destination name holds nothing, the older file or
// the complete source, and a move's source is gone only when its copy is complete.
void ExpectNothingHalfDone(const std::vector<Job>& jobs) {
    for (const Job& job : jobs) {
        const std::optional<std::string> destination = ReadRegularFile(job.destination);
        if (destination) {
            EXPECT_TRUE(*destination == job.content ||
                        (job.oldDestination && *destination == *job.oldDestination))
                << "a partial file under the destination name " << job.destination << " ("
                << destination->size() << " of " << job.content.size() << " bytes)";
        }
        if (job.move && !PathExists(job.source)) {
            EXPECT_TRUE(destination && *destination == job.content)
                << "the source of a move is gone before its copy is complete: " << job.source;
        }
    }
}

// True when the file system of folder makes files without a name (O_TMPFILE).
bool UnnamedCopiesMade(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

class Interruption : public ::testing::TestWithParam<InterruptCase> {
  protected:
    static void TearDownTestSuite() {
        std::cout << "[ kills    ] " << g_totals.kills << " SIGKILLs and " << g_totals.interrupts
                  << " SIGINT/SIGTERMs survived; temporary copies left by the kills: "
                  << g_totals.temporariesLeft << "; files lost: " << g_totals.lost << "\n";
    }
};

TEST_P(Interruption, NothingHalfDoneAndASecondRunCompletes) {
    const InterruptCase& c = GetParam();
    TempDir work;
    TempDir shm("/dev/shm");
    const std::string destination = c.crossFileSystems ? shm / "out" : work / "out";
    if (c.crossFileSystems && DeviceOf(shm.Path()) == DeviceOf(work.Path())) {
        GTEST_SKIP() << "/dev/shm is on the file system of the temporary folder";
    }

    // A run lasts long enough with 1 kB blocks; should it still end before the moment came, the
    // files grow and it runs again (the moment is found by looking, never by waiting).
    // The sizes stay small enough for a 64 MiB /dev/shm (a container's default).
    std::size_t size = c.bytes > 0 ? c.bytes : c.folder ? (2u << 20) : (16u << 20);
    for (int attempt = 0; attempt < 3; ++attempt, size *= 2) {
        RemoveTreeDeep(work / "src");
        RemoveTreeDeep(destination);
        const std::string source = c.folder ? work / "src/tree" : work / "src/big.bin";
        MakeDirs(work / "src/tree/sub");
        MakeDirs(destination);
        if (c.folder) {
            for (int i = 0; i < 6; ++i) {
                PutFile(source + (i % 2 ? "/sub/f" : "/f") + std::to_string(i) + ".dat",
                        PatternContent(size, static_cast<unsigned>(i)));
            }
            MakeDirs(destination + "/tree");
            PutFile(destination + "/tree/f4.dat", "an older f4.dat");
        } else {
            PutFile(source, PatternContent(size, 7));
            if (!c.newDestination) PutFile(destination + "/big.bin", "an older big.bin");
        }
        const std::vector<Job> jobs = c.folder
                                          ? FolderJobs(source, destination, c.move)
                                          : std::vector<Job>{FileJob(source, destination, c.move)};
        const int olderFiles = 1;

        std::vector<std::string> arguments = {"--yes", "--verbose", "--jobs",
                                              std::to_string(c.jobs)};
        if (c.move) arguments.push_back("--move");

        ChildOptions first;
        first.arguments = arguments;
        first.arguments.insert(first.arguments.end(), {"--buffer-size", "1k", source, destination});
        bool interrupted = false;
        first.onTick = [&](pid_t pid) {
            if (interrupted) return;
            const FolderActivity now = LookAt(destination, pid);
            bool due = false;
            switch (c.trigger) {
                case Trigger::TemporaryAppears:
                    due = now.temporaries > 0;
                    break;
                case Trigger::TemporaryHalfWritten:
                    due = now.temporaryBytes >= static_cast<std::int64_t>(size / 2);
                    break;
                case Trigger::FilesInPlace:
                    due = now.files >= olderFiles + 2;
                    break;
            }
            if (!due) return;
            // Hold it still, look at the disk as the signal will find it, then send the signal.
            ::kill(pid, SIGSTOP);
            int status = 0;
            if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return;
            interrupted = true;
            ExpectNothingHalfDone(jobs);
            ::kill(pid, c.signal);
            ::kill(pid, SIGCONT);
        };
        const ChildResult killed = RunCli(first);
        // On a busy machine the moment may be seen only once every job has had its turn: a stop
        // then changes nothing, and the run ends as a complete one.
        const bool stopCameTooLate = c.signal != SIGKILL && killed.exited && killed.exitCode == 0;
        if (!interrupted || stopCameTooLate) {
            // The run finished before the moment came: a plain complete run, checked as such.
            CheckRun(jobs, killed, RunEnd::Finished, {destination}, false, "uninterrupted run");
            continue;
        }

        Tally afterKill;
        if (c.signal == SIGKILL) {
            EXPECT_FALSE(killed.exited) << killed.Describe();
            EXPECT_EQ(killed.signal, SIGKILL) << killed.Describe();
            afterKill = CheckRun(jobs, killed, RunEnd::Killed, {destination}, true, "killed run");
            if (c.newDestination && UnnamedCopiesMade(destination)) {
                EXPECT_EQ(afterKill.temporariesLeft, 0) << "a killed copy without a name stays";
            }
            ++g_totals.kills;
            g_totals.temporariesLeft += afterKill.temporariesLeft;
        } else {
            // Stopped after the current block: the temporary copy is removed on the way out.
            EXPECT_TRUE(killed.exited && killed.exitCode == 130) << killed.Describe();
            afterKill =
                CheckRun(jobs, killed, RunEnd::Killed, {destination}, false, "interrupted run");
            ++g_totals.interrupts;
        }
        g_totals.lost += afterKill.lost;
        // Half of a large file is on the disk: its partial copy stays for the second run.
        const bool largeFile = c.bytes >= (64u << 20);
        if (largeFile) {
            EXPECT_GT(afterKill.partialsLeft, 0) << "no partial copy left to continue";
        }

        // The same list again: what is left of it, with whatever the first run left behind.
        std::vector<Job> remaining;
        if (c.folder) {
            // Every file of the tree: those a closing run moved are done already (their sources
            // gone, their copies complete), which is what the check expects of a done move.
            remaining = jobs;
        } else if (PathExists(source)) {
            remaining.push_back(FileJob(source, destination, c.move));
        }
        ChildOptions second;
        second.arguments = arguments;
        second.arguments.insert(second.arguments.end(), {source, destination});
        const ChildResult finished = RunCli(second);
        EXPECT_TRUE(finished.exited && finished.exitCode == 0) << finished.Describe();
        const Tally afterSecond =
            CheckRun(remaining, finished, RunEnd::Finished, {destination}, true, "second run");
        g_totals.lost += afterSecond.lost;
        EXPECT_EQ(afterSecond.done, static_cast<int>(remaining.size()));
        EXPECT_EQ(afterSecond.partialsLeft, 0);
        if (largeFile) {
            EXPECT_NE(finished.out.find("Resuming at "), std::string::npos) << finished.Describe();
        }

        for (const Job& job : jobs) {
            EXPECT_EQ(ReadRegularFile(job.destination), job.content)
                << "not complete after the second run: " << job.destination;
            if (job.move) {
                EXPECT_FALSE(PathExists(job.source)) << "a moved source is still there";
            } else {
                EXPECT_EQ(ReadRegularFile(job.source), job.content);
            }
        }
        if (c.move && c.folder) {
            EXPECT_FALSE(PathExists(source)) << "the emptied source tree of the move stays";
        }
        return;
    }
    FAIL() << "every run finished before the moment of the interruption came";
}

INSTANTIATE_TEST_SUITE_P(Runs, Interruption, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InterruptCase>& info) {
                             return std::string(info.param.name);
                         });

// Adding a tree many thousands of folders deep is one open per folder, and a signal while it is
// added ends the program as it ends a run: soon, with the interrupted status.
TEST(InterruptedAdding, ADeepTreeBeingAddedStopsAtTheFirstSignal) {
    TempDir work;
    const std::string tree = work / "deep";
    const std::string destination = work / "out";
    MakeDirs(tree);
    MakeDirs(destination);
    // A chain of folders, each opened from the one above it: no path could name the deepest.
    int fd = ::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < 10000 && fd >= 0; ++level) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = child;
    }
    ASSERT_GE(fd, 0);
    ::close(fd);
    PutFile(tree + "/top.txt", "top");

    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        RemoveTreeDeep(destination);
        MakeDirs(destination);
        ChildOptions options;
        options.arguments = {"--yes", "--quiet", tree, destination};
        bool sent = false;
        // The moment: the first folders of the tree have been made under the destination.
        options.onTick = [&](pid_t pid) {
            if (!sent && PathExists(destination + "/deep/d/d")) {
                ::kill(pid, signal);
                sent = true;
            }
        };
        const ChildResult result = RunCli(options);
        ASSERT_FALSE(result.timedOut) << "the signal was not heard\n" << result.Describe();
        if (!sent) continue;  // the whole tree was added and run before a look saw it
        EXPECT_TRUE(result.exited && result.exitCode == 130) << result.Describe();
        EXPECT_EQ(TemporaryCopies(destination).size(), 0u);
    }
    RemoveTreeDeep(tree);
    RemoveTreeDeep(destination);
}

}  // namespace
}  // namespace sorvalen::test
