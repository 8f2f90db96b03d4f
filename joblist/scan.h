// Folder scanning and the ordering of path lists.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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
// The files of one folder of a scanned tree.
struct FolderFiles {
    std::string path;                // ends with "/"
    std::vector<std::string> names;  // the names of its files, in enumeration order
};

// ListFiles by folder, without a path per file: the same files in the same order, one group per
// folder that holds any, the folders in the order of the walk.
std::vector<FolderFiles> ScanFiles(const std::string& folder,
                                   std::vector<std::string>* unreadable = nullptr,
                                   const ProgressTick& tick = {},
                                   FileSystem& fs = SystemFileSystem());

// One folder of a tree as the walk found it.
struct ScannedFolder {
    std::string path;          // ends with "/"
    std::int64_t parent = -1;  // the index of the folder it lies in; -1 for the walk's root
    bool looked = false;       // stat holds what the folder's descriptor showed when it was listed
    FileStat stat;             // its identity, mode and times then
    std::vector<std::string> files;  // the names of its files, in enumeration order
};

// Every folder of the tree at folder, the root first and each folder before its subfolders (the
// order of the walk, as ScanFiles), with its files and what it was when listed. A symbolic link
// is never entered. cancelled is asked once per folder; true ends the walk there.
std::vector<ScannedFolder> ScanTree(const std::string& folder,
                                    std::vector<std::string>* unreadable = nullptr,
                                    const ProgressTick& tick = {},
                                    FileSystem& fs = SystemFileSystem(),
                                    const std::function<bool()>& cancelled = {});

// One file of a scanned tree.
struct FileRef {
    std::uint32_t folder;  // the index of its FolderFiles
    std::uint32_t name;    // the index of its name there
};

// The files of tree (whose folders all begin with root) in exactly the order that SortFileList
// gives their paths. Each folder's names are ordered by collation keys computed once per name,
// the folders by one key each; where that cannot decide (folders whose names differ only in
// case or accents, for example), the paths below root are ordered as a whole.
std::vector<FileRef> OrderFileList(const std::vector<FolderFiles>& tree, const std::string& root,
                                   const std::string& collation, const ProgressTick& tick = {});

// Every folder under folder, each ending with "/": a folder's direct subfolders first, then the
// subtree of the first, of the second, and so on.
std::vector<std::string> ListFolders(const std::string& folder,
                                     FileSystem& fs = SystemFileSystem());
// True when ListFiles(folder) would find anything; stops at the first file.
bool TreeHoldsAnyFile(const std::string& folder, FileSystem& fs = SystemFileSystem());

// The non-empty pieces of text between separators; "" or an empty separator gives none.
std::vector<std::string> SplitText(const std::string& text, const std::string& separator);

// Ascending locale text order (stable; collation keys computed once per path).
void SortTextList(std::vector<std::string>& list, const std::string& collation);
// Ascending by folder, then extension, then base name: the key folder + "<" + ext + ">" + base.
void SortFileList(std::vector<std::string>& list, const std::string& collation,
                  const ProgressTick& tick = {});
// The SortFileList key of one path.
std::string FileListKey(const std::string& path);
// Appends the part of FileListKey behind the folder for a file's name: "<" + ext + ">" + base.
void AppendFileNameKey(std::string_view name, std::string* out);

}  // namespace sorvalen
