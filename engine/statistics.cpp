/*
 * Measures a run and puts the result into Swedish or English text. RunStatistics::Add merges the
 * time of finished transfers into one record per drive pair, which StatisticsLine turns into a
 * speed for FinalReport. RemainingTimeModel takes running totals through Observe and ObserveLoops,
 * and RemainingMs turns them into an estimate that RemainingTimeText can show. The final figures
 * pass through FloorQuotient, whose empty result becomes a question mark in the labels and -1 in
 * the model. The text functions keep no state, while both classes build on what earlier calls
 * left.
 */
#include "engine/statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "presentation/duration.h"
#include "presentation/numbers.h"
#include "presentation/stamps.h"
#include "toolkit/language.h"
#include "toolkit/strings.h"

namespace sorvalen {

namespace {

// floor(numerator / denominator) when it is finite and fits 64 bits. A 32-bit
// result would overflow above 2 GB/s or 24 days, so the value is kept in 64 bits.
std::optional<std::int64_t> FloorQuotient(long double numerator, long double denominator) {
    // No time passed, or a rate of zero: the callers show this as unknown.
    if (denominator == 0) return std::nullopt;
    const long double quotient = std::floor(numerator / denominator);
    if (!std::isfinite(quotient)) return std::nullopt;
    // Just inside the 64-bit limit of about 9.22e18, because casting a floating value that does
    // not fit is undefined.
    if (quotient >= 9.2e18L || quotient <= -9.2e18L) return std::nullopt;
    return static_cast<std::int64_t>(quotient);
}

// Bytes over seconds, rounded down: 3,000,000 bytes in 1,500 ms give 2,000,000. Zero milliseconds
// give no value.
std::optional<std::int64_t> BytesPerSecond(std::int64_t bytes, std::int64_t milliseconds) {
    return FloorQuotient(static_cast<long double>(bytes),
                         static_cast<long double>(milliseconds) / 1000.0L);
}

// Ends with the full stop, so callers append nothing after it.
std::string SpeedText(const Regional& regional, std::int64_t speed) {
    return FormatByteSize(regional.separators, false, speed, 1024) + "/" +
           PickText(regional.swedish, "sek", "sec") + ".";
}

std::string SpeedPrefix(const Regional& regional) {
    return PickText(regional.swedish, "Medelhastighet", "Average Speed");
}

std::string RemainingPrefix(const Regional& regional) {
    return PickText(regional.swedish, "Återstående Tid", "Remaining Time");
}

std::string FilesText(const Regional& regional, std::int64_t files) {
    // Only exactly 1 takes the singular; 0 reads "0 files".
    const bool one = files == 1;
    return FormatInteger(regional.separators, files) + " " +
           (regional.swedish ? (one ? "fil" : "filer") : (one ? "file" : "files"));
}

// "Copied: 3 files (1.50 MB)."
std::string TallyLine(const Regional& regional, const char* swedish, const char* english,
                      std::int64_t files, std::int64_t bytes) {
    return std::string(PickText(regional.swedish, swedish, english)) + ": " +
           FilesText(regional, files) + " (" +
           FormatByteSize(regional.separators, false, bytes, 1024) + ").";
}

// "Not replaced: 3 files (why)." without the bytes: nothing of them was written.
std::string CountLine(const Regional& regional, const char* swedish, const char* english,
                      std::int64_t files, const char* why) {
    // why follows the noun directly, so it must bring its own leading space; an empty one gives "3
    // files."
    return std::string(PickText(regional.swedish, swedish, english)) + ": " +
           FilesText(regional, files) + why + ".";
}

// The start/end sentence of a report.
std::string EndSentence(const Regional& regional, const LocalDateTime& start,
                        const LocalDateTime& end, bool stopped) {
    const std::string startDate = FormatDateStamp(start), startTime = FormatTimeStamp(start);
    const std::string endDate = FormatDateStamp(end), endTime = FormatTimeStamp(end);
    if (regional.swedish) {
        return std::string(stopped ? "Stoppad!" : "Klart!") + " Åtgärden påbörjades " + startDate +
               " (" + startTime + ") och " + (stopped ? "stoppades " : "avslutades ") + endDate +
               " (" + endTime + ").";
    }
    return std::string(stopped ? "Stopped!" : "Done!") + " The operation was started " + startDate +
           " (" + startTime + ") and " + (stopped ? "stopped " : "ended ") + endDate + " (" +
           endTime + ").";
}

// Least squares below this much independence of files and bytes cannot tell their costs apart.
constexpr long double kMostCorrelation = 0.98L;

}  // namespace

// Takes running totals, not increments, and works out the step since the last call itself. Going
// from 2 files, 4 MiB and 100 ms to 5 files, 5 MiB and 220 ms is a step of 3, 1 and 120, which
// adds 9 to ff_, 3 to fb_, 1 to bb_, 360 to tf_ and 120 to tb_.
void RemainingTimeModel::Observe(std::int64_t doneFiles, std::int64_t doneBytes,
                                 std::int64_t elapsedMs) {
    const long double df = static_cast<long double>(doneFiles - files_);
    // In mebibytes, so that the sums stay in a comfortable range.
    const long double db = static_cast<long double>(doneBytes - bytes_) / (1024.0L * 1024.0L);
    const long double dt = static_cast<long double>(elapsedMs - ms_);
    // A skip takes bytes back out of the done ones: that step tells nothing.
    if (df >= 0 && db >= 0 && dt >= 0) {
        ff_ += df * df;
        fb_ += df * db;
        bb_ += db * db;
        tf_ += dt * df;
        tb_ += dt * db;
    }
    // The baseline moves even when the step was left out, so that the next step is measured from
    // the lowered totals and not from ones that no longer hold.
    files_ = doneFiles;
    bytes_ = doneBytes;
    ms_ = elapsedMs;
}

// Replaces the earlier figures instead of adding to them, so both arguments are totals so far.
// Loops that ran side by side are brought back to elapsed time: 8,000 ms summed over 4 jobs count
// as 2,000 ms.
void RemainingTimeModel::ObserveLoops(std::int64_t loopMs, std::int64_t loopBytes, int jobs) {
    loopMs_ = static_cast<long double>(loopMs) / (jobs > 1 ? jobs : 1);
    loopBytes_ = static_cast<long double>(loopBytes) / (1024.0L * 1024.0L);
}

// Prices the files and the mebibytes left in one of three ways: by the least-squares fit when the
// steps varied enough, else by the copy loops' own time, else by plain proportion. The work done
// is that of the last Observe; only the totals come from the caller.
std::int64_t RemainingTimeModel::RemainingMs(std::int64_t totalFiles,
                                             std::int64_t totalBytes) const {
    // Past this point at least one of files_ and bytes_ is positive, which the divisions in the
    // last branch rely on.
    if (ms_ <= 0 || (files_ <= 0 && bytes_ <= 0)) return -1;
    // Totals smaller than what is already done leave nothing to do, not a negative amount.
    const long double leftFiles =
        static_cast<long double>(std::max<std::int64_t>(totalFiles - files_, 0));
    const long double leftBytes =
        static_cast<long double>(std::max<std::int64_t>(totalBytes - bytes_, 0)) /
        (1024.0L * 1024.0L);
    long double remaining = 0;
    // Determinant of the two normal equations. It is zero when every step had the same ratio of
    // files to bytes, so a single step never suffices: 2 files and 3 MiB give 4 * 9 - 6 * 6 = 0.
    const long double det = ff_ * bb_ - fb_ * fb_;
    // The limit applies to the square of fb_ against ff_ * bb_. Close to 1 the determinant is a
    // small difference of large products, and the costs would swing with every small change in
    // timing.
    if (ff_ > 0 && bb_ > 0 && fb_ * fb_ < kMostCorrelation * ff_ * bb_ && det > 0) {
        // Solves ff * perFile + fb * perMebibyte = tf and fb * perFile + bb * perMebibyte = tb.
        // Steps of 10 files in 100 ms, then 1 file with 10 MiB in 110 ms, give ff 101, fb 10, bb
        // 100, tf 1110, tb 1100 and a determinant of 10,000, so both costs come out as 10 ms.
        long double perFile = (tf_ * bb_ - tb_ * fb_) / det;
        long double perMebibyte = (tb_ * ff_ - tf_ * fb_) / det;
        // A negative cost makes no sense, so it becomes zero and the other is fitted alone. Since
        // Observe adds no negative products, both cannot be negative at once and the new fit is
        // not negative either.
        if (perFile < 0) {
            perFile = 0;
            perMebibyte = tb_ / bb_;
        } else if (perMebibyte < 0) {
            perMebibyte = 0;
            perFile = tf_ / ff_;
        }
        remaining = perFile * leftFiles + perMebibyte * leftBytes;
    } else if (loopBytes_ > 0 && files_ > 0) {
        // Files and bytes came in one proportion so far (many small files): the time the copy
        // loops took is what the bytes cost, the rest of the time what the files cost, so that
        // a large file still to come is judged by the bytes' own rate.
        const long double ms = static_cast<long double>(ms_);
        // Loop time is capped at the elapsed time, so the share left for the files cannot fall
        // below zero. With 10,000 ms elapsed, 1,000 files done and 4,000 ms of loops over 100 MiB,
        // a mebibyte costs 40 ms and a file 6 ms.
        const long double perMebibyte = std::min(loopMs_, ms) / loopBytes_;
        const long double perFile =
            std::max(0.0L, ms - std::min(loopMs_, ms)) / static_cast<long double>(files_);
        remaining = perFile * leftFiles + perMebibyte * leftBytes;
    } else {
        // Files and bytes came in one proportion so far: each tells the rest by its own share,
        // and the two are weighed alike.
        const long double ms = static_cast<long double>(ms_);
        const long double doneMebibytes = static_cast<long double>(bytes_) / (1024.0L * 1024.0L);
        // After 1,000 ms, 10 files done with 10 left suggest 1,000 ms more, and 4 MiB done with 12
        // left suggest 3,000 ms; the answer is 2,000 ms.
        if (files_ > 0 && bytes_ > 0) {
            remaining = (ms * leftFiles / static_cast<long double>(files_) +
                         ms * leftBytes / doneMebibytes) /
                        2;
        } else if (files_ > 0) {
            remaining = ms * leftFiles / static_cast<long double>(files_);
        } else {
            remaining = ms * leftBytes / doneMebibytes;
        }
    }
    // Dividing by 1 borrows the rounding and the range check; an estimate too large for 64 bits is
    // reported as unknown.
    const auto ms = FloorQuotient(remaining, 1);
    return ms && *ms >= 0 ? *ms : -1;
}

// Keeps Milliseconds as the length of the union of the pair's transfers, so parallel ones are not
// counted twice. records_ and spans_ share their indexes and must grow together.
void RunStatistics::Add(const std::string& sourceDrive, const std::string& destinationDrive,
                        std::int64_t bytes, std::uint32_t startTick, std::uint32_t endTick) {
    std::size_t i = 0;
    while (i < records_.size() && !(records_[i].SourceDrive == sourceDrive &&
                                    records_[i].DestinationDrive == destinationDrive)) {
        ++i;
    }
    if (i == records_.size()) {
        records_.push_back(StatRecord{sourceDrive, destinationDrive, 0, 0});
        // The first transfer's start becomes the zero point, and the empty span from 0 to 0 then
        // grows to cover that transfer.
        spans_.push_back(OpenSpan{startTick, 0, 0, 0});
    }
    StatRecord& record = records_[i];
    OpenSpan& span = spans_[i];
    record.Bytes += bytes;
    // Signed differences: the 32-bit tick wraps every 49 days.
    const std::int64_t start = static_cast<std::int32_t>(startTick - span.base);
    // An end before its start counts as a transfer of no length.
    const std::int64_t end =
        std::max(start, std::int64_t{static_cast<std::int32_t>(endTick - span.base)});
    if (start <= span.end) {
        // Overlaps the span (or touches it): the union grows.
        span.start = std::min(span.start, start);
        span.end = std::max(span.end, end);
    } else {
        // A gap separates this transfer from the span, so the old span's length is banked and a
        // new one opens. Transfers at 0-100, 50-150 and 200-260 bank 150 ms and leave 60 open, 210
        // in all.
        span.closed += span.end - span.start;
        span.start = start;
        span.end = end;
    }
    // Set anew on each call, with the open span included, so Records() is up to date without a
    // closing step.
    record.Milliseconds = span.closed + (span.end - span.start);
}

std::string SpeedLabelUnknown(const Regional& regional) {
    return SpeedPrefix(regional) + ": ?.";
}

std::string RemainingTimeLabelUnknown(const Regional& regional) {
    return RemainingPrefix(regional) + ": ?.";
}

std::string SpeedLabel(const Regional& regional, std::int64_t bytes, std::uint32_t elapsedMs) {
    const auto speed = BytesPerSecond(bytes, elapsedMs);
    if (!speed) return SpeedLabelUnknown(regional);
    return SpeedPrefix(regional) + ": " + SpeedText(regional, *speed);
}

std::string RemainingTimeLabel(const Regional& regional, std::int64_t totalBytes,
                               std::int64_t doneBytes, std::uint32_t elapsedMs) {
    // Without the time check the rate would be infinite and the label would promise no time left
    // instead of "?".
    if (elapsedMs == 0 || doneBytes == 0) return RemainingTimeLabelUnknown(regional);
    // 5,000 bytes in 1,000 ms are 5 bytes per ms, so 15,000 bytes left take 3,000 ms.
    const long double rate = static_cast<long double>(doneBytes) / elapsedMs;  // bytes per ms
    const auto remaining = FloorQuotient(static_cast<long double>(totalBytes - doneBytes), rate);
    if (!remaining) return RemainingTimeLabelUnknown(regional);
    return RemainingPrefix(regional) + ": " + FormatDuration(regional, false, true, *remaining) +
           ".";
}

std::string RemainingTimeText(const Regional& regional, std::int64_t remainingMs) {
    // Covers the -1 that RemainingMs gives while nothing is known.
    if (remainingMs < 0) return RemainingTimeLabelUnknown(regional);
    return RemainingPrefix(regional) + ": " + FormatDuration(regional, false, true, remainingMs) +
           ".";
}

std::string RemainingTimePaused(const Regional& regional) {
    return RemainingPrefix(regional) + ": " + PickText(regional.swedish, "pausad", "paused") + ".";
}

// Only the file counts decide whether a line appears. When all are zero the result is empty, which
// FinalReport and SkippedWarning test to leave out the block and its blank line.
std::string TallyLines(const Regional& regional, const RunTally& tally) {
    std::string lines;
    if (tally.copiedFiles > 0) {
        lines = AppendWithSeparator(
            lines, TallyLine(regional, "Kopierade", "Copied", tally.copiedFiles, tally.copiedBytes),
            "\r\n");
    }
    if (tally.movedFiles > 0) {
        lines = AppendWithSeparator(
            lines, TallyLine(regional, "Flyttade", "Moved", tally.movedFiles, tally.movedBytes),
            "\r\n");
    }
    if (tally.identicalFiles > 0) {
        lines = AppendWithSeparator(lines,
                                    TallyLine(regional, "Redan identiska", "Already identical",
                                              tally.identicalFiles, tally.identicalBytes),
                                    "\r\n");
    }
    if (tally.notReplacedFiles > 0) {
        lines = AppendWithSeparator(
            lines,
            CountLine(regional, "Inte ersatta", "Not replaced", tally.notReplacedFiles,
                      PickText(regional.swedish, " (målet är lika nytt eller nyare)",
                               " (the destination is as new or newer)")),
            "\r\n");
    }
    if (tally.skippedAsChosenFiles > 0) {
        lines = AppendWithSeparator(lines,
                                    CountLine(regional, "Överhoppade enligt valet",
                                              "Skipped as chosen", tally.skippedAsChosenFiles, ""),
                                    "\r\n");
    }
    if (tally.skippedFiles > 0) {
        lines = AppendWithSeparator(
            lines,
            TallyLine(regional, "Överhoppade", "Skipped", tally.skippedFiles, tally.skippedBytes),
            "\r\n");
    }
    if (tally.leftFiles > 0) {
        // Needed for English only: the Swedish word is the same for one and for several.
        const bool one = tally.leftFiles == 1;
        lines = AppendWithSeparator(
            lines,
            std::string(PickText(regional.swedish, "Kvar i listan", "Left in the list")) + ": " +
                FormatInteger(regional.separators, tally.leftFiles) + " " +
                (regional.swedish ? "jobb" : (one ? "job" : "jobs")) + ".",
            "\r\n");
    }
    return lines;
}

std::string StatisticsLine(const Regional& regional, const StatRecord& record) {
    const std::string pair = record.SourceDrive + " > " + record.DestinationDrive + " = ";
    const auto speed = BytesPerSecond(record.Bytes, record.Milliseconds);
    if (!speed) return pair + "?.";
    return pair + SpeedText(regional, *speed);
}

std::string FinalReport(const Regional& regional, const LocalDateTime& start,
                        const LocalDateTime& end, const std::vector<StatRecord>& records) {
    // An empty tally yields no lines, so the report goes straight from the sentence to the
    // statistics.
    return FinalReport(regional, start, end, records, RunTally{}, false);
}

std::string FinalReport(const Regional& regional, const LocalDateTime& start,
                        const LocalDateTime& end, const std::vector<StatRecord>& records,
                        const RunTally& tally, bool stopped) {
    std::string statistics;
    for (const auto& record : records) {
        statistics = AppendWithSeparator(statistics, StatisticsLine(regional, record), "\r\n");
    }
    std::string message = EndSentence(regional, start, end, stopped);
    const std::string tallied = TallyLines(regional, tally);
    // The tally and the statistics each bring the blank line before them, so leaving either out
    // leaves no gap.
    if (!tallied.empty()) message += "\r\n\r\n" + tallied;
    if (!statistics.empty()) {
        message += std::string("\r\n\r\n") +
                   PickText(regional.swedish, "Statistik:", "Statistics:") + "\r\n\r\n" +
                   statistics;
    }
    return message;
}

std::string SkippedWarning(const Regional& regional) {
    return PickText(regional.swedish,
                    "Varning! Vissa filer hoppades över. Du kan försöka igen med de resterande "
                    "filerna eftersom åtgärderna som slutfördes korrekt har tagits bort från "
                    "listan.",
                    "Warning! Some files were skipped. You can try again with the remaining "
                    "files since the operations that were finished correctly has been removed "
                    "from the list.");
}

std::string SkippedWarning(const Regional& regional, const RunTally& tally) {
    const std::string tallied = TallyLines(regional, tally);
    return tallied.empty() ? SkippedWarning(regional)
                           : SkippedWarning(regional) + "\r\n\r\n" + tallied;
}

}  // namespace sorvalen
