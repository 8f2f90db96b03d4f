#include "toolkit/runtime.h"

namespace sorvalen {

std::int64_t FileSizeOf(const std::string& path, std::int64_t fallback, FileSystem& fs) {
    // Only a regular file is opened: a FIFO or a device could block or have no size.
    FileStat pathStat;
    if (fs.Stat(path, &pathStat) != 0 || !pathStat.isRegular) return fallback;
    const int fd = fs.OpenRead(path);
    if (fd < 0) return fallback;
    std::int64_t result = fallback;
    FileStat openStat;
    // "Shared with nobody": a file that another open holds locked counts as unreadable.
    if (fs.LockExclusive(fd) == 0 && fs.Fstat(fd, &openStat) == 0 && openStat.isRegular) {
        result = openStat.size;
    }
    fs.Close(fd);
    return result;
}

}  // namespace sorvalen
