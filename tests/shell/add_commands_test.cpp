// "+ Fil(er)", "+ Mapp" and "Rensa allt" driven through scripted dialogs.
#include <sys/stat.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "shell/copy_or_move.h"
#include "shell/qt_bridge.h"
#include "shell_fixture.h"
#include "support/permissions.h"

namespace sorvalen::test {
namespace {

// Triggers the commands that add files, add a folder and clear the list on a MainWindow, then
// checks the job rows, the recorded dialogs, the summary label and the folders made on disk. The
// answers of a command's dialogs are queued before the command is triggered, because it takes them
// while it runs. What the dialogs were asked is recorded as well, so a test can tell how far a
// command got before it stopped. The language is set on `regional` before the window is made;
// tests that leave it alone expect Swedish texts. Two tests stand apart: one runs the real
// copy-or-move prompt, and one checks the message for unreadable folders without a window.
class AddFilesTest : public ShellTest, public ::testing::WithParamInterface<bool> {};

// The parameter is the language, true for Swedish. The files are handed over as c.txt, a.bin, b,
// which is no sorted order, so a list that sorted its rows would fail here.
TEST_P(AddFilesTest, ThreeFilesWithCopyGiveThreeRowsInDialogOrder) {
    const bool swedish = GetParam();
    regional.swedish = swedish;
    MakeDirs(temp / "src");
    const std::vector<std::string> files = {temp / "src/c.txt", temp / "src/a.bin", temp / "src/b"};
    // Four bytes in each of three files give the 12 B that the summary label has to show at the
    // end.
    for (const std::string& f : files) WriteFile(f, "1234");
    MainWindow& w = MakeWindow();
    dialogs.files.push_back(files);
    // The chooser's answer has no trailing slash, but the rows must have one: `dst` comes back
    // from DestinationFolder() as `dst/`. Code that joins a folder and a file name by plain
    // appending relies on this form.
    dialogs.folders.push_back(temp / "dst");
    dialogs.prompts.push_back(PromptChoice::Copy);

    w.btnAddFiles->click();

    // This has to be an ASSERT: the loop below reads rows 0 to 2, which must not be tried on a
    // shorter list.
    ASSERT_EQ(w.Jobs().Count(), 3u);
    const std::vector<std::string> names = {"c.txt", "a.bin", "b"};
    for (std::size_t i = 0; i < 3; ++i) {
        const JobItem& row = w.Jobs().Row(i);
        EXPECT_EQ(row.FileName(), names[i]);
        EXPECT_EQ(row.SourceFolder(), temp / "src/");
        EXPECT_EQ(row.DestinationFolder(), temp / "dst/");
        EXPECT_EQ(OperationShown(w, i), swedish ? "Kopiera" : "Copy");
        EXPECT_FALSE(row.done);
    }
    // The model is asked separately from the job list, since the view could miss rows that the
    // list already has.
    EXPECT_EQ(w.Model().rowCount(), 3);
    EXPECT_EQ(dialogs.fileTitles, std::vector<std::string>{swedish ? "Välj en eller flera fil(er)"
                                                                   : "Choose one or more file(s)"});
    EXPECT_EQ(dialogs.folderPrompts,
              std::vector<std::string>{swedish ? "Målmapp" : "Destination Folder"});
    // Comparing the whole vector checks two things: the prompt was shown exactly once, and Move
    // was on offer.
    EXPECT_EQ(dialogs.promptMoveEnabled, std::vector<bool>{true});
    // The prompt names the files by their count and the first, and the destination.
    ASSERT_EQ(dialogs.promptSubjects.size(), 1u);
    EXPECT_EQ(dialogs.promptSubjects[0].files, 3u);
    EXPECT_EQ(dialogs.promptSubjects[0].first, "c.txt");
    EXPECT_EQ(dialogs.promptSubjects[0].destination, temp / "dst");
    EXPECT_EQ(ToUtf8(w.lblWendlow->text()),
              swedish ? "Sorvalen: 3 Fil(er); 12 B (12 B) | Kopiera: 3 / Flytta: 0"
                      : "Wendlow: 3 File(s); 12 B (12 B) | Copy: 3 / Move: 0");
}

// The generator gives the two instances readable suffixes in place of the numbers 0 and 1.
INSTANTIATE_TEST_SUITE_P(Languages, AddFilesTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Swedish" : "English"; });

using AddCommandsTest = ShellTest;

// The window's own dialogs with the real copy-or-move prompt; the choosers answer from queues.
class RealPromptDialogs : public QtShellDialogs {
  public:
    using QtShellDialogs::QtShellDialogs;
    // Returned unchanged at each call and not used up, unlike `folders`. When it is empty the
    // caller gets an empty vector, not the nullopt that stands for a cancelled dialog in the tests
    // below.
    std::vector<std::string> files;
    // Answers are taken from the front, one for each call. When none is left, ChooseFolder returns
    // nullopt, so a command that asks too often is turned away instead of reading an empty queue.
    std::deque<std::string> folders;
    std::optional<std::vector<std::string>> OpenFiles(QWidget*, const std::string&) override {
        return files;
    }
    std::optional<std::string> ChooseFolder(QWidget*, const std::string&) override {
        if (folders.empty()) return std::nullopt;
        std::string folder = folders.front();
        folders.pop_front();
        return folder;
    }
};

// Both commands run up to the real prompt, which a timer then cancels. The timer must be armed
// before each click, because the modal prompt is open inside click() and nothing after that line
// runs until it has closed.
TEST_F(AddCommandsTest, ThePromptsCancelAddsNothingForFilesOrAFolder) {
    for (const bool swedish : {true, false}) {
        SCOPED_TRACE(swedish ? "Swedish" : "English");
        MakeDirs(temp / "src");
        MakeDirs(temp / "dst");
        WriteFile(temp / "src/one.txt", "1");
        // `services` takes the address of this object, so it is declared before the window and
        // outlives it.
        RealPromptDialogs real(swedish);
        real.files = {temp / "src/one.txt"};
        real.folders = {temp / "dst"};
        MainWindowServices services;
        services.dialogs = &real;
        services.settingsFile = iniPath;
        services.keepAwake = &keepAwake;
        services.desktop = &desktop;
        services.regional = Regional{swedish, NumberSeparators{}, ""};
        MainWindow w(services);
        std::vector<std::string> seen;
        // Once the prompt shows (looked for until it does), its subject is read and Cancel pressed.
        std::function<void()> cancelWhenShown = [&] {
            // A single shot that arms itself again, not a repeating timer: polling stops by itself
            // once the prompt has been handled. The lambda refers to locals of this loop pass,
            // which is fine as long as the callback runs inside the clicks below.
            QTimer::singleShot(10, qApp, [&] {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    // topLevelWidgets() also lists hidden widgets and windows that are not modal,
                    // and none of these can be the open prompt.
                    if (!top->isVisible() || !top->isModal()) continue;
                    auto* prompt = qobject_cast<CopyOrMovePrompt*>(top);
                    // An unexpected modal dialog would keep the click from returning and hang the
                    // test. It is therefore reported as a failure and closed, after which polling
                    // goes on.
                    if (prompt == nullptr) {
                        ADD_FAILURE() << "another dialog: " << ToUtf8(top->windowTitle());
                        top->close();
                        break;
                    }
                    seen.push_back(ToUtf8(prompt->lblSubject->text()));
                    prompt->btnCancel->click();
                    // Returns without arming the timer again, so each call of cancelWhenShown()
                    // answers one prompt.
                    return;
                }
                cancelWhenShown();
            });
        };
        cancelWhenShown();
        w.btnAddFiles->click();
        real.files.clear();
        // The first round ended with its Cancel, so the second command needs a poll of its own.
        cancelWhenShown();
        // "+ Folder" asks for the source first, then the destination.
        real.folders = {temp / "src", temp / "dst"};
        w.btnAddFolder->click();
        EXPECT_EQ(w.Jobs().Count(), 0u);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0], std::string(swedish ? "1 fil: one.txt\ntill " : "1 file: one.txt\nto ") +
                               (temp / "dst"));
        // Only the beginning is compared: "Mappen " is 7 bytes long and "The folder " is 11.
        EXPECT_EQ(seen[1].substr(0, swedish ? 7 : 11), swedish ? "Mappen " : "The folder ");
    }
}

