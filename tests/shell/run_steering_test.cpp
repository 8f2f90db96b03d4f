// The run as the window shows it and the user's hand on it: the current row marked and done rows
// shown during the run, Skip file, Retry after skips, asking on errors, and the pace: the speed
// limit changed during the run, low priority kept with the settings.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <cerrno>
#include <set>

#include "engine/rate_limit.h"
#include "shell/elided_label.h"
#include "shell_fixture.h"
#include "toolkit/ini_file.h"

namespace sorvalen::test {
namespace {

class RunSteeringTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        MakeDirs(temp / "src");
        MakeDirs(temp / "dst");
        regional.swedish = false;
    }

    void AddFiles(MainWindow& w, const std::vector<std::string>& names) {
        std::vector<std::string> paths;
        for (const std::string& name : names) paths.push_back(temp / ("src/" + name));
        dialogs.files.push_back(paths);
        dialogs.folders.push_back(temp / "dst");
        dialogs.prompts.push_back(PromptChoice::Copy);
        w.onAddFilesClicked();
    }

    static std::string State(MainWindow& w, int row) {
        return ToUtf8(w.Model().data(w.Model().index(row, 0), JobModel::kStateRole).toString());
    }

    // Calls action on the window's thread when the run writes the first block of a file whose
    // write count reaches block.
    void AtBlock(MainWindow& w, int block, std::function<void()> action) {
        auto count = std::make_shared<std::atomic<int>>(0);
        auto hook = [&w, action, count, block](int, std::size_t) {
            if (++*count == block) {
                QMetaObject::invokeMethod(&w, action, Qt::BlockingQueuedConnection);
            }
            return FaultFileSystem::kPass;
        };
        fs.onWrite = hook;
        fs.onCopyRange = [](int, std::size_t) -> long { return -EXDEV; };
    }
};

TEST_F(RunSteeringTest, TheListShowsTheCurrentRowAndTheDoneRowsDuringTheRun) {
    WriteFile(temp / "src/a", "a");
    WriteFile(temp / "src/big", PatternContent(64 * 1024, 2));
    WriteFile(temp / "src/c", "c");
    MainWindow& w = MakeWindow();
    w.show();
    AddFiles(w, {"a", "big", "c"});
    w.cbBufferSize->setCurrentIndex(0);
    dialogs.answers = {BoxAnswer::Yes};
    // Every state a row shows while the jobs go, as the model tells the view; and the line
    // above the list as the last job begins.
    std::set<std::pair<int, std::string>> seen;
    QObject::connect(&w.Model(), &QAbstractItemModel::dataChanged, &w,
                     [&](const QModelIndex& first, const QModelIndex& last) {
                         if (!w.IsExecuting()) return;
                         for (int row = first.row(); row <= last.row(); ++row) {
                             seen.emplace(row, State(w, row));
                         }
                     });
    std::string places;
    // The first block of "c": the blocks before are "a" and the 64 of "big".
    AtBlock(w, 66, [&] { places = ToUtf8(w.lblJobPlaces->FullText()); });
    w.btnRun->click();
    WaitForRun(w);
    // Each row in turn is current; the rows before the last are shown done during the run (the
    // last one's group may reach its disk only as the run ends).
    for (int row = 0; row < 3; ++row) EXPECT_EQ(seen.count({row, "current"}), 1u) << row;
    for (int row = 0; row < 2; ++row) EXPECT_EQ(seen.count({row, "done"}), 1u) << row;
    EXPECT_EQ(places.substr(places.find(" of ")),
              " of 3 files done – from " + (temp / "src/") + " to " + (temp / "dst/"));
    // The run's end removes the done rows and every mark.
    EXPECT_EQ(w.Jobs().Count(), 0u);
    EXPECT_TRUE(w.lblJobPlaces->FullText().isEmpty());
    EXPECT_NE(ToUtf8(w.lblSpeed->text()).find("files/s"), std::string::npos)
        << ToUtf8(w.lblSpeed->text());
}

