// The main window: controls, texts in both languages, layout, menu, About box, keep-awake.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <set>

#include "shell/progress_image.h"
#include "shell/qt_bridge.h"
#include "shell_fixture.h"
#include "toolkit/ini_file.h"

namespace sorvalen::test {
namespace {

// The text a control shows, whatever kind it is.
std::string ControlText(QWidget* widget) {
    // Push buttons and check boxes both derive from QAbstractButton, so this one branch serves
    // btnRun as well as cbOverwrite. The table holds plain texts, so the Alt mark has to be taken
    // out before comparing.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return Shown(button->text());
    // A label shows an Alt letter only where it names a control.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->buddy() != nullptr ? Shown(label->text()) : ToUtf8(label->text());
    }
    // The failure is recorded here because the empty string returned next would satisfy a row that
    // expects "", such as lblStatus.
    ADD_FAILURE() << "no text for " << widget->objectName().toStdString();
    return {};
}

// Looks a control up by its object name among all descendants of the client area. A missing name
// is recorded with EXPECT rather than ASSERT, since GoogleTest's ASSERT macros only work in
// functions that return void.
QWidget* Control(MainWindow& window, const char* name) {
    QWidget* widget = window.ClientArea->findChild<QWidget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// One control by object name, with the text it shows in each language, written without Alt marks
// because ControlText removes them.
struct TextCase {
    const char* control;
    const char* swedish;
    const char* english;
};

// These are the texts of a window with an empty list and no run: the summary counts are zero, and
// the status, speed and remaining time lines are blank in both languages.
const std::vector<TextCase> kControlTexts = {
    {"btnAddFiles", "+ Fil(er)", "+ File(s)"},
    {"btnAddFolder", "+ Mapp", "+ Folder"},
    {"btnClearAll", "Rensa allt", "Clear all"},
    {"lblBufferSize", "Buffertstorlek:", "Buffer Size:"},
    {"btnRun", "Kör", "Run"},
    {"cbOverwrite", "Skriv över redan existerande filer", "Overwrite already existing files"},
    {"cbCopyFileDate", "Kopiera fildatum", "Copy file date"},
    {"lblWendlow", "Sorvalen: 0 Fil(er); 0 B (0 B) | Kopiera: 0 / Flytta: 0",
     "Wendlow: 0 File(s); 0 B (0 B) | Copy: 0 / Move: 0"},
    {"lblStatus", "", ""},
    {"lblSpeed", "", ""},
    {"lblRemainingTime", "", ""},
};

// The parameter is true for Swedish and false for English.
class MainWindowLanguageTest : public ShellTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MainWindowLanguageTest, EveryTextIsInTheInterfaceLanguage) {
    const bool swedish = GetParam();
    // Set before MakeWindow, so that the window is built in this language.
    regional.swedish = swedish;
    MainWindow& w = MakeWindow();
    for (const TextCase& c : kControlTexts) {
        EXPECT_EQ(ControlText(Control(w, c.control)), swedish ? c.swedish : c.english) << c.control;
    }
    EXPECT_EQ(ToUtf8(w.windowTitle()), swedish ? "Sorvalen 1.40" : "VM-Wendlow 1.40");
    // The title is also available without a window, and both ways must agree.
    EXPECT_EQ(ApplicationTitle(), swedish ? "Sorvalen 1.40" : "VM-Wendlow 1.40");
    EXPECT_EQ(Shown(w.mnuMainFile->title()), swedish ? "Arkiv" : "File");
    EXPECT_EQ(Shown(w.mnuMainFileQuit->text()), swedish ? "Avsluta" : "Quit");
    EXPECT_EQ(Shown(w.mnuMainHelp->title()), swedish ? "Hjälp" : "Help");
    EXPECT_EQ(Shown(w.mnuMainHelpAbout->text()), swedish ? "Om" : "About");
    EXPECT_EQ(w.OpenDialogTitle(),
              swedish ? "Välj en eller flera fil(er)" : "Choose one or more file(s)");

