// Input a careful user would not make, but a disk holds anyway: unusual names, trees deeper than
// PATH_MAX, special files, symbolic links of every kind and a destination inside the source of a
// folder move. Each job is done correctly or skipped with a reason; no run hangs or crashes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "reliability_support.h"
#include "support/temp_dir.h"

namespace sorvalen::test {
namespace {

// Never reset, so each report is a running total for the whole process and not the number of one
// suite. A new test has to add its own inputs.
int g_badInputs = 0;  // every odd name, deep file, special file and link a run was given

void ReportBadInputs() {
    std::cout << "[ badinput ] bad inputs tried so far: " << g_badInputs << "\n";
}

// Where a tree goes: copied, moved by rename on one file system, or moved by copying.
enum class Way { Copy, QuickMove, MoveByCopying };

std::string WayName(Way way) {
    switch (way) {
        case Way::Copy:
            return "Copy";
        case Way::QuickMove:
            return "QuickMove";
        case Way::MoveByCopying:
            return "MoveByCopying";
    }
    return "";
}

// A destination for the way: beside the sources, or on /dev/shm for a move by copying.
struct Place {
    TempDir work;
    // A rename can't cross file systems, and /dev/shm is normally a tmpfs of its own, so a
    // destination here forces a move to copy and delete. Were the work folder on the same file
    // system, MoveByCopying would stop testing that path.
    TempDir shm{"/dev/shm"};
    std::string Destination(Way way) const {
        return way == Way::MoveByCopying ? shm / "out" : work / "out";
    }
};

std::vector<std::string> WayArguments(Way way) {
    // The two moves get the same arguments; only the destination chosen by Place makes one a
    // rename and the other a copy.
    std::vector<std::string> arguments = {"--yes", "--verbose"};
    if (way != Way::Copy) arguments.push_back("--move");
    return arguments;
}

std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// File names no tool should trip over.
const std::vector<std::string>& OddNameList() {
    // No name holds a slash or a zero byte, the two bytes that a Linux file name can't contain,
    // and none is "." or "..". The two longest are exactly 255 bytes, the usual limit for one
    // name: 127 x 2 + 1 for the second. The limit counts bytes, so that one has just 128
    // characters.
    static const std::vector<std::string> names = {
        "new\nline",
        "tab\there",
        "back\\slash",
        "double\"quote",
        "single'quote",
        "-leading-dash",
        "--move",
        " leading space",
        "trailing space ",
        "ctrl\x01\x07\x1b[31mred",
        "not utf-8 \xff\xfe",
        "\xc3\x28 broken sequence",
        "carriage\rreturn",
        "*?[glob]{a,b}",
        "$HOME %s%n `x`",
        "\xc3\xa5\xc3\xa4\xc3\xb6 \xe2\x9c\x93 \xf0\x9f\x98\x80",
        std::string(255, 'n'),
        Repeat("\xc3\xa5", 127) + "x",  // 255 bytes of two-byte characters and one more
        ".hidden",
        "...",
    };
    return names;
}

class OddNames : public ::testing::TestWithParam<Way> {
  protected:
    static void TearDownTestSuite() { ReportBadInputs(); }
};

// Builds a tree from the whole list, notes the expected jobs, runs the program once over the tree
// and then requires every file to arrive. The names get to the program through its own reading of
// the folders, since the arguments are just the tree and the destination.
TEST_P(OddNames, AreCopiedAndMovedIntact) {
    const Way way = GetParam();
    Place place;
    const std::string tree = place.work / "tree";
    const std::string destination = place.Destination(way);
    MakeDirs(tree);
    MakeDirs(destination);
    unsigned index = 0;
    for (const std::string& name : OddNameList()) {
        PutFile(tree + "/" + name, PatternContent(100 + index * 7, index));
        ++index;
        // A few of them as folders with a file inside, too.
        if (name.find('\n') != std::string::npos || name.find('\\') != std::string::npos ||
            name.find('\xff') != std::string::npos || name.size() == 255) {
            // 240 bytes plus the 7 of " folder" make 247, which keeps the 255-byte names within
            // the limit. The cut at 240 is even and so falls between two-byte characters, and the
            // suffix keeps the folder from clashing with the file of the same name.
            const std::string folder = tree + "/" + name.substr(0, 240) + " folder";
            MakeDirs(folder);
            PutFile(folder + "/" + name.substr(0, 200), PatternContent(300 + index, index));
        }
    }
    // Taken before the run, because a move leaves no source tree to list afterwards.
    const std::vector<Job> jobs = FolderJobs(tree, destination, way != Way::Copy);
    g_badInputs += static_cast<int>(jobs.size());

    ChildOptions options;
    options.arguments = WayArguments(way);
    options.arguments.insert(options.arguments.end(), {tree, destination});
    const ChildResult result = RunCli(options);
    const Tally tally = CheckRun(jobs, result, RunEnd::Finished, {destination}, false, "odd names");
    EXPECT_EQ(tally.done, static_cast<int>(jobs.size())) << result.Describe();
    EXPECT_EQ(result.exitCode, 0);
    if (way != Way::Copy) {
        EXPECT_FALSE(PathExists(tree)) << "the emptied source tree of the move stays";
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, OddNames,
                         ::testing::Values(Way::Copy, Way::QuickMove, Way::MoveByCopying),
                         [](const ::testing::TestParamInfo<Way>& info) {
                             return WayName(info.param);
                         });

// Names that look like options reach the program as arguments: after "--" they are paths,
// before it they are refused without touching anything.
TEST(ArgumentsLikeOptions, AreOnlyPathsAfterTheDoubleDash) {
    TempDir work;
    PutFile(work / "-leading-dash", "dash");
    PutFile(work / "--move", "not an option");
    PutFile(work / "new\nline", "newline");
    MakeDirs(work / "out");
    g_badInputs += 3;

    ChildOptions refused;
    // The names are given relative to the working folder, since a full path would begin with a
    // slash and never look like an option.
    refused.workingFolder = work.Path();
    refused.arguments = {"--yes", "-leading-dash", "out"};
    const ChildResult usage = RunCli(refused);
    // Exit code 2 is the refusal of the arguments. Checking exited first keeps a death by signal
    // from passing as an exit code.
    EXPECT_TRUE(usage.exited && usage.exitCode == 2) << usage.Describe();
    EXPECT_TRUE(ListDirectory(work / "out").empty());

    ChildOptions taken;
    taken.workingFolder = work.Path();
    // Here "--move" names a file. If it were still read as an option, the files would be moved and
    // only two would be handled, but the jobs below expect three copies.
    taken.arguments = {"--yes", "--", "-leading-dash", "--move", "new\nline", "out"};
    const std::vector<Job> jobs = {FileJob(work / "-leading-dash", work / "out", false),
                                   FileJob(work / "--move", work / "out", false),
                                   FileJob(work / "new\nline", work / "out", false)};
    const ChildResult copied = RunCli(taken);
    const Tally tally = CheckRun(jobs, copied, RunEnd::Finished, {work / "out"}, false,
                                 "option-like names after --");
    EXPECT_EQ(tally.done, 3) << copied.Describe();
}

// ---------------------------------------------------------------------------------------------
// Trees deeper than PATH_MAX, built and read by descriptor.

constexpr int kDeepLevels = 24;
// A level adds 201 bytes with its slash, so 24 levels make 4,824 bytes, past the 4,096 of PATH_MAX
// on Linux, while each name alone stays under the 255-byte limit.
const std::string kLevelName(200, 'd');

// Creates kDeepLevels folders inside each other under root and puts a file "f<level>" at the
// given levels. Returns the files as paths relative to root.
std::vector<std::string> BuildDeepTree(const std::string& root,
                                       const std::vector<int>& fileLevels) {
    std::vector<std::string> files;
    // Each call below gets one name relative to an open folder, so the kernel never sees the long
    // path. If a folder can't be opened, fd turns negative, the loop ends and the caller gets
    // fewer files than it asked for.
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    std::string relative;
    for (int level = 1; level <= kDeepLevels && fd >= 0; ++level) {
        EXPECT_EQ(::mkdirat(fd, kLevelName.c_str(), 0755), 0) << std::strerror(errno);
        // The child must be opened before its parent is closed, as it is found through the
        // parent's descriptor. Passing the descriptor down this way leaves one folder open however
        // deep the tree gets.
        const int child = ::openat(fd, kLevelName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = child;
        relative += kLevelName + "/";
        if (std::find(fileLevels.begin(), fileLevels.end(), level) != fileLevels.end()) {
            const std::string name = "f" + std::to_string(level);
            const int file = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            const std::string content = PatternContent(1000 + level, static_cast<unsigned>(level));
            EXPECT_EQ(::write(file, content.data(), content.size()),
                      static_cast<ssize_t>(content.size()));
            ::close(file);
            // Files come back in order of depth, not in the order of fileLevels. A caller that
            // pairs the two lists by index must give the levels in ascending order.
            files.push_back(relative + name);
        }
    }
    if (fd >= 0) ::close(fd);
    return files;
}

// The bytes of root/relative, walked one name at a time without following links.
std::optional<std::string> ReadDeep(const std::string& root, const std::string& relative) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t start = 0;
    while (fd >= 0) {
        const std::size_t slash = relative.find('/', start);
        // At the last name slash is npos, and slash - start is then a huge length that substr cuts
        // to the end of the text. For "a/f2" the steps are "a" with start 0 and "f2" with start 2.
        const std::string name = relative.substr(start, slash - start);
        // Only the last name may be something other than a folder. O_NOFOLLOW on every step makes
        // a link below root fail to open, so a link can't pass for the copied folder or file.
        const int flags = slash == std::string::npos
                              ? O_RDONLY | O_NOFOLLOW | O_CLOEXEC
                              : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        const int next = ::openat(fd, name.c_str(), flags);
        ::close(fd);
        fd = next;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (fd < 0) return std::nullopt;
    std::string content;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, got);
    ::close(fd);
    return content;
}

class DeepTree : public ::testing::TestWithParam<Way> {
  protected:
    static void TearDownTestSuite() { ReportBadInputs(); }
};

TEST_P(DeepTree, FilesBeyondPathMaxAreDoneToo) {
    const Way way = GetParam();
    Place place;
    const std::string tree = place.work / "deep";
    const std::string destination = place.Destination(way);
    MakeDirs(tree);
    MakeDirs(destination);
    // Below the tree the file paths are 404, 3,420, 4,023 and 4,827 bytes long, from far below
    // PATH_MAX to past it. The length of the temporary folder's own path decides on which side of
    // 4,096 the third one falls.
    const std::vector<int> levels = {2, 17, 20, kDeepLevels};
    const std::vector<std::string> files = BuildDeepTree(tree, levels);
    ASSERT_EQ(files.size(), levels.size());
    std::vector<std::string> contents;
    for (const std::string& file : files) contents.push_back(ReadDeep(tree, file).value_or(""));
    g_badInputs += static_cast<int>(files.size());

    ChildOptions options;
    options.arguments = WayArguments(way);
    options.arguments.insert(options.arguments.end(), {tree, destination});
    const ChildResult result = RunCli(options);
    ASSERT_FALSE(result.timedOut) << result.Describe();
    ASSERT_TRUE(result.exited) << "crashed\n" << result.Describe();

    int done = 0, skipped = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE("level " + std::to_string(levels[i]) + ", " +
                     std::to_string(tree.size() + 1 + files[i].size()) + " bytes of path");
        // A value above 0 is the reason given on stderr for skipping this very path; otherwise no
        // skip was reported, and then the file has to be at the destination.
        const int reason = SkipReasonOf(result.err, tree + "/" + files[i]);
        const std::optional<std::string> source = ReadDeep(tree, files[i]);
        const std::optional<std::string> copy = ReadDeep(destination, "deep/" + files[i]);
        if (reason > 0) {
            ++skipped;
            EXPECT_EQ(source, contents[i]) << "a skipped source changed";
            EXPECT_TRUE(!copy || copy == contents[i]) << "a partial copy under its name";
        } else {
            ++done;
            EXPECT_EQ(copy, contents[i]) << "neither done nor skipped\n" << result.Describe();
            if (way == Way::Copy) {
                EXPECT_EQ(source, contents[i]);
            } else {
                EXPECT_FALSE(source) << "a moved source is still there";
            }
        }
    }
    EXPECT_EQ(result.exitCode, skipped > 0 ? 1 : 0) << result.Describe();
    // Every call of a job goes relative to a held folder, reached one name at a time: a path
    // longer than PATH_MAX is no obstacle.
    EXPECT_EQ(done, static_cast<int>(files.size())) << result.Describe();
    EXPECT_EQ(skipped, 0) << result.Describe();
    std::cout << "[ badinput ] deep tree, " << WayName(way) << ": " << done << " done, " << skipped
              << " skipped\n";
    RemoveTreeDeep(tree);
    RemoveTreeDeep(destination);
}

INSTANTIATE_TEST_SUITE_P(Ways, DeepTree,
                         ::testing::Values(Way::Copy, Way::QuickMove, Way::MoveByCopying),
                         [](const ::testing::TestParamInfo<Way>& info) {
                             return WayName(info.param);
                         });

// ---------------------------------------------------------------------------------------------
// Special files.

struct Special {
    std::string name;
    mode_t type;
};

// Creates a FIFO, a socket and, where permitted, two character devices (/dev/null's and
// /dev/zero's numbers: one reads nothing, the other never ends) in folder.
std::vector<Special> MakeSpecialFiles(const std::string& folder) {
    std::vector<Special> made;
    if (::mkfifo((folder + "/pipe").c_str(), 0644) == 0) made.push_back({"pipe", S_IFIFO});
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = folder + "/sock";
    // sun_path is a short fixed array, and a long temporary folder may not fit. The strict
    // comparison leaves room for the closing zero byte, which the copy below takes along with its
    // + 1.
    if (sock >= 0 && socketPath.size() < sizeof address.sun_path) {
        std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
        if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            made.push_back({"sock", S_IFSOCK});
        }
    }
    // Closing the socket doesn't remove its name, and the node left in the folder is all the test
    // needs.
    if (sock >= 0) ::close(sock);
    // Making a device node needs a privilege that ordinary users lack, so these two calls may fail
    // without failing the test.
    if (::mknod((folder + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        made.push_back({"null", S_IFCHR});
    }
    if (::mknod((folder + "/zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0) {
        made.push_back({"zero", S_IFCHR});
    }
    return made;
}

mode_t TypeOf(const std::string& path) {
    struct stat st;
    // lstat looks at a link itself instead of its target. A missing path gives 0, which equals
    // none of the file types the tests compare with.
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

class SpecialFiles : public ::testing::TestWithParam<Way> {
  protected:
    static void TearDownTestSuite() { ReportBadInputs(); }
};

TEST_P(SpecialFiles, AreNeverReadAsFilesAndNeverBlock) {
    const Way way = GetParam();
    Place place;
    const std::string tree = place.work / "tree";
    const std::string destination = place.Destination(way);
    MakeDirs(tree + "/sub");
    MakeDirs(destination);
    PutFile(tree + "/plain.txt", "a plain file");
    const std::vector<Special> specials = MakeSpecialFiles(tree + "/sub");
    ASSERT_GE(specials.size(), 2u) << "not even a FIFO and a socket could be made";
    if (specials.size() < 4) {
        std::cout << "[ badinput ] device nodes cannot be made here (mknod not permitted); "
                     "FIFO and socket only\n";
    }
    g_badInputs += static_cast<int>(specials.size());

    // A writer blocked on the FIFO: any open of it for reading, even without a byte read, lets
    // the writer go on.
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Opening a FIFO for writing waits until some process opens it for reading, so the child
        // stays here unless the program opens the pipe. It leaves by _exit so that the forked copy
        // doesn't run the test program's exit handlers or flush its buffers a second time.
        const int fd = ::open((tree + "/sub/pipe").c_str(), O_WRONLY);
        ::_exit(fd >= 0 ? 0 : 1);
    }

    ChildOptions options;
    options.arguments = WayArguments(way);
    options.arguments.insert(options.arguments.end(), {"--buffer-size", "1k", tree, destination});
    const ChildResult result = RunCli(options);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the writer is still blocked and its pid once it has
    // ended. This must be asked before the kill, after which the writer has ended in any case.
    const bool writerReleased = ::waitpid(writer, &status, WNOHANG) == writer;
    // The blocked child is killed and collected before the assertions, since one that fails leaves
    // the function at once and the child would stay behind.
    if (!writerReleased) {
        ::kill(writer, SIGKILL);
        ::waitpid(writer, &status, 0);
    }
    EXPECT_FALSE(writerReleased) << "the FIFO was opened";
    ASSERT_FALSE(result.timedOut) << "a special file blocked the run\n" << result.Describe();
    ASSERT_TRUE(result.exited) << "crashed\n" << result.Describe();

    EXPECT_EQ(ReadRegularFile(destination + "/tree/plain.txt"), "a plain file");
    int skipped = 0;
    for (const Special& special : specials) {
        SCOPED_TRACE(special.name);
        const std::string source = tree + "/sub/" + special.name;
        const std::string target = destination + "/tree/sub/" + special.name;
        const int reason = SkipReasonOf(result.err, source);
        if (reason > 0) {
            ++skipped;
            EXPECT_EQ(reason, 9) << result.err;  // it cannot be read as a regular file
            EXPECT_EQ(TypeOf(source), special.type) << "the skipped special file changed";
            EXPECT_FALSE(PathExists(target)) << "something took its destination name";
        } else {
            // A rename moves the node itself, untouched; nothing else may take it.
            EXPECT_EQ(way, Way::QuickMove) << "a special file was reported done\n" << result.err;
            EXPECT_EQ(TypeOf(target), special.type);
            EXPECT_FALSE(PathExists(source));
        }
    }
    EXPECT_EQ(result.exitCode, skipped > 0 ? 1 : 0) << result.Describe();
    // The two ways that copy would have to open and read these nodes, so each one must be skipped.
    // A rename may carry all of them over.
    if (way != Way::QuickMove) {
        EXPECT_EQ(skipped, static_cast<int>(specials.size()));
    }
    EXPECT_TRUE(TemporaryCopies(destination).empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, SpecialFiles,
                         ::testing::Values(Way::Copy, Way::QuickMove, Way::MoveByCopying),
                         [](const ::testing::TestParamInfo<Way>& info) {
                             return WayName(info.param);
                         });

// ---------------------------------------------------------------------------------------------
// Symbolic links.

enum class LinkKind { ToFile, ToFolder, Dangling, Loop };

struct LinkCase {
    std::string name;
    std::string target;  // "@outside" stands for the absolute path of a file outside the tree
    LinkKind kind;
};

const std::vector<LinkCase>& Links() {
    // Relative targets count from the folder of the link. Following up-loop would lead to the
    // parent of the tree and from there into the tree again without end, and to-root would take in
    // the whole file system. loop-a and loop-b point at each other and self at itself, so
    // following them fails.
    static const std::vector<LinkCase> links = {
        {"to-inside", "target.txt", LinkKind::ToFile},
        {"to-outside", "@outside", LinkKind::ToFile},
        {"to-folder", "sub", LinkKind::ToFolder},
        {"to-root", "/", LinkKind::ToFolder},
        {"dangling", "nowhere/at/all", LinkKind::Dangling},
        {"loop-a", "loop-b", LinkKind::Loop},
        {"loop-b", "loop-a", LinkKind::Loop},
        {"self", "self", LinkKind::Loop},
        {"up-loop", "..", LinkKind::ToFolder},
    };
    return links;
}

class SymbolicLinks : public ::testing::TestWithParam<Way> {
  protected:
    static void TearDownTestSuite() { ReportBadInputs(); }
};

TEST_P(SymbolicLinks, AreCopiedAsLinksAndNeverEntered) {
    const Way way = GetParam();
    Place place;
    const std::string tree = place.work / "tree";
    const std::string destination = place.Destination(way);
    const std::string outside = place.work / "outside.txt";
    MakeDirs(tree + "/sub");
    MakeDirs(destination);
    PutFile(outside, "outside the tree");
    PutFile(tree + "/target.txt", "inside the tree");
    PutFile(tree + "/sub/inner.txt", "in the real folder");
    for (const LinkCase& link : Links()) {
        const std::string target = link.target == "@outside" ? outside : link.target;
        // symlink stores its target as plain text without looking for it, so dangling links and
        // the first half of a loop can be made like the others.
        ASSERT_EQ(::symlink(target.c_str(), (tree + "/" + link.name).c_str()), 0);
    }
    g_badInputs += static_cast<int>(Links().size());

    ChildOptions options;
    options.arguments = WayArguments(way);
    options.arguments.insert(options.arguments.end(), {tree, destination});
    const ChildResult result = RunCli(options);
    ASSERT_FALSE(result.timedOut) << result.Describe();
    ASSERT_TRUE(result.exited) << "crashed\n" << result.Describe();

    EXPECT_EQ(ReadRegularFile(outside), "outside the tree") << "a link's target was harmed";
    EXPECT_EQ(ReadRegularFile(destination + "/tree/sub/inner.txt"), "in the real folder");
    // Every link is copied or moved as the link it is, whatever it points at: a link to a folder
    // is never entered.
    for (const LinkCase& link : Links()) {
        SCOPED_TRACE(link.name);
        const std::string source = tree + "/" + link.name;
        const std::string target = destination + "/tree/" + link.name;
        EXPECT_EQ(SkipReasonOf(result.err, source), 0) << result.err;
        EXPECT_EQ(TypeOf(target), S_IFLNK);
        char text[4096];
        // readlink adds no zero byte, so the text must be cut at n. A failure gives an empty
        // string, which matches no link in the list.
        const ssize_t n = ::readlink(target.c_str(), text, sizeof text);
        const std::string expected = link.target == "@outside" ? outside : link.target;
        EXPECT_EQ(n < 0 ? std::string() : std::string(text, static_cast<std::size_t>(n)), expected);
        EXPECT_EQ(PathExists(source), way == Way::Copy);
    }
    EXPECT_EQ(result.exitCode, 0) << result.Describe();
    EXPECT_TRUE(TemporaryCopies(destination).empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, SymbolicLinks,
                         ::testing::Values(Way::Copy, Way::QuickMove, Way::MoveByCopying),
                         [](const ::testing::TestParamInfo<Way>& info) {
                             return WayName(info.param);
                         });

// ---------------------------------------------------------------------------------------------
// A destination inside the source.

TEST(DestinationInsideSource, AFolderMoveIsRefusedAndACopyEnds) {
    TempDir work;
    const std::string tree = work / "tree";
    MakeDirs(tree + "/inner/deeper");
    PutFile(tree + "/a.txt", "a");
    PutFile(tree + "/inner/b.txt", "b");
    PutFile(tree + "/inner/deeper/c.txt", "c");
    const std::map<std::string, TreeEntry> before = ReadTree(tree);
    g_badInputs += 3;

    // A folder inside the tree, the tree itself and a path that doesn't exist yet: a check that
    // needs an existing destination would miss the last.
    for (const std::string& destination : {tree + "/inner", tree, tree + "/inner/deeper/new"}) {
        SCOPED_TRACE(destination);
        ChildOptions move;
        move.arguments = {"--yes", "--move", tree, destination};
        const ChildResult refused = RunCli(move);
        EXPECT_TRUE(refused.exited && refused.exitCode == 2) << refused.Describe();
        const std::map<std::string, TreeEntry> after = ReadTree(tree);
        // The count shows added entries, such as a new destination folder, and the loop shows
        // missing or changed ones; neither is enough alone. In the loop count comes before at,
        // because at throws for a missing name.
        EXPECT_EQ(after.size(), before.size()) << "the refused move changed the tree";
        for (const auto& [name, entry] : before) {
            EXPECT_TRUE(after.count(name) && after.at(name).content == entry.content) << name;
        }
    }

    // A copy into its own subfolder takes the files as they were listed, once. (The tree root is
    // made before the folders are listed, so its empty echo appears once more, as designed.)
    ChildOptions copy;
    copy.arguments = {"--yes", "--verbose", tree, tree + "/inner"};
    // Listed before the run, when the tree has just a.txt, b.txt and c.txt. Afterwards the listing
    // would include the copies below inner.
    const std::vector<Job> jobs = FolderJobs(tree, tree + "/inner", false);
    const ChildResult copied = RunCli(copy);
    const Tally tally = CheckRun(jobs, copied, RunEnd::Finished, {tree + "/inner/tree"}, false,
                                 "copy into its own subfolder");
    // Three is each file once. A run that listed folders while it filled them would come across
    // its own copies and go on copying them.
    EXPECT_EQ(tally.done, 3) << copied.Describe();
}

}  // namespace
}  // namespace sorvalen::test
