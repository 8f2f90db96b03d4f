// The main window: the job list, its commands, the two progress bars, the skip log and the
// settings. It is the front end the Run command talks to. Its member functions are spread over
// main_window*.cpp by concern: construction and events, controls, add commands, list files, the
// run, what a run shows, settings.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/run.h"
#include "joblist/job_list.h"
#include "joblist/saved_list.h"
#include "runview/run_view.h"
#include "shell/application_service.h"
#include "shell/job_model.h"
#include "shell/prompt_choice.h"
#include "toolkit/regional.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QMimeData;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTimer;
class QTreeView;

namespace sorvalen {

class DesktopSignals;
class ElidedLabel;
enum class RowMove;
class KeepAwake;
class ProgressImage;
class ShellDialogs;
class SkipLogWindow;
class WindowRun;

// The application title: "Sorvalen 1.40" from the program entry, "VM-Wendlow 1.40" once an
// English main window was created.
const std::string& ApplicationTitle();
// Sets the application title.
void SetApplicationTitle(const std::string& title);

// How many unreadable folders the box after "+ Mapp" names before it counts the rest.
constexpr std::size_t kUnreadableFoldersShown = 20;
// The text of that box: the folders whose files are not in the list, in the interface language,
// each path quoted with its control bytes escaped.
std::string UnreadableFoldersMessage(const Regional& regional,
                                     const std::vector<std::string>& folders);

// What the window uses of the outside world; the defaults are the real ones.
struct MainWindowServices {
    ShellDialogs* dialogs = nullptr;  // nullptr: the Qt dialogs in the window's language
    std::string settingsFile;  // "": beside the executable or the user's (SystemSettingsFiles)
    KeepAwake* keepAwake = nullptr;      // nullptr: the logind inhibitor
    DesktopSignals* desktop = nullptr;   // nullptr: notifications and task bar on the session bus
    std::int64_t notifyAfterMs = 10000;  // a run at least this long, ending in the background,
                                         // is announced with a desktop notification
    FileSystem* fileSystem = nullptr;    // what runs work on; nullptr: the system's
    Regional regional;  // the language, number separators and name order (main: StartupRegional)
    int jobs = 0;       // files copied at once; 0: chosen by the machine
    // The file the job list is kept in between sessions (SavedListFile); "": not kept.
    std::string savedListFile;
};

class MainWindow : public QMainWindow, public RunView {
    Q_OBJECT
  public:
    // Builds the window and runs its start-up: English texts when asked for, keep-awake, both
    // bars painted at 0, the settings loaded, the summary line of the empty list.
    explicit MainWindow(MainWindowServices services = {}, QWidget* parent = nullptr);
    // Writes the three settings back and withdraws keep-awake.
    ~MainWindow() override;

