#include "shell/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/options.h"
#include "joblist/add_jobs.h"
#include "joblist/edit_jobs.h"
#include "joblist/list_file.h"
#include "joblist/shared_destinations.h"
#include "joblist/summary.h"
#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/mounts.h"
#include "presentation/numbers.h"
#include "shell/desktop_signals.h"
#include "shell/frame_lines.h"
#include "shell/keep_awake.h"
#include "shell/progress_image.h"
#include "shell/qt_bridge.h"
#include "shell/run_picture.h"
#include "shell/screen_fit.h"
#include "shell/shell_dialogs.h"
#include "shell/skip_log_window.h"
#include "shell/window_run.h"
#include "toolkit/dialogs.h"
#include "toolkit/ini_file.h"
#include "toolkit/language.h"
#include "toolkit/settings_location.h"
#include "toolkit/strings.h"
#include "toolkit/textfile.h"

namespace sorvalen {

namespace {

constexpr int kClientWidth = 713;
constexpr int kClientHeight = 489;
constexpr const char* kSection = "Main";

std::string& TitleStorage() {
    static std::string title = std::string("Sorvalen ") + SORVALEN_VERSION;
    return title;
}

// Sets the flag for the lifetime of one command, so that a command started from a message pump
// of another does nothing.
class CommandScope {
  public:
    explicit CommandScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~CommandScope() { flag_ = false; }
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

  private:
    bool& flag_;
};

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
    box->setChecked(true);
    return box;
}

// Fills the one-pixel strip kept below a scroll area's viewport (see KeepBottomFrame) in the
// viewport's colour, before the frame is drawn over it.
void FillBottomFrameRoom(QAbstractScrollArea& area) {
    const QRect view = area.viewport()->geometry();
    QPainter painter(&area);
    painter.fillRect(QRect(view.left(), view.bottom() + 1, view.width(), 1),
                     area.palette().color(QPalette::Base));
}

}  // namespace

std::string UnreadableFoldersMessage(const Regional& regional,
                                     const std::vector<std::string>& folders) {
    const bool sv = regional.swedish;
    const auto quoted = [](const std::string& folder) {
        return "\"" + EscapeControlBytes(folder) + "\"";
    };
    if (folders.size() == 1) {
        return std::string(PickText(sv, "Kunde inte läsa mappen ", "Could not read the folder ")) +
               quoted(folders[0]) +
               PickText(sv, "; dess filer finns inte i listan.",
                        "; its files are not in the list.");
    }
    std::string message = PickText(sv,
                                   "Kunde inte läsa dessa mappar; deras filer finns inte i "
                                   "listan:",
                                   "Could not read these folders; their files are not in the "
                                   "list:");
    message += "\n";
    const std::size_t shown = std::min(folders.size(), kUnreadableFoldersShown);
    for (std::size_t i = 0; i < shown; ++i) message += "\n" + quoted(folders[i]);
    if (shown < folders.size()) {
        const std::string more =
            FormatInteger(regional.separators, static_cast<std::int64_t>(folders.size() - shown));
        message += "\n" + std::string(PickText(sv, "... och ", "... and ")) + more +
                   PickText(sv, " till.", " more.");
    }
    return message;
}

const std::string& ApplicationTitle() {
    return TitleStorage();
}

void SetApplicationTitle(const std::string& title) {
    TitleStorage() = title;
}

// The client area: the controls' parent, painted in the window colour with the frame lines.
class TfrmMain::ClientWidget : public QWidget {
  public:
    explicit ClientWidget(TfrmMain& owner) : QWidget(&owner), owner_(owner) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        owner_.FormPaint(painter);
    }

  private:
    TfrmMain& owner_;
};

// The list view: as a Qt item view, but an empty list shows the keyboard focus too.
class TfrmMain::JobListView : public QTreeView {
  public:
    using QTreeView::QTreeView;

    // See KeepBottomFrame.
    void SetBottomFrameRoom(bool room) {
        bottomRoom_ = room;
        updateGeometries();
    }

  protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Paint && bottomRoom_) FillBottomFrameRoom(*this);
        return QTreeView::event(event);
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
    void focusInEvent(QFocusEvent* event) override {
        QTreeView::focusInEvent(event);
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QTreeView::focusOutEvent(event);
        viewport()->update();
    }

  private:
    bool bottomRoom_ = false;
};

// The skip log's memo, with room kept for its bottom frame line like the list's.
class TfrmMain::SkipLogView : public QPlainTextEdit {
  public:
    using QPlainTextEdit::QPlainTextEdit;

