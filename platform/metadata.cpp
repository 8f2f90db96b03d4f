#include "platform/metadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace sorvalen {

namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";
constexpr mode_t kSetIds = S_ISUID | S_ISGID;

// Whether text begins with prefix.
bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Whether name is one of the two POSIX ACL attributes.
bool IsAcl(const char* name) {
    return std::strcmp(name, kAccessAcl) == 0 || std::strcmp(name, kDefaultAcl) == 0;
}

// A buffer that starts on the stack and grows on the heap only for large attribute lists or
// values, so that the common case (a few short attributes or none) allocates nothing.
class GrowingBuffer {
  public:
    char* Data() { return heap_.empty() ? local_ : heap_.data(); }
    std::size_t Size() const { return heap_.empty() ? sizeof(local_) : heap_.size(); }
    void Grow(std::size_t atLeast) { heap_.resize(atLeast > Size() * 2 ? atLeast : Size() * 2); }

  private:
    char local_[1024];
    std::vector<char> heap_;
};

// Calls fill(buffer, size) until the answer fits (ERANGE means it grew meanwhile); returns the
// length or -errno.
template <typename Fill>
ssize_t FillGrowing(GrowingBuffer& buffer, Fill fill) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t length = fill(buffer.Data(), buffer.Size());
        if (length != -ERANGE) return length;
        const ssize_t needed = fill(nullptr, 0);
        if (needed < 0) return needed;
        buffer.Grow(static_cast<std::size_t>(needed) + 1);
    }
    return -ERANGE;
}

// Whether the names list (each ending with '\0') holds name.
bool ListHolds(const char* names, ssize_t length, const char* name) {
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        if (std::strcmp(names + at, name) == 0) return true;
    }
    return false;
}

// Copies one attribute, counting it as copied or refused; false (with result->error set) on
// any other failure.
bool CopyOneAttribute(FileSystem& fs, const AttributeTarget& src, const AttributeTarget& dst,
                      const char* name, GrowingBuffer& value, MetadataResult* result) {
    const ssize_t size = FillGrowing(value, [&](char* data, std::size_t capacity) {
        return fs.GetAttribute(src, name, data, capacity);
    });
    if (size == -ENODATA) return true;  // removed since the list was read
    int error = size < 0 ? static_cast<int>(size) : 0;
    if (error != 0 && !IsMetadataRefusal(error)) {
        result->error = error;
        result->errorOnSource = true;
        return false;
    }
    if (error == 0) {
        error = fs.SetAttribute(dst, name, value.Data(), static_cast<std::size_t>(size));
    }
    if (error == 0) {
        ++result->attributesCopied;
        return true;
    }
    if (!IsMetadataRefusal(error)) {
        result->error = error;
        return false;
    }
    ++result->attributesRefused;
    if (error == -ENOTSUP || error == -EOPNOTSUPP || error == -ENOSYS) {
        ++result->attributesUnsupported;
    }
    if (IsAcl(name)) result->aclKept = false;
    return true;
}

}  // namespace

bool ShouldCopyAttribute(const char* name) {
    if (StartsWith(name, "user.")) return true;
    if (StartsWith(name, "security.")) return std::strcmp(name, "security.evm") != 0;
    if (StartsWith(name, "trusted.")) return !StartsWith(name, "trusted.SGI_");
    return IsAcl(name);
}

bool IsMetadataRefusal(int error) {
    switch (-error) {
        case EPERM:
        case EACCES:
        case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
        case EOPNOTSUPP:
#endif
        case E2BIG:   // larger than this file system takes
        case ENOSPC:  // ext4 without large attributes: no room left in the inode's block
        case EDQUOT:
        case ERANGE:
        case EINVAL:     // a security label or ACL entry this destination does not know
        case EOVERFLOW:  // an id without a mapping on the destination's mount
        case ENOSYS:     // a user-space file system that implements no such call (fusefat)
            return true;
        default:
            return false;
    }
}