    // The controls, each under its object name.
    QWidget* ClientArea = nullptr;
    QLabel* lblWendlow = nullptr;
    QTreeView* lvMain = nullptr;
    QPushButton* btnAddFiles = nullptr;
    QPushButton* btnAddFolder = nullptr;
    QPushButton* btnClearAll = nullptr;
    QLabel* lblBufferSize = nullptr;
    QComboBox* cbBufferSize = nullptr;
    ProgressImage* ImageProgressCurrent = nullptr;
    QLabel* lblSpeed = nullptr;
    QLabel* lblRemainingTime = nullptr;
    ProgressImage* ImageProgressAll = nullptr;
    QCheckBox* cbOverwrite = nullptr;
    QCheckBox* cbCopyFileDate = nullptr;
    QPlainTextEdit* txtSkipped = nullptr;
    QLabel* lblStatus = nullptr;
    QPushButton* btnRun = nullptr;
    // "Paus": beside Run, shown only while a run's jobs are carried out.
    QPushButton* btnPause = nullptr;
    // "Hoppa över filen": beside Pause; gives up the file being copied (the one shown).
    QPushButton* btnSkipFile = nullptr;
    // Above the list, during a run: files done of the run's files, and where the job shown
    // comes from and goes to.
    ElidedLabel* lblJobPlaces = nullptr;
    // The run's commands with their keys: Run, Pause, Skip this file, Stop.
    QMenu* mnuMainRun = nullptr;
    QAction* actRun = nullptr;
    QAction* actPause = nullptr;
    QAction* actSkipFile = nullptr;
    QAction* actStop = nullptr;
    // "On errors": skip and go on (the default), or ask.
    QAction* mnuMainOptionsErrorsSkip = nullptr;
    QAction* mnuMainOptionsErrorsAsk = nullptr;
    QMenu* mnuMainFile = nullptr;
    // "+ Fil(er)" (Ctrl+O) and "+ Mapp" (Ctrl+Shift+O) as menu items.
    QAction* mnuMainFileAddFiles = nullptr;
    QAction* mnuMainFileAddFolder = nullptr;
    QAction* mnuMainFileOpenList = nullptr;
    QAction* mnuMainFileSaveList = nullptr;
    QAction* mnuMainFileSaveChecksums = nullptr;
    QAction* mnuMainFileQuit = nullptr;
    QMenu* mnuMainOptions = nullptr;
    QAction* mnuMainOptionsVerify = nullptr;
    // Large files interrupted halfway are continued by the next run (on by default).
    QAction* mnuMainOptionsResume = nullptr;
    // What an existing destination gets (with "Overwrite"): one of three, and the toggle.
    QAction* mnuMainOptionsAlwaysReplace = nullptr;
    QAction* mnuMainOptionsReplaceOlder = nullptr;
    QAction* mnuMainOptionsAsk = nullptr;
    QAction* mnuMainOptionsSkipIdentical = nullptr;
    QAction* mnuMainOptionsExactNames = nullptr;
    QAction* mnuMainOptionsLowPriority = nullptr;
    QMenu* mnuMainOptionsSpeedLimit = nullptr;  // its items: the limits, "No limit" first
    // The field at the end of that menu: any limit in MB/sec, 0 for none.
    QSpinBox* spnSpeedLimit = nullptr;
    QMenu* mnuMainHelp = nullptr;
    QAction* mnuMainHelpAbout = nullptr;
    // The list's context menu item and the skip log's.
    QAction* actRemoveFromList = nullptr;
    QAction* actShowWholeLog = nullptr;
    // Edit > Move up, Move down, Move to top, Move to bottom (also in the list's menu).
    QAction* actMoveUp = nullptr;
    QAction* actMoveDown = nullptr;
    QAction* actMoveTop = nullptr;
    QAction* actMoveBottom = nullptr;

    // The one store of jobs, and the model the list view shows it through.
    JobList& Jobs() { return jobs_; }
    JobModel& Model() { return *model_; }
    // The language, separators and order the window works with.
    const Regional& RegionalChoices() const { return regional_; }
    // The title handed to the file dialog.
    const std::string& OpenDialogTitle() const { return openDialogTitle_; }
    // The conflict mode chosen in the Options menu, and choosing one (KeepBoth, which the window
    // does not offer, chooses Always replace).
    ConflictMode ChosenConflictMode() const;
    void ChooseConflictMode(ConflictMode mode);
    // At the start: a kept list with jobs is offered back ("Återställ förra listan (N jobb)?");
    // Yes appends its jobs, No forgets it. The list is kept from then on.
    void OfferSavedList();
    // Keeps the list in its file now (the rows not done; none left removes the file).
    void SaveListNow();
    // Appends a "done" record to the kept list for each of rows [first, last] now done.
    void RecordDoneRows(int first, int last);
    // True from "Kör" until the run has ended.
    bool IsRunning() const { return running_; }
    // True once the window was closed: a run stops after its current block.
    bool IsTerminating() const { return terminating_.load(); }
    // How the last run ended, nothing before the first.
    std::optional<RunOutcome> LastRunOutcome() const { return lastRunOutcome_; }