    // See KeepBottomFrame.
    void SetBottomFrameRoom(bool room) {
        bottomRoom_ = room;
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

// What "+ Mapp" asks of the window between its steps.
class TfrmMain::AddFolderAdapter : public AddFolderUi {
  public:
    explicit AddFolderAdapter(TfrmMain& owner) : owner_(owner) {}
    void NotifyMoveDisabled(const std::string& message) override {
        ShowInformation(owner_, owner_.regional_.swedish, message);
    }
    std::optional<Operation> ChooseOperation(bool moveEnabled) override {
        return owner_.AskOperation(moveEnabled);
    }
    void SetStatus(const std::string& text) override { owner_.SetStatus(text); }
    void PumpMessages() override { owner_.PumpMessages(); }
    void UpdateJobSummary() override { owner_.UpdateJobSummary(); }
    // The list is incomplete: one box says which folders are missing from it before the user
    // runs it.
    void NotifyUnreadableFolders(const std::vector<std::string>& folders) override {
        ShowError(owner_, owner_.regional_.swedish,
                  UnreadableFoldersMessage(owner_.regional_, folders));
    }

  private:
    TfrmMain& owner_;
};

TfrmMain::TfrmMain(MainWindowServices services, QWidget* parent)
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
    // Fixed border: close and minimise, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(RunIcon());
    model_ = std::make_unique<JobModel>(jobs_, regional_.swedish);
    BuildMenu();
    BuildControls();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Files and folders dropped from a file manager are added as the add commands add them.
    setAcceptDrops(true);
    FormCreate();
}

TfrmMain::~TfrmMain() {
    // A run still under way stops after its current block; its waiting moves are finished.
    terminating_ = true;
    run_.reset();
    FormDestroy();
    lvMain->setModel(nullptr);
    if (busyCursor_) QApplication::restoreOverrideCursor();
}

void TfrmMain::BuildMenu() {
    // Texts of the window's definition; FormCreate switches them to English when asked to.
    mnuMainFile = menuBar()->addMenu(QStringLiteral("Arkiv"));
    mnuMainFile->setObjectName(QStringLiteral("mnuMainFile"));
    // The list file commands come before Quit, which stays the menu's last item.
    const bool swedish = regional_.swedish;
    mnuMainFileOpenList = mnuMainFile->addAction(
        QString::fromUtf8(PickText(swedish, "Öppna lista...", "Open list...")));
    mnuMainFileOpenList->setObjectName(QStringLiteral("mnuMainFileOpenList"));
    mnuMainFileOpenList->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(mnuMainFileOpenList, &QAction::triggered, this, &TfrmMain::mnuMainFileOpenListClick);
    mnuMainFileSaveList = mnuMainFile->addAction(
        QString::fromUtf8(PickText(swedish, "Spara lista...", "Save list...")));
    mnuMainFileSaveList->setObjectName(QStringLiteral("mnuMainFileSaveList"));
    mnuMainFileSaveList->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(mnuMainFileSaveList, &QAction::triggered, this, &TfrmMain::mnuMainFileSaveListClick);
    mnuMainFile->addSeparator();
    mnuMainFileQuit = mnuMainFile->addAction(QStringLiteral("Avsluta"));
    mnuMainFileQuit->setObjectName(QStringLiteral("mnuMainFileQuit"));
    mnuMainFileQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(mnuMainFileQuit, &QAction::triggered, this, &TfrmMain::mnuMainFileQuitClick);

    mnuMainHelp = menuBar()->addMenu(QStringLiteral("Hjälp"));
    mnuMainHelp->setObjectName(QStringLiteral("mnuMainHelp"));
    mnuMainHelpAbout = mnuMainHelp->addAction(QStringLiteral("Om"));
    mnuMainHelpAbout->setObjectName(QStringLiteral("mnuMainHelpAbout"));
    mnuMainHelpAbout->setShortcut(QKeySequence(Qt::Key_F1));
    connect(mnuMainHelpAbout, &QAction::triggered, this, &TfrmMain::mnuMainHelpAboutClick);
}

void TfrmMain::BuildControls() {
    auto* client = new ClientWidget(*this);
    ClientArea = client;
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(kClientWidth, kClientHeight);
    client->setFont(SansFont(12));
    client->setAutoFillBackground(true);
    QPalette clientPalette = client->palette();
    clientPalette.setColor(QPalette::Window, clientPalette.color(QPalette::Button));
    client->setPalette(clientPalette);
    setCentralWidget(client);

    lblWendlow = MakeLabel(client, "lblWendlow", QRect(24, 24, 0, 0), Qt::AlignLeft | Qt::AlignTop);
    lblWendlow->setText(QStringLiteral("Sorvalen:"));
    lblWendlow->adjustSize();

    lvMain = new JobListView(client);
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
    lvMain->setTextElideMode(Qt::ElideRight);
    lvMain->header()->setSectionsClickable(false);
    lvMain->header()->setSectionsMovable(false);
    lvMain->header()->setStretchLastSection(false);
    lvMain->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int column = 0; column < JobModel::kColumnCount; ++column) {
        lvMain->setColumnWidth(column, JobModel::ColumnWidth(column));
    }
    lvMain->setColumnHidden(JobModel::kDoneMarkColumn, true);
    // The selection stays visible when the list loses the focus.
    QPalette listPalette = lvMain->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
        listPalette.setColor(QPalette::Inactive, role, listPalette.color(QPalette::Active, role));
    }
    lvMain->setPalette(listPalette);
    lvMain->installEventFilter(this);
    lvMain->setContextMenuPolicy(Qt::CustomContextMenu);
    actRemoveFromList = new QAction(
        QString::fromUtf8(PickText(regional_.swedish, "Ta bort från listan", "Remove from list")),
        this);
    actRemoveFromList->setObjectName(QStringLiteral("actRemoveFromList"));
    actRemoveFromList->setShortcut(QKeySequence(Qt::Key_Delete));
    actRemoveFromList->setShortcutContext(Qt::WidgetShortcut);
    actRemoveFromList->setShortcutVisibleInContextMenu(true);
    connect(actRemoveFromList, &QAction::triggered, this, [this] { RemoveSelectedRows(); });
    connect(lvMain, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        actRemoveFromList->setEnabled(!running_ && !commandActive_ &&
                                      lvMain->selectionModel()->hasSelection());
        QMenu menu(this);
        menu.addAction(actRemoveFromList);
        menu.exec(lvMain->viewport()->mapToGlobal(at));
    });

    btnAddFiles = MakeButton(client, "btnAddFiles", QRect(24, 176, 97, 33));
    btnAddFiles->setText(QStringLiteral("+ Fil(er)"));
    btnAddFolder = MakeButton(client, "btnAddFolder", QRect(128, 176, 97, 33));
    btnAddFolder->setText(QStringLiteral("+ Mapp"));
    btnClearAll = MakeButton(client, "btnClearAll", QRect(232, 176, 97, 33));
    btnClearAll->setText(QStringLiteral("Rensa allt"));

    lblBufferSize = MakeLabel(client, "lblBufferSize", QRect(480, 176, 97, 23),
                              Qt::AlignLeft | Qt::AlignVCenter);
    lblBufferSize->setText(QStringLiteral("Buffertstorlek:"));

    cbBufferSize = new QComboBox(client);
    cbBufferSize->setObjectName(QStringLiteral("cbBufferSize"));
    cbBufferSize->setGeometry(592, 176, 97, 23);
    cbBufferSize->setEditable(false);
    cbBufferSize->setFont(FixedFont(13));
    cbBufferSize->setMaxVisibleItems(kBufferSizeCount);
    for (const BufferSizeEntry& entry : kBufferSizes) {
        cbBufferSize->addItem(QString::fromLatin1(entry.label));
    }
    cbBufferSize->setCurrentIndex(kDefaultBufferSizeIndex);

    ImageProgressCurrent = new ProgressImage(client);
    ImageProgressCurrent->setObjectName(QStringLiteral("ImageProgressCurrent"));
    ImageProgressCurrent->setGeometry(25, 225, 662, 24);

    lblSpeed = MakeLabel(client, "lblSpeed", QRect(24, 264, 329, 25), Qt::AlignCenter);
    lblSpeed->setFont(FixedFont(13));
    lblRemainingTime =
        MakeLabel(client, "lblRemainingTime", QRect(360, 264, 329, 25), Qt::AlignCenter);
    lblRemainingTime->setFont(FixedFont(13));

    ImageProgressAll = new ProgressImage(client);
    ImageProgressAll->setObjectName(QStringLiteral("ImageProgressAll"));
    ImageProgressAll->setGeometry(25, 305, 662, 24);

    cbOverwrite = MakeCheckBox(client, "cbOverwrite", QRect(24, 344, 329, 17));
    cbOverwrite->setText(QStringLiteral("Skriv över redan existerande filer"));
    cbCopyFileDate = MakeCheckBox(client, "cbCopyFileDate", QRect(360, 344, 329, 17));
    cbCopyFileDate->setText(QStringLiteral("Kopiera fildatum"));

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
    actShowWholeLog =
        new QAction(QString::fromUtf8(PickText(regional_.swedish, "Visa hela loggen...",
                                               "Show the whole log...")),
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
    txtSkipped->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtSkipped->setFont(FixedFont(13));
    QPalette logPalette = txtSkipped->palette();
    logPalette.setColor(QPalette::Base, QColor(220, 220, 220));
    txtSkipped->setPalette(logPalette);

    lblStatus =
        MakeLabel(client, "lblStatus", QRect(24, 432, 561, 25), Qt::AlignLeft | Qt::AlignVCenter);
    lblStatus->setFont(FixedFont(13));

    btnRun = MakeButton(client, "btnRun", QRect(592, 432, 97, 33));
    btnRun->setText(QStringLiteral("Kör"));
    btnRun->setIcon(RunIcon());
    btnRun->setIconSize(QSize(16, 16));

    QWidget* tabOrder[] = {lvMain,      btnAddFiles,    btnAddFolder, btnClearAll, cbBufferSize,
                           cbOverwrite, cbCopyFileDate, btnRun,       txtSkipped};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }

    // Enter on a focused button clicks it, as Space does.
    for (QPushButton* button : {btnAddFiles, btnAddFolder, btnClearAll, btnRun}) {
        button->installEventFilter(this);
    }

    connect(btnAddFiles, &QPushButton::clicked, this, &TfrmMain::btnAddFilesClick);
    connect(btnAddFolder, &QPushButton::clicked, this, &TfrmMain::btnAddFolderClick);
    connect(btnClearAll, &QPushButton::clicked, this, &TfrmMain::btnClearAllClick);
    connect(btnRun, &QPushButton::clicked, this, &TfrmMain::btnRunClick);
}

