// The main window's menu, controls and their geometry on screen.
#include "shell/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTreeView>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/options.h"
#include "shell/elided_label.h"
#include "shell/frame_lines.h"
#include "shell/progress_image.h"
#include "shell/qt_bridge.h"
#include "shell/run_picture.h"
#include "shell/screen_fit.h"
#include "toolkit/language.h"

namespace sorvalen {

namespace {

// Builds the main window's menus and controls at fixed coordinates for a client area of 713 by 489
// pixels, and stretches that layout when the window grows. BuildControls creates the client first,
// as the other builders parent their controls to it, and ConnectControls last, as it links them
// together. After that ClientWidget passes its resize events to LayOutClient and its paint events
// to PaintClientLines. FitToScreen and RestoreWindowSize fit the window to the available space;
// once FitToScreen has put the client into scroller_, RestoreWindowSize leaves the window alone.
constexpr int kClientWidth = 713;
constexpr int kClientHeight = 489;

QLabel* MakeLabel(QWidget* parent, const char* name, QRect geometry, Qt::Alignment alignment) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setAlignment(alignment);
    // Plain text: file names and status texts are shown as they are, "&" and "<" included.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, QRect geometry) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    return button;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, QRect geometry) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(geometry);
    // Both boxes made here, cbOverwrite and cbCopyFileDate, start out ticked.
    box->setChecked(true);
    return box;
}

// Fills the one-pixel strip kept below a scroll area's viewport (see KeepBottomFrame) in the
// viewport's colour, before the frame is drawn over it.
void FillBottomFrameRoom(QAbstractScrollArea& area) {
    const QRect view = area.viewport()->geometry();
    QPainter painter(&area);
    // QRect::bottom() is the last row inside the rectangle: for a viewport 100 pixels high from y
    // = 20 it is 119, and the strip is row 120. That row lies outside the viewport, so the painter
    // works on the area itself.
    painter.fillRect(QRect(view.left(), view.bottom() + 1, view.width(), 1),
                     area.palette().color(QPalette::Base));
}

}  // namespace

// The client area: the controls' parent, painted in the window colour with the frame lines.
class MainWindow::ClientWidget : public QWidget {
  public:
    explicit ClientWidget(MainWindow& owner) : QWidget(&owner), owner_(owner) {}
    QSize sizeHint() const override { return QSize(kClientWidth, kClientHeight); }

  protected:
    // Qt holds back the resize event of a hidden widget until it is shown. BuildClientArea can
    // therefore size the client before the controls that LayOutClient moves exist, as long as the
    // window is built before it is shown.
    void resizeEvent(QResizeEvent*) override { owner_.LayOutClient(size()); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        owner_.PaintClientLines(painter);
    }

  private:
    MainWindow& owner_;
};

// The list view: as a Qt item view, but an empty list shows the keyboard focus too. Rows
// dragged within it are moved; files and folders dragged from elsewhere are the window's.
class MainWindow::JobListView : public QTreeView {
  public:
    JobListView(MainWindow& owner, QWidget* parent) : QTreeView(parent), owner_(owner) {}

    // See KeepBottomFrame.
    void SetBottomFrameRoom(bool room) {
        bottomRoom_ = room;
        // Called directly, so that the margin changes now and not at the next layout of the view.
        updateGeometries();
    }

  protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Paint && bottomRoom_) FillBottomFrameRoom(*this);
        return QTreeView::event(event);
    }
    // The columns share the viewport's width: the window's and a vertical scroll bar's changes.
    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::Resize) owner_.ShareListColumns(viewport()->width());
        return QTreeView::viewportEvent(event);
    }
    void updateGeometries() override {
        QTreeView::updateGeometries();
        const QMargins margins = viewportMargins();
        if (margins.bottom() != (bottomRoom_ ? 1 : 0)) {
            setViewportMargins(margins.left(), margins.top(), margins.right(), bottomRoom_ ? 1 : 0);
        }
    }
    void paintEvent(QPaintEvent* event) override {
        QTreeView::paintEvent(event);
        if (model() == nullptr || model()->rowCount() > 0 || !hasFocus()) return;
        QPainter painter(viewport());
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
        option.rect = viewport()->rect().adjusted(1, 1, -1, -1);
        option.backgroundColor = palette().color(QPalette::Base);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (OwnRows(event)) {
            QTreeView::dragEnterEvent(event);
        } else if (owner_.AcceptsDrop(event->mimeData())) {
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (OwnRows(event)) {
            QTreeView::dragMoveEvent(event);
        } else if (owner_.AcceptsDrop(event->mimeData())) {
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    }
    void dropEvent(QDropEvent* event) override {
        if (OwnRows(event)) {
            QTreeView::dropEvent(event);
        } else {
            owner_.dropEvent(event);
        }
    }
    void focusInEvent(QFocusEvent* event) override {
        QTreeView::focusInEvent(event);
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QTreeView::focusOutEvent(event);
        viewport()->update();
    }

  private:
    bool OwnRows(const QDropEvent* event) const {
        return event->mimeData() != nullptr &&
               event->mimeData()->hasFormat(JobModel::RowsMimeType());
    }

    MainWindow& owner_;
    bool bottomRoom_ = false;
};

// The skip log's memo, with room kept for its bottom frame line like the list's.
class MainWindow::SkipLogView : public QPlainTextEdit {
  public:
    using QPlainTextEdit::QPlainTextEdit;

    // See KeepBottomFrame.
    void SetBottomFrameRoom(bool room) {
        bottomRoom_ = room;
        // A plain text edit has no header that claims margins, so setting them once is enough
        // here, unlike in JobListView.
        setViewportMargins(0, 0, 0, room ? 1 : 0);
    }

  protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Paint && bottomRoom_) FillBottomFrameRoom(*this);
        return QPlainTextEdit::event(event);
    }

  private:
    bool bottomRoom_ = false;
};

void MainWindow::BuildMenu() {
    // Swedish texts first; ApplyLanguage switches them to English when asked to.
    mnuMainFile = menuBar()->addMenu(QStringLiteral("&Arkiv"));
    mnuMainFile->setObjectName(QStringLiteral("mnuMainFile"));
    // The list file commands come before Quit, which stays the menu's last item.
    const bool swedish = regional_.swedish;
    // The add commands of the buttons, with the keys the desktop's programs open files with.
    mnuMainFileAddFiles = mnuMainFile->addAction(
        QString::fromUtf8(PickText(swedish, "Lägg till &filer...", "Add &files...")));
    mnuMainFileAddFiles->setObjectName(QStringLiteral("mnuMainFileAddFiles"));
    mnuMainFileAddFiles->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(mnuMainFileAddFiles, &QAction::triggered, this, &MainWindow::onAddFilesClicked);
    mnuMainFileAddFolder = mnuMainFile->addAction(
        QString::fromUtf8(PickText(swedish, "Lägg till &mapp...", "Add f&older...")));
    mnuMainFileAddFolder->setObjectName(QStringLiteral("mnuMainFileAddFolder"));
    mnuMainFileAddFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    connect(mnuMainFileAddFolder, &QAction::triggered, this, &MainWindow::onAddFolderClicked);
    mnuMainFile->addSeparator();
    mnuMainFileOpenList = mnuMainFile->addAction(
        QString::fromUtf8(PickText(swedish, "Ö&ppna lista...", "Open &list...")));
    mnuMainFileOpenList->setObjectName(QStringLiteral("mnuMainFileOpenList"));
    // Ctrl+O adds files, as it opens files elsewhere; L for the list.
    mnuMainFileOpenList->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(mnuMainFileOpenList, &QAction::triggered, this, &MainWindow::onOpenListTriggered);
    mnuMainFileSaveList = mnuMainFile->addAction(
        QString::fromUtf8(PickText(swedish, "&Spara lista...", "&Save list...")));
    mnuMainFileSaveList->setObjectName(QStringLiteral("mnuMainFileSaveList"));
    mnuMainFileSaveList->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(mnuMainFileSaveList, &QAction::triggered, this, &MainWindow::onSaveListTriggered);
    // The hashes of the last verified run, in the format xxh128sum checks.
    mnuMainFileSaveChecksums = mnuMainFile->addAction(
        QString::fromUtf8(PickText(swedish, "Spara &kontrollsummor...", "Save &checksums...")));
    mnuMainFileSaveChecksums->setObjectName(QStringLiteral("mnuMainFileSaveChecksums"));
    mnuMainFileSaveChecksums->setEnabled(false);
    connect(mnuMainFileSaveChecksums, &QAction::triggered, this,
            &MainWindow::onSaveChecksumsTriggered);
    mnuMainFile->addSeparator();
    mnuMainFileQuit = mnuMainFile->addAction(QStringLiteral("&Avsluta"));
    mnuMainFileQuit->setObjectName(QStringLiteral("mnuMainFileQuit"));
    mnuMainFileQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(mnuMainFileQuit, &QAction::triggered, this, &MainWindow::onQuitTriggered);

    mnuMainOptions =
        menuBar()->addMenu(QString::fromUtf8(PickText(swedish, "A&lternativ", "&Options")));
    mnuMainOptions->setObjectName(QStringLiteral("mnuMainOptions"));
    mnuMainOptionsVerify = mnuMainOptions->addAction(
        QString::fromUtf8(PickText(swedish, "&Verifiera kopior", "&Verify copies")));
    mnuMainOptionsVerify->setObjectName(QStringLiteral("mnuMainOptionsVerify"));
    mnuMainOptionsVerify->setCheckable(true);
    mnuMainOptionsResume = mnuMainOptions->addAction(QString::fromUtf8(
        PickText(swedish, "Fortsätt av&brutna kopior", "Res&ume interrupted copies")));
    mnuMainOptionsResume->setObjectName(QStringLiteral("mnuMainOptionsResume"));
    mnuMainOptionsResume->setCheckable(true);
    mnuMainOptionsResume->setChecked(true);

    BuildRunMenu();

    mnuMainHelp = menuBar()->addMenu(QStringLiteral("&Hjälp"));
    mnuMainHelp->setObjectName(QStringLiteral("mnuMainHelp"));
    mnuMainHelpAbout = mnuMainHelp->addAction(QStringLiteral("&Om"));
    mnuMainHelpAbout->setObjectName(QStringLiteral("mnuMainHelpAbout"));
    mnuMainHelpAbout->setShortcut(QKeySequence(Qt::Key_F1));
    connect(mnuMainHelpAbout, &QAction::triggered, this, &MainWindow::onAboutTriggered);
}

