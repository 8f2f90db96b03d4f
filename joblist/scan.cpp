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

// Called with each folder's path (ending with "/"), its held descriptor, its depth (0 for the
// root) and its entries in enumeration order, which it may take; returning false ends the walk.
using LevelVisitor = std::function<bool(const std::string& path, int fd, std::size_t depth,
                                        std::vector<FolderEntry>& entries)>;

// Walks a folder tree depth first through descriptors: each subfolder is opened relative to its
// parent without following links, so a symbolic link is never entered and no path length limit
// applies.
class TreeWalk {
  public:
    TreeWalk(FileSystem& fs, LevelVisitor visit, std::vector<std::string>* unreadable = nullptr,
             bool visitEmpty = false)
        : fs_(fs), visit_(std::move(visit)), unreadable_(unreadable), visitEmpty_(visitEmpty) {}
    ~TreeWalk() {
        for (Level& level : stack_) CloseLevel(level);
    }
    TreeWalk(const TreeWalk&) = delete;
    TreeWalk& operator=(const TreeWalk&) = delete;

    // Visits folder and every folder below it: a folder before its subfolders, these in
    // enumeration order.
    void Run(const std::string& folder) {
        if (folder.empty()) return;
        const std::string root = WithTrailingSlash(folder);
        // The chosen folder itself may be reached through a link, like any path the user names.
        const int fd = fs_.OpenFolder(root);
        if (fd < 0) {
            Unreadable(root, fd);
            return;
        }
        Walk(root, fd);
    }