void TfrmMain::FormCreate() {
    setWindowTitle(ToQString(std::string("Sorvalen ") + SORVALEN_VERSION));
    openDialogTitle_ = "Välj en eller flera fil(er)";
    if (!regional_.swedish) {
        SetApplicationTitle(std::string("VM-Wendlow ") + SORVALEN_VERSION);
        setWindowTitle(ToQString(ApplicationTitle()));
        mnuMainFile->setTitle(QStringLiteral("File"));
        mnuMainFileQuit->setText(QStringLiteral("Quit"));
        mnuMainHelp->setTitle(QStringLiteral("Help"));
        mnuMainHelpAbout->setText(QStringLiteral("About"));
        lblWendlow->setText(QStringLiteral("Wendlow:"));
        lblWendlow->adjustSize();
        model_->SetColumnCaptions({QStringLiteral("File Name"), QStringLiteral("Source Folder"),
                                   QStringLiteral("Destination Folder"),
                                   QStringLiteral("Copy / Move")});
        btnAddFiles->setText(QStringLiteral("+ File(s)"));
        btnAddFolder->setText(QStringLiteral("+ Folder"));
        btnClearAll->setText(QStringLiteral("Clear all"));
        lblBufferSize->setText(QStringLiteral("Buffer Size:"));
        btnRun->setText(QStringLiteral("Run"));
        cbOverwrite->setText(QStringLiteral("Overwrite already existing files"));
        cbCopyFileDate->setText(QStringLiteral("Copy file date"));
        openDialogTitle_ = "Choose one or more file(s)";
    }

    if (!HasSwitch("/ALLOWSLEEP", false)) keepAwake_->On();

    PaintProgressCurrent();
    PaintProgressAll();

    if (!settingsReadFile_.empty()) {
        const std::int32_t bufferSize =
            ReadIniInteger(kSection, "BufferSize", cbBufferSize->currentIndex(), settingsReadFile_);
        // A stored index outside the list leaves the list without a selection; the run then
        // uses the default buffer size.
        cbBufferSize->setCurrentIndex(bufferSize >= 0 && bufferSize < kBufferSizeCount ? bufferSize
                                                                                       : -1);
        cbOverwrite->setChecked(
            ReadIniBool(kSection, "Overwrite", cbOverwrite->isChecked(), settingsReadFile_));
        cbCopyFileDate->setChecked(
            ReadIniBool(kSection, "CopyFileDate", cbCopyFileDate->isChecked(), settingsReadFile_));
    }

    UpdateJobSummary();
}

