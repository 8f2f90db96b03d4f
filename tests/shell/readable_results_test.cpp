// What the window keeps for the user between commands and runs: the folders the choosers start
// in, and why a row was skipped, in the list itself.
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTreeView>

#include "engine/reasons.h"
#include "shell/qt_bridge.h"
#include "shell_fixture.h"
#include "toolkit/ini_file.h"

namespace sorvalen::test {
namespace {

class ReadableResultsTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        MakeDirs(temp / "src/tree");
        MakeDirs(temp / "dst");
        MakeDirs(temp / "other");
        WriteFile(temp / "src/a", "a");
        WriteFile(temp / "src/tree/b", "b");
    }
};

// Each chooser starts where the last choice for its purpose was made, also in the next window.
TEST_F(ReadableResultsTest, FolderChoosersStartInTheLastFolderOfTheirPurpose) {
    {
        MainWindow& w = MakeWindow();
        dialogs.files.push_back(std::vector<std::string>{temp / "src/a"});
        dialogs.folders.push_back(temp / "dst");
        dialogs.prompts.push_back(PromptChoice::Copy);
        w.onAddFilesClicked();
        // Nothing known yet: both start wherever the dialog likes.
        EXPECT_EQ(dialogs.startFolders, (std::vector<std::string>{"", ""}));

        dialogs.startFolders.clear();
        dialogs.folders.push_back(temp / "src/tree");
        dialogs.folders.push_back(temp / "other");
        w.onAddFolderClicked();
        // The source chooser starts where the files came from, the destination where they went.
        EXPECT_EQ(dialogs.startFolders, (std::vector<std::string>{temp / "src", temp / "dst"}));
        window.reset();
    }
    EXPECT_EQ(ReadIniString(iniPath, "Main", "LastDestinationFolder"), temp / "other");
    MainWindow& again = MakeWindow();
    dialogs.startFolders.clear();
    again.onAddFilesClicked();  // cancelled at once
    again.onAddFolderClicked();
    EXPECT_EQ(dialogs.startFolders,
              (std::vector<std::string>{temp / "src/tree", temp / "src/tree"}));
}

// A skipped row says why in the list's last column, with the failed call as its tooltip; the
// next run starts without them.
TEST_F(ReadableResultsTest, ASkippedRowShowsItsReasonInTheList) {
    WriteFile(temp / "dst/a", "old");
    regional.swedish = false;
    MainWindow& w = MakeWindow();
    w.cbOverwrite->setChecked(false);
    dialogs.files.push_back(std::vector<std::string>{temp / "src/a", temp / "src/tree/b"});
    dialogs.folders.push_back(temp / "dst");
    dialogs.prompts.push_back(PromptChoice::Copy);
    w.onAddFilesClicked();
    dialogs.answers = {BoxAnswer::Yes};
    w.onRunClicked();
    WaitForRun(w);

    ASSERT_EQ(w.Jobs().Count(), 1u);
    const QModelIndex reason = w.Model().index(0, JobModel::kReasonColumn);
    EXPECT_EQ(ToUtf8(w.Model().data(reason).toString()),
              ReasonText(false, SkipReason::DestinationExists));
    EXPECT_EQ(ToUtf8(w.Model().headerData(JobModel::kReasonColumn, Qt::Horizontal).toString()),
              "Reason");
    EXPECT_FALSE(w.lvMain->isColumnHidden(JobModel::kReasonColumn));

    w.cbOverwrite->setChecked(true);
    dialogs.answers = {BoxAnswer::Yes};
    w.onRunClicked();
    WaitForRun(w);
    EXPECT_EQ(w.Jobs().Count(), 0u);
}

// A source listed twice (two destinations): its skip line says which of its jobs was skipped.
TEST_F(ReadableResultsTest, ASkipOfASourceListedTwiceNamesItsDestination) {
    WriteFile(temp / "other/a", "old");
    regional.swedish = false;
    MainWindow& w = MakeWindow();
    w.cbOverwrite->setChecked(false);
    for (const char* destination : {"dst", "other"}) {
        dialogs.files.push_back(std::vector<std::string>{temp / "src/a"});
        dialogs.folders.push_back(temp / destination);
        dialogs.prompts.push_back(PromptChoice::Copy);
        w.onAddFilesClicked();
    }
    dialogs.answers = {BoxAnswer::Yes};
    w.onRunClicked();
    WaitForRun(w);

    ASSERT_EQ(w.Jobs().Count(), 1u);
    EXPECT_EQ(ToUtf8(w.txtSkipped->toPlainText()),
              "Skipped file \"" + (temp / "src/a") + "\" -> \"" + (temp / "other/a") +
                  "\" - Reason: " + ReasonText(false, SkipReason::DestinationExists));
    EXPECT_EQ(ReadFile(temp / "dst/a"), "a");
}

}  // namespace
}  // namespace sorvalen::test
