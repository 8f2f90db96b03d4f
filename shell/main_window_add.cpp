// The main window's add commands: files, a folder, dropped or given paths, clearing the list and
// removing rows.
#include "shell/main_window.h"

#include <QItemSelectionModel>
#include <QTreeView>
#include <algorithm>

#include "engine/resume.h"
#include "joblist/add_jobs.h"
#include "joblist/edit_jobs.h"
#include "joblist/shared_destinations.h"
#include "joblist/summary.h"
#include "platform/filesystem.h"
#include "presentation/numbers.h"
#include "shell/addition_scope.h"
#include "shell/command_scope.h"
#include "shell/prompt_choice.h"
#include "shell/shell_dialogs.h"
#include "toolkit/dialogs.h"
#include "toolkit/language.h"
#include "toolkit/strings.h"

namespace sorvalen {

// One folder gives a single sentence, while more give a heading and a list that stops at
// kUnreadableFoldersShown entries. The list must not be empty, since with no folders the result
// would be a heading with nothing under it.
std::string UnreadableFoldersMessage(const Regional& regional,
                                     const std::vector<std::string>& folders) {
    const bool sv = regional.swedish;
    // Names are escaped before they are quoted, because a path may hold control bytes such as a
    // line feed, which would otherwise break the one-line-per-folder layout.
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
    // Each entry brings its own leading line feed, so this extra one leaves a blank line between
    // the heading and the list.
    message += "\n";
    const std::size_t shown = std::min(folders.size(), kUnreadableFoldersShown);
    for (std::size_t i = 0; i < shown; ++i) message += "\n" + quoted(folders[i]);
    // The closing line counts only what was left out: with three folders more than the limit it
    // reads "... and 3 more."
    if (shown < folders.size()) {
        const std::string more =
            FormatInteger(regional.separators, static_cast<std::int64_t>(folders.size() - shown));
        message += "\n" + std::string(PickText(sv, "... och ", "... and ")) + more +
                   PickText(sv, " till.", " more.");
    }
    return message;
}

// What "+ Mapp" asks of the window between its steps.
class MainWindow::AddFolderAdapter : public AddFolderUi {
  public:
    AddFolderAdapter(MainWindow& owner, std::optional<Operation> preset, PromptSubject subject)
        : owner_(owner), preset_(preset), subject_(std::move(subject)) {}
    void NotifyMoveDisabled(const std::string& message) override {
        ShowInformation(owner_, owner_.regional_.swedish, message);
    }
    // A preset Copy is returned whatever moveEnabled says, and a preset Move only when moveEnabled
    // is true. The user is asked only when there is no preset, and an empty result means that
    // nothing is chosen.
    std::optional<Operation> ChooseOperation(bool moveEnabled) override {
        // Given beforehand: a move that cannot be one adds nothing (the notice said why).
        if (preset_) return *preset_ == Operation::Move && !moveEnabled ? std::nullopt : preset_;
        return owner_.AskOperation(moveEnabled, subject_);
    }
    void SetStatus(const std::string& text) override { owner_.SetStatus(text); }
    // A scan that takes longer than a second shows how long, and that Escape ends it.
    void PumpMessages() override {
        if (owner_.scanning_ && owner_.scanClock_.elapsed() >= 1000) {
            // Whole-number division drops the fraction, so 2750 ms shows as 2 s. The status is
            // rewritten only when this number changes, however often the scan calls in.
            const std::int64_t seconds = owner_.scanClock_.elapsed() / 1000;
            if (seconds != shownSeconds_) {
                shownSeconds_ = seconds;
                const bool sv = owner_.regional_.swedish;
                owner_.SetStatus(
                    std::string(PickText(sv, "Läser mappen... ", "Reading the folder... ")) +
                    FormatInteger(owner_.regional_.separators, seconds) + " s " +
                    PickText(sv, "(Esc avbryter)", "(Esc cancels)"));
            }
        }
        // Runs on every call, also during the first second, so that the window handles input while
        // the scan is busy.
        owner_.PumpMessages();
    }
    void UpdateJobSummary() override { owner_.UpdateJobSummary(); }
    // The list is incomplete: one box says which folders are missing from it before the user
    // runs it.
    void NotifyUnreadableFolders(const std::vector<std::string>& folders) override {
        ShowError(owner_, owner_.regional_.swedish,
                  UnreadableFoldersMessage(owner_.regional_, folders));
    }

