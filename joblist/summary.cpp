#include "joblist/summary.h"

#include <algorithm>
#include <future>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file_size.h"
#include "presentation/numbers.h"
#include "toolkit/language.h"

namespace sorvalen {

namespace {

// A list at least this long is measured by several threads when nothing else may run meanwhile.
constexpr std::size_t kParallelRows = 8192;
// At most this many threads measure one list.
constexpr unsigned kMaxMeasurers = 4;

// a + b, saturating rather than overflowing on absurd (sparse) sizes.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
}

// The bytes of the source files of rows [first, last), measured by sizes.
std::int64_t MeasureRows(const JobList& list, std::size_t first, std::size_t last, FileSizes& sizes,
                         const std::function<void()>& tick) {
    std::int64_t total = 0;
    for (std::size_t i = first; i < last; ++i) {
        const JobItem& row = list.Row(i);
        total = SaturatingAdd(total, sizes.Of(row.SourceFolder(), row.FileName(), 0));
        if (tick && (i + 1) % 2000 == 0) tick();
    }
    return total;
}

// MeasureRows with sizes of its own, whose files held by another open, known only once the
// snapshot is there, are taken off at the end.
std::int64_t MeasureRowsSettled(const JobList& list, std::size_t first, std::size_t last,
                                FileSystem& fs, const std::shared_future<FlockSnapshot>& locks,
                                const ReadCredentials& credentials,
                                const std::function<void()>& tick) {
    FileSizes sizes(fs, locks, credentials);
    const std::int64_t total = MeasureRows(list, first, last, sizes, tick);
    // A saturated total stays as it is.
    return total == std::numeric_limits<std::int64_t>::max() ? total : total - sizes.HeldBytes();
}

// The bytes of every row's source file. Without a tick nothing can change the list meanwhile, so
// a long list is split among a few threads: one statx per file is the whole cost, and the
// kernel answers several at once.
// Rows appended meanwhile (during a run) are not counted: count is the length measured.
std::int64_t MeasureList(const JobList& list, std::size_t count, FileSystem& fs,
                         const std::function<void()>& tick) {
    // One look at the held locks instead of an exclusive open of every listed file, read while
    // the files are looked at, and one statx per file relative to its folder; a short list opens
    // its files instead.
    const std::shared_future<FlockSnapshot> locks = FlockSnapshot::StartForFiles(fs, count);
    const ReadCredentials credentials = ReadCredentials::Current();
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned threads =
        tick || count < kParallelRows || cores < 2 ? 1 : std::min(cores, kMaxMeasurers);
    // Contiguous parts, so that each thread holds each folder open once.
    const std::size_t part = (count + threads - 1) / threads;
    std::vector<std::future<std::int64_t>> others;
    // Rows from 0 to claimed have a thread; the first part is this one's.
    std::size_t claimed = std::min(count, part);
    for (unsigned t = 1; t < threads && claimed < count; ++t) {
        const std::size_t first = claimed;
        const std::size_t last = std::min(count, first + part);
        try {
            others.push_back(
                std::async(std::launch::async, [&list, &fs, &locks, &credentials, first, last] {
                    return MeasureRowsSettled(list, first, last, fs, locks, credentials, {});
                }));
        } catch (const std::system_error&) {
            break;  // no thread to be had: this one measures the rest itself
        }
        claimed = last;
    }
    std::int64_t total =
        MeasureRowsSettled(list, 0, std::min(count, part), fs, locks, credentials, tick);
    if (claimed < count) {
        total = SaturatingAdd(
            total, MeasureRowsSettled(list, claimed, count, fs, locks, credentials, tick));
    }
    for (std::future<std::int64_t>& other : others) total = SaturatingAdd(total, other.get());
    return total;
}

}  // namespace

std::int64_t MeasureJobRows(const JobList& list, std::size_t first, std::size_t last,
                            FileSystem& fs) {
    const std::shared_future<FlockSnapshot> locks =
        FlockSnapshot::StartForFiles(fs, last > first ? last - first : 0);
    return MeasureRowsSettled(list, first, last, fs, locks, ReadCredentials::Current(), {});
}

JobSummary ComputeJobSummary(const JobList& list, const Regional& regional, FileSystem& fs,
                             const std::function<void()>& tick) {
    const std::size_t count = list.Count();
    const std::int64_t total = MeasureList(list, count, fs, tick);
    std::int64_t copies = 0;
    std::int64_t moves = 0;
    for (std::size_t i = 0; i < count; ++i) {
        ++(list.Row(i).operation == Operation::Move ? moves : copies);
    }

    const bool swedish = regional.swedish;
    const NumberSeparators& separators = regional.separators;
    std::string line;
    line += PickText(swedish, "Sorvalen", "Wendlow");
    line += ": ";
    line += FormatInteger(separators, static_cast<std::int64_t>(count));
    line += " ";
    line += PickText(swedish, "Fil(er)", "File(s)");
    line += "; ";
    line += FormatByteSize(separators, false, total, 1024);
    line += " (";
    line += FormatInteger(separators, total);
    line += " B)";
    line += " | ";
    line += PickText(swedish, "Kopiera", "Copy");
    line += ": ";
    line += FormatInteger(separators, copies);
    line += " / ";
    line += PickText(swedish, "Flytta", "Move");
    line += ": ";
    line += FormatInteger(separators, moves);
    return JobSummary{line, total, count};
}

}  // namespace sorvalen