void TfrmMain::FormDestroy() {
    // The user's configuration folder may not exist yet; any other folder is the user's choice.
    if (!settingsFile_.empty() && (!createSettingsFolder_ || CreateSettingsFolder(settingsFile_))) {
        WriteIniInteger(kSection, "BufferSize", cbBufferSize->currentIndex(), settingsFile_);
        WriteIniBool(kSection, "Overwrite", cbOverwrite->isChecked(), settingsFile_);
        WriteIniBool(kSection, "CopyFileDate", cbCopyFileDate->isChecked(), settingsFile_);
    }
    if (!HasSwitch("/ALLOWSLEEP", false)) keepAwake_->Off();
}

void TfrmMain::FormPaint(QPainter& painter) {
    PaintMainWindowLines(painter, ClientArea->size(), WindowColor(*ClientArea),
                         ImageProgressCurrent->geometry(), ImageProgressAll->geometry(),
                         HasSwitch("/LINES", false));
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    KeepBottomFrame(devicePixelRatioF());
    if (centred_) return;
    centred_ = true;
    if (const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen()) {
        FitToScreen(where->availableGeometry());
    }
}

void TfrmMain::KeepBottomFrame(qreal devicePixelRatio) {
    // At a fractional scale (150 %) the viewport of an odd-height box is rounded down over the
    // box's bottom frame line, which then vanishes; one pixel less viewport keeps the line.
    const bool fractional = devicePixelRatio != std::floor(devicePixelRatio);
    static_cast<JobListView*>(lvMain)->SetBottomFrameRoom(fractional);
    static_cast<SkipLogView*>(txtSkipped)->SetBottomFrameRoom(fractional);
}

