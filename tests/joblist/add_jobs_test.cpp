/*
 * Checks how picked files, list files and whole folder trees become rows of a JobList, and what
 * adding a tree does to the disk. The tree tests pass AddFolder a scripted interface that answers
 * the copy-or-move prompt and logs each callback, so the order of prompt, status, pumps and
 * summary is compared along with the rows. They work on real folders below a temporary folder,
 * made anew for each test, and compare what was made there with a fixed set of expected rows and
 * paths. A dry run must predict the same rows and folders without touching the disk, and folders
 * that cannot be read, wholly or midway, must be reported without losing the rest.
 */
#include "joblist/add_jobs.h"
#include "joblist/list_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/fakes.h"
#include "support/permissions.h"
#include "support/temp_dir.h"
#include "toolkit/collation.h"
#include "toolkit/language.h"

namespace sorvalen {
namespace {

using Strings = std::vector<std::string>;
using test::MakeDirs;
using test::PathExists;
using test::TempDir;
using test::WriteFile;

// Records every request of the add-folder command and answers the prompt as scripted.
class ScriptedUi : public AddFolderUi {
  public:
    // An empty answer plays a prompt that was left without a choice.
    explicit ScriptedUi(std::optional<Operation> answer) : answer_(std::move(answer)) {}

    void NotifyMoveDisabled(const std::string& message) override {
        events.push_back("notify: " + message);
    }
    // The hook runs before the answer is returned, so it sees the disk as it is while the prompt
    // is open. The scripted answer comes back whatever moveEnabled says; the logged event is what
    // shows whether Move was on offer.
    std::optional<Operation> ChooseOperation(bool moveEnabled) override {
        events.push_back(moveEnabled ? "choose: move enabled" : "choose: move disabled");
        if (onChoose) onChoose();
        return answer_;
    }
    void SetStatus(const std::string& text) override { events.push_back("status: " + text); }
    // Pumps in a row are one event (a scan pumps once per folder and every few thousand files);
    // pumps counts them all.
    void PumpMessages() override {
        ++pumps;
        // Only neighbouring pumps merge: pump, pump, an empty status, pump is logged as three
        // events while pumps reaches 3. This keeps the expected sequences independent of the size
        // of the tree.
        if (events.empty() || events.back() != "pump") events.push_back("pump");
    }
    int pumps = 0;
    void UpdateJobSummary() override { events.push_back("summary"); }
    void NotifyUnreadableFolders(const Strings& folders) override {
        // Folders are appended and the calls counted apart, so one call with two folders can be
        // told from two calls with one each. Nothing goes into events, so the expected sequences
        // do not show these reports.
        unreadable.insert(unreadable.end(), folders.begin(), folders.end());
        ++unreadableCalls;
    }

    Strings events;
    Strings unreadable;  // every folder reported as unreadable, in order
    int unreadableCalls = 0;
    // Left empty by most tests, hence the check before the call: calling an empty std::function
    // throws.
    std::function<void()> onChoose;

  private:
    // Kept after use, so one interface can serve several additions in a row.
    std::optional<Operation> answer_;
};

struct Row {
    std::string name, source, destination;
    Operation operation;
    // Compares all four members, which lets a test check a whole list, order included, with one
    // EXPECT_EQ.
    bool operator==(const Row&) const = default;
};

// GoogleTest prints rows through this operator when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.name << " | " << row.source << " | " << row.destination << " | "
               << (row.operation == Operation::Move ? "move" : "copy");
}

// Flattens the list into comparable rows. It also expects each row to be not yet done, so a test
// that marks rows must remove them before calling this.
std::vector<Row> Rows(const JobList& list) {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const JobItem& item = list.Row(i);
        EXPECT_FALSE(item.done);
        rows.push_back(
            {item.FileName(), item.SourceFolder(), item.DestinationFolder(), item.operation});
    }
    return rows;
}

