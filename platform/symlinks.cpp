/*
 * Brings a freshly made link in line with its source in a fixed order: compare ids, change owner
 * and group, copy attributes, set times. A refusal lets the next step run, while any other error
 * ends the work and comes back with the flags gathered so far.
 */
#include "platform/symlinks.h"

namespace sorvalen {

MetadataResult CopyLinkMetadata(FileSystem& fs, int srcDirFd, const std::string& srcName,
                                const FileStat& src, int dstDirFd, const std::string& dstName,
                                const LinkMetadataOptions& options) {
    MetadataResult result;
    result.modeKept = true;
    FileStat dst;
    result.error = fs.LstatAt(dstDirFd, dstName, &dst);
    if (result.error != 0) return result;
    // Ids that already match count as kept without any call, and these flags are filled in even
    // when options.owner is off.
    result.ownerKept = dst.owner == src.owner;
    result.groupKept = dst.group == src.group;
    // The same steps as for a file: both ids as root, otherwise the group where a member.
    auto change = [&](uid_t owner, gid_t group) {
        // Sorts the outcome in three: 0 for changed, 1 for refused, and a negative error that
        // stops the copy.
        const int error = fs.ChangeOwnerAt(dstDirFd, dstName, owner, group);
        if (error == 0) return 0;
        return IsMetadataRefusal(error) ? 1 : error;
    };
    if (options.owner && !result.ownerKept) {
        const int changed = change(src.owner, src.group);
        if (changed < 0) {
            result.error = changed;
            return result;
        }
        if (changed == 0) result.ownerKept = result.groupKept = true;
    }
    if (options.owner && !result.groupKept) {
        // Reached when the call for both ids was refused or the owner matched from the start; an
        // owner of -1 leaves that id as it is.
        const int changed = change(static_cast<uid_t>(-1), src.group);
        if (changed < 0) {
            result.error = changed;
            return result;
        }
        result.groupKept = changed == 0;
    }

    if (options.attributes) {
        CopyAttributes(fs, AttributeTarget{srcDirFd, &srcName}, AttributeTarget{dstDirFd, &dstName},
                       &result);
        if (result.error != 0) return result;
    }

    if (options.times) {
        const int error = fs.SetTimesAt(dstDirFd, dstName, src.times);
        if (error != 0 && !IsMetadataRefusal(error)) result.error = error;
    }
    return result;
}

}  // namespace sorvalen