void TfrmMain::FitToScreen(const QRect& available) {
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
        layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
        QWidget* client = takeCentralWidget();
        scroller_ = new QScrollArea(this);
        scroller_->setObjectName(QStringLiteral("ClientScroller"));
        scroller_->setFrameShape(QFrame::NoFrame);
        // The client keeps its designed size and place of every control; the area scrolls.
        scroller_->setWidgetResizable(false);
        scroller_->setWidget(client);
        setCentralWidget(scroller_);
    }
    const QSize room = available.size() - decoration;
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller_);
    QSize wanted = designedSize_;
    if (wanted.height() > room.height()) wanted.rwidth() += bar;
    if (wanted.width() > room.width()) wanted.rheight() += bar;
    setFixedSize(wanted.boundedTo(room));
    move(PlaceOnScreen(available, size() + decoration));
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    if (running_ || commandActive_ || data == nullptr || !data->hasUrls()) return;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
    }
}

void TfrmMain::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (running_ || commandActive_ || data == nullptr) return;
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

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const Qt::KeyboardModifiers others = key->modifiers() & ~Qt::KeypadModifier;
        if (auto* button = qobject_cast<QPushButton*>(watched);
            button != nullptr && enter && others == Qt::NoModifier) {
            if (button->isEnabled()) button->click();
            return true;
        }
        if (watched == lvMain && key->matches(QKeySequence::Delete)) {
            RemoveSelectedRows();
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonDblClick && watched == txtSkipped->viewport()) {
        ShowWholeLog();
        return true;
    }
    if (event->type() == QEvent::ToolTip && watched == txtSkipped->viewport()) {
        // The failed call behind a skip line, for those who want to know more.
        const auto* help = static_cast<QHelpEvent*>(event);
        const int line = txtSkipped->cursorForPosition(help->pos()).blockNumber();
        const std::string detail = SkipLineDetail(line);
        if (detail.empty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), ToQString(detail), txtSkipped->viewport());
        }
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // The program is ending: a run stops after its current block. The window itself stays
    // alive until the jobs' thread has ended.
    terminating_ = true;
    event->accept();
}

std::optional<Operation> TfrmMain::AskOperation(bool moveEnabled) {
    const int result = dialogs_->CopyOrMove(moveEnabled);
    if (result == 255) return Operation::Copy;
    if (result == 240 && moveEnabled) return Operation::Move;
    return std::nullopt;
}

