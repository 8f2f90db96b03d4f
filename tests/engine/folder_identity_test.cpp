// A run uses each folder of the list only while it is still the folder that was added: reached
// from its parent without following a link, with the identity it had then. A link or another
// folder put in a folder's place between adding and running leaves the place it leads to alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include "engine/reasons.h"
#include "joblist/add_jobs.h"
#include "support/engine_fixture.h"

namespace sorvalen::test {
namespace {

// The add-folder command with its answer given.
class ChosenUi : public AddFolderUi {
  public:
    explicit ChosenUi(Operation operation) : operation_(operation) {}
    void NotifyMoveDisabled(const std::string&) override {}
    std::optional<Operation> ChooseOperation(bool) override { return operation_; }
    void SetStatus(const std::string&) override {}
    void PumpMessages() override {}
    void UpdateJobSummary() override {}
    void NotifyUnreadableFolders(const std::vector<std::string>&) override {}

  private:
    Operation operation_;
};

// Everything under a folder, never following a link: kind, content or target, mode, owner and
// links, so that any change to a decoy shows.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> entries;
    std::function<void(const std::string&)> walk = [&](const std::string& relative) {
        const std::string path = root + relative;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return;
        std::string description = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) +
                                  " " + std::to_string(st.st_nlink);
        if (S_ISREG(st.st_mode)) description += " " + ReadFile(path);
        entries[relative.empty() ? "." : relative] = description;
        if (!S_ISDIR(st.st_mode)) return;
        for (const std::string& name : ListDirectory(path)) walk(relative + "/" + name);
    };
    walk("");
    return entries;
}

class FolderIdentity : public EngineFixture {
  public:
    void SetUp() override {
        EngineFixture::SetUp();
        src = Folder("src");
        Folder("src/sub");
        Folder("src/sub/deeper");
        WriteFile(src + "top.txt", "top");
        WriteFile(src + "sub/inner.txt", "inner");
        WriteFile(src + "sub/deeper/deep.txt", "deep");
        dst = Folder("dst");
        // What a link put in a folder's place leads to: the same names, other contents.
        decoy = Folder("decoy");
        Folder("decoy/sub");
        Folder("decoy/deeper");
        WriteFile(decoy + "top.txt", "decoy top");
        WriteFile(decoy + "inner.txt", "decoy inner");
        WriteFile(decoy + "deep.txt", "decoy deep");
        WriteFile(decoy + "sub/inner.txt", "decoy sub inner");
        ::chmod(decoy.c_str(), 0751);
    }

    std::size_t AddTree(Operation operation) {
        ChosenUi ui(operation);
        return AddFolder(list, ui, src, dst, fs);
    }

    // Puts a link to the decoy where folder was (its own content moved aside).
    void ReplaceByLink(const std::string& folder) {
        std::string path = folder;
        if (path.back() == '/') path.pop_back();
        ASSERT_EQ(std::rename(path.c_str(), (path + ".away").c_str()), 0) << path;
        ASSERT_EQ(::symlink(decoy.c_str(), path.c_str()), 0);
    }

    // Puts another, empty folder where folder was.
    void ReplaceByFolder(const std::string& folder) {
        std::string path = folder;
        if (path.back() == '/') path.pop_back();
        ASSERT_EQ(std::rename(path.c_str(), (path + ".away").c_str()), 0) << path;
        MakeDirs(path);
    }

    // The skip lines of the run, each with its reason number and detail.
    std::vector<std::string> Skips() const {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < view.skipLog.size(); ++i) {
            for (int reason = 1; reason <= kSkipReasonCount; ++reason) {
                const std::string text = ReasonEnglish(static_cast<SkipReason>(reason));
                const std::string& line = view.skipLog[i];
                if (line.size() >= text.size() &&
                    line.compare(line.size() - text.size(), text.size(), text) == 0) {
                    const std::size_t name = line.rfind('/', line.find("\" - Reason")) + 1;
                    lines.push_back(line.substr(name, line.find('"', name) - name) + " " +
                                    std::to_string(reason) + " " + view.skipDetails[i]);
                }
            }
        }
        return lines;
    }

    std::string src, dst, decoy;
};

constexpr const char* kReplaced = "openat: the folder was replaced";

// A link in every position a job's folders can have, each swapped in between adding and running.
struct LinkCase {
    const char* name;
    Operation operation;
    std::function<std::string(const FolderIdentity&)> folder;  // replaced by a link
    std::vector<std::string> skips;                            // "name reason detail"
};

void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.name;
}

