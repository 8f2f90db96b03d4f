// Holes of sparse files, found with lseek(SEEK_DATA/SEEK_HOLE), so that a block-by-block copy
// writes only the data and the copy stays as sparse as its source.
//
// The copy loop positions both descriptors at each segment's start and copies up to the end of
// the segment, counting the skipped hole as done on the progress bars:
//     const bool sparse = WorthLookingForHoles(st);
//     Segment segment{0, sparse ? 0 : size};        // the whole file when not worth looking
//     for (offset = 0; offset < size;) {
//         if (sparse && offset >= segment.dataEnd) {
//             NextDataSegment(in, offset, size, &segment);   // the source is at dataStart
//             lseek(out, segment.dataStart, SEEK_SET);       // or pwrite at the same offsets
//             done += segment.dataStart - offset; offset = segment.dataStart; continue;
//         }
//         copy min(buffer, segment.dataEnd - offset) bytes; offset += copied;
//     }
//     if (sparse) FinishSparseCopy(out, size);       // a hole at the end writes nothing
#pragma once

#include <cstdint>

#include "platform/filesystem.h"

namespace sorvalen {

// One stretch of data, [dataStart, dataEnd); dataStart == dataEnd == size when none is left.
struct Segment {
    std::int64_t dataStart = 0;  // first byte of the data
    std::int64_t dataEnd = 0;    // one past its last byte (where the next hole begins)
};

// True when the file may have holes: fewer blocks allocated than its size needs. A file that
// fails the test has none, and its copy can skip the lseek calls.
bool WorthLookingForHoles(const FileStat& st);

// Finds the data segment at or after offset in fd, a file of the given size, and leaves fd's
// file offset at its dataStart (so read and copy_file_range continue there). Where the file
// system cannot tell (EINVAL, ENOTSUP...), the whole rest [offset, size) is data. Returns 0 or
// -errno of a real failure (EIO).
int NextDataSegment(FileSystem& fs, int fd, std::int64_t offset, std::int64_t size, Segment* out);

// Gives a sparse copy its full size (ftruncate): a hole at the end was never written. Returns
// 0 or -errno.
int FinishSparseCopy(FileSystem& fs, int fd, std::int64_t size);

}  // namespace sorvalen
