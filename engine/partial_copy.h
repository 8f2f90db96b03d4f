// The partial copy of a large file: written under a hidden name that the next run finds, with a
// record of the parts that are on the device, so that a run cut off halfway is continued there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "engine/resume_record.h"
#include "platform/content_hash.h"
#include "platform/filesystem.h"

namespace sorvalen {

// One owner: the job whose copy it is, on the thread that carries out its transfer.
class PartialCopy {
  public:
    // Starts keeping the record of the copy under name: record says what it is of and which of
    // its parts are on the device already (none for a new copy); place, where it is kept.
    void Begin(std::string name, ResumeRecord record, RecordPlace place);
    // Forgets it: the copy is no partial copy (any more).
    void End();
    bool Active() const { return active_; }
    const std::string& Name() const { return name_; }
    const std::string& RecordName() const { return recordName_; }
    const ResumeRecord& Record() const { return record_; }

    // The bytes just written at the copy's end, as read from the source (a hole as zeros).
    void Written(const void* data, std::size_t size);
    void WrittenZeros(std::int64_t count);
    // True when a part was finished since the record was last written.
    bool HasUnrecordedParts() const { return !finished_.empty(); }
    // True when the finished parts are to be recorded now (tick: the run's clock, in ms): the
    // first at once, later ones at most once every `every` ms, so that a fast device is not
    // flushed after each part; a device slower than a part per `every` ms records every part.
    bool RecordDue(std::uint32_t tick, std::uint32_t every) const {
        return HasUnrecordedParts() && (!recordedOnce_ || tick - recordTick_ >= every);
    }
    // The record was written at tick.
    void RecordedAt(std::uint32_t tick) {
        recordedOnce_ = true;
        recordTick_ = tick;
    }
    // Records the finished parts (now: seconds since the epoch) in store, once the caller has put
    // the copy's data on its device, so that the record never counts a part the device does not
    // hold. A record that cannot be written leaves the copy going, but not to be continued.
    void RecordFlushedParts(const RecordStore& store, std::time_t now);

    // Whether the release of a job that did not finish keeps it for the next run (else it is
    // removed with the copy).
    bool keep = true;

  private:
    bool active_ = false;
    std::string name_;
    std::string recordName_;
    ResumeRecord record_;
    RecordPlace place_ = RecordPlace::Unknown;
    bool recording_ = false;               // until a record could not be written
    std::optional<PartHash> current_;      // the part being written
    std::int64_t inPart_ = 0;              // its bytes so far
    std::vector<std::uint64_t> finished_;  // parts finished since the record was written
    bool recordedOnce_ = false;            // this run has written the record
    std::uint32_t recordTick_ = 0;         // when it last did
};

}  // namespace sorvalen