void TfrmMain::btnAddFilesClick() {
    if (commandActive_) return;
    CommandScope scope(commandActive_);
    const auto files = dialogs_->OpenFiles(this, openDialogTitle_);
    if (!files || files->empty()) return;
    const auto destination =
        dialogs_->ChooseFolder(this, PickText(regional_.swedish, "Målmapp", "Destination Folder"));
    if (!destination || destination->empty()) return;
    const auto operation = AskOperation(true);
    if (!operation) return;
    const std::size_t first = jobs_.Count();
    AppendFileJobs(jobs_, *files, *destination, *operation);
    UpdateJobSummary();
    WarnOfSharedDestinations(first);
}

void TfrmMain::btnAddFolderClick() {
    if (commandActive_) return;
    CommandScope scope(commandActive_);
    const auto source =
        dialogs_->ChooseFolder(this, PickText(regional_.swedish, "Källmapp", "Source Folder"));
    if (!source || source->empty()) return;
    const auto destination =
        dialogs_->ChooseFolder(this, PickText(regional_.swedish, "Målmapp", "Destination Folder"));
    if (!destination || destination->empty()) return;
    AddFolderAdapter ui(*this);
    const std::size_t first = jobs_.Count();
    AddFolder(jobs_, ui, *source, *destination, SystemFileSystem(), AddFolderOptions{regional_});
    WarnOfSharedDestinations(first);
}

void TfrmMain::btnClearAllClick() {
    if (commandActive_) return;
    CommandScope scope(commandActive_);
    if (jobs_.Count() == 0) return;
    if (!AskOkCancel(*this, regional_.swedish,
                     PickText(regional_.swedish, "Rensa allt?", "Clear all?")))
        return;
    jobs_.Clear();
    jobs_.MoveSourceFolders().clear();
    UpdateJobSummary();
}

void TfrmMain::btnRunClick() {
    if (commandActive_) return;
    // Held until the run ends: no other command starts meanwhile.
    commandActive_ = true;
    running_ = true;
    SetListCommandsEnabled(false);
    RunOptions options;
    options.bufferSizeIndex = cbBufferSize->currentIndex();
    options.overwrite = cbOverwrite->isChecked();
    options.copyFileDate = cbCopyFileDate->isChecked();
    options.jobs = runJobs_;
    run_ = std::make_unique<WindowRun>(*this, *this, jobs_, options, *fs_, regional_, terminating_);
    if (const std::optional<RunOutcome> outcome = run_->Prepare()) {
        EndRun(*outcome);
        return;
    }
    if (!HasSwitch("/ALLOWSLEEP", false)) runKeepsAwake_ = keepAwake_->RunOn();
    run_->Start([this] {
        QMetaObject::invokeMethod(
            this, [this] { FinishRun(); }, Qt::QueuedConnection);
    });
}

void TfrmMain::FinishRun() {
    if (!run_) return;
    EndRun(run_->Complete());
}

void TfrmMain::EndRun(RunOutcome outcome) {
    lastRunOutcome_ = outcome;
    const std::int64_t elapsedMs = run_->ElapsedMs();
    run_.reset();
    if (runKeepsAwake_) keepAwake_->RunOff();
    runKeepsAwake_ = false;
    running_ = false;
    commandActive_ = false;
    SetListCommandsEnabled(true);
    AnnounceRunEnd(outcome, elapsedMs);
}

void TfrmMain::SetListCommandsEnabled(bool enabled) {
    mnuMainFileOpenList->setEnabled(enabled);
    mnuMainFileSaveList->setEnabled(enabled);
    actRemoveFromList->setEnabled(enabled);
}

void TfrmMain::AnnounceRunEnd(RunOutcome outcome, std::int64_t elapsedMs) {
    if (taskbarPercent_ >= 0) {
        desktop_->TaskbarProgress(0.0, false);
        taskbarPercent_ = -1;
    }
    if (outcome != RunOutcome::Completed && outcome != RunOutcome::Skipped) return;
    if (elapsedMs < notifyAfterMs_ || isActiveWindow()) return;
    const bool swedish = regional_.swedish;
    std::string body = PickText(swedish, "Klar! OK.", "Done! OK.");
    if (outcome == RunOutcome::Skipped) {
        const std::string count = std::to_string(skipLines_);
        if (swedish) {
            body = count + (skipLines_ == 1 ? " fil hoppades över." : " filer hoppades över.");
        } else {
            body = count + (skipLines_ == 1 ? " file was skipped." : " files were skipped.");
        }
    }
    desktop_->Notify(ApplicationTitle(), body);
}

