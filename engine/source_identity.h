// What a copy was taken from: the file and its state, as a look at it gave them. A move deletes
// its source, and a partial copy is continued, only while the source is still exactly this.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/filesystem.h"

namespace sorvalen {

struct SourceIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    timespec modify{};
    timespec change{};

    static SourceIdentity Of(const FileStat& st);
    // The same file, of the same size, with the same times to the nanosecond.
    bool operator==(const SourceIdentity& other) const;
};

}  // namespace sorvalen