// GoogleTest builds a new fixture object for each test, so neither the temporary folder nor a
// changed language carries over to the next one.
class AddJobsTest : public ::testing::Test {
  protected:
    // AddFolder with the fixture's language and order.
    std::size_t AddFolderIn(JobList& list, AddFolderUi& ui, const std::string& source,
                            const std::string& destination) {
        // Uses the real file system and no dry run. Tests that need a faulty file system or a list
        // of planned folders call AddFolder themselves. The options are built at each call, so a
        // change to regional counts from the next addition on.
        return AddFolder(list, ui, source, destination, SystemFileSystem(),
                         AddFolderOptions{regional});
    }

    TempDir dir;
    Regional regional{false, NumberSeparators{}, "en_US"};
};

TEST_F(AddJobsTest, AppendFileJobsKeepsThePickedOrderInOneBlock) {
    JobList list;
    std::size_t notifications = 0;
    // Counts the announcements of appended blocks, not the rows in them; the other notifications
    // are ignored.
    struct Counter : JobListObserver {
        std::size_t* count;
        explicit Counter(std::size_t* c) : count(c) {}
        void RowsAboutToBeAppended(std::size_t, std::size_t) override { ++*count; }
        void RowsAppended() override {}
        void RowsAboutToBeRemoved(std::size_t, std::size_t) override {}
        void RowsRemoved() override {}
        void AboutToReset() override {}
        void ResetDone() override {}
        void RowChanged(std::size_t) override {}
    } counter(&notifications);
    list.SetObserver(&counter);

    AppendFileJobs(list, {"/b/z.txt", "/a/x", "/a/deep/y.doc"}, "/dest", Operation::Move);
    // The root has nothing after its last slash, so the row gets an empty file name and "/" as its
    // source folder. A destination that already ends with a slash gets no second one.
    AppendFileJobs(list, {"/"}, "/", Operation::Copy);
    EXPECT_EQ(Rows(list), (std::vector<Row>{{"z.txt", "/b/", "/dest/", Operation::Move},
                                            {"x", "/a/", "/dest/", Operation::Move},
                                            {"y.doc", "/a/deep/", "/dest/", Operation::Move},
                                            {"", "/", "/", Operation::Copy}}));
    // Four rows arrived in two calls, so one announcement per call gives 2, where one per row
    // would give 4.
    EXPECT_EQ(notifications, 2u);
}

TEST(SharedFoldersTest, RowsShareTheirFoldersYetStayIndependent) {
    JobList list;
    AppendFileJobs(list, {"/a/x", "/a/y", "/b/z"}, "/dest", Operation::Copy);
    ListFileContents contents;
    contents.jobs = {{Operation::Move, "/a/x", "/dest/"}, {Operation::Move, "/a/y", "/dest/"}};
    AppendListJobs(list, contents);
    // One text per folder within an addition.
    for (std::size_t first : {0u, 3u}) {
        // Rows 0 to 2 come from the picked files and rows 3 and 4 from the list file, so first and
        // first + 1 are the two files of /a/ within each addition.
        EXPECT_EQ(list.Row(first).SharedSourceFolder(), list.Row(first + 1).SharedSourceFolder());
        EXPECT_EQ(list.Row(first).SharedDestinationFolder(),
                  list.Row(first + 1).SharedDestinationFolder());
    }
    // Row 2 comes from /b/, so it must not share the folder of row 0 although both belong to the
    // same addition.
    EXPECT_NE(list.Row(0).SharedSourceFolder(), list.Row(2).SharedSourceFolder());

    // Marking, removing and clearing one row leaves its neighbours as they were.
    list.MarkDone(0);
    EXPECT_FALSE(list.Row(1).done);
    list.RemoveDone();
    // With the done row gone the list holds copy y, copy z, move x, move y, so index 2 is now the
    // move of x; before the removal it was copy z.
    list.Delete(2);  // the first move
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(Rows(list), (std::vector<Row>{{"y", "/a/", "/dest/", Operation::Copy},
                                            {"z", "/b/", "/dest/", Operation::Copy},
                                            {"y", "/a/", "/dest/", Operation::Move}}));
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
}