    const std::vector<std::string> captions =
        swedish
            ? std::vector<std::string>{"Filnamn", "Källmapp", "Målmapp", "Kopiera / Flytta", "X"}
            : std::vector<std::string>{"File Name", "Source Folder", "Destination Folder",
                                       "Copy / Move", "X"};
    // The captions are compared by position, so this fixes the column order as well as the words.
    for (int column = 0; column < 5; ++column) {
        EXPECT_EQ(ToUtf8(w.Model().headerData(column, Qt::Horizontal).toString()),
                  captions[static_cast<std::size_t>(column)]);
    }
}

TEST_P(MainWindowLanguageTest, AboutBoxIsTitledWithTheApplicationTitle) {
    const bool swedish = GetParam();
    regional.swedish = swedish;
    MainWindow& w = MakeWindow();
    w.mnuMainHelpAbout->trigger();
    // ASSERT stops the test here if no box was shown, because the lines below index boxes[0].
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, swedish ? "Om Sorvalen 1.40" : "About VM-Wendlow 1.40");
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Information);
    EXPECT_EQ(dialogs.boxes[0].buttons, BoxButtons::Ok);
    EXPECT_FALSE(dialogs.boxes[0].message.empty());
    // The message has to be a single line, in either language.
    EXPECT_EQ(dialogs.boxes[0].message.find('\n'), std::string::npos);
}

// The returned names become the last part of the test names, as in
// EveryTextIsInTheInterfaceLanguage/Swedish, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Languages, MainWindowLanguageTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Swedish" : "English"; });

using MainWindowTest = ShellTest;

// The rectangle is x, y, width and height, relative to the control's parent widget and not to the
// whole window.
struct PlaceCase {
    const char* control;
    QRect geometry;
};

TEST_F(MainWindowTest, ControlsSitAtTheirDesignedPlaces) {
    MainWindow& w = MakeWindow();
    // The numbers fit together, so change them as a set. The list ends at 24 + 665 = 689, as do
    // cbBufferSize and btnRun at 592 + 97, which leaves a margin of 24 in the client width of 713.
    // Downwards, btnRun ends at 432 + 33 = 465, again 24 short of the height of 489.
    const std::vector<PlaceCase> places = {
        {"lvMain", QRect(24, 40, 665, 121)},
        {"btnAddFiles", QRect(24, 176, 97, 33)},
        {"btnAddFolder", QRect(128, 176, 97, 33)},
        {"btnClearAll", QRect(232, 176, 97, 33)},
        {"lblBufferSize", QRect(480, 176, 97, 23)},
        {"cbBufferSize", QRect(592, 176, 97, 23)},
        {"ImageProgressCurrent", QRect(25, 225, 662, 24)},
        {"lblSpeed", QRect(24, 264, 329, 25)},
        {"lblRemainingTime", QRect(360, 264, 329, 25)},
        {"ImageProgressAll", QRect(25, 305, 662, 24)},
        {"cbOverwrite", QRect(24, 344, 329, 17)},
        {"cbCopyFileDate", QRect(360, 344, 329, 17)},
        {"txtSkipped", QRect(24, 376, 665, 41)},
        {"lblStatus", QRect(24, 432, 561, 25)},
        {"btnRun", QRect(592, 432, 97, 33)},
    };
    // Shown before measuring, because Qt holds back layout and resize events for a window that has
    // not been shown.
    w.show();
    for (const PlaceCase& c : places) {
        EXPECT_EQ(Control(w, c.control)->geometry(), c.geometry) << c.control;
    }
    // Only the position is checked, since this label's width follows its text.
    EXPECT_EQ(Control(w, "lblWendlow")->pos(), QPoint(24, 24));
    EXPECT_EQ(w.ClientArea->size(), QSize(713, 489));
    // The client area begins directly below the menu bar, so the designed coordinates do not
    // include the bar's height.
    EXPECT_EQ(w.ClientArea->mapTo(&w, QPoint(0, 0)).y(), w.menuBar()->height());
}

