// Before a run, what its destinations cannot take: a file system with less free room or fewer
// free inodes than the jobs may need, names its file system refuses, files larger than it can
// hold. A warning with the figures, never a refusal: replacements, identical files and skips
// make the needs an upper bound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "joblist/job_list.h"
#include "platform/filesystem.h"
#include "platform/mounts.h"
#include "toolkit/regional.h"

namespace sorvalen {

// What one destination file system is asked to take.
struct DestinationNeeds {
    std::string drive;     // its mount point, as the user reads it
    std::string typeName;  // "exFAT", "FAT32", "ext4", ...
    // Measured only where the sources could need more than it has free: -1 otherwise.
    std::int64_t neededBytes = -1;
    std::int64_t freeBytes = -1;
    std::int64_t neededFiles = -1;
    std::int64_t freeInodes = -1;
    bool shortOfRoom = false;       // neededBytes > freeBytes
    bool shortOfInodes = false;     // neededFiles > freeInodes
    std::int64_t refusedNames = 0;  // names its file system refuses
    std::int64_t tooLarge = 0;      // files above its size limit
    std::int64_t maxFileSize = 0;
    // Nothing to tell the user.
    bool Fine() const {
        return !shortOfRoom && !shortOfInodes && refusedNames == 0 && tooLarge == 0;
    }
};

// The needs of every destination file system of the list. A destination folder that does not
// exist yet is judged by the nearest folder above it that does.
std::vector<DestinationNeeds> ForecastDestinations(const JobList& list, FileSystem& fs,
                                                   DriveResolver& drives);

// The warning for the file systems that are not Fine, one paragraph each; "" when all are.
// exactNames: refused names are skipped rather than copied under a fitting name.
std::string DestinationWarning(const Regional& regional, const std::vector<DestinationNeeds>& needs,
                               bool exactNames);

}  // namespace sorvalen
