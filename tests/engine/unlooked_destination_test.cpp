// A folder that gets many files is listed once, and a name its listing does not hold is not looked
// at before its copy. A file that another program puts under a job's name after its checks (after
// that listing, or after a look at the name, one by one or with several jobs at once) is found by
// the commit, which never replaces: the job then ends exactly as if the file had been there when
// it was checked, under every conflict rule; for a copy without a name (O_TMPFILE), whose link
// into place never replaces either, as for a named one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <optional>
#include <string>
#include <tuple>

#include "engine/reasons.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

using ::testing::ElementsAre;

constexpr long long kSourceTime = 1'600'000'000;
// Enough files for the folder to be listed before the last one is checked.
constexpr int kFiles = 12;
const std::string kSource = "source!";
const std::string kIdentical = "SOURCE!";  // the source's size and time, other bytes

enum class Appears { Newer, Older, Identical, Folder };

struct AppearCase {
    const char* label;
    Appears appears;
    ConflictMode mode;
    bool overwrite;
    bool skipIdentical;
    std::optional<ConflictChoice> answer;  // the answer when the run asks
    bool copyTakesTheName;                 // else the file that appeared keeps it
    bool keptCopy;                         // the copy is in "last (2).txt"
    SkipReason reason;                     // Unexpected: not skipped
    // The skip's detail; not skipped, the log line of a destination kept by the user's rule.
    const char* detail;
};

void PrintTo(const AppearCase& c, std::ostream* out) {
    *out << c.label;
}

// How the job came to find its name free before its copy.
enum class FoundFree {
    ByTheListing,  // one by one, behind enough files for the folder to be listed
    // One by one, the only job, in a folder of many other names (too large to be read for one
    // job): its name was looked at.
    ByALook,
    // Four jobs at once, behind enough files for the listing: the commit on a worker finds the
    // file, and the run's thread decides on it.
    ByTheListingAmongSeveral,
};

const char* FoundName(FoundFree found) {
    switch (found) {
        case FoundFree::ByTheListing:
            return "ByTheListing";
        case FoundFree::ByALook:
            return "ByALook";
        case FoundFree::ByTheListingAmongSeveral:
            break;
    }
    return "ByTheListingAmongSeveral";
}

// The source mode of the job that meets the file; the others have another.
constexpr mode_t kLastMode = 0640;

class AppearingDestination
    : public EngineFixture,
      public ::testing::WithParamInterface<std::tuple<AppearCase, bool, FoundFree>> {};