  private:
    void Walk(const std::string& root, int fd) {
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
        const bool goOn = (entries_.empty() && !visitEmpty_) ||
                          visit_(level.path, level.fd, stack_.size() - 1, entries_);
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
    bool visitEmpty_;  // empty folders are visited too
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

// Collation keys kept end to end in one buffer: key i is the bytes from end i - 1 to end i.
class KeyBuffer {
  public:
    // Forgets every key, keeping the memory for the next ones.
    void Clear() {
        bytes_.clear();
        ends_.clear();
    }
    // Keys made without ICU from here on, for texts that all are printable ASCII in a locale
    // that orders them as the root order does.
    void UseAsciiKeys() { ascii_ = true; }
    // Appends the key of text.
    void Add(const Collator& collator, std::string_view text) {
        if (ascii_) {
            AppendAsciiSortKey(text, &bytes_);
        } else {
            collator.AppendSortKey(text, &bytes_);
        }
        ends_.push_back(bytes_.size());
    }
    // Key i, valid until the next Add or Clear.
    std::string_view operator[](std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(bytes_).substr(begin, ends_[i] - begin);
    }

  private:
    std::string bytes_;
    std::vector<std::size_t> ends_;
    bool ascii_ = false;
};

// The key of a file's path below the root: the folder part (below the root) then the name part.
void AppendRelativeKeyText(const FolderFiles& group, std::size_t rootLength, std::size_t name,
                           std::string* out) {
    out->assign(group.path, std::min(rootLength, group.path.size()));
    AppendFileNameKey(group.names[name], out);
}

}  // namespace

namespace {

// The stable order of keys 0..count-1 (equal keys keep their order).
std::vector<std::uint32_t> SortedPositions(const KeyBuffer& keys, std::size_t count) {
    std::vector<std::uint32_t> positions(count);
    std::iota(positions.begin(), positions.end(), std::uint32_t{0});
    std::stable_sort(positions.begin(), positions.end(),
                     [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    return positions;
}

// Orders the paths of one tree as SortFileList would: collation orders texts with the same
// beginning as it orders the rest of them, so the root that all paths share is left out, and so
// is the folder of files in the same folder.
class TreeOrder {
  public:
    TreeOrder(const std::vector<FolderFiles>& tree, const std::string& root,
              const std::string& collation, const ProgressTick& tick)
        : tree_(tree), rootLength_(root.size()), collator_(collation), tick_(tick) {
        // Every key of the tree is made from its folders below the root and its names: when
        // all of them are printable ASCII and the locale orders such texts as the root order
        // does, no key needs ICU.
        if (collator_.OrdersAsciiAsRoot() && AllPrintableAscii()) keys_.UseAsciiKeys();
    }

    // Each folder's files by their name keys (stable: equal keys keep the enumeration order).
    void OrderEachFolder() {
        folderOrders_.resize(tree_.size());
        for (std::size_t f = 0; f < tree_.size(); ++f) {
            keys_.Clear();
            for (const std::string& name : tree_[f].names) {
                text_.clear();
                AppendFileNameKey(name, &text_);
                keys_.Add(collator_, text_);
                Counted();
            }
            folderOrders_[f] = SortedPositions(keys_, tree_[f].names.size());
        }
    }

    // The folders with files by the key of their path below the root followed by the "<" that
    // begins every name part, stable in walk order.
    void OrderFolders() {
        std::vector<std::uint32_t> folders;
        keys_.Clear();
        for (std::size_t f = 0; f < tree_.size(); ++f) {
            if (tree_[f].names.empty()) continue;
            folders.push_back(static_cast<std::uint32_t>(f));
            text_.assign(tree_[f].path, std::min(rootLength_, tree_[f].path.size()));
            text_.push_back('<');
            keys_.Add(collator_, text_);
        }
        folders_.clear();
        for (const std::uint32_t position : SortedPositions(keys_, folders.size())) {
            folders_.push_back(folders[position]);
        }
    }

    // True when folder by folder is the whole-path order: every pair of neighbours across two
    // folders is in that order, equal keys in walk order.
    bool FolderByFolderIsWholePathOrder() {
        for (std::size_t i = 0; i + 1 < folders_.size(); ++i) {
            const std::uint32_t a = folders_[i];
            const std::uint32_t b = folders_[i + 1];
            keys_.Clear();
            AppendRelativeKeyText(tree_[a], rootLength_, folderOrders_[a].back(), &text_);
            keys_.Add(collator_, text_);
            AppendRelativeKeyText(tree_[b], rootLength_, folderOrders_[b].front(), &text_);
            keys_.Add(collator_, text_);
            if (!(keys_[0] < keys_[1] || (keys_[0] == keys_[1] && a < b))) return false;
        }
        return true;
    }

    std::vector<FileRef> FolderByFolder() const {
        std::vector<FileRef> order;
        order.reserve(Total());
        for (const std::uint32_t f : folders_) {
            for (const std::uint32_t n : folderOrders_[f]) order.push_back(FileRef{f, n});
        }
        return order;
    }

    // Whole paths below the root, as SortFileList orders them.
    std::vector<FileRef> WholePaths() {
        std::vector<FileRef> files;
        files.reserve(Total());
        keys_.Clear();
        for (std::size_t f = 0; f < tree_.size(); ++f) {
            for (std::size_t n = 0; n < tree_[f].names.size(); ++n) {
                AppendRelativeKeyText(tree_[f], rootLength_, n, &text_);
                keys_.Add(collator_, text_);
                files.push_back(
                    FileRef{static_cast<std::uint32_t>(f), static_cast<std::uint32_t>(n)});
                Counted();
            }
        }
        std::vector<FileRef> sorted;
        sorted.reserve(files.size());
        for (const std::uint32_t i : SortedPositions(keys_, files.size())) {
            sorted.push_back(files[i]);
        }
        return sorted;
    }

  private:
    bool AllPrintableAscii() const {
        for (const FolderFiles& group : tree_) {
            if (group.path.size() > rootLength_ &&
                !IsPrintableAscii(std::string_view(group.path).substr(rootLength_))) {
                return false;
            }
            for (const std::string& name : group.names) {
                if (!IsPrintableAscii(name)) return false;
            }
        }
        return true;
    }
    std::size_t Total() const {
        std::size_t total = 0;
        for (const FolderFiles& group : tree_) total += group.names.size();
        return total;
    }
    void Counted() {
        if (tick_ && ++keyCount_ % kTickEvery == 0) tick_();
    }

    const std::vector<FolderFiles>& tree_;
    const std::size_t rootLength_;
    const Collator collator_;
    const ProgressTick& tick_;
    std::string text_;
    KeyBuffer keys_;
    std::size_t keyCount_ = 0;
    std::vector<std::vector<std::uint32_t>> folderOrders_;
    std::vector<std::uint32_t> folders_;
};

}  // namespace

std::vector<FileRef> OrderFileList(const std::vector<FolderFiles>& tree, const std::string& root,
                                   const std::string& collation, const ProgressTick& tick) {
    TreeOrder order(tree, root, collation, tick);
    order.OrderEachFolder();
    order.OrderFolders();
    if (order.FolderByFolderIsWholePathOrder()) return order.FolderByFolder();
    return order.WholePaths();
}

std::vector<FolderFiles> ScanFiles(const std::string& folder, std::vector<std::string>* unreadable,
                                   const ProgressTick& tick, FileSystem& fs) {
    std::vector<FolderFiles> tree;
    std::size_t count = 0;
    TreeWalk walk(
        fs,
        [&](const std::string& path, int, std::size_t, std::vector<FolderEntry>& entries) {
            FolderFiles files;
            for (FolderEntry& entry : entries) {
                if (entry.isFolder) continue;
                files.names.push_back(std::move(entry.name));
                if (tick && ++count % kTickEvery == 0) tick();
            }
            if (!files.names.empty()) {
                files.path = path;
                tree.push_back(std::move(files));
            }
            return true;
        },
        unreadable);
    walk.Run(folder);
    return tree;
}

std::vector<ScannedFolder> ScanTree(const std::string& folder, std::vector<std::string>* unreadable,
                                    const ProgressTick& tick, FileSystem& fs,
                                    const std::function<bool()>& cancelled) {
    std::vector<ScannedFolder> tree;
    std::vector<std::size_t> byDepth;  // the folder being walked at each depth
    std::size_t count = 0;
    TreeWalk walk(
        fs,
        [&](const std::string& path, int fd, std::size_t depth, std::vector<FolderEntry>& entries) {
            if (cancelled && cancelled()) return false;
            // Each folder ticks too: on a slow share one folder may take a while.
            if (tick) tick();
            ScannedFolder scanned;
            scanned.path = path;
            byDepth.resize(depth + 1);
            byDepth[depth] = tree.size();
            scanned.parent = depth == 0 ? -1 : static_cast<std::int64_t>(byDepth[depth - 1]);
            scanned.looked = fs.Fstat(fd, &scanned.stat) == 0;
            for (FolderEntry& entry : entries) {
                if (entry.isFolder) continue;
                scanned.files.push_back(std::move(entry.name));
                if (tick && ++count % kTickEvery == 0) tick();
            }
            tree.push_back(std::move(scanned));
            return true;
        },
        unreadable, true);
    walk.Run(folder);
    return tree;
}

std::vector<std::string> ListFiles(const std::string& folder, std::vector<std::string>* unreadable,
                                   const ProgressTick& tick, FileSystem& fs) {
    std::vector<std::string> files;
    for (const FolderFiles& group : ScanFiles(folder, unreadable, tick, fs)) {
        for (const std::string& name : group.names) files.push_back(group.path + name);
    }
    return files;
}

namespace {

// A walk's visitor that lists every folder below the walk's root, each ending with "/".
LevelVisitor ListingFoldersInto(std::vector<std::string>* folders) {
    return [folders](const std::string& path, int, std::size_t, std::vector<FolderEntry>& entries) {
        for (const FolderEntry& entry : entries) {
            if (entry.isFolder) folders->push_back(path + entry.name + "/");
        }
        return true;
    };
}

// A walk's visitor that stops at the first file, telling in *found.
LevelVisitor FindingAnyFile(bool* found) {
    return [found](const std::string&, int, std::size_t, std::vector<FolderEntry>& entries) {
        *found = std::any_of(entries.begin(), entries.end(),
                             [](const FolderEntry& entry) { return !entry.isFolder; });
        return !*found;
    };
}

}  // namespace

std::vector<std::string> ListFolders(const std::string& folder, FileSystem& fs) {
    std::vector<std::string> folders;
    TreeWalk(fs, ListingFoldersInto(&folders)).Run(folder);
    return folders;
}

bool TreeHoldsAnyFile(const std::string& folder, FileSystem& fs) {
    bool found = false;
    TreeWalk(fs, FindingAnyFile(&found)).Run(folder);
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

void SortTextList(std::vector<std::string>& list, const std::string& collation) {
    if (list.size() < 2) return;
    const Collator collator(collation);
    if (collator.OrdersAsciiAsRoot() && std::all_of(list.begin(), list.end(), IsPrintableAscii)) {
        SortByKeys(list, [](const std::string& text) {
            std::string key;
            AppendAsciiSortKey(text, &key);
            return key;
        });
        return;
    }
    SortByKeys(list, [&collator](const std::string& text) { return collator.SortKey(text); });
}

void AppendFileNameKey(std::string_view name, std::string* out) {
    const std::size_t dot = name.rfind('.');
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    out->push_back('<');
    out->append(extension);
    out->push_back('>');
    out->append(name.substr(0, name.size() - extension.size()));
}

std::string FileListKey(const std::string& path) {
    std::string key = WithTrailingSlash(ExtractFilePath(path));
    AppendFileNameKey(ExtractFileName(path), &key);
    return key;
}

void SortFileList(std::vector<std::string>& list, const std::string& collation,
                  const ProgressTick& tick) {
    if (list.size() < 2) return;
    const Collator collator(collation);
    // A path's key text adds only "/", "<" and ">" to its bytes.
    if (collator.OrdersAsciiAsRoot() && std::all_of(list.begin(), list.end(), IsPrintableAscii)) {
        SortByKeys(
            list,
            [](const std::string& path) {
                std::string key;
                AppendAsciiSortKey(FileListKey(path), &key);
                return key;
            },
            tick);
        return;
    }
    SortByKeys(
        list, [&collator](const std::string& path) { return collator.SortKey(FileListKey(path)); },
        tick);
}

}  // namespace sorvalen
