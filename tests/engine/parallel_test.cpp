// Several jobs in flight: every result, and everything the window shows apart from the live
// progress, is what the same list gives one job at a time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/leftovers.h"
#include "engine/reasons.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

using ::testing::ElementsAreArray;

// What a run left, with the run's root cut off every path so two roots compare.
struct Outcome {
    RunOutcome outcome = RunOutcome::Completed;
    std::vector<std::string> shown;             // status and skip lines, in order
    std::vector<std::string> rows;              // the rows left in the list
    std::map<std::string, std::string> files;   // path -> content (or "link:" target)
    std::set<std::set<std::string>> hardLinks;  // groups of names of one file
};

std::string Relative(std::string text, const std::string& root) {
    for (std::size_t at; (at = text.find(root)) != std::string::npos;) text.erase(at, root.size());
    return text;
}

void ReadTree(const std::string& root, const std::string& folder, Outcome* out,
              std::map<ino_t, std::set<std::string>>* inodes) {
    for (const std::string& name : ListDirectory(root + folder)) {
        const std::string path = folder + name;
        struct stat st;
        ASSERT_EQ(lstat((root + path).c_str(), &st), 0);
        if (S_ISDIR(st.st_mode)) {
            ReadTree(root, path + "/", out, inodes);
        } else if (S_ISLNK(st.st_mode)) {
            char target[256] = {};
            ASSERT_GT(readlink((root + path).c_str(), target, sizeof target - 1), 0);
            out->files[path] = std::string("link:") + target;
        } else {
            out->files[path] = ReadFile(root + path);
            if (st.st_nlink > 1) (*inodes)[st.st_ino].insert(path);
        }
    }
}

class ParallelTest : public EngineFixture {
  protected:
    // Builds the case's files under root (ending with "/") and its list, runs it with jobs at
    // once, and tells what came out.
    Outcome RunCase(const std::function<void(const std::string& root)>& build, int jobs,
                    const std::string& rootName) {
        list.Clear();
        view = RecordingView{};
        const std::string root = Folder(rootName);
        build(root);
        options.jobs = jobs;
        Outcome out;
        out.outcome = Run();
        for (const std::string& event : view.events) {
            if (event.rfind("status:", 0) == 0 || event.rfind("log:", 0) == 0) {
                out.shown.push_back(Relative(event, root));
            }
        }
        for (std::size_t i = 0; i < list.Count(); ++i) {
            out.rows.push_back(Relative(list.Row(i).SourcePath(), root) + " > " +
                               Relative(list.Row(i).DestinationFolder(), root));
        }
        std::map<ino_t, std::set<std::string>> inodes;
        ReadTree(root, "", &out, &inodes);
        for (const auto& [inode, names] : inodes) out.hardLinks.insert(names);
        return out;
    }

    void ExpectSameAsOneByOne(const std::function<void(const std::string& root)>& build) {
        const Outcome one = RunCase(build, 1, "one");
        const Outcome four = RunCase(build, 4, "four");
        EXPECT_EQ(four.outcome, one.outcome);
        EXPECT_THAT(four.shown, ElementsAreArray(one.shown));
        EXPECT_THAT(four.rows, ElementsAreArray(one.rows));
        EXPECT_EQ(four.files, one.files);
        EXPECT_EQ(four.hardLinks, one.hardLinks);
    }

  public:
    // Appends a job by root-relative folders.
    void Job(const std::string& root, const std::string& name, const std::string& from,
             const std::string& to, bool move = false) {
        MakeDirs(root + from);
        MakeDirs(root + to);
        AddJob(name, root + from + "/", root + to + "/", move);
    }
};

struct ListCase {
    const char* name;
    bool overwrite;
    std::function<void(ParallelTest&, const std::string& root)> build;
};

