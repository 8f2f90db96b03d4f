// Temporary copies that a killed run left behind: a later run into the folder removes those that
// no live run holds.
#include <ctime>
#include <random>

#include "engine/leftovers.h"

#include "engine/resume_record.h"
#include "platform/content_hash.h"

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

constexpr const char* kPrefix = ".sorvalen-";
constexpr const char* kPartialSuffix = ".partial";
constexpr const char* kRecordSuffix = ".record";
constexpr const char* kNewRecordSuffix = ".record.new";
constexpr std::size_t kPartialDigits = 16;

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// True when name is the prefix, the 16 digits of a partial copy's name, then suffix.
bool HasPartialForm(const std::string& name, const std::string& suffix) {
    const std::string prefix = kPrefix;
    if (name.size() != prefix.size() + kPartialDigits + suffix.size()) return false;
    if (name.compare(0, prefix.size(), prefix) != 0 || !EndsWith(name, suffix)) return false;
    for (std::size_t i = prefix.size(); i < prefix.size() + kPartialDigits; ++i) {
        if (!IsHexDigit(name[i])) return false;
    }
    return true;
}

}  // namespace

std::string PartialCopyName(const std::string& destinationName) {
    PartHash hash;
    hash.Update(destinationName.data(), destinationName.size());
    static const char kHex[] = "0123456789abcdef";
    std::uint64_t value = hash.Digest();
    std::string digits(kPartialDigits, '0');
    for (std::size_t i = 0; i < kPartialDigits; ++i, value >>= 4) {
        digits[kPartialDigits - 1 - i] = kHex[value & 0xf];
    }
    return kPrefix + digits + kPartialSuffix;
}

std::string PartialRecordName(const std::string& partialName) {
    const std::string suffix = kPartialSuffix;
    return partialName.substr(0, partialName.size() - suffix.size()) + kRecordSuffix;
}

bool IsPartialCopyName(const std::string& name) {
    return HasPartialForm(name, kPartialSuffix);
}

std::string PartialCopyOfRecord(const std::string& name) {
    for (const std::string suffix : {kRecordSuffix, kNewRecordSuffix}) {
        if (HasPartialForm(name, suffix)) {
            return name.substr(0, name.size() - suffix.size()) + kPartialSuffix;
        }
    }
    return "";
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

void RemovePartialCopy(FileSystem& fs, int folderFd, int fd, const std::string& name) {
    const std::string recordName = PartialRecordName(name);
    fs.UnlinkAt(folderFd, name);
    RemoveRecord(RecordStore{fs, folderFd, fd, recordName});
}

namespace {

// True when the partial copy that fd holds is still the work a next run continues: its record
// is recent and names a source that is still there as it was.
bool WorthKeeping(FileSystem& fs, int folderFd, int fd, const std::string& name, std::time_t now) {
    const std::string recordName = PartialRecordName(name);
    ResumeRecord record;
    if (!ReadRecord(RecordStore{fs, folderFd, fd, recordName}, &record)) return false;
    if (now - record.written >= kPartialCopyLifetime) return false;
    FileStat source;
    const int looked = fs.Lstat(record.sourcePath, &source);
    if (looked == -ENOENT || looked == -ENOTDIR) return false;
    // A source that cannot be looked at now (an unmounted share) may be back for the next run.
    if (looked != 0) return true;
    return source.isRegular && SourceIdentity::Of(source) == record.source;
}

void RemoveStalePartialCopy(FileSystem& fs, int folderFd, const std::string& name,
                            std::time_t now) {
    FileStat st;
    if (fs.LstatAt(folderFd, name, &st) != 0) return;
    const bool old = now - st.change.tv_sec >= kGraceSeconds;
    if (st.isSymlink || (st.isRegular && st.links > 1)) {
        if (old) fs.UnlinkAt(folderFd, name);
        return;
    }
    // Only while this run holds the lock: a live run's partial copy is never touched.
    const OpenedFile opened = OpenExpectedFile(fs, folderFd, name, st, OpenLock::Exclusive);
    if (opened.fd < 0) return;
    if (!WorthKeeping(fs, folderFd, opened.fd, name, now) && old) {
        RemovePartialCopy(fs, folderFd, opened.fd, name);
    }
    fs.Close(opened.fd);
}

// A record file whose partial copy is gone is of no use.
void RemoveOrphanRecord(FileSystem& fs, int folderFd, const std::string& name,
                        const std::string& partial, std::time_t now) {
    FileStat st;
    if (fs.LstatAt(folderFd, partial, &st) != -ENOENT) return;
    if (fs.LstatAt(folderFd, name, &st) != 0 || now - st.change.tv_sec < kGraceSeconds) return;
    fs.UnlinkAt(folderFd, name);
}

}  // namespace

void RemoveStaleTemporaryCopies(FileSystem& fs, int folderFd, std::time_t now) {
    std::vector<FolderEntry> entries;
    if (fs.ReadFolder(folderFd, &entries) != 0) return;
    for (const FolderEntry& entry : entries) {
        const std::string& name = entry.name;
        if (entry.isFolder) continue;
        if (IsPartialCopyName(name)) {
            RemoveStalePartialCopy(fs, folderFd, name, now);
            continue;
        }
        const std::string partial = PartialCopyOfRecord(name);
        if (!partial.empty()) {
            RemoveOrphanRecord(fs, folderFd, name, partial, now);
            continue;
        }
        if (!IsTemporaryCopyName(name)) continue;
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
