/*
 * Stores the rows of a job list in batches, one per addition, and shares the text and identity of
 * their folders between rows. Batches sit in chunks that are allocated once and stay in place, so
 * an addition leaves earlier rows where they are and becomes visible only through Publish.
 * Deleting, reordering and removing done rows first join everything into batch 0, which moves rows
 * and ends the validity of references from Row. Changes to the rows are announced to the observer
 * before they start and again once the new counts are published, except for a done mark, which is
 * told afterwards.
 */
#include "joblist/job_list.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <stdexcept>

namespace sorvalen {

namespace {

bool IsDone(const JobItem& item) {
    return item.done;
}

}  // namespace

// Cuts the parent's length off the path, relying on the parent's path being its beginning. With
// parent "/data/", "/data/sub/" gives "sub" and "/data/a/b/" gives "a/b", so the result may hold
// inner slashes. It is empty without a parent or when the path is no longer than the parent's.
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
    // Neighbouring rows often share a folder, so the last answer is tried before the map.
    if (last_ && last_->path == folder) return last_;
    const auto found = folders_.find(folder);
    if (found != folders_.end()) {
        last_ = found->second;
    } else {
        auto made = std::make_shared<ListFolder>();
        made->path = std::string(folder);
        FileStat st;
        // The disk is asked once per distinct text. If that fails or finds no directory, the
        // folder is still interned, with its id left as it was constructed.
        if (identify_ != nullptr && identify_->Stat(made->path, &st) == 0 && st.isDirectory) {
            made->id = FolderId::Of(st);
        }
        last_ = std::move(made);
        // The key is taken from the folder's own path, not from the argument, whose text may be
        // gone after the call. An interned path must therefore stay unchanged.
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
    path.append(folder).append(fileName_);
    return path;  // by name, so that the string is not copied on its way out
}

std::string JobItem::DestinationPath() const {
    const std::string& folder = DestinationFolder();
    std::string path;
    path.reserve(folder.size() + fileName_.size());
    path.append(folder).append(fileName_);
    return path;  // by name, so that the string is not copied on its way out
}

SharedFolder JobList::MoveSourceRecord(const std::string& folder) const {
    const auto found = moveSourceRecords_.find(folder);
    return found == moveSourceRecords_.end() ? nullptr : found->second;
}

void JobList::ForgetMoveTrees() {
    moveSourceFolders_.clear();
    moveSourceRecords_.clear();
    emptiableFolders_.clear();
}

// A later record for the same path replaces the earlier one.
void JobList::RecordMoveSource(SharedFolder folder) {
    if (!folder) return;
    const std::string key = folder->path;
    moveSourceRecords_[key] = std::move(folder);
}

JobList::JobList() = default;

JobList::~JobList() = default;

JobList::JobList(JobList&& other) noexcept
    : chunks_(std::move(other.chunks_)),
      moveSourceFolders_(std::move(other.moveSourceFolders_)),
      moveSourceRecords_(std::move(other.moveSourceRecords_)),
      treeFolders_(std::move(other.treeFolders_)) {
    // Atomics cannot be moved, so the counts are carried over by value. The source drops to zero
    // batches and so no longer looks into the chunks it gave away.
    Publish(other.batches_.load(std::memory_order_relaxed), other.Count());
    other.Publish(0, 0);
}

JobList::Batch& JobList::BatchAt(std::size_t batch) const {
    // Batch b lies in chunk c = floor(log2(b + 1)), at b + 1 - 2^c.
    const std::size_t ordinal = batch + 1;
    // Chunk c holds 2^c batches: batch 0, then 1 and 2, then 3 to 6. Batch 5 has ordinal 6 and bit
    // width 3, which gives chunk 2, slot 2.
    const int chunk = std::bit_width(ordinal) - 1;
    return chunks_[static_cast<std::size_t>(chunk)][ordinal - (std::size_t{1} << chunk)];
}

const JobItem& JobList::Row(std::size_t index) const {
    if (index >= Count()) throw std::out_of_range("JobList::Row");
    // The last batch whose first row is at or before index; lists have few batches.
    std::size_t low = 0;
    std::size_t high = batches_.load(std::memory_order_acquire);
    // With batches starting at rows 0, 10 and 15, index 12 ends in the second batch, at its row 2.
    // When batch 0 has been emptied by deletions, the next batch also starts at 0, and "<=" picks
    // that later one.
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        if (BatchAt(middle).first <= index) {
            low = middle;
        } else {
            high = middle;
        }
    }
    const Batch& batch = BatchAt(low);
    return batch.rows[index - batch.first];
}

// The batch count goes first, so a reader that acquires the new row count also finds the batch
// holding the last row. Seeing the new batch early does no harm to a lookup among the old rows.
void JobList::Publish(std::size_t batches, std::size_t rows) {
    batches_.store(batches, std::memory_order_release);
    count_.store(rows, std::memory_order_release);
}

void JobList::PushBatch(std::vector<JobItem> rows) {
    const std::size_t batch = batches_.load(std::memory_order_relaxed);
    const std::size_t ordinal = batch + 1;
    const auto chunk = static_cast<std::size_t>(std::bit_width(ordinal) - 1);
    if (chunk >= kChunks) throw std::length_error("JobList: too many additions");
    // Joining or clearing lowers the batch count but keeps the chunks, so a slot may be reused
    // here.
    if (!chunks_[chunk]) chunks_[chunk] = std::make_unique<Batch[]>(std::size_t{1} << chunk);
    Batch& made = BatchAt(batch);
    made.first = Count();
    made.rows = std::move(rows);
    // The slot must be filled completely before this: publishing is what lets readers reach it.
    Publish(batch + 1, made.first + made.rows.size());
}

