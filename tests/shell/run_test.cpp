// The Run command from the window: a whole run, a skipped job, a move, and closing the window
// while a file is being copied.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include "shell/progress_image.h"
#include "shell/qt_bridge.h"
#include "shell_fixture.h"
#include "toolkit/ini_file.h"

namespace sorvalen::test {
namespace {

class RunTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        MakeDirs(temp / "src");
        MakeDirs(temp / "dst");
    }

    // Adds the files (already written under src/) through "+ Fil(er)" with the given answer.
    void AddFiles(MainWindow& w, const std::vector<std::string>& names, PromptChoice answer) {
        std::vector<std::string> paths;
        for (const std::string& name : names) paths.push_back(temp / ("src/" + name));
        dialogs.files.push_back(paths);
        dialogs.folders.push_back(temp / "dst");
        dialogs.prompts.push_back(answer);
        w.onAddFilesClicked();
    }

    std::vector<QWidget*> RunControls(MainWindow& w) {
        return {w.lvMain,       w.btnAddFiles, w.btnAddFolder, w.btnClearAll,
                w.cbBufferSize, w.btnRun,      w.cbOverwrite,  w.cbCopyFileDate};
    }
};

TEST_F(RunTest, EmptyListDoesNothing) {
    MainWindow& w = MakeWindow();
    w.btnRun->click();
    WaitForRun(w);
    EXPECT_EQ(w.LastRunOutcome(), RunOutcome::NothingToDo);
    EXPECT_TRUE(dialogs.boxes.empty());
}

// The machine may not sleep while a run is on, also when asked to; before the run is confirmed
// and after it has ended, only the window's own idle lock holds.
TEST_F(RunTest, SleepIsHeldOffOnlyWhileARunIsOn) {
    WriteFile(temp / "src/a", "a");
    MainWindow& w = MakeWindow();
    AddFiles(w, {"a"}, PromptChoice::Copy);
    dialogs.answers = {BoxAnswer::No};
    w.btnRun->click();
    WaitForRun(w);
    EXPECT_EQ(keepAwake.runOn, 0);
    int heldDuringTheRun = -1;
    AtFirstBlock(w, [&] { heldDuringTheRun = keepAwake.runOn - keepAwake.runOff; });
    dialogs.answers = {BoxAnswer::Yes};
    w.btnRun->click();
    WaitForRun(w);
    EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Completed);
    EXPECT_EQ(heldDuringTheRun, 1);
    EXPECT_EQ(keepAwake.runOn, 1);
    EXPECT_EQ(keepAwake.runOff, 1);
    EXPECT_EQ(keepAwake.on, 1);
    EXPECT_EQ(keepAwake.off, 0);
}

TEST_F(RunTest, NoToTheQuestionChangesNothing) {
    WriteFile(temp / "src/a", "a");
    MainWindow& w = MakeWindow();
    AddFiles(w, {"a"}, PromptChoice::Copy);
    w.AppendSkipLine("from before");
    dialogs.answers = {BoxAnswer::No};
    w.btnRun->click();
    WaitForRun(w);
    EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Declined);
    EXPECT_EQ(w.Jobs().Count(), 1u);
    EXPECT_EQ(ToUtf8(w.txtSkipped->toPlainText()), "from before");
    EXPECT_FALSE(PathExists(temp / "dst/a"));
}

