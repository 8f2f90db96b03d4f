// The options a run reads from the window (or the command line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace sorvalen {

// What a run does with a destination file that already exists, once the overwrite option lets it
// be replaced at all. The values are those the settings file keeps.
enum class ConflictMode {
    AlwaysReplace = 0,  // replace it, whatever its age (the overwrite option alone)
    ReplaceOlder = 1,   // replace it only when it is older than the source; else skip (reason 6)
    Ask = 2,            // ask the front end about each one (RunPrompts::ResolveConflict)
    KeepBoth = 3,       // leave it and give the copy the first free name "name (2).ext", (3), ...
};

struct RunOptions {
    // cbBufferSize: the entry of kBufferSizes; outside it the default entry (1 MB).
    int bufferSizeIndex = 10;
    // cbOverwrite: replace an existing destination file.
    bool overwrite = true;
    // With overwrite: what an existing destination file gets.
    ConflictMode conflictMode = ConflictMode::AlwaysReplace;
    // A destination file of the source's size and modification time is left as it is and the
    // job is done without a copy. Copies only: a move never deletes its source on that evidence.
    bool skipIdentical = false;
    // cbCopyFileDate: give the copy the source's last access and last write times.
    bool copyFileDate = true;
    // --jobs: how many files may be copied at once; 0 chooses by the machine (16 in a network
    // run, else about its cores, one where a rotational disk takes part).
    int jobs = 0;
    // --verify, "Verify copies": each copy is put on its device and read back, and takes its name
    // only when its content hashes as the source's did.
    bool verify = false;
    // Each copied file's content is hashed for a checksum file (a front end asked for one): the
    // hash of the bytes read from the source, or of the copy read back when verified.
    bool hashCopies = false;
    // --exact-names, "Keep exact names": a file whose name its destination's file system refuses
    // (FAT, exFAT, NTFS: ":", "?", a trailing dot, ...) is skipped rather than copied under a
    // fitting name with each refused character replaced by "_".
    bool exactNames = false;
    // --low-priority, "Low priority (keep the desktop responsive)": the run's threads (not the
    // window's) take the idle I/O class and a higher nice value (platform/thread_priority.h).
    bool lowPriority = false;
    // --no-resume, "Resume interrupted copies" off: a file of at least resumeThreshold bytes is
    // written under a hidden name of its destination folder with a record of its parts, so that
    // a run cut off halfway is continued by the next run; smaller files, and all with this off,
    // are copied without a name where the file system allows.
    bool resume = true;
    std::int64_t resumeThreshold = std::int64_t{64} << 20;
    // The bytes of a partial copy's part: each is hashed, flushed and recorded as one.
    std::int64_t resumePartSize = std::int64_t{64} << 20;
    // The partial copy's finished parts are flushed and recorded at most this often (its first
    // at once): a device slower than a part in this time records each part, a fast one loses at
    // most this much of its work to a cut, and is not held up by a flush per part. 0: each part.
    std::uint32_t resumeRecordEveryMs = 250;
    // "On errors: ask": a job that fails is not skipped at once; the front end is asked whether
    // to retry it, skip it, or skip every job failing for that reason (RunPrompts::ResolveSkip).
    bool askOnError = false;
};

// One entry of the buffer sizes that both front ends offer.
struct BufferSizeEntry {
    std::size_t bytes;       // the block size of a job's copy loop
    const char* label;       // as the window's list shows it: "64 kB"
    const char* shortLabel;  // as the command line writes it: "64k"
};

// The buffer sizes in the order of their indices: 1024 * 2^i bytes.
inline constexpr BufferSizeEntry kBufferSizes[] = {
    {std::size_t{1} << 10, "1 kB", "1k"},     {std::size_t{1} << 11, "2 kB", "2k"},
    {std::size_t{1} << 12, "4 kB", "4k"},     {std::size_t{1} << 13, "8 kB", "8k"},
    {std::size_t{1} << 14, "16 kB", "16k"},   {std::size_t{1} << 15, "32 kB", "32k"},
    {std::size_t{1} << 16, "64 kB", "64k"},   {std::size_t{1} << 17, "128 kB", "128k"},
    {std::size_t{1} << 18, "256 kB", "256k"}, {std::size_t{1} << 19, "512 kB", "512k"},
    {std::size_t{1} << 20, "1 MB", "1M"},     {std::size_t{1} << 21, "2 MB", "2M"},
    {std::size_t{1} << 22, "4 MB", "4M"},     {std::size_t{1} << 23, "8 MB", "8M"},
};
constexpr int kBufferSizeCount = static_cast<int>(std::size(kBufferSizes));
constexpr int kDefaultBufferSizeIndex = 10;  // 1 MB

// The buffer size of an index; out-of-range indices give the default 1 MB.
std::size_t BufferSizeForIndex(int index);

}  // namespace sorvalen