// Lists whose later jobs depend on earlier ones, each behind a large first file that keeps the
// workers busy while the rest are prepared.
const ListCase kLists[] = {
    {"ACopyOfACopyAndAMoveOfIt", true,
     [](ParallelTest& t, const std::string& root) {
         t.Job(root, "big", "a", "b");
         WriteFile(root + "a/big", PatternContent(3 << 20, 1));
         WriteFile(root + "a/x", "first");
         t.Job(root, "x", "a", "b");
         t.Job(root, "x", "b", "c");
         t.Job(root, "x", "c", "d", /*move=*/true);
         t.Job(root, "x", "c", "e");  // its source moved away by the job before
     }},
    {"OneDestinationTwiceWithoutOverwrite", false,
     [](ParallelTest& t, const std::string& root) {
         t.Job(root, "big", "a", "d");
         WriteFile(root + "a/big", PatternContent(2 << 20, 2));
         for (const char* folder : {"a", "b", "c"}) {
             MakeDirs(root + folder);
             WriteFile(root + folder + "/same", std::string("from ") + folder);
             t.Job(root, "same", folder, "d");
         }
     }},
    {"AMoveThenACopyBackOntoItsSource", true,
     [](ParallelTest& t, const std::string& root) {
         MakeDirs(root + "a");
         for (int i = 0; i < 20; ++i) {
             WriteFile(root + "a/f" + std::to_string(i), PatternContent(5000 + i, 10 + i));
             t.Job(root, "f" + std::to_string(i), "a", "usb", /*move=*/true);
         }
         t.Job(root, "f3", "usb", "a");  // back where the waiting move deletes from
         t.Job(root, "f4", "a", "b");    // moved away: skipped as missing
     }},
    {"NamesOfOneFileAndLinks", true,
     [](ParallelTest& t, const std::string& root) {
         MakeDirs(root + "a");
         WriteFile(root + "a/h1", PatternContent(70000, 3));
         ASSERT_EQ(link((root + "a/h1").c_str(), (root + "a/h2").c_str()), 0);
         ASSERT_EQ(symlink("h1", (root + "a/s").c_str()), 0);
         WriteFile(root + "a/plain", "plain");
         for (const char* name : {"h1", "plain", "s", "h2"}) t.Job(root, name, "a", "d");
         t.Job(root, "h2", "a", "e", /*move=*/true);
     }},
};

void PrintTo(const ListCase& c, std::ostream* out) {
    *out << c.name;
}

class ParallelLists : public ParallelTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ParallelLists, EndExactlyAsOneJobAtATime) {
    // A different drive for "usb" makes its moves copy and wait for the flush.
    drives.drives[temp / "one/usb/"] = "/mnt/usb";
    drives.drives[temp / "four/usb/"] = "/mnt/usb";
    options.overwrite = GetParam().overwrite;
    options.bufferSizeIndex = 2;  // 4 kB blocks: the large file takes a while
    ExpectSameAsOneByOne([&](const std::string& root) { GetParam().build(*this, root); });
}

// The same lists in a network run: the collision test made once per pair of folders, and the
// jobs kept apart by their names, still give every result of the one-by-one run.
TEST_P(ParallelLists, EndExactlyAsOneJobAtATimeOverTheNetwork) {
    drives.drives[temp / "one/usb/"] = "/mnt/usb";
    drives.drives[temp / "four/usb/"] = "/mnt/usb";
    drives.networkPrefixes = {temp / "one/", temp / "four/"};
    options.overwrite = GetParam().overwrite;
    options.bufferSizeIndex = 2;
    ExpectSameAsOneByOne([&](const std::string& root) { GetParam().build(*this, root); });
}

