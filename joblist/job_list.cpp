#include "joblist/job_list.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace sorvalen {

namespace {

bool IsDone(const JobItem& item) {
    return item.done;
}

}  // namespace

std::string ListFolder::NameInParent() const {
    if (!parent || path.size() <= parent->path.size()) return "";
    std::string name = path.substr(parent->path.size());
    while (!name.empty() && name.back() == '/') name.pop_back();
    return name;
}

SharedFolder FolderOfText(std::string path) {
    auto folder = std::make_shared<ListFolder>();
    folder->path = std::move(path);
    return folder;
}

SharedFolder FolderInterner::Intern(std::string_view folder) {
    if (last_ && last_->path == folder) return last_;
    const auto found = folders_.find(folder);
    if (found != folders_.end()) {
        last_ = found->second;
    } else {
        auto made = std::make_shared<ListFolder>();
        made->path = std::string(folder);
        FileStat st;
        if (identify_ != nullptr && identify_->Stat(made->path, &st) == 0 && st.isDirectory) {
            made->id = FolderId::Of(st);
        }
        last_ = std::move(made);
        folders_.emplace(std::string_view(last_->path), last_);
    }
    return last_;
}

JobItem::JobItem(std::string fileName, const std::string& sourceFolder,
                 const std::string& destinationFolder, Operation operation, bool done)
    : JobItem(std::move(fileName), FolderOfText(sourceFolder), FolderOfText(destinationFolder),
              operation, done) {}

JobItem::JobItem(std::string fileName, SharedFolder sourceFolder, SharedFolder destinationFolder,
                 Operation operation, bool done)
    : operation(operation),
      done(done),
      fileName_(std::move(fileName)),
      sourceFolder_(std::move(sourceFolder)),
      destinationFolder_(std::move(destinationFolder)) {}

const std::string& JobItem::Empty() {
    static const std::string empty;
    return empty;
}

std::string JobItem::SourcePath() const {
    const std::string& folder = SourceFolder();
    std::string path;
    path.reserve(folder.size() + fileName_.size());
    return path.append(folder).append(fileName_);
}

std::string JobItem::DestinationPath() const {
    const std::string& folder = DestinationFolder();
    std::string path;
    path.reserve(folder.size() + fileName_.size());
    return path.append(folder).append(fileName_);
}

SharedFolder JobList::MoveSourceRecord(const std::string& folder) const {
    const auto found = moveSourceRecords_.find(folder);
    return found == moveSourceRecords_.end() ? nullptr : found->second;
}

void JobList::RecordMoveSource(SharedFolder folder) {
    if (!folder) return;
    const std::string key = folder->path;
    moveSourceRecords_[key] = std::move(folder);
}

void JobList::Append(JobItem item) {
    const std::size_t row = rows_.size();
    if (observer_) observer_->RowsAboutToBeAppended(row, row);
    rows_.push_back(std::move(item));
    if (observer_) observer_->RowsAppended();
}

void JobList::AppendMany(std::vector<JobItem> items) {
    if (items.empty()) return;
    const std::size_t first = rows_.size();
    if (observer_) observer_->RowsAboutToBeAppended(first, first + items.size() - 1);
    if (rows_.empty()) {
        // Taking the vector over keeps a long list from being held twice while it moves in.
        rows_ = std::move(items);
    } else {
        rows_.reserve(first + items.size());
        std::move(items.begin(), items.end(), std::back_inserter(rows_));
    }
    if (observer_) observer_->RowsAppended();
}

void JobList::MarkDone(std::size_t index) {
    rows_.at(index).done = true;
    if (observer_) observer_->RowChanged(index);
}

void JobList::Delete(std::size_t index) {
    if (index >= rows_.size()) throw std::out_of_range("JobList::Delete");
    if (observer_) observer_->RowsAboutToBeRemoved(index, index);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    if (observer_) observer_->RowsRemoved();
}

void JobList::Clear() {
    if (rows_.empty()) return;
    if (observer_) observer_->AboutToReset();
    rows_.clear();
    if (observer_) observer_->ResetDone();
}

std::size_t JobList::RemoveDone() {
    const auto firstDone = std::find_if(rows_.begin(), rows_.end(), IsDone);
    if (firstDone == rows_.end()) return 0;
    if (observer_) observer_->AboutToReset();
    // remove_if keeps the relative order of the rows that stay.
    const auto kept = std::remove_if(firstDone, rows_.end(), IsDone);
    const auto removed = static_cast<std::size_t>(std::distance(kept, rows_.end()));
    rows_.erase(kept, rows_.end());
    if (observer_) observer_->ResetDone();
    return removed;
}

}  // namespace sorvalen
