#include "joblist/folder_handles.h"

#include <cerrno>
#include <string>
#include <vector>

#include "toolkit/windows_names.h"

namespace sorvalen {

namespace {

// Where a folder of the list was, a link or a file is now, or the way down left the parent.
bool NoLongerAFolder(int error) {
    return error == -ENOTDIR || error == -ELOOP || error == -EXDEV;
}

// A folder name of the list that its destination's file system refuses (FAT, exFAT, NTFS: "a:b")
// is made and found under its fitting name ("a_b"), as a file's is. Only there: elsewhere the
// fitting name may belong to another folder. "" where relative needs no fitting.
std::string FittedRelative(FileSystem& fs, int parentFd, const std::string& relative) {
    std::vector<std::string> names;
    bool misfit = false;
    for (std::size_t start = 0;;) {
        const std::size_t slash = relative.find('/', start);
        names.push_back(relative.substr(start, slash - start));
        misfit = misfit || WindowsNameMisfit(names.back(), true) != NameMisfit::None;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (!misfit) return {};
    FileSystemDescription described;
    if (fs.DescribeFileSystem(parentFd, &described) != 0 || !HasWindowsNames(described.kind)) {
        return {};
    }
    std::string fitted;
    for (const std::string& name : names) {
        if (!fitted.empty()) fitted += '/';
        fitted +=
            name.empty() ? name : FittingWindowsName(name, described.kind == FileSystemKind::Ntfs);
    }
    return fitted;
}

}  // namespace

FolderHandles::FolderHandles(FileSystem& fs, std::size_t capacity)
    : fs_(fs), capacity_(capacity < 2 ? 2 : capacity) {}

FolderHandle FolderHandles::Open(const SharedFolder& folder, FolderFailure* failure) {
    return Reach(folder, false, 0, failure, nullptr);
}

FolderHandle FolderHandles::OpenOrCreate(const SharedFolder& folder, mode_t mode,
                                         FolderFailure* failure, bool* made) {
    return Reach(folder, true, mode, failure, made);
}

bool FolderHandles::IdentityKnown(const SharedFolder& folder) const {
    return folder && Expected(*folder).Known();
}

FolderId FolderHandles::Expected(const ListFolder& folder) const {
    const auto found = made_.find(&folder);
    return found != made_.end() ? found->second.second : folder.id;
}

FolderHandle FolderHandles::Cached(const ListFolder* folder) {
    const auto found = index_.find(folder);
    if (found == index_.end()) return nullptr;
    recent_.splice(recent_.begin(), recent_, found->second);
    return found->second->second;
}

void FolderHandles::Keep(const SharedFolder& folder, FolderHandle handle) {
    const auto found = index_.find(folder.get());
    if (found != index_.end()) {
        found->second->second = std::move(handle);
        recent_.splice(recent_.begin(), recent_, found->second);
        return;
    }
    recent_.emplace_front(folder, std::move(handle));
    index_.emplace(folder.get(), recent_.begin());
    if (folder->parent) heldChild_[folder->parent.get()] = folder.get();
    while (recent_.size() > capacity_) {
        const ListFolder* evicted = recent_.back().first.get();
        if (evicted->parent) {
            const auto child = heldChild_.find(evicted->parent.get());
            if (child != heldChild_.end() && child->second == evicted) heldChild_.erase(child);
        }
        index_.erase(evicted);
        recent_.pop_back();  // a job that still holds the folder keeps it open
    }
}

FolderHandle FolderHandles::FromHeldChild(const SharedFolder& folder) {
    const FolderId expected = Expected(*folder);
    const auto child = heldChild_.find(folder.get());
    if (!expected.Known() || child == heldChild_.end()) return nullptr;
    const FolderHandle held = Cached(child->second);
    if (!held) return nullptr;
    const int fd = fs_.OpenFolderAt(held->Fd(), "..");
    if (fd < 0) return nullptr;
    FileStat st;
    // The subfolder may have been moved elsewhere since: only the very folder counts.
    if (fs_.Fstat(fd, &st) != 0 || !(FolderId::Of(st) == expected)) {
        fs_.Close(fd);
        return nullptr;
    }
    FolderHandle handle = std::make_shared<HeldFolder>(fs_, fd, expected, st.size, WritersOf(st));
    Keep(folder, handle);
    return handle;
}

FolderHandle FolderHandles::Reach(const SharedFolder& folder, bool create, mode_t mode,
                                  FolderFailure* failure, bool* made) {
    if (made != nullptr) *made = false;
    FolderFailure ignored;
    if (failure == nullptr) failure = &ignored;
    *failure = FolderFailure{};
    if (!folder) {
        *failure = FolderFailure{"open", ENOENT, nullptr};
        return nullptr;
    }
    if (FolderHandle held = Cached(folder.get())) return held;
    if (FolderHandle held = FromHeldChild(folder)) return held;

    // The folder and its ancestors up to the nearest one held already (or the one without a
    // parent), opened from the top down: a tree of any depth costs one open per folder.
    std::vector<SharedFolder> chain{folder};
    FolderHandle base;
    for (SharedFolder above = folder->parent; above && !base; above = above->parent) {
        base = Cached(above.get());
        if (!base) chain.push_back(above);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        bool madeNow = false;
        FolderHandle next = Step(**it, base, create, mode, failure, &madeNow);
        if (!next) return nullptr;
        if (madeNow) made_[it->get()] = {*it, next->Id()};
        // Only the folder and its parent stay held: the way down a deep tree would otherwise push
        // every other held folder out.
        if (it + 2 >= chain.rend()) Keep(*it, next);
        base = std::move(next);
        if (made != nullptr && *it == folder) *made = madeNow;
    }
    return base;
}

FolderHandle FolderHandles::Step(const ListFolder& folder, const FolderHandle& parent, bool create,
                                 mode_t mode, FolderFailure* failure, bool* made) {
    const char* operation = "open";
    int fd;
    if (!parent) {
        fd = fs_.OpenFolder(folder.path);
        if (fd == -ENOENT && create) {
            operation = "mkdir";
            fd = OpenOrCreateFolders(fs_, folder.path, mode);
            *made = fd >= 0;
        }
    } else {
        operation = "openat";
        std::string relative = folder.NameInParent();
        if (relative.empty()) {
            *failure = FolderFailure{operation, EINVAL, nullptr};
            return nullptr;
        }
        const auto open = [&](const std::string& names) {
            return names.find('/') == std::string::npos
                       ? fs_.OpenFolderAt(parent->Fd(), names)
                       : fs_.OpenFolderBeneath(parent->Fd(), names);
        };
        fd = open(relative);
        if (fd == -ENOENT) {
            std::string fitted = FittedRelative(fs_, parent->Fd(), relative);
            if (!fitted.empty()) {
                relative = std::move(fitted);
                fd = open(relative);
            }
        }
        if (fd == -ENOENT && create) {
            // One name at a time, each made in the one above it and entered without following a
            // link, so that a link put there meanwhile is never entered.
            int current = -1;  // -1 while still at the parent, which stays held
            std::size_t start = 0;
            int made_last = 0;
            for (;;) {
                const std::size_t slash = relative.find('/', start);
                const std::string name = relative.substr(start, slash - start);
                if (!name.empty()) {
                    const int at = current >= 0 ? current : parent->Fd();
                    made_last = fs_.MkdirAt(at, name, mode);
                    if (made_last != 0 && made_last != -EEXIST) {
                        if (current >= 0) fs_.Close(current);
                        *failure = FolderFailure{"mkdirat", -made_last, nullptr};
                        return nullptr;
                    }
                    const int next = fs_.OpenFolderAt(at, name);
                    if (current >= 0) fs_.Close(current);
                    current = next;
                    if (next < 0) break;
                }
                if (slash == std::string::npos) break;
                start = slash + 1;
            }
            fd = current;
            *made = fd >= 0 && made_last == 0;
        }
    }
    const bool expectFolder = Expected(folder).Known();
    if (fd < 0) {
        *failure = FolderFailure{operation, -fd, nullptr};
        if (expectFolder && NoLongerAFolder(fd))
            *failure = FolderFailure{operation, 0, kFolderReplaced};
        return nullptr;
    }
    FileStat st;
    const int looked = fs_.Fstat(fd, &st);
    if (looked != 0) {
        fs_.Close(fd);
        *failure = FolderFailure{"fstat", -looked, nullptr};
        return nullptr;
    }
    const FolderId id = FolderId::Of(st);
    if (!*made && expectFolder && !(Expected(folder) == id)) {
        fs_.Close(fd);
        *failure = FolderFailure{operation, 0, kFolderReplaced};
        return nullptr;
    }
    return std::make_shared<HeldFolder>(fs_, fd, id, st.size, WritersOf(st));
}

}  // namespace sorvalen
