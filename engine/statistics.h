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
// "<source> > <destination> = 1.50 MB/sec." or "... = ?.".
std::string StatisticsLine(const Regional& regional, const StatRecord& record);
// The final report: the start/end sentence, and the statistics when there are any.
std::string FinalReport(const Regional& regional, const LocalDateTime& start,
                        const LocalDateTime& end, const std::vector<StatRecord>& records);
// The warning after a run with skipped jobs.
std::string SkippedWarning(const Regional& regional);

}  // namespace sorvalen