TEST_P(AppearingDestination, EndsAsIfItHadBeenThereAtTheCheck) {
    const AppearCase& c = std::get<0>(GetParam());
    fs.unnamedCopies = std::get<1>(GetParam());
    const FoundFree found = std::get<2>(GetParam());
    const int files = found == FoundFree::ByALook ? 1 : kFiles;
    const auto src = Folder("src"), dst = Folder("dst");
    for (int i = 1; i < files; ++i) {
        WriteFile(src + "f" + std::to_string(i), "file " + std::to_string(i));
        ASSERT_EQ(chmod((src + "f" + std::to_string(i)).c_str(), 0644), 0);
        AddJob("f" + std::to_string(i), src, dst);
    }
    // Names enough for a folder larger than one that is read at its first job, on any file
    // system.
    const int others = found == FoundFree::ByALook ? 300 : 0;
    for (int i = 0; i < others; ++i) {
        WriteFile(dst + "another-file-already-in-the-destination-" + std::to_string(i), "");
    }
    WriteFile(src + "last.txt", kSource);
    ASSERT_EQ(chmod((src + "last.txt").c_str(), kLastMode), 0);
    SetFileTimes(src + "last.txt", kSourceTime, 0, kSourceTime, 500);
    AddJob("last.txt", src, dst);
    options.jobs = found == FoundFree::ByTheListingAmongSeveral ? 4 : 1;
    options.overwrite = c.overwrite;
    options.conflictMode = c.mode;
    options.skipIdentical = c.skipIdentical;
    options.hashCopies = true;  // for a checksum file: only the copies that took a name
    if (c.answer) view.conflictAnswers.push_back({*c.answer, false});

    const std::string target = dst + "last.txt";
    std::atomic<bool> lookedAtBeforeTheCopy{false};
    std::atomic<bool> appeared{false};
    fs.onLstat = [&](const std::string& path, FileStat*) -> long {
        if (path == target && !appeared) lookedAtBeforeTheCopy = true;
        return FaultFileSystem::kPass;
    };
    std::string old;
    std::atomic<int> namedCopies{0};
    // A copy without a name is made in the folder itself.
    fs.onCreateExclusive = [&](const std::string& path) -> long {
        if (path.rfind(dst, 0) == 0 && path != dst) ++namedCopies;
        return FaultFileSystem::kPass;
    };
    // Another program puts something under the name once the last file is copied, before it
    // takes its name (its mode is set then).
    fs.onChangeMode = [&](int, mode_t mode) -> long {
        if ((mode & 07777) != kLastMode || appeared) return FaultFileSystem::kPass;
        appeared = true;
        switch (c.appears) {
            case Appears::Newer:
                old = "the newer destination";
                WriteFile(target, old);
                SetFileTimes(target, kSourceTime, 0, kSourceTime + 100, 0);
                break;
            case Appears::Older:
                old = "older";
                WriteFile(target, old);
                SetFileTimes(target, kSourceTime, 0, kSourceTime - 100, 0);
                break;
            case Appears::Identical:
                old = kIdentical;
                WriteFile(target, old);
                SetFileTimes(target, kSourceTime, 0, kSourceTime, 500);
                break;
            case Appears::Folder:
                EXPECT_EQ(mkdir(target.c_str(), 0755), 0);
                break;
        }
        return FaultFileSystem::kPass;
    };

    const RunOutcome outcome = Run();

    ASSERT_TRUE(appeared);
    // The name was free by the folder's listing: the only look at it came after the copy.
    EXPECT_EQ(lookedAtBeforeTheCopy, found == FoundFree::ByALook);
    EXPECT_EQ(view.conflicts.size(), c.answer ? 1u : 0u);
    if (c.appears == Appears::Folder) {
        struct stat st {};
        EXPECT_TRUE(lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    } else {
        EXPECT_EQ(ReadFile(target), c.copyTakesTheName ? kSource : old);
    }
    EXPECT_EQ(PathExists(dst + "last (2).txt"), c.keptCopy);
    if (c.keptCopy) {
        EXPECT_EQ(ReadFile(dst + "last (2).txt"), kSource);
    }
    if (c.reason == SkipReason::Unexpected && *c.detail != '\0') {
        EXPECT_EQ(outcome, RunOutcome::Completed);
        EXPECT_THAT(view.skipLog, ElementsAre(::testing::StartsWith(c.detail), "Done! OK."));
        EXPECT_EQ(list.Count(), 0u);
    } else if (c.reason == SkipReason::Unexpected) {
        EXPECT_EQ(outcome, RunOutcome::Completed);
        EXPECT_THAT(view.skipLog, ElementsAre("Done! OK."));
    } else {
        EXPECT_EQ(outcome, RunOutcome::Skipped);
        EXPECT_THAT(view.skipLog,
                    ElementsAre(SkipLine(regional.swedish, src + "last.txt", c.reason)));
        EXPECT_THAT(view.skipDetails, ElementsAre(c.detail));
    }
    const bool copied = c.copyTakesTheName || c.keptCopy;
    EXPECT_EQ(choreography.Hashes().size(), static_cast<std::size_t>(files - 1 + (copied ? 1 : 0)));
    // The other files, the name and a kept copy: no temporary copy is left.
    EXPECT_EQ(ListDirectory(dst).size(),
              static_cast<std::size_t>(files + others) + (c.keptCopy ? 1 : 0));
    // Where the file system makes them, no copy was made under a name.
    EXPECT_EQ(namedCopies, fs.unnamedCopies ? 0 : files);
}

using P = Appears;
using M = ConflictMode;
using A = ConflictChoice;
constexpr SkipReason kDone = SkipReason::Unexpected;
constexpr SkipReason kExists = SkipReason::DestinationExists;

INSTANTIATE_TEST_SUITE_P(
    Rules, AppearingDestination,
    ::testing::Combine(
        ::testing::Values(
            AppearCase{"AlwaysReplace",
                       P::Newer,
                       M::AlwaysReplace,
                       true,
                       false,
                       {},
                       true,
                       false,
                       kDone,
                       ""},
            AppearCase{"NoOverwrite",
                       P::Older,
                       M::AlwaysReplace,
                       false,
                       false,
                       {},
                       false,
                       false,
                       kExists,
                       ""},
            AppearCase{"ReplaceOlderNewer",
                       P::Newer,
                       M::ReplaceOlder,
                       true,
                       false,
                       {},
                       false,
                       false,
                       kDone,
                       "Not replaced"},
            AppearCase{"ReplaceOlderOlder",
                       P::Older,
                       M::ReplaceOlder,
                       true,
                       false,
                       {},
                       true,
                       false,
                       kDone,
                       ""},
            AppearCase{"KeepBoth", P::Newer, M::KeepBoth, true, false, {}, false, true, kDone, ""},
            AppearCase{"AskReplace", P::Newer, M::Ask, true, false, A::Replace, true, false, kDone,
                       ""},
            AppearCase{"AskSkip", P::Older, M::Ask, true, false, A::Skip, false, false, kDone,
                       "Skipped as chosen"},
            AppearCase{"AskKeepBoth", P::Older, M::Ask, true, false, A::KeepBoth, false, true,
                       kDone, ""},
            AppearCase{"SkipIdentical",
                       P::Identical,
                       M::AlwaysReplace,
                       true,
                       true,
                       {},
                       false,
                       false,
                       kDone,
                       ""},
            AppearCase{"AFolder",
                       P::Folder,
                       M::AlwaysReplace,
                       true,
                       false,
                       {},
                       false,
                       false,
                       SkipReason::DestinationNotCreated,
                       "rename: Is a directory"}),
        ::testing::Bool(),
        ::testing::Values(FoundFree::ByTheListing, FoundFree::ByALook,
                          FoundFree::ByTheListingAmongSeveral)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).label) +
               (std::get<1>(info.param) ? "Unnamed" : "Named") + FoundName(std::get<2>(info.param));
    });