TEST(DestinationInsideSourceTest, ComparesWholeFolderNamesByteForByte) {
    struct Case {
        std::string source, destination;
        bool inside;
    };
    // A folder counts as inside itself, and a missing trailing slash makes no difference. /data2/
    // begins with the letters of /data but is another folder, so a plain prefix test without the
    // slash would get it wrong. Names differing only in case are different folders, and the root
    // holds everything.
    const std::vector<Case> cases = {
        {"/data/", "/data/", true},
        {"/data/", "/data/sub/", true},
        {"/data/", "/data/sub/deeper/", true},
        {"/data", "/data/sub", true},
        {"/data/", "/data2/", false},
        {"/Data/", "/data/sub/", false},
        {"/data/sub/", "/data/", false},
        {"/", "/anything/", true},
        {"/data/", "/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DestinationInsideSource(c.source, c.destination), c.inside)
            << c.source << " -> " << c.destination;
    }
}

// The name is the last part of the path, with or without a trailing slash. The root has no such
// part and gets a fixed word instead, while an empty path stays empty.
TEST(TreeNameTest, TheRootIsRootElseTheFolderName) {
    EXPECT_EQ(TreeName("/"), "ROOT");
    EXPECT_EQ(TreeName("/home/user/Photos/"), "Photos");
    EXPECT_EQ(TreeName("/home/user/Photos"), "Photos");
    EXPECT_EQ(TreeName("/mnt/usb/"), "usb");
    EXPECT_EQ(TreeName("relative/"), "relative");
    EXPECT_EQ(TreeName(""), "");
}

// Adds a small tree with nested folders, a hidden file and a folder without files, which together
// cover the cases of order and of folders that give no row.
class AddFolderTest : public AddJobsTest {
  protected:
    // src/Photos/: c.doc, b.txt, a.txt, .hidden; 2017/x.txt; 2017/Trip/a.jpg; Empty/.
    void SetUp() override {
        AddJobsTest::SetUp();
        source = dir / "src/Photos/";
        destination = dir / "dest/";
        MakeDirs(source + "2017/Trip");
        MakeDirs(source + "Empty");
        MakeDirs(destination);
        // The files are written in another order than the rows are expected in, so a list that
        // merely kept this order would fail. Each file holds its own relative name.
        for (const char* file :
             {"b.txt", "c.doc", "a.txt", ".hidden", "2017/x.txt", "2017/Trip/a.jpg"}) {
            WriteFile(source + file, file);
        }
    }

    // The rows the tree gives, in order.
    std::vector<Row> ExpectedRows(Operation label) const {
        // The tree keeps its own name below the destination: src/Photos/ added to dest/ lands in
        // dest/Photos/.
        const std::string root = destination + "Photos/";
        // Within a folder the expected rows go by what follows the last dot, then by name: doc,
        // hidden, txt, and a.txt before b.txt. The files of a folder come before those of its
        // subfolders. Empty/ has no row.
        return {
            {"c.doc", source, root, label},
            {".hidden", source, root, label},
            {"a.txt", source, root, label},
            {"b.txt", source, root, label},
            {"x.txt", source + "2017/", root + "2017/", label},
            {"a.jpg", source + "2017/Trip/", root + "2017/Trip/", label},
        };
    }

    // Both end with "/", so the tests can append names to them directly.
    std::string source;
    std::string destination;
};

TEST_F(AddFolderTest, CopyCreatesTheFoldersAndAppendsTheFilesInOrder) {
    JobList list;
    ScriptedUi ui{Operation::Copy};
    // The chosen folders come without a trailing "/".
    const std::size_t added = AddFolderIn(list, ui, source.substr(0, source.size() - 1),
                                          destination.substr(0, destination.size() - 1));
    EXPECT_EQ(added, 6u);
    EXPECT_EQ(Rows(list), ExpectedRows(Operation::Copy));
    for (const char* folder : {"Photos/", "Photos/2017/", "Photos/2017/Trip/", "Photos/Empty/"}) {
        EXPECT_TRUE(PathExists(destination + folder)) << folder;
    }
    EXPECT_TRUE(list.MoveSourceFolders().empty());
    // The status text is set before the first pump, so that the window can show it, and is cleared
    // before the second. The summary is refreshed last, when the rows are in the list.
    EXPECT_EQ(ui.events, (Strings{"choose: move enabled", "status: Creating folders...", "pump",
                                  "status: ", "pump", "summary"}));
}

TEST_F(AddFolderTest, MoveRemembersTheSourceEveryTime) {
    regional.swedish = true;
    JobList list;
    ScriptedUi ui{Operation::Move};
    EXPECT_EQ(AddFolderIn(list, ui, source, destination), 6u);
    EXPECT_EQ(Rows(list), ExpectedRows(Operation::Move));
    // A move records the top folder of the tree once per addition, not once per file or subfolder.
    EXPECT_EQ(list.MoveSourceFolders(), (Strings{source}));
    EXPECT_EQ(ui.events, (Strings{"choose: move enabled", "status: Skapar mappar...", "pump",
                                  "status: ", "pump", "summary"}));

    // The same folder again: twice in the list, the existing folders are no obstacle.
    EXPECT_EQ(AddFolderIn(list, ui, source, destination), 6u);
    EXPECT_EQ(list.Count(), 12u);
    // The second addition is recorded again rather than merged with the first, just as its six
    // rows are added again.
    EXPECT_EQ(list.MoveSourceFolders(), (Strings{source, source}));
}

TEST_F(AddFolderTest, NoChoiceChangesNothing) {
    JobList list;
    ScriptedUi ui{std::nullopt};
    EXPECT_EQ(AddFolderIn(list, ui, source, destination), 0u);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_TRUE(list.MoveSourceFolders().empty());
    EXPECT_FALSE(PathExists(destination + "Photos"));
    // The addition ends at the prompt: no status, pump or summary may follow.
    EXPECT_EQ(ui.events, (Strings{"choose: move enabled"}));
}

TEST_F(AddFolderTest, NothingIsCreatedBeforeTheChoice) {
    JobList list;
    ScriptedUi ui{Operation::Copy};
    // Starts as true so that the test also fails if the prompt never comes and the hook never
    // runs.
    bool existedAtChoice = true;
    ui.onChoose = [&] { existedAtChoice = PathExists(destination + "Photos"); };
    AddFolderIn(list, ui, source, destination);
    EXPECT_FALSE(existedAtChoice);
}

TEST_F(AddFolderTest, ATreeWithoutFilesCreatesFoldersButNoRows) {
    const std::string empty = dir / "src/Empty tree/";
    MakeDirs(empty + "one/two");
    MakeDirs(empty + "three");
    JobList list;
    ScriptedUi ui{Operation::Move};
    // The result counts rows, not folders, so a tree of folders alone gives 0 although it is
    // reproduced on disk.
    EXPECT_EQ(AddFolderIn(list, ui, empty, destination), 0u);
    EXPECT_EQ(list.Count(), 0u);
    // The source of the move is recorded even though no row refers to it.
    EXPECT_EQ(list.MoveSourceFolders(), (Strings{empty}));
    for (const char* folder : {"Empty tree/", "Empty tree/one/two/", "Empty tree/three/"}) {
        EXPECT_TRUE(PathExists(destination + folder)) << folder;
    }
    // Each folder of the moved tree is reproduced at the destination: the run may remove it
    // where it is still that folder and empty, parents listed before their subfolders.
    Strings emptiable;
    for (const SharedFolder& folder : list.EmptiableFolders()) {
        emptiable.push_back(folder->path);
        EXPECT_TRUE(folder->id.Known()) << folder->path;
    }
    // The order of siblings such as one/ and three/ is left open here; the loops below check only
    // what matters, that a parent precedes its subfolders.
    EXPECT_THAT(emptiable, ::testing::UnorderedElementsAre(empty, empty + "one/", empty + "three/",
                                                           empty + "one/two/"));
    for (std::size_t i = 0; i < emptiable.size(); ++i) {
        for (std::size_t later = i + 1; later < emptiable.size(); ++later) {
            // rfind with position 0 returns 0 only if the earlier path begins with the later one.
            // With one/two/ listed before one/ it would return 0 and the test would fail.
            EXPECT_NE(emptiable[i].rfind(emptiable[later], 0), 0u) << "a parent after its child";
        }
    }
    // No summary refresh without rows.
    EXPECT_EQ(ui.events, (Strings{"choose: move enabled", "status: Creating folders...", "pump",
                                  "status: ", "pump"}));
}

TEST_F(AddFolderTest, DestinationInsideSourceOffersOnlyCopy) {
    struct Case {
        bool swedish;
        Operation label;
        std::string notice;
    };
    // The whole notice is compared byte for byte, so the Swedish letters are written out as their
    // UTF-8 bytes.
    const std::vector<Case> cases = {
        {false, Operation::Copy,
         "The option \"Move\" has been disabled since the destination folder is inside the "
         "source folder."},
        {true, Operation::Copy,
         "Alternativet \"Flytta\" har inaktiverats eftersom m\xC3\xA5lmappen ligger inuti "
         "k\xC3\xA4llmappen."},
    };
    for (const Case& c : cases) {
        // Each language gets its own tree, because the first case leaves folders inside its source
        // that would change the listing of the second.
        const std::string a = dir / ((c.swedish ? "sv/" : "en/") + std::string("A/"));
        MakeDirs(a + "B");
        WriteFile(a + "f.txt", "f");
        regional.swedish = c.swedish;
        JobList list;
        ScriptedUi ui{c.label};
        AddFolderIn(list, ui, a, a + "B/");
        ASSERT_GE(ui.events.size(), 2u);
        EXPECT_EQ(ui.events[0], "notify: " + c.notice);
        EXPECT_EQ(ui.events[1], "choose: move disabled");
        EXPECT_EQ(Rows(list), (std::vector<Row>{{"f.txt", a, a + "B/A/", c.label}}));
        // The tree root exists before the source is listed, so the listing holds it, once.
        EXPECT_TRUE(PathExists(a + "B/A/"));
        // A/ holds f.txt and B/, and B/A/ is made first. The listing thus finds B/ and B/A/, which
        // are reproduced as B/A/B/ and B/A/B/A/. B/A/B/ itself came after the listing, so the
        // copying of folders into themselves stops there.
        EXPECT_TRUE(PathExists(a + "B/A/B/"));
        EXPECT_TRUE(PathExists(a + "B/A/B/A/"));
        EXPECT_FALSE(PathExists(a + "B/A/B/A/B/"));
    }
}

TEST_F(AddFolderTest, TheSameFolderAsDestinationIsInsideToo) {
    JobList list;
    ScriptedUi ui{Operation::Copy};
    AddFolderIn(list, ui, source, source);
    ASSERT_FALSE(ui.events.empty());
    // Only the start of the event matters here; the full text is checked in the test above.
    EXPECT_EQ(ui.events[0].rfind("notify: ", 0), 0u);
    EXPECT_TRUE(PathExists(source + "Photos/2017/Trip/"));
}

TEST_F(AddFolderTest, ASiblingWithALongerNameIsNotInside) {
    // The path src/Photos2/ begins with src/Photos, so Move stays on offer only if whole folder
    // names are compared.
    const std::string sibling = dir / "src/Photos2/";
    MakeDirs(sibling);
    JobList list;
    ScriptedUi ui{Operation::Move};
    EXPECT_EQ(AddFolderIn(list, ui, source, sibling), 6u);
    EXPECT_EQ(ui.events[0], "choose: move enabled");
}

TEST_F(AddFolderTest, TheParentAsDestinationMapsEveryJobOntoItself) {
    JobList list;
    ScriptedUi ui{Operation::Copy};
    // The tree name is added to the destination, so src/ plus Photos/ is the source folder again.
    // The parent is not inside the source, which is why Move is still offered.
    EXPECT_EQ(AddFolderIn(list, ui, source, dir / "src/"), 6u);
    for (const Row& row : Rows(list)) EXPECT_EQ(row.destination, row.source) << row;
    EXPECT_EQ(ui.events[0], "choose: move enabled");
}

// Every folder under root, each ending with "/", links not followed.
std::set<std::string> FoldersUnder(const std::string& root) {
    // The root itself is not in the set, so callers that look for a parent folder must allow for
    // it separately.
    std::set<std::string> folders;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // is_directory follows a link to its target, so links have to be excluded explicitly.
        if (entry.is_directory() && !entry.is_symlink())
            folders.insert(entry.path().string() + "/");
    }
    return folders;
}

