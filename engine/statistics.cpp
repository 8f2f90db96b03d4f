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
    if (denominator == 0) return std::nullopt;
    const long double quotient = std::floor(numerator / denominator);
    if (!std::isfinite(quotient)) return std::nullopt;
    if (quotient >= 9.2e18L || quotient <= -9.2e18L) return std::nullopt;
    return static_cast<std::int64_t>(quotient);
}

std::optional<std::int64_t> BytesPerSecond(std::int64_t bytes, std::int64_t milliseconds) {
    return FloorQuotient(static_cast<long double>(bytes),
                         static_cast<long double>(milliseconds) / 1000.0L);
}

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

}  // namespace

void RunStatistics::Add(const std::string& sourceDrive, const std::string& destinationDrive,
                        std::int64_t bytes, std::uint32_t startTick, std::uint32_t endTick) {
    std::size_t i = 0;
    while (i < records_.size() && !(records_[i].SourceDrive == sourceDrive &&
                                    records_[i].DestinationDrive == destinationDrive)) {
        ++i;
    }
    if (i == records_.size()) {
        records_.push_back(StatRecord{sourceDrive, destinationDrive, 0, 0});
        spans_.push_back(OpenSpan{startTick, 0, 0, 0});
    }
    StatRecord& record = records_[i];
    OpenSpan& span = spans_[i];
    record.Bytes += bytes;
    // Signed differences: the 32-bit tick wraps every 49 days.
    const std::int64_t start = static_cast<std::int32_t>(startTick - span.base);
    const std::int64_t end =
        std::max(start, std::int64_t{static_cast<std::int32_t>(endTick - span.base)});
    if (start <= span.end) {
        // Overlaps the span (or touches it): the union grows.
        span.start = std::min(span.start, start);
        span.end = std::max(span.end, end);
    } else {
        span.closed += span.end - span.start;
        span.start = start;
        span.end = end;
    }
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
    if (elapsedMs == 0 || doneBytes == 0) return RemainingTimeLabelUnknown(regional);
    const long double rate = static_cast<long double>(doneBytes) / elapsedMs;  // bytes per ms
    const auto remaining = FloorQuotient(static_cast<long double>(totalBytes - doneBytes), rate);
    if (!remaining) return RemainingTimeLabelUnknown(regional);
    return RemainingPrefix(regional) + ": " + FormatDuration(regional, false, true, *remaining) +
           ".";
}

std::string StatisticsLine(const Regional& regional, const StatRecord& record) {
    const std::string pair = record.SourceDrive + " > " + record.DestinationDrive + " = ";
    const auto speed = BytesPerSecond(record.Bytes, record.Milliseconds);
    if (!speed) return pair + "?.";
    return pair + SpeedText(regional, *speed);
}

std::string FinalReport(const Regional& regional, const LocalDateTime& start,
                        const LocalDateTime& end, const std::vector<StatRecord>& records) {
    std::string statistics;
    for (const auto& record : records) {
        statistics = AppendWithSeparator(statistics, StatisticsLine(regional, record), "\r\n");
    }
    const std::string startDate = FormatDateStamp(start), startTime = FormatTimeStamp(start);
    const std::string endDate = FormatDateStamp(end), endTime = FormatTimeStamp(end);
    std::string message = regional.swedish
                              ? "Klart! Åtgärden påbörjades " + startDate + " (" + startTime +
                                    ") och avslutades " + endDate + " (" + endTime + ")."
                              : "Done! The operation was started " + startDate + " (" + startTime +
                                    ") and ended " + endDate + " (" + endTime + ").";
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

}  // namespace sorvalen