TEST_F(RunSteeringTest, TheSpeedLimitChangesDuringTheRunAndLowPriorityIsKept) {
    const std::string content = PatternContent(1 << 20, 4);
    WriteFile(temp / "src/big", content);
    MainWindow& w = MakeWindow();
    w.show();
    // The eight items, then the field.
    const QList<QAction*> limits = w.mnuMainOptionsSpeedLimit->actions().mid(0, 8);
    ASSERT_EQ(limits.size(), 8);
    EXPECT_EQ(ToUtf8(limits[0]->text()), "&No limit");
    EXPECT_TRUE(limits[0]->isChecked());
    EXPECT_EQ(ToUtf8(limits[1]->text()), "1 MB/sec");
    limits[1]->trigger();
    w.mnuMainOptionsLowPriority->setChecked(true);
    AddFiles(w, {"big"});
    dialogs.answers = {BoxAnswer::Yes};
    // Read and written: the block of each read is what the limit lets through. At the first,
    // the user lifts the limit.
    std::vector<std::size_t> reads;
    bool lowPriorityOpen = true;
    fs.onCopyRange = [](int, std::size_t) -> long { return -EXDEV; };
    fs.onRead = [&](int, std::size_t count) {
        reads.push_back(count);
        if (reads.size() == 1) {
            QMetaObject::invokeMethod(
                &w,
                [&] {
                    lowPriorityOpen = w.mnuMainOptionsLowPriority->isEnabled();
                    limits[0]->trigger();
                },
                Qt::BlockingQueuedConnection);
        }
        return FaultFileSystem::kPass;
    };
    w.btnRun->click();
    WaitForRun(w);
    EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(temp / "dst/big"), content);
    // A tenth of a second at 1 MB/sec, then the whole buffer.
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(reads[0], 100u << 10);
    EXPECT_EQ(reads[1], 1u << 20);
    // Taken as the run starts: not changed during it.
    EXPECT_FALSE(lowPriorityOpen);
    EXPECT_TRUE(w.mnuMainOptionsLowPriority->isEnabled());

    window.reset();
    EXPECT_EQ(ReadIniString(iniPath, "Main", "LowPriority"), "1");
    EXPECT_TRUE(MakeWindow().mnuMainOptionsLowPriority->isChecked());
}

// Any limit typed in the field holds as the items do: the item of its value shows it, and a
// value no item has leaves them all unchecked; typed during the run, it counts at the next block.
TEST_F(RunSteeringTest, TheSpeedLimitFieldTakesAnyLimitDuringTheRun) {
    const std::string content = PatternContent(1 << 20, 4);
    WriteFile(temp / "src/big", content);
    MainWindow& w = MakeWindow();
    w.show();
    const QList<QAction*> limits = w.mnuMainOptionsSpeedLimit->actions().mid(0, 8);
    ASSERT_NE(w.spnSpeedLimit, nullptr);
    limits[4]->trigger();  // 10 MB/sec
    EXPECT_EQ(w.spnSpeedLimit->value(), 10);
    w.spnSpeedLimit->setValue(20);
    EXPECT_TRUE(limits[5]->isChecked());
    w.spnSpeedLimit->setValue(3);
    for (QAction* item : limits) EXPECT_FALSE(item->isChecked()) << ToUtf8(item->text());

    AddFiles(w, {"big"});
    dialogs.answers = {BoxAnswer::Yes};
    std::vector<std::size_t> reads;
    fs.onCopyRange = [](int, std::size_t) -> long { return -EXDEV; };
    fs.onRead = [&](int, std::size_t count) {
        reads.push_back(count);
        if (reads.size() == 1) {
            QMetaObject::invokeMethod(
                &w, [&] { w.spnSpeedLimit->setValue(0); }, Qt::BlockingQueuedConnection);
        }
        return FaultFileSystem::kPass;
    };
    w.btnRun->click();
    WaitForRun(w);
    EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(temp / "dst/big"), content);
    TokenBucket threeMegabytes;
    threeMegabytes.SetRate(3 << 20, 0);
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(reads[0], threeMegabytes.StepFor(1 << 20));
    EXPECT_LT(reads[0], 1u << 20);
    EXPECT_EQ(reads[1], 1u << 20);
    EXPECT_TRUE(limits[0]->isChecked());
}

TEST_F(RunSteeringTest, SkipFileGivesUpTheFileShownAndPauseSaysResume) {
    for (const bool swedish : {false, true}) {
        SCOPED_TRACE(swedish ? "Swedish" : "English");
        regional.swedish = swedish;
        RemoveTree(temp / "dst");
        MakeDirs(temp / "dst");
        WriteFile(temp / "src/big", PatternContent(256 * 1024, 4));
        WriteFile(temp / "src/next", "next");
        MainWindow& w = MakeWindow();
        w.show();
        AddFiles(w, {"big", "next"});
        w.cbBufferSize->setCurrentIndex(0);
        dialogs.boxes.clear();
        dialogs.answers = {BoxAnswer::Yes};
        std::string pauseText, resumeText;
        AtBlock(w, 2, [&] {
            EXPECT_TRUE(w.btnSkipFile->isVisible());
            pauseText = Shown(w.btnPause->text());
            w.btnPause->click();
            resumeText = Shown(w.btnPause->text());
            w.btnSkipFile->click();  // also while paused
            w.btnPause->click();
        });
        w.btnRun->click();
        WaitForRun(w);
        EXPECT_EQ(pauseText, swedish ? "Paus" : "Pause");
        EXPECT_EQ(resumeText, swedish ? "Fortsätt" : "Resume");
        EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Skipped);
        EXPECT_EQ(ListDirectory(temp / "dst"), std::vector<std::string>{"next"});
        ASSERT_EQ(w.Jobs().Count(), 1u);
        EXPECT_EQ(ToUtf8(w.Model().data(w.Model().index(0, JobModel::kReasonColumn)).toString()),
                  swedish ? "Överhoppad av användaren." : "Skipped by the user.");
        EXPECT_FALSE(w.btnSkipFile->isVisible());
    }
}

