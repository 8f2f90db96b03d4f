// The main window's construction, lifetime and events.
#include "shell/main_window.h"

#include <QApplication>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <iterator>

#include "platform/filesystem.h"
#include "shell/desktop_signals.h"
#include "shell/keep_awake.h"
#include "shell/qt_bridge.h"
#include "shell/run_picture.h"
#include "shell/screen_fit.h"
#include "shell/shell_dialogs.h"
#include "shell/window_run.h"
#include "toolkit/dialogs.h"
#include "toolkit/language.h"
#include "toolkit/settings_location.h"

namespace sorvalen {

namespace {

// Where the project lives, as the About box names it.
constexpr const char* kHomepage = "https://github.com/sorvalen/sorvalen";

// The string is built on first use, so it exists however early a caller asks for it. The getter
// and the setter share this one string through the reference.
std::string& TitleStorage() {
    static std::string title = std::string("Sorvalen ") + SORVALEN_VERSION;
    return title;
}

}  // namespace

// The result refers to the shared string, so a later SetApplicationTitle changes what a kept
// reference shows. Copy it to hold on to an old title.
const std::string& ApplicationTitle() {
    return TitleStorage();
}

void SetApplicationTitle(const std::string& title) {
    TitleStorage() = title;
}

MainWindow::MainWindow(MainWindowServices services, QWidget* parent)
    : QMainWindow(parent),
      ownDialogs_(services.dialogs != nullptr
                      ? nullptr
                      : std::make_unique<QtShellDialogs>(services.regional.swedish)),
      dialogs_(services.dialogs != nullptr ? services.dialogs : ownDialogs_.get()),
      settingsFile_(std::move(services.settingsFile)),
      keepAwake_(services.keepAwake != nullptr ? services.keepAwake : &SystemKeepAwake()),
      desktop_(services.desktop != nullptr ? services.desktop : &SessionDesktopSignals()),
      fs_(services.fileSystem != nullptr ? services.fileSystem : &SystemFileSystem()),
      regional_(std::move(services.regional)),
      runJobs_(services.jobs),
      notifyAfterMs_(services.notifyAfterMs) {
    if (settingsFile_.empty()) {
        const SettingsFiles files = SystemSettingsFiles();
        settingsReadFile_ = files.read;
        settingsFile_ = files.write;
        createSettingsFolder_ = files.userFolder;
    } else {
        settingsReadFile_ = settingsFile_;
    }
    setObjectName(QStringLiteral("frmMain"));
    // Close, minimise and maximise: more room goes to the list and the skip log.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(RunIcon());
    model_ = std::make_unique<JobModel>(jobs_, regional_.swedish);
    BuildMenu();
    BuildControls();
    BuildConflictOptions();
    BuildEditMenu();
    BuildOrderCommands();
    BuildErrorOptions();
    BuildPaceOptions();
    savedListFile_ = std::move(services.savedListFile);
    WatchListForSaving();
    // Files and folders dropped from a file manager are added as the add commands add them.
    setAcceptDrops(true);

    ApplyLanguage();
    if (!HasSwitch("/ALLOWSLEEP", false)) keepAwake_->On();
    PaintProgressCurrent();
    PaintProgressAll();
    ReadSettings();
    ReadWindowSize();
    UpdateJobSummary();
}

MainWindow::~MainWindow() {
    // A run still under way stops after its current block; its waiting moves are finished.
    terminating_ = true;
    // terminating_ is set before this, so IsTerminating() is already true while the run is being
    // torn down. The list is saved only afterwards, when the run object no longer exists.
    run_.reset();
    SaveListNow();
    SaveSettings();
    if (!HasSwitch("/ALLOWSLEEP", false)) keepAwake_->Off();
    // Members are destroyed before QWidget deletes the child widgets, so the view would outlive
    // model_. It lets go of the model here first.
    lvMain->setModel(nullptr);
    // Override cursors form a stack for the whole application, so one left behind would outlast
    // this window.
    if (busyCursor_) QApplication::restoreOverrideCursor();
}

void MainWindow::ApplyLanguage() {
    setWindowTitle(ToQString(std::string("Sorvalen ") + SORVALEN_VERSION));
    openDialogTitle_ = "Välj en eller flera fil(er)";
    if (regional_.swedish) return;
    SetApplicationTitle(std::string("VM-Wendlow ") + SORVALEN_VERSION);
    setWindowTitle(ToQString(ApplicationTitle()));
    mnuMainFile->setTitle(QStringLiteral("&File"));
    mnuMainFileQuit->setText(QStringLiteral("&Quit"));
    mnuMainHelp->setTitle(QStringLiteral("&Help"));
    mnuMainHelpAbout->setText(QStringLiteral("&About"));
    lblWendlow->setText(QStringLiteral("Wendlow:"));
    lblWendlow->adjustSize();
    model_->SetColumnCaptions({QStringLiteral("File Name"), QStringLiteral("Source Folder"),
                               QStringLiteral("Destination Folder"), QStringLiteral("Copy / Move"),
                               QStringLiteral("X"), QStringLiteral("Reason")});
    btnAddFiles->setText(QStringLiteral("+ F&ile(s)"));
    btnAddFolder->setText(QStringLiteral("+ Fol&der"));
    btnClearAll->setText(QStringLiteral("&Clear all"));
    lblBufferSize->setText(QStringLiteral("&Buffer Size:"));
    btnRun->setText(QStringLiteral("&Run"));
    btnPause->setText(QStringLiteral("&Pause"));
    cbOverwrite->setText(QStringLiteral("O&verwrite already existing files"));
    cbCopyFileDate->setText(QStringLiteral("Cop&y file date"));
    openDialogTitle_ = "Choose one or more file(s)";
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    KeepBottomFrame(devicePixelRatioF());
    if (centred_) return;
    centred_ = true;
    if (const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen()) {
        FitToScreen(where->availableGeometry());
        RestoreWindowSize(where->availableGeometry());
    }
    KeepFrameOnScreen(0);
}

void MainWindow::KeepFrameOnScreen(int attempt) {
    // The window manager frames the window a moment after it is shown; until then its title bar
    // is a guess, which at a large scale can leave the bar above the screen, where the window can
    // no longer be moved. Once the frame is known, it is moved inside the available area.
    constexpr int kAttempts[] = {0, 50, 150, 400, 1000};
    constexpr int kLast = static_cast<int>(std::size(kAttempts)) - 1;
    const QRect frame = frameGeometry();
    const bool framed = frame.size() != geometry().size();
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (framed && where != nullptr && !isMaximized() && !isFullScreen()) {
        const QPoint at = FrameInside(where->availableGeometry(), frame);
        if (at != frame.topLeft()) move(at);
        return;
    }
    if (attempt >= kLast) return;
    QTimer::singleShot(kAttempts[attempt + 1] - kAttempts[attempt], this,
                       [this, attempt] { KeepFrameOnScreen(attempt + 1); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (executing_) {
        // Asked first; Yes stops the run, which then ends as any run does (its rows done
        // leave the list) and closes the window.
        event->ignore();
        if (closeAfterRun_) return;
        if (!AskYesNo(*this, regional_.swedish,
                      PickText(regional_.swedish, "En körning pågår. Avbryta den?",
                               "A run is in progress. Stop it?"))) {
            return;
        }
        if (!executing_) {
            // The run ended while the question was open: the window closes now, and a later
            // run never closes it unasked.
            QTimer::singleShot(0, this, [this] { close(); });
            return;
        }
        closeAfterRun_ = true;
        StopRun();
        return;
    }
    // The program is ending: a run still under way (its completion) stops after its current
    // block. The window itself stays alive until the jobs' thread has ended.
    terminating_ = true;
    event->accept();
}

bool MainWindow::AcceptsDrop(const QMimeData* data) const {
    if (!AdditionOpen() || data == nullptr || !data->hasUrls()) return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (AcceptsDrop(event->mimeData())) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (!AdditionOpen() || data == nullptr) return;
    std::vector<std::string> paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QByteArray bytes = QFile::encodeName(url.toLocalFile());
        paths.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    if (paths.empty()) return;
    event->acceptProposedAction();
    // The prompts open after the drop has finished, so the file manager is not kept waiting.
    QTimer::singleShot(0, this, [this, paths] { AddPaths(paths); });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter on the numeric keypad carries the keypad modifier, so it is masked out and counts
        // as plain Enter. Ctrl+Enter still has a modifier left and goes on to the default
        // handling.
        const Qt::KeyboardModifiers others = key->modifiers() & ~Qt::KeypadModifier;
        if (auto* button = qobject_cast<QPushButton*>(watched);
            button != nullptr && enter && others == Qt::NoModifier) {
            if (button->isEnabled()) button->click();
            // Enter is consumed even when the button is disabled, so it goes no further.
            return true;
        }
        if (watched == lvMain && key->matches(QKeySequence::Delete)) {
            RemoveSelectedRows();
            return true;
        }
    }
    // A scrolling text widget receives its mouse and tooltip events on the viewport, so that is
    // the object to compare with.
    if (event->type() == QEvent::MouseButtonDblClick && watched == txtSkipped->viewport()) {
        ShowWholeLog();
        return true;
    }
    if (event->type() == QEvent::ToolTip && watched == txtSkipped->viewport()) {
        // The failed call behind a skip line, for those who want to know more.
        const auto* help = static_cast<QHelpEvent*>(event);
        // Block numbers start at 0 and ignore wrapping: anywhere on the third logged line gives 2,
        // even if that line wraps. The position is relative to the viewport, as cursorForPosition
        // expects.
        const int line = txtSkipped->cursorForPosition(help->pos()).blockNumber();
        const std::string detail = SkipLineDetail(line);
        if (detail.empty()) {
            // Removes a tooltip still showing from another line.
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), ToQString(detail), txtSkipped->viewport());
        }
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Goes through closeEvent, so quitting during a run asks the same question as closing the window.
void MainWindow::onQuitTriggered() {
    close();
}

void MainWindow::onAboutTriggered() {
    const std::string title =
        std::string(PickText(regional_.swedish, "Om", "About")) + " " + ApplicationTitle();
    ShowAbout(*this, regional_.swedish,
              // One line still: the credit, the licence and where the project lives.
              std::string(PickText(
                  regional_.swedish,
                  "Kopierar och flyttar filer i omgångar, en lista i taget. Fri programvara under "
                  "GNU GPL version 3 eller senare (GPL-3.0-or-later), utan garanti: ",
                  "Copies and moves files in batches, one list at a time. Free software under the "
                  "GNU GPL version 3 or later (GPL-3.0-or-later), without warranty: ")) +
                  kHomepage,
              title);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (scanning_ && event->key() == Qt::Key_Escape) {
        scanCancelled_ = true;
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// User input and timers are handled too, so other handlers of this window can run before this
// returns. Callers must expect that, and have flags such as commandActive_ set beforehand.
void MainWindow::PumpMessages() {
    QCoreApplication::processEvents();
}

}  // namespace sorvalen
