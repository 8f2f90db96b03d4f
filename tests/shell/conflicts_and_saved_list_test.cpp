// The Options menu's rules for an existing destination (kept in the INI, asked from the jobs'
// thread) and the list kept between sessions.
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QMenu>
#include <QPushButton>

#include "joblist/list_file.h"
#include "joblist/saved_list.h"
#include "shell_fixture.h"
#include "toolkit/ini_file.h"

namespace sorvalen::test {
namespace {

class ConflictOptionsTest : public ShellTest {
  protected:
    // One copy job of a into dst, where a already exists.
    void AddConflictingJob(MainWindow& w) {
        WriteFile(temp / "src/a", "new");
        WriteFile(temp / "dst/a", "old");
        w.Jobs().Append(JobItem{"a", temp / "src/", temp / "dst/", Operation::Copy});
    }
};

TEST_F(ConflictOptionsTest, TheChoicesAreKeptInTheSettingsFile) {
    MakeDirs(temp / "src");
    {
        MainWindow& w = MakeWindow();
        // The defaults: today's behaviour.
        EXPECT_TRUE(w.mnuMainOptionsAlwaysReplace->isChecked());
        EXPECT_FALSE(w.mnuMainOptionsSkipIdentical->isChecked());
        EXPECT_EQ(w.ChosenConflictMode(), ConflictMode::AlwaysReplace);
        w.mnuMainOptionsReplaceOlder->trigger();
        w.mnuMainOptionsSkipIdentical->trigger();
        EXPECT_FALSE(w.mnuMainOptionsAlwaysReplace->isChecked());
        window.reset();
    }
    EXPECT_EQ(ReadIniString(iniPath, "Main", "ConflictMode"), "1");
    EXPECT_EQ(ReadIniString(iniPath, "Main", "SkipIdentical"), "1");
    {
        MainWindow& w = MakeWindow();
        EXPECT_TRUE(w.mnuMainOptionsReplaceOlder->isChecked());
        EXPECT_TRUE(w.mnuMainOptionsSkipIdentical->isChecked());
        w.mnuMainOptionsAsk->trigger();
        window.reset();
    }
    EXPECT_EQ(ReadIniString(iniPath, "Main", "ConflictMode"), "2");
    // A number the window does not offer (the command line's keep-both) is the default.
    WriteIniString(iniPath, "Main", "ConflictMode", "3");
    EXPECT_EQ(MakeWindow().ChosenConflictMode(), ConflictMode::AlwaysReplace);
}

TEST_F(ConflictOptionsTest, MenuTextsInBothLanguagesAndModesOnlyWithOverwrite) {
    for (const bool swedish : {true, false}) {
        regional.swedish = swedish;
        MainWindow& w = MakeWindow();
        EXPECT_EQ(Shown(w.mnuMainOptions->title()), swedish ? "Alternativ" : "Options");
        EXPECT_EQ(Shown(w.mnuMainOptionsAlwaysReplace->text()),
                  swedish ? "Ersätt alltid" : "Always replace");
        EXPECT_EQ(Shown(w.mnuMainOptionsReplaceOlder->text()),
                  swedish ? "Ersätt bara äldre filer" : "Replace only older files");
        EXPECT_EQ(Shown(w.mnuMainOptionsAsk->text()), swedish ? "Fråga" : "Ask");
        EXPECT_EQ(Shown(w.mnuMainOptionsSkipIdentical->text()),
                  swedish ? "Hoppa över identiska filer" : "Skip identical files");
        EXPECT_TRUE(w.mnuMainOptionsAsk->isEnabled());
        // Without "Overwrite" nothing is replaced, so there is no way of replacing to choose.
        w.cbOverwrite->setChecked(false);
        EXPECT_FALSE(w.mnuMainOptionsAsk->isEnabled());
        EXPECT_TRUE(w.mnuMainOptionsSkipIdentical->isEnabled());
        w.cbOverwrite->setChecked(true);
        EXPECT_TRUE(w.mnuMainOptionsReplaceOlder->isEnabled());
    }
}

TEST_F(ConflictOptionsTest, AskShowsTheQuestionWhileTheJobsThreadWaits) {
    MakeDirs(temp / "src");
    MakeDirs(temp / "dst");
    MainWindow& w = MakeWindow();
    AddConflictingJob(w);
    w.mnuMainOptionsAsk->trigger();
    dialogs.answers = {BoxAnswer::Yes};
    dialogs.conflictAnswers = {ConflictAnswer{ConflictChoice::KeepBoth, false}};
    w.btnRun->click();
    WaitForRun(w);
    EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Completed);
    ASSERT_EQ(dialogs.conflicts.size(), 1u);
    EXPECT_EQ(dialogs.conflicts[0].title, "Filen finns redan");
    EXPECT_EQ(dialogs.conflicts[0].keepBoth, "Behåll båda");
    EXPECT_EQ(ReadFile(temp / "dst/a"), "old");
    EXPECT_EQ(ReadFile(temp / "dst/a (2)"), "new");