TEST_F(RunTest, CleanRunCopiesEverythingAndEmptiesTheList) {
    const std::vector<std::string> names = {"one.bin", "two.bin", "empty"};
    const std::vector<std::string> contents = {PatternContent(3000, 1), PatternContent(5000, 2),
                                               ""};
    for (std::size_t i = 0; i < names.size(); ++i)
        WriteFile(temp / ("src/" + names[i]), contents[i]);
    MainWindow& w = MakeWindow();
    w.show();
    AddFiles(w, names, PromptChoice::Copy);
    w.cbBufferSize->setCurrentIndex(0);
    dialogs.answers = {BoxAnswer::Yes};
    // Commands that would change what the run does must do nothing while the jobs are carried
    // out; adding is open (its file dialog, cancelled here, is asked).
    bool nestedCalled = false;
    AtFirstBlock(w, [&] {
        w.onRunClicked();
        w.onClearAllClicked();
        w.onAddFilesClicked();
        nestedCalled = true;
    });

    w.btnRun->click();

    WaitForRun(w);

    EXPECT_TRUE(nestedCalled);
    EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Completed);
    EXPECT_FALSE(w.IsRunning());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(ReadFile(temp / ("dst/" + names[i])), contents[i]) << names[i];
    }
    EXPECT_EQ(w.Jobs().Count(), 0u);
    EXPECT_EQ(w.Model().rowCount(), 0);
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[0].buttons, BoxButtons::YesNo);
    EXPECT_EQ(dialogs.boxes[0].title, "Bekräfta");
    EXPECT_EQ(dialogs.boxes[0].message, "Fortsätta?");
    EXPECT_EQ(dialogs.boxes[1].icon, BoxIcon::Information);
    EXPECT_EQ(dialogs.fileTitles.size(), 2u);
    EXPECT_EQ(ToUtf8(w.txtSkipped->toPlainText()), "Klar! OK.");
    EXPECT_EQ(w.txtSkipped->palette().color(QPalette::Text), QColor(0, 128, 0));
    EXPECT_EQ(w.ImageProgressCurrent->Percent(), 100);
    EXPECT_EQ(w.ImageProgressAll->Percent(), 100);
    EXPECT_EQ(ToUtf8(w.lblRemainingTime->text()), "Klar!");
    EXPECT_EQ(ToUtf8(w.lblStatus->text()), "");
    EXPECT_EQ(ToUtf8(w.lblWendlow->text()),
              "Sorvalen: 0 Fil(er); 0 B (0 B) | Kopiera: 0 / Flytta: 0");
    for (QWidget* control : RunControls(w)) EXPECT_TRUE(control->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // New jobs: the finished run's bars, figures and "Done! OK." go.
    AddFiles(w, {"one.bin"}, PromptChoice::Copy);
    EXPECT_EQ(w.ImageProgressCurrent->Percent(), 0);
    EXPECT_EQ(w.ImageProgressAll->Percent(), 0);
    EXPECT_EQ(ToUtf8(w.txtSkipped->toPlainText()), "");
    EXPECT_NE(ToUtf8(w.lblRemainingTime->text()), "Klar!");
}

// "Verify copies" is kept in the INI; a verified run's hashes are what "Save checksums..." writes,
// and only after such a run is it offered.
TEST_F(RunTest, AVerifiedRunOffersItsChecksums) {
    WriteFile(temp / "src/a.bin", "abc");
    MainWindow& w = MakeWindow();
    w.show();
    EXPECT_EQ(Shown(w.mnuMainOptionsVerify->text()), "Verifiera kopior");
    EXPECT_FALSE(w.mnuMainFileSaveChecksums->isEnabled());
    w.mnuMainOptionsVerify->setChecked(true);
    AddFiles(w, {"a.bin"}, PromptChoice::Copy);
    dialogs.answers = {BoxAnswer::Yes};
    w.btnRun->click();
    WaitForRun(w);
    EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Completed);
    ASSERT_TRUE(w.mnuMainFileSaveChecksums->isEnabled());
    dialogs.saveFiles = {temp / "sums.xxh"};
    w.mnuMainFileSaveChecksums->trigger();
    // printf abc | xxh128sum; the copy lies beneath the file's folder: named relative to it.
    EXPECT_EQ(ReadFile(temp / "sums.xxh"), "06b05ab6733a618578af5f94892f3950  dst/a.bin\n");
    // Elsewhere a copy keeps its whole path.
    MakeDirs(temp / "sums");
    dialogs.saveFiles = {temp / "sums/elsewhere.xxh"};
    w.mnuMainFileSaveChecksums->trigger();
    EXPECT_EQ(ReadFile(temp / "sums/elsewhere.xxh"),
              "06b05ab6733a618578af5f94892f3950  " + (temp / "dst/a.bin") + "\n");
}

