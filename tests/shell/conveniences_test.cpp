// The window's desktop conveniences: removing rows, the keyboard, drops and start-up paths, the
// whole skip log, the list file commands, the desktop signals of a run, Qt's own texts in
// Swedish, and a screen smaller than the window.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>

#include "joblist/list_file.h"
#include "shell/qt_bridge.h"
#include "shell/qt_translations.h"
#include "shell/screen_fit.h"
#include "shell/skip_log_window.h"
#include "shell_fixture.h"

namespace sorvalen::test {
namespace {

class ConveniencesTest : public ShellTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Set after the base SetUp and before a test calls MakeWindow, so that the window is built
        // with the language of this parameter.
        regional.swedish = GetParam();
    }
    bool Swedish() const { return GetParam(); }
    std::string Copy() const { return Swedish() ? "Kopiera" : "Copy"; }
    std::string Move() const { return Swedish() ? "Flytta" : "Move"; }

    // sendEvent delivers at once and straight to target, whichever widget has the focus, so a test
    // can check the result on the next line. Press and release are both sent, as a real keystroke
    // would be.
    static void PressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = {}) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(target, &release);
    }
    // Adds to the current selection, because the flags hold Select without Clear. Call
    // clearSelection first when only the given rows should be selected.
    static void SelectRows(MainWindow& w, const std::vector<int>& rows) {
        for (int row : rows) {
            w.lvMain->selectionModel()->select(
                w.Model().index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
};

// The parameter is true for Swedish, and the lambda turns it into a readable suffix of the test
// name.
INSTANTIATE_TEST_SUITE_P(Languages, ConveniencesTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Swedish" : "English"; });

// A folder in MoveSourceFolders stays as long as some row's source lies in or below it, and goes
// with the last such row. Both ways to remove rows are tried: the Delete key first, then the
// action.
TEST_P(ConveniencesTest, DeleteKeyRemovesSelectedRowsAndForgetsEmptiedTrees) {
    MainWindow& w = MakeWindow();
    EXPECT_EQ(Shown(w.actRemoveFromList->text()),
              Swedish() ? "Ta bort från listan" : "Remove from list");
    // Rows a and c both come from the tree /t/, c from its subfolder /t/s/, while b is unrelated.
    // Removing a leaves c, so /t/ must stay; removing c as well leaves only b, so /t/ must go.
    w.Jobs().Append(JobItem{"a", "/t/", "/d/t/", Operation::Move});
    w.Jobs().Append(JobItem{"b", "/x/", "/d/", Operation::Copy});
    w.Jobs().Append(JobItem{"c", "/t/s/", "/d/t/s/", Operation::Move});
    w.Jobs().MoveSourceFolders() = {"/t/"};
    // The rows were put straight into Jobs() and not through an add command, so the summary is
    // refreshed by hand.
    w.UpdateJobSummary();

    SelectRows(w, {0});
    PressKey(w.lvMain, Qt::Key_Delete);
    ASSERT_EQ(w.Jobs().Count(), 2u);
    EXPECT_EQ(w.Jobs().MoveSourceFolders(), std::vector<std::string>{"/t/"});

    // SelectRows only adds to a selection, so whatever the removal left selected is dropped first.
    // The rows are now b and c, which makes index 1 the row of c.
    w.lvMain->clearSelection();
    SelectRows(w, {1});
    w.actRemoveFromList->trigger();  // the context menu's item
    ASSERT_EQ(w.Jobs().Count(), 1u);
    EXPECT_EQ(w.Jobs().Row(0).FileName(), "b");
    EXPECT_TRUE(w.Jobs().MoveSourceFolders().empty());
    EXPECT_EQ(w.Model().rowCount(), 1);
    EXPECT_NE(ToUtf8(w.lblWendlow->text()).find(Swedish() ? "1 Fil(er)" : "1 File(s)"),
              std::string::npos);
}

// Return and the keypad's Enter are separate key codes, and both must act as a click. The effect
// is read from what the button does: a confirmation box for clearing, a file chooser for adding.
TEST_P(ConveniencesTest, EnterOnAFocusedButtonClicksIt) {
    MainWindow& w = MakeWindow();
    w.Jobs().Append(JobItem{"a", "/t/", "/d/", Operation::Copy});
    // Clearing asks first. This Ok lets it go through, which is why one box is recorded and the
    // list ends up empty.
    dialogs.answers = {BoxAnswer::Ok};
    PressKey(w.btnClearAll, Qt::Key_Return);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(w.Jobs().Count(), 0u);
    // The keypad key arrives with KeypadModifier set, so a handler that accepted only an empty
    // modifier set would miss it.
    PressKey(w.btnAddFiles, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(dialogs.fileTitles.size(), 1u);
    // A disabled button stays unclicked; Ctrl+Enter is no click.
    PressKey(w.btnAddFiles, Qt::Key_Return, Qt::ControlModifier);
    w.btnAddFiles->setEnabled(false);
    PressKey(w.btnAddFiles, Qt::Key_Return);
    EXPECT_EQ(dialogs.fileTitles.size(), 1u);
}

TEST_P(ConveniencesTest, EmptyListShowsItsFocusAndTheSkipLogHasNoCaret) {
    MainWindow& w = MakeWindow();
    w.show();
    // hasFocus is true only in the active window, so the window is activated before the focus is
    // moved about.
    QApplication::setActiveWindow(&w);
    // The focus is parked on another widget so that the first picture shows the list without it.
    // With no rows there is no current item to mark, so the pictures can differ only if the empty
    // list itself shows the focus.
    w.btnRun->setFocus();
    QApplication::processEvents();
    const QImage unfocused = Grab(*w.lvMain);
    w.lvMain->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(w.lvMain->hasFocus());
    EXPECT_NE(Grab(*w.lvMain), unfocused);

    // Text that can be selected by keyboard normally brings a blinking caret with it. Width 0
    // hides the caret while both ways of selecting stay available.
    EXPECT_EQ(w.txtSkipped->cursorWidth(), 0);
    EXPECT_TRUE(w.txtSkipped->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    EXPECT_TRUE(w.txtSkipped->textInteractionFlags() & Qt::TextSelectableByMouse);
}

// A drop is sorted into files and folders: the files share one destination and one copy-or-move
// question, and the folder gets its own. The rows therefore come out as f1, "f 2%.txt" and then
// the tree's content, although the tree was dropped second.
TEST_P(ConveniencesTest, DroppedFilesAndFoldersAreAddedAsTheAddCommandsAddThem) {
    MakeDirs(temp / "src/tree/sub");
    WriteFile(temp / "src/f1", "1");
    WriteFile(temp / "src/f 2%.txt", "22");
    WriteFile(temp / "src/tree/sub/g", "333");
    MakeDirs(temp / "dst");
    MainWindow& w = MakeWindow();
    auto* data = new QMimeData;
    // The name with a space and a percent sign is encoded in its URL and must come back decoded.
    // The https address is no local file and must be passed over without a message.
    data->setUrls({QUrl::fromLocalFile(ToQString(temp / "src/f1")),
                   QUrl::fromLocalFile(ToQString(temp / "src/tree")),
                   QUrl(QStringLiteral("https://example.org/x")),
                   QUrl::fromLocalFile(ToQString(temp / "src/f 2%.txt"))});
    // Answers are used in order: the first folder and Copy go to the two files, the second folder
    // and Move to the tree.
    dialogs.folders = {temp / "dst", temp / "dst"};
    dialogs.prompts = {PromptChoice::Copy, PromptChoice::Move};

    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    // Runs whatever the drop has queued before the rows are checked. The drag events only point to
    // data and do not own it, so it is freed here, after they are done with it.
    QApplication::processEvents();
    delete data;

    ASSERT_EQ(w.Jobs().Count(), 3u);
    EXPECT_EQ(w.Jobs().Row(0).SourcePath(), temp / "src/f1");
    EXPECT_EQ(w.Jobs().Row(1).SourcePath(), temp / "src/f 2%.txt");
    EXPECT_EQ(OperationShown(w, 1), Copy());
    EXPECT_EQ(w.Jobs().Row(2).SourcePath(), temp / "src/tree/sub/g");
    // The dropped folder's own name is kept below the destination: src/tree/sub/g goes to dst +
    // tree/sub/. As the tree is moved, its root is also noted in MoveSourceFolders.
    EXPECT_EQ(w.Jobs().Row(2).DestinationFolder(), temp / "dst/tree/sub/");
    EXPECT_EQ(OperationShown(w, 2), Move());
    EXPECT_EQ(w.Jobs().MoveSourceFolders(), std::vector<std::string>{temp / "src/tree/"});
    // Files and a folder at once: each prompt says what its destination is for.
    EXPECT_EQ(dialogs.folderPrompts,
              (std::vector<std::string>{
                  Swedish() ? "Målmapp för filerna" : "Destination Folder for the files",
                  Swedish() ? "Målmapp för \"tree\"" : "Destination Folder for \"tree\""}));
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_P(ConveniencesTest, MissingStartUpPathsAreNamedInOneMessage) {
    WriteFile(temp / "here", "x");
    MainWindow& w = MakeWindow();
    dialogs.folders = {temp.Path()};
    dialogs.prompts = {PromptChoice::Copy};
    // The existing path stands between two missing ones, so the missing ones must be collected
    // across it and listed in the order given. They must not stop the existing file from being
    // added.
    w.AddPaths({temp / "gone1", temp / "here", temp / "gone2"});
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Error);
    EXPECT_EQ(dialogs.boxes[0].message,
              std::string(Swedish() ? "Följande finns inte:" : "These do not exist:") + "\n" +
                  (temp / "gone1") + "\n" + (temp / "gone2"));
    ASSERT_EQ(w.Jobs().Count(), 1u);
    EXPECT_EQ(w.Jobs().Row(0).FileName(), "here");
}

// Follows the log window from the double click that opens it, through copying and saving, to a
// second opening that must find the same window with newer text.
TEST_P(ConveniencesTest, WholeSkipLogOpensWithCopyAndSave) {
    MainWindow& w = MakeWindow();
    w.AppendSkipLine("/a/first: could not be read.");
    w.AppendSkipLine("/b/second: could not be created.");
    // A text edit takes mouse events through its viewport, so the double click is sent there and
    // not to the widget itself.
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.txtSkipped->viewport(), &click);
    auto* log = w.findChild<SkipLogWindow*>();
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isVisible());
    const std::string text = "/a/first: could not be read.\n/b/second: could not be created.";
    EXPECT_EQ(ToUtf8(log->txtLog->toPlainText()), text);
    EXPECT_TRUE(log->txtLog->isReadOnly());
    EXPECT_EQ(Shown(log->btnCopy->text()), Swedish() ? "Kopiera" : "Copy");
    EXPECT_EQ(Shown(log->btnSave->text()), Swedish() ? "Spara..." : "Save...");
    EXPECT_EQ(Shown(w.actShowWholeLog->text()),
              Swedish() ? "Visa hela loggen..." : "Show the whole log...");

    log->btnCopy->click();
    EXPECT_EQ(ToUtf8(QGuiApplication::clipboard()->text()), text);
    // Two answers for two saves: the first can be written, the second names a folder that does not
    // exist.
    dialogs.saveFiles = {temp / "log.txt", temp / "no/such/folder/log.txt"};
    log->btnSave->click();
    EXPECT_EQ(ReadFile(temp / "log.txt"), text + "\n");
    // Called directly for its return value. It takes the second file name, cannot write it,
    // returns false and shows the only box of this test; the successful save before it showed
    // none.
    EXPECT_FALSE(log->onSaveClicked());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Error);

    // Opening again reuses the window with the current log; it shows the cause of each line
    // (the skip log's tooltip) and wraps what is too long.
    w.AppendSkipLine("third", "open: Permission denied");
    // The second argument of AppendSkipLine is the cause. The log window writes it in brackets
    // after the line, so "third" becomes "third (open: Permission denied)".
    EXPECT_EQ(w.ShowWholeLog(), log);
    EXPECT_EQ(ToUtf8(log->txtLog->toPlainText()), text + "\nthird (open: Permission denied)");
    EXPECT_EQ(log->txtLog->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

// Saves a list, opens it into a list that already holds another row, and then tries two bad files.
// Opening appends, and it is all or nothing.
TEST_P(ConveniencesTest, SavedListOpensAgainWithTheInterfaceLabels) {
    MainWindow& w = MakeWindow();
    EXPECT_EQ(Shown(w.mnuMainFileSaveList->text()), Swedish() ? "Spara lista..." : "Save list...");
    EXPECT_EQ(Shown(w.mnuMainFileOpenList->text()), Swedish() ? "Öppna lista..." : "Open list...");
    const QList<QAction*> items = w.mnuMainFile->actions();
    // The add commands, then the list files; Quit stays last.
    ASSERT_EQ(items.size(), 8);
    EXPECT_EQ(items[0], w.mnuMainFileAddFiles);
    EXPECT_EQ(items[1], w.mnuMainFileAddFolder);
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3], w.mnuMainFileOpenList);
    EXPECT_EQ(items[4], w.mnuMainFileSaveList);
    EXPECT_EQ(items[5], w.mnuMainFileSaveChecksums);
    EXPECT_TRUE(items[6]->isSeparator());
    EXPECT_EQ(items[7], w.mnuMainFileQuit);

    // Two awkward names: one with a tab, which is also the separator of the list file, and one
    // whose bytes are not valid UTF-8.
    w.Jobs().Append(JobItem{"tab\there", "/src/t/", "/dst/t/", Operation::Move});
    w.Jobs().Append(JobItem{"\xe5\xff", "/src/", "/dst/", Operation::Copy});
    w.Jobs().MoveSourceFolders() = {"/src/t/"};
    dialogs.saveFiles = {temp / "jobs.list"};
    w.mnuMainFileSaveList->trigger();
    // After the header line come the moved trees, then one line per job with operation, source
    // path and destination folder. The tab in the name is written as a backslash and a t, so it
    // cannot be taken for a separator; the bytes e5 and ff are written unchanged.
    EXPECT_EQ(ReadFile(temp / "jobs.list"),
              "# sorvalen job list 1\ntree\t/src/t/\nmove\t/src/t/tab\\there\t/dst/t/\n"
              "copy\t/src/\xe5\xff\t/dst/\n");

    // Rows and trees are both emptied, so what is found after opening can only come from the file.
    // The row "kept" then shows that opening adds to the list: 1 kept + 2 read = 3.
    w.Jobs().Clear();
    w.Jobs().MoveSourceFolders().clear();
    w.Jobs().Append(JobItem{"kept", "/k/", "/l/", Operation::Copy});
    dialogs.openFiles = {temp / "jobs.list"};
    w.mnuMainFileOpenList->trigger();
    ASSERT_EQ(w.Jobs().Count(), 3u);
    EXPECT_EQ(w.Jobs().Row(1).FileName(), "tab\there");
    EXPECT_EQ(OperationShown(w, 1), Move());
    EXPECT_EQ(w.Jobs().Row(2).SourcePath(), "/src/\xe5\xff");
    EXPECT_EQ(OperationShown(w, 2), Copy());
    EXPECT_EQ(w.Jobs().MoveSourceFolders(), std::vector<std::string>{"/src/t/"});
    EXPECT_TRUE(dialogs.boxes.empty());

    WriteFile(temp / "bad.list", "# sorvalen job list 1\ncopy\t/a/b\t/c/\nrename\t/a\t/b\n");
    WriteFile(temp / "other.txt", "[Main]\n");
    dialogs.openFiles = {temp / "bad.list", temp / "other.txt"};
    // Each trigger takes the next name from openFiles, so the two boxes follow the order of the
    // files.
    w.mnuMainFileOpenList->trigger();
    w.mnuMainFileOpenList->trigger();
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Error);
    EXPECT_NE(dialogs.boxes[0].message.find(Swedish() ? "Rad 3:" : "Line 3:"), std::string::npos);
    EXPECT_NE(dialogs.boxes[1].message.find(Swedish() ? "ingen jobblista" : "not a Sorvalen"),
              std::string::npos);
    EXPECT_EQ(w.Jobs().Count(), 3u);  // a bad file adds nothing, not even its good lines
}

// Two runs in one window: the first skips a missing file, the second completes. Checked are the
// notification text, the progress sent to the desktop and the commands that must be off while a
// run is going on.
TEST_P(ConveniencesTest, RunReportsToTheDesktopAndLocksTheListCommands) {
    MakeDirs(temp / "src");
    MakeDirs(temp / "dst");
    WriteFile(temp / "src/a", "aaa");
    // Set before the window is made. At 0 ms even these tiny runs last long enough to be
    // announced.
    notifyAfterMs = 0;
    MainWindow& w = MakeWindow();
    // The second path does not exist, so the run has one file to skip.
    dialogs.files.push_back(std::vector<std::string>{temp / "src/a", temp / "src/missing"});
    dialogs.folders.push_back(temp / "dst");
    dialogs.prompts.push_back(PromptChoice::Copy);
    w.onAddFilesClicked();
    std::vector<bool> enabledDuringRun;
    // The run shows its boxes while it is under way, which makes this hook the place to look at
    // the locked state. It captures locals and the window by reference, so it must not be called
    // after the test has ended.
    dialogs.onBox = [&](const BoxCall& box) {
        if (box.buttons != BoxButtons::YesNo) return;
        enabledDuringRun = {w.mnuMainFileSaveList->isEnabled(), w.mnuMainFileOpenList->isEnabled(),
                            w.actRemoveFromList->isEnabled()};
        SelectRows(w, {0});
        // The action is disabled, but the method can still be called directly. It must refuse as
        // well: a row is selected and yet 0 are removed.
        EXPECT_EQ(w.RemoveSelectedRows(), 0u);
    };
    dialogs.answers = {BoxAnswer::Yes};
    w.onRunClicked();
    WaitForRun(w);
    EXPECT_EQ(enabledDuringRun, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(w.mnuMainFileSaveList->isEnabled());
    ASSERT_EQ(w.LastRunOutcome(), RunOutcome::Skipped);
    ASSERT_EQ(desktop.notifications.size(), 1u);
    EXPECT_EQ(desktop.notifications[0].second,
              Swedish() ? "1 fil hoppades över." : "1 file was skipped.");
    ASSERT_FALSE(desktop.progress.empty());
    // The last report must hide the progress display, or it would stay behind after the run. The
    // first one must show it, and each fraction has to lie between 0 and 1.
    EXPECT_EQ(desktop.progress.back(), std::make_pair(0.0, false));
    EXPECT_TRUE(desktop.progress.front().second);
    for (const auto& [fraction, visible] : desktop.progress) {
        EXPECT_GE(fraction, 0.0);
        EXPECT_LE(fraction, 1.0);
    }

    // A clean run says so; a short run under the default threshold says nothing.
    WriteFile(temp / "src/b", "b");
    dialogs.files.push_back(std::vector<std::string>{temp / "src/b"});
    dialogs.folders.push_back(temp / "dst");
    dialogs.prompts.push_back(PromptChoice::Copy);
    w.onAddFilesClicked();
    // Left in the list, the missing file would be skipped again and the second run could not end
    // as Completed.
    w.Jobs().Delete(0);  // the skipped one
    dialogs.answers = {BoxAnswer::Yes};
    // The hook tries to remove rows and checks the result, which belongs to the first run only.
    dialogs.onBox = nullptr;
    w.onRunClicked();
    WaitForRun(w);
    ASSERT_EQ(w.LastRunOutcome(), RunOutcome::Completed);
    ASSERT_EQ(desktop.notifications.size(), 2u);
    EXPECT_EQ(desktop.notifications[1].second, Swedish() ? "Klar! OK." : "Done! OK.");
}

// Leaves notifyAfterMs as the fixture has it, so a run of one tiny file stays below the threshold.
TEST_F(ShellTest, ShortRunSendsNoNotification) {
    MakeDirs(temp / "src");
    WriteFile(temp / "src/a", "a");
    MainWindow& w = MakeWindow();
    dialogs.files.push_back(std::vector<std::string>{temp / "src/a"});
    dialogs.folders.push_back(temp / "dst");
    dialogs.prompts.push_back(PromptChoice::Copy);
    w.onAddFilesClicked();
    dialogs.answers = {BoxAnswer::Yes};
    w.onRunClicked();
    WaitForRun(w);
    EXPECT_EQ(w.LastRunOutcome(), RunOutcome::Completed);
    EXPECT_TRUE(desktop.notifications.empty());
}

// Runs check on the next modal dialog once it is up, then closes it.
void OnNextModal(std::function<void(QWidget*)> check) {
    // A zero timer fires only when an event loop runs, here the one the modal dialog starts. Call
    // this just before the call that blocks. The lambda holds its own copy of check, as the
    // parameter is gone by then.
    QTimer::singleShot(0, [check] {
        QWidget* modal = QApplication::activeModalWidget();
        // Called with null when no modal widget is up, so each check has to test for that first.
        check(modal);
        if (modal != nullptr) {
            // Without this the dialog would wait for a user and the test would hang.
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        }
    });
}

TEST_P(ConveniencesTest, QtDialogsSpeakTheInterfaceLanguage) {
    // The real dialogs are used here, not the fixture's scripted ones, as the texts under test sit
    // on the Qt widgets.
    QtShellDialogs real(regional.swedish);
    std::vector<std::string> buttons;
    OnNextModal([&](QWidget* modal) {
        ASSERT_NE(modal, nullptr);
        for (QAbstractButton* b : modal->findChildren<QAbstractButton*>()) {
            buttons.push_back(ToUtf8(b->text().remove(QLatin1Char('&'))));
        }
    });
    real.MessageBox(nullptr, BoxIcon::Question, BoxButtons::YesNo, "t", "m");
    // The order of the buttons depends on the platform's style, so it is taken out of the
    // comparison.
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, Swedish() ? (std::vector<std::string>{"Ja", "Nej"})
                                 : (std::vector<std::string>{"No", "Yes"}));

    std::vector<std::string> labels;
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // The order of this list fixes the order of labels: index 3 is Reject, the one text that
        // the English branch pins.
        for (auto label : {QFileDialog::LookIn, QFileDialog::FileName, QFileDialog::Accept,
                           QFileDialog::Reject}) {
            labels.push_back(ToUtf8(dialog->labelText(label).remove(QLatin1Char('&'))));
        }
    });
    // The dialog is rejected by the timer, and a rejected choice must come back as no folder at
    // all.
    EXPECT_FALSE(real.ChooseFolder(nullptr, "Källmapp").has_value());
    if (Swedish()) {
        EXPECT_EQ(labels, (std::vector<std::string>{"Leta i:", "Mapp:", "Välj", "Avbryt"}));
    } else {
        ASSERT_EQ(labels.size(), 4u);
        EXPECT_EQ(labels[3], "Cancel");
    }
}

