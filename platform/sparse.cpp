#include "platform/sparse.h"

#include <cerrno>

namespace sorvalen {

bool WorthLookingForHoles(const FileStat& st) {
    return st.isRegular && st.size > 0 && st.blocks * 512 < st.size;
}

int NextDataSegment(FileSystem& fs, int fd, std::int64_t offset, std::int64_t size, Segment* out) {
    if (offset >= size) {
        *out = Segment{size, size};
        return 0;
    }
    const std::int64_t start = fs.Seek(fd, offset, SEEK_DATA);
    if (start == -ENXIO) {
        // Nothing but a hole up to the end (or the file shrank): no data is left.
        *out = Segment{size, size};
        return 0;
    }
    if (start < 0) {
        if (start == -EIO || start == -EBADF) return static_cast<int>(start);
        // The file system cannot tell where its holes are: everything is data.
        *out = Segment{offset, size};
        const std::int64_t back = fs.Seek(fd, offset, SEEK_SET);
        return back < 0 ? static_cast<int>(back) : 0;
    }
    std::int64_t end = fs.Seek(fd, start, SEEK_HOLE);
    if (end < 0) {
        if (end == -EIO || end == -EBADF) return static_cast<int>(end);
        end = size;
    }
    // A file that grew has more data past the size measured at the start; the copy stops there.
    if (start >= size) {
        *out = Segment{size, size};
    } else {
        *out = Segment{start, end < size ? end : size};
    }
    const std::int64_t back = fs.Seek(fd, out->dataStart, SEEK_SET);
    return back < 0 ? static_cast<int>(back) : 0;
}

int FinishSparseCopy(FileSystem& fs, int fd, std::int64_t size) {
    return fs.Truncate(fd, size);
}

}  // namespace sorvalen