void CopyAttributes(FileSystem& fs, const AttributeTarget& src, const AttributeTarget& dst,
                    MetadataResult* result, bool mayHaveInheritedAcl) {
    GrowingBuffer names;
    ssize_t length = FillGrowing(
        names, [&](char* data, std::size_t size) { return fs.ListAttributes(src, data, size); });
    if (length < 0) {
        if (!IsMetadataRefusal(static_cast<int>(length))) {
            result->error = static_cast<int>(length);
            result->errorOnSource = true;
            return;
        }
        length = 0;  // a source file system without attributes has none to copy
    }
    bool sourceAccessAcl = false;
    bool sourceDefaultAcl = false;
    GrowingBuffer value;
    // The ACLs last: an access ACL opens the copy's mode to its entries at once, and an error
    // before it should leave the copy private.
    for (const bool aclPass : {false, true}) {
        for (ssize_t at = 0; at < length;) {
            const char* name = names.Data() + at;
            at += static_cast<ssize_t>(std::strlen(name)) + 1;
            if (!ShouldCopyAttribute(name) || IsAcl(name) != aclPass) continue;
            if (aclPass)
                (std::strcmp(name, kAccessAcl) == 0 ? sourceAccessAcl : sourceDefaultAcl) = true;
            if (!CopyOneAttribute(fs, src, dst, name, value, result)) return;
        }
    }
    if ((sourceAccessAcl && sourceDefaultAcl) || !mayHaveInheritedAcl) return;

    // A copy made in a folder with a default ACL inherits one the source does not have; the
    // source's mode alone must decide, as with cp -a.
    GrowingBuffer present;
    const ssize_t presentLength = FillGrowing(
        present, [&](char* data, std::size_t size) { return fs.ListAttributes(dst, data, size); });
    if (presentLength <= 0) return;  // nothing there, or a file system without attributes
    for (const char* acl : {kAccessAcl, kDefaultAcl}) {
        const bool wanted = acl == kAccessAcl ? sourceAccessAcl : sourceDefaultAcl;
        if (wanted || !ListHolds(present.Data(), presentLength, acl)) continue;
        const int error = fs.RemoveAttribute(dst, acl);
        if (error == 0 || error == -ENODATA) continue;
        if (!IsMetadataRefusal(error)) {
            result->error = error;
            return;
        }
        result->aclKept = false;
    }
}

MetadataResult CopyMetadata(FileSystem& fs, int srcFd, const FileStat& src, int dstFd,
                            const MetadataOptions& options) {
    MetadataResult result;
    FileStat dst;
    if (options.destination != nullptr) {
        dst = *options.destination;
    } else {
        result.error = fs.Fstat(dstFd, &dst);
        if (result.error != 0) return result;
    }

    // Owner first: chown clears setuid/setgid and file capabilities, which come back below.
    result.ownerKept = dst.owner == src.owner;
    result.groupKept = dst.group == src.group;
    if (options.owner && !result.ownerKept) {
        const int error = fs.ChangeOwner(dstFd, src.owner, src.group);
        if (error == 0) {
            result.ownerKept = result.groupKept = true;
        } else if (!IsMetadataRefusal(error)) {
            result.error = error;
            return result;
        } else {
            result.ownerRefusal = error;
        }
    }
    // Not root: the group alone, which the kernel allows when the user is a member.
    if (options.owner && !result.groupKept) {
        const int error = fs.ChangeOwner(dstFd, static_cast<uid_t>(-1), src.group);
        if (error == 0) {
            result.groupKept = true;
        } else if (!IsMetadataRefusal(error)) {
            result.error = error;
            return result;
        }
    }

    // Attributes before the mode: setting an access ACL rewrites the group bits, and the chmod
    // below then sets the ACL mask back to the source's (its group bits are that mask).
    if (options.attributes) {
        CopyAttributes(fs, AttributeTarget{srcFd}, AttributeTarget{dstFd}, &result,
                       options.mayHaveInheritedAcl);
        if (result.error != 0) return result;
    }

    if (options.mode) {
        mode_t bits = src.mode & 07777;
        bool exact = options.modeTarget == ModeTarget::Exact;
        // A setuid program handed to another owner would run with rights nobody gave it.
        if ((bits & kSetIds) != 0 && !(result.ownerKept && result.groupKept)) {
            bits &= ~kSetIds;
            exact = false;
        }
        if (options.modeTarget == ModeTarget::OwnerCanFill) bits |= S_IRWXU;
        const int error = fs.ChangeMode(dstFd, bits);
        if (error == 0) {
            result.modeKept = exact || (bits == (src.mode & 07777));
        } else if (!IsMetadataRefusal(error)) {
            result.error = error;
            return result;
        } else {
            result.modeRefused = true;
        }
    }
    return result;
}

bool FolderMayPassOnAcl(FileSystem& fs, int folderFd) {
    const ssize_t size = fs.GetAttribute(AttributeTarget{folderFd}, kDefaultAcl, nullptr, 0);
    if (size >= 0) return size > 0;
    // No default ACL, or none possible here; anything else is not known.
    return !(size == -ENODATA || size == -ENOTSUP || size == -EOPNOTSUPP);
}

int ApplyFinalMode(FileSystem& fs, int dstFd, const FileStat& src, const MetadataResult& earlier) {
    mode_t bits = src.mode & 07777;
    if (!(earlier.ownerKept && earlier.groupKept)) bits &= ~kSetIds;
    return fs.ChangeMode(dstFd, bits);
}

}  // namespace sorvalen
