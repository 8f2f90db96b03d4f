/*
 * Keeps three records for a run: file system descriptions by device, name claims by folder and
 * case-folded name, and metadata losses by device. A device has to be described first, because the
 * name and case questions and the type name of a loss are answered from the stored description. A
 * claim starts unwritten, and Written or Kept then settles it, which is what later jobs with the
 * same folded name are judged by. Nothing is erased, so a claim lasts as long as the object.
 */
#include "engine/destination_file_systems.h"

#include "toolkit/case_fold.h"

namespace sorvalen {

const FileSystemDescription& DestinationFileSystems::Describe(FileSystem& fs, std::uint64_t device,
                                                              int fd) {
    const auto known = described_.find(device);
    if (known != described_.end()) return known->second;
    FileSystemDescription description;
    if (fs.DescribeFileSystem(fd, &description) != 0) description = FileSystemDescription{};
    // A failed query is stored too, as the default description. Map nodes do not move, so
    // FitToDestination can hold this reference while it describes a second device.
    return described_.emplace(device, description).first->second;
}

bool DestinationFileSystems::KeepsNames(std::uint64_t device) const {
    const auto known = described_.find(device);
    // Without an earlier Describe the answer is false, and ClaimName would be passed over.
    if (known == described_.end()) return false;
    const FileSystemDescription& description = known->second;
    return description.userSpace || CaseRuleOf(description.kind) != CaseRule::Exact;
}

DestinationFileSystems::Claim* DestinationFileSystems::FindClaim(const FolderId& folder,
                                                                 const std::string& folded) {
    const auto names = folders_.find(folder);
    if (names == folders_.end()) return nullptr;
    const auto claim = names->second.claims.find(folded);
    return claim == names->second.claims.end() ? nullptr : &claim->second;
}

void DestinationFileSystems::SetClaim(const FolderId& folder, const std::string& folded,
                                      const std::string& name, std::size_t job) {
    // Both flags start false again, even over a settled claim.
    folders_[folder].claims[folded] = Claim{name, job, false, false};
}

void DestinationFileSystems::Written(const FolderId& folder, const std::string& name,
                                     std::size_t job) {
    Claim& claim = folders_[folder].claims[FoldCase(name)];
    claim.name = name;
    claim.job = job;
    claim.written = true;
    claim.leftAlone = false;
}

void DestinationFileSystems::Kept(const FolderId& folder, const std::string& name,
                                  std::size_t job) {
    Claim& claim = folders_[folder].claims[FoldCase(name)];
    // If job 3 wrote "a.txt" and job 5 keeps it, the claim stays with job 3, so job 7 still cannot
    // replace that file.
    if (claim.written && !claim.leftAlone) return;
    claim.name = name;
    claim.job = job;
    claim.written = true;
    claim.leftAlone = true;
}

std::optional<bool> DestinationFileSystems::FoldsCase(const FolderId& folder,
                                                      std::uint64_t device) const {
    const auto known = described_.find(device);
    if (known != described_.end()) {
        switch (CaseRuleOf(known->second.kind)) {
            case CaseRule::Exact:
                return false;
            case CaseRule::Folds:
                return true;
            case CaseRule::Probe:
                break;
        }
    }
    const auto names = folders_.find(folder);
    if (names == folders_.end()) return std::nullopt;
    // Still empty when the folder has claims but no look was made; ClaimName then looks and stores
    // the answer.
    return names->second.foldsCase;
}

void DestinationFileSystems::LearnFoldsCase(const FolderId& folder, bool folds) {
    folders_[folder].foldsCase = folds;
}

void DestinationFileSystems::AddLost(std::uint64_t device, std::uint8_t lost,
                                     const std::string& drive) {
    if (lost == kLostNothing) return;
    for (Loss& loss : losses_) {
        if (loss.device == device) {
            // Bits add up: lost mode (1) and later lost times (8) give 9, under the first drive
            // given.
            loss.lost |= lost;
            return;
        }
    }
    const auto known = described_.find(device);
    losses_.push_back(Loss{
        device, drive, known == described_.end() ? std::string() : known->second.typeName, lost});
}

std::vector<DestinationFileSystems::Loss> DestinationFileSystems::Losses() const {
    return losses_;
}

}  // namespace sorvalen
