#include "engine/statistics.h"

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

// floor(numerator / denominator) when it is finite and fits 64 bits. The designed 32-bit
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
                        std::int64_t bytes, std::int64_t milliseconds) {
    for (auto& record : records_) {
        if (record.SourceDrive == sourceDrive && record.DestinationDrive == destinationDrive) {
            record.Bytes += bytes;
            record.Milliseconds += milliseconds;
            return;
        }
    }
    records_.push_back(StatRecord{sourceDrive, destinationDrive, bytes, milliseconds});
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
