#include "engine/destination_forecast.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "engine/leftovers.h"
#include "presentation/numbers.h"
#include "toolkit/language.h"
#include "toolkit/strings.h"
#include "toolkit/windows_names.h"

namespace sorvalen {

namespace {

// A file system the forecast has looked at.
struct Looked {
    std::uint64_t device = 0;
    FileSystemDescription description;
    bool known = false;
};

// What the forecast knows of the folders and file systems it has met.
class Looks {
  public:
    explicit Looks(FileSystem& fs) : fs_(fs) {}

    // The file system of folder (a path ending with "/"), or of the nearest folder above it that
    // exists; nullptr where none can be looked at.
    const Looked* Of(const ListFolder* folder) { return Entry(folder).looked; }
    // True when the folder itself exists: only then can it hold a file a job replaces.
    bool Exists(const ListFolder* folder) { return Entry(folder).exists; }

  private:
    struct FolderLook {
        const Looked* looked = nullptr;
        bool exists = false;
    };

    const FolderLook& Entry(const ListFolder* folder) {
        const auto known = byFolder_.find(folder);
        if (known != byFolder_.end()) return known->second;
        FolderLook look;
        // A tree's folder below one that does not exist yet is not there either: the whole new
        // tree is judged by the folder it will be made in, with one look.
        const FolderLook* above = folder->parent ? &Entry(folder->parent.get()) : nullptr;
        if (above != nullptr && !above->exists) {
            look.looked = above->looked;
        } else {
            look.looked = OfPath(folder->path, &look.exists);
        }
        return byFolder_.emplace(folder, look).first->second;
    }

    const Looked* OfPath(std::string path, bool* exists) {
        FileStat st;
        *exists = true;
        while (fs_.Stat(path, &st) != 0 || !st.isDirectory) {
            *exists = false;
            if (path.size() <= 1) return nullptr;
            path = ExtractFilePath(path.substr(0, path.size() - 1));
            if (path.empty()) return nullptr;
        }
        Looked& looked = byDevice_[st.device];
        if (!looked.known) {
            looked.known = true;
            looked.device = st.device;
            const int fd = fs_.OpenFolder(path);
            if (fd >= 0) {
                fs_.DescribeFileSystem(fd, &looked.description);
                fs_.Close(fd);
            }
        }
        return &looked;
    }