// The root folder already ends in a slash, so it must stay "/" and not become "//" when the
// trailing slash is ensured. The source file is not created by this test, and the row is expected
// all the same.
TEST_F(AddCommandsTest, MoveAnswerAndRootDestination) {
    MainWindow& w = MakeWindow();
    dialogs.files.push_back(std::vector<std::string>{"/x/y/file"});
    dialogs.folders.push_back("/");
    dialogs.prompts.push_back(PromptChoice::Move);
    w.onAddFilesClicked();
    ASSERT_EQ(w.Jobs().Count(), 1u);
    EXPECT_EQ(w.Jobs().Row(0).DestinationFolder(), "/");
    EXPECT_EQ(OperationShown(w, 0), "Flytta");
}

// One way of leaving the add-files command early: the scripted answers, and how many folder
// choosers and copy-or-move prompts must have been shown by then. A nullopt means that the dialog
// was cancelled.
struct CancelCase {
    const char* name;
    std::optional<std::vector<std::string>> files;
    std::optional<std::string> folder;
    PromptChoice prompt;
    std::size_t foldersAsked;
    std::size_t promptsShown;
};

class AddFilesCancelTest : public ShellTest, public ::testing::WithParamInterface<CancelCase> {};

// All three answers are queued in every case, also those the command should not reach. The two
// counts show where it stopped: "NoDestination" asks for one folder and shows no prompt, while
// "PromptClosed" reaches both.
TEST_P(AddFilesCancelTest, EveryWayOutAddsNothing) {
    const CancelCase& c = GetParam();
    MainWindow& w = MakeWindow();
    const std::string summary = ToUtf8(w.lblWendlow->text());
    dialogs.files.push_back(c.files);
    dialogs.folders.push_back(c.folder);
    dialogs.prompts.push_back(c.prompt);
    w.onAddFilesClicked();
    EXPECT_EQ(w.Jobs().Count(), 0u);
    EXPECT_EQ(dialogs.folderPrompts.size(), c.foldersAsked);
    EXPECT_EQ(dialogs.promptMoveEnabled.size(), c.promptsShown);
    // Leaving by choice is not an error, so no message box may appear.
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(ToUtf8(w.lblWendlow->text()), summary);
}