TEST(QtSwedishTest, TranslationsLoadWhenInstalled) {
    QTranslator* translator = InstallQtSwedish(*QCoreApplication::instance());
    // A missing catalogue is a matter of the installation, so the test is skipped and does not
    // fail.
    if (translator == nullptr) GTEST_SKIP() << "Qt's Swedish translations are not installed";
    // Debian's Swedish catalogue is Qt's older one, so the program names the standard button
    // and file dialog texts itself; the catalogue covers the rest.
    EXPECT_FALSE(translator->isEmpty());
    EXPECT_TRUE(translator->filePath().endsWith(QStringLiteral("_sv.qm")));
    // Taken out again because the application object is shared by the tests in this process;
    // otherwise later ones would see Swedish Qt texts. Removing does not free the translator, so
    // it is deleted here.
    EXPECT_TRUE(QCoreApplication::removeTranslator(translator));
    delete translator;
}

// At a scale of 1.5 both viewports give up one pixel at the bottom, and at 2.0 they get it back
// exactly, so repeated calls do not add up. The list's outer geometry stays as designed; only the
// inside changes.
TEST_F(ShellTest, FractionalScaleKeepsRoomForTheBottomFrameLines) {
    MainWindow& w = MakeWindow();
    w.show();
    const QRect list = w.lvMain->viewport()->geometry();
    const QRect log = w.txtSkipped->viewport()->geometry();
    w.KeepBottomFrame(1.5);
    EXPECT_EQ(w.lvMain->viewport()->geometry(), list.adjusted(0, 0, 0, -1));
    EXPECT_EQ(w.txtSkipped->viewport()->geometry(), log.adjusted(0, 0, 0, -1));
    w.KeepBottomFrame(2.0);
    EXPECT_EQ(w.lvMain->viewport()->geometry(), list);
    EXPECT_EQ(w.txtSkipped->viewport()->geometry(), log);
    EXPECT_EQ(w.lvMain->geometry(), QRect(24, 40, 665, 121));
}