    // "+ Fil(er)": files, destination, copy or move, then one row per file.
    void onAddFilesClicked();
    // "+ Mapp": source, destination, copy or move, the tree's folders, then one row per file.
    void onAddFolderClicked();
    // "Rensa allt": after OK, an empty list and no move sources left.
    void onClearAllClicked();
    // "Kör": confirms the run, then carries out the jobs on their own thread while the window
    // stays live; the completion follows on the window's thread. A click while a command or a
    // run is on does nothing.
    void onRunClicked();
    // "Stoppa" (Run during a run): the run ends after the current block of every job in flight
    // and then ends as any run does; the rows not done stay.
    void StopRun();
    // "Paus": holds the run's jobs between blocks, or lets them go on.
    void onPauseClicked();
    // "Hoppa över filen": the job shown is given up as skipped by the user.
    void SkipCurrentFile();
    // True while a run's jobs are carried out (from its confirmation to its completion).
    bool IsExecuting() const { return executing_; }
    // True when the list may take rows now: no other command is on, or a run's jobs are going
    // (the rows join the end of its queue) and no other addition is on.
    bool AdditionOpen() const { return executing_ ? !addingDuringRun_ : !commandActive_; }
    // True when the run's jobs have ended and its completion waits for an addition under way.
    bool CompletionWaiting() const { return finishPending_; }
    // "Öppna lista...": appends the jobs of a saved list file (refused with a message when the
    // file is no list or has a bad line).
    void onOpenListTriggered();
    // "Spara lista...": writes the list and its moved trees to a list file.
    void onSaveListTriggered();
    // "Spara kontrollsummor...": the hashes of the files the last verified run copied, one line
    // each as xxh128sum writes them.
    void onSaveChecksumsTriggered();
    // "Avsluta": closes the window, which ends the program.
    void onQuitTriggered();
    // "Om": the About box.
    void onAboutTriggered();

    // Removes the selected rows (Delete key, "Ta bort från listan") unless a command or run is
    // on; moved trees whose last moved row went are no longer cleaned up. Returns the count.
    std::size_t RemoveSelectedRows();
    // Moves the selected rows (the move commands, Ctrl+Up/Down/Home/End on the list) while no
    // command or run is on: a run reads its rows from its own thread, and the list only grows
    // under it. The rows stay selected. Returns whether anything moved.
    bool MoveSelectedRows(RowMove where);
    // The same for rows dragged within the list, put before row `before`.
    bool MoveRowsBefore(std::vector<std::size_t> rows, std::size_t before);
    // Adds dropped or command-line paths as the add commands do: the files together as
    // "+ Fil(er)" (one destination, one prompt), then each folder as "+ Mapp"; paths that do not
    // exist are named in one message first.
    void AddPaths(const std::vector<std::string>& paths);
    // The same with the operation or the destination given beforehand (a start's --copy, --move
    // and --to, a paste): what is given is not asked.
    struct AddChoices {
        std::optional<Operation> operation;
        std::optional<std::string> destination;
    };
    void AddPaths(const std::vector<std::string>& paths, const AddChoices& choices);

