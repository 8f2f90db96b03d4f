// The options a run reads from the window (or the command line).
#pragma once

#include <cstddef>

namespace sorvalen {

struct RunOptions {
    // cbBufferSize: entry i gives 1024 * 2^i bytes; outside 0..13 the default entry 10 (1 MB).
    int bufferSizeIndex = 10;
    // cbOverwrite: replace an existing destination file.
    bool overwrite = true;
    // cbCopyFileDate: give the copy the source's last access and last write times.
    bool copyFileDate = true;
};

constexpr int kDefaultBufferSizeIndex = 10;
constexpr int kBufferSizeCount = 14;

// The buffer size of an index; out-of-range indices give the default 1 MB.
std::size_t BufferSizeForIndex(int index);

}  // namespace sorvalen
