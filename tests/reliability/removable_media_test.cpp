// sorvalen-cli onto the file systems of USB sticks and memory cards, as Linux mounts them through
// FUSE: exFAT (exfat-fuse), FAT32 (fusefat) and NTFS (ntfs-3g with windows_names), each made by
// the test in an image of its own. What such a stick cannot hold (two names that differ only in
// letter case, characters Windows forbids, files of 4 GiB and more, more bytes than it has free,
// fine file times, permission bits) must never cost a file, and a rerun must find the copies it
// made identical.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/leftovers.h"
#include "reliability/reliability_support.h"
#include "support/child_io.h"
#include "support/temp_dir.h"

namespace sorvalen::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The first program of that name in the usual folders, or "".
std::string FindProgram(const std::string& name) {
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string path = folder + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

// Runs argv (argv[0] an absolute path) with standard input from /dev/null, standard output
// written to outPath and standard error appended to logPath; its exit status, or -1 when it
// could not start, ended by a signal or was killed at the deadline. Files rather than pipes: a
// FUSE server detaches with the outputs it was given and would hold a pipe open for its life.
int RunTool(std::vector<std::string> argv, const std::string& outPath, const std::string& logPath,
            std::chrono::steady_clock::duration limit = 30s) {
    std::vector<char*> pointers = PointerArray(argv);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    pid_t pid = -1;
    if (in >= 0 && out >= 0 && log >= 0) pid = ::fork();
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(log, 2);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    for (const int fd : {in, out, log}) {
        if (fd >= 0) ::close(fd);
    }
    return pid < 0 ? -1 : WaitForTool(pid, limit);
}

std::string Trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

// True while some process other than this one has path open: a FUSE server holds its device or
// image until it has written everything out and ended.
bool HeldOpen(const std::string& path) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return false;
    const std::string self = std::to_string(::getpid());
    bool held = false;
    while (!held) {
        const dirent* process = ::readdir(proc);
        if (process == nullptr) break;
        const std::string pid = process->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        const std::string fds = "/proc/" + pid + "/fd";
        DIR* folder = ::opendir(fds.c_str());
        if (folder == nullptr) continue;  // ended meanwhile
        while (const dirent* fd = ::readdir(folder)) {
            char target[PATH_MAX];
            const ssize_t n =
                ::readlink((fds + "/" + fd->d_name).c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) {
                held = true;
                break;
            }
        }
        ::closedir(folder);
    }
    ::closedir(proc);
    return held;
}

std::string RealPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string text = resolved;
    std::free(resolved);
    return text;
}

enum class StickFormat { ExFat, Fat32, Ntfs };

struct FormatTools {
    const char* name;  // for messages and test names
    const char* mkfs;  // the program that makes it
    std::vector<std::string> mkfsOptions;
    const char* server;  // the FUSE server that mounts it
    std::vector<std::string> serverOptions;
    bool loopDevice;          // mounted from a loop device (else from the image itself)
    const char* mountedType;  // as /proc/self/mountinfo shows it
};

const FormatTools& ToolsOf(StickFormat format) {
    static const FormatTools kExFat{.name = "exFAT",
                                    .mkfs = "mkfs.exfat",
                                    .mkfsOptions = {},
                                    .server = "mount.exfat-fuse",
                                    .serverOptions = {},
                                    .loopDevice = true,
                                    .mountedType = "fuseblk"};
    static const FormatTools kFat32{.name = "FAT32",
                                    .mkfs = "mkfs.vfat",
                                    .mkfsOptions = {"-F", "32"},
                                    .server = "fusefat",
                                    .serverOptions = {"-o", "rw+"},
                                    .loopDevice = false,
                                    .mountedType = "fuse.fusefat"};
    // windows_names: ntfs-3g refuses the names Windows refuses, as a stick used there needs.
    static const FormatTools kNtfs{.name = "NTFS",
                                   .mkfs = "mkntfs",
                                   .mkfsOptions = {"-F", "-Q", "-f"},
                                   .server = "ntfs-3g",
                                   .serverOptions = {"-o", "windows_names"},
                                   .loopDevice = true,
                                   .mountedType = "fuseblk"};
    switch (format) {
        case StickFormat::ExFat:
            return kExFat;
        case StickFormat::Fat32:
            return kFat32;
        case StickFormat::Ntfs:
            break;
    }
    return kNtfs;
}