    // A request of a later start of the program (handed over the session bus), or of this one:
    // the window comes to the front and serves the requests in the order they came, each once
    // the list may take rows and no dialog is open. Paths are added as a drop adds them;
    // --copy/--move and --to answer the questions beforehand; --run then presses Run (a run
    // going on takes the rows).
    void ReceiveLaunch(ReceivedLaunch launch);
    // How many requests wait to be served.
    std::size_t WaitingLaunches() const { return pendingLaunches_.size(); }
    // "Klistra in" (Edit > Paste, Ctrl+V): the clipboard's files into the destination folder of
    // the selected row; with no row selected the folder chooser asks for one.
    void onPasteTriggered();
    // The files a file manager put on the clipboard, into folder: copies, or moves when they
    // were cut (the clipboard is then emptied, as the file managers do after a paste). URIs of
    // other places than this machine's files refuse the whole paste with a message.
    void PasteInto(const std::string& folder);
    QMenu* mnuMainEdit = nullptr;
    QAction* mnuMainEditPaste = nullptr;
    // Opens (or refreshes and raises) the window with the whole skip log.
    SkipLogWindow* ShowWholeLog();
    // Keeps the window on the available area of its screen: centred where it fits; where it does
    // not, the client area (of a fixed size) scrolls inside a window that does fit.
    void FitToScreen(const QRect& available);
    // Gives the window the size it last had (within the available area) and maximises it if
    // it was; nothing when the window scrolls its client area.
    void RestoreWindowSize(const QRect& available);
    // Keeps the bottom frame lines of the list and the skip log visible at this scale.
    void KeepBottomFrame(qreal devicePixelRatio);
    // The scroll area around the client area, nullptr while the window fits its screen.
    QScrollArea* Scroller() const { return scroller_; }

    // Writes the summary line, lets the window repaint and returns the total source size.
    std::int64_t UpdateJobSummary();
    // Warns when rows from firstNew on write a file that another row writes too.
    void WarnOfSharedDestinations(std::size_t firstNew);
    // Render the bars from their stored percent.
    void PaintProgressCurrent();
    void PaintProgressAll();

    // Handles every waiting window message (while a long list is added or measured).
    void PumpMessages();

    // RunView.
    BoxAnswer ShowMessageBox(BoxIcon icon, BoxButtons buttons, const std::string& title,
                             const std::string& message) override;
    void SetStatus(const std::string& text) override;
    void SetSummary(const std::string& text) override;
    void SetSpeedText(const std::string& text) override;
    void SetRemainingTimeText(const std::string& text) override;
    void SetProgressCurrent(int percent) override;
    void SetProgressAll(int percent) override;
    void SetProgressPaused(bool paused) override;
    void MarkRowCurrent(std::size_t index) override;
    void SetJobPlaces(const std::string& text) override;
    void SetFileRate(const std::string& text) override;
    bool WarnOfSkips(const std::string& title, const std::string& message) override;
    SkipChoice AskAboutSkip(const std::string& title, const std::string& message) override;
    void MarkRowSkipped(std::size_t index, const std::string& reason,
                        const std::string& cause) override;
    void ClearSkipLog() override;
    void AppendSkipLine(const std::string& line, const std::string& detail) override;
    // A line without a detail.
    void AppendSkipLine(const std::string& line) { AppendSkipLine(line, ""); }
    // The failed call behind skip-log line (from 0), shown as its tooltip; "" when none.
    std::string SkipLineDetail(int line) const;
    void SetSkipLogColor(SkipLogColor color) override;
    void SetControlEnabled(RunControl control, bool enabled) override;
    void SetBusyCursor(bool busy) override;
    void FocusSkipLog() override;
    void FocusRunButton() override;
    ConflictAnswer AskConflict(const ConflictTexts& texts) override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Moves the framed window inside the screen's available area, once its window manager has
    // framed it (looked for again a few times in the first second).
    void KeepFrameOnScreen(int attempt);
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The content hashes of the files the last run copied (a run with verified copies).
    std::vector<CopyHash> lastHashes_;
    class ClientWidget;
    class AddFolderAdapter;
    // Adds the folder source for destination as "+ Folder" does; Escape ends its scan.
    // operation: given beforehand (not asked).
    void AddFolderCancellably(const std::string& source, const std::string& destination,
                              std::optional<Operation> operation = std::nullopt);
    class AdditionScope;
    class JobListView;
    class SkipLogView;