// One row of the placement table: an available area and a frame size, with the top left corner and
// the verdict expected for them.
struct PlaceCase {
    const char* name;
    QRect available;
    QSize frame;
    QPoint place;
    bool fits;
};

// A frame that fits is centred in the area, with halves rounded down: (1280 - 713) / 2 gives 283,
// and (1024 - 520) / 2 gives 252. The area's origin is added, so with a panel x is 64 + (1216 -
// 716) / 2 = 314. A frame that is too large goes to the area's top left corner, and one of exactly
// the same size still fits.
TEST(ScreenFitTest, WindowStaysOnTheAvailableArea) {
    const std::vector<PlaceCase> cases = {
        {"fits, centred", QRect(0, 0, 1280, 1024), QSize(713, 520), QPoint(283, 252), true},
        {"panel on the left", QRect(64, 30, 1216, 994), QSize(716, 500), QPoint(314, 277), true},
        {"200 % on 1280x1024 (too wide)", QRect(0, 0, 640, 512), QSize(786, 560), QPoint(0, 0),
         false},
        {"150 % laptop (too high)", QRect(0, 27, 910, 485), QSize(1070, 780), QPoint(0, 27), false},
        {"exactly", QRect(10, 10, 713, 520), QSize(713, 520), QPoint(10, 10), true},
    };
    for (const PlaceCase& c : cases) {
        EXPECT_EQ(PlaceOnScreen(c.available, c.frame), c.place) << c.name;
        EXPECT_EQ(FitsOnScreen(c.available, c.frame), c.fits) << c.name;
    }
}

