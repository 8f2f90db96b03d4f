// Live speed and remaining time, the per-drive statistics and the final report texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "toolkit/regional.h"

namespace sorvalen {

// Bytes of the finished transfers between one pair of drives, and the milliseconds of wall-clock
// time they covered (transfers at once count once).
struct StatRecord {
    std::string SourceDrive;
    std::string DestinationDrive;
    std::int64_t Bytes = 0;
    std::int64_t Milliseconds = 0;
};

// The statistics of one run, in the order in which each pair first finished a transfer.
class RunStatistics {
  public:
    // Adds one finished transfer, from startTick to endTick of the clock's millisecond tick, to
    // the record of its pair, creating it at the end when new. Transfers come in list order, so
    // each begins no earlier than the ones before it, give or take the workers' race.
    void Add(const std::string& sourceDrive, const std::string& destinationDrive,
             std::int64_t bytes, std::uint32_t startTick, std::uint32_t endTick);
    const std::vector<StatRecord>& Records() const { return records_; }

  private:
    // The span of a pair's transfers that may still grow, in milliseconds from base.
    struct OpenSpan {
        std::uint32_t base = 0;
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::int64_t closed = 0;  // the milliseconds of the spans before it
    };
    std::vector<StatRecord> records_;
    std::vector<OpenSpan> spans_;  // one per record
};

// The files and bytes a run did and skipped, for its report.
struct RunTally {
    std::int64_t copiedFiles = 0;  // copies (and links) in place
    std::int64_t copiedBytes = 0;
    std::int64_t movedFiles = 0;  // moves done, renamed or copied and deleted
    std::int64_t movedBytes = 0;
    std::int64_t identicalFiles = 0;  // done without a copy: the destination was identical
    std::int64_t identicalBytes = 0;
    // Done without a copy as the user's rules say: not replaced (the destination as new or
    // newer), or skipped as the user chose when asked.
    std::int64_t notReplacedFiles = 0;
    std::int64_t notReplacedBytes = 0;
    std::int64_t skippedAsChosenFiles = 0;
    std::int64_t skippedAsChosenBytes = 0;
    std::int64_t skippedFiles = 0;
    std::int64_t skippedBytes = 0;
    std::int64_t leftFiles = 0;  // rows a stopped run did not get to
};

// The remaining time from what the run has done so far, learnt from the run itself: a file
// costs its opening, checks and flush whatever its size, a byte its transfer. Each observation
// adds the work and time since the one before; the two costs are the least-squares fit of those
// steps, so that a list of many small files is not judged by its bytes alone.
class RemainingTimeModel {
  public:
    // The run stood at doneFiles files (that had their turn) and doneBytes bytes after
    // elapsedMs of work.
    void Observe(std::int64_t doneFiles, std::int64_t doneBytes, std::int64_t elapsedMs);
    // The time the copy loops of the done files took in all (summed over the files, each as
    // the run's clock measured it) and the bytes they moved, with jobs copies at once: where
    // files and bytes came in one proportion so far, this tells a byte's cost from a file's.
    void ObserveLoops(std::int64_t loopMs, std::int64_t loopBytes, int jobs);
    // The milliseconds the rest would take, -1 while nothing is known.
    std::int64_t RemainingMs(std::int64_t totalFiles, std::int64_t totalBytes) const;

  private:
    std::int64_t files_ = 0, bytes_ = 0, ms_ = 0;  // the last observation
    long double loopMs_ = 0, loopBytes_ = 0;       // per job at once, the bytes in mebibytes
    // Sums of the steps' products: files*files, files*bytes, bytes*bytes, ms*files, ms*bytes.
    long double ff_ = 0, fb_ = 0, bb_ = 0, tf_ = 0, tb_ = 0;
};

// Every text below is in the language and with the separators of regional.
// "Medelhastighet: ?." / "Average Speed: ?." and the same for the remaining time.
std::string SpeedLabelUnknown(const Regional& regional);
std::string RemainingTimeLabelUnknown(const Regional& regional);
// "Average Speed: 1.50 MB/sec." for bytes moved in elapsedMs; "?" when elapsedMs is 0. Speeds
// are whole bytes per second in 64 bits.
std::string SpeedLabel(const Regional& regional, std::int64_t bytes, std::uint32_t elapsedMs);
// "Remaining Time: 10 s." for the bytes left at the average rate so far; "?" when nothing was
// done yet or no time has passed.
std::string RemainingTimeLabel(const Regional& regional, std::int64_t totalBytes,
                               std::int64_t doneBytes, std::uint32_t elapsedMs);
// "Remaining Time: 10 s." for remainingMs, "?" when it is negative (unknown).
std::string RemainingTimeText(const Regional& regional, std::int64_t remainingMs);
// "Remaining Time: paused.": the run is held.
std::string RemainingTimePaused(const Regional& regional);
// The report's lines of what was done: "Copied: 3 files (1.50 MB).", the same for the moved,
// the skipped and the rows left, each only when there are any; separated by CR LF.
std::string TallyLines(const Regional& regional, const RunTally& tally);
// "<source> > <destination> = 1.50 MB/sec." or "... = ?.".
std::string StatisticsLine(const Regional& regional, const StatRecord& record);
// The final report: the start/end sentence, and the statistics when there are any.
std::string FinalReport(const Regional& regional, const LocalDateTime& start,
                        const LocalDateTime& end, const std::vector<StatRecord>& records);
// The same with what was done after the sentence; a stopped run says "stopped" for "ended".
std::string FinalReport(const Regional& regional, const LocalDateTime& start,
                        const LocalDateTime& end, const std::vector<StatRecord>& records,
                        const RunTally& tally, bool stopped);
// The warning after a run with skipped jobs.
std::string SkippedWarning(const Regional& regional);
// The same, followed by what was done and skipped, and the rows left of a stopped run.
std::string SkippedWarning(const Regional& regional, const RunTally& tally);

}  // namespace sorvalen
