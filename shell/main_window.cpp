#include "shell/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <algorithm>
#include <iterator>

#include "engine/options.h"
#include "joblist/add_jobs.h"
#include "joblist/summary.h"
#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/mounts.h"
#include "presentation/numbers.h"
#include "shell/frame_lines.h"
#include "shell/keep_awake.h"
#include "shell/progress_image.h"
#include "shell/qt_bridge.h"
#include "shell/run_picture.h"
#include "shell/shell_dialogs.h"
#include "toolkit/dialogs.h"
#include "toolkit/ini_file.h"
#include "toolkit/language.h"
#include "toolkit/strings.h"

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

}  // namespace

std::string UnreadableFoldersMessage(const std::vector<std::string>& folders) {
    const bool sv = Language();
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
        const std::string more = FormatInteger(static_cast<std::int64_t>(folders.size() - shown));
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

// What "+ Mapp" asks of the window between its steps.
class TfrmMain::AddFolderAdapter : public AddFolderUi {
  public:
    explicit AddFolderAdapter(TfrmMain& owner) : owner_(owner) {}
    void NotifyMoveDisabled(const std::string& message) override {
        ShowInformation(owner_, message);
    }
    std::optional<std::string> ChooseOperation(bool moveEnabled) override {
        return owner_.AskOperation(moveEnabled);
    }
    void SetStatus(const std::string& text) override { owner_.SetStatus(text); }
    void PumpMessages() override { owner_.PumpMessages(); }
    void UpdateJobSummary() override { owner_.UpdateJobSummary(); }
    // The list is incomplete: one box says which folders are missing from it before the user
    // runs it.
    void NotifyUnreadableFolders(const std::vector<std::string>& folders) override {
        ShowError(owner_, UnreadableFoldersMessage(folders));
    }

  private:
    TfrmMain& owner_;
};

TfrmMain::TfrmMain(MainWindowServices services, QWidget* parent)
    : QMainWindow(parent),
      dialogs_(services.dialogs != nullptr ? services.dialogs : &DefaultShellDialogs()),
      settingsFile_(std::move(services.settingsFile)),
      keepAwake_(services.keepAwake != nullptr ? services.keepAwake : &SystemKeepAwake()) {
    setObjectName(QStringLiteral("frmMain"));
    // Fixed border: close and minimise, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(RunIcon());
    model_ = std::make_unique<JobModel>(jobs_);
    BuildMenu();
    BuildControls();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    FormCreate();
}

TfrmMain::~TfrmMain() {
    FormDestroy();
    lvMain->setModel(nullptr);
    if (busyCursor_) QApplication::restoreOverrideCursor();
}

void TfrmMain::BuildMenu() {
    // Texts of the window's definition; FormCreate switches them to English when asked to.
    mnuMainFile = menuBar()->addMenu(QStringLiteral("Arkiv"));
    mnuMainFile->setObjectName(QStringLiteral("mnuMainFile"));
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

    lvMain = new QTreeView(client);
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
    for (const char* entry : {"1 kB", "2 kB", "4 kB", "8 kB", "16 kB", "32 kB", "64 kB", "128 kB",
                              "256 kB", "512 kB", "1 MB", "2 MB", "4 MB", "8 MB"}) {
        cbBufferSize->addItem(QString::fromLatin1(entry));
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

    txtSkipped = new QPlainTextEdit(client);
    txtSkipped->setObjectName(QStringLiteral("txtSkipped"));
    txtSkipped->setGeometry(24, 376, 665, 41);
    txtSkipped->setReadOnly(true);
    txtSkipped->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txtSkipped->setFocusPolicy(Qt::StrongFocus);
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

    connect(btnAddFiles, &QPushButton::clicked, this, &TfrmMain::btnAddFilesClick);
    connect(btnAddFolder, &QPushButton::clicked, this, &TfrmMain::btnAddFolderClick);
    connect(btnClearAll, &QPushButton::clicked, this, &TfrmMain::btnClearAllClick);
    connect(btnRun, &QPushButton::clicked, this, &TfrmMain::btnRunClick);
}

void TfrmMain::FormCreate() {
    setWindowTitle(ToQString(std::string("Sorvalen ") + SORVALEN_VERSION));
    openDialogTitle_ = "Välj en eller flera fil(er)";
    if (!Language()) {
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

    const std::int32_t bufferSize =
        ReadIniInteger(kSection, "BufferSize", cbBufferSize->currentIndex(), settingsFile_);
    // A stored index outside the list leaves the list without a selection; the run then uses
    // the default buffer size.
    cbBufferSize->setCurrentIndex(bufferSize >= 0 && bufferSize < kBufferSizeCount ? bufferSize
                                                                                   : -1);
    cbOverwrite->setChecked(
        ReadIniBool(kSection, "Overwrite", cbOverwrite->isChecked(), settingsFile_));
    cbCopyFileDate->setChecked(
        ReadIniBool(kSection, "CopyFileDate", cbCopyFileDate->isChecked(), settingsFile_));

    UpdateJobSummary();
}

void TfrmMain::FormDestroy() {
    WriteIniInteger(kSection, "BufferSize", cbBufferSize->currentIndex(), settingsFile_);
    WriteIniBool(kSection, "Overwrite", cbOverwrite->isChecked(), settingsFile_);
    WriteIniBool(kSection, "CopyFileDate", cbCopyFileDate->isChecked(), settingsFile_);
    if (!HasSwitch("/ALLOWSLEEP", false)) keepAwake_->Off();
}

void TfrmMain::FormPaint(QPainter& painter) {
    PaintMainWindowLines(painter, ClientArea->size(), WindowColor(*ClientArea),
                         ImageProgressCurrent->geometry(), ImageProgressAll->geometry(),
                         HasSwitch("/LINES", false));
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (centred_) return;
    centred_ = true;
    if (const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen()) {
        move(where->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // The program is ending: a run on the stack stops after its current block. The window
    // itself stays alive until the run has returned.
    terminating_ = true;
    event->accept();
}

std::optional<std::string> TfrmMain::AskOperation(bool moveEnabled) {
    const int result = dialogs_->CopyOrMove(moveEnabled);
    if (result == 255) return CopyLabel();
    if (result == 240 && moveEnabled) return MoveLabel();
    return std::nullopt;
}

void TfrmMain::btnAddFilesClick() {
    if (commandActive_) return;
    CommandScope scope(commandActive_);
    const auto files = dialogs_->OpenFiles(this, openDialogTitle_);
    if (!files || files->empty()) return;
    const auto destination =
        dialogs_->ChooseFolder(this, PickText(Language(), "Målmapp", "Destination Folder"));
    if (!destination || destination->empty()) return;
    const auto operation = AskOperation(true);
    if (!operation) return;
    AppendFileJobs(jobs_, *files, *destination, *operation);
    UpdateJobSummary();
}

void TfrmMain::btnAddFolderClick() {
    if (commandActive_) return;
    CommandScope scope(commandActive_);
    const auto source =
        dialogs_->ChooseFolder(this, PickText(Language(), "Källmapp", "Source Folder"));
    if (!source || source->empty()) return;
    const auto destination =
        dialogs_->ChooseFolder(this, PickText(Language(), "Målmapp", "Destination Folder"));
    if (!destination || destination->empty()) return;
    AddFolderAdapter ui(*this);
    AddFolder(jobs_, ui, *source, *destination);
}

void TfrmMain::btnClearAllClick() {
    if (commandActive_) return;
    CommandScope scope(commandActive_);
    if (jobs_.Count() == 0) return;
    if (!AskOkCancel(*this, PickText(Language(), "Rensa allt?", "Clear all?"))) return;
    jobs_.Clear();
    jobs_.MoveSourceFolders().clear();
    UpdateJobSummary();
}

void TfrmMain::btnRunClick() {
    if (commandActive_) return;
    CommandScope scope(commandActive_);
    running_ = true;
    SystemClock clock;
    MountDriveResolver drives;
    RunOptions options;
    options.bufferSizeIndex = cbBufferSize->currentIndex();
    options.overwrite = cbOverwrite->isChecked();
    options.copyFileDate = cbCopyFileDate->isChecked();
    const RunContext context{jobs_, *this, options, clock, SystemFileSystem(), drives};
    lastRunOutcome_ = RunJobList(context);
    running_ = false;
}

void TfrmMain::mnuMainFileQuitClick() {
    close();
}

void TfrmMain::mnuMainHelpAboutClick() {
    const std::string title =
        std::string(PickText(Language(), "Om", "About")) + " " + ApplicationTitle();
    ShowAbout(*this,
              PickText(Language(), "Kopierar och flyttar filer i omgångar, en lista i taget.",
                       "Copies and moves files in batches, one list at a time."),
              title);
}

std::int64_t TfrmMain::UpdateJobSummary() {
    // A long list takes a moment to measure; the window keeps painting meanwhile.
    const JobSummary summary =
        ComputeJobSummary(jobs_, SystemFileSystem(), [this] { PumpMessages(); });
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
}

void TfrmMain::ClearSkipLog() {
    txtSkipped->clear();
}

void TfrmMain::AppendSkipLine(const std::string& line) {
    txtSkipped->appendPlainText(ToQString(line));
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

bool TfrmMain::IsTerminating() {
    return terminating_ || QCoreApplication::closingDown();
}

}  // namespace sorvalen