TEST_F(AddFolderTest, ADryRunListsExactlyTheFoldersTheRealAddMakes) {
    struct Case {
        const char* what;
        std::string source;
        std::string destination;
    };
    // The dry run must leave out Photos/ and Photos/2017/ here and name only the folders still
    // lacking.
    MakeDirs(destination + "Photos/2017");  // part of the tree is there already
    const std::vector<Case> cases = {
        {"into a missing destination with missing parents", source, dir / "new/deeper"},
        {"into a partly made tree", source, destination},
        {"into itself", source, source + "2017/inner"},
        {"into its own folder", source, source},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, since the earlier cases have left their folders on the same
        // disk, some of them inside the source.
        const std::set<std::string> before = FoldersUnder(dir.Path());
        Strings planned;
        AddFolderOptions dryRun{regional};
        // Setting this pointer is what makes the addition a dry run: the folders go into the
        // vector instead of onto the disk.
        dryRun.foldersToCreate = &planned;
        JobList plannedList;
        ScriptedUi planUi{Operation::Copy};
        // The dry run has to come before the real addition. Afterwards the folders would exist and
        // there would be nothing left to plan.
        const std::size_t plannedRows =
            AddFolder(plannedList, planUi, c.source, c.destination, SystemFileSystem(), dryRun);
        EXPECT_EQ(FoldersUnder(dir.Path()), before) << "a dry run changed the disk";

        JobList list;
        ScriptedUi ui{Operation::Copy};
        EXPECT_EQ(AddFolderIn(list, ui, c.source, c.destination), plannedRows);
        EXPECT_EQ(Rows(plannedList), Rows(list));
        std::set<std::string> made;
        for (const std::string& folder : FoldersUnder(dir.Path())) {
            if (before.count(folder) == 0) made.insert(folder);
        }
        EXPECT_EQ(std::set<std::string>(planned.begin(), planned.end()), made);
        // The set drops repeats, so equal sizes prove that no folder was planned twice.
        EXPECT_EQ(std::set<std::string>(planned.begin(), planned.end()).size(), planned.size());
        // In the order of making: every folder's parent exists or comes earlier.
        for (std::size_t i = 0; i < planned.size(); ++i) {
            // Searching from size - 2 skips the closing slash: for /t/new/deeper/ it finds the
            // slash before deeper, and the + 1 keeps that slash, giving /t/new/.
            const std::string parent =
                planned[i].substr(0, planned[i].rfind('/', planned[i].size() - 2) + 1);
            const bool earlier = std::find(planned.begin(), planned.begin() + static_cast<long>(i),
                                           parent) != planned.begin() + static_cast<long>(i);
            // dir.Path() is named apart because FoldersUnder does not list the folder it starts
            // from.
            EXPECT_TRUE(before.count(parent) == 1 || parent == dir.Path() || earlier) << planned[i];
        }
    }
}