TEST_F(RunTest, ANameWithALineBreakGivesOneSkipLine) {
    const std::string forged = "evil\nSkipped file \"x\" - Reason: fake\u2029fake too";
    WriteFile(temp / ("src/" + forged), "gone");
    regional.swedish = false;
    MainWindow& w = MakeWindow();
    AddFiles(w, {forged}, PromptChoice::Copy);
    RemoveTree(temp / ("src/" + forged));
    dialogs.answers = {BoxAnswer::Yes};

    w.onRunClicked();

    WaitForRun(w);

    EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Skipped);
    EXPECT_EQ(w.txtSkipped->document()->blockCount(), 1);
    EXPECT_EQ(ToUtf8(w.txtSkipped->toPlainText()),
              "Skipped file \"" + temp / "src/" +
                  "evil\\nSkipped file \"x\" - Reason: fake\\xe2\\x80\\xa9fake too\" - Reason: "
                  "The source file does not exist.");
    // The list keeps the exact name for the next run.
    ASSERT_EQ(w.Jobs().Count(), 1u);
    EXPECT_EQ(w.Jobs().Row(0).FileName(), forged);
}

TEST_F(RunTest, SkippedJobStaysWithItsReasonAndAWarning) {
    WriteFile(temp / "src/good", "good");
    WriteFile(temp / "src/gone", "gone");
    regional.swedish = false;
    MainWindow& w = MakeWindow();
    AddFiles(w, {"good", "gone"}, PromptChoice::Copy);
    RemoveTree(temp / "src/gone");
    dialogs.answers = {BoxAnswer::Yes};

    w.onRunClicked();

    WaitForRun(w);

    EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Skipped);
    ASSERT_EQ(w.Jobs().Count(), 1u);
    EXPECT_EQ(w.Jobs().Row(0).FileName(), "gone");
    EXPECT_FALSE(w.Jobs().Row(0).done);
    EXPECT_EQ(ReadFile(temp / "dst/good"), "good");
    EXPECT_EQ(w.txtSkipped->document()->blockCount(), 1);
    EXPECT_FALSE(w.txtSkipped->toPlainText().isEmpty());
    EXPECT_EQ(w.txtSkipped->palette().color(QPalette::Text), QColor(128, 0, 0));
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    // A warning that names what was skipped, not an error.
    EXPECT_EQ(dialogs.boxes[1].icon, BoxIcon::Warning);
    EXPECT_EQ(dialogs.boxes[1].title, "Warning");
    EXPECT_NE(dialogs.boxes[1].message.find("Skipped: 1 file (0 B)."), std::string::npos)
        << dialogs.boxes[1].message;
    EXPECT_NE(dialogs.boxes[1].message.find("Copied: 1 file (4 B)."), std::string::npos)
        << dialogs.boxes[1].message;
    EXPECT_EQ(ToUtf8(w.lblRemainingTime->text()), "Done!");
    for (QWidget* control : RunControls(w)) EXPECT_TRUE(control->isEnabled());
}

