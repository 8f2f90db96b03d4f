// Small runtime helpers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/filesystem.h"

namespace sorvalen {

// The 64-bit size of the regular file at path, opened for reading "shared with nobody" (an
// exclusive non-blocking flock); fallback when it is missing, not a regular file (a folder, a
// FIFO), or held by another exclusive open.
std::int64_t FileSizeOf(const std::string& path, std::int64_t fallback,
                        FileSystem& fs = SystemFileSystem());

}  // namespace sorvalen
