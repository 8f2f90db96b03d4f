// The main window TfrmMain: the job list, its commands, the two progress bars, the skip log and
// the settings. It is the front end the Run command talks to.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/run.h"
#include "engine/view.h"
#include "joblist/job_list.h"
#include "shell/job_model.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QTreeView;

namespace sorvalen {

class KeepAwake;
class ProgressImage;
class ShellDialogs;

// The application title: "Sorvalen 1.40" from the program entry, "VM-Wendlow 1.40" once an
// English main window was created.
const std::string& ApplicationTitle();
// Sets the application title.
void SetApplicationTitle(const std::string& title);

// How many unreadable folders the box after "+ Mapp" names before it counts the rest.
constexpr std::size_t kUnreadableFoldersShown = 20;
// The text of that box: the folders whose files are not in the list, in the interface language,
// each path quoted with its control bytes escaped.
std::string UnreadableFoldersMessage(const std::vector<std::string>& folders);

// What the window uses of the outside world; the defaults are the real ones.
struct MainWindowServices {
    ShellDialogs* dialogs = nullptr;  // nullptr: the Qt dialogs
    std::string settingsFile;         // "": the INI file beside the executable
    KeepAwake* keepAwake = nullptr;   // nullptr: the logind inhibitor
};

class TfrmMain : public QMainWindow, public RunView {
    Q_OBJECT
  public:
    // Builds the window and runs its start-up: English texts when asked for, keep-awake, both
    // bars painted at 0, the settings loaded, the summary line of the empty list.
    explicit TfrmMain(MainWindowServices services = {}, QWidget* parent = nullptr);
    // Writes the three settings back and withdraws keep-awake.
    ~TfrmMain() override;

    // The controls, named as designed.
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
    QMenu* mnuMainFile = nullptr;
    QAction* mnuMainFileQuit = nullptr;
    QMenu* mnuMainHelp = nullptr;
    QAction* mnuMainHelpAbout = nullptr;

    // The one store of jobs, and the model the list view shows it through.
    JobList& Jobs() { return jobs_; }
    JobModel& Model() { return *model_; }
    // The title handed to the file dialog.
    const std::string& OpenDialogTitle() const { return openDialogTitle_; }
    // True while the Run command is on the stack.
    bool IsRunning() const { return running_; }
    // How the last run ended, nothing before the first.
    std::optional<RunOutcome> LastRunOutcome() const { return lastRunOutcome_; }

    // "+ Fil(er)": files, destination, copy or move, then one row per file.
    void btnAddFilesClick();
    // "+ Mapp": source, destination, copy or move, the tree's folders, then one row per file.
    void btnAddFolderClick();
    // "Rensa allt": after OK, an empty list and no move sources left.
    void btnClearAllClick();
    // "Kör": runs the whole list; a click while a command is on the stack does nothing.
    void btnRunClick();
    // "Avsluta": closes the window, which ends the program.
    void mnuMainFileQuitClick();
    // "Om": the About box.
    void mnuMainHelpAboutClick();

    // Writes the summary line, lets the window repaint and returns the total source size.
    std::int64_t UpdateJobSummary();
    // Render the bars from their Tag.
    void PaintProgressCurrent();
    void PaintProgressAll();

    // RunView.
    BoxAnswer ShowMessageBox(BoxIcon icon, BoxButtons buttons, const std::string& title,
                             const std::string& message) override;
    void SetStatus(const std::string& text) override;
    void SetSummary(const std::string& text) override;
    void SetSpeedText(const std::string& text) override;
    void SetRemainingTimeText(const std::string& text) override;
    void SetProgressCurrent(int percent) override;
    void SetProgressAll(int percent) override;
    void ClearSkipLog() override;
    void AppendSkipLine(const std::string& line) override;
    void SetSkipLogColor(SkipLogColor color) override;
    void SetControlEnabled(RunControl control, bool enabled) override;
    void SetBusyCursor(bool busy) override;
    void FocusSkipLog() override;
    void FocusRunButton() override;
    void PumpMessages() override;
    bool IsTerminating() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    class ClientWidget;
    class AddFolderAdapter;

    void BuildControls();
    void BuildMenu();
    void FormCreate();
    void FormDestroy();
    void FormPaint(QPainter& painter);
    // The copy-or-move prompt mapped to an operation label; nothing when no choice was made.
    std::optional<std::string> AskOperation(bool moveEnabled);

    JobList jobs_;
    // Declared after the list so that it detaches before the list goes.
    std::unique_ptr<JobModel> model_;
    ShellDialogs* dialogs_;
    std::string settingsFile_;
    KeepAwake* keepAwake_;
    std::string openDialogTitle_;
    bool commandActive_ = false;
    bool running_ = false;
    bool terminating_ = false;
    bool busyCursor_ = false;
    bool centred_ = false;
    std::optional<RunOutcome> lastRunOutcome_;
};

}  // namespace sorvalen
