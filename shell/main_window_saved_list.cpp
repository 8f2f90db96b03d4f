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
    connect(model_.get(), &QAbstractItemModel::rowsInserted, this, [this] { ForgetFinishedRun(); });
    connect(model_.get(), &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model_.get(), &QAbstractItemModel::modelReset, this, changed);
    connect(model_.get(), &QAbstractItemModel::layoutChanged, this, changed);
    connect(model_.get(), &QAbstractItemModel::dataChanged, this, changed);
    // A row marked done is recorded in the kept list at once: one cut off before its next save
    // must not offer back, and run again, what was done (a moved file's source is gone).
    doneAppendTimer_ = new QTimer(this);
    doneAppendTimer_->setSingleShot(true);
    doneAppendTimer_->setInterval(0);
    connect(doneAppendTimer_, &QTimer::timeout, this, [this] {
        if (!pendingDoneRecords_.empty()) AppendToListState(savedListFile_, pendingDoneRecords_);
        pendingDoneRecords_.clear();
    });
    connect(model_.get(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                // A whole row changes when it is marked done; a skip note changes one column.
                if (topLeft.column() == 0) RecordDoneRows(topLeft.row(), bottomRight.row());
            });
}

void MainWindow::RecordDoneRows(int first, int last) {
    if (savedListFile_.empty() || !savedListOffered_ || first < 0) return;
    for (int row = first; row <= last && static_cast<std::size_t>(row) < jobs_.Count(); ++row) {
        const JobItem& item = jobs_.Row(static_cast<std::size_t>(row));
        if (!item.done) continue;
        pendingDoneRecords_ += FormatDoneRecord(item.SourcePath(), item.DestinationFolder());
    }
    if (!pendingDoneRecords_.empty() && !doneAppendTimer_->isActive()) doneAppendTimer_->start();
}

void MainWindow::ScheduleListSave() {
    // Not before the kept list was offered: the empty list of the start would replace it.
    if (savedListFile_.empty() || !savedListOffered_) return;
    if (!listSaveTimer_->isActive()) listSaveTimer_->start();
}

void MainWindow::SaveListNow() {
    if (savedListFile_.empty() || !savedListOffered_) return;
    listSaveTimer_->stop();
    // The whole list leaves out what is done: the records gathered for the old file go with it.
    doneAppendTimer_->stop();
    pendingDoneRecords_.clear();
    SaveListState(savedListFile_, jobs_);
}

void MainWindow::OfferSavedList() {
    if (savedListOffered_) return;
    savedListOffered_ = true;
    if (savedListFile_.empty()) return;
    // Another window keeps the list: this one leaves it alone (its own list is not kept).
    savedListClaim_ = std::make_unique<SavedListClaim>(savedListFile_);
    if (!savedListClaim_->Held()) {
        savedListFile_.clear();
        return;
    }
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