TEST_F(RunTest, FourFilesAtOnceShowTheSkipsInListOrderAndKeepOnlyThoseRows) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back("f" + std::to_string(100 + i));
        WriteFile(temp / ("src/" + names.back()), PatternContent(2000 + 50 * i, i));
    }
    regional.swedish = false;
    jobs = 4;
    MainWindow& w = MakeWindow();
    AddFiles(w, names, PromptChoice::Copy);
    for (const std::string gone : {"f107", "f121", "f133"}) RemoveTree(temp / ("src/" + gone));
    dialogs.answers = {BoxAnswer::Yes};

    w.onRunClicked();
    WaitForRun(w);

    EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Skipped);
    ASSERT_EQ(w.Jobs().Count(), 3u);
    const QStringList lines = w.txtSkipped->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 3);
    const char* expected[] = {"f107", "f121", "f133"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(w.Jobs().Row(static_cast<std::size_t>(i)).FileName(), expected[i]);
        EXPECT_TRUE(lines[i].contains(QString("/src/") + expected[i])) << ToUtf8(lines[i]);
    }
    for (int i = 0; i < 40; ++i) {
        if (i == 7 || i == 21 || i == 33) continue;
        EXPECT_EQ(
            ReadFile(temp / ("dst/" + names[static_cast<std::size_t>(i)])),
            PatternContent(2000 + 50 * static_cast<std::size_t>(i), static_cast<unsigned>(i)));
    }
    for (QWidget* control : RunControls(w)) EXPECT_TRUE(control->isEnabled());
}

TEST_F(RunTest, MoveOnOneDriveRenamesTheFile) {
    WriteFile(temp / "src/m", "move me");
    MainWindow& w = MakeWindow();
    AddFiles(w, {"m"}, PromptChoice::Move);
    ASSERT_EQ(OperationShown(w, 0), "Flytta");
    dialogs.answers = {BoxAnswer::Yes};
    w.onRunClicked();
    WaitForRun(w);
    EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Completed);
    EXPECT_FALSE(PathExists(temp / "src/m"));
    EXPECT_EQ(ReadFile(temp / "dst/m"), "move me");
    EXPECT_EQ(w.Jobs().Count(), 0u);
}

TEST_F(RunTest, ClosingTheWindowAsksThenStopsTheRunAfterTheCurrentBlock) {
    const std::string content = PatternContent(4 * 1024 * 1024, 7);
    WriteFile(temp / "src/big", content);
    WriteFile(temp / "src/next", "next");
    regional.swedish = true;
    MainWindow& w = MakeWindow();
    w.show();
    AddFiles(w, {"big", "next"}, PromptChoice::Copy);
    w.cbBufferSize->setCurrentIndex(0);
    w.cbCopyFileDate->setChecked(false);
    // Run, then Yes to stopping the run.
    dialogs.answers = {BoxAnswer::Yes, BoxAnswer::Yes};
    AtFirstBlock(w, [&] { w.close(); });

    w.onRunClicked();

    WaitForRun(w);

    EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Stopped);
    EXPECT_TRUE(w.IsTerminating());
    EXPECT_FALSE(w.isVisible());
    // Asked, and no report holds the close up.
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].icon, BoxIcon::Question);
    EXPECT_EQ(dialogs.boxes[1].buttons, BoxButtons::YesNo);
    EXPECT_EQ(dialogs.boxes[1].message, "En körning pågår. Avbryta den?");
    EXPECT_EQ(w.Jobs().Count(), 2u);
    EXPECT_TRUE(w.txtSkipped->toPlainText().isEmpty());
    // No partly written file under the destination name, and the next job never started.
    EXPECT_NE(ReadFile(temp / "dst/big"), content);
    EXPECT_FALSE(PathExists(temp / "dst/big"));
    EXPECT_FALSE(PathExists(temp / "dst/next"));
    EXPECT_EQ(ListDirectory(temp / "dst"), std::vector<std::string>{});  // no temporary copy
    EXPECT_EQ(ReadFile(temp / "src/big"), content);

    // The settings are still written when the window goes.
    window.reset();
    EXPECT_EQ(ReadIniString(iniPath, "Main", "BufferSize"), "0");
    EXPECT_EQ(ReadIniString(iniPath, "Main", "CopyFileDate"), "0");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(RunTest, NoToTheCloseQuestionLetsTheRunGoOn) {
    WriteFile(temp / "src/big", PatternContent(256 * 1024, 4));
    regional.swedish = false;
    MainWindow& w = MakeWindow();
    w.show();
    AddFiles(w, {"big"}, PromptChoice::Copy);
    w.cbBufferSize->setCurrentIndex(0);
    dialogs.answers = {BoxAnswer::Yes, BoxAnswer::No};
    AtFirstBlock(w, [&] { w.close(); });

    w.onRunClicked();
    WaitForRun(w);

    EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Completed);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.IsTerminating());
    EXPECT_EQ(ReadFile(temp / "dst/big"), PatternContent(256 * 1024, 4));
    ASSERT_EQ(dialogs.boxes.size(), 3u);  // run?, stop?, the report
    EXPECT_EQ(dialogs.boxes[1].message, "A run is in progress. Stop it?");
}

