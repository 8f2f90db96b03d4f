#include "engine/destination_names.h"

#include <algorithm>
#include <string_view>

#include "toolkit/case_fold.h"

namespace sorvalen {

namespace {

// The jobs of a folder that look at their destination name as usual before it may be listed:
// a folder that gets a file or two is never read whole.
constexpr std::size_t kJobsBeforeListing = 8;
// And the folder is listed only when its size is at most this many bytes per job seen so far: a
// big folder that gets a few files is not read whole either.
constexpr std::int64_t kFolderBytesPerJob = 512;
// A folder this small (an empty or new one on any file system: ext4 says 4096) is listed at its
// first job: one read of its few names costs less than a look for each of its jobs.
constexpr std::int64_t kSmallFolderBytes = 4096;

// FNV-1a of the name with letter case folded, as a file system that ignores case compares names
// (ASCII without ICU). Two names with one key only make a free name look taken, which costs a
// look, never a wrong answer.
std::uint64_t Key(const std::string& name) {
    const auto hashed = [](std::string_view folded) {
        std::uint64_t hash = 14695981039346656037ull;
        for (const char c : folded)
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return hash;
    };
    // Most names are ASCII: folded here, without a string of their own.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) return hashed(FoldCase(name));
        const char folded = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        hash = (hash ^ static_cast<unsigned char>(folded)) * 1099511628211ull;
    }
    return hash;
}

}  // namespace

void DestinationNames::Switch(const HeldFolder& folder) {
    if (folder.Id() == folder_ && folder_.Known()) return;
    folder_ = folder.Id();
    jobs_ = 0;
    folderSize_ = -1;
    listed_ = false;
    unlistable_ = false;
    listing_.clear();
    taken_.Clear();
}

void DestinationNames::List(FileSystem& fs, const HeldFolder& folder) {
    if (folderSize_ < 0) folderSize_ = folder.Size();
    if (folderSize_ < 0) {
        FileStat st;
        if (fs.Fstat(folder.Fd(), &st) != 0) {
            unlistable_ = true;
            return;
        }
        folderSize_ = st.size;
    }
    if (folderSize_ > kSmallFolderBytes &&
        folderSize_ > static_cast<std::int64_t>(jobs_) * kFolderBytesPerJob) {
        return;
    }
    std::vector<FolderEntry> entries;
    if (fs.ReadFolder(folder.Fd(), &entries) != 0) {
        unlistable_ = true;
        return;
    }
    listing_.reserve(entries.size());
    for (const FolderEntry& entry : entries) listing_.push_back(Key(entry.name));
    std::sort(listing_.begin(), listing_.end());
    listed_ = true;
}

bool DestinationNames::KnownFree(FileSystem& fs, const HeldFolder& folder,
                                 const std::string& name) {
    Switch(folder);
    ++jobs_;
    if (!listed_ && !unlistable_ &&
        (jobs_ >= kJobsBeforeListing ||
         (folder.Size() >= 0 && folder.Size() <= kSmallFolderBytes))) {
        List(fs, folder);
    }
    const std::uint64_t key = Key(name);
    const bool free = listed_ && !std::binary_search(listing_.begin(), listing_.end(), key) &&
                      !taken_.Contains(key);
    taken_.Insert(key);
    return free;
}

void DestinationNames::Take(const HeldFolder& folder, const std::string& name) {
    if (folder.Id() == folder_) taken_.Insert(Key(name));
}

}  // namespace sorvalen