    // Skip: what the user chose is done, the row leaves the list and the file stays.
    AddConflictingJob(w);
    dialogs.answers = {BoxAnswer::Yes};
    dialogs.conflictAnswers = {ConflictAnswer{ConflictChoice::Skip, false}};
    w.btnRun->click();
    WaitForRun(w);
    EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Completed);
    EXPECT_EQ(w.Jobs().Count(), 0u);
    EXPECT_EQ(ReadFile(temp / "dst/a"), "old");
}

TEST_F(ConflictOptionsTest, ClosingWhileAQuestionWaitsEndsTheRun) {
    // The question is on its way to the window's thread when the program closes: the jobs'
    // thread gives it up instead of waiting for an answer that never comes.
    MakeDirs(temp / "src");
    MakeDirs(temp / "dst");
    MainWindow& w = MakeWindow();
    AddConflictingJob(w);
    w.mnuMainOptionsAsk->trigger();
    dialogs.answers = {BoxAnswer::Yes};
    w.btnRun->click();
    window.reset();
    EXPECT_EQ(ReadFile(temp / "dst/a"), "old");
    EXPECT_TRUE(dialogs.conflicts.empty());
}

class SavedListTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        savedList = SavedListFile(temp / "state", "/nonexistent-home");
    }
    MainWindow& MakeKeepingWindow() {
        window.reset();
        MainWindowServices services;
        services.dialogs = &dialogs;
        services.settingsFile = iniPath;
        services.keepAwake = &keepAwake;
        services.desktop = &desktop;
        services.fileSystem = &fs;
        services.regional = regional;
        services.jobs = jobs;
        services.savedListFile = savedList;
        window = std::make_unique<MainWindow>(services);
        return *window;
    }
    // Lets the window's save timer fire: the file appears (or changes) within ten seconds.
    void WaitForSave(const std::string& before) {
        QDeadlineTimer deadline(10000);
        while (ReadFile(savedList) == before && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    std::string savedList;
};

TEST_F(SavedListTest, TheFileIsUnderTheStateFolder) {
    EXPECT_EQ(savedList, temp / "state/sorvalen/joblist.sorvalen-list");
    EXPECT_EQ(SavedListFile("", "/home/u"), "/home/u/.local/state/sorvalen/joblist.sorvalen-list");
    EXPECT_EQ(SavedListFile("relative", "/home/u/"),
              "/home/u/.local/state/sorvalen/joblist.sorvalen-list");
    EXPECT_EQ(SavedListFile("", ""), "");
}

TEST_F(SavedListTest, AListCutOffComesBackAtTheNextStart) {
    MakeDirs(temp / "src");
    WriteFile(temp / "src/a", "a");
    WriteFile(temp / "src/b", "b");
    std::string kept;
    {
        MainWindow& w = MakeKeepingWindow();
        w.OfferSavedList();
        EXPECT_TRUE(dialogs.boxes.empty());  // nothing kept yet: nothing asked
        w.Jobs().Append(JobItem{"a", temp / "src/", temp / "dst/", Operation::Copy});
        w.Jobs().Append(JobItem{"b", temp / "src/", temp / "dst/", Operation::Move});
        // Saved a moment after the change, while the program still runs: a kill finds it there.
        WaitForSave("");
        kept = ReadFile(savedList);
    }
    EXPECT_NE(kept.find("copy\t" + temp / "src/a\t" + temp / "dst/"), std::string::npos) << kept;
    EXPECT_NE(kept.find("move\t" + temp / "src/b\t" + temp / "dst/"), std::string::npos) << kept;
    // No temporary file beside it.
    EXPECT_EQ(ListDirectory(temp / "state/sorvalen"),
              (std::vector<std::string>{"joblist.sorvalen-list"}));

    // As if the program had been killed: the file as the running program left it.
    window.reset();
    WriteFile(savedList, kept);
    for (const bool swedish : {true, false}) {
        regional.swedish = swedish;
        dialogs.boxes.clear();
        dialogs.answers = {BoxAnswer::Yes};
        MainWindow& w = MakeKeepingWindow();
        w.OfferSavedList();
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].buttons, BoxButtons::YesNo);
        EXPECT_EQ(dialogs.boxes[0].message, swedish ? "Återställ förra listan (2 jobb)?"
                                                    : "Restore the previous list (2 jobs)?");
        ASSERT_EQ(w.Jobs().Count(), 2u);
        EXPECT_EQ(w.Jobs().Row(0).SourcePath(), temp / "src/a");
        EXPECT_EQ(w.Jobs().Row(1).operation, Operation::Move);
    }
}