    // The menu bar and its commands.
    void BuildMenu();
    // The Run menu and the choice of what errors do, in the Options menu.
    void BuildRunMenu();
    void BuildErrorOptions();
    // The run's own buttons and menu items while its jobs go (executing) or not.
    void ShowRunCommands(bool executing);
    // Starts a run; confirmed: the user asked for it already (Retry), no question.
    void StartRun(bool confirmed);
    // Places the line of the job shown beside the summary line.
    void PlaceJobPlaces();
    // The client area and every control on it, in their stacking and tab order.
    void BuildControls();
    QWidget* BuildClientArea();
    void BuildJobList(QWidget* client);
    void BuildJobListMenu();
    // Gives the list's columns their shares of a viewport this wide.
    void ShareListColumns(int width);
    // The move commands of the Edit menu and the list's menu, and dragging rows in the list.
    void BuildOrderCommands();
    // Enables the remove and move commands: a selection, and no command or run on.
    void UpdateOrderCommands();
    // The commands that change the list's rows are open (no command, no run).
    bool ListEditable() const { return !running_ && !commandActive_; }
    // Whether a drop of these data adds to the list now (local files or folders).
    bool AcceptsDrop(const QMimeData* data) const;
    void BuildListCommands(QWidget* client);
    void BuildProgressRows(QWidget* client);
    void BuildOptionBoxes(QWidget* client);
    void BuildSkipLog(QWidget* client);
    void BuildSkipLogMenu();
    void BuildRunRow(QWidget* client);
    // Places the controls for a client area of size: at the designed size where they were
    // designed; more room goes to the list and the skip log.
    void LayOutClient(QSize size);
    void ConnectControls();
    // The conflict choices of the Options menu, after its own items.
    void BuildConflictOptions();
    // Low priority and the speed limit, in the Options menu.
    void BuildPaceOptions();
    // The limit the user chose, for this run (if one goes) and the next.
    void SetSpeedLimit(std::int64_t bytesPerSecond);
    // Enables them: not during a run, the modes only with "Overwrite".
    void UpdateConflictOptions();
    // Saves the list a moment after every change of it.
    void WatchListForSaving();
    // New jobs after a finished run: its full bars, its figures and a "Done! OK." log belong to
    // the run before, not to the list now shown.
    void ForgetFinishedRun();
    void ScheduleListSave();
    // The window title and, for an English interface, every text of the window in English.
    void ApplyLanguage();
    // Reads the buffer size and the two check boxes from the settings file.
    void ReadSettings();
    // Writes them back, with the window's size.
    void SaveSettings();
    // Reads the window's last size and whether it was maximised.
    void ReadWindowSize();
    // What a folder chooser picks: where files come from, or where they go.
    enum class FolderPurpose { Source, Destination };
    // The folder chooser, started in the last folder chosen for purpose; remembers the choice.
    std::optional<std::string> ChooseFolderFor(FolderPurpose purpose, const std::string& prompt);
    // The open dialog for files to add, started in the folder the last added files came from.
    std::optional<std::vector<std::string>> OpenFilesToAdd();
    // The frame lines on the client area, drawn by its paint event.
    void PaintClientLines(QPainter& painter);
    // The copy-or-move prompt mapped to an operation label; nothing when no choice was made.
    std::optional<Operation> AskOperation(bool moveEnabled, const PromptSubject& subject);
    // Enables the commands that change the list besides the run's eight controls (menu items,
    // the list's own menu).
    void SetListCommandsEnabled(bool enabled);
    // The end of a run as the desktop shows it: task bar reset, and a notification when the
    // run was long and the window is not active.
    void AnnounceRunEnd(RunOutcome outcome, std::int64_t elapsedMs);
    // The jobs' thread has finished: the completion on the window's thread (once an addition
    // under way has ended).
    void FinishRun();
    // An addition made during a run has ended: the run hears of its rows, and a completion
    // that waited for it follows.
    void AdditionDuringRunEnded();
    // The run is over: the commands come back, the desktop is told.
    void EndRun(RunOutcome outcome);