// The window may be resized and maximised: the list and the skip log take the room, the rest
// keeps its place against the edges; at the designed size every control is where it was drawn.
// The last size comes back with the next window.
TEST_F(MainWindowTest, WindowResizesWithTheListAndSkipLogTakingTheRoom) {
    MainWindow& w = MakeWindow();
    w.show();
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // Equal minimum and maximum widths would mean a window of fixed size.
    EXPECT_LT(w.minimumSize().width(), w.maximumSize().width());
    const QSize designed = w.size();
    // The order matters: the checks below refer to drawn by index, where 0 is the list, 1
    // btnAddFiles, 3 cbBufferSize, 4 ImageProgressAll, 7 the skip log, 9 btnRun and 10 the summary
    // label. Add new controls at the end.
    std::vector<QWidget*> controls = {w.lvMain,         w.btnAddFiles,      w.btnClearAll,
                                      w.cbBufferSize,   w.ImageProgressAll, w.lblRemainingTime,
                                      w.cbCopyFileDate, w.txtSkipped,       w.lblStatus,
                                      w.btnRun,         w.lblWendlow};
    std::vector<QRect> drawn;
    for (QWidget* control : controls) drawn.push_back(control->geometry());

    w.resize(designed + QSize(200, 100));
    // Lets pending resize and layout events run before the geometry is read.
    QCoreApplication::processEvents();
    // The list takes all 200 of the extra width and half of the extra height: 665 x 121 becomes
    // 865 x 171. The skip log takes the other 50.
    EXPECT_EQ(w.lvMain->geometry(), drawn[0].adjusted(0, 0, 200, 50));
    // Controls between the list and the log move down by the 50 the list grew. Those at the left
    // edge keep their x.
    EXPECT_EQ(w.btnAddFiles->geometry(), drawn[1].translated(0, 50));
    // This one is held to the right edge, so it also moves by the full 200.
    EXPECT_EQ(w.cbBufferSize->geometry(), drawn[3].translated(200, 50));
    // Both the top and the bottom move by 50, so the bar gets wider but no taller.
    EXPECT_EQ(w.ImageProgressAll->geometry(), drawn[4].adjusted(0, 50, 200, 50));
    // The picture itself must have the new width, not just the widget around it.
    EXPECT_EQ(w.ImageProgressAll->Picture().width(), drawn[4].width() + 200);
    // The top moves by 50 and the bottom by 100, so the log grows from 41 to 91 in height.
    EXPECT_EQ(w.txtSkipped->geometry(), drawn[7].adjusted(0, 50, 200, 100));
    // Below both growing controls, so it moves down by 50 + 50.
    EXPECT_EQ(w.btnRun->geometry(), drawn[9].translated(200, 100));
    EXPECT_EQ(w.lblWendlow->geometry(), drawn[10]);

    // Going back must give the exact starting rectangles, so that resizing leaves no rounding
    // error behind.
    w.resize(designed);
    QCoreApplication::processEvents();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        EXPECT_EQ(controls[i]->geometry(), drawn[i]) << ToUtf8(controls[i]->objectName());
    }

    // A size other than the designed one, so that a restored size can be told apart from the
    // default.
    w.resize(designed + QSize(40, 20));
    QCoreApplication::processEvents();
    window.reset();  // the size is saved when the window goes
    EXPECT_EQ(ReadIniString(iniPath, "Main", "WindowWidth"), std::to_string(designed.width() + 40));
    MainWindow& again = MakeWindow();
    again.show();
    QCoreApplication::processEvents();
    // The second window has read the size that the first one wrote to the same settings file.
    EXPECT_EQ(again.size(), designed + QSize(40, 20));
}

TEST_F(MainWindowTest, SummaryLabelSizesItselfToItsText) {
    MainWindow& w = MakeWindow();
    const int before = w.lblWendlow->width();
    w.SetSummary("Sorvalen: 123 456 Fil(er); a much longer summary line than the empty one");
    EXPECT_GT(w.lblWendlow->width(), before);
    // Equal to the size hint means that the text is neither cut off nor followed by spare room.
    EXPECT_EQ(w.lblWendlow->width(), w.lblWendlow->sizeHint().width());
    EXPECT_EQ(w.lblWendlow->pos(), QPoint(24, 24));
}