void MainWindow::BuildControls() {
    // Created top to bottom: the order is also the order in which they stack.
    QWidget* client = BuildClientArea();
    BuildJobList(client);
    BuildListCommands(client);
    BuildProgressRows(client);
    BuildOptionBoxes(client);
    BuildSkipLog(client);
    BuildRunRow(client);
    ConnectControls();
}

QWidget* MainWindow::BuildClientArea() {
    auto* client = new ClientWidget(*this);
    ClientArea = client;
    client->setObjectName(QStringLiteral("ClientArea"));
    // The designed size is the least; the window may grow.
    client->setMinimumSize(kClientWidth, kClientHeight);
    client->resize(kClientWidth, kClientHeight);
    // The desktop's font, as the menus have it.
    client->setAutoFillBackground(true);
    QPalette clientPalette = client->palette();
    clientPalette.setColor(QPalette::Window, clientPalette.color(QPalette::Button));
    client->setPalette(clientPalette);
    setCentralWidget(client);
    return client;
}

void MainWindow::BuildJobList(QWidget* client) {
    lblWendlow = MakeLabel(client, "lblWendlow", QRect(24, 24, 0, 0), Qt::AlignLeft | Qt::AlignTop);
    lblWendlow->setText(QStringLiteral("Sorvalen:"));
    lblWendlow->adjustSize();

    lvMain = new JobListView(*this, client);
    lvMain->setObjectName(QStringLiteral("lvMain"));
    lvMain->setGeometry(24, 40, 665, 121);
    lvMain->setModel(model_.get());
    lvMain->setRootIsDecorated(false);
    lvMain->setItemsExpandable(false);
    lvMain->setUniformRowHeights(true);
    lvMain->setSortingEnabled(false);
    lvMain->setAllColumnsShowFocus(true);
    lvMain->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvMain->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A path keeps its beginning and its end (the folder names that tell rows apart); the
    // tooltip has the whole path.
    lvMain->setTextElideMode(Qt::ElideMiddle);
    lvMain->header()->setSectionsClickable(false);
    lvMain->header()->setSectionsMovable(false);
    // The reason column takes what room is left, so the list never scrolls sideways for it.
    lvMain->header()->setStretchLastSection(true);
    lvMain->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lvMain->header()->setMinimumSectionSize(24);
    lvMain->setColumnHidden(JobModel::kDoneMarkColumn, true);
    // The selection stays visible when the list loses the focus.
    QPalette listPalette = lvMain->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
        listPalette.setColor(QPalette::Inactive, role, listPalette.color(QPalette::Active, role));
    }
    lvMain->setPalette(listPalette);
    lvMain->installEventFilter(this);
    lvMain->setContextMenuPolicy(Qt::CustomContextMenu);
    BuildJobListMenu();
}

