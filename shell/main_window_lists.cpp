// The main window's list files: "Öppna lista..." and "Spara lista...".
#include "shell/main_window.h"

#include "joblist/list_file.h"
#include "runview/checksum_file.h"
#include "shell/addition_scope.h"
#include "shell/command_scope.h"
#include "shell/shell_dialogs.h"
#include "toolkit/dialogs.h"
#include "toolkit/language.h"
#include "toolkit/textfile.h"

namespace sorvalen {

// Opening appends the rows of a chosen file to the queue, and saving writes the queue, or the
// hashes of the last run, to a chosen file. Each command first checks that it may start, then
// holds a scope object through its dialog and messages, and returns silently when the dialog gives
// no path. The two list commands ask AdditionOpen, whereas the checksums need a window without a
// command or run. Failures are shown to the user and end the command.
void MainWindow::onOpenListTriggered() {
    if (!AdditionOpen()) return;
    AdditionScope scope(*this);
    const auto path =
        dialogs_->OpenFile(this, PickText(regional_.swedish, "Öppna lista", "Open list"));
    if (!path || path->empty()) return;
    const std::string text = ReadTextFile(*path, TextEncoding::Ansi);
    // A file without content ends here too, with the same message as one that gave no text.
    if (text.empty()) {
        ShowError(*this, regional_.swedish,
                  std::string(PickText(regional_.swedish, "Listan kunde inte läsas:\n",
                                       "The list could not be read:\n")) +
                      *path);
        return;
    }
    // Straight into rows: a long list is never held twice. A bad line adds nothing.
    ListFileError error;
    // Taken before the rows are appended, so that the check for shared destinations knows where
    // the new ones begin: with 4 rows in the list, it is 4.
    const std::size_t first = jobs_.Count();
    if (!AppendListFile(jobs_, text, &error)) {
        ShowError(*this, regional_.swedish,
                  *path + "\n" + ListFileErrorMessage(error, regional_.swedish));
        return;
    }
    UpdateJobSummary();
    WarnOfSharedDestinations(first);
}

void MainWindow::onSaveListTriggered() {
    // Only reads the list: during a run's jobs too.
    if (!AdditionOpen()) return;
    AdditionScope scope(*this);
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

// EndRun replaces lastHashes_ after each run, so only the latest run's hashes can be saved.
void MainWindow::onSaveChecksumsTriggered() {
    if (commandActive_ || running_ || lastHashes_.empty()) return;
    // Made after the test of the same flag, which StartRun checks as well, and kept until the
    // method returns.
    CommandScope scope(commandActive_);
    const auto path = dialogs_->SaveFile(
        this, PickText(regional_.swedish, "Spara kontrollsummor", "Save checksums"));
    if (!path || path->empty()) return;
    // The text is made only now because it depends on the path chosen as well as on the hashes.
    if (!WriteTextFile(*path, ChecksumTextFor(lastHashes_, *path), TextEncoding::Ansi)) {
        ShowError(*this, regional_.swedish,
                  std::string(PickText(regional_.swedish, "Kontrollsummorna kunde inte sparas:\n",
                                       "The checksums could not be saved:\n")) +
                      *path);
    }
}

}  // namespace sorvalen
