#include "joblist/scan.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <numeric>

#include "toolkit/collation.h"
#include "toolkit/strings.h"

namespace sorvalen {

namespace {

// A tree deeper than this is not descended further; its folders are still listed.
constexpr std::size_t kMaxDepth = 4096;
// How many paths a scan or a sort handles between two progress ticks.
constexpr std::size_t kTickEvery = 2000;
// Folder descriptors the walk keeps open at most; deeper ones are reopened by name when needed,
// so a deep tree never runs the process out of descriptors.
constexpr std::size_t kMaxOpenFolders = 64;

// Called with each folder's path (ending with "/") and its entries in enumeration order;
// returning false ends the walk.
using LevelVisitor =
    std::function<bool(const std::string& path, const std::vector<FolderEntry>& entries)>;

// Walks a folder tree depth first through descriptors: each subfolder is opened relative to its
// parent without following links, so a symbolic link is never entered and no path length limit
// applies.
class TreeWalk {
  public:
    TreeWalk(FileSystem& fs, LevelVisitor visit, std::vector<std::string>* unreadable = nullptr)
        : fs_(fs), visit_(std::move(visit)), unreadable_(unreadable) {}
    ~TreeWalk() {
        for (Level& level : stack_) CloseLevel(level);
    }
    TreeWalk(const TreeWalk&) = delete;
    TreeWalk& operator=(const TreeWalk&) = delete;

    // Visits folder and every folder below it: a folder before its subfolders, these in
    // enumeration order.
    void Run(const std::string& folder) {
        if (folder.empty()) return;
        const std::string root = AddBackslash(folder);
        // The chosen folder itself may be reached through a link, like any path the user names.
        const int fd = fs_.OpenFolder(root);
        if (fd < 0) {
            Unreadable(root, fd);
            return;
        }
        stack_.push_back(Level{root, std::string(), fd, {}, 0});
        ++openCount_;
        if (!ReadLevel(stack_.back())) return;

        while (!stack_.empty()) {
            if (stack_.size() > kMaxDepth) {
                Level& deepest = stack_.back();
                for (; deepest.next < deepest.subfolders.size(); ++deepest.next) {
                    Unreadable(deepest.path + deepest.subfolders[deepest.next] + "/", -ELOOP);
                }
            }
            if (stack_.back().next >= stack_.back().subfolders.size()) {
                CloseLevel(stack_.back());
                stack_.pop_back();
                continue;
            }
            Level& top = stack_.back();
            const std::string& name = top.subfolders[top.next++];
            if (top.fd < 0) {
                const int reopened = Reopen();
                if (reopened < 0) {
                    Unreadable(top.path, reopened);
                    top.next = top.subfolders.size();
                    continue;
                }
            }
            const int child = fs_.OpenFolderAt(top.fd, name);
            if (child < 0) {
                // Gone or replaced by a link meanwhile: nothing to list. Anything else could
                // not be read.
                if (child != -ENOTDIR && child != -ELOOP) Unreadable(top.path + name + "/", child);
                continue;
            }
            std::string childPath = top.path + name + "/";
            stack_.push_back(Level{std::move(childPath), name, child, {}, 0});
            ++openCount_;
            SpareDescriptors();
            if (!ReadLevel(stack_.back())) return;
        }
    }

  private:
    struct Level {
        std::string path;  // ends with "/"
        std::string name;  // the name within the parent ("" for the root)
        int fd;            // -1 while closed to spare descriptors
        std::vector<std::string> subfolders;
        std::size_t next;  // the next subfolder to enter
    };

    void CloseLevel(Level& level) {
        if (level.fd >= 0) {
            fs_.Close(level.fd);
            level.fd = -1;
            --openCount_;
        }
    }

    // Closes the shallowest open levels (never the root, never the deepest) beyond the budget.
    void SpareDescriptors() {
        for (std::size_t i = 1; openCount_ > kMaxOpenFolders && i + 1 < stack_.size(); ++i) {
            CloseLevel(stack_[i]);
        }
    }

    // Opens the deepest level again by name from its nearest open ancestor (the root stays
    // open); 0 or -errno.
    int Reopen() {
        const std::size_t target = stack_.size() - 1;
        std::size_t i = target;
        while (i > 0 && stack_[i].fd < 0) --i;
        for (++i; i <= target; ++i) {
            const int fd = fs_.OpenFolderAt(stack_[i - 1].fd, stack_[i].name);
            if (fd < 0) return fd;
            stack_[i].fd = fd;
            ++openCount_;
        }
        SpareDescriptors();
        return 0;
    }