TEST_F(RunSteeringTest, RetryInTheWarningRunsTheRowsThatStayed) {
    WriteFile(temp / "src/a", "a");
    WriteFile(temp / "src/b", "b");
    MainWindow& w = MakeWindow();
    AddFiles(w, {"a", "b"});
    auto faulty = std::make_shared<std::atomic<bool>>(true);
    const std::string failing = temp / "src/b";
    fs.onOpenRead = [faulty, failing](const std::string& path) -> long {
        return path == failing && *faulty ? -EACCES : FaultFileSystem::kPass;
    };
    dialogs.answers = {BoxAnswer::Yes};
    // The fault is lifted while the warning is open; Retry runs "b" without a second question.
    dialogs.onBox = [faulty](const BoxCall& box) {
        if (box.icon == BoxIcon::Warning) *faulty = false;
    };
    dialogs.choices = {1, 0};
    w.btnRun->click();
    WaitForRun(w);
    ASSERT_EQ(dialogs.choiceButtons.size(), 1u);
    EXPECT_EQ(dialogs.choiceButtons[0], (std::vector<std::string>{"OK", "&Retry"}));
    // The second run follows on its own.
    QDeadlineTimer deadline(60000);
    while (!w.IsRunning() && w.Jobs().Count() > 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    WaitForRun(w);
    EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Completed);
    EXPECT_EQ(w.Jobs().Count(), 0u);
    EXPECT_EQ(ReadFile(temp / "dst/b"), "b");
    std::size_t questions = 0;
    for (const BoxCall& box : dialogs.boxes) questions += box.icon == BoxIcon::Question;
    EXPECT_EQ(questions, 1u);
}

TEST_F(RunSteeringTest, AskOnErrorRetriesOrSkipsEveryFailureOfThatReason) {
    struct Case {
        const char* name;
        std::deque<int> choices;  // 0 Retry, 1 Skip, 2 Skip all of this kind
        std::size_t asked;
        std::vector<std::string> left;
    };
    const std::vector<Case> cases = {
        {"retry", {0}, 1, {}},
        {"skip all", {2}, 1, {"b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree(temp / "dst");
        MakeDirs(temp / "dst");
        for (const char* name : {"a", "b", "c"})
            WriteFile(temp / ("src/" + std::string(name)), name);
        MainWindow& w = MakeWindow();
        w.mnuMainOptionsErrorsAsk->trigger();
        AddFiles(w, {"a", "b", "c"});
        auto faulty = std::make_shared<std::atomic<bool>>(true);
        const std::string b = temp / "src/b", cc = temp / "src/c";
        fs.onOpenRead = [faulty, b, cc](const std::string& path) -> long {
            return (path == b || path == cc) && *faulty ? -EACCES : FaultFileSystem::kPass;
        };
        dialogs.boxes.clear();
        dialogs.choiceButtons.clear();
        dialogs.answers = {BoxAnswer::Yes};
        dialogs.choices = c.choices;
        bool pausedWhileAsked = false;
        dialogs.onBox = [&, faulty](const BoxCall& box) {
            if (box.icon != BoxIcon::Error) return;
            pausedWhileAsked =
                ToUtf8(w.lblRemainingTime->text()).find("paused") != std::string::npos;
            if (c.choices.front() == 0) *faulty = false;
        };
        w.btnRun->click();
        WaitForRun(w);
        std::size_t asked = 0;
        for (const BoxCall& box : dialogs.boxes) {
            if (box.icon != BoxIcon::Error) continue;
            ++asked;
            EXPECT_NE(box.message.find(b), std::string::npos) << box.message;
            EXPECT_NE(box.message.find("could not be opened for reading"), std::string::npos);
        }
        EXPECT_EQ(asked, c.asked);
        EXPECT_TRUE(pausedWhileAsked);
        std::vector<std::string> left;
        for (std::size_t i = 0; i < w.Jobs().Count(); ++i)
            left.push_back(w.Jobs().Row(i).FileName());
        EXPECT_EQ(left, c.left);
        fs.onOpenRead = nullptr;
        dialogs.onBox = nullptr;
    }
}

}  // namespace
}  // namespace sorvalen::test
