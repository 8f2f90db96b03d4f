#include "joblist/summary.h"

#include <limits>

#include "presentation/numbers.h"
#include "toolkit/language.h"
#include "toolkit/runtime.h"

namespace sorvalen {

JobSummary ComputeJobSummary(const JobList& list, FileSystem& fs,
                             const std::function<void()>& tick) {
    std::int64_t total = 0;
    std::int64_t copies = 0;
    std::int64_t moves = 0;
    // One look at the held locks instead of an exclusive open of every listed file.
    const FlockSnapshot locks = FlockSnapshot::Read();
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const JobItem& row = list.Row(i);
        // Saturates rather than overflowing on absurd (sparse) sizes.
        if (__builtin_add_overflow(total, FileSizeOfBySnapshot(row.SourcePath(), 0, fs, locks),
                                   &total)) {
            total = std::numeric_limits<std::int64_t>::max();
        }
        ++(row.operation == Operation::Move ? moves : copies);
        if (tick && (i + 1) % 2000 == 0) tick();
    }

    const bool swedish = Language();
    std::string line;
    line += PickText(swedish, "Sorvalen", "Wendlow");
    line += ": ";
    line += FormatInteger(static_cast<std::int64_t>(list.Count()));
    line += " ";
    line += PickText(swedish, "Fil(er)", "File(s)");
    line += "; ";
    line += FormatByteSize(false, total, 1024);
    line += " (";
    line += FormatInteger(total);
    line += " B)";
    line += " | ";
    line += PickText(swedish, "Kopiera", "Copy");
    line += ": ";
    line += FormatInteger(copies);
    line += " / ";
    line += PickText(swedish, "Flytta", "Move");
    line += ": ";
    line += FormatInteger(moves);
    return JobSummary{line, total};
}

}  // namespace sorvalen