INSTANTIATE_TEST_SUITE_P(Cases, ParallelLists, ::testing::ValuesIn(kLists),
                         [](const ::testing::TestParamInfo<ListCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ParallelTest, FaultsOnTheWorkersSkipTheirOwnJobsInListOrder) {
    // Failures in each step a worker carries out: the copy's creation, a write, the rename.
    const auto build = [&](const std::string& root) {
        MakeDirs(root + "src");
        for (int i = 0; i < 40; ++i) {
            const std::string name = "f" + std::to_string(100 + i);
            WriteFile(root + "src/" + name, PatternContent(3000 + 100 * i, i));
            Job(root, name, "src", "dst");
        }
    };
    const auto inject = [&](const std::string& root) {
        fs.onCreateExclusive = [](const std::string&) -> long { return FaultFileSystem::kPass; };
        fs.onRename = [root](const std::string&, const std::string& to) -> long {
            return to == root + "dst/f105" || to == root + "dst/f131" ? -EIO
                                                                      : FaultFileSystem::kPass;
        };
        fs.onOpenRead = [root](const std::string& path) -> long {
            return path == root + "src/f117" ? -EACCES : FaultFileSystem::kPass;
        };
    };
    const Outcome one = RunCase(
        [&](const std::string& root) {
            build(root);
            inject(root);
        },
        1, "one");
    const Outcome four = RunCase(
        [&](const std::string& root) {
            build(root);
            inject(root);
        },
        4, "four");
    EXPECT_EQ(four.outcome, RunOutcome::Skipped);
    EXPECT_THAT(four.shown, ElementsAreArray(one.shown));
    EXPECT_THAT(four.rows,
                ElementsAreArray({"src/f105 > dst/", "src/f117 > dst/", "src/f131 > dst/"}));
    EXPECT_EQ(four.files, one.files);
    EXPECT_EQ(view.allPercents.back(), 100);
}

// A network run with several jobs in flight, whose list holds one folder under two names (another
// mount of it, which stat tells apart), a destination under two names and a user's file named
// like the collision test's marker: everything ends as one by one, the pair that is one place is
// skipped and keeps its files, and the user's file is copied intact.
TEST_F(ParallelTest, ANetworkRunInFlightEndsAsOneByOne) {
    std::string mounted, alias;
    std::atomic<bool> copiedOnWorker{false};
    const std::thread::id runThread = std::this_thread::get_id();
    const auto build = [&](const std::string& root) {
        for (const char* folder : {"a", "d", "share"}) MakeDirs(root + folder);
        ASSERT_EQ(symlink("share", (root + "mounted").c_str()), 0);
        ASSERT_EQ(symlink("d", (root + "alias").c_str()), 0);
        mounted = root + "mounted/";
        alias = root + "alias/";
        drives.networkPrefixes = {root};
        fs.onStat = [&](const std::string& path, FileStat* out) -> long {
            if (path != mounted && path != alias) return FaultFileSystem::kPass;
            const int r = fs.PosixFileSystem::Stat(path, out);
            out->inode += kAnotherMountsInode;
            return r;
        };
        fs.onCopyRange = [&](int, std::size_t) -> long {
            if (std::this_thread::get_id() != runThread) copiedOnWorker = true;
            return FaultFileSystem::kPass;
        };
        WriteFile(root + "a/big", PatternContent(2 << 20, 4));
        Job(root, "big", "a", "d");
        WriteFile(root + "share/x", "the only copy");
        WriteFile(root + "share/y", "the only y");
        AddJob("x", mounted, root + "share/");
        AddJob("y", mounted, root + "share/", /*move=*/true);
        WriteFile(root + "a/ZOWK.TMP", "the user's notes");
        Job(root, "ZOWK.TMP", "a", "d");
        for (int i = 0; i < 12; ++i) {
            const std::string name = "f" + std::to_string(i);
            WriteFile(root + "a/" + name, PatternContent(3000 + 100 * i, i));
            Job(root, name, "a", "d");
        }
        WriteFile(root + "a/n", "first n");
        Job(root, "n", "a", "d");
        AddJob("n", root + "a/", alias);  // the same file through the other name
        Job(root, "y", "share", "d");
    };
    options.bufferSizeIndex = 2;
    const Outcome one = RunCase(build, 1, "one");
    EXPECT_FALSE(copiedOnWorker.load());
    const Outcome four = RunCase(build, 4, "four");
    EXPECT_TRUE(copiedOnWorker.load()) << "no job went to a worker";
    // The default of a network run is several jobs, whatever the disks and cores.
    copiedOnWorker = false;
    const Outcome automatic = RunCase(build, 0, "auto");
    EXPECT_TRUE(copiedOnWorker.load()) << "the default went one by one";
    fs.onStat = nullptr;
    fs.onCopyRange = nullptr;

    EXPECT_THAT(automatic.shown, ElementsAreArray(one.shown));
    EXPECT_EQ(automatic.files, one.files);

    EXPECT_EQ(four.outcome, one.outcome);
    EXPECT_THAT(four.shown, ElementsAreArray(one.shown));
    EXPECT_THAT(four.rows, ElementsAreArray(one.rows));
    EXPECT_EQ(four.files, one.files);
    EXPECT_EQ(four.outcome, RunOutcome::Skipped);
    EXPECT_THAT(four.rows,
                ElementsAreArray({"mounted/x > share/", "mounted/y > share/", "a/n > alias/"}));
    EXPECT_EQ(four.files.at("share/x"), "the only copy");
    EXPECT_EQ(four.files.at("share/y"), "the only y");
    EXPECT_EQ(four.files.at("d/y"), "the only y");
    EXPECT_EQ(four.files.at("d/n"), "first n");
    EXPECT_EQ(four.files.at("a/ZOWK.TMP"), "the user's notes");
    EXPECT_EQ(four.files.at("d/ZOWK.TMP"), "the user's notes");
    EXPECT_EQ(four.files.count("share/ZOWK.TMP"), 0u);
    int collisions = 0;
    for (const std::string& line : four.shown) {
        collisions += line.find(ReasonEnglish(SkipReason::NetworkCollision)) != std::string::npos;
    }
    EXPECT_EQ(collisions, 2);
}

// A network run with several jobs takes the destination folder's listing for which names are
// free; a file that another program puts there after the listing is met by the rename into
// place, which never replaces: without overwrite its job is skipped and the file stays.
TEST_F(ParallelTest, ANetworkRunNeverReplacesAFileThatCameAfterTheListing) {
    const auto src = Folder("src"), dst = Folder("dst");
    drives.networkPrefixes = {dst};
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(100 + i);
        WriteFile(src + name, PatternContent(3000 + 100 * i, i));
        AddJob(name, src, dst);
    }
    // Listed after its eighth job; the file comes as a later job's source is opened.
    int listings = 0;
    fs.onReadFolder = [&](const std::string&, std::vector<FolderEntry>*) -> long {
        ++listings;
        return FaultFileSystem::kPass;
    };
    bool put = false;
    fs.onOpenRead = [&](const std::string& path) -> long {
        if (!put && path.size() >= 8 && path.compare(path.size() - 8, 8, "src/f125") == 0) {
            put = true;
            WriteFile(dst + "f130", "another program's");
        }
        return FaultFileSystem::kPass;
    };
    options.jobs = 4;
    options.overwrite = false;

    EXPECT_EQ(Run(), RunOutcome::Skipped);

    EXPECT_GE(listings, 1);
    ASSERT_TRUE(put);
    EXPECT_EQ(ReadFile(dst + "f130"), "another program's");
    EXPECT_THAT(view.skipLog, ::testing::ElementsAre("Skipped file \"" + src + "f130\" - Reason: " +
                                                     ReasonEnglish(SkipReason::DestinationExists)));
    EXPECT_EQ(ListDirectory(dst).size(), 40u);
}