std::size_t TfrmMain::RemoveSelectedRows() {
    if (running_ || commandActive_) return 0;
    std::vector<std::size_t> rows;
    for (const QModelIndex& index : lvMain->selectionModel()->selectedRows()) {
        rows.push_back(static_cast<std::size_t>(index.row()));
    }
    if (rows.empty()) return 0;
    const std::size_t removed = RemoveJobRows(jobs_, std::move(rows));
    UpdateJobSummary();
    return removed;
}

void TfrmMain::AddPaths(const std::vector<std::string>& paths) {
    if (commandActive_ || running_) return;
    CommandScope scope(commandActive_);
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::string missing;
    FileSystem& fs = SystemFileSystem();
    for (const std::string& path : paths) {
        FileStat st;
        if (fs.Stat(path, &st) == 0) {
            (st.isDirectory ? folders : files).push_back(path);
        } else if (fs.Lstat(path, &st) == 0) {
            files.push_back(path);  // a dangling link is copied as the link it is
        } else {
            missing += "\n" + path;
        }
    }
    if (!missing.empty()) {
        ShowError(
            *this, regional_.swedish,
            PickText(regional_.swedish, "Följande finns inte:", "These do not exist:") + missing);
    }
    const std::string destinationPrompt =
        PickText(regional_.swedish, "Målmapp", "Destination Folder");
    const std::size_t first = jobs_.Count();
    if (!files.empty()) {
        const auto destination = dialogs_->ChooseFolder(this, destinationPrompt);
        if (destination && !destination->empty()) {
            if (const auto operation = AskOperation(true)) {
                AppendFileJobs(jobs_, files, *destination, *operation);
                UpdateJobSummary();
            }
        }
    }
    for (const std::string& folder : folders) {
        const auto destination = dialogs_->ChooseFolder(this, destinationPrompt);
        if (!destination || destination->empty()) continue;
        AddFolderAdapter ui(*this);
        AddFolder(jobs_, ui, folder, *destination, SystemFileSystem(), AddFolderOptions{regional_});
    }
    WarnOfSharedDestinations(first);
}