// A stick of 64 MiB (or bytes) for the life of the object: an image in a folder of its own, made
// with the format's mkfs, attached to a free loop device where its server wants a block device, and
// mounted by the FUSE server. The destructor unmounts (lazily when it stays busy), waits for the
// server to end and detaches the loop device, also when the test fails halfway.
class FuseStick {
  public:
    explicit FuseStick(StickFormat format, std::int64_t bytes = 64 << 20)
        : format_(format), bytes_(bytes) {
        std::string why = Make();
        if (why.empty()) why = Mount();
        if (!why.empty()) {
            unavailable_ =
                std::string("No ") + ToolsOf(format).name + " stick over FUSE here: " + why;
        }
    }
    ~FuseStick() {
        Unmount();
        if (!loop_.empty()) Detach();
    }
    FuseStick(const FuseStick&) = delete;
    FuseStick& operator=(const FuseStick&) = delete;

    bool Ready() const { return unavailable_.empty(); }
    // Why there is no stick, for the skip's message.
    const std::string& Unavailable() const { return unavailable_; }
    // A path on the stick ("" gives the mount point, ending with "/").
    std::string Path(const std::string& relative = "") const { return point_ + "/" + relative; }

    // Unmounts and waits for the server to have written everything and ended; true when the
    // mount is gone and nothing holds the device any more.
    bool Unmount() {
        if (!mounted_) return true;
        for (int tries = 0; tries < 50 && !MountedType(point_).empty(); ++tries) {
            if (::umount2(point_.c_str(), 0) == 0 || errno != EBUSY) break;
            std::this_thread::sleep_for(100ms);
        }
        bool clean = true;
        if (!MountedType(point_).empty()) {
            ::umount2(point_.c_str(), MNT_DETACH);
            clean = false;
        }
        const std::string held = loop_.empty() ? image_ : loop_;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (HeldOpen(held) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        mounted_ = false;
        return clean && MountedType(point_).empty() && !HeldOpen(held);
    }

    // Unmounts and mounts again, as a stick taken out and plugged back in; "" or why not.
    std::string Remount() {
        if (!Unmount()) return "the stick could not be unmounted cleanly";
        return Mount();
    }

    // Bytes the image takes on the disk under it: the stick's writes, since the image is sparse.
    std::int64_t ImageBytes() const {
        struct stat st {};
        if (::stat(image_.c_str(), &st) != 0) return -1;
        return static_cast<std::int64_t>(st.st_blocks) * 512;
    }

  private:
    std::string Make() {
        if (!RunningAsRoot()) return "making loop devices and FUSE mounts needs root";
        if (::access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is missing or closed";
        const FormatTools& tools = ToolsOf(format_);
        for (const char* program : {tools.mkfs, tools.server}) {
            if (FindProgram(program).empty()) return std::string(program) + " is not installed";
        }
        if (tools.loopDevice && FindProgram("losetup").empty()) return "losetup is not installed";

        folder_ = RealPath(work_.Path());
        image_ = folder_ + "/stick.img";
        point_ = folder_ + "/mnt";
        log_ = folder_ + "/tools.log";
        MakeDirs(point_);
        // Sparse: the image takes on the disk only what the stick's file system writes.
        const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const bool sized = fd >= 0 && ::ftruncate(fd, bytes_) == 0;
        if (fd >= 0) ::close(fd);
        if (!sized) return "the image could not be made";

        std::vector<std::string> mkfs = {FindProgram(tools.mkfs)};
        mkfs.insert(mkfs.end(), tools.mkfsOptions.begin(), tools.mkfsOptions.end());
        mkfs.push_back(image_);
        if (RunTool(mkfs, log_, log_) != 0) return std::string(tools.mkfs) + " failed: " + Log();

        if (tools.loopDevice) {
            // -f with --show takes a free device and attaches in one step, so tests running at
            // the same time never share one.
            const std::string out = folder_ + "/losetup.out";
            if (RunTool({FindProgram("losetup"), "-f", "--show", image_}, out, log_) != 0) {
                return "losetup found no free loop device: " + Log();
            }
            loop_ = Trimmed(ReadFile(out));
            if (loop_.rfind("/dev/loop", 0) != 0) {
                loop_.clear();
                return "losetup named no loop device: " + Log();
            }
        }
        return "";
    }

    // Starts the server and waits until the mount shows in /proc/self/mountinfo; "" or why not.
    std::string Mount() {
        const FormatTools& tools = ToolsOf(format_);
        std::vector<std::string> server = {FindProgram(tools.server)};
        server.insert(server.end(), tools.serverOptions.begin(), tools.serverOptions.end());
        server.push_back(loop_.empty() ? image_ : loop_);
        server.push_back(point_);
        // A server that ended a moment ago may still hold the device for its last writes.
        int status = -1;
        for (int tries = 0; tries < 5 && status != 0; ++tries) {
            if (tries > 0) std::this_thread::sleep_for(200ms);
            status = RunTool(server, log_, log_);
        }
        if (status != 0) return std::string(tools.server) + " failed: " + Log();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::string type;
        while ((type = MountedType(point_)).empty() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        if (type.empty()) return std::string(tools.server) + " mounted nothing: " + Log();
        mounted_ = true;
        if (type != tools.mountedType) {
            return "the mount shows as " + type + ", not " + tools.mountedType;
        }
        return "";
    }

    void Detach() {
        // A device still open is detached by the kernel once its last holder closes it.
        for (int tries = 0; tries < 5; ++tries) {
            if (RunTool({FindProgram("losetup"), "-d", loop_}, log_, log_) == 0) break;
            std::this_thread::sleep_for(200ms);
        }
    }

    std::string Log() const { return Trimmed(ReadFile(log_)); }

    StickFormat format_;
    std::int64_t bytes_;
    TempDir work_;  // the image and the mount point; removed after the unmount
    std::string folder_, image_, point_, log_;
    std::string loop_;  // "/dev/loopN", or "" for a server that reads the image itself
    bool mounted_ = false;
    std::string unavailable_;
};

std::string TestName(StickFormat format) {
    return ToolsOf(format).name;
}

// The lines of a run's two outputs, without line ends.
std::vector<std::string> OutputLines(const ChildResult& result) {
    std::vector<std::string> lines;
    for (const std::string* stream : {&result.out, &result.err}) {
        std::istringstream text(*stream);
        std::string line;
        while (std::getline(text, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
    }
    return lines;
}

std::string Lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool HasText(const std::string& line, const std::string& text, bool ignoreCase) {
    return (ignoreCase ? Lowered(line).find(Lowered(text)) : line.find(text)) != std::string::npos;
}

// The lines of the outputs that contain every one of the texts (paths are matched exactly, words
// of the messages with letter case ignored).
std::vector<std::string> LinesWith(const ChildResult& result, const std::vector<std::string>& texts,
                                   bool ignoreCase) {
    std::vector<std::string> found;
    for (const std::string& line : OutputLines(result)) {
        if (std::all_of(texts.begin(), texts.end(),
                        [&](const std::string& text) { return HasText(line, text, ignoreCase); })) {
            found.push_back(line);
        }
    }
    return found;
}

// The skip line of the run for sourcePath, or "".
std::string SkipLineOf(const ChildResult& result, const std::string& sourcePath) {
    const std::vector<std::string> lines =
        LinesWith(result, {"Skipped file \"" + sourcePath + "\""}, false);
    return lines.empty() ? "" : lines.front();
}

// name -> content of the regular files directly in a folder.
std::map<std::string, std::string> FilesIn(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& [path, entry] : ReadTree(folder)) {
        if (entry.kind == TreeEntry::File && path.find('/') == std::string::npos) {
            files[path] = entry.content;
        }
    }
    return files;
}

// How the regular files directly in folder differ from expected (name -> content): a line for
// each name missing, holding other bytes or not expected; none when they agree.
std::vector<std::string> Differences(const std::map<std::string, std::string>& expected,
                                     const std::string& folder) {
    const std::map<std::string, std::string> actual = FilesIn(folder);
    std::vector<std::string> lines;
    for (const auto& [name, content] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end()) {
            lines.push_back(name + ": missing");
        } else if (found->second != content) {
            lines.push_back(name + ": other content (" + std::to_string(found->second.size()) +
                            " bytes)");
        }
    }
    for (const auto& [name, content] : actual) {
        if (expected.count(name) == 0) lines.push_back(name + ": not expected");
    }
    return lines;
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& [path, entry] : ReadTree(folder)) names.push_back(path);
    return names;
}

std::int64_t FreeBytes(const std::string& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

// Writes a file of size bytes of data, no holes, without holding it all in memory.
void PutLargeFile(const std::string& path, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string block = PatternContent(1 << 20, 17);
    for (std::size_t done = 0; done < size; done += block.size()) {
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
    }
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

ChildResult RunWith(std::vector<std::string> arguments) {
    ChildOptions options;
    options.arguments = std::move(arguments);
    return RunCli(options);
}

#define ASSERT_RAN(result) ASSERT_TRUE((result).exited && !(result).timedOut) << (result).Describe()

// Two names that differ only in letter case cannot both be on exFAT: one of them is skipped
// with the reason, and a move deletes only the source that arrived.
TEST(RemovableMedia, NamesDifferingInLetterCaseLoseNothingOnExFat) {
    FuseStick stick(StickFormat::ExFat);
    if (!stick.Ready()) GTEST_SKIP() << stick.Unavailable();
    TempDir work;
    const std::map<std::string, std::string> files = {{"case.txt", "lower\n"},
                                                      {"Case.txt", "upper\n"}};
    for (const bool move : {false, true}) {
        const std::string label = move ? "move" : "copy";
        SCOPED_TRACE(label);
        const std::string source = work / label + "/letters";
        MakeDirs(source);
        for (const auto& [name, content] : files) PutFile(source + "/" + name, content);

        std::vector<std::string> arguments = {"--yes"};
        if (move) arguments.push_back("--move");
        arguments.insert(arguments.end(), {source, stick.Path(label)});
        const ChildResult result = RunWith(arguments);
        ASSERT_RAN(result);
        EXPECT_EQ(result.exitCode, 1) << result.Describe();
        EXPECT_EQ(SkipLineCount(result.err), 1) << result.err;
        EXPECT_THAT(result.out + result.err,
                    Not(HasSubstr(move ? "Moved: 2 files" : "Copied: 2 files")));
        EXPECT_THAT(result.out + result.err, HasSubstr(move ? "Moved: 1 file" : "Copied: 1 file"));

        // One name on the stick, holding the content of the source of that very name; every
        // content is on the stick or still at its source.
        const std::map<std::string, std::string> arrived = FilesIn(stick.Path(label + "/letters"));
        ASSERT_EQ(arrived.size(), 1u) << result.Describe();
        const auto& [name, content] = *arrived.begin();
        ASSERT_EQ(files.count(name), 1u) << "the stick holds \"" << name << "\"";
        EXPECT_EQ(content, files.at(name)) << "the stick's " << name << " holds the other file";
        for (const auto& [sourceName, sourceContent] : files) {
            const std::optional<std::string> left = ReadRegularFile(source + "/" + sourceName);
            if (sourceName == name) {
                EXPECT_EQ(left.has_value(), !move) << sourceName << ": the copied source";
            } else {
                EXPECT_EQ(left, sourceContent) << sourceName << ": the skipped source";
                EXPECT_THAT(SkipLineOf(result, source + "/" + sourceName),
                            HasSubstr("ignores letter case"))
                    << result.err;
            }
        }
        EXPECT_THAT(TemporaryCopies(stick.Path()), IsEmpty());
    }
}

// Names with characters that exFAT, and NTFS mounted with windows_names, refuse.
struct RefusedName {
    const char* source;
    const char* fitting;
};
const RefusedName kRefusedNames[] = {
    {"a:b.txt", "a_b.txt"}, {"what?.txt", "what_.txt"}, {"q\"uote.txt", "q_uote.txt"}};

class StickNames : public ::testing::TestWithParam<StickFormat> {};

// By default such a file is copied under a name with '_' for each refused character, and the
// run says so; with --exact-names it is skipped instead. A name the stick takes is copied as it
// is either way.
TEST_P(StickNames, RefusedNamesAreFittedOrSkippedWithExactNames) {
    FuseStick stick(GetParam());
    if (!stick.Ready()) GTEST_SKIP() << stick.Unavailable();
    TempDir work;
    const std::string source = work / "names";
    MakeDirs(source);
    std::map<std::string, std::string> contents;  // source name -> content
    for (const RefusedName& name : kRefusedNames) contents[name.source] = name.source;
    contents["plain.txt"] = "plain\n";
    for (const auto& [name, content] : contents) PutFile(source + "/" + name, content);

    const ChildResult fitted = RunWith({"--yes", source, stick.Path("fitted")});
    ASSERT_RAN(fitted);
    EXPECT_EQ(fitted.exitCode, 0) << fitted.Describe();
    EXPECT_EQ(SkipLineCount(fitted.err), 0) << fitted.err;
    std::map<std::string, std::string> expected = {{"plain.txt", contents["plain.txt"]}};
    for (const RefusedName& name : kRefusedNames) {
        expected[name.fitting] = contents[name.source];
        // The line tells both names: the source's and the one it was copied as.
        const std::vector<std::string> lines = LinesWith(
            fitted, {source + "/" + name.source, stick.Path("fitted/names/") + name.fitting},
            false);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) {
                                    return HasText(line, "copied", true) &&
                                           HasText(line, " as ", false);
                                }),
                  1)
            << name.source << "\n"
            << fitted.Describe();
    }
    EXPECT_THAT(Differences(expected, stick.Path("fitted/names")), IsEmpty());

    const ChildResult exact = RunWith({"--yes", "--exact-names", source, stick.Path("exact")});
    ASSERT_RAN(exact);
    EXPECT_EQ(exact.exitCode, 1) << exact.Describe();
    EXPECT_EQ(SkipLineCount(exact.err), 3) << exact.err;
    for (const RefusedName& name : kRefusedNames) {
        const std::string line = SkipLineOf(exact, source + "/" + name.source);
        EXPECT_TRUE(HasText(line, "not allowed", true) || HasText(line, "does not allow", true))
            << name.source << ": " << line << "\n"
            << exact.err;
    }
    EXPECT_EQ(FilesIn(stick.Path("exact/names")),
              (std::map<std::string, std::string>{{"plain.txt", contents["plain.txt"]}}));
    for (const auto& [name, content] : contents) {
        EXPECT_EQ(ReadRegularFile(source + "/" + name), content) << "a source changed";
    }
    EXPECT_THAT(TemporaryCopies(stick.Path()), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(RemovableMedia, StickNames,
                         ::testing::Values(StickFormat::ExFat, StickFormat::Ntfs),
                         [](const auto& info) { return TestName(info.param); });

// FAT32 holds no file of 4 GiB or more: such a file is skipped before a byte of it is written,
// and the dry run already tells. The other files are copied.
TEST(RemovableMedia, FilesOfFourGibAreSkippedOnFat32BeforeAnyByteIsWritten) {
    FuseStick stick(StickFormat::Fat32);
    if (!stick.Ready()) GTEST_SKIP() << stick.Unavailable();
    TempDir work;
    const std::string source = work / "sizes";
    MakeDirs(source);
    // Sparse: 4 GiB that take no room on the test's own disk.
    const int fd = ::open((source + "/big.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 4ll << 30), 0);
    ::close(fd);
    PutFile(source + "/small.txt", "small\n");
    const std::int64_t imageBefore = stick.ImageBytes();

    const ChildResult dry = RunWith({"--dry-run", source, stick.Path()});
    ASSERT_RAN(dry);
    const std::string dryOutput = Lowered(dry.out + dry.err);
    EXPECT_TRUE(dryOutput.find("too large") != std::string::npos ||
                dryOutput.find("larger than") != std::string::npos)
        << dry.Describe();
    EXPECT_THAT(NamesIn(stick.Path()), IsEmpty()) << "the dry run wrote";

    const ChildResult result = RunWith({"--yes", source, stick.Path()});
    ASSERT_RAN(result);
    EXPECT_EQ(result.exitCode, 1) << result.Describe();
    EXPECT_EQ(SkipLineCount(result.err), 1) << result.err;
    EXPECT_NE(SkipReasonOf(result.err, source + "/big.bin"), 0) << result.err;
    EXPECT_THAT(SkipLineOf(result, source + "/big.bin"), HasSubstr("4 GiB"));
    EXPECT_EQ(FilesIn(stick.Path("sizes")),
              (std::map<std::string, std::string>{{"small.txt", "small\n"}}));
    EXPECT_THAT(NamesIn(stick.Path()), ::testing::ElementsAre("sizes", "sizes/small.txt"))
        << "a temporary copy or some of the big file was left";

    // fusefat tells no free space (statvfs gives zeros), so the image itself shows what was
    // written, once the server has written everything out.
    ASSERT_TRUE(stick.Unmount());
    EXPECT_LT(stick.ImageBytes() - imageBefore, 1 << 20) << "some of the big file was written";
}

// A dry run onto a stick that cannot take the files says so, with both amounts, and writes
// nothing.
TEST(RemovableMedia, DryRunTellsWhatDoesNotFitOnTheStick) {
    FuseStick stick(StickFormat::ExFat);
    if (!stick.Ready()) GTEST_SKIP() << stick.Unavailable();
    TempDir work;
    const std::string source = work / "large";
    MakeDirs(source);
    PutLargeFile(source + "/video.bin", 100u << 20);
    const std::int64_t freeBefore = FreeBytes(stick.Path());
    ASSERT_GT(freeBefore, 0);
    ASSERT_LT(freeBefore, 100 << 20);

    const ChildResult result = RunWith({"--dry-run", source, stick.Path()});
    ASSERT_RAN(result);
    EXPECT_EQ(result.exitCode, 0) << result.Describe();
    const std::vector<std::string> lines = LinesWith(result, {"free space"}, true);
    ASSERT_FALSE(lines.empty()) << result.Describe();
    // Both the bytes needed and the bytes free.
    static const std::regex kNumber("[0-9]+([.,][0-9]+)?");
    const bool bothAmounts = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return std::distance(std::sregex_iterator(line.begin(), line.end(), kNumber),
                             std::sregex_iterator()) >= 2;
    });
    EXPECT_TRUE(bothAmounts) << ::testing::PrintToString(lines);
    EXPECT_THAT(NamesIn(stick.Path()), IsEmpty());
    EXPECT_EQ(FreeBytes(stick.Path()), freeBefore);
}

// The file systems of sticks keep coarser times than the source (exfat-fuse whole seconds, FAT
// two seconds): a rerun must still find every copy identical or not older, and copy nothing.
class StickReruns : public ::testing::TestWithParam<StickFormat> {};

TEST_P(StickReruns, ARerunCopiesNothing) {
    FuseStick stick(GetParam());
    if (!stick.Ready()) GTEST_SKIP() << stick.Unavailable();
    TempDir work;
    const std::string source = work / "dated";
    MakeDirs(source);
    // 2024-05-06 07:08:09 UTC and odd seconds after it; the nanoseconds cover truncating and
    // rounding, up to the last nanosecond before a whole second.
    std::tm day{};
    day.tm_year = 2024 - 1900;
    day.tm_mon = 4;
    day.tm_mday = 6;
    day.tm_hour = 7;
    day.tm_min = 8;
    day.tm_sec = 9;
    const long long base = ::timegm(&day);
    struct Dated {
        const char* name;
        std::size_t size;
        long long seconds;
        long nanoseconds;
    };
    const Dated files[] = {{"first.txt", 5, base, 123456789},
                           {"second.bin", 70000, base + 2, 999999999},
                           {"third.txt", 4096, base + 4, 1}};
    for (const Dated& file : files) {
        PutFile(source + "/" + file.name, PatternContent(file.size, 3));
        SetFileTimes(source + "/" + file.name, file.seconds, file.nanoseconds, file.seconds,
                     file.nanoseconds);
    }

    const ChildResult first = RunWith({"--yes", source, stick.Path()});
    ASSERT_RAN(first);
    ASSERT_EQ(first.exitCode, 0) << first.Describe();

    std::map<std::string, std::string> copied;
    for (const Dated& file : files) copied[file.name] = PatternContent(file.size, 3);
    EXPECT_THAT(Differences(copied, stick.Path("dated")), IsEmpty());

    // Each copy gets other bytes of its size with its time as the stick keeps it: a rerun that
    // copies anything shows. Taken out and plugged in again, so that the reruns see what the
    // stick holds, not what its server remembers.
    ASSERT_EQ(stick.Remount(), "");
    std::map<std::string, std::string> marked;
    std::map<std::string, SimpleTimes> kept;
    for (const Dated& file : files) {
        const std::string copy = stick.Path("dated/") + file.name;
        const SimpleTimes times = GetFileTimes(copy);
        const std::string mark = PatternContent(file.size, 99);
        PutFile(copy, mark);
        SetFileTimes(copy, times.accessSeconds, times.accessNanoseconds, times.modifySeconds,
                     times.modifyNanoseconds);
        marked[file.name] = mark;
        kept[file.name] = times;
    }
    ASSERT_EQ(stick.Remount(), "");
    std::ostringstream shown;  // the times on both sides, for a failure's message
    for (const Dated& file : files) {
        const SimpleTimes now = GetFileTimes(stick.Path("dated/") + file.name);
        ASSERT_EQ(now.modifySeconds, kept[file.name].modifySeconds) << file.name;
        ASSERT_EQ(now.modifyNanoseconds, kept[file.name].modifyNanoseconds) << file.name;
        shown << file.name << ": source " << file.seconds << "." << file.nanoseconds << " s, copy "
              << now.modifySeconds << "." << now.modifyNanoseconds << " s\n";
    }

    const ChildResult identical = RunWith({"--yes", "--skip-identical", source, stick.Path()});
    ASSERT_RAN(identical);
    EXPECT_EQ(identical.exitCode, 0) << identical.Describe();
    EXPECT_THAT(identical.out + identical.err, HasSubstr("Already identical: 3 files"))
        << shown.str();
    EXPECT_THAT(identical.out + identical.err, Not(HasSubstr("Copied:"))) << shown.str();
    EXPECT_THAT(Differences(marked, stick.Path("dated")), IsEmpty()) << "--skip-identical copied";

    const ChildResult update = RunWith({"--yes", "--update", source, stick.Path()});
    ASSERT_RAN(update);
    EXPECT_THAT(update.exitCode, ::testing::AnyOf(0, 1)) << update.Describe();
    EXPECT_THAT(update.out + update.err, Not(HasSubstr("Copied:"))) << shown.str();
    EXPECT_THAT(Differences(marked, stick.Path("dated")), IsEmpty()) << "--update replaced a copy";
    EXPECT_THAT(TemporaryCopies(stick.Path()), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(RemovableMedia, StickReruns,
                         ::testing::Values(StickFormat::ExFat, StickFormat::Fat32),
                         [](const auto& info) { return TestName(info.param); });

// fusefat answers ENOSYS to fchmod: the files are copied all the same, and what the stick could
// not keep is told once for the run, not once per file.
// exFAT keeps no extended attributes: a large copy cut off by a kill keeps its record in a hidden
// file beside its partial copy, and the next run continues it from there.
TEST(RemovableMedia, ACopyKilledHalfwayOntoExFatIsContinuedThroughItsRecordFile) {
    FuseStick stick(StickFormat::ExFat, std::int64_t{320} << 20);
    if (!stick.Ready()) GTEST_SKIP() << stick.Unavailable();
    TempDir work;
    const std::int64_t size = std::int64_t{150} << 20, part = std::int64_t{64} << 20;
    const std::string source = work / "big.bin";
    PutFile(source, PatternContent(static_cast<std::size_t>(size), 5));
    const std::string partial = stick.Path(PartialCopyName("big.bin"));
    const std::vector<std::string> arguments = {"--yes", "--buffer-size", "64k", source,
                                                stick.Path()};
    ChildOptions first;
    first.arguments = arguments;
    std::int64_t held = -1;
    first.onTick = [&](pid_t pid) {
        struct stat st;
        if (held >= 0 || ::stat(partial.c_str(), &st) != 0 || st.st_size < part + part / 2) {
            return;
        }
        ::kill(pid, SIGKILL);
        held = st.st_size;
    };
    const ChildResult killed = RunCli(first);
    if (held < 0) GTEST_SKIP() << "the copy finished before its kill";
    EXPECT_EQ(killed.signal, SIGKILL) << killed.Describe();
    struct stat st;
    EXPECT_EQ(::stat(stick.Path(PartialRecordName(PartialCopyName("big.bin"))).c_str(), &st), 0)
        << "no record file beside the partial copy";

    ChildOptions second;
    second.arguments = arguments;
    const ChildResult finished = RunCli(second);
    EXPECT_TRUE(finished.exited && finished.exitCode == 0) << finished.Describe();
    EXPECT_THAT(finished.out, HasSubstr("Resuming at 64.00 MB"));
    const std::int64_t written = IoCount(finished.io, "wchar");
    EXPECT_GE(written, 0) << finished.io;
    EXPECT_LE(written, size - part + (std::int64_t{1} << 20)) << "written again from the start";
    EXPECT_TRUE(ReadRegularFile(stick.Path("big.bin")) == ReadRegularFile(source));
    EXPECT_THAT(PartialCopies(stick.Path()), IsEmpty());
}

TEST(RemovableMedia, WhatFat32CannotKeepIsToldOnce) {
    FuseStick stick(StickFormat::Fat32);
    if (!stick.Ready()) GTEST_SKIP() << stick.Unavailable();
    TempDir work;
    const std::string source = work / "small";
    MakeDirs(source);
    const std::map<std::string, std::string> files = {
        {"a.txt", "alpha\n"}, {"b.txt", PatternContent(9000, 1)}, {"c.txt", ""}};
    for (const auto& [name, content] : files) PutFile(source + "/" + name, content, 0640);

    const ChildResult result = RunWith({"--yes", source, stick.Path()});
    ASSERT_RAN(result);
    EXPECT_EQ(result.exitCode, 0) << result.Describe();
    EXPECT_EQ(SkipLineCount(result.err), 0) << result.err;
    EXPECT_THAT(Differences(files, stick.Path("small")), IsEmpty());
    EXPECT_THAT(LinesWith(result, {"could not keep"}, true), ::testing::SizeIs(1))
        << result.Describe();
    EXPECT_THAT(TemporaryCopies(stick.Path()), IsEmpty());
}

}  // namespace
}  // namespace sorvalen::test
