// A folder the user named, held so that nobody else can send the program somewhere else: a
// symbolic link on the way is followed only where it lies in a folder that no other user may
// change, so a link that another user puts in place of a folder of the path (in /tmp, in a
// shared folder) is never followed.
#pragma once

#include <string>

#include "platform/filesystem.h"

namespace sorvalen {

// Opens the folder path (absolute, or relative to the working folder) one name at a time from
// "/" (or "."). A name that is a symbolic link is followed (its text walked the same way, up to
// 40 links) only where the folder that holds it belongs to this user or root and no one else may
// write to it; elsewhere it is refused (-ELOOP). Returns the held descriptor, or -errno.
int OpenGuardedFolder(FileSystem& fs, const std::string& path);

}  // namespace sorvalen