    FileSystem& fs_;
    std::unordered_map<const ListFolder*, FolderLook> byFolder_;
    std::map<std::uint64_t, Looked> byDevice_;
};

// True when one of the names of relative ("a/b:c") does not fit.
bool FolderNameMisfits(const std::string& relative, bool reservedNames) {
    for (std::size_t start = 0;;) {
        const std::size_t slash = relative.find('/', start);
        if (WindowsNameMisfit(relative.substr(start, slash - start), reservedNames) !=
            NameMisfit::None) {
            return true;
        }
        if (slash == std::string::npos) return false;
        start = slash + 1;
    }
}

std::int64_t RoundUp(std::int64_t size, std::int64_t unit) {
    return unit > 1 ? (size + unit - 1) / unit * unit : size;
}

// One destination file system on its way through the forecast.
struct Destination {
    const Looked* looked = nullptr;
    DestinationNeeds needs;
    std::set<const Looked*> sources;  // the file systems of the rows' sources
    bool unknownSource = false;       // a source folder that could not be looked at
    std::vector<std::size_t> rows;
};

// What the rows onto one destination need: each new file its size in whole clusters and one
// inode, less the size of the file it replaces; a quick move needs nothing.
void Measure(const JobList& list, FileSystem& fs, Looks& looks, Destination& destination) {
    const std::int64_t unit = destination.looked->description.blockSize;
    std::int64_t bytes = 0;
    std::int64_t files = 0;
    for (const std::size_t row : destination.rows) {
        const JobItem& item = list.Row(row);
        const Looked* from =
            item.SharedSourceFolder() ? looks.Of(item.SharedSourceFolder().get()) : nullptr;
        if (item.operation == Operation::Move && from == destination.looked) continue;
        FileStat source;
        if (fs.Lstat(item.SourcePath(), &source) != 0 || !source.isRegular) {
            ++files;  // a link still takes an entry
            continue;
        }
        const std::int64_t limit = destination.looked->description.maxFileSize;
        if (limit > 0 && source.size > limit) continue;  // skipped before a byte is written
        std::int64_t needed = RoundUp(source.size, unit);
        FileStat existing;
        const bool folderExists = looks.Exists(item.SharedDestinationFolder().get());
        if (folderExists && fs.Lstat(item.DestinationPath(), &existing) == 0 &&
            existing.isRegular) {
            needed -= RoundUp(existing.size, unit);
        } else {
            ++files;
        }
        // A partial copy a cut-off run left holds that much already: continued, or emptied and
        // written again in place, it needs only the rest.
        FileStat partial;
        if (folderExists &&
            fs.Lstat(item.DestinationFolder() + PartialCopyName(item.FileName()), &partial) == 0 &&
            partial.isRegular) {
            needed -= std::min(RoundUp(partial.size, unit), RoundUp(source.size, unit));
        }
        bytes += needed;
    }
    DestinationNeeds& needs = destination.needs;
    needs.neededBytes = bytes < 0 ? 0 : bytes;
    needs.neededFiles = files;
    needs.shortOfRoom = needs.freeBytes >= 0 && needs.neededBytes > needs.freeBytes;
    needs.shortOfInodes = needs.freeInodes >= 0 && needs.neededFiles > needs.freeInodes;
}

// True when what the sources' file systems hold in all could need more than the destination
// has free: only then are the rows measured one by one.
bool MayNotFit(const Destination& destination) {
    const DestinationNeeds& needs = destination.needs;
    std::int64_t bytes = 0;
    std::int64_t inodes = 0;
    for (const Looked* source : destination.sources) {
        const FileSystemDescription& held = source->description;
        if (held.usedBytes < 0) return true;
        bytes += held.usedBytes;
        if (held.usedInodes < 0) {
            inodes = -1;
        } else if (inodes >= 0) {
            inodes += held.usedInodes;
        }
    }
    if (destination.unknownSource) return true;
    if (needs.freeBytes >= 0 && bytes > needs.freeBytes) return true;
    // A source without an inode count (FAT) could hold as many files as bytes allow.
    return needs.freeInodes >= 0 && (inodes < 0 || inodes > needs.freeInodes);
}

}  // namespace

std::vector<DestinationNeeds> ForecastDestinations(const JobList& list, FileSystem& fs,
                                                   DriveResolver& drives) {
    Looks looks(fs);
    std::map<std::uint64_t, Destination> destinations;
    std::vector<std::uint64_t> order;
    std::unordered_set<const ListFolder*> foldersSeen;
    for (std::size_t row = 0; row < list.Count(); ++row) {
        const JobItem& item = list.Row(row);
        if (item.done || !item.SharedDestinationFolder()) continue;
        const Looked* to = looks.Of(item.SharedDestinationFolder().get());
        if (to == nullptr) continue;
        auto [entry, added] = destinations.try_emplace(to->device);
        Destination& destination = entry->second;
        const FileSystemDescription& held = to->description;
        if (added) {
            order.push_back(to->device);
            destination.looked = to;
            destination.needs.drive = drives.DrivePart(item.DestinationPath());
            destination.needs.typeName = held.typeName;
            destination.needs.freeBytes = held.freeBytes;
            destination.needs.freeInodes = held.freeInodes;
            destination.needs.maxFileSize = held.maxFileSize;
        }
        destination.rows.push_back(row);
        const Looked* from =
            item.SharedSourceFolder() ? looks.Of(item.SharedSourceFolder().get()) : nullptr;
        if (from == nullptr) {
            destination.unknownSource = true;
        } else {
            destination.sources.insert(from);
        }
        if (HasWindowsNames(held.kind)) {
            const bool ntfs = held.kind == FileSystemKind::Ntfs;
            if (WindowsNameMisfit(item.FileName(), ntfs) != NameMisfit::None) {
                ++destination.needs.refusedNames;
            }
            // A tree's folder, counted once.
            const ListFolder* folder = item.SharedDestinationFolder().get();
            if (folder->parent && foldersSeen.insert(folder).second &&
                FolderNameMisfits(folder->NameInParent(), ntfs)) {
                ++destination.needs.refusedNames;
            }
        }
        FileStat source;
        if (held.maxFileSize > 0 && fs.Lstat(item.SourcePath(), &source) == 0 && source.isRegular &&
            source.size > held.maxFileSize) {
            ++destination.needs.tooLarge;
        }
    }
    std::vector<DestinationNeeds> needs;
    for (const std::uint64_t device : order) {
        Destination& destination = destinations[device];
        if (MayNotFit(destination)) Measure(list, fs, looks, destination);
        needs.push_back(destination.needs);
    }
    return needs;
}

std::string DestinationWarning(const Regional& regional, const std::vector<DestinationNeeds>& needs,
                               bool exactNames) {
    const bool sv = regional.swedish;
    const NumberSeparators& separators = regional.separators;
    std::string text;
    for (const DestinationNeeds& one : needs) {
        if (one.Fine()) continue;
        const std::string where =
            EscapeControlBytes(one.drive) + (one.typeName.empty() ? "" : " (" + one.typeName + ")");
        const auto line = [&](const std::string& said) {
            if (!text.empty()) text += "\n";
            text += said;
        };
        if (one.shortOfRoom) {
            line(std::string(
                     PickText(sv, "För lite ledigt utrymme på ", "Not enough free space on ")) +
                 where + ": " + PickText(sv, "jobben behöver upp till ", "the jobs need up to ") +
                 FormatByteSize(separators, false, one.neededBytes) + ", " +
                 FormatByteSize(separators, false, one.freeBytes) +
                 PickText(sv, " är ledigt.", " are free."));
        }
        if (one.shortOfInodes) {
            line(std::string(
                     PickText(sv, "För få lediga filposter på ", "Too few free inodes on ")) +
                 where + ": " + PickText(sv, "jobben behöver upp till ", "the jobs need up to ") +
                 FormatInteger(separators, one.neededFiles) + ", " +
                 FormatInteger(separators, one.freeInodes) +
                 PickText(sv, " är lediga.", " are free."));
        }
        if (one.refusedNames > 0) {
            const bool single = one.refusedNames == 1;
            line(FormatInteger(separators, one.refusedNames) +
                 (single ? PickText(sv, " namn passar inte på ", " name does not fit on ")
                         : PickText(sv, " namn passar inte på ", " names do not fit on ")) +
                 where +
                 (exactNames
                      ? PickText(sv,
                                 ": sådana filer hoppas över, mappar får \"_\" för varje "
                                 "otillåtet tecken.",
                                 ": such files are skipped, folders get \"_\" for each refused "
                                 "character.")
                      : PickText(sv,
                                 ": sådana filer och mappar får \"_\" för varje otillåtet "
                                 "tecken.",
                                 ": such files and folders get \"_\" for each refused "
                                 "character.")));
        }
        if (one.tooLarge > 0) {
            const bool single = one.tooLarge == 1;
            line(FormatInteger(separators, one.tooLarge) +
                 (single ? PickText(sv, " fil är större än ", " file is larger than ")
                         : PickText(sv, " filer är större än ", " files are larger than ")) +
                 where + PickText(sv, " kan rymma (", " can hold (") +
                 FormatByteSize(separators, false, one.maxFileSize) +
                 PickText(sv, " per fil): hoppas över innan en byte skrivs.",
                          " per file): skipped before a byte is written."));
        }
    }
    return text;
}

}  // namespace sorvalen