SkipLogWindow* TfrmMain::ShowWholeLog() {
    if (logWindow_ == nullptr) {
        logWindow_ = new SkipLogWindow(this, *dialogs_, *this, regional_.swedish);
        logWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    logWindow_->SetLogText(txtSkipped->toPlainText());
    logWindow_->show();
    logWindow_->raise();
    logWindow_->activateWindow();
    return logWindow_;
}

void TfrmMain::mnuMainFileOpenListClick() {
    if (commandActive_ || running_) return;
    CommandScope scope(commandActive_);
    const auto path =
        dialogs_->OpenFile(this, PickText(regional_.swedish, "Öppna lista", "Open list"));
    if (!path || path->empty()) return;
    const std::string text = ReadTextFile(*path, TextEncoding::Ansi);
    if (text.empty()) {
        ShowError(*this, regional_.swedish,
                  std::string(PickText(regional_.swedish, "Listan kunde inte läsas:\n",
                                       "The list could not be read:\n")) +
                      *path);
        return;
    }
    // Straight into rows: a long list is never held twice. A bad line adds nothing.
    ListFileError error;
    const std::size_t first = jobs_.Count();
    if (!AppendListFile(jobs_, text, &error)) {
        ShowError(*this, regional_.swedish,
                  *path + "\n" + ListFileErrorMessage(error, regional_.swedish));
        return;
    }
    UpdateJobSummary();
    WarnOfSharedDestinations(first);
}

void TfrmMain::mnuMainFileSaveListClick() {
    if (commandActive_ || running_) return;
    CommandScope scope(commandActive_);
    const auto path =
        dialogs_->SaveFile(this, PickText(regional_.swedish, "Spara lista", "Save list"));
    if (!path || path->empty()) return;
    if (!WriteTextFile(*path, FormatJobList(jobs_), TextEncoding::Ansi)) {
        ShowError(*this, regional_.swedish,
                  std::string(PickText(regional_.swedish, "Listan kunde inte sparas:\n",
                                       "The list could not be saved:\n")) +
                      *path);
    }
}

void TfrmMain::mnuMainFileQuitClick() {
    close();
}

void TfrmMain::mnuMainHelpAboutClick() {
    const std::string title =
        std::string(PickText(regional_.swedish, "Om", "About")) + " " + ApplicationTitle();
    ShowAbout(
        *this, regional_.swedish,
        PickText(regional_.swedish, "Kopierar och flyttar filer i omgångar, en lista i taget.",
                 "Copies and moves files in batches, one list at a time."),
        title);
}

void TfrmMain::WarnOfSharedDestinations(std::size_t firstNew) {
    const std::vector<std::string> shared = SharedDestinations(jobs_, firstNew);
    if (shared.empty()) return;
    ShowWarning(*this, regional_.swedish,
                SharedDestinationsWarning(regional_.swedish, shared, false));
}

std::int64_t TfrmMain::UpdateJobSummary() {
    // A long list takes a moment to measure; the window keeps painting meanwhile.
    const JobSummary summary =
        ComputeJobSummary(jobs_, regional_, SystemFileSystem(), [this] { PumpMessages(); });
    SetSummary(summary.line);
    PumpMessages();
    return summary.totalBytes;
}

void TfrmMain::PaintProgressCurrent() {
    ImageProgressCurrent->Paint();
}

void TfrmMain::PaintProgressAll() {
    ImageProgressAll->Paint();
}

BoxAnswer TfrmMain::ShowMessageBox(BoxIcon icon, BoxButtons buttons, const std::string& title,
                                   const std::string& message) {
    return dialogs_->MessageBox(this, icon, buttons, title, message);
}

void TfrmMain::SetStatus(const std::string& text) {
    lblStatus->setText(ToQString(text));
}

void TfrmMain::SetSummary(const std::string& text) {
    lblWendlow->setText(ToQString(text));
    lblWendlow->adjustSize();
}

void TfrmMain::SetSpeedText(const std::string& text) {
    lblSpeed->setText(ToQString(text));
}

void TfrmMain::SetRemainingTimeText(const std::string& text) {
    lblRemainingTime->setText(ToQString(text));
}

void TfrmMain::SetProgressCurrent(int percent) {
    ImageProgressCurrent->SetTag(percent);
    PaintProgressCurrent();
}

void TfrmMain::SetProgressAll(int percent) {
    ImageProgressAll->SetTag(percent);
    PaintProgressAll();
    if (running_ && percent != taskbarPercent_) {
        taskbarPercent_ = percent;
        desktop_->TaskbarProgress(std::clamp(percent, 0, 100) / 100.0, true);
    }
}

void TfrmMain::ClearSkipLog() {
    txtSkipped->clear();
    skipLines_ = 0;
    skipDetails_.clear();
}

void TfrmMain::AppendSkipLine(const std::string& line, const std::string& detail) {
    txtSkipped->appendPlainText(ToQString(line));
    ++skipLines_;
    skipDetails_.push_back(detail);
}

std::string TfrmMain::SkipLineDetail(int line) const {
    return line >= 0 && static_cast<std::size_t>(line) < skipDetails_.size()
               ? skipDetails_[static_cast<std::size_t>(line)]
               : std::string();
}

void TfrmMain::SetSkipLogColor(SkipLogColor color) {
    const QColor text = color == SkipLogColor::Green ? QColor(0, 128, 0) : QColor(128, 0, 0);
    QPalette logPalette = txtSkipped->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        logPalette.setColor(group, QPalette::Text, text);
    }
    txtSkipped->setPalette(logPalette);
}

void TfrmMain::SetControlEnabled(RunControl control, bool enabled) {
    QWidget* widget = nullptr;
    switch (control) {
        case RunControl::ListView:
            widget = lvMain;
            break;
        case RunControl::AddFiles:
            widget = btnAddFiles;
            break;
        case RunControl::AddFolder:
            widget = btnAddFolder;
            break;
        case RunControl::ClearAll:
            widget = btnClearAll;
            break;
        case RunControl::BufferSize:
            widget = cbBufferSize;
            break;
        case RunControl::Run:
            widget = btnRun;
            break;
        case RunControl::Overwrite:
            widget = cbOverwrite;
            break;
        case RunControl::CopyFileDate:
            widget = cbCopyFileDate;
            break;
    }
    if (widget != nullptr) widget->setEnabled(enabled);
}

void TfrmMain::SetBusyCursor(bool busy) {
    if (busy == busyCursor_) return;
    busyCursor_ = busy;
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void TfrmMain::FocusSkipLog() {
    txtSkipped->setFocus(Qt::OtherFocusReason);
}

void TfrmMain::FocusRunButton() {
    btnRun->setFocus(Qt::OtherFocusReason);
}

void TfrmMain::PumpMessages() {
    QCoreApplication::processEvents();
}

}  // namespace sorvalen
