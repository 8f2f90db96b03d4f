// sorvalen-cli over a real network file system: one local folder mounted twice through sshfs from
// an sshd of the test's own on 127.0.0.1. Two mounts of one folder show different devices, so
// only the marker test can tell that a job's folders are one place.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "reliability/reliability_support.h"
#include "support/child_io.h"
#include "support/temp_dir.h"

namespace sorvalen::test {
namespace {

using namespace std::chrono_literals;

const char* const kSshd = "/usr/sbin/sshd";
const char* const kNetworkNotice = "The operation contains paths to the network.";

// Starts argv[0] (an absolute path) with standard input from /dev/null and both outputs appended
// to logPath; the pid, or -1. A file rather than a pipe: sshfs leaves its ssh child holding
// whatever outputs it was given, so a pipe would never end.
pid_t StartTool(std::vector<std::string> argv, const std::string& logPath) {
    std::vector<char*> pointers = PointerArray(argv);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (in < 0 || log < 0) {
        if (in >= 0) ::close(in);
        if (log >= 0) ::close(log);
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(log);
    return pid;
}

// Runs a tool to its end (at most limit); its exit status, or -1.
int RunTool(const std::vector<std::string>& argv, const std::string& logPath,
            std::chrono::steady_clock::duration limit = 20s) {
    const pid_t pid = StartTool(argv, logPath);
    return pid < 0 ? -1 : WaitForTool(pid, limit);
}

// The first program of that name in the usual folders, or "".
std::string FindProgram(const std::string& name) {
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
        const std::string path = folder + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

// A TCP port on 127.0.0.1 that was free a moment ago (0 when none could be had).
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// True when something accepts connections at 127.0.0.1:port.
bool Listening(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// An sshd of the test's own on 127.0.0.1 and sshfs mounts of one local folder through it.
// Everything lives under a folder of the test; the destructor unmounts and stops sshd, also when
// the test fails halfway.
class LoopbackSshfs {
  public:
    // Prepares keys and configuration under sshFolder (which must exist).
    explicit LoopbackSshfs(std::string sshFolder) : ssh_(std::move(sshFolder)) {}
    ~LoopbackSshfs() {
        for (auto point = mounts_.rbegin(); point != mounts_.rend(); ++point) Unmount(*point);
        if (sshd_ > 0) {
            ::kill(sshd_, SIGTERM);
            if (WaitForTool(sshd_, 5s) < 0) ::kill(sshd_, SIGKILL);
        }
    }
    LoopbackSshfs(const LoopbackSshfs&) = delete;
    LoopbackSshfs& operator=(const LoopbackSshfs&) = delete;

    // Why the machine cannot give a mount, or "" when it can (checked before anything starts).
    static std::string WhyNot() {
        if (!RunningAsRoot()) return "the test must run as root to start sshd and mount";
        if (::access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is missing or closed";
        if (::access(kSshd, X_OK) != 0) return "sshd is not installed (openssh-server)";
        if (FindProgram("sshfs").empty()) return "sshfs is not installed";
        if (FindProgram("ssh-keygen").empty()) return "ssh-keygen is not installed";
        if (FindProgram("fusermount3").empty() && FindProgram("umount").empty()) {
            return "neither fusermount3 nor umount is installed";
        }
        return "";
    }

    // Generates the keys, writes the configuration and starts sshd; "" or why it failed.
    std::string Start() {
        const std::string keygen = FindProgram("ssh-keygen");
        for (const char* key : {"host_key", "client_key"}) {
            if (RunTool({keygen, "-q", "-t", "ed25519", "-N", "", "-C", "sorvalen-test", "-f",
                         ssh_ + key},
                        ssh_ + "keygen.log") != 0) {
                return "ssh-keygen failed: " + ReadFile(ssh_ + "keygen.log");
            }
        }
        WriteFile(ssh_ + "authorized_keys", ReadFile(ssh_ + "client_key.pub"));
        port_ = FreePort();
        if (port_ == 0) return "no free port on 127.0.0.1";
        // Known for what it is: the client checks the host key instead of trusting the first.
        WriteFile(ssh_ + "known_hosts",
                  "[127.0.0.1]:" + std::to_string(port_) + " " + ReadFile(ssh_ + "host_key.pub"));
        std::ostringstream config;
        config << "ListenAddress 127.0.0.1\nPort " << port_ << "\n"
               << "HostKey " << ssh_ << "host_key\n"
               << "AuthorizedKeysFile " << ssh_ << "authorized_keys\n"
               << "PermitRootLogin prohibit-password\nPubkeyAuthentication yes\n"
               << "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
               << "UsePAM no\nStrictModes no\n"
               << "PidFile " << ssh_ << "sshd.pid\n"
               << "Subsystem sftp internal-sftp\n";
        WriteFile(ssh_ + "sshd_config", config.str());
        // sshd insists on its privilege-separation folder, which only the service creates.
        if (::mkdir("/run/sshd", 0755) != 0 && errno != EEXIST) return "cannot create /run/sshd";
        sshd_ = StartTool({kSshd, "-D", "-e", "-f", ssh_ + "sshd_config"}, ssh_ + "sshd.log");
        if (sshd_ < 0) return "cannot start sshd";
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!Listening(port_)) {
            int status = 0;
            if (::waitpid(sshd_, &status, WNOHANG) == sshd_) {
                sshd_ = 0;
                return "sshd ended at once: " + ReadFile(ssh_ + "sshd.log");
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return "sshd does not listen after 10 s: " + ReadFile(ssh_ + "sshd.log");
            }
            std::this_thread::sleep_for(20ms);
        }
        return "";
    }

    // Mounts the local folder remote (absolute) at mountPoint (no trailing "/"); "" or why not.
    std::string Mount(const std::string& remote, const std::string& mountPoint) {
        const std::string options = "IdentityFile=" + ssh_ + "client_key" +
                                    ",IdentitiesOnly=yes,BatchMode=yes,ConnectTimeout=10"
                                    ",StrictHostKeyChecking=yes,UserKnownHostsFile=" +
                                    ssh_ +
                                    "known_hosts,LogLevel=ERROR,port=" + std::to_string(port_);
        // sshfs returns once the mount is made and carries on in the background.
        const int status = RunTool({FindProgram("sshfs"), "-F", "/dev/null", "-o", options,
                                    "root@127.0.0.1:" + remote, mountPoint},
                                   ssh_ + "sshfs.log");
        mounts_.push_back(mountPoint);  // unmounted at the end whatever happened
        if (status != 0) {
            return "sshfs exited with " + std::to_string(status) + ": " +
                   ReadFile(ssh_ + "sshfs.log") + ReadFile(ssh_ + "sshd.log");
        }
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (MountedType(mountPoint) != "fuse.sshfs") {
            if (std::chrono::steady_clock::now() > deadline) {
                return "no sshfs mount at " + mountPoint + " after 10 s";
            }
            std::this_thread::sleep_for(20ms);
        }
        return "";
    }

  private:
    // Detaches the mount at mountPoint: the polite way first, lazily when it is busy.
    void Unmount(const std::string& mountPoint) {
        if (MountedType(mountPoint).empty()) return;
        const std::string fusermount = FindProgram("fusermount3");
        if (!fusermount.empty() &&
            RunTool({fusermount, "-u", mountPoint}, ssh_ + "unmount.log", 10s) == 0) {
            return;
        }
        RunTool({FindProgram("umount"), "-l", mountPoint}, ssh_ + "unmount.log", 10s);
    }

    std::string ssh_;  // the folder of keys, configuration and logs, ending with "/"
    int port_ = 0;
    pid_t sshd_ = 0;
    std::vector<std::string> mounts_;
};

// A local folder "share" mounted at "m1" and "m2" through sshfs, and "local" beside them.
class NetworkMount : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = LoopbackSshfs::WhyNot(); !why.empty()) {
            GTEST_SKIP() << "No sshfs mount on this machine: " << why;
        }
        for (const char* folder : {"ssh", "share", "m1", "m2", "local"}) MakeDirs(work_ / folder);
        ::chmod((work_ / "ssh").c_str(), 0700);
        sshfs_ = std::make_unique<LoopbackSshfs>(work_ / "ssh/");
        const auto started = std::chrono::steady_clock::now();
        std::string why = sshfs_->Start();
        for (const char* point : {"m1", "m2"}) {
            if (why.empty()) why = sshfs_->Mount(work_ / "share", work_ / point);
        }
        if (!why.empty()) GTEST_SKIP() << "No sshfs mount on this machine: " << why;
        mountSeconds_ =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    void TearDown() override {
        // Unmounted before the folder goes, so nothing is removed through a mount twice.
        sshfs_.reset();
    }

    // The folder seen as local disk, and through either mount.
    std::string Share(const std::string& relative = "") const {
        return work_ / "share/" + relative;
    }
    std::string M1(const std::string& relative = "") const { return work_ / "m1/" + relative; }
    std::string M2(const std::string& relative = "") const { return work_ / "m2/" + relative; }
    std::string Local(const std::string& relative = "") const {
        return work_ / "local/" + relative;
    }

    TempDir work_;
    std::unique_ptr<LoopbackSshfs> sshfs_;
    double mountSeconds_ = 0;
};

// (st_dev, st_ino) of path, or (0, 0).
std::pair<dev_t, ino_t> IdentityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {0, 0};
    return {st.st_dev, st.st_ino};
}

// A small tree with the cases a copy must get right: empty and large files (several blocks of
// the default buffer), deep folders, an empty folder, names with spaces, a private file.
void BuildTree(const std::string& root) {
    MakeDirs(root + "/deep/er/still");
    MakeDirs(root + "/empty");
    MakeDirs(root + "/with space");
    PutFile(root + "/empty.txt", "");
    PutFile(root + "/one.txt", "1");
    PutFile(root + "/large.bin", PatternContent(3 * 1024 * 1024 + 17, 3));
    PutFile(root + "/private.txt", "only for me\n", 0600);
    PutFile(root + "/with space/a b.txt", PatternContent(70000, 5));
    for (int i = 0; i < 40; ++i) {
        PutFile(root + "/deep/er/still/f" + std::to_string(i),
                PatternContent(static_cast<std::size_t>(i) * 997, static_cast<unsigned>(i)));
    }
}

// Lines telling how two trees differ in kind, content or link target; empty when they agree.
std::vector<std::string> ContentDifferences(const std::map<std::string, TreeEntry>& expected,
                                            const std::map<std::string, TreeEntry>& actual) {
    std::vector<std::string> lines;
    for (const auto& [path, entry] : expected) {
        const auto found = actual.find(path);
        if (found == actual.end()) {
            lines.push_back(path + ": missing");
        } else if (found->second.kind != entry.kind || found->second.content != entry.content) {
            lines.push_back(path + ": differs");
        }
    }
    for (const auto& [path, entry] : actual) {
        if (expected.count(path) == 0) lines.push_back(path + ": not expected");
    }
    return lines;
}

// Files of the tree, for the count in the report.
int FileCount(const std::map<std::string, TreeEntry>& tree) {
    int files = 0;
    for (const auto& [path, entry] : tree) files += entry.kind == TreeEntry::File ? 1 : 0;
    return files;
}

// One job list whose source and destination folders are one folder seen through both mounts.
struct CollidingRun {
    const char* name;
    bool move;
    bool folderSource;  // SOURCE is m1/sub itself (destination m2), else its files (m2/sub)
};

// Shown by name in test listings.
void PrintTo(const CollidingRun& run, std::ostream* out) {
    *out << run.name;
}

class NetworkCollision : public NetworkMount, public ::testing::WithParamInterface<CollidingRun> {};

TEST_P(NetworkCollision, OneFolderThroughTwoMountsIsCaughtAndNothingIsTouched) {
    const CollidingRun& run = GetParam();
    MakeDirs(Share("sub"));
    const std::map<std::string, std::string> files = {
        {"a.txt", "alpha\n"}, {"b.bin", PatternContent(200000, 7)}, {"empty", ""}};
    for (const auto& [name, content] : files) PutFile(Share("sub/" + name), content);
    // The premise: stat cannot tell the two views apart from two different folders.
    EXPECT_NE(IdentityOf(M1("sub")), IdentityOf(M2("sub")))
        << "both mounts show one identity; the identity check alone would catch this";

    ChildOptions options;
    options.arguments = {"--yes"};
    if (run.move) options.arguments.push_back("--move");
    if (run.folderSource) {
        options.arguments.push_back(M1("sub"));
        options.arguments.push_back(M2());
    } else {
        for (const auto& [name, content] : files) options.arguments.push_back(M1("sub/" + name));
        options.arguments.push_back(M2("sub"));
    }
    const ChildResult result = RunCli(options);
    ASSERT_TRUE(result.exited && !result.timedOut) << result.Describe();
    EXPECT_EQ(result.exitCode, 1) << result.Describe();
    EXPECT_THAT(result.out + result.err, ::testing::HasSubstr(kNetworkNotice));
    EXPECT_EQ(SkipLineCount(result.err), static_cast<int>(files.size())) << result.err;
    for (const auto& [name, content] : files) {
        EXPECT_EQ(SkipReasonOf(result.err, M1("sub/" + name)), 2) << name << "\n" << result.err;
        EXPECT_TRUE(ReadRegularFile(Share("sub/" + name)) == content) << name << " changed or lost";
    }
    std::vector<std::string> names;
    for (const auto& [path, entry] : ReadTree(Share())) names.push_back(path);
    EXPECT_THAT(names, ::testing::ElementsAre("sub", "sub/a.txt", "sub/b.bin", "sub/empty"))
        << "a marker, a temporary copy or a lost file";
}

INSTANTIATE_TEST_SUITE_P(SameFolder, NetworkCollision,
                         ::testing::Values(CollidingRun{"CopyOfFiles", false, false},
                                           CollidingRun{"CopyOfFolder", false, true},
                                           CollidingRun{"MoveOfFiles", true, false},
                                           CollidingRun{"MoveOfFolder", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two different folders of one network share: every file arrives, byte for byte.
TEST_F(NetworkMount, CopyBetweenTwoFoldersOfTheMountsWorks) {
    BuildTree(Share("src"));
    const std::map<std::string, TreeEntry> source = ReadTree(Share("src"));
    for (const auto& [from, to] : {std::pair{M1("src"), M2("dst")}, {M1("src"), M1("dst1")}}) {
        ChildOptions options;
        options.arguments = {"--yes", from, to};
        const ChildResult result = RunCli(options);
        ASSERT_TRUE(result.exited && !result.timedOut) << result.Describe();
        EXPECT_EQ(result.exitCode, 0) << result.Describe();
        EXPECT_EQ(SkipLineCount(result.err), 0) << result.err;
        EXPECT_THAT(result.out + result.err, ::testing::HasSubstr(kNetworkNotice));
        EXPECT_THAT(ContentDifferences(source, ReadTree(to + "/src")), ::testing::IsEmpty());
    }
    EXPECT_THAT(ContentDifferences(source, ReadTree(Share("src"))), ::testing::IsEmpty());
    EXPECT_THAT(TemporaryCopies(Share()), ::testing::IsEmpty());
    RecordProperty("files_compared", 2 * FileCount(source));
    RecordProperty("mount_seconds", std::to_string(mountSeconds_));
}

// A whole tree to the mount, moved from the mount to the local disk and back: every run keeps
// the invariants (a moved source goes only once its copy is complete) and the tree that comes
// back is the tree that left.
TEST_F(NetworkMount, ACopyAndMovesOverTheMountLoseNothing) {
    BuildTree(Local("tree"));
    const std::map<std::string, TreeEntry> original = ReadTree(Local("tree"));
    struct Step {
        std::string source;       // a folder
        std::string destination;  // the folder it lands in
        bool move;
        std::string label;
    };
    const std::vector<Step> steps = {
        {Local("tree"), M1("copied"), false, "copy local -> mount"},
        {M2("copied/tree"), Local("back"), true, "move mount -> local"},
        {Local("back/tree"), M1("again"), true, "move local -> mount"},
    };
    for (const Step& step : steps) {
        const std::vector<Job> jobs = FolderJobs(step.source, step.destination, step.move);
        ASSERT_FALSE(jobs.empty()) << step.label;
        ChildOptions options;
        options.arguments = {"--yes", "--quiet"};
        if (step.move) options.arguments.push_back("--move");
        options.arguments.push_back(step.source);
        options.arguments.push_back(step.destination);
        const ChildResult result = RunCli(options);
        const Tally tally =
            CheckRun(jobs, result, RunEnd::Finished, {step.destination}, false, step.label);
        EXPECT_EQ(tally.lost, 0) << step.label;
        EXPECT_EQ(tally.done, static_cast<int>(jobs.size())) << step.label << "\n"
                                                             << result.Describe();
        EXPECT_THAT(ContentDifferences(original, ReadTree(step.destination + "/tree")),
                    ::testing::IsEmpty())
            << step.label;
        if (step.move) {
            EXPECT_FALSE(PathExists(step.source)) << step.label;
        }
    }
    EXPECT_THAT(ContentDifferences(original, ReadTree(Share("again/tree"))), ::testing::IsEmpty());
    RecordProperty("files_compared", 3 * FileCount(original));
}

// A tree onto the mount with one job at a time and with the network's default of several, a file
// of the user's named like the marker among its files: both runs bring every file, byte for byte,
// and leave no marker and no temporary copy.
TEST_F(NetworkMount, SeveralJobsOntoTheMountEndAsOneJobAtATime) {
    BuildTree(Local("tree"));
    PutFile(Local("tree/ZOWK.TMP"), "the user's notes\n");
    const std::map<std::string, TreeEntry> original = ReadTree(Local("tree"));
    for (const std::string jobs : {"1", "auto"}) {
        ChildOptions options;
        options.arguments = {"--yes", "--quiet", "--jobs", jobs, Local("tree"), M1("jobs-" + jobs)};
        const ChildResult result = RunCli(options);
        ASSERT_TRUE(result.exited && !result.timedOut) << result.Describe();
        EXPECT_EQ(result.exitCode, 0) << jobs << "\n" << result.Describe();
        EXPECT_EQ(SkipLineCount(result.err), 0) << jobs << "\n" << result.err;
        EXPECT_THAT(ContentDifferences(original, ReadTree(Share("jobs-" + jobs + "/tree"))),
                    ::testing::IsEmpty())
            << jobs;
    }
    EXPECT_THAT(ContentDifferences(original, ReadTree(Local("tree"))), ::testing::IsEmpty());
    EXPECT_THAT(TemporaryCopies(Share()), ::testing::IsEmpty());
}

// A file of the user's that happens to be named like the marker is never deleted nor rewritten,
// whether it holds any text or twelve bytes that are not ours.
TEST_F(NetworkMount, AUsersZowkTmpIsLeftAlone) {
    const std::string mine = "my own notes about this folder\n";
    const std::string twelve = "SORVALEN-999";  // the marker's length, not its text
    MakeDirs(Share("src"));
    MakeDirs(Share("dst"));
    PutFile(Share("src/ZOWK.TMP"), mine);
    PutFile(Share("dst/ZOWK.TMP"), twelve);
    PutFile(Share("src/a.txt"), "alpha\n");
    PutFile(Share("src/b.txt"), "beta\n");

    ChildOptions options;
    options.arguments = {"--yes", M1("src/a.txt"), M1("src/b.txt"), M2("dst")};
    const ChildResult result = RunCli(options);
    ASSERT_TRUE(result.exited && !result.timedOut) << result.Describe();
    // Two different folders: decided by their identity, so both files are copied.
    EXPECT_EQ(result.exitCode, 0) << result.Describe();
    EXPECT_EQ(ReadRegularFile(Share("dst/a.txt")), "alpha\n");
    EXPECT_EQ(ReadRegularFile(Share("dst/b.txt")), "beta\n");
    EXPECT_EQ(ReadRegularFile(Share("src/ZOWK.TMP")), mine);
    EXPECT_EQ(ReadRegularFile(Share("dst/ZOWK.TMP")), twelve);

    // A ZOWK.TMP that is itself a job's source is copied like any file and stays where it was.
    ChildOptions own;
    own.arguments = {"--yes", M1("src/ZOWK.TMP"), M2("elsewhere")};
    const ChildResult ownResult = RunCli(own);
    ASSERT_TRUE(ownResult.exited && !ownResult.timedOut) << ownResult.Describe();
    EXPECT_EQ(ownResult.exitCode, 0) << ownResult.Describe();
    EXPECT_EQ(ReadRegularFile(Share("src/ZOWK.TMP")), mine);
    EXPECT_EQ(ReadRegularFile(Share("elsewhere/ZOWK.TMP")), mine);

    // One folder through both mounts with the user's file in it: the marker test cannot be
    // made and stat tells the two views apart. A move must not delete what is the only copy; a
    // copy onto itself keeps the file.
    PutFile(Share("src/only.txt"), "the only copy\n");
    for (const bool move : {true, false}) {
        ChildOptions same;
        same.arguments = {"--yes", M1("src/only.txt"), M2("src")};
        if (move) same.arguments.insert(same.arguments.begin(), "--move");
        const ChildResult sameResult = RunCli(same);
        ASSERT_TRUE(sameResult.exited && !sameResult.timedOut) << sameResult.Describe();
        if (move) {
            EXPECT_EQ(sameResult.exitCode, 1) << sameResult.Describe();
            EXPECT_EQ(SkipReasonOf(sameResult.err, M1("src/only.txt")), 2) << sameResult.err;
        } else {
            EXPECT_EQ(sameResult.exitCode, 0) << sameResult.Describe();
        }
        EXPECT_EQ(ReadRegularFile(Share("src/only.txt")), "the only copy\n")
            << (move ? "move" : "copy");
        EXPECT_EQ(ReadRegularFile(Share("src/ZOWK.TMP")), mine);
        EXPECT_THAT(TemporaryCopies(Share()), ::testing::IsEmpty());
    }
}

}  // namespace
}  // namespace sorvalen::test