TEST_F(MainWindowTest, TabOrderFollowsTheDesign) {
    MainWindow& w = MakeWindow();
    const std::vector<QWidget*> designed = {w.lvMain,         w.btnAddFiles,  w.btnAddFolder,
                                            w.btnClearAll,    w.cbBufferSize, w.cbOverwrite,
                                            w.cbCopyFileDate, w.btnRun,       w.txtSkipped};
    std::vector<QWidget*> chain;
    QWidget* widget = w.lvMain;
    // Qt's focus chain is a ring that also holds widgets outside the design, so those are passed
    // over. The walk starts at lvMain, which is also where it ends, hence the do-while. It stops
    // after a full turn or once as many have been found as the design lists.
    do {
        if (std::find(designed.begin(), designed.end(), widget) != designed.end())
            chain.push_back(widget);
        widget = widget->nextInFocusChain();
    } while (widget != w.lvMain && chain.size() < designed.size());
    EXPECT_EQ(chain, designed);
    // Being in the chain is not enough: without the TabFocus bit, the Tab key would skip the
    // control.
    for (QWidget* control : designed) EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus);
}

// The Alt letter a text marks ("" for none), in lower case.
std::string AltLetter(const QString& text) {
    // Stopping one short of the end keeps text[i + 1] in range, and a lone ampersand at the end
    // marks nothing. For "S&top" the loop stops at index 1 and returns "t".
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] != QLatin1Char('&')) return ToUtf8(text.mid(i + 1, 1).toLower());
        // A doubled ampersand is Qt's way of writing a literal one, so the second must be skipped
        // too, or it would be taken for a mark on the character after it.
        ++i;
    }
    return "";
}

// Every text of the group has an Alt letter, and no two the same.
void ExpectOwnLetters(const std::vector<QString>& texts, const std::string& group) {
    std::set<std::string> letters;
    for (const QString& text : texts) {
        const std::string letter = AltLetter(text);
        EXPECT_FALSE(letter.empty()) << group << ": " << ToUtf8(text);
        // insert reports false in second when the letter is already in the set. Letters arrive in
        // lower case, so marks that differ only in case count as the same.
        EXPECT_TRUE(letters.insert(letter).second)
            << group << ": " << ToUtf8(text) << " repeats " << letter;
    }
}

// As for the language tests, true stands for Swedish.
class KeyboardTest : public ShellTest, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Languages, KeyboardTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Swedish" : "English"; });

TEST_P(KeyboardTest, EveryMenuItemAndControlHasItsOwnAltLetter) {
    regional.swedish = GetParam();
    MainWindow& w = MakeWindow();
    // The menu bar and the client area's controls share the window's Alt letters; with a run
    // going, Stop, Pause (or Resume) and Skip file show too.
    std::vector<QString> window;
    // The menu titles go in first and the controls after them. The replacement of Run's text
    // further down relies on that order.
    for (QAction* menu : w.menuBar()->actions()) window.push_back(menu->text());
    for (QWidget* control : std::initializer_list<QWidget*>{
             w.btnAddFiles, w.btnAddFolder, w.btnClearAll, w.cbOverwrite, w.cbCopyFileDate,
             w.btnRun, w.btnPause, w.btnSkipFile}) {
        // Reading the text does not need the control to be visible, so Pause and Skip file can be
        // checked without a run.
        window.push_back(static_cast<QAbstractButton*>(control)->text());
    }
    window.push_back(w.lblBufferSize->text());
    // The combo box has no text of its own to mark. The label's letter moves the focus to its
    // buddy, which is why the label counts among the window's texts.
    EXPECT_EQ(w.lblBufferSize->buddy(), w.cbBufferSize);
    ExpectOwnLetters(window, "window");
    // Run reads Stop then (it is the sixth control above), and Pause may read Resume.
    window[w.menuBar()->actions().size() + 5] =
        QString::fromUtf8(PickText(GetParam(), "St&oppa", "S&top"));
    // Resume is added while Pause stays in the list, so its letter must differ from Pause's as
    // well as from all the others.
    window.push_back(QString::fromUtf8(PickText(GetParam(), "Fortsä&tt", "Resu&me")));
    ExpectOwnLetters(window, "window during a run");
    for (QAction* menu : w.menuBar()->actions()) {
        std::vector<QString> items;
        for (QAction* item : menu->menu()->actions()) {
            // Separators carry no text and would fail the check for a letter.
            if (!item->isSeparator()) items.push_back(item->text());
        }
        EXPECT_FALSE(items.empty());
        // Letters need only be unique within one menu, because they apply while that menu is open.
        ExpectOwnLetters(items, ToUtf8(menu->text()));
    }
}

