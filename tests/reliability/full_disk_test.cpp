// A real full disk: a 2 MiB tmpfs mounted by the test. Jobs that do not fit are skipped as a
// read/write error, those that fit are complete, nothing partial takes a destination name and an
// older destination that a failed copy was to replace stays as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iostream>

#include "reliability_support.h"
#include "support/temp_dir.h"

namespace sorvalen::test {
namespace {

// A small tmpfs at a folder for the life of the object. As root it is mounted right there;
// otherwise a helper process mounts it in a user and mount namespace of its own, the program
// joins that namespace, and the test sees the files through /proc/<helper>/root.
class SmallTmpfs {
  public:
    SmallTmpfs(const std::string& folder, const std::string& size) : folder_(folder) {
        MakeDirs(folder);
        const std::string options = "size=" + size + ",mode=0755";
        if (RunningAsRoot()) {
            if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0) {
                mounted_ = true;
                view_ = folder;
            } else {
                why_ = std::string("mount: ") + std::strerror(errno);
            }
            return;
        }
        StartHelper(options);
    }
    ~SmallTmpfs() {
        if (mounted_ && helper_ == 0) ::umount2(folder_.c_str(), MNT_DETACH);
        if (helper_ > 0) {
            ::close(release_);
            int status = 0;
            ::waitpid(helper_, &status, 0);
        }
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    // The folder as the program sees it (its own path) and as this test reads it.
    const std::string& ProgramPath() const { return folder_; }
    const std::string& TestPath() const { return view_; }
    pid_t NamespaceHolder() const { return helper_; }

    // Unmounts now (as root); true when it is gone.
    bool Unmount() {
        if (!mounted_) return true;
        if (helper_ == 0) {
            mounted_ = ::umount2(folder_.c_str(), 0) != 0;
            return !mounted_;
        }
        return true;  // the helper's namespace goes with it
    }

  private:
    void StartHelper(const std::string& options) {
        int ready[2], release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) {
            why_ = "pipe failed";
            return;
        }
        const std::string uidMap = "0 " + std::to_string(::getuid()) + " 1";
        const std::string gidMap = "0 " + std::to_string(::getgid()) + " 1";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            char result = '0';
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) result = 'u';
            auto put = [](const char* path, const std::string& text) {
                const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
                const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) ==
                                               static_cast<ssize_t>(text.size());
                if (fd >= 0) ::close(fd);
                return ok;
            };
            if (result == '0' &&
                (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", uidMap) ||
                 !put("/proc/self/gid_map", gidMap))) {
                result = 'm';
            }
            if (result == '0' &&
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                result = 'p';
            }
            if (result == '0' &&
                ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
                result = 't';
            }
            (void)::write(ready[1], &result, 1);
            char ignored;
            (void)::read(release[0], &ignored, 1);  // until the test lets go
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        char result = 'f';
        if (pid < 0 || ::read(ready[0], &result, 1) != 1) result = 'f';
        ::close(ready[0]);
        release_ = release[1];
        helper_ = pid;
        if (result == '0') {
            mounted_ = true;
            view_ = "/proc/" + std::to_string(pid) + "/root" + folder_;
        } else {
            why_ = std::string("not root, and a user namespace could not mount it (step ") +
                   result + ")";
        }
    }

    std::string folder_;
    std::string view_;
    std::string why_;
    bool mounted_ = false;
    pid_t helper_ = 0;
    int release_ = -1;
};

std::int64_t FreeBytes(const std::string& path) {
    struct statvfs st;
    if (::statvfs(path.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

class FullDisk : public ::testing::TestWithParam<bool> {};

TEST_P(FullDisk, WhatDoesNotFitIsSkippedAndWhatFitsIsComplete) {
    const bool move = GetParam();
    TempDir work;
    SmallTmpfs disk(work / "disk", "2m");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "a 2 MiB tmpfs cannot be mounted here (" << disk.Why()
                     << "); the full-disk case needs root or unprivileged user namespaces";
    }
    const std::string destination = disk.ProgramPath() + "/out";
    const std::string seen = disk.TestPath() + "/out";

    // 2 MiB in all: a few files fit, the large ones cannot, and an older file that a larger
    // copy was to replace takes space of its own.
    MakeDirs(work / "src/tree");
    const std::size_t kSizes[] = {400000, 700000, 900000, 100000, 2500000, 300000};
    for (std::size_t i = 0; i < std::size(kSizes); ++i) {
        PutFile(work / "src/tree/f" + std::to_string(i), PatternContent(kSizes[i], 40 + i));
    }
    MakeDirs(seen + "/tree");
    PutFile(seen + "/tree/f2", PatternContent(150000, 99));  // older; the new f2 needs 900 kB more

    std::vector<Job> jobs = FolderJobs(work / "src/tree", seen, move);
    ChildOptions options;
    options.arguments = {"--yes", "--verbose"};
    if (move) options.arguments.push_back("--move");
    options.arguments.insert(options.arguments.end(), {work / "src/tree", destination});
    options.namespaceHolder = disk.NamespaceHolder();
    const ChildResult result = RunCli(options);

    const Tally tally = CheckRun(jobs, result, RunEnd::Finished, {seen}, false,
                                 move ? "move onto a full disk" : "copy onto a full disk");
    EXPECT_EQ(tally.lost, 0);
    EXPECT_GT(tally.done, 0) << "nothing fitted\n" << result.Describe();
    EXPECT_GT(tally.skipped, 0) << "everything fitted\n" << result.Describe();
    for (const Job& job : jobs) {
        const int reason = SkipReasonOf(result.err, job.source);
        if (reason != 0) {
            EXPECT_EQ(reason, 11) << job.source << " was skipped for another reason\n"
                                  << result.err;
        }
        if (job.content.size() > (2u << 20)) {
            EXPECT_EQ(reason, 11) << "a file larger than the whole disk was not skipped";
        }
    }
    // The skipped copies gave their space back.
    std::int64_t kept = 0;
    for (const auto& [name, entry] : ReadTree(seen))
        kept += static_cast<std::int64_t>(entry.content.size());
    EXPECT_GE(FreeBytes(seen) + kept + (64 << 10), 2 << 20)
        << "space of skipped copies was not given back";
    std::cout << "[ fulldisk ] " << (move ? "move: " : "copy: ") << tally.Describe() << "\n";

    EXPECT_TRUE(disk.Unmount()) << "the tmpfs could not be unmounted (still busy?)";
}

INSTANTIATE_TEST_SUITE_P(CopyAndMove, FullDisk, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Move" : "Copy");
                         });

}  // namespace
}  // namespace sorvalen::test