void MainWindow::ShareListColumns(int width) {
    // The operation column is as wide as its words; the others share the rest, the paths and
    // the name alike, the reason somewhat less.
    const QFontMetrics metrics = lvMain->fontMetrics();
    const int padding = 2 * lvMain->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 16;
    int operation = lvMain->header()->fontMetrics().horizontalAdvance(
        model_->headerData(3, Qt::Horizontal).toString());
    for (const char* word : {"Kopiera", "Flytta", "Copy", "Move"}) {
        operation = std::max(operation, metrics.horizontalAdvance(QString::fromLatin1(word)));
    }
    operation += padding;
    constexpr int kShares[] = {3, 3, 3, 0, 0, 2};  // by column; the operation's is its words
    constexpr int kTotal = 11;
    const int rest = std::max(0, width - operation);
    int used = operation;
    for (int column : {0, 1, 2}) {
        const int share = rest * kShares[column] / kTotal;
        lvMain->setColumnWidth(column, share);
        used += share;
    }
    lvMain->setColumnWidth(3, operation);
    // The reason takes what is left (the last section stretches), so the widths add up exactly.
    lvMain->setColumnWidth(JobModel::kReasonColumn, std::max(0, width - used));
}

void MainWindow::BuildJobListMenu() {
    actRemoveFromList = new QAction(
        QString::fromUtf8(PickText(regional_.swedish, "&Ta bort från listan", "&Remove from list")),
        this);
    actRemoveFromList->setObjectName(QStringLiteral("actRemoveFromList"));
    actRemoveFromList->setShortcut(QKeySequence(Qt::Key_Delete));
    actRemoveFromList->setShortcutContext(Qt::WidgetShortcut);
    actRemoveFromList->setShortcutVisibleInContextMenu(true);
    connect(actRemoveFromList, &QAction::triggered, this, [this] { RemoveSelectedRows(); });
    connect(lvMain, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        UpdateOrderCommands();
        QMenu menu(this);
        menu.addAction(actRemoveFromList);
        menu.addSeparator();
        menu.addActions({actMoveUp, actMoveDown, actMoveTop, actMoveBottom});
        menu.exec(lvMain->viewport()->mapToGlobal(at));
    });
}

void MainWindow::BuildListCommands(QWidget* client) {
    btnAddFiles = MakeButton(client, "btnAddFiles", QRect(24, 176, 97, 33));
    btnAddFiles->setText(QStringLiteral("+ &Fil(er)"));
    btnAddFolder = MakeButton(client, "btnAddFolder", QRect(128, 176, 97, 33));
    btnAddFolder->setText(QStringLiteral("+ &Mapp"));
    btnClearAll = MakeButton(client, "btnClearAll", QRect(232, 176, 97, 33));
    btnClearAll->setText(QStringLiteral("R&ensa allt"));

    lblBufferSize = MakeLabel(client, "lblBufferSize", QRect(480, 176, 97, 23),
                              Qt::AlignLeft | Qt::AlignVCenter);
    lblBufferSize->setText(QStringLiteral("&Buffertstorlek:"));

    cbBufferSize = new QComboBox(client);
    cbBufferSize->setObjectName(QStringLiteral("cbBufferSize"));
    cbBufferSize->setGeometry(592, 176, 97, 23);
    cbBufferSize->setEditable(false);
    cbBufferSize->setMaxVisibleItems(kBufferSizeCount);
    for (const BufferSizeEntry& entry : kBufferSizes) {
        cbBufferSize->addItem(QString::fromLatin1(entry.label));
    }
    cbBufferSize->setCurrentIndex(kDefaultBufferSizeIndex);
    lblBufferSize->setBuddy(cbBufferSize);
}

