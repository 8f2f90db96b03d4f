#include "platform/symlinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace sorvalen {

namespace {

// A path the l*xattr calls can use for dirFd/name: they have no *at form. /proc/self/fd/N is
// followed (it is not the last component), the link itself is not.
std::string AttributePath(int dirFd, const std::string& name) {
    if (dirFd == AT_FDCWD || (!name.empty() && name[0] == '/')) return name;
    return "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
}

// The metadata calls on two links by path: descriptor 0 stands for the source, 1 for the copy.
class LinkCalls : public MetadataCalls {
  public:
    LinkCalls(std::string source, std::string copy) : paths_{std::move(source), std::move(copy)} {}

    int Fstat(int, FileStat*) const override { return -ENOSYS; }
    int Fchown(int, uid_t, gid_t) const override { return -ENOSYS; }
    int Fchmod(int, mode_t) const override { return -ENOSYS; }
    ssize_t ListAttributes(int fd, char* names, std::size_t size) const override {
        const ssize_t length = ::llistxattr(Path(fd), names, size);
        return length < 0 ? -errno : length;
    }
    ssize_t GetAttribute(int fd, const char* name, void* value, std::size_t size) const override {
        const ssize_t length = ::lgetxattr(Path(fd), name, value, size);
        return length < 0 ? -errno : length;
    }
    int SetAttribute(int fd, const char* name, const void* value, std::size_t size) const override {
        // The kernel refuses user.* on links; not worth a call that must fail.
        if (std::string_view(name).starts_with("user.")) return -EPERM;
        return ::lsetxattr(Path(fd), name, value, size, 0) == 0 ? 0 : -errno;
    }
    int RemoveAttribute(int fd, const char* name) const override {
        return ::lremovexattr(Path(fd), name) == 0 ? 0 : -errno;
    }

  private:
    const char* Path(int fd) const { return paths_[fd == 0 ? 0 : 1].c_str(); }
    std::string paths_[2];
};

}  // namespace

int ReadLinkAt(int dirFd, const std::string& name, std::string* target) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlinkat(dirFd, name.c_str(), buffer.data(), buffer.size());
        if (length < 0) return -errno;
        // A text that fills the buffer may have been cut short.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            target->assign(buffer.data(), static_cast<std::size_t>(length));
            return 0;
        }
        if (buffer.size() >= (1u << 20)) return -ENAMETOOLONG;
        buffer.resize(buffer.size() * 4);
    }
}

int CreateLinkAt(const std::string& target, int dirFd, const std::string& name) {
    return ::symlinkat(target.c_str(), dirFd, name.c_str()) == 0 ? 0 : -errno;
}

MetadataResult CopyLinkMetadata(int srcDirFd, const std::string& srcName, const FileStat& src,
                                int dstDirFd, const std::string& dstName,
                                const LinkMetadataOptions& options) {
    MetadataResult result;
    result.modeKept = true;
    struct stat dst;
    if (::fstatat(dstDirFd, dstName.c_str(), &dst, AT_SYMLINK_NOFOLLOW) != 0) {
        result.error = -errno;
        return result;
    }
    result.ownerKept = dst.st_uid == src.owner;
    result.groupKept = dst.st_gid == src.group;
    // The same steps as for a file: both ids as root, otherwise the group where a member.
    auto change = [&](uid_t owner, gid_t group) {
        if (::fchownat(dstDirFd, dstName.c_str(), owner, group, AT_SYMLINK_NOFOLLOW) == 0) {
            return 0;
        }
        return IsMetadataRefusal(-errno) ? 1 : -errno;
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
        const int changed = change(static_cast<uid_t>(-1), src.group);
        if (changed < 0) {
            result.error = changed;
            return result;
        }
        result.groupKept = changed == 0;
    }

    if (options.attributes) {
        const LinkCalls calls(AttributePath(srcDirFd, srcName), AttributePath(dstDirFd, dstName));
        CopyAttributes(0, 1, calls, &result);
        if (result.error != 0) return result;
    }

    if (options.times) {
        const int error = SetTimesAt(dstDirFd, dstName, src.times, FollowLinks::No);
        if (error != 0 && !IsMetadataRefusal(error)) result.error = error;
    }
    return result;
}

}  // namespace sorvalen