INSTANTIATE_TEST_SUITE_P(
    WaysOut, AddFilesCancelTest,
    ::testing::Values(CancelCase{"DialogCancelled", std::nullopt, "/tmp", PromptChoice::Copy, 0, 0},
                      CancelCase{"NoDestination", std::vector<std::string>{"/a/b"}, std::nullopt,
                                 PromptChoice::Copy, 1, 0},
                      CancelCase{"EmptyDestination", std::vector<std::string>{"/a/b"}, "",
                                 PromptChoice::Copy, 1, 0},
                      CancelCase{"PromptClosed", std::vector<std::string>{"/a/b"}, "/tmp",
                                 PromptChoice::None, 1, 1},
                      // A value outside the three choices is no choice either.
                      CancelCase{"PromptOtherResult", std::vector<std::string>{"/a/b"}, "/tmp",
                                 static_cast<PromptChoice>(7), 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A source tree: files in the root and two levels down, and one empty folder.
class AddFolderTest : public ShellTest {
  protected:
    // The files hold 2 + 1 + 3 + 4 bytes, which is the 10 B expected in the summary of the copy
    // test. A file added here also changes the row counts that the tests below expect.
    void SetUp() override {
        ShellTest::SetUp();
        source = temp / "Photos";
        MakeDirs(source + "/2017/Trip");
        MakeDirs(source + "/empty/inner");
        WriteFile(source + "/b.txt", "bb");
        WriteFile(source + "/a.txt", "a");
        WriteFile(source + "/c.doc", "ccc");
        WriteFile(source + "/2017/Trip/x.jpg", "xxxx");
        MakeDirs(temp / "Backup");
    }
    // Kept without a trailing slash, as a chooser would give it; expected row folders and
    // remembered move sources add the slash themselves.
    std::string source;
};

// Adding a folder creates its whole tree at the destination at once, before any job has run.
// `empty/inner` holds no file and so gets no row, which means that no job would stand for it
// later.
TEST_F(AddFolderTest, CopyCreatesEveryFolderAndAddsRowsInOrder) {
    MainWindow& w = MakeWindow();
    dialogs.folders = {source, temp / "Backup"};
    dialogs.prompts.push_back(PromptChoice::Copy);

    w.btnAddFolder->click();

    EXPECT_EQ(dialogs.folderPrompts, (std::vector<std::string>{"Källmapp", "Målmapp"}));
    EXPECT_EQ(dialogs.promptMoveEnabled, std::vector<bool>{true});
    EXPECT_TRUE(dialogs.boxes.empty());
    // The source's own name is kept below the chosen folder: Photos added to Backup goes to
    // Backup/Photos/.
    const std::string root = temp / "Backup/Photos/";
    EXPECT_TRUE(PathExists(root + "2017/Trip"));
    EXPECT_TRUE(PathExists(root + "empty/inner"));

    struct Expected {
        const char* name;
        std::string sourceFolder;
        std::string destinationFolder;
    };
    // The order is part of the check: c.doc comes before a.txt and b.txt, which is neither the
    // order of names nor the order in which SetUp writes them. Files of the root come before those
    // of subfolders.
    const std::vector<Expected> expected = {
        {"c.doc", source + "/", root},
        {"a.txt", source + "/", root},
        {"b.txt", source + "/", root},
        {"x.jpg", source + "/2017/Trip/", root + "2017/Trip/"},
    };
    ASSERT_EQ(w.Jobs().Count(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(w.Jobs().Row(i).FileName(), expected[i].name) << i;
        EXPECT_EQ(w.Jobs().Row(i).SourceFolder(), expected[i].sourceFolder) << i;
        EXPECT_EQ(w.Jobs().Row(i).DestinationFolder(), expected[i].destinationFolder) << i;
        EXPECT_EQ(OperationShown(w, i), "Kopiera") << i;
    }
    // Only a Move records its source folder here; a Copy must leave the record empty.
    EXPECT_TRUE(w.Jobs().MoveSourceFolders().empty());
    EXPECT_EQ(ToUtf8(w.lblStatus->text()), "");
    EXPECT_EQ(ToUtf8(w.lblWendlow->text()),
              "Sorvalen: 4 Fil(er); 10 B (10 B) | Kopiera: 4 / Flytta: 0");
}

// The first pass chooses a destination within the source, the second one outside it. The box and
// the disabled Move belong to the first pass only: the second adds no box and offers Move again.
TEST_F(AddFolderTest, DestinationInsideSourceOffersOnlyCopyOnce) {
    regional.swedish = false;
    MainWindow& w = MakeWindow();
    dialogs.folders = {source, source + "/2017", source, temp / "Backup"};
    dialogs.prompts = {PromptChoice::Copy, PromptChoice::Move};

    w.onAddFolderClicked();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Information);
    EXPECT_EQ(dialogs.boxes[0].title, "Information");
    EXPECT_EQ(dialogs.boxes[0].message,
              "The option \"Move\" has been disabled since the destination folder is inside the "
              "source folder.");
    EXPECT_EQ(dialogs.promptMoveEnabled, std::vector<bool>{false});
    // Traced: the chosen folder is Photos/2017, the source's name Photos is put below it, and then
    // comes the tree's own 2017/Trip.
    EXPECT_TRUE(PathExists(source + "/2017/Photos/2017/Trip"));
    EXPECT_TRUE(w.Jobs().MoveSourceFolders().empty());

    const std::size_t copies = w.Jobs().Count();
    w.onAddFolderClicked();
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.promptMoveEnabled, (std::vector<bool>{false, true}));
    EXPECT_GT(w.Jobs().Count(), copies);
    EXPECT_EQ(OperationShown(w, w.Jobs().Count() - 1), "Move");
    EXPECT_EQ(w.Jobs().MoveSourceFolders(), std::vector<std::string>{source + "/"});
}

// Escape while a folder is read ends the scan and adds nothing: no rows, no moved tree, no
// folder made at the destination; the next "+ Folder" reads as usual.
TEST_F(AddFolderTest, EscapeEndsTheScanAndAddsNothing) {
    MainWindow& w = MakeWindow();
    dialogs.folders = {source, temp / "Backup", source, temp / "Backup"};
    // The cancelled pass answers Move on purpose: a finished Move would have recorded its source,
    // so the empty MoveSourceFolders() below means something.
    dialogs.prompts = {PromptChoice::Move, PromptChoice::Copy};
    // Pressed as the folder is being read: the key reaches the window at the scan's first pump.
    dialogs.onPrompt = [&w] {
        // Posted rather than sent, so that the key waits in the queue until the scan handles
        // events. Qt takes ownership of a posted event, which is why it is made with new and not
        // deleted here.
        QCoreApplication::postEvent(
            &w, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    };
    w.onAddFolderClicked();
    EXPECT_EQ(w.Jobs().Count(), 0u);
    EXPECT_TRUE(w.Jobs().MoveSourceFolders().empty());
    EXPECT_TRUE(w.Jobs().TreeFolders().empty());
    EXPECT_FALSE(PathExists(temp / "Backup/Photos"));

    // Without this the second pass would post Escape again and end early too.
    dialogs.onPrompt = nullptr;
    w.onAddFolderClicked();
    EXPECT_GT(w.Jobs().Count(), 0u);
}

// With no files there are no rows, so the remembered source folder is the only trace of the move
// in the list. Adding the same folder twice records it twice; duplicates are not merged.
TEST_F(AddFolderTest, MoveOfAFolderWithoutFilesRemembersTheSource) {
    MainWindow& w = MakeWindow();
    const std::string summary = ToUtf8(w.lblWendlow->text());
    dialogs.folders = {source + "/empty", temp / "Backup", source + "/empty", temp / "Backup"};
    dialogs.prompts = {PromptChoice::Move, PromptChoice::Move};
    w.onAddFolderClicked();
    w.onAddFolderClicked();
    EXPECT_EQ(w.Jobs().Count(), 0u);
    EXPECT_TRUE(PathExists(temp / "Backup/empty/inner"));
    EXPECT_EQ(w.Jobs().MoveSourceFolders(),
              (std::vector<std::string>{source + "/empty/", source + "/empty/"}));
    EXPECT_EQ(ToUtf8(w.lblWendlow->text()), summary);
}

TEST_F(AddFolderTest, ClosingThePromptOrTheChoosersAddsNothing) {
    MainWindow& w = MakeWindow();
    // The three calls use up this queue in turn: the first takes the nullopt, the second takes the
    // source and a nullopt, the third takes the source and Backup and goes on to the prompt. That
    // makes 1 + 2 + 2 = 5 folder choosers and one prompt.
    dialogs.folders = {std::nullopt, source, std::nullopt, source, temp / "Backup"};
    dialogs.prompts = {PromptChoice::None};
    w.onAddFolderClicked();  // no source
    w.onAddFolderClicked();  // no destination
    w.onAddFolderClicked();  // prompt closed
    EXPECT_EQ(w.Jobs().Count(), 0u);
    EXPECT_EQ(dialogs.folderPrompts.size(), 5u);
    EXPECT_EQ(dialogs.promptMoveEnabled.size(), 1u);
    EXPECT_FALSE(PathExists(temp / "Backup/Photos"));
}

TEST_F(AddFolderTest, UnreadableFoldersAreNamedInOneBoxAndTheRestIsAdded) {
    regional.swedish = false;
    MakeDirs(source + "/locked/inner");
    WriteFile(source + "/locked/inner/never.txt", "n");
    MakeDirs(source + "/2017/shut");
    WriteFile(source + "/2017/shut/never.txt", "n");
    MainWindow& w = MakeWindow();
    dialogs.folders = {source, temp / "Backup"};
    dialogs.prompts.push_back(PromptChoice::Copy);
    {
        ASSERT_EQ(chmod((source + "/locked").c_str(), 0), 0);
        ASSERT_EQ(chmod((source + "/2017/shut").c_str(), 0), 0);
        PermissionsApply permissions;  // even root is refused now
        // If the override cannot be given up, the locked folders would be read after all and the
        // checks below would fail for the wrong reason, so the command is not run.
        if (permissions.Active()) w.btnAddFolder->click();
        // The modes are restored before the skip below, because GTEST_SKIP returns from the test
        // at once. Folders left at mode 0 with files inside could not be removed by an ordinary
        // user.
        chmod((source + "/locked").c_str(), 0755);
        chmod((source + "/2017/shut").c_str(), 0755);
        if (!permissions.Active()) GTEST_SKIP() << "cannot give up the permission override";
    }

    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Error);
    EXPECT_EQ(dialogs.boxes[0].buttons, BoxButtons::Ok);
    EXPECT_EQ(dialogs.boxes[0].title, "Error");
    // The order is the folders' order on disk.
    const std::string& message = dialogs.boxes[0].message;
    // rfind with position 0 can match only at the very start, so this tests for a prefix and does
    // not search the rest of the message.
    EXPECT_EQ(
        message.rfind("Could not read these folders; their files are not in the list:\n\n", 0), 0u)
        << message;
    // Each folder is looked for on its own, with its line break and quotes, since their order may
    // differ from one disk to another.
    for (const std::string folder : {"/locked/", "/2017/shut/"}) {
        EXPECT_NE(message.find("\n\"" + source + folder + "\""), std::string::npos) << message;
    }
    // What could be read is in the list.
    EXPECT_EQ(w.Jobs().Count(), 4u);
    for (std::size_t i = 0; i < w.Jobs().Count(); ++i) {
        EXPECT_NE(w.Jobs().Row(i).FileName(), "never.txt");
    }
}

// A second addition that writes a file the list writes already: one warning names it.
TEST_F(AddCommandsTest, RowsWritingAFileTheListWritesAlreadyAreNamedInOneWarning) {
    // The first addition writes dst/x.txt and dst/y.txt, which do not clash, so no box appears.
    // The second brings another x.txt for the same folder. Its row is still added, making three,
    // and the warning names dst/x.txt but not y.txt.
    regional.swedish = false;
    MakeDirs(temp / "a");
    MakeDirs(temp / "b");
    WriteFile(temp / "a/x.txt", "from A");
    WriteFile(temp / "a/y.txt", "a y");
    WriteFile(temp / "b/x.txt", "from B");
    MainWindow& w = MakeWindow();
    dialogs.files = {std::vector<std::string>{temp / "a/x.txt", temp / "a/y.txt"},
                     std::vector<std::string>{temp / "b/x.txt"}};
    dialogs.folders = {temp / "dst", temp / "dst"};
    dialogs.prompts = {PromptChoice::Move, PromptChoice::Move};
    w.btnAddFiles->click();
    EXPECT_TRUE(dialogs.boxes.empty());
    w.btnAddFiles->click();
    ASSERT_EQ(w.Jobs().Count(), 3u);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Warning);
    EXPECT_EQ(dialogs.boxes[0].title, "Warning");
    EXPECT_EQ(dialogs.boxes[0].message,
              "Several jobs write to the same file. Only the first is done, the later ones are "
              "skipped:\n\"" +
                  temp / "dst/x.txt\"");
}

// One folder gets a sentence of its own; several are listed, at most 20 of them. With 25 folders,
// f1 to f20 are named and the last line counts the 5 left over.
TEST(UnreadableFoldersMessageTest, NamesEveryFolderUpToALimit) {
    std::vector<std::string> many;
    for (int i = 1; i <= 25; ++i) many.push_back("/t/f" + std::to_string(i) + "/");
    std::string firstTwenty;
    // Each entry starts with its line break. The expected heading for the long list therefore ends
    // in a single "\n", and the blank line comes from the first entry.
    for (int i = 1; i <= 20; ++i) firstTwenty += "\n\"/t/f" + std::to_string(i) + "/\"";
    struct Case {
        bool swedish;
        std::vector<std::string> folders;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {false, {"/t/a/"}, "Could not read the folder \"/t/a/\"; its files are not in the list."},
        {true, {"/t/a/"}, "Kunde inte läsa mappen \"/t/a/\"; dess filer finns inte i listan."},
        {false,
         {"/t/a/", "/t/b/"},
         "Could not read these folders; their files are not in the list:\n\n\"/t/a/\"\n\"/t/b/\""},
        {true,
         {"/t/a/", "/t/b/"},
         "Kunde inte läsa dessa mappar; deras filer finns inte i listan:\n\n\"/t/a/\"\n\"/t/b/\""},
        {false, many,
         "Could not read these folders; their files are not in the list:\n" + firstTwenty +
             "\n... and 5 more."},
        {true, many,
         "Kunde inte läsa dessa mappar; deras filer finns inte i listan:\n" + firstTwenty +
             "\n... och 5 till."},
        // A name cannot add lines of its own.
        {false,
         {"/t/evil\nSkipped/"},
         "Could not read the folder \"/t/evil\\nSkipped/\"; its files are not in the list."},
    };
    for (const Case& c : cases) {
        Regional regional;
        regional.swedish = c.swedish;
        EXPECT_EQ(UnreadableFoldersMessage(regional, c.folders), c.expected);
    }
}

using ClearAllTest = ShellTest;

// Having no rows does not mean having nothing to remember: moving a folder without files leaves
// just such a record. Clear all must therefore return before it touches the move sources.
TEST_F(ClearAllTest, EmptyListAsksNothingAndKeepsMoveSources) {
    MainWindow& w = MakeWindow();
    w.Jobs().MoveSourceFolders().push_back("/kept/");
    w.onClearAllClicked();
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(w.Jobs().MoveSourceFolders().size(), 1u);
}

TEST_F(ClearAllTest, CancelKeepsEverythingAndOkClearsEverything) {
    regional.swedish = false;
    MainWindow& w = MakeWindow();
    w.Jobs().Append(JobItem{"a", "/s/", "/d/", Operation::Copy});
    w.Jobs().Append(JobItem{"b", "/s/", "/d/", Operation::Move});
    w.Jobs().MoveSourceFolders().push_back("/s/");
    // Taken in order: the first click is answered with Cancel, the second with Ok.
    dialogs.answers = {BoxAnswer::Cancel, BoxAnswer::Ok};

    w.btnClearAll->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].message, "Clear all?");
    EXPECT_EQ(dialogs.boxes[0].title, "Confirm");
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Information);
    EXPECT_EQ(dialogs.boxes[0].buttons, BoxButtons::OkCancel);
    EXPECT_EQ(w.Jobs().Count(), 2u);
    // Rows and move sources stand or fall together: Cancel keeps both, and Ok below drops both. A
    // source left behind after its rows were cleared would still count as a folder to be moved.
    EXPECT_EQ(w.Jobs().MoveSourceFolders().size(), 1u);

    w.btnClearAll->click();
    EXPECT_EQ(w.Jobs().Count(), 0u);
    EXPECT_EQ(w.Model().rowCount(), 0);
    EXPECT_TRUE(w.Jobs().MoveSourceFolders().empty());
    EXPECT_EQ(ToUtf8(w.lblWendlow->text()), "Wendlow: 0 File(s); 0 B (0 B) | Copy: 0 / Move: 0");
}

}  // namespace
}  // namespace sorvalen::test
