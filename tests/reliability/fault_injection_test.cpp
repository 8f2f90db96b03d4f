// I/O faults at random points of whole runs: libfiu's POSIX wrappers (read, write, open, close,
// fsync, rename, unlink, the folder reads) and our own points for copy_file_range, the clone,
// renameat2 and syncfs, over many seeded runs of a copy job list and a move job list, on one file
// system (a clone tried, then the kernel copy) and across two (the read/write loop).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <map>

#include "reliability_support.h"
#include "support/temp_dir.h"

namespace sorvalen::test {
namespace {

struct FaultMix {
    const char* name;
    std::vector<const char*> points;
};

// The last mix takes in the folder reads of the scan too. A failing closedir is left out: libfiu
// then skips the real call and leaks the stream, which glibc's closedir never does.
const FaultMix kMixes[] = {
    {"read/write/copy_file_range/clone, failing and short", {"posix/io/rw/*"}},
    {"open/close", {"posix/io/oc/*"}},
    {"fsync/syncfs/rename/link/unlink",
     {"posix/io/sync/*", "posix/io/dir/rename", "posix/io/dir/renameat2", "posix/io/dir/linkat",
      "posix/io/dir/unlink"}},
    {"all of them and the folder reads",
     {"posix/io/rw/*", "posix/io/oc/*", "posix/io/sync/*", "posix/io/dir/opendir",
      "posix/io/dir/fdopendir", "posix/io/dir/readdir", "posix/io/dir/rename",
      "posix/io/dir/renameat2", "posix/io/dir/linkat", "posix/io/dir/unlink"}},
};
const double kProbabilities[] = {0.004, 0.02, 0.06, 0.2};
const char* const kBufferSizes[] = {"1k", "64k", "1M"};

// Enough seeds to cover every mix, probability, layout and buffer size at least twice, and few
// enough for the CI machine (fewer under the sanitizers, where every run starts slowly);
// SORVALEN_FAULT_SEEDS asks for more.
int SeedCount() {
    if (const char* text = std::getenv("SORVALEN_FAULT_SEEDS")) {
        const int wanted = std::atoi(text);
        if (wanted > 0) return wanted;
    }
    return SanitizedBuild() ? 64 : 96;
}

// What a fault run builds before it starts: a tree and a lone file for each operation, and some
// older destinations that a run is to replace.
void BuildSources(const TempDir& work, const std::string& tree, const std::string& lone,
                  unsigned seed) {
    MakeDirs(work / tree + "/sub/deeper");
    PutFile(work / tree + "/empty", "");
    PutFile(work / tree + "/one", "x");
    PutFile(work / tree + "/small.txt", PatternContent(1000, seed + 1));
    PutFile(work / tree + "/.hidden", PatternContent(5000, seed + 2));
    PutFile(work / tree + "/odd.bin", PatternContent(4097, seed + 3));
    PutFile(work / tree + "/sub/mid.dat", PatternContent(70001, seed + 4));
    PutFile(work / tree + "/sub/deeper/big.dat", PatternContent(300000, seed + 5));
    PutFile(work / lone, PatternContent(20000, seed + 6));
}

void BuildOldDestinations(const std::string& destination, const std::string& tree,
                          const std::string& lone) {
    MakeDirs(destination + "/" + tree + "/sub");
    PutFile(destination + "/" + tree + "/sub/mid.dat", "the older mid.dat, to be replaced");
    PutFile(destination + "/" + tree + "/one", "the older one");
    PutFile(destination + "/" + lone, "the older lone file");
}

class FaultInjection : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string missing = preload_.Prepare(support_.Path());
        if (!missing.empty()) GTEST_SKIP() << missing;
    }

    // The environment fiu-run -x -f "" -c "enable_random ..." gives its program, with our own
    // failure points and fault log preloaded first and a fixed seed.
    // checkLeaks: the leak check at exit costs a sanitized child several times its run, so the
    // many seeded runs have it only now and then.
    std::vector<std::string> FaultEnvironment(const FaultMix& mix, double probability,
                                              unsigned seed, const std::string& log,
                                              bool checkLeaks = true) const {
        return preload_.Environment(mix.points, probability, seed, log, checkLeaks);
    }