// The run ends while the close question is open: Yes then closes the window at once, rather than
// leaving it to close unasked at the end of the next run.
TEST_F(RunTest, YesToACloseQuestionThatOutlivedItsRunClosesTheWindow) {
    WriteFile(temp / "src/big", PatternContent(256 * 1024, 4));
    regional.swedish = false;
    MainWindow& w = MakeWindow();
    w.show();
    AddFiles(w, {"big"}, PromptChoice::Copy);
    w.cbBufferSize->setCurrentIndex(0);
    // Run?, then the report of the run that ends while the question waits, then Stop it?
    dialogs.answers = {BoxAnswer::Yes, BoxAnswer::Ok, BoxAnswer::Yes};
    dialogs.onBox = [&](const auto& box) {
        if (box.message != "A run is in progress. Stop it?") return;
        // The question's own event loop goes on showing the run, which ends meanwhile.
        w.btnPause->click();
        QDeadlineTimer deadline(30000);
        while (w.IsRunning() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    };
    // Held still at its first block, the run is closed from the window's own events; it goes on
    // only once the question is open.
    AtFirstBlock(w, [&] {
        w.btnPause->click();
        QTimer::singleShot(0, &w, [&w] { w.close(); });
    });

    w.onRunClicked();
    WaitForRun(w);
    QDeadlineTimer deadline(10000);
    while (w.isVisible() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Completed);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.IsTerminating());
    EXPECT_EQ(ReadFile(temp / "dst/big"), PatternContent(256 * 1024, 4));
}