TEST_P(KeyboardTest, ShortcutsAsTheDesktopsProgramsHaveThemShownInTheMenus) {
    regional.swedish = GetParam();
    MainWindow& w = MakeWindow();
    const std::vector<std::pair<QAction*, QKeySequence>> keys = {
        {w.mnuMainFileAddFiles, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {w.mnuMainFileAddFolder, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
        {w.mnuMainFileOpenList, QKeySequence(Qt::CTRL | Qt::Key_L)},
        {w.mnuMainFileSaveList, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {w.mnuMainFileQuit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {w.mnuMainEditPaste, QKeySequence(Qt::CTRL | Qt::Key_V)},
        {w.actRemoveFromList, QKeySequence(Qt::Key_Delete)},
        {w.actRun, QKeySequence(Qt::CTRL | Qt::Key_Return)},
        {w.actPause, QKeySequence(Qt::CTRL | Qt::Key_P)},
        {w.actStop, QKeySequence(Qt::Key_Escape)},
        {w.mnuMainHelpAbout, QKeySequence(Qt::Key_F1)},
    };
    for (const auto& [action, key] : keys) {
        EXPECT_EQ(action->shortcut(), key) << Shown(action->text());
        // A Qt action's shortcut works only once the action has been added to some widget or menu,
        // so setting the key sequence alone would not do.
        EXPECT_TRUE(action->menu() == nullptr && !action->associatedObjects().isEmpty());
    }
    w.show();
    w.activateWindow();
    // Shortcuts are matched against the active window, so without activation the key presses below
    // would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Ctrl+O asks for files, Ctrl+Shift+O for a source folder, Ctrl+L for a list file.
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(dialogs.fileTitles.size(), 1u);
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    // Comparing the whole vector checks the prompt's text and also that the folder was asked for
    // only once.
    EXPECT_EQ(dialogs.folderPrompts,
              std::vector<std::string>{GetParam() ? "Källmapp" : "Source Folder"});
    QTest::keyClick(&w, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(dialogs.openFileTitles.size(), 1u);
    // The Alt letters of the buttons press them: "+ Fil(er)" / "+ File(s)".
    // A button's Alt letter clicks it a moment later, as a click shows.
    QTest::keyClick(&w, GetParam() ? Qt::Key_F : Qt::Key_I, Qt::AltModifier);
    // Ctrl+O has already left one title, so this waits for a second. The ten-second limit keeps a
    // button that never reacts from hanging the test.
    QDeadlineTimer deadline(10000);
    while (dialogs.fileTitles.size() < 2 && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(dialogs.fileTitles.size(), 2u);
    QTest::keyClick(&w, Qt::Key_B, Qt::AltModifier);
    // B is the letter in both languages, and it belongs to the label, so the focus lands on the
    // label's buddy.
    EXPECT_TRUE(w.cbBufferSize->hasFocus());
}

TEST_F(MainWindowTest, StatusLineShowsAnAmpersandAsItself) {
    MainWindow& w = MakeWindow();
    w.SetStatus("Kopierar fil 1 av 1 => \"R&D <b>.txt\"");
    // With automatic format detection, the <b> in a file name could be taken for markup and vanish
    // from the line.
    EXPECT_EQ(w.lblStatus->textFormat(), Qt::PlainText);
    EXPECT_EQ(ToUtf8(w.lblStatus->text()), "Kopierar fil 1 av 1 => \"R&D <b>.txt\"");
    // A QLabel treats an ampersand as an Alt mark only when it has a buddy, so having none keeps
    // "R&D" whole.
    EXPECT_EQ(w.lblStatus->buddy(), nullptr);
}

TEST_F(MainWindowTest, QuitClosesTheWindowEvenWithJobsInTheList) {
    MainWindow& w = MakeWindow();
    // The fields are file name, source folder, destination folder and operation. These paths need
    // not exist, as nothing is run.
    w.Jobs().Append(JobItem{"a.txt", "/a/", "/b/", Operation::Copy});
    w.show();
    w.mnuMainFileQuit->trigger();
    EXPECT_FALSE(w.isVisible());
    // Quitting with a job in the list must not ask anything.
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(w.IsTerminating());
}

TEST_F(MainWindowTest, BufferSizeListHoldsFourteenEntriesWithOneMegabyteSelected) {
    MainWindow& w = MakeWindow();
    // Each entry checked here is 2 to the power of its index in kB: index 7 is 128 kB, index 10 is
    // 1024 kB or 1 MB, and index 13 is 8192 kB or 8 MB.
    ASSERT_EQ(w.cbBufferSize->count(), 14);
    EXPECT_EQ(ToUtf8(w.cbBufferSize->itemText(0)), "1 kB");
    EXPECT_EQ(ToUtf8(w.cbBufferSize->itemText(7)), "128 kB");
    EXPECT_EQ(ToUtf8(w.cbBufferSize->itemText(10)), "1 MB");
    EXPECT_EQ(ToUtf8(w.cbBufferSize->itemText(13)), "8 MB");
    EXPECT_EQ(w.cbBufferSize->currentIndex(), 10);
    EXPECT_FALSE(w.cbBufferSize->isEditable());
    EXPECT_TRUE(w.cbOverwrite->isChecked());
    EXPECT_TRUE(w.cbCopyFileDate->isChecked());
}

TEST_F(MainWindowTest, SkipLogIsReadOnlyGreyWithAScrollBar) {
    MainWindow& w = MakeWindow();
    EXPECT_TRUE(w.txtSkipped->isReadOnly());
    // The palette's alternate base: light grey on a light palette, and dark on a dark one.
    EXPECT_EQ(w.txtSkipped->palette().color(QPalette::Base),
              QApplication::palette().color(QPalette::AlternateBase));
    EXPECT_EQ(w.txtSkipped->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    w.AppendSkipLine("first");
    w.AppendSkipLine("second");
    // Set after the lines were added: a change of colour must leave the text in place, as the
    // check of the whole log below confirms.
    w.SetSkipLogColor(SkipLogColor::Maroon);
    // These exact shades apply on a light base. On a dark one they give way to lighter ones.
    EXPECT_EQ(w.txtSkipped->palette().color(QPalette::Text), QColor(128, 0, 0));
    w.SetSkipLogColor(SkipLogColor::Green);
    EXPECT_EQ(w.txtSkipped->palette().color(QPalette::Text), QColor(0, 128, 0));
    // A line break stands between the lines and none follows the last.
    EXPECT_EQ(ToUtf8(w.txtSkipped->toPlainText()), "first\nsecond");
    w.ClearSkipLog();
    EXPECT_TRUE(w.txtSkipped->toPlainText().isEmpty());
}

TEST_F(MainWindowTest, ADarkPaletteAndTheDesktopsFontReachTheWholeClientArea) {
    // The palette belongs to the whole application, so it is kept here and put back below, or
    // later tests would run with dark colours.
    const QPalette before = QApplication::palette();
    // This constructor takes the button and window colours and works out the rest. The two roles
    // whose exact values matter are then set by hand.
    QPalette dark(QColor(53, 53, 53), QColor(35, 35, 35));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    QApplication::setPalette(dark);
    MainWindow& w = MakeWindow();
    EXPECT_EQ(w.txtSkipped->palette().color(QPalette::Base), QColor(45, 45, 45));
    EXPECT_EQ(w.lvMain->palette().color(QPalette::Base), dark.color(QPalette::Base));
    // The log's colours stay readable on the dark base.
    for (SkipLogColor color : {SkipLogColor::Maroon, SkipLogColor::Green}) {
        w.SetSkipLogColor(color);
        // Plain maroon (128, 0, 0) and green (0, 128, 0) both have a lightness of 64, halfway
        // between their largest and smallest components, so the shades for a light base would fail
        // here.
        EXPECT_GT(w.txtSkipped->palette().color(QPalette::Text).lightness(), 110);
    }
    // The checks above use EXPECT, which carries on after a failure, so this line is still
    // reached.
    QApplication::setPalette(before);
    // One size for the menus and every control: the desktop's.
    const qreal size = w.menuBar()->font().pointSizeF();
    for (QWidget* control : std::initializer_list<QWidget*>{
             w.btnAddFiles, w.btnRun, w.lblStatus, w.lblSpeed, w.lblRemainingTime, w.cbBufferSize,
             w.cbOverwrite, w.lblWendlow, w.lvMain, w.txtSkipped}) {
        EXPECT_EQ(control->font().pointSizeF(), size) << control->objectName().toStdString();
    }
    EXPECT_EQ(w.lblStatus->font().family(), w.menuBar()->font().family());
}

TEST_F(MainWindowTest, RunControlsMapToTheirWidgets) {
    MainWindow& w = MakeWindow();
    // Pairs each RunControl value with the widget it must switch. A swapped mapping would show up
    // as the wrong widget being disabled.
    const std::vector<std::pair<RunControl, QWidget*>> controls = {
        {RunControl::ListView, w.lvMain},         {RunControl::AddFiles, w.btnAddFiles},
        {RunControl::AddFolder, w.btnAddFolder},  {RunControl::ClearAll, w.btnClearAll},
        {RunControl::BufferSize, w.cbBufferSize}, {RunControl::Run, w.btnRun},
        {RunControl::Overwrite, w.cbOverwrite},   {RunControl::CopyFileDate, w.cbCopyFileDate},
    };
    for (const auto& [control, widget] : controls) {
        w.SetControlEnabled(control, false);
        EXPECT_FALSE(widget->isEnabled()) << widget->objectName().toStdString();
        for (const auto& [other, otherWidget] : controls) {
            if (other != control) {
                EXPECT_TRUE(otherWidget->isEnabled());
            }
        }
        // Switched on again before the next round, whose inner loop expects every control but its
        // own to be enabled.
        w.SetControlEnabled(control, true);
        EXPECT_TRUE(widget->isEnabled());
    }
}

// expectedCalls counts the requests and also the releases, since each request must be matched by
// one release.
struct KeepAwakeCase {
    std::vector<std::string> arguments;
    int expectedCalls;
};

class MainWindowKeepAwakeTest : public ShellTest,
                                public ::testing::WithParamInterface<KeepAwakeCase> {};

TEST_P(MainWindowKeepAwakeTest, RequestedForTheWindowsLifetimeUnlessAllowSleep) {
    // Given before the window is made, because the request is expected as soon as MakeWindow
    // returns.
    SetCommandLineArguments(GetParam().arguments);
    MakeWindow();
    EXPECT_EQ(keepAwake.on, GetParam().expectedCalls);
    EXPECT_EQ(keepAwake.off, 0);
    // Destroying the window is what releases the request.
    window.reset();
    EXPECT_EQ(keepAwake.on, GetParam().expectedCalls);
    // With the switch given, this is 0: nothing was requested, so nothing may be released.
    EXPECT_EQ(keepAwake.off, GetParam().expectedCalls);
}

// The switch is matched without regard to case but otherwise exactly: a trailing X or a leading
// dash instead of the slash leaves keep-awake on.
INSTANTIATE_TEST_SUITE_P(Switches, MainWindowKeepAwakeTest,
                         ::testing::Values(KeepAwakeCase{{}, 1}, KeepAwakeCase{{"/ALLOWSLEEP"}, 0},
                                           KeepAwakeCase{{"/allowsleep"}, 0},
                                           KeepAwakeCase{{"/ALLOWSLEEPX"}, 1},
                                           KeepAwakeCase{{"-ALLOWSLEEP"}, 1}),
                         [](const ::testing::TestParamInfo<KeepAwakeCase>& info) {
                             // GoogleTest needs a distinct name for each case, including the one
                             // with no arguments.
                             return ArgumentsName(info.param.arguments);
                         });

}  // namespace
}  // namespace sorvalen::test