    TempDir support_;
    FaultPreload preload_;
};

TEST_F(FaultInjection, SeededRunsOfCopiesAndMovesLoseNothing) {
    TempDir shm("/dev/shm");
    const int seeds = SeedCount();
    Tally total;
    std::map<std::string, int> faults;
    int runsWithFaults = 0, crossRuns = 0;

    for (int seed = 1; seed <= seeds; ++seed) {
        const FaultMix& mix = kMixes[seed % 4];
        const bool crossFileSystems = (seed / 4) % 2 == 1;
        const double probability = kProbabilities[(seed / 8) % 4];
        const char* bufferSize = kBufferSizes[(seed / 32) % 3];
        const std::string label =
            "seed " + std::to_string(seed) + ", " + mix.name + (seed % 3 == 0 ? ", verified" : "") +
            ", p=" + std::to_string(probability) + ", buffer " + bufferSize +
            (crossFileSystems ? ", across file systems" : ", one file system");

        TempDir work;
        const std::string destinationBase =
            crossFileSystems ? shm / ("run" + std::to_string(seed)) : work / "out";
        MakeDirs(destinationBase);
        if (crossFileSystems && DeviceOf(destinationBase) == DeviceOf(work.Path())) {
            GTEST_SKIP() << "/dev/shm is on the file system of the temporary folder; the "
                            "read/write path cannot be forced";
        }
        crossRuns += crossFileSystems ? 2 : 0;

        for (const bool move : {false, true}) {
            const std::string tree = move ? "movetree" : "copytree";
            const std::string lone = move ? "lone.dat" : "single.dat";
            const std::string destination = destinationBase + (move ? "/m" : "/c");
            BuildSources(work, tree, lone, static_cast<unsigned>(seed));
            BuildOldDestinations(destination, tree, lone);

            std::vector<Job> jobs = FolderJobs(work / tree, destination, move);
            jobs.push_back(FileJob(work / lone, destination, move));
            const std::string log = work / (tree + ".faults");

            // Every third seed verifies its copies, and then some writes also change a byte.
            const bool verify = seed % 3 == 0;
            FaultMix verifiedMix = mix;
            if (verify) verifiedMix.points.push_back("sorvalen/write/flip");
            ChildOptions options;
            options.arguments = {"--yes", "--verbose", "--buffer-size", bufferSize};
            if (move) options.arguments.push_back("--move");
            if (verify) options.arguments.push_back("--verify");
            options.arguments.insert(options.arguments.end(),
                                     {work / tree, work / lone, destination});
            options.environment = FaultEnvironment(verify ? verifiedMix : mix, probability,
                                                   static_cast<unsigned>(seed), log, seed % 8 == 0);
            const ChildResult result = RunCli(options);

            const std::map<std::string, int> fired = ReadFaultLog(log);
            int firedHere = 0;
            for (const auto& [point, count] : fired) {
                faults[point] += count;
                firedHere += count;
            }
            runsWithFaults += firedHere > 0 ? 1 : 0;
            // A failed unlink cannot remove the temporary copy of a skipped job.
            const bool unlinkFailed = fired.count("posix/io/dir/unlink") > 0;
            total.Add(CheckRun(jobs, result, RunEnd::Finished, {destination}, unlinkFailed,
                               label + (move ? ", move" : ", copy")));
            if (HasFailure()) {
                std::cerr << "faults fired in this run:";
                for (const auto& [point, count] : fired) std::cerr << " " << point << "=" << count;
                std::cerr << "\n";
                return;  // one failing seed tells the story; the rest would repeat it
            }
        }
        RemoveTreeDeep(destinationBase);
    }

    int injected = 0;
    std::cout << "[ faults   ] " << total.runs << " fault runs (" << crossRuns
              << " across file systems, read/write path), " << runsWithFaults
              << " with faults fired\n[ faults   ] injected:";
    for (const auto& [point, count] : faults) {
        std::cout << " " << point << "=" << count;
        injected += count;
    }
    std::cout << " (total " << injected << ")\n[ faults   ] " << total.Describe() << "\n";
    EXPECT_EQ(total.lost, 0);
    // The suite must really have injected what it claims, and seen both outcomes. (syncfs runs
    // once per move run, and a clone is tried once per pair of file systems in a run, which then
    // remembers the refusal: too rarely to count on here, about two in 128 runs; EveryCallFailing
    // covers both.)
    for (const char* point : {"posix/io/rw/read", "posix/io/rw/write", "posix/io/rw/read/reduce",
                              "posix/io/rw/write/reduce", "posix/io/rw/copy_file_range",
                              "posix/io/rw/copy_file_range/reduce", "posix/io/oc/open",
                              "posix/io/oc/close", "posix/io/dir/rename", "posix/io/dir/renameat2",
                              "posix/io/dir/linkat", "posix/io/dir/unlink"}) {
        if (seeds >= 64) {
            EXPECT_GT(faults[point], 0) << point << " never fired";
        }
    }
    EXPECT_GT(total.done, 0);
    EXPECT_GT(total.skipped, 0);
}

