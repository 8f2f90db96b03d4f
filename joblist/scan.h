// Folder scanning and the ordering of path lists.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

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
                                   const ProgressTick& tick = {});
// ListFiles handing each path to onFile as it is found instead of keeping them all.
void ForEachFile(const std::string& folder, const std::function<void(std::string&& path)>& onFile,
                 std::vector<std::string>* unreadable = nullptr, const ProgressTick& tick = {});
// Every folder under folder, each ending with "/": a folder's direct subfolders first, then the
// subtree of the first, of the second, and so on.
std::vector<std::string> ListFolders(const std::string& folder);
// True when ListFiles(folder) would find anything; stops at the first file.
bool TreeHoldsAnyFile(const std::string& folder);

// The non-empty pieces of text between separators; "" or an empty separator gives none.
std::vector<std::string> SplitText(const std::string& text, const std::string& separator);

// Ascending locale text order (stable; collation keys computed once per path).
void SortTextList(std::vector<std::string>& list);
// Ascending by folder, then extension, then base name: the key folder + "<" + ext + ">" + base.
void SortFileList(std::vector<std::string>& list, const ProgressTick& tick = {});
// The order SortFileList gives count paths, pathOf(i) being path i: element k of the result is
// the index of the k-th path, so that a list of anything that has a path can be sorted.
std::vector<std::size_t> FileListOrder(std::size_t count,
                                       const std::function<std::string(std::size_t)>& pathOf,
                                       const ProgressTick& tick = {});
// Puts list in order (as FileListOrder gives it) in place, moving each element once.
template <typename T>
void ApplyOrder(std::vector<T>& list, std::vector<std::size_t> order) {
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        T held = std::move(list[start]);
        std::size_t to = start;
        while (order[to] != start) {
            const std::size_t from = order[to];
            list[to] = std::move(list[from]);
            order[to] = to;
            to = from;
        }
        list[to] = std::move(held);
        order[to] = to;
    }
}
// The SortFileList key of one path.
std::string FileListKey(const std::string& path);

}  // namespace sorvalen