// Gives the caller one vector with all rows in order, creating an empty batch 0 if there is none.
// A caller that changes its size must publish the new count itself. As rows move between vectors,
// no other thread may be reading the list meanwhile.
std::vector<JobItem>& JobList::Merged() {
    const std::size_t batches = batches_.load(std::memory_order_relaxed);
    if (batches == 0) PushBatch({});
    if (batches > 1) {
        std::vector<JobItem>& all = BatchAt(0).rows;
        all.reserve(Count());
        for (std::size_t b = 1; b < batches; ++b) {
            std::vector<JobItem>& rows = BatchAt(b).rows;
            std::move(rows.begin(), rows.end(), std::back_inserter(all));
            rows = {};
        }
        Publish(1, all.size());
    }
    return BatchAt(0).rows;
}

void JobList::Append(JobItem item) {
    const std::size_t row = Count();
    if (observer_) observer_->RowsAboutToBeAppended(row, row);
    std::vector<JobItem> rows;
    rows.push_back(std::move(item));
    PushBatch(std::move(rows));
    if (observer_) observer_->RowsAppended();
}

void JobList::AppendMany(std::vector<JobItem> items) {
    // Without rows, the announced range would end before it begins.
    if (items.empty()) return;
    const std::size_t first = Count();
    if (observer_) observer_->RowsAboutToBeAppended(first, first + items.size() - 1);
    // The vector becomes the batch: a long list is never held twice while it moves in.
    PushBatch(std::move(items));
    if (observer_) observer_->RowsAppended();
}

void JobList::MarkDone(std::size_t index) {
    // The rows are the list's own; Row() hands them out read-only. Marked once, told once.
    JobItem& row = const_cast<JobItem&>(Row(index));
    if (row.done) return;
    row.done = true;
    if (observer_) observer_->RowChanged(index);
}

void JobList::Delete(std::size_t index) {
    // Checked before the observer hears anything, so a failed call leaves no announcement without
    // its end.
    if (index >= Count()) throw std::out_of_range("JobList::Delete");
    if (observer_) observer_->RowsAboutToBeRemoved(index, index);
    std::vector<JobItem>& rows = Merged();
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
    Publish(1, rows.size());
    if (observer_) observer_->RowsRemoved();
}

// Only rows go; the records of moved trees are dropped separately by ForgetMoveTrees.
void JobList::Clear() {
    if (Count() == 0) return;
    if (observer_) observer_->AboutToReset();
    const std::size_t batches = batches_.load(std::memory_order_relaxed);
    for (std::size_t b = 0; b < batches; ++b) BatchAt(b).rows = {};
    Publish(0, 0);
    if (observer_) observer_->ResetDone();
}

// The target is counted in the old order, and the selected rows keep their list order. With five
// rows, moving 1 and 3 to 5 gives 0, 2, 4, 1, 3 and returns 3, the block's new start.
std::size_t JobList::MoveRows(std::vector<std::size_t> rows, std::size_t before) {
    const std::size_t count = Count();
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    while (!rows.empty() && rows.back() >= count) rows.pop_back();
    before = std::min(before, count);
    if (rows.empty()) return before;
    // The new order as old indexes: the rows before `before` that stay, the moved block, the rest.
    std::vector<bool> moved(count, false);
    for (std::size_t row : rows) moved[row] = true;
    std::vector<std::size_t> from;
    from.reserve(count);
    for (std::size_t i = 0; i < before; ++i) {
        if (!moved[i]) from.push_back(i);
    }
    const std::size_t first = from.size();
    from.insert(from.end(), rows.begin(), rows.end());
    for (std::size_t i = before; i < count; ++i) {
        if (!moved[i]) from.push_back(i);
    }
    bool same = true;
    for (std::size_t i = 0; i < count && same; ++i) same = from[i] == i;
    // An unchanged order returns before anything is announced, joined or moved.
    if (same) return first;
    if (observer_) observer_->RowsAboutToBeReordered();
    std::vector<JobItem>& all = Merged();
    std::vector<JobItem> ordered;
    ordered.reserve(count);
    // Entry n of from is the old index of the row now at n; the observer gets the same table
    // afterwards to carry its own positions over.
    for (std::size_t old : from) ordered.push_back(std::move(all[old]));
    all = std::move(ordered);
    Publish(1, all.size());
    if (observer_) observer_->RowsReordered(from);
    return first;
}

std::size_t JobList::RemoveDone() {
    bool any = false;
    // Looks first without changing anything, so that a list with no done rows causes no reset.
    for (std::size_t i = 0; i < Count() && !any; ++i) any = Row(i).done;
    if (!any) return 0;
    if (observer_) observer_->AboutToReset();
    std::vector<JobItem>& rows = Merged();
    // remove_if keeps the relative order of the rows that stay.
    const auto kept = std::remove_if(rows.begin(), rows.end(), IsDone);
    const auto removed = static_cast<std::size_t>(std::distance(kept, rows.end()));
    rows.erase(kept, rows.end());
    Publish(1, rows.size());
    if (observer_) observer_->ResetDone();
    return removed;
}

}  // namespace sorvalen