// A source that cannot be opened measures as 0 bytes; with a read failing at the first block, a
// copy cut to nothing once passed as the complete copy of an empty file, and a move deleted its
// source. Dense faults on just these two calls, over many small files, find such a case within
// a few runs.
TEST_F(FaultInjection, UnmeasurableSourcesAndFailedReadsNeverPassAsComplete) {
    TempDir shm("/dev/shm");
    const FaultMix mix{"open and read", {"posix/io/oc/open", "posix/io/rw/read"}};
    Tally total;
    int injected = 0;
    // Faults on open also hit the listing of the folder (and the making of the destination's):
    // seeds go on until six runs had their files listed.
    int listedRuns = 0;
    for (int seed = 1; seed <= 40 && listedRuns < 6; ++seed) {
        TempDir work;
        const bool move = seed % 2 == 1;
        const std::string destination =
            (seed % 3 == 0 ? work / "out" : shm / "out") + std::to_string(seed);
        MakeDirs(work / "many");
        for (int i = 0; i < 150; ++i) {
            PutFile(work / "many/f" + std::to_string(i),
                    PatternContent(1 + static_cast<std::size_t>(i) * 37, static_cast<unsigned>(i)));
        }
        MakeDirs(destination + "/many");
        for (int i = 0; i < 150; i += 3) {
            PutFile(destination + "/many/f" + std::to_string(i), "older");
        }
        const std::vector<Job> jobs = FolderJobs(work / "many", destination, move);
        const std::string log = work / "faults";
        ChildOptions options;
        options.arguments = {"--yes", "--verbose", "--buffer-size", "4k"};
        if (move) options.arguments.push_back("--move");
        options.arguments.insert(options.arguments.end(), {work / "many", destination});
        options.environment = FaultEnvironment(mix, 0.5, 1000u + static_cast<unsigned>(seed), log);
        const ChildResult result = RunCli(options);
        for (const auto& [point, count] : ReadFaultLog(log)) injected += count;
        const Tally tally =
            CheckRun(jobs, result, RunEnd::Finished, {destination}, false,
                     "seed " + std::to_string(1000 + seed) + (move ? ", move" : ", copy"));
        if (tally.unlisted < static_cast<int>(jobs.size())) ++listedRuns;
        total.Add(tally);
        if (HasFailure()) return;
        RemoveTreeDeep(destination);
    }
    std::cout << "[ faults   ] open/read: " << injected << " faults injected; " << total.Describe()
              << "\n";
    EXPECT_EQ(total.lost, 0);
    EXPECT_EQ(listedRuns, 6);
    EXPECT_GT(total.done, 0);
}

// Every call of one kind failing, from the first to the last: the run must still end, each job
// done or skipped, and what must fail fails in every job.
struct AlwaysFailing {
    const char* name;
    std::vector<const char*> points;
    bool move;
    bool crossFileSystems;
    enum {
        None,
        Some,
        All
    } done;  // how many jobs can still be done (an empty file needs no
             // write, a rename can fall back to a link)
};