// During a run Run is Stop, with Pause beside it; Pause says so on the bars and the remaining
// time and goes on when pressed again; Stop ends the run as a run ends, the rest left.
TEST_F(RunTest, StopAndPauseFromTheWindow) {
    for (const bool swedish : {false, true}) {
        SCOPED_TRACE(swedish ? "Swedish" : "English");
        const std::string content = PatternContent(1024 * 1024, 9);
        RemoveTree(temp / "dst");
        MakeDirs(temp / "dst");
        WriteFile(temp / "src/big", content);
        WriteFile(temp / "src/next", "next");
        regional.swedish = swedish;
        jobs = 1;
        dialogs.boxes.clear();
        MainWindow& w = MakeWindow();
        w.show();
        AddFiles(w, {"big", "next"}, PromptChoice::Copy);
        w.cbBufferSize->setCurrentIndex(0);
        const QRect runPlace = w.btnRun->geometry();
        dialogs.answers = {BoxAnswer::Yes};
        bool checked = false;
        std::string speedAtStop;
        AtFirstBlock(w, [&] {
            speedAtStop = ToUtf8(w.lblSpeed->text());
            EXPECT_EQ(Shown(w.btnRun->text()), swedish ? "Stoppa" : "Stop");
            EXPECT_TRUE(w.btnRun->isEnabled());
            EXPECT_EQ(w.btnRun->geometry(), runPlace);
            EXPECT_TRUE(w.btnPause->isVisible());
            EXPECT_EQ(Shown(w.btnPause->text()), swedish ? "Paus" : "Pause");
            EXPECT_LE(w.lblStatus->geometry().right(), w.btnPause->geometry().left());
            const std::string remaining = ToUtf8(w.lblRemainingTime->text());
            w.btnPause->click();
            EXPECT_TRUE(w.btnPause->isChecked());
            EXPECT_EQ(ToUtf8(w.lblRemainingTime->text()),
                      swedish ? "Återstående Tid: pausad." : "Remaining Time: paused.");
            w.btnPause->click();
            EXPECT_FALSE(w.btnPause->isChecked());
            EXPECT_EQ(ToUtf8(w.lblRemainingTime->text()), remaining);
            w.btnPause->click();  // paused again: Stop wakes it
            w.btnRun->click();
            EXPECT_FALSE(w.btnRun->isEnabled());
            checked = true;
        });

        w.btnRun->click();
        WaitForRun(w);

        EXPECT_TRUE(checked);
        EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Stopped);
        ASSERT_EQ(w.Jobs().Count(), 2u);
        EXPECT_EQ(w.Jobs().Row(0).FileName(), "big");
        EXPECT_EQ(ListDirectory(temp / "dst"), std::vector<std::string>{});
        ASSERT_EQ(dialogs.boxes.size(), 2u);
        EXPECT_EQ(dialogs.boxes[1].icon, BoxIcon::Information);
        EXPECT_EQ(dialogs.boxes[1].message.rfind(swedish ? "Stoppad! " : "Stopped! ", 0), 0u)
            << dialogs.boxes[1].message;
        EXPECT_NE(dialogs.boxes[1].message.find(swedish ? "Kvar i listan: 2 jobb."
                                                        : "Left in the list: 2 jobs."),
                  std::string::npos);
        EXPECT_EQ(ToUtf8(w.lblRemainingTime->text()), swedish ? "Stoppad!" : "Stopped!");
        // The bars stay where the run stopped (nothing of the list was done), and the speed is
        // the one the run showed.
        EXPECT_LT(w.ImageProgressAll->Percent(), 100);
        EXPECT_LT(w.ImageProgressCurrent->Percent(), 100);
        EXPECT_EQ(ToUtf8(w.lblSpeed->text()), speedAtStop);
        EXPECT_EQ(Shown(w.btnRun->text()), swedish ? "Kör" : "Run");
        EXPECT_FALSE(w.btnPause->isVisible());
        for (QWidget* control : RunControls(w)) EXPECT_TRUE(control->isEnabled());
        EXPECT_TRUE(w.isVisible());
    }
}

// Jobs added while a run goes (files, a dropped folder) join the end of its queue and are done by
// it, one by one and several at once; the list can be looked through meanwhile, and only the
// commands that would change a running job are off.
TEST_F(RunTest, JobsAddedDuringARunJoinItsQueue) {
    for (const int inFlight : {1, 4}) {
        SCOPED_TRACE("jobs " + std::to_string(inFlight));
        RemoveTree(temp / "dst");
        MakeDirs(temp / "dst");
        const std::string big = PatternContent(256 * 1024, 4);
        WriteFile(temp / "src/big", big);
        WriteFile(temp / "src/late1", "one");
        WriteFile(temp / "src/late2", "two");
        MakeDirs(temp / "tree/sub");
        WriteFile(temp / "tree/sub/deep", "deep");
        jobs = inFlight;
        dialogs.boxes.clear();
        MainWindow& w = MakeWindow();
        w.show();
        AddFiles(w, {"big"}, PromptChoice::Copy);
        w.cbBufferSize->setCurrentIndex(0);
        dialogs.answers = {BoxAnswer::Yes};
        bool added = false;
        AtFirstBlock(w, [&] {
            EXPECT_TRUE(w.btnAddFiles->isEnabled());
            EXPECT_TRUE(w.btnAddFolder->isEnabled());
            EXPECT_TRUE(w.lvMain->isEnabled());
            EXPECT_TRUE(w.mnuMainFileOpenList->isEnabled());
            EXPECT_TRUE(w.mnuMainFileSaveList->isEnabled());
            EXPECT_FALSE(w.btnClearAll->isEnabled());
            EXPECT_FALSE(w.actRemoveFromList->isEnabled());
            EXPECT_FALSE(w.cbOverwrite->isEnabled());
            AddFiles(w, {"late1", "late2"}, PromptChoice::Copy);
            dialogs.folders.push_back(temp / "dst");
            dialogs.prompts.push_back(PromptChoice::Copy);
            w.AddPaths({temp / "tree"});
            EXPECT_EQ(w.Jobs().Count(), 4u);
            // Removing rows waits for the end of the run.
            w.lvMain->selectAll();
            EXPECT_EQ(w.RemoveSelectedRows(), 0u);
            added = true;
        });

        w.btnRun->click();
        WaitForRun(w);

        EXPECT_TRUE(added);
        EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Completed);
        EXPECT_EQ(w.Jobs().Count(), 0u);
        EXPECT_EQ(ReadFile(temp / "dst/big"), big);
        EXPECT_EQ(ReadFile(temp / "dst/late1"), "one");
        EXPECT_EQ(ReadFile(temp / "dst/late2"), "two");
        EXPECT_EQ(ReadFile(temp / "dst/tree/sub/deep"), "deep");
    }
}