// Once framed, a frame whose title bar the window manager put above the screen (as at 200 % on
// 1920x1080) comes down inside it; one that lies inside stays.
TEST(ScreenFitTest, AFramedWindowIsMovedInsideTheAvailableArea) {
    // Only the offending coordinate changes: y goes from -12 to 0 while x stays 245. Past the
    // right and bottom edges the frame is pulled back to 1280 - 713 = 567 and 30 + 994 - 520 =
    // 504. When it is larger than the area the top left corner wins, which keeps the title bar in
    // reach.
    const struct {
        const char* name;
        QRect available;
        QRect frame;
        QPoint place;
    } cases[] = {
        {"title bar above the screen", QRect(0, 0, 1920, 1080), QRect(245, -12, 1428, 1041),
         QPoint(245, 0)},
        {"inside", QRect(0, 0, 1920, 1080), QRect(100, 100, 800, 600), QPoint(100, 100)},
        {"below and right of it", QRect(0, 30, 1280, 994), QRect(900, 700, 713, 520),
         QPoint(567, 504)},
        {"larger than the area: its top left", QRect(0, 27, 910, 485), QRect(-5, 0, 1070, 780),
         QPoint(0, 27)},
    };
    for (const auto& c : cases) EXPECT_EQ(FrameInside(c.available, c.frame), c.place) << c.name;
}