void MainWindow::BuildProgressRows(QWidget* client) {
    ImageProgressCurrent = new ProgressImage(client);
    ImageProgressCurrent->setObjectName(QStringLiteral("ImageProgressCurrent"));
    ImageProgressCurrent->setGeometry(25, 225, 662, 24);

    lblSpeed = MakeLabel(client, "lblSpeed", QRect(24, 264, 329, 25), Qt::AlignCenter);
    lblRemainingTime =
        MakeLabel(client, "lblRemainingTime", QRect(360, 264, 329, 25), Qt::AlignCenter);

    ImageProgressAll = new ProgressImage(client);
    ImageProgressAll->setObjectName(QStringLiteral("ImageProgressAll"));
    ImageProgressAll->setGeometry(25, 305, 662, 24);
}

void MainWindow::BuildOptionBoxes(QWidget* client) {
    cbOverwrite = MakeCheckBox(client, "cbOverwrite", QRect(24, 344, 329, 17));
    cbOverwrite->setText(QStringLiteral("&Skriv över redan existerande filer"));
    cbCopyFileDate = MakeCheckBox(client, "cbCopyFileDate", QRect(360, 344, 329, 17));
    cbCopyFileDate->setText(QStringLiteral("Kopiera fil&datum"));
}

void MainWindow::BuildSkipLog(QWidget* client) {
    txtSkipped = new SkipLogView(client);
    txtSkipped->setObjectName(QStringLiteral("txtSkipped"));
    txtSkipped->setGeometry(24, 376, 665, 41);
    txtSkipped->setReadOnly(true);
    txtSkipped->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txtSkipped->setFocusPolicy(Qt::StrongFocus);
    // Selectable and copyable from the keyboard, but nothing to type into: no caret.
    txtSkipped->setCursorWidth(0);
    txtSkipped->viewport()->installEventFilter(this);
    txtSkipped->setContextMenuPolicy(Qt::CustomContextMenu);
    BuildSkipLogMenu();
    txtSkipped->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtSkipped->setFont(LogFont());
    // Set apart from the list as the palette sets alternate rows apart, light or dark.
    QPalette logPalette = txtSkipped->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        logPalette.setColor(group, QPalette::Base,
                            logPalette.color(group, QPalette::AlternateBase));
    }
    txtSkipped->setPalette(logPalette);
}

void MainWindow::BuildSkipLogMenu() {
    actShowWholeLog =
        new QAction(QString::fromUtf8(PickText(regional_.swedish, "&Visa hela loggen...",
                                               "&Show the whole log...")),
                    this);
    actShowWholeLog->setObjectName(QStringLiteral("actShowWholeLog"));
    connect(actShowWholeLog, &QAction::triggered, this, [this] { ShowWholeLog(); });
    connect(txtSkipped, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = txtSkipped->createStandardContextMenu(at);
        menu->addSeparator();
        menu->addAction(actShowWholeLog);
        menu->exec(txtSkipped->viewport()->mapToGlobal(at));
        delete menu;
    });
}

void MainWindow::BuildRunRow(QWidget* client) {
    lblStatus =
        MakeLabel(client, "lblStatus", QRect(24, 432, 561, 25), Qt::AlignLeft | Qt::AlignVCenter);

    btnRun = MakeButton(client, "btnRun", QRect(592, 432, 97, 33));
    btnRun->setText(QStringLiteral("&Kör"));
    btnRun->setIcon(RunIcon());
    btnRun->setIconSize(QSize(16, 16));

    // Beside Run, over the end of the status line, only while a run's jobs are carried out.
    btnPause = MakeButton(client, "btnPause", QRect(488, 432, 97, 33));
    btnPause->setText(QStringLiteral("&Paus"));
    btnPause->setCheckable(true);
    btnPause->hide();
    btnSkipFile = MakeButton(client, "btnSkipFile", QRect(384, 432, 97, 33));
    btnSkipFile->setText(
        QString::fromUtf8(PickText(regional_.swedish, "Hoppa över f&il", "&Skip file")));
    btnSkipFile->setToolTip(QString::fromUtf8(PickText(
        regional_.swedish, "Hoppa över filen som kopieras nu", "Skip the file being copied now")));
    btnSkipFile->hide();

    lblJobPlaces = new ElidedLabel(client);
    lblJobPlaces->setObjectName(QStringLiteral("lblJobPlaces"));
    lblJobPlaces->setAlignment(Qt::AlignRight | Qt::AlignTop);
    PlaceJobPlaces();
}

