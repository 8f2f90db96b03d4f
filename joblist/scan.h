// Folder scanning and the ordering of path lists.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/filesystem.h"

namespace sorvalen {

// Every file (every entry that is not a folder, hidden ones included) under folder, at any
// depth: the files of a folder in enumeration order, then depth first each subfolder's. Walks
// with file descriptors and never enters a symbolic link to a folder (a link is listed as a
// file). A folder that cannot be read contributes nothing; when unreadable is given, such folders
// (and folders below the depth limit) are added to it. Paths are folder + name.
// Called every few thousand entries of a long scan or sort, so that a window can keep painting.
using ProgressTick = std::function<void()>;

std::vector<std::string> ListFiles(const std::string& folder,
                                   std::vector<std::string>* unreadable = nullptr,
                                   const ProgressTick& tick = {},
                                   FileSystem& fs = SystemFileSystem());
// Every folder under folder, each ending with "/": a folder's direct subfolders first, then the
// subtree of the first, of the second, and so on.
std::vector<std::string> ListFolders(const std::string& folder,
                                     FileSystem& fs = SystemFileSystem());
// True when ListFiles(folder) would find anything; stops at the first file.
bool TreeHoldsAnyFile(const std::string& folder, FileSystem& fs = SystemFileSystem());

// The non-empty pieces of text between separators; "" or an empty separator gives none.
std::vector<std::string> SplitText(const std::string& text, const std::string& separator);

// Ascending locale text order (stable; collation keys computed once per path).
void SortTextList(std::vector<std::string>& list);
// Ascending by folder, then extension, then base name: the key folder + "<" + ext + ">" + base.
void SortFileList(std::vector<std::string>& list, const ProgressTick& tick = {});
// The SortFileList key of one path.
std::string FileListKey(const std::string& path);

}  // namespace sorvalen
