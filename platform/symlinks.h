// Symbolic links copied as links: the same target text, the link's own owner, times and the
// attributes a link may carry. The caller creates the copy under a temporary name and renames it
// into place, as for files. Every path is dirFd/name; AT_FDCWD with a full path works too.
#pragma once

#include <string>

#include "platform/filesystem.h"
#include "platform/metadata.h"

namespace sorvalen {

// What to carry over to a link.
struct LinkMetadataOptions {
    bool owner = true;       // owner and group, as far as the process may set them
    bool attributes = true;  // security.* and trusted.* (links cannot carry user.*)
    bool times = true;       // the source link's access and modification times
};

// Gives the new link dstDirFd/dstName the metadata of the source link srcDirFd/srcName, whose
// lstat is src: owner and group (never following), attributes the process may write, then times
// (never following). Refusals are counted, never failed; any other error is returned in
// result.error. modeKept is always true (a link has no bits of its own).
MetadataResult CopyLinkMetadata(FileSystem& fs, int srcDirFd, const std::string& srcName,
                                const FileStat& src, int dstDirFd, const std::string& dstName,
                                const LinkMetadataOptions& options = {});

}  // namespace sorvalen
