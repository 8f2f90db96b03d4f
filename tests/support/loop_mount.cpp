#include "support/loop_mount.h"

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <vector>

#include "support/child_io.h"

namespace sorvalen::test {

namespace {

// The first program of that name in the usual folders, or "".
std::string FindTool(const std::string& name) {
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string path = folder + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

}  // namespace

LoopMount::LoopMount(const std::string& type) {
    if (::geteuid() != 0) {
        unavailable_ = "mounting a loop image needs root";
        return;
    }
    const std::string mkfs = FindTool("mkfs." + type), mount = FindTool("mount");
    if (mkfs.empty() || mount.empty()) {
        unavailable_ = "mkfs." + type + " is not installed";
        return;
    }
    const std::string image = work_ / "image", point = work_ / "mnt";
    MakeDirs(point);
    // Sparse: the image takes only what the file system writes.
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ::ftruncate(fd, 400L << 20) == 0;
    if (fd >= 0) ::close(fd);
    if (!sized || !RunTool({mkfs, "-q", image})) {
        unavailable_ = "mkfs." + type + " failed";
        return;
    }
    if (!RunTool({mount, "-o", "loop", image, point})) {
        unavailable_ = "mounting the " + type + " image failed (no loop devices?)";
        return;
    }
    mounted_ = true;
}

LoopMount::~LoopMount() {
    // The temporary folder is removed after this; the mount must be gone by then.
    if (mounted_) ::umount2((work_ / "mnt").c_str(), MNT_DETACH);
}

}  // namespace sorvalen::test
