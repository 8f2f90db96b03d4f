// Temporary copies that a killed run left behind: a later run into the folder removes those that
// no live run holds.
#include <ctime>
#include <random>

#include "engine/leftovers.h"

namespace sorvalen {

std::string TempName() {
    // One generator per thread: workers name their copies at the same time.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".sorvalen-";
    std::uint64_t value = generator();
    for (int i = 0; i < 10; ++i, value /= 36) name += kDigits[value % 36];
    return name + ".part";
}

namespace {

// A live run holds its temporary copy of a file locked; a copy that it finds locked the instant
// after creating it, it gives up. Links and new names of earlier copies cannot be held that way,
// but live only for an instant: this grace period keeps them safe.
constexpr std::time_t kGraceSeconds = 10;

bool IsDigitOrLower(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool IsTemporaryCopyName(const std::string& name) {
    static const std::string kPrefix = ".sorvalen-", kSuffix = ".part";
    if (name.size() != kPrefix.size() + 10 + kSuffix.size()) return false;
    if (name.compare(0, kPrefix.size(), kPrefix) != 0) return false;
    if (name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) return false;
    for (std::size_t i = kPrefix.size(); i < kPrefix.size() + 10; ++i) {
        if (!IsDigitOrLower(name[i])) return false;
    }
    return true;
}

void RemoveStaleTemporaryCopies(FileSystem& fs, int folderFd, std::time_t now) {
    std::vector<FolderEntry> entries;
    if (fs.ReadFolder(folderFd, &entries) != 0) return;
    for (const FolderEntry& entry : entries) {
        const std::string& name = entry.name;
        if (entry.isFolder || !IsTemporaryCopyName(name)) continue;
        FileStat st;
        if (fs.LstatAt(folderFd, name, &st) != 0) continue;
        const bool old = now - st.change.tv_sec >= kGraceSeconds;
        if (st.isSymlink || (st.isRegular && st.links > 1)) {
            if (old) fs.UnlinkAt(folderFd, name);
            continue;
        }
        // Removed only while this run holds the lock, so a live run's copy is never touched.
        const OpenedFile opened = OpenExpectedFile(fs, folderFd, name, st, OpenLock::Exclusive);
        if (opened.fd < 0) continue;
        fs.UnlinkAt(folderFd, name);
        fs.Close(opened.fd);
    }
}

}  // namespace sorvalen