void MainWindow::LayOutClient(QSize size) {
    // Extra room: the width goes to everything that spans the window, the height half to the
    // list and half to the skip log; at the designed size every control is where it was drawn.
    const int dx = std::max(0, size.width() - kClientWidth);
    const int dy = std::max(0, size.height() - kClientHeight);
    const int listDy = dy / 2;
    const int halfDx = dx / 2;
    lvMain->setGeometry(24, 40, 665 + dx, 121 + listDy);
    btnAddFiles->move(24, 176 + listDy);
    btnAddFolder->move(128, 176 + listDy);
    btnClearAll->move(232, 176 + listDy);
    lblBufferSize->move(480 + dx, 176 + listDy);
    cbBufferSize->move(592 + dx, 176 + listDy);
    const QRect current(25, 225 + listDy, 662 + dx, 24);
    const QRect all(25, 305 + listDy, 662 + dx, 24);
    const bool barsResized = ImageProgressCurrent->geometry().size() != current.size();
    ImageProgressCurrent->setGeometry(current);
    ImageProgressAll->setGeometry(all);
    if (barsResized) {
        ImageProgressCurrent->Rerender();
        ImageProgressAll->Rerender();
    }
    lblSpeed->setGeometry(24, 264 + listDy, 329 + halfDx, 25);
    lblRemainingTime->setGeometry(360 + halfDx, 264 + listDy, 329 + dx - halfDx, 25);
    cbOverwrite->setGeometry(24, 344 + listDy, 329 + halfDx, 17);
    cbCopyFileDate->setGeometry(360 + halfDx, 344 + listDy, 329 + dx - halfDx, 17);
    txtSkipped->setGeometry(24, 376 + listDy, 665 + dx, 41 + dy - listDy);
    // Pause and Skip file take the end of the status line while they show.
    const int statusWidth = 561 + dx - (btnPause->isHidden() ? 0 : 208);
    lblStatus->setGeometry(24, 432 + dy, statusWidth, 25);
    btnPause->move(488 + dx, 432 + dy);
    btnSkipFile->move(384 + dx, 432 + dy);
    PlaceJobPlaces();
    btnRun->move(592 + dx, 432 + dy);
    ClientArea->update();
}

void MainWindow::ConnectControls() {
    QWidget* tabOrder[] = {lvMain,       btnAddFiles, btnAddFolder,   btnClearAll,
                           cbBufferSize, cbOverwrite, cbCopyFileDate, btnSkipFile,
                           btnPause,     btnRun,      txtSkipped};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }

    // Enter on a focused button clicks it, as Space does.
    for (QPushButton* button :
         {btnAddFiles, btnAddFolder, btnClearAll, btnRun, btnPause, btnSkipFile}) {
        button->installEventFilter(this);
    }

    connect(btnAddFiles, &QPushButton::clicked, this, &MainWindow::onAddFilesClicked);
    connect(btnAddFolder, &QPushButton::clicked, this, &MainWindow::onAddFolderClicked);
    connect(btnClearAll, &QPushButton::clicked, this, &MainWindow::onClearAllClicked);
    // During a run the button is Stop.
    connect(btnRun, &QPushButton::clicked, this, [this] {
        if (executing_) {
            StopRun();
        } else {
            onRunClicked();
        }
    });
    connect(btnPause, &QPushButton::clicked, this, &MainWindow::onPauseClicked);
    connect(btnSkipFile, &QPushButton::clicked, this, &MainWindow::SkipCurrentFile);
}

// Reads the bars' geometry at each painting, so the lines follow wherever LayOutClient has put
// them.
void MainWindow::PaintClientLines(QPainter& painter) {
    PaintMainWindowLines(painter, ClientArea->size(), WindowColor(*ClientArea),
                         ImageProgressCurrent->geometry(), ImageProgressAll->geometry(),
                         HasSwitch("/LINES", false));
}