class LinkInPlace : public FolderIdentity, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkInPlace, NothingIsReadWrittenOrDeletedThroughIt) {
    const LinkCase& c = GetParam();
    ASSERT_EQ(AddTree(c.operation), 3u);
    const auto before = Snapshot(decoy);
    ReplaceByLink(c.folder(*this));
    EXPECT_EQ(Run(), RunOutcome::Skipped);
    EXPECT_THAT(Skips(), ::testing::UnorderedElementsAreArray(c.skips));
    EXPECT_EQ(Snapshot(decoy), before);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, LinkInPlace,
    ::testing::Values(
        LinkCase{
            "SourceFolder",
            Operation::Copy,
            [](const auto& f) { return f.src; },
            {"top.txt 3 open: the folder was replaced", "inner.txt 3 open: the folder was replaced",
             "deep.txt 3 open: the folder was replaced"}},
        LinkCase{"FolderInsideASourceTreeMoved",
                 Operation::Move,
                 [](const auto& f) { return f.src + "sub"; },
                 {"inner.txt 3 " + std::string(kReplaced), "deep.txt 3 " + std::string(kReplaced)}},
        LinkCase{
            "DestinationFolder",
            Operation::Copy,
            [](const auto& f) { return f.dst; },
            {"top.txt 4 open: the folder was replaced", "inner.txt 4 open: the folder was replaced",
             "deep.txt 4 open: the folder was replaced"}},
        LinkCase{"TheTreesNewFolder",
                 Operation::Copy,
                 [](const auto& f) { return f.dst + "src"; },
                 {"top.txt 4 " + std::string(kReplaced), "inner.txt 4 " + std::string(kReplaced),
                  "deep.txt 4 " + std::string(kReplaced)}},
        LinkCase{"AFolderInsideTheNewTree",
                 Operation::Move,
                 [](const auto& f) { return f.dst + "src/sub/deeper"; },
                 {"deep.txt 4 " + std::string(kReplaced)}}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// Another folder under the same name is not the folder that was added either.
TEST_F(FolderIdentity, AFolderReplacedByAnotherFolderIsNotUsed) {
    ASSERT_EQ(AddTree(Operation::Move), 3u);
    ReplaceByFolder(src + "sub");
    WriteFile(src + "sub/inner.txt", "planted");
    EXPECT_EQ(Run(), RunOutcome::Skipped);
    EXPECT_THAT(Skips(), ::testing::UnorderedElementsAre("inner.txt 3 " + std::string(kReplaced),
                                                         "deep.txt 3 " + std::string(kReplaced)));
    EXPECT_EQ(ReadFile(src + "sub/inner.txt"), "planted");
    EXPECT_EQ(ReadFile(dst + "src/top.txt"), "top");
}

// Picked files: their folder is held by its text, as the user named it, and only while it is
// still the folder it was.
TEST_F(FolderIdentity, APickedFilesFolderReplacedByALinkIsNotUsed) {
    AppendFileJobs(list, {src + "sub/inner.txt"}, dst, Operation::Move, fs);
    const auto before = Snapshot(decoy);
    ReplaceByLink(src + "sub");
    EXPECT_EQ(Run(), RunOutcome::Skipped);
    EXPECT_THAT(Skips(), ::testing::ElementsAre("inner.txt 3 open: the folder was replaced"));
    EXPECT_EQ(Snapshot(decoy), before);
    EXPECT_FALSE(PathExists(dst + "inner.txt"));
}

// The emptied source tree of a move is removed only while it is the folder that was added: a
// link put in its place at the last moment leads to folders that stay.
TEST_F(FolderIdentity, TheCleanUpOfAMovedTreeNeverFollowsALink) {
    // Onto another drive, so that the tree goes file by file and its folders are cleaned up.
    drives.drives[dst] = "/mnt/other";
    ASSERT_EQ(AddTree(Operation::Move), 3u);
    view.onStatus = [&] {
        if (view.status == "Deleting folders...") ReplaceByLink(src);
    };
    const auto before = Snapshot(decoy);
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(Snapshot(decoy), before);
    EXPECT_TRUE(PathExists(decoy + "sub"));
    EXPECT_EQ(ReadFile(dst + "src/sub/deeper/deep.txt"), "deep");
}

// A mount inside a tree is part of the tree as it was added (cp -a crosses it too); one mounted
// over a folder of the tree after adding is another folder, and is not used.
TEST_F(FolderIdentity, AMountInsideATreeCountsAsItWasWhenAdded) {
    if (::geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
    const std::string mounted = Folder("mounted");
    WriteFile(mounted + "on-mount.txt", "on the mount");
    Folder("src/mountpoint");
    if (::mount(mounted.c_str(), (src + "mountpoint").c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "no bind mount possible here: " << std::strerror(errno);
    }
    ASSERT_EQ(AddTree(Operation::Copy), 4u);
    // Over a folder of the tree, after adding: the decoy shows where src/sub was.
    ASSERT_EQ(::mount(decoy.c_str(), (src + "sub").c_str(), nullptr, MS_BIND, nullptr), 0);
    const auto before = Snapshot(decoy);
    EXPECT_EQ(Run(), RunOutcome::Skipped);
    ::umount2((src + "sub").c_str(), MNT_DETACH);
    ::umount2((src + "mountpoint").c_str(), MNT_DETACH);
    EXPECT_THAT(Skips(), ::testing::UnorderedElementsAre("inner.txt 3 " + std::string(kReplaced),
                                                         "deep.txt 3 " + std::string(kReplaced)));
    EXPECT_EQ(ReadFile(dst + "src/mountpoint/on-mount.txt"), "on the mount");
    EXPECT_EQ(Snapshot(decoy), before);
}

}  // namespace
}  // namespace sorvalen::test
