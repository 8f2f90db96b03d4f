#include "platform/sparse.h"

#include <unistd.h>

#include <cerrno>

namespace sorvalen {

namespace {

// lseek, retried on EINTR; the new offset or -errno.
off_t Seek(int fd, off_t offset, int whence) {
    for (;;) {
        const off_t result = ::lseek(fd, offset, whence);
        if (result >= 0) return result;
        if (errno != EINTR) return -errno;
    }
}

}  // namespace

bool WorthLookingForHoles(const FileStat& st) {
    return st.isRegular && st.size > 0 && st.blocks * 512 < st.size;
}

int NextDataSegment(int fd, std::int64_t offset, std::int64_t size, Segment* out) {
    if (offset >= size) {
        *out = Segment{size, size};
        return 0;
    }
    const off_t start = Seek(fd, offset, SEEK_DATA);
    if (start == -ENXIO) {
        // Nothing but a hole up to the end (or the file shrank): no data is left.
        *out = Segment{size, size};
        return 0;
    }
    if (start < 0) {
        if (start == -EIO || start == -EBADF) return static_cast<int>(start);
        // The file system cannot tell where its holes are: everything is data.
        *out = Segment{offset, size};
        const off_t back = Seek(fd, offset, SEEK_SET);
        return back < 0 ? static_cast<int>(back) : 0;
    }
    off_t end = Seek(fd, start, SEEK_HOLE);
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
    const off_t back = Seek(fd, out->dataStart, SEEK_SET);
    return back < 0 ? static_cast<int>(back) : 0;
}

int FinishSparseCopy(int fd, std::int64_t size) {
    for (;;) {
        if (::ftruncate(fd, size) == 0) return 0;
        if (errno != EINTR) return -errno;
    }
}

}  // namespace sorvalen