void MainWindow::KeepBottomFrame(qreal devicePixelRatio) {
    // At a fractional scale (150 %) the viewport of an odd-height box is rounded down over the
    // box's bottom frame line, which then vanishes; one pixel less viewport keeps the line.
    const bool fractional = devicePixelRatio != std::floor(devicePixelRatio);
    // The casts hold because BuildJobList and BuildSkipLog create exactly these types, so this may
    // be called only after BuildControls. A ratio of 1.5 has a floor of 1 and asks for the extra
    // pixel; 1.0 and 2.0 equal their floor and take it away again.
    static_cast<JobListView*>(lvMain)->SetBottomFrameRoom(fractional);
    static_cast<SkipLogView*>(txtSkipped)->SetBottomFrameRoom(fractional);
}

// With no valid saved size the window keeps the size it has. Once FitToScreen has fixed a
// scrolling window's size, a saved one no longer applies, which is why it must have had its turn
// before this call.
void MainWindow::RestoreWindowSize(const QRect& available) {
    if (scroller_ != nullptr) return;
    if (savedSize_.isValid()) {
        QSize decoration = frameGeometry().size() - geometry().size();
        if (decoration.isEmpty()) {
            decoration = QSize(0, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this));
        }
        // The screen limit is applied last and so wins over the minimum. A saved 1600 by 900 with
        // 1366 by 768 available and a decoration of 0 by 30 gives 1366 by 738.
        const QSize wanted =
            savedSize_.expandedTo(minimumSizeHint()).boundedTo(available.size() - decoration);
        if (wanted != size()) {
            resize(wanted);
            move(PlaceOnScreen(available, wanted + decoration));
        }
    }
    // Done last, so that the size set above is the one the window returns to when it is no longer
    // maximized. The other state flags are kept.
    if (savedMaximized_) setWindowState(windowState() | Qt::WindowMaximized);
}

// May be called again, for instance with another available area, but the change to a scrolling
// window goes one way: with scroller_ in place, later calls only work out a new size and position.
void MainWindow::FitToScreen(const QRect& available) {
    // Recorded only while the client is not in a scroller. Afterwards size() is the reduced size,
    // and measuring from that would lose the designed one.
    if (scroller_ == nullptr) designedSize_ = size();
    // Before the window manager has framed the window its frame is unknown; a title bar's
    // height is allowed for then, so that the bottom row of controls is not cut off.
    QSize decoration = frameGeometry().size() - geometry().size();
    if (decoration.isEmpty()) {
        decoration = QSize(0, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this));
    }
    if (scroller_ == nullptr && FitsOnScreen(available, designedSize_ + decoration)) {
        move(PlaceOnScreen(available, designedSize_ + decoration));
        return;
    }
    if (scroller_ == nullptr) {
        // Under a stricter constraint the layout would set the window's size limits from its
        // contents and could override the fixed size set below.
        layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
        // Takes the client out without deleting it; a plain setCentralWidget would delete the old
        // central widget, and all the controls with it. The scroll area then becomes its owner.
        QWidget* client = takeCentralWidget();
        scroller_ = new QScrollArea(this);
        scroller_->setObjectName(QStringLiteral("ClientScroller"));
        scroller_->setFrameShape(QFrame::NoFrame);
        // The client keeps its size and the place of every control; the area scrolls.
        scroller_->setWidgetResizable(false);
        scroller_->setWidget(client);
        setCentralWidget(scroller_);
    }
    const QSize room = available.size() - decoration;
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller_);
    QSize wanted = designedSize_;
    // A scroll bar in one direction takes room from the other, so the window is widened for a
    // vertical bar before the width is checked. With a design of 713 by 520, a bar of 16 and room
    // for 1000 by 480, the width becomes 729 and the window 729 by 480. With room for only 720,
    // the 729 no longer fits either, so a horizontal bar is allowed for too and the window becomes
    // 720 by 480.
    if (wanted.height() > room.height()) wanted.rwidth() += bar;
    if (wanted.width() > room.width()) wanted.rheight() += bar;
    setFixedSize(wanted.boundedTo(room));
    // Uses size() after setFixedSize, so the position is worked out from the reduced window and
    // not from the designed one.
    move(PlaceOnScreen(available, size() + decoration));
}

}  // namespace sorvalen