TEST_F(AddFolderTest, UnreadableFoldersAreReportedInOneCall) {
    JobList list;
    ScriptedUi ui{Operation::Copy};
    ASSERT_EQ(chmod((source + "2017/Trip").c_str(), 0), 0);
    ASSERT_EQ(chmod((source + "Empty").c_str(), 0), 0);
    std::size_t added = 0;
    {
        // The refusal lasts only as long as this object, so the addition has to run within this
        // block.
        test::PermissionsApply permissions;  // even root is refused now
        if (permissions.Active()) added = AddFolderIn(list, ui, source, destination);
        // The rights are given back before the skip, which returns from the test, so the folders
        // can be entered again whichever way the test ends.
        chmod((source + "2017/Trip").c_str(), 0755);
        chmod((source + "Empty").c_str(), 0755);
        if (!permissions.Active()) GTEST_SKIP() << "cannot give up the permission override";
    }
    // Trip/ hides its one file, while Empty/ had none to lose.
    EXPECT_EQ(added, 5u);  // all but a.jpg
    EXPECT_EQ(ui.unreadableCalls, 1);
    // Sorted because the test does not depend on the order in which the folders are reported.
    Strings unreadable = ui.unreadable;
    std::sort(unreadable.begin(), unreadable.end());
    EXPECT_EQ(unreadable, (Strings{source + "2017/Trip/", source + "Empty/"}));
}