const AlwaysFailing kAlwaysFailing[] = {
    // The kernel copy needs no read(); the mount table is read through read() before the run.
    {"ReadsOnOneFileSystem", {"posix/io/rw/read"}, false, false, AlwaysFailing::All},
    {"ReadsAcrossFileSystems", {"posix/io/rw/read"}, true, true, AlwaysFailing::None},
    {"WritesAcrossFileSystems", {"posix/io/rw/write"}, false, true, AlwaysFailing::Some},
    {"KernelCopiesFallBackToReadAndWrite",
     {"posix/io/rw/copy_file_range"},
     false,
     false,
     AlwaysFailing::All},
    // Whatever a clone answers, its file is copied block by block.
    {"ClonesFallBackToCopyingTheBlocks", {"posix/io/rw/ficlone"}, false, false, AlwaysFailing::All},
    {"Opens", {"posix/io/oc/open"}, false, false, AlwaysFailing::None},
    // An interrupted close counts as done: the descriptor is gone all the same.
    {"Closes", {"posix/io/oc/close"}, true, true, AlwaysFailing::Some},
    // A renameat2 refused as unsupported falls back to link and unlink, which still work.
    {"Renames",
     {"posix/io/dir/rename", "posix/io/dir/renameat2"},
     true,
     false,
     AlwaysFailing::Some},
    {"UnlinksOfMovedSources", {"posix/io/dir/unlink"}, true, true, AlwaysFailing::None},
    {"FlushesBeforeSourcesAreDeleted", {"posix/io/sync/*"}, true, true, AlwaysFailing::None},
    {"FolderReads", {"posix/io/dir/readdir"}, true, false, AlwaysFailing::Some},
};

class EveryCallFailing : public FaultInjection,
                         public ::testing::WithParamInterface<AlwaysFailing> {};

TEST_P(EveryCallFailing, EndsWithEachJobDoneOrSkipped) {
    const AlwaysFailing& c = GetParam();
    TempDir work;
    TempDir shm("/dev/shm");
    const std::string destination = c.crossFileSystems ? shm / "out" : work / "out";
    BuildSources(work, "tree", "lone.dat", 5);
    BuildOldDestinations(destination, "tree", "lone.dat");
    std::vector<Job> jobs = FolderJobs(work / "tree", destination, c.move);
    jobs.push_back(FileJob(work / "lone.dat", destination, c.move));

    std::string enable;
    for (const char* point : c.points) enable += std::string("enable name=") + point + "\n";
    const std::string log = work / "faults";
    ChildOptions options;
    options.arguments = {"--yes", "--verbose", "--buffer-size", "4k"};
    if (c.move) options.arguments.push_back("--move");
    options.arguments.insert(options.arguments.end(),
                             {work / "tree", work / "lone.dat", destination});
    options.environment = FaultEnvironment(FaultMix{c.name, {}}, 0, 1, log);
    for (std::string& entry : options.environment) {
        if (entry.rfind("FIU_ENABLE=", 0) == 0) entry = "FIU_ENABLE=" + enable;
    }
    const ChildResult result = RunCli(options);
    int injected = 0;
    for (const auto& [point, count] : ReadFaultLog(log)) injected += count;
    const Tally tally = CheckRun(jobs, result, RunEnd::Finished, {destination},
                                 std::string(c.points[0]) == "posix/io/dir/unlink", c.name);
    EXPECT_GT(injected, 0) << "no fault fired";
    switch (c.done) {
        case AlwaysFailing::None:
            EXPECT_EQ(tally.done, 0) << result.Describe();
            break;
        case AlwaysFailing::Some:
            break;
        case AlwaysFailing::All:
            EXPECT_EQ(tally.done, static_cast<int>(jobs.size())) << result.Describe();
            break;
    }
    std::cout << "[ faults   ] every " << c.name << " failing: " << injected << " faults injected; "
              << tally.Describe() << "\n";
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryCallFailing, ::testing::ValuesIn(kAlwaysFailing),
                         [](const ::testing::TestParamInfo<AlwaysFailing>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace sorvalen::test