    JobList jobs_;
    // Declared after the list so that it detaches before the list goes.
    std::unique_ptr<JobModel> model_;
    std::unique_ptr<ShellDialogs> ownDialogs_;  // the Qt dialogs when no others were given
    ShellDialogs* dialogs_;
    std::string settingsFile_;           // written at the end; "" for nowhere
    std::string settingsReadFile_;       // read at the start; "" for the defaults
    bool createSettingsFolder_ = false;  // the user's configuration folder may need creating
    KeepAwake* keepAwake_;
    bool runKeepsAwake_ = false;  // the run holds the sleep lock
    DesktopSignals* desktop_;
    FileSystem* fs_;
    Regional regional_;
    int runJobs_ = 0;  // files copied at once in a run; 0: chosen by the machine
    // The speed limit chosen in the Options menu, bytes per second; 0: none. Kept for the
    // session, not saved: a limit forgotten would slow every later copy.
    std::int64_t speedLimit_ = 0;
    std::int64_t notifyAfterMs_;
    std::string openDialogTitle_;
    bool commandActive_ = false;
    bool running_ = false;
    // An addition is under way while a run's jobs go (the run holds commandActive_); the run's
    // completion waits for it (finishPending_).
    bool addingDuringRun_ = false;
    bool finishPending_ = false;
    bool executing_ = false;      // the run's jobs are under way: Run is Stop, Pause shows
    bool closeAfterRun_ = false;  // the user closed the window during a run and stopped it
    std::atomic<bool> terminating_{false};
    std::string speedText_;  // the speed as the run says it, shown with the file rate
    std::string fileRate_;
    std::optional<std::size_t> currentShown_;  // the row of the job shown
    std::unique_ptr<WindowRun> run_;           // the run under way
    bool busyCursor_ = false;
    bool centred_ = false;
    // A folder being read for "+ Folder" (or a drop): Escape ends it, and nothing is added.
    bool scanning_ = false;
    std::atomic<bool> scanCancelled_{false};
    QElapsedTimer scanClock_;
    std::optional<RunOutcome> lastRunOutcome_;
    bool finishedRunShown_ = false;         // the bars and labels still show the last run's end
    int skipLines_ = 0;                     // lines appended to the skip log since it was cleared
    std::vector<std::string> skipDetails_;  // the detail of each of those lines
    int taskbarPercent_ = -1;  // the percentage last shown on the task bar, -1 for none
    QScrollArea* scroller_ = nullptr;
    QSize designedSize_;  // the window's size with the whole client area
    QSize savedSize_;     // the size the window had when it last closed (invalid: none)
    bool savedMaximized_ = false;
    std::string lastSourceFolder_;       // where the last added files or folder came from
    std::string lastDestinationFolder_;  // the last destination chosen
    QPointer<SkipLogWindow> logWindow_;
    QActionGroup* conflictModes_ = nullptr;  // the three modes, one checked
    std::string savedListFile_;              // where the list is kept; "" for nowhere
    bool savedListOffered_ = false;          // the kept list was offered: changes are saved
    QTimer* listSaveTimer_ = nullptr;        // gathers the changes of a moment into one save
    // The "done" records of the rows marked done since the kept list was last written, appended
    // to it once the events of the moment are handled.
    std::string pendingDoneRecords_;
    QTimer* doneAppendTimer_ = nullptr;
    std::unique_ptr<SavedListClaim> savedListClaim_;  // held while this window owns the list
    // Requests of other starts not yet served, and the timer that serves them.
    void BuildEditMenu();
    void ServeLaunches();
    void ServeLaunch(const ReceivedLaunch& launch);
    void BringToFront();
    std::deque<ReceivedLaunch> pendingLaunches_;
    QTimer* launchTimer_ = nullptr;
    bool servingLaunch_ = false;
};

}  // namespace sorvalen
