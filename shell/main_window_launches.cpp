// The main window as the one window of the session: requests of later starts of the program,
// and pasting the files a file manager put on the clipboard.
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QMenuBar>
#include <QMimeData>
#include <QTimer>
#include <QTreeView>

#include "shell/main_window.h"
#include "toolkit/clipboard_files.h"
#include "toolkit/dialogs.h"
#include "toolkit/language.h"
#include "toolkit/strings.h"

namespace sorvalen {

namespace {

// How often waiting requests look again whether the list takes rows (a command or a dialog
// of the window is on meanwhile).
constexpr int kRetryMs = 200;

// An absent format gives nullopt, a format present without bytes gives an empty string, so
// FilesOnClipboard can tell the two apart.
std::optional<std::string> Flavour(const QMimeData& data, const char* format) {
    const QString name = QString::fromLatin1(format);
    if (!data.hasFormat(name)) return std::nullopt;
    const QByteArray bytes = data.data(name);
    // The length is passed along because clipboard bytes may hold zeros, at which a plain C string
    // would end.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Each item brings its own leading newline, so the result is appended straight to a heading: "/a"
// and "/b" become two quoted lines below it, and an empty list adds nothing. Control bytes are
// escaped so that a file name cannot break the message's lines.
std::string QuotedList(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += "\n\"" + EscapeControlBytes(item) + "\"";
    return text;
}

// A value other than Copy or Move gives nullopt, which leaves the operation of AddChoices unset
// instead of picking one here.
std::optional<Operation> OperationOf(LaunchOperation operation) {
    if (operation == LaunchOperation::Copy) return Operation::Copy;
    if (operation == LaunchOperation::Move) return Operation::Move;
    return std::nullopt;
}

}  // namespace

// The Options menu must exist by now, since Edit is inserted in front of it. BuildOrderCommands
// later adds its commands to this same menu, so it has to run after this method.
void MainWindow::BuildEditMenu() {
    const bool sv = regional_.swedish;
    mnuMainEdit = new QMenu(QString::fromUtf8(PickText(sv, "&Redigera", "&Edit")), this);
    mnuMainEdit->setObjectName(QStringLiteral("mnuMainEdit"));
    menuBar()->insertMenu(mnuMainOptions->menuAction(), mnuMainEdit);
    mnuMainEditPaste =
        mnuMainEdit->addAction(QString::fromUtf8(PickText(sv, "&Klistra in", "&Paste")));
    mnuMainEditPaste->setObjectName(QStringLiteral("mnuMainEditPaste"));
    mnuMainEditPaste->setShortcut(QKeySequence::Paste);
    connect(mnuMainEditPaste, &QAction::triggered, this, &MainWindow::onPasteTriggered);
}

// Only queues the request and arms the timer; ServeLaunches does the work from the event loop,
// after the caller has returned. The timer is made at the first request and belongs to the window.
void MainWindow::ReceiveLaunch(ReceivedLaunch launch) {
    BringToFront();
    pendingLaunches_.push_back(std::move(launch));
    if (launchTimer_ == nullptr) {
        launchTimer_ = new QTimer(this);
        launchTimer_->setSingleShot(true);
        connect(launchTimer_, &QTimer::timeout, this, [this] { ServeLaunches(); });
    }
    // Starting a timer that already runs restarts it, so a new request also cuts short a retry
    // wait of 200 ms that is under way.
    launchTimer_->start(0);
}

// Serves the queue in order of arrival. When the window is busy the front request stays where it
// is and the timer calls again, so nothing is lost or overtaken.
void MainWindow::ServeLaunches() {
    while (!pendingLaunches_.empty()) {
        // One request at a time, never inside another's questions or beside a dialog.
        if (servingLaunch_ || !AdditionOpen() || QApplication::activeModalWidget() != nullptr) {
            launchTimer_->start(kRetryMs);
            return;
        }
        // Taken off the queue before it is served: the dialogs of ServeLaunch run the event loop,
        // and ReceiveLaunch may add to the queue meanwhile.
        const ReceivedLaunch launch = std::move(pendingLaunches_.front());
        pendingLaunches_.pop_front();
        // A timer firing inside one of those dialogs enters ServeLaunches again; this flag makes
        // that inner call wait and return.
        servingLaunch_ = true;
        ServeLaunch(launch);
        servingLaunch_ = false;
    }
}

// One file that is not local refuses the whole request, its run included. A paste folder goes
// before paths, and the run comes last so that it takes the rows just added. A request with
// neither folder nor paths can still run the rows already in the list.
void MainWindow::ServeLaunch(const ReceivedLaunch& launch) {
    const LaunchRequest& request = launch.request;
    const bool sv = regional_.swedish;
    if (!launch.notLocal.empty()) {
        ShowError(*this, sv,
                  PickText(sv, "Bara filer på den här datorn kan läggas till; inget lades till:",
                           "Only files on this computer can be added; nothing was added:") +
                      QuotedList(launch.notLocal));
        return;
    }
    if (!request.pasteFolder.empty()) {
        PasteInto(request.pasteFolder);
    } else if (!request.paths.empty()) {
        AddChoices choices;
        choices.operation = OperationOf(request.operation);
        // An empty destination is left unset, not passed on as a folder with an empty name.
        if (!request.destination.empty()) choices.destination = request.destination;
        AddPaths(request.paths, choices);
    }
    // As if Run were pressed; a run going on has taken the rows already.
    if (request.run && !running_ && jobs_.Count() > 0) onRunClicked();
}

// showNormal is kept for a minimized window, because it would also undo a maximized one. The
// desktop may still refuse the focus that activateWindow asks for.
void MainWindow::BringToFront() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

// The target is the destination folder of a selected row, or a folder asked for when no row is
// selected. A cancelled chooser pastes nothing.
void MainWindow::onPasteTriggered() {
    if (!AdditionOpen()) return;
    const QModelIndex current = lvMain->selectionModel()->currentIndex();
    const auto selected = lvMain->selectionModel()->selectedRows();
    std::optional<std::string> folder;
    if (!selected.isEmpty()) {
        // The current row has the focus but need not be selected, as after Ctrl+click takes it out
        // of the selection; then the first selected row counts.
        const int row = current.isValid() && lvMain->selectionModel()->isRowSelected(current.row())
                            ? current.row()
                            : selected.front().row();
        // Trailing slashes are cut: "/data/in//" becomes "/data/in", while "/" alone stays, as the
        // loop stops at one character.
        folder = jobs_.Row(static_cast<std::size_t>(row)).DestinationFolder();
        while (folder->size() > 1 && folder->back() == '/') folder->pop_back();
    } else {
        folder = ChooseFolderFor(FolderPurpose::Destination,
                                 PickText(regional_.swedish, "Målmapp", "Destination Folder"));
    }
    if (folder && !folder->empty()) PasteInto(*folder);
}

// Reads every flavour first and lets FilesOnClipboard settle which files they name and whether
// they were cut. As in ServeLaunch, one file that is not local refuses them all.
void MainWindow::PasteInto(const std::string& folder) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The clipboard owns this object, so it is not deleted here. When it is null, files stays
    // empty and the user is told that there are none.
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    ClipboardFiles files;
    if (data != nullptr) {
        ClipboardFlavours flavours;
        flavours.gnomeCopiedFiles = Flavour(*data, "x-special/gnome-copied-files");
        flavours.uriList = Flavour(*data, "text/uri-list");
        flavours.kdeCutSelection = Flavour(*data, "application/x-kde-cutselection");
        flavours.plainText = Flavour(*data, "text/plain");
        files = FilesOnClipboard(flavours);
    }
    const bool sv = regional_.swedish;
    if (!files.notLocal.empty()) {
        ShowError(*this, sv,
                  PickText(sv, "Bara filer på den här datorn kan klistras in; inget klistrades in:",
                           "Only files on this computer can be pasted; nothing was pasted:") +
                      QuotedList(files.notLocal));
        return;
    }
    if (files.paths.empty()) {
        ShowInformation(
            *this, sv,
            PickText(sv, "Urklippet innehåller inga filer.", "The clipboard holds no files."));
        return;
    }
    // Counted before the addition, which may add nothing. With 3 rows before and 3 after, a cut
    // stays on the clipboard and can be pasted again; with 4 after, it is cleared.
    const std::size_t before = jobs_.Count();
    AddPaths(files.paths, AddChoices{files.cut ? Operation::Move : Operation::Copy, folder});
    // A cut is pasted once: the file managers empty the clipboard after moving its files.
    if (files.cut && jobs_.Count() > before) clipboard->clear(QClipboard::Clipboard);
}

}  // namespace sorvalen
