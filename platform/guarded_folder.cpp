/*
 * Walks a path with a queue of names still to open and one held descriptor, the folder reached so
 * far. PushNames fills the queue from the path and puts a link's text back at its front;
 * OnlyOursToChange judges the held descriptor, not a path, before a link is followed. The last
 * descriptor goes to the caller, who must close it.
 */
#include "platform/guarded_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

namespace sorvalen {

namespace {

constexpr int kMaxLinks = 40;

// The names of path in order, "." and empty names left out.
void PushNames(const std::string& path, std::deque<std::string>* names, bool front) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string name =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // ".." stays in the queue and is opened like any other name, relative to the held folder.
        if (!name.empty() && name != ".") parts.push_back(name);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (front) {
        names->insert(names->begin(), parts.begin(), parts.end());
    } else {
        names->insert(names->end(), parts.begin(), parts.end());
    }
}

// True when only this user (or root) can change what the held folder's names lead to.
bool OnlyOursToChange(FileSystem& fs, int folderFd) {
    FileStat st;
    if (fs.Fstat(folderFd, &st) != 0) return false;
    const bool ownerTrusted = st.owner == 0 || st.owner == ::geteuid();
    // A root-owned folder with mode 01777 fails on S_IWOTH despite its sticky bit; 0755 passes.
    return ownerTrusted && (st.mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

int OpenGuardedFolder(FileSystem& fs, const std::string& path) {
    if (path.empty()) return -ENOENT;
    int current = fs.OpenFolder(path.front() == '/' ? "/" : ".");
    if (current < 0) return current;
    std::deque<std::string> names;
    PushNames(path, &names, false);
    // Counts links over the whole walk, so a link that leads to itself ends too.
    int links = 0;
    while (!names.empty()) {
        const std::string name = names.front();
        names.pop_front();
        int next = fs.OpenFolderAt(current, name);
        if (next == -ELOOP || next == -ENOTDIR) {
            FileStat st;
            if (fs.LstatAt(current, name, &st) == 0 && st.isSymlink) {
                std::string target;
                if (!OnlyOursToChange(fs, current) || ++links > kMaxLinks ||
                    fs.ReadLinkAt(current, name, &target) != 0 || target.empty()) {
                    fs.Close(current);
                    return -ELOOP;
                }
                // With "b" still queued, a link to "x/y" leaves x, y, b.
                PushNames(target, &names, true);
                // A relative target goes on from current, the folder that holds the link.
                if (target.front() == '/') {
                    const int root = fs.OpenFolder("/");
                    fs.Close(current);
                    if (root < 0) return root;
                    current = root;
                }
                continue;
            }
        }
        // next is already open or failed, so current can be closed before either outcome.
        fs.Close(current);
        if (next < 0) return next;
        current = next;
    }
    return current;
}

}  // namespace sorvalen