TEST_F(AddFolderTest, AListingThatFailsMidwayKeepsWhatWasReadAndReportsTheFolder) {
    // The listing of 2017/ breaks off with an I/O error after x.txt: its subfolder Trip/ was
    // never seen. Everything else of the tree is listed as usual.
    test::FaultFileSystem fs;
    // kPass leaves other folders to the usual reading. For 2017/ the hook cuts the entries down to
    // x.txt and still returns an error, so the caller gets a partial listing and a failure at
    // once.
    fs.onReadFolder = [](const std::string& folder, std::vector<FolderEntry>* entries) -> long {
        if (!folder.ends_with("/Photos/2017/")) return test::FaultFileSystem::kPass;
        std::erase_if(*entries, [](const FolderEntry& entry) { return entry.name != "x.txt"; });
        return -EIO;
    };
    // Each mode has its own target, so the folders made by the real addition cannot shorten the
    // plan of the dry run.
    for (const bool dryRun : {false, true}) {
        SCOPED_TRACE(dryRun ? "dry run" : "real");
        const std::string target = dir / (dryRun ? "planned/" : "made/");
        MakeDirs(target);
        Strings planned;
        AddFolderOptions options{regional};
        if (dryRun) options.foldersToCreate = &planned;
        JobList list;
        ScriptedUi ui{Operation::Copy};
        EXPECT_EQ(AddFolder(list, ui, source, target, fs, options), 5u);
        const std::vector<Row> all = ExpectedRows(Operation::Copy);
        // The file of Trip/ is the last of the expected rows, so leaving out the final element
        // removes just that one.
        std::vector<Row> expected(all.begin(), all.end() - 1);  // all but Trip/a.jpg
        // The expected rows point below the fixture's destination, so that leading part is
        // exchanged for the target of this mode.
        for (Row& row : expected) row.destination.replace(0, destination.size(), target);
        EXPECT_EQ(Rows(list), expected);
        // Told once, as for a folder that cannot be opened at all.
        EXPECT_EQ(ui.unreadableCalls, 1);
        EXPECT_EQ(ui.unreadable, Strings{source + "2017/"});
        EXPECT_EQ(ui.events.back(), "summary");
        // Only the folders that were seen are made.
        const Strings made = {target + "Photos/", target + "Photos/2017/",
                              target + "Photos/Empty/"};
        if (dryRun) {
            EXPECT_EQ(std::set<std::string>(planned.begin(), planned.end()),
                      std::set<std::string>(made.begin(), made.end()));
        } else {
            EXPECT_EQ(FoldersUnder(target), std::set<std::string>(made.begin(), made.end()));
        }
    }
}