// An addition still open when the run's jobs end: the completion waits for it, and its rows,
// which came after the run's last job, stay in the list for the next run.
TEST_F(RunTest, TheEndOfARunWaitsForAnAdditionUnderWay) {
    WriteFile(temp / "src/first", PatternContent(64 * 1024, 2));
    WriteFile(temp / "src/late", "late");
    MainWindow& w = MakeWindow();
    w.show();
    AddFiles(w, {"first"}, PromptChoice::Copy);
    dialogs.answers = {BoxAnswer::Yes};
    bool waited = false;
    dialogs.onPrompt = [&] {
        // The copy-or-move question of the addition is open until the jobs have ended.
        QDeadlineTimer deadline(60000);
        while (!w.CompletionWaiting() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        waited = w.CompletionWaiting();
        EXPECT_TRUE(w.IsRunning());
        EXPECT_EQ(w.Jobs().Count(), 1u);
    };
    w.btnRun->click();
    ASSERT_TRUE(w.IsExecuting());
    AddFiles(w, {"late"}, PromptChoice::Copy);
    dialogs.onPrompt = nullptr;
    WaitForRun(w);

    EXPECT_TRUE(waited);
    EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(temp / "dst/first"), PatternContent(64 * 1024, 2));
    ASSERT_EQ(w.Jobs().Count(), 1u);
    EXPECT_EQ(w.Jobs().Row(0).FileName(), "late");
    EXPECT_FALSE(w.Jobs().Row(0).done);
    EXPECT_FALSE(PathExists(temp / "dst/late"));
}

TEST_F(RunTest, ABoxFromTheMenuDoesNotHoldTheRun) {
    WriteFile(temp / "src/first", PatternContent(64 * 1024, 3));
    WriteFile(temp / "src/last", "last");
    MainWindow& w = MakeWindow();
    w.show();
    AddFiles(w, {"first", "last"}, PromptChoice::Copy);
    w.cbBufferSize->setCurrentIndex(0);
    dialogs.answers = {BoxAnswer::Yes};
    // The About box stays open until the last job's copy is in place.
    bool lastCopiedWhileOpen = false;
    dialogs.onBox = [&](const BoxCall& box) {
        if (box.title.rfind("Om", 0) != 0) return;
        QDeadlineTimer deadline(30000);
        while (!PathExists(temp / "dst/last") && !deadline.hasExpired()) QThread::msleep(2);
        lastCopiedWhileOpen = PathExists(temp / "dst/last");
    };
    AtFirstBlock(w, [&] { QTimer::singleShot(0, &w, [&] { w.onAboutTriggered(); }); });

    w.onRunClicked();
    WaitForRun(w);

    EXPECT_TRUE(lastCopiedWhileOpen);
    EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(temp / "dst/first"), PatternContent(64 * 1024, 3));
}

}  // namespace
}  // namespace sorvalen::test