  private:
    // The adapter lives on the stack of AddFolderCancellably, a method of this same window, so the
    // reference outlasts it.
    MainWindow& owner_;
    std::optional<Operation> preset_;
    PromptSubject subject_;
    // Last second written to the status. The first one shown is at least 1, so it always differs
    // from this starting zero.
    std::int64_t shownSeconds_ = 0;
};

namespace {

// The prompt's subject for files added together.
PromptSubject FilesSubject(const std::vector<std::string>& files, const std::string& destination) {
    PromptSubject subject;
    subject.files = files.size();
    // The name after the last slash: "/a/b.txt" gives "b.txt". Without a slash rfind returns npos,
    // and adding 1 wraps to 0, so the whole string is kept.
    if (!files.empty()) subject.first = files.front().substr(files.front().rfind('/') + 1);
    subject.destination = destination;
    return subject;
}

}  // namespace

// An empty result covers both a prompt left without a choice and a Move answer while moves are
// disabled. Callers add nothing in either case.
std::optional<Operation> MainWindow::AskOperation(bool moveEnabled, const PromptSubject& subject) {
    const PromptChoice choice = dialogs_->CopyOrMove(moveEnabled, subject);
    if (choice == PromptChoice::Copy) return Operation::Copy;
    if (choice == PromptChoice::Move && moveEnabled) return Operation::Move;
    return std::nullopt;
}

void MainWindow::onAddFilesClicked() {
    if (!AdditionOpen()) return;
    AdditionScope scope(*this);
    const auto files = OpenFilesToAdd();
    // Every early return up to AppendFileJobs leaves the job list untouched, so cancelling at any
    // prompt adds nothing.
    if (!files || files->empty()) return;
    const auto destination = ChooseFolderFor(
        FolderPurpose::Destination, PickText(regional_.swedish, "Målmapp", "Destination Folder"));
    if (!destination || destination->empty()) return;
    const auto operation = AskOperation(true, FilesSubject(*files, *destination));
    if (!operation) return;
    // The count before appending is the index of the first new row: with 5 rows in the list, the
    // new ones start at 5. It must be taken before the append.
    const std::size_t first = jobs_.Count();
    AppendFileJobs(jobs_, *files, *destination, *operation);
    UpdateJobSummary();
    WarnOfSharedDestinations(first);
}

void MainWindow::onAddFolderClicked() {
    if (!AdditionOpen()) return;
    AdditionScope scope(*this);
    const auto source = ChooseFolderFor(FolderPurpose::Source,
                                        PickText(regional_.swedish, "Källmapp", "Source Folder"));
    if (!source || source->empty()) return;
    const auto destination = ChooseFolderFor(
        FolderPurpose::Destination, PickText(regional_.swedish, "Målmapp", "Destination Folder"));
    if (!destination || destination->empty()) return;
    const std::size_t first = jobs_.Count();
    AddFolderCancellably(*source, *destination);
    WarnOfSharedDestinations(first);
}

void MainWindow::AddFolderCancellably(const std::string& source, const std::string& destination,
                                      std::optional<Operation> operation) {
    // Zero files and the full source path mark a folder, whereas FilesSubject gives a count and a
    // bare name.
    AddFolderAdapter ui(*this, operation, PromptSubject{0, source, destination});
    AddFolderOptions options{regional_};
    // AddFolder gets a pointer to the member, not a copy, so a cancel set while messages are
    // pumped can reach the running scan.
    options.cancel = &scanCancelled_;
    // Cleared before scanning_ is set, so that a cancel left from earlier cannot end this scan at
    // once.
    scanCancelled_ = false;
    scanning_ = true;
    scanClock_.start();
    AddFolder(jobs_, ui, source, destination, SystemFileSystem(), options);
    scanning_ = false;
    // A cancelled scan would otherwise leave its last progress text in the status. The flag has to
    // be read here, before the next line resets it.
    if (scanCancelled_) SetStatus("");
    scanCancelled_ = false;
}

void MainWindow::onClearAllClicked() {
    // The flag is tested before the scope is made, because the scope is given that same flag.
    if (commandActive_) return;
    CommandScope scope(commandActive_);
    if (jobs_.Count() == 0) return;
    if (!AskOkCancel(*this, regional_.swedish,
                     PickText(regional_.swedish, "Rensa allt?", "Clear all?")))
        return;
    // Partial copies of rows that leave the list undone are nobody's work any more.
    std::vector<std::size_t> all(jobs_.Count());
    // Every row index in order, so three rows give 0, 1, 2. The partial copies must go before
    // Clear, while these indexes still refer to rows.
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    RemovePartialCopies(*fs_, jobs_, all);
    jobs_.Clear();
    jobs_.ForgetMoveTrees();
    UpdateJobSummary();
}

// Returns how many rows were removed, and 0 during a run, during another command or with nothing
// selected.
std::size_t MainWindow::RemoveSelectedRows() {
    if (running_ || commandActive_) return 0;
    std::vector<std::size_t> rows;
    for (const QModelIndex& index : lvMain->selectionModel()->selectedRows()) {
        rows.push_back(static_cast<std::size_t>(index.row()));
    }
    if (rows.empty()) return 0;
    // Must come before the rows are removed: removal shifts later rows up, so the indexes would
    // point at other jobs, and the next call also moves the vector away.
    RemovePartialCopies(*fs_, jobs_, rows);
    const std::size_t removed = RemoveJobRows(jobs_, std::move(rows));
    UpdateJobSummary();
    return removed;
}

void MainWindow::AddPaths(const std::vector<std::string>& paths) {
    AddPaths(paths, AddChoices{});
}

// Files share one destination and one operation, while each folder is handled on its own: three
// files and two folders give up to three destination prompts. Missing paths are reported together
// and do not stop the rest.
void MainWindow::AddPaths(const std::vector<std::string>& paths, const AddChoices& choices) {
    if (!AdditionOpen()) return;
    AdditionScope scope(*this);
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::string missing;
    FileSystem& fs = SystemFileSystem();
    for (const std::string& path : paths) {
        FileStat st;
        // Stat follows links, so a link to a folder is sorted as a folder. Lstat, which looks at
        // the link itself, is tried only when Stat fails.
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
    // With more than one question the prompt says which files each destination is for.
    const bool severalAsked = (files.empty() ? 0 : 1) + folders.size() > 1;
    // All files together count as one question and each folder as another. One folder alone keeps
    // the plain prompt, but one file and one folder make two, so both prompts say what they are
    // for.
    const std::string filesPrompt =
        severalAsked
            ? destinationPrompt + PickText(regional_.swedish, " för filerna", " for the files")
            : destinationPrompt;
    // Taken once before files and folders are added, so the single warning at the end covers both.
    const std::size_t first = jobs_.Count();
    // What was given beforehand is not asked.
    const auto destinationFor = [&](const std::string& prompt) {
        // A destination given beforehand is returned even if it is an empty string; the checks
        // after each call then skip that group.
        return choices.destination ? choices.destination
                                   : ChooseFolderFor(FolderPurpose::Destination, prompt);
    };
    if (!files.empty()) {
        const auto destination = destinationFor(filesPrompt);
        if (destination && !destination->empty()) {
            // Without an operation only the files are dropped; the folders below are still
            // handled.
            if (const auto operation =
                    choices.operation ? choices.operation
                                      : AskOperation(true, FilesSubject(files, *destination))) {
                AppendFileJobs(jobs_, files, *destination, *operation);
                UpdateJobSummary();
            }
        }
    }
    for (const std::string& folder : folders) {
        std::string folderPrompt = destinationPrompt;
        if (severalAsked) {
            const std::string name = folder.substr(folder.rfind('/') + 1);
            folderPrompt +=
                PickText(regional_.swedish, " för \"", " for \"") + EscapeControlBytes(name) + "\"";
        }
        const auto destination = destinationFor(folderPrompt);
        // Cancelling here skips this folder alone, and the next one is still asked about.
        if (!destination || destination->empty()) continue;
        AddFolderCancellably(folder, *destination, choices.operation);
    }
    WarnOfSharedDestinations(first);
}

// firstNew is the list's count before the addition. It equals the current count when nothing was
// added, so no new rows are left to check.
void MainWindow::WarnOfSharedDestinations(std::size_t firstNew) {
    const std::vector<std::string> shared = SharedDestinations(jobs_, firstNew);
    if (shared.empty()) return;
    ShowWarning(*this, regional_.swedish,
                SharedDestinationsWarning(regional_.swedish, shared, false));
}

std::int64_t MainWindow::UpdateJobSummary() {
    // A long list takes a moment to measure; the window keeps painting meanwhile.
    const JobSummary summary =
        ComputeJobSummary(jobs_, regional_, SystemFileSystem(), [this] { PumpMessages(); });
    // The summary is complete before its line is set, and the pump after it lets the window show
    // the new line before the caller goes on.
    SetSummary(summary.line);
    PumpMessages();
    return summary.totalBytes;
}

}  // namespace sorvalen