TEST_F(ShellTest, SmallScreenScrollsTheDesignedClientArea) {
    MainWindow& w = MakeWindow();
    w.show();
    const QSize designed = w.size();
    // With room to spare nothing changes: no scroll area is made and the size stays.
    w.FitToScreen(QRect(0, 0, 1920, 1080));
    EXPECT_EQ(w.Scroller(), nullptr);
    EXPECT_EQ(w.size(), designed);

    const QRect small(20, 10, 600, 400);
    // The window shrinks to the small area, but the client area keeps its 713 × 489 inside a
    // scroll area. The Run button reaches to x 689 and y 465, beyond the 600 × 400 available, so
    // it has to be scrolled to.
    w.FitToScreen(small);
    QApplication::processEvents();
    ASSERT_NE(w.Scroller(), nullptr);
    EXPECT_TRUE(small.contains(w.geometry())) << w.geometry().x() << "," << w.geometry().y();
    // Equal limits mean that the window has a fixed size also when it scrolls.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_EQ(w.ClientArea->size(), QSize(713, 489));
    EXPECT_EQ(w.btnRun->geometry(), QRect(592, 432, 97, 33));
    // The Run button, cut off at first, can be scrolled to.
    w.Scroller()->ensureWidgetVisible(w.btnRun);
    // The button's position is translated to the viewport's coordinates, since its own geometry is
    // relative to its parent and does not change with scrolling.
    const QRect shown(w.btnRun->mapTo(w.Scroller()->viewport(), QPoint(0, 0)), w.btnRun->size());
    EXPECT_TRUE(w.Scroller()->viewport()->rect().contains(shown));
}

}  // namespace
}  // namespace sorvalen::test
