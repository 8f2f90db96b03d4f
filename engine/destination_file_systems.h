// What a run knows of the file systems its jobs read and write (asked once per device), and
// of the names its jobs give files where a name alone must identify a file: on destinations
// that fold letter case, and on user-space and network file systems, whose inode numbers are
// made up per name and so cannot tell that two names are one file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/filesystem.h"

namespace sorvalen {

// What a copy could not carry to a destination file system: bits of MetadataLost.
enum MetadataLost : std::uint8_t {
    kLostNothing = 0,
    kLostMode = 1,        // permission bits
    kLostOwner = 2,       // owner and group
    kLostAttributes = 4,  // extended attributes and ACLs
    kLostTimes = 8,       // the source's times (the call that sets them failed)
};

// Owned by the run's thread: the checks and the release of jobs, never a worker.
class DestinationFileSystems {
  public:
    // A name a job of the run claimed in a folder, in list order.
    struct Claim {
        std::string name;  // exactly as the job gives it
        std::size_t job = 0;
        bool written = false;  // the job put a file under it, or left its file there
        // The job found the file under it as it wanted it (identical, or kept by the user's
        // rule) and wrote nothing: another spelling of the name is still a collision, the same
        // name is not a file this run wrote.
        bool leftAlone = false;
    };

    // The description of the file system of device, asked of fd (a held folder on it) once.
    // A file system that cannot be asked counts as a Linux one.
    const FileSystemDescription& Describe(FileSystem& fs, std::uint64_t device, int fd);
    // True when names are kept for folders on device (described before): it may fold case, or
    // its inode numbers cannot be trusted to tell files apart.
    bool KeepsNames(std::uint64_t device) const;

    // The claim of an earlier job on a name of folder that folds to folded, or nullptr.
    Claim* FindClaim(const FolderId& folder, const std::string& folded);
    // Claims (or claims again) folded for job under name.
    void SetClaim(const FolderId& folder, const std::string& folded, const std::string& name,
                  std::size_t job);
    // The job put a file under name in folder (on a device whose names are kept).
    void Written(const FolderId& folder, const std::string& name, std::size_t job);
    // The job left the file under name in folder as it was (identical, or kept by the user's
    // rule): the name is taken by it all the same, unless a job wrote it.
    void Kept(const FolderId& folder, const std::string& name, std::size_t job);

    // Whether folder folds letter case, once known (from its kind or by a look).
    std::optional<bool> FoldsCase(const FolderId& folder, std::uint64_t device) const;
    void LearnFoldsCase(const FolderId& folder, bool folds);

    // What the copies onto device could not keep (MetadataLost bits), added up over the run.
    void AddLost(std::uint64_t device, std::uint8_t lost, const std::string& drive);
    struct Loss {
        std::uint64_t device = 0;
        std::string drive;  // the destination drive the user reads (its mount point)
        std::string typeName;
        std::uint8_t lost = 0;
    };
    // Every device that lost something, in the order they first did.
    std::vector<Loss> Losses() const;

  private:
    struct FolderIdHash {
        std::size_t operator()(const FolderId& id) const {
            return std::hash<std::uint64_t>()(id.inode * 31 + id.device);
        }
    };
    struct FolderNames {
        std::optional<bool> foldsCase;
        std::unordered_map<std::string, Claim> claims;  // by folded name
    };

    std::map<std::uint64_t, FileSystemDescription> described_;
    std::unordered_map<FolderId, FolderNames, FolderIdHash> folders_;
    std::vector<Loss> losses_;
};

}  // namespace sorvalen
