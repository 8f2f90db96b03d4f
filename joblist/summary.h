// The summary line above the job list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "joblist/job_list.h"
#include "platform/filesystem.h"
#include "toolkit/regional.h"

namespace sorvalen {

struct JobSummary {
    std::string line;         // "Wendlow: 3 File(s); 2.93 kB (3,000 B) | Copy: 3 / Move: 0"
    std::int64_t totalBytes;  // the sum of FileSizeOf of every source file
    std::size_t rows = 0;     // the rows counted: the list's length when it was measured
};

// Counts the list, in the language and with the separators of regional; tick, when given, is
// called every few thousand rows so that a window can keep painting while a long list is
// measured. Without a tick a long list is measured by a few threads at once, so fs must then
// answer calls from several threads (the system's does).
JobSummary ComputeJobSummary(const JobList& list, const Regional& regional,
                             FileSystem& fs = SystemFileSystem(),
                             const std::function<void()>& tick = {});
// The bytes of the source files of rows [first, last), as the summary counts them.
std::int64_t MeasureJobRows(const JobList& list, std::size_t first, std::size_t last,
                            FileSystem& fs = SystemFileSystem());

}  // namespace sorvalen
