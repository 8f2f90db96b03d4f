// The content of a copy: hashed as the source is read, and, when copies are verified, read back
// from the device and compared before the copy takes its name.
#pragma once

#include "engine/transfer_run.h"

namespace sorvalen {

// True when the run hashes what it copies (to verify the copies, or for a checksum file); the
// blocks then pass through the program, never through an in-kernel copy.
inline bool HashesCopies(const TransferRun& run) {
    return run.options.verify || run.options.hashCopies;
}
// Puts the data of the job's copy on its device: by its range's writeback where the file system
// takes one (no journal commit), else, and where a FUSE server writes it, by fdatasync. The
// failed call, or none.
SkipCause PutOnDevice(FileSystem& fs, const JobState& job);
// Gives the job its hash before the first byte is read, when the run hashes copies.
void StartContentHash(TransferRun& run, JobState& job);
// With verification, during the copy: reads the copy's bytes up to end, whose writeback has
// completed, back from the device into the copy's hash (the bars count them; size is the file's).
// False when the read failed (*failed says why) or the program is closing.
bool ReadBackWritten(TransferRun& run, JobState& job, std::int64_t end, std::int64_t size,
                     SkipCause* failed);
// Finishes the job's content hash once the copy is written: reads a cloned source for it, and,
// when copies are verified, puts the copy on its device, drops its cached pages and reads it back
// from there. A copy whose content differs is skipped (the temporary copy goes, the destination
// stays as it was).
StepResult CheckContent(TransferRun& run, JobState& job);

}  // namespace sorvalen
