// The main window's list kept between sessions: saved a moment after every change and at the
// end of each run, offered back at the next start.
#include <QTimer>

#include "joblist/list_file.h"
#include "joblist/saved_list.h"
#include "presentation/numbers.h"
#include "shell/main_window.h"
#include "toolkit/dialogs.h"
#include "toolkit/language.h"

namespace sorvalen {

namespace {

// Changes within this time are saved together: a long add or a run's marks write the file once
// in a while, not once per row.
constexpr int kSaveDelayMs = 1000;

}  // namespace

void MainWindow::WatchListForSaving() {
    listSaveTimer_ = new QTimer(this);
    listSaveTimer_->setSingleShot(true);
    listSaveTimer_->setInterval(kSaveDelayMs);
    connect(listSaveTimer_, &QTimer::timeout, this, [this] { SaveListNow(); });
    const auto changed = [this] { ScheduleListSave(); };
    connect(model_.get(), &QAbstractItemModel::rowsInserted, this, changed);
    connect(model_.get(), &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model_.get(), &QAbstractItemModel::modelReset, this, changed);
    connect(model_.get(), &QAbstractItemModel::dataChanged, this, changed);
}

void MainWindow::ScheduleListSave() {
    // Not before the kept list was offered: the empty list of the start would replace it.
    if (savedListFile_.empty() || !savedListOffered_) return;
    if (!listSaveTimer_->isActive()) listSaveTimer_->start();
}

void MainWindow::SaveListNow() {
    if (savedListFile_.empty() || !savedListOffered_) return;
    listSaveTimer_->stop();
    SaveListState(savedListFile_, jobs_);
}

void MainWindow::OfferSavedList() {
    if (savedListOffered_) return;
    savedListOffered_ = true;
    if (savedListFile_.empty()) return;
    const std::optional<SavedList> saved = ReadListState(savedListFile_);
    if (!saved) return;
    const std::string count =
        FormatInteger(regional_.separators, static_cast<std::int64_t>(saved->jobs));
    const std::string question = regional_.swedish ? "Återställ förra listan (" + count + " jobb)?"
                                                   : "Restore the previous list (" + count +
                                                         (saved->jobs == 1 ? " job)?" : " jobs)?");
    const bool restore =
        saved->jobs > 0 && ShowMessageBox(BoxIcon::Question, BoxButtons::YesNo, ApplicationTitle(),
                                          question) == BoxAnswer::Yes;
    if (!restore) {
        // Declined (or nothing in it): the list starts empty and nothing is left behind.
        RemoveListState(savedListFile_);
        return;
    }
    const std::size_t first = jobs_.Count();
    ListFileError error;
    if (!AppendListFile(jobs_, saved->text, &error, *fs_, ListOrigin::OwnState)) return;
    UpdateJobSummary();
    WarnOfSharedDestinations(first);
}

}  // namespace sorvalen