TEST_F(AddFolderTest, AMissingSourceAddsNothing) {
    JobList list;
    ScriptedUi ui{Operation::Copy};
    EXPECT_EQ(AddFolderIn(list, ui, dir / "nothing here", destination), 0u);
    EXPECT_EQ(list.Count(), 0u);
    // Without rows there is no summary refresh, so the last event is a pump.
    EXPECT_EQ(ui.events.back(), "pump");
}

}  // namespace
}  // namespace sorvalen

namespace sorvalen {
namespace {

// Uses the plain pump count, because the event log merges pumps in a row and could not show that a
// long scan pumps more often.
TEST(AddFolderLargeTest, ALongScanLetsTheWindowPaintWhileItListsAndOrders) {
    test::TempDir dir;
    const std::string source = dir / "many/";
    test::MakeDirs(source);
    for (int i = 0; i < 5000; ++i) test::WriteFile(source + "f" + std::to_string(i), "");
    test::MakeDirs(dir / "dest");
    JobList list;
    ScriptedUi ui{Operation::Copy};
    EXPECT_EQ(AddFolder(list, ui, source, dir / "dest"), 5000u);
    // The two designed pumps around the folder creation, and more while 5,000 files are listed
    // and ordered.
    EXPECT_GT(ui.pumps, 2);
    EXPECT_EQ(ui.events.back(), "summary");
}

}  // namespace
}  // namespace sorvalen
