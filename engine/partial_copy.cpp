// A partial copy's parts: hashed as they are written, recorded once they are on the device.
#include "engine/partial_copy.h"

#include <algorithm>
#include <utility>

#include "engine/leftovers.h"

namespace sorvalen {

// Hashes a copy's bytes in parts of partSize and adds the finished digests to its resume record.
// Begin starts on a part boundary, the write calls queue a digest as each part fills, and
// RecordFlushedParts stores the queue. The caller must flush the data first, since everything
// queued is recorded.
void PartialCopy::Begin(std::string name, ResumeRecord record, RecordPlace place) {
    active_ = true;
    keep = true;
    recordName_ = PartialRecordName(name);
    name_ = std::move(name);
    record_ = std::move(record);
    place_ = place;
    recording_ = true;
    if (!current_) current_.emplace();
    current_->Reset();
    inPart_ = 0;
    finished_.clear();
    recordedOnce_ = false;
}

void PartialCopy::End() {
    active_ = false;
    name_.clear();
    recordName_.clear();
    finished_.clear();
}

void PartialCopy::Written(const void* data, std::size_t size) {
    if (!recording_) return;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // Stops at the part's end: with partSize 8 and inPart_ 6, 5 bytes split into 2, which
        // finish the part, and 3, which begin the next.
        const auto n = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(size), record_.partSize - inPart_));
        current_->Update(bytes, n);
        bytes += n;
        size -= n;
        inPart_ += static_cast<std::int64_t>(n);
        if (inPart_ == record_.partSize) {
            finished_.push_back(current_->Digest());
            current_->Reset();
            inPart_ = 0;
        }
    }
}

void PartialCopy::WrittenZeros(std::int64_t count) {
    if (!recording_) return;
    while (count > 0) {
        const std::int64_t n = std::min(count, record_.partSize - inPart_);
        // Zeros continue the same hash, so one part may mix data and holes.
        current_->UpdateZeros(n);
        count -= n;
        inPart_ += n;
        if (inPart_ == record_.partSize) {
            finished_.push_back(current_->Digest());
            current_->Reset();
            inPart_ = 0;
        }
    }
}

void PartialCopy::RecordFlushedParts(const RecordStore& store, std::time_t now) {
    if (finished_.empty()) return;
    // Built aside, so that record_ changes only once the write has succeeded.
    ResumeRecord next = record_;
    next.parts.insert(next.parts.end(), finished_.begin(), finished_.end());
    next.written = now;
    const char* recordCall = nullptr;
    const int written = WriteRecord(store, next, &place_, &recordCall);
    // Emptied on failure too: with recording_ off nothing refills it, and later calls return at
    // once.
    finished_.clear();
    if (written != 0) {
        // No record to be had (no room for it, say): the copy goes on, but cannot be continued.
        recording_ = false;
        keep = false;
        return;
    }
    record_ = std::move(next);
}

}  // namespace sorvalen