TEST_F(SavedListTest, NoAndAnEmptyListLeaveNothingBehind) {
    MakeDirs(temp / "src");
    WriteFile(temp / "src/a", "a");
    JobList list;
    list.Append(JobItem{"a", temp / "src/", temp / "dst/", Operation::Copy});
    ASSERT_TRUE(SaveListState(savedList, list));

    dialogs.answers = {BoxAnswer::No};
    MainWindow& w = MakeKeepingWindow();
    w.OfferSavedList();
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.Jobs().Count(), 0u);
    EXPECT_FALSE(PathExists(savedList));

    // A list that empties again removes its file; so does a closed window with an empty list.
    w.Jobs().Append(JobItem{"a", temp / "src/", temp / "dst/", Operation::Copy});
    w.SaveListNow();
    EXPECT_TRUE(PathExists(savedList));
    w.Jobs().Clear();
    w.SaveListNow();
    EXPECT_FALSE(PathExists(savedList));
    window.reset();
    EXPECT_FALSE(PathExists(savedList));
    EXPECT_EQ(ListDirectory(temp / "state/sorvalen"), std::vector<std::string>{});
}

TEST_F(SavedListTest, ARunSavesWhatIsLeftAtItsEnd) {
    MakeDirs(temp / "src");
    MakeDirs(temp / "dst");
    WriteFile(temp / "src/a", "a");
    WriteFile(temp / "dst/b", "old b");
    WriteFile(temp / "src/b", "b");
    MainWindow& w = MakeKeepingWindow();
    w.OfferSavedList();
    w.cbOverwrite->setChecked(false);
    w.Jobs().Append(JobItem{"a", temp / "src/", temp / "dst/", Operation::Copy});
    w.Jobs().Append(JobItem{"b", temp / "src/", temp / "dst/", Operation::Copy});
    dialogs.answers = {BoxAnswer::Yes};
    w.btnRun->click();
    WaitForRun(w);
    // Only b, skipped, is left, and only it is kept.
    const std::string kept = ReadFile(savedList);
    EXPECT_EQ(kept.find(temp / "src/a"), std::string::npos) << kept;
    EXPECT_NE(kept.find(temp / "src/b"), std::string::npos) << kept;
}

// A job done is recorded in the kept list at once, before the list is saved again: a list cut
// off then offers back only the jobs not done, also where two rows are the same job.
TEST_F(SavedListTest, AJobDoneIsRecordedAtOnceAndNotOfferedBack) {
    regional.swedish = false;
    MakeDirs(temp / "src");
    WriteFile(temp / "src/a", "a");
    std::string cutOff;
    {
        MainWindow& w = MakeKeepingWindow();
        w.OfferSavedList();
        for (int i = 0; i < 2; ++i) {
            w.Jobs().Append(JobItem{"a", temp / "src/", temp / "dst/", Operation::Move});
        }
        w.Jobs().Append(JobItem{"b", temp / "src/", temp / "dst/", Operation::Copy});
        w.SaveListNow();
        const std::string saved = ReadFile(savedList);
        w.Jobs().MarkDone(1);
        w.Jobs().MarkDone(1);  // told once
        // The record is appended once the events of the moment are handled.
        WaitForSave(saved);
        cutOff = ReadFile(savedList);
        EXPECT_EQ(cutOff, saved + "done\t" + temp / "src/a\t" + temp / "dst/\n");
    }
    window.reset();
    WriteFile(savedList, cutOff);
    dialogs.boxes.clear();
    dialogs.answers = {BoxAnswer::Yes};
    MainWindow& w = MakeKeepingWindow();
    w.OfferSavedList();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].message, "Restore the previous list (2 jobs)?");
    ASSERT_EQ(w.Jobs().Count(), 2u);
    EXPECT_EQ(w.Jobs().Row(0).SourcePath(), temp / "src/a");
    EXPECT_EQ(w.Jobs().Row(1).SourcePath(), temp / "src/b");
}

TEST(SaveListState, KeepsOnlyRowsNotDone) {
    TempDir temp;
    const std::string file = temp / "deep/er/joblist";
    JobList list;
    list.Append(JobItem{"a", "/src/", "/dst/", Operation::Copy});
    list.Append(JobItem{"b", "/src/", "/dst/", Operation::Copy});
    list.MarkDone(0);
    ASSERT_TRUE(SaveListState(file, list));
    const std::optional<SavedList> saved = ReadListState(file);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->jobs, 1u);
    EXPECT_EQ(saved->text, FormatRemainingJobs(list));
    EXPECT_EQ(saved->text.find("/src/a"), std::string::npos);
    list.MarkDone(1);
    ASSERT_TRUE(SaveListState(file, list));
    EXPECT_FALSE(PathExists(file));
    // Some other file under that name is not offered.
    WriteFile(file, "not a list\n");
    EXPECT_FALSE(ReadListState(file).has_value());
}

// A FIFO put in the kept list's place is never opened for reading (the start would hang) and
// never taken for a list; a save then puts a list there.
TEST(SaveListState, AFifoInItsPlaceIsNeitherReadNorKept) {
    TempDir temp;
    const std::string file = temp / "joblist";
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    EXPECT_FALSE(ReadListState(file).has_value());
    JobList list;
    list.Append(JobItem{"a", "/src/", "/dst/", Operation::Copy});
    ASSERT_TRUE(SaveListState(file, list));
    const std::optional<SavedList> saved = ReadListState(file);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->jobs, 1u);
}

}  // namespace
}  // namespace sorvalen::test