    // Hands the entries of one level to the visitor and remembers its subfolders. A listing
    // that fails midway still hands on what was read, and the folder counts as unreadable.
    // Returns false when the visitor ended the walk.
    bool ReadLevel(Level& level) {
        const int result = fs_.ReadFolder(level.fd, &entries_);
        if (result < 0) Unreadable(level.path, result);
        for (const FolderEntry& entry : entries_) {
            if (entry.isFolder) level.subfolders.push_back(entry.name);
        }
        const bool goOn = entries_.empty() || visit_(level.path, entries_);
        if (level.subfolders.empty()) CloseLevel(level);  // nothing to open from it
        return goOn;
    }

    // A folder that could not be opened or read to its end (error is -errno); a vanished one
    // does not count.
    void Unreadable(const std::string& path, int error) {
        if (unreadable_ != nullptr && error != -ENOENT) unreadable_->push_back(path);
    }

    FileSystem& fs_;
    LevelVisitor visit_;
    std::vector<std::string>* unreadable_;
    std::vector<Level> stack_;
    std::vector<FolderEntry> entries_;  // the listing of the level being read, reused
    std::size_t openCount_ = 0;
};

// Sorts list stably by the key of each element, computed once per element.
void SortByKeys(std::vector<std::string>& list,
                const std::function<std::string(const std::string&)>& keyOf,
                const ProgressTick& tick = {}) {
    if (list.size() < 2) return;
    std::vector<std::string> keys;
    keys.reserve(list.size());
    for (const std::string& item : list) {
        keys.push_back(keyOf(item));
        if (tick && keys.size() % kTickEvery == 0) tick();
    }
    std::vector<std::size_t> order(list.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<std::string> sorted;
    sorted.reserve(list.size());
    for (std::size_t index : order) sorted.push_back(std::move(list[index]));
    list = std::move(sorted);
}

}  // namespace

std::vector<std::string> ListFiles(const std::string& folder, std::vector<std::string>* unreadable,
                                   const ProgressTick& tick, FileSystem& fs) {
    std::vector<std::string> files;
    TreeWalk walk(
        fs,
        [&](const std::string& path, const std::vector<FolderEntry>& entries) {
            for (const FolderEntry& entry : entries) {
                if (entry.isFolder) continue;
                files.push_back(path + entry.name);
                if (tick && files.size() % kTickEvery == 0) tick();
            }
            return true;
        },
        unreadable);
    walk.Run(folder);
    return files;
}

std::vector<std::string> ListFolders(const std::string& folder, FileSystem& fs) {
    std::vector<std::string> folders;
    TreeWalk walk(fs, [&folders](const std::string& path, const std::vector<FolderEntry>& entries) {
        for (const FolderEntry& entry : entries) {
            if (entry.isFolder) folders.push_back(path + entry.name + "/");
        }
        return true;
    });
    walk.Run(folder);
    return folders;
}

bool TreeHoldsAnyFile(const std::string& folder, FileSystem& fs) {
    bool found = false;
    TreeWalk walk(fs, [&found](const std::string&, const std::vector<FolderEntry>& entries) {
        found = std::any_of(entries.begin(), entries.end(),
                            [](const FolderEntry& entry) { return !entry.isFolder; });
        return !found;
    });
    walk.Run(folder);
    return found;
}

std::vector<std::string> SplitText(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    if (text.empty() || separator.empty()) return pieces;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t hit = text.find(separator, position);
        if (hit == std::string::npos) {
            pieces.push_back(text.substr(position));
            break;
        }
        if (hit > position) pieces.push_back(text.substr(position, hit - position));
        position = hit + separator.size();
    }
    return pieces;
}

void SortTextList(std::vector<std::string>& list) {
    if (list.size() < 2) return;
    const Collator collator(CollationLocale());
    SortByKeys(list, [&collator](const std::string& text) { return collator.SortKey(text); });
}

std::string FileListKey(const std::string& path) {
    const std::string name = ExtractFileName(path);
    const std::size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    const std::string base =
        LeftText(name, static_cast<std::int64_t>(name.size() - extension.size()));
    return AddBackslash(ExtractFilePath(path)) + "<" + extension + ">" + base;
}

void SortFileList(std::vector<std::string>& list, const ProgressTick& tick) {
    if (list.size() < 2) return;
    const Collator collator(CollationLocale());
    SortByKeys(
        list, [&collator](const std::string& path) { return collator.SortKey(FileListKey(path)); },
        tick);
}

}  // namespace sorvalen