// The collision test of a pair that comes while earlier jobs are in flight waits for a job on
// the marker's name: a user's ZOWK.TMP still being copied into the folder never meets a marker.
TEST_F(ParallelTest, ANetworkCollisionTestWaitsForAJobOnTheMarkersName) {
    const auto src = Folder("src"), other = Folder("other"), dst = Folder("dst");
    drives.networkPrefixes = {dst};
    WriteFile(src + "ZOWK.TMP", PatternContent(40000, 1));
    WriteFile(src + "a", PatternContent(3000, 2));
    WriteFile(other + "x", PatternContent(2000, 3));
    AddJob("ZOWK.TMP", src, dst);
    AddJob("a", src, dst);
    AddJob("x", other, dst);  // a new pair of folders: its collision test writes a marker in dst
    options.jobs = 4;
    options.bufferSizeIndex = 0;  // 1 kB blocks: the user's file takes many
    std::atomic<bool> copyingMarkerName{false};
    std::atomic<bool> markerMetCopy{false};
    std::atomic<int> markers{0};
    fs.onCopyRange = [&](int, std::size_t) -> long {
        if (!copyingMarkerName.exchange(true)) {
            // The first block is the user's file's (it is the first job): held a moment, long
            // enough for a collision test that did not wait to come meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return FaultFileSystem::kPass;
    };
    fs.onCreateExclusive = [&](const std::string& path) -> long {
        if (path == dst + "ZOWK.TMP") {
            ++markers;
            if (!PathExists(dst + "ZOWK.TMP") && copyingMarkerName) markerMetCopy = true;
        }
        return FaultFileSystem::kPass;
    };

    EXPECT_EQ(Run(), RunOutcome::Completed) << ::testing::PrintToString(view.skipDetails);
    // By the time x's pair is tested, the user's ZOWK.TMP is in dst: the test is undecided and
    // writes no marker at all (a copy then goes ahead; only a move would be skipped).
    EXPECT_EQ(markers.load(), 0);
    EXPECT_FALSE(markerMetCopy);
    EXPECT_EQ(ReadFile(dst + "ZOWK.TMP"), PatternContent(40000, 1));
    EXPECT_EQ(ReadFile(dst + "a"), PatternContent(3000, 2));
    EXPECT_EQ(ReadFile(dst + "x"), PatternContent(2000, 3));
}

TEST_F(ParallelTest, ClosingMarksExactlyTheFinishedJobsAndLeavesNoCopy) {
    const auto src = Folder("src"), dst = Folder("dst");
    for (int i = 0; i < 60; ++i) {
        const std::string name = "f" + std::to_string(100 + i);
        WriteFile(src + name, PatternContent(20000 + 977 * i, i));
        AddJob(name, src, dst);
    }
    options.jobs = 4;
    options.bufferSizeIndex = 0;  // 1 kB blocks: closing comes in the middle of files
    int blocks = 0;
    // Each file takes three or four kernel copies (1, 4, 16 kB and the rest).
    fs.onCopyRange = [&](int, std::size_t) -> long {
        if (++blocks == 120) stop = true;
        return FaultFileSystem::kPass;
    };
    EXPECT_EQ(Run(), RunOutcome::Terminated);

    // Every row marked done has its complete copy, and every complete copy's row is marked: a
    // later run neither repeats a finished job nor drops an unfinished one.
    int done = 0;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const JobItem& row = list.Row(i);
        const bool complete = PathExists(dst + row.FileName()) &&
                              ReadFile(dst + row.FileName()) == ReadFile(src + row.FileName());
        EXPECT_EQ(row.done, complete) << row.FileName();
        EXPECT_EQ(PathExists(dst + row.FileName()), complete) << row.FileName();
        done += row.done ? 1 : 0;
    }
    EXPECT_LT(done, 60);
    for (const std::string& name : ListDirectory(dst)) {
        EXPECT_FALSE(IsTemporaryCopyName(name)) << name;
    }
}

}  // namespace
}  // namespace sorvalen::test
