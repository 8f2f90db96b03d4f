#include "joblist/scan.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <numeric>
#include <string_view>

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

constexpr int kSubfolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Called with each path found; returning false ends the walk.
using Visitor = std::function<bool(std::string&& path)>;

// Walks a folder tree depth first through descriptors: each subfolder is opened relative to its
// parent with O_NOFOLLOW, so a symbolic link is never entered and no path length limit applies.
class TreeWalk {
  public:
    TreeWalk(Visitor onFile, Visitor onFolder, std::vector<std::string>* unreadable = nullptr)
        : onFile_(std::move(onFile)), onFolder_(std::move(onFolder)), unreadable_(unreadable) {}
    ~TreeWalk() {
        for (Level& level : stack_) CloseLevel(level);
    }
    TreeWalk(const TreeWalk&) = delete;
    TreeWalk& operator=(const TreeWalk&) = delete;

    void Run(const std::string& folder) {
        if (folder.empty()) return;
        const std::string root = AddBackslash(folder);
        // The chosen folder itself may be reached through a link, like any path the user names.
        const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            Unreadable(root, errno);
            return;
        }
        stack_.push_back(Level{root, std::string(), fd, {}, 0});
        ++openCount_;
        if (!ReadLevel(stack_.back())) return;

        while (!stack_.empty()) {
            if (stack_.size() > kMaxDepth) {
                Level& deepest = stack_.back();
                for (; deepest.next < deepest.subfolders.size(); ++deepest.next) {
                    Unreadable(deepest.path + deepest.subfolders[deepest.next] + "/", ELOOP);
                }
            }
            if (stack_.back().next >= stack_.back().subfolders.size()) {
                CloseLevel(stack_.back());
                stack_.pop_back();
                continue;
            }
            Level& top = stack_.back();
            const std::string& name = top.subfolders[top.next++];
            if (top.fd < 0 && !Reopen()) {
                Unreadable(top.path, errno);
                top.next = top.subfolders.size();
                continue;
            }
            const int child = openat(top.fd, name.c_str(), kSubfolderFlags);
            if (child < 0) {
                // Gone or replaced by a link meanwhile: nothing to list. Anything else could
                // not be read.
                if (errno != ENOTDIR && errno != ELOOP) Unreadable(top.path + name + "/", errno);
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
            close(level.fd);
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

    // Opens the deepest level again by name from its nearest open ancestor (the root stays open).
    bool Reopen() {
        const std::size_t target = stack_.size() - 1;
        std::size_t i = target;
        while (i > 0 && stack_[i].fd < 0) --i;
        for (++i; i <= target; ++i) {
            const int fd = openat(stack_[i - 1].fd, stack_[i].name.c_str(), kSubfolderFlags);
            if (fd < 0) return false;
            stack_[i].fd = fd;
            ++openCount_;
        }
        SpareDescriptors();
        return true;
    }

    // Reports the entries of one level in enumeration order and remembers its subfolders.
    // Returns false when a visitor ended the walk.
    bool ReadLevel(Level& level) {
        const int streamFd = fcntl(level.fd, F_DUPFD_CLOEXEC, 0);
        if (streamFd < 0) {
            Unreadable(level.path, errno);
            return true;
        }
        DIR* dir = fdopendir(streamFd);
        if (!dir) {
            Unreadable(level.path, errno);
            close(streamFd);
            return true;
        }
        rewinddir(dir);  // the duplicate shares its offset with level.fd
        bool goOn = true;
        while (goOn) {
            errno = 0;
            const dirent* entry = readdir(dir);
            if (!entry) {
                if (errno != 0) Unreadable(level.path, errno);
                break;
            }
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
                continue;
            }
            bool isFolder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st;
                isFolder =
                    fstatat(level.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            if (isFolder) {
                level.subfolders.emplace_back(name);
                if (onFolder_) goOn = onFolder_(level.path + name + "/");
            } else if (onFile_) {
                goOn = onFile_(level.path + name);
            }
        }
        closedir(dir);
        if (level.subfolders.empty()) CloseLevel(level);  // nothing to open from it
        return goOn;
    }

    // A folder that could not be opened or read to its end; a vanished one does not count.
    void Unreadable(const std::string& path, int error) {
        if (unreadable_ != nullptr && error != ENOENT) unreadable_->push_back(path);
    }

    Visitor onFile_;
    Visitor onFolder_;
    std::vector<std::string>* unreadable_;
    std::vector<Level> stack_;
    std::size_t openCount_ = 0;
};

// The stable order of count elements by their keys, each computed once: order[k] is the index
// of the k-th element.
std::vector<std::size_t> OrderByKeys(std::size_t count,
                                     const std::function<std::string(std::size_t)>& keyOf,
                                     const ProgressTick& tick = {}) {
    // The keys lie end to end in one block: a key of its own per element would cost a string
    // and a heap block each, more than the paths themselves in a long list.
    std::string keys;
    std::vector<std::size_t> ends;  // the end of key i in keys
    ends.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string next = keyOf(i);
        if (keys.size() + next.size() > keys.capacity()) {
            // Room for the rest at this rate, so that the block is seldom copied to grow.
            keys.reserve((keys.size() + next.size()) / (i + 1) * count * 5 / 4 + 64);
        }
        keys += next;
        ends.push_back(keys.size());
        if (tick && ends.size() % kTickEvery == 0) tick();
    }
    const auto key = [&keys, &ends](std::size_t i) {
        const std::size_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(keys).substr(begin, ends[i] - begin);
    };
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&key](std::size_t a, std::size_t b) { return key(a) < key(b); });
    return order;
}

}  // namespace

std::vector<std::string> ListFiles(const std::string& folder, std::vector<std::string>* unreadable,
                                   const ProgressTick& tick) {
    std::vector<std::string> files;
    ForEachFile(
        folder, [&files](std::string&& path) { files.push_back(std::move(path)); }, unreadable,
        tick);
    return files;
}

void ForEachFile(const std::string& folder, const std::function<void(std::string&& path)>& onFile,
                 std::vector<std::string>* unreadable, const ProgressTick& tick) {
    std::size_t found = 0;
    TreeWalk walk(
        [&onFile, &found, &tick](std::string&& path) {
            onFile(std::move(path));
            if (tick && ++found % kTickEvery == 0) tick();
            return true;
        },
        nullptr, unreadable);
    walk.Run(folder);
}

std::vector<std::string> ListFolders(const std::string& folder) {
    std::vector<std::string> folders;
    TreeWalk walk(nullptr, [&folders](std::string&& path) {
        folders.push_back(std::move(path));
        return true;
    });
    walk.Run(folder);
    return folders;
}

bool TreeHoldsAnyFile(const std::string& folder) {
    bool found = false;
    TreeWalk walk(
        [&found](std::string&&) {
            found = true;
            return false;
        },
        nullptr);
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
    ApplyOrder(list, OrderByKeys(list.size(), [&collator, &list](std::size_t i) {
                   return collator.SortKey(list[i]);
               }));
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
    ApplyOrder(list, FileListOrder(
                         list.size(), [&list](std::size_t i) { return list[i]; }, tick));
}

std::vector<std::size_t> FileListOrder(std::size_t count,
                                       const std::function<std::string(std::size_t)>& pathOf,
                                       const ProgressTick& tick) {
    const Collator collator(CollationLocale());
    return OrderByKeys(
        count,
        [&collator, &pathOf](std::size_t i) { return collator.SortKey(FileListKey(pathOf(i))); },
        tick);
}

}  // namespace sorvalen