class UnlookedDestination : public EngineFixture {};

// A small folder (a new one, say) is read at its first job, and none of its names is looked at;
// a folder of many names that gets a few files is not read: each of its names is looked at.
TEST_F(UnlookedDestination, ASmallFolderIsReadAtOnceAndALargeOneForAFewFilesIsNot) {
    const struct {
        const char* name;
        int others;  // names already in the destination
        int jobs;
        int looks;  // at the jobs' names before their copies
    } cases[] = {
        {"an empty folder, one file", 0, 1, 0},
        {"an empty folder, three files", 0, 3, 0},
        {"a folder of 300 names, three files", 300, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src =
            Folder(std::string("src-") + std::to_string(c.others) + "-" + std::to_string(c.jobs));
        const std::string dst =
            Folder(std::string("dst-") + std::to_string(c.others) + "-" + std::to_string(c.jobs));
        for (int i = 0; i < c.others; ++i) {
            WriteFile(dst + "another-file-already-in-the-destination-" + std::to_string(i), "");
        }
        list.Clear();
        for (int i = 0; i < c.jobs; ++i) {
            WriteFile(src + "new" + std::to_string(i), "x");
            AddJob("new" + std::to_string(i), src, dst);
        }
        options.jobs = 1;
        int looks = 0;
        fs.onLstat = [&](const std::string& path, FileStat*) -> long {
            if (path.rfind(dst + "new", 0) == 0) ++looks;
            return FaultFileSystem::kPass;
        };
        EXPECT_EQ(Run(), RunOutcome::Completed);
        fs.onLstat = nullptr;
        EXPECT_EQ(looks, c.looks);
        for (int i = 0; i < c.jobs; ++i) EXPECT_EQ(ReadFile(dst + "new" + std::to_string(i)), "x");
    }
}

TEST_F(UnlookedDestination, ANameAnEarlierJobTookIsLookedAtAndNeverReplaced) {
    // Two folders with files of the same names into one: every second one finds the first's copy.
    const auto a = Folder("a"), b = Folder("b"), dst = Folder("dst");
    for (const std::string& folder : {a, b}) {
        for (int i = 1; i <= kFiles; ++i) {
            WriteFile(folder + "f" + std::to_string(i), folder);
            AddJob("f" + std::to_string(i), folder, dst);
        }
    }
    // And names in other letter case, which a file system that ignores case takes for one.
    WriteFile(b + "F1", "upper");
    AddJob("F1", b, dst);
    options.jobs = 1;
    int looks = 0;
    fs.onLstat = [&](const std::string& path, FileStat*) -> long {
        if (path.rfind(dst, 0) == 0) ++looks;
        return FaultFileSystem::kPass;
    };

    EXPECT_EQ(Run(), RunOutcome::Skipped);
    ASSERT_EQ(view.skipLog.size(), static_cast<std::size_t>(kFiles));
    for (int i = 1; i <= kFiles; ++i) {
        EXPECT_EQ(view.skipLog[static_cast<std::size_t>(i - 1)],
                  SkipLine(regional.swedish, b + "f" + std::to_string(i),
                           SkipReason::DestinationNotReplaceable));
        EXPECT_EQ(view.skipDetails[static_cast<std::size_t>(i - 1)],
                  "written by an earlier job of this run");
        EXPECT_EQ(ReadFile(dst + "f" + std::to_string(i)), a);
    }
    EXPECT_EQ(ReadFile(dst + "F1"), "upper");
    // The first folder's files after the listing were not looked at; the second's all were.
    EXPECT_LT(looks, 2 * kFiles);
    EXPECT_GE(looks, kFiles + 1);
}

}  // namespace
}  // namespace sorvalen::test
