// The summary line above the job list.
#pragma once

#include <cstdint>
#include <string>

#include "joblist/job_list.h"
#include "platform/filesystem.h"

namespace sorvalen {

struct JobSummary {
    std::string line;         // "Wendlow: 3 File(s); 2.93 kB (3,000 B) | Copy: 3 / Move: 0"
    std::int64_t totalBytes;  // the sum of FileSizeOf of every source file
};

JobSummary ComputeJobSummary(const JobList& list, FileSystem& fs = SystemFileSystem());

}  // namespace sorvalen
