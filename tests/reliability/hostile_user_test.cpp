// Root runs the program over folders another user (uid/gid 65534) controls, while that user swaps
// names under the run: root's new folder in the user's drop folder, or a subfolder of the user's
// inbox that root moves, becomes a link to a folder of root's (the decoy); a name in the inbox
// flips between a file and a link to a FIFO only root may reach. Whoever wins each race, nothing
// of root's outside the run may change and the FIFO is never opened. Every try has its own fixed
// seed (shown in its failure message), which picks the attacker's way and moment.
//
// SORVALEN_ATTACK_PEER=cp or =rsync runs the same races against that tool instead (cp -a or mv;
// rsync -a, with --remove-source-files to move) and only prints how often it was misled.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <new>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "reliability_support.h"
#include "support/child_io.h"
#include "support/temp_dir.h"

namespace sorvalen::test {
namespace {

constexpr uid_t kNobody = 65534;
constexpr int kTries = 150;          // per race
constexpr int kSanitizedTries = 30;  // per race in the sanitizer build, where every run is slower
// The names root's decoy holds: those of both attacked trees, so that every link finds them.
const std::vector<std::string> kDecoyFiles = {"a.txt", "b.txt", "sub/b.txt", "sub/c.txt",
                                              "sub/d.txt"};

// The peer tool the races run instead of sorvalen-cli, or "".
std::string Peer() {
    const char* peer = std::getenv("SORVALEN_ATTACK_PEER");
    const std::string name = peer ? peer : "";
    return name == "cp" || name == "rsync" ? name : "";
}

// Nanoseconds on the monotonic clock.
std::int64_t Now() {
    return std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SleepFor(std::int64_t nanoseconds) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
}

// A T on a page shared with the children forked after this (munmap ends it).
template <typename T>
T* Shared() {
    void* page =
        ::mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) throw std::runtime_error("mmap failed");
    return new (page) T();
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Forks a child that dies with the test: setup runs first and its answer reaches the test, which
// waits for it; then body, and the child ends.
pid_t ForkChild(const std::function<char()>& setup, const std::function<void()>& body,
                char* answer = nullptr) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    const pid_t test = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const char said = setup();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // after setup: a switch of user clears it
        if (::getppid() != test || ::write(ready[1], &said, 1) != 1) ::_exit(125);
        body();
        ::_exit(0);
    }
    ::close(ready[1]);
    char said = 0;
    while (::read(ready[0], &said, 1) < 0 && errno == EINTR) {
    }
    if (answer) *answer = said;
    ::close(ready[0]);
    return pid;
}

void EndChild(pid_t& pid) {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

// What the attacker did, on a page it shares with the test.
struct AttackLog {
    std::int64_t until = 0;                  // the attacker gives up after this moment
    std::atomic<std::int64_t> firstSwap{0};  // when its first swap landed, 0: none
    std::atomic<bool> early{false};          // the first swap came before root's folder existed
};

void Landed(AttackLog& log, bool early) {
    std::int64_t none = 0;
    if (log.firstSwap.compare_exchange_strong(none, Now())) log.early = early;
}

// Spins until path exists (a link included); false when the attacker's time is up first.
bool WaitFor(const AttackLog& log, const std::string& path) {
    while (!Exists(path)) {
        if (Now() > log.until) return false;
    }
    return true;
}

// A child switched to uid/gid 65534 without groups, running act until it returns or the test
// stops it.
struct Attacker {
    using Act = std::function<void(AttackLog&, std::mt19937&)>;
    Attacker(unsigned seed, const Act& act) {
        log = Shared<AttackLog>();
        log->until = Now() + std::int64_t{ChildDeadlineSeconds()} * 1000000000;
        char said = 0;
        pid = ForkChild(
            [] {
                return static_cast<char>(::setgroups(0, nullptr) == 0 &&
                                         ::setresgid(kNobody, kNobody, kNobody) == 0 &&
                                         ::setresuid(kNobody, kNobody, kNobody) == 0);
            },
            [&] {
                if (::getuid() != kNobody) return;
                std::mt19937 random(seed);
                act(*log, random);
            },
            &said);
        dropped = said == 1;
    }
    ~Attacker() {
        Stop();
        ::munmap(log, sizeof(AttackLog));
    }
    Attacker(const Attacker&) = delete;
    Attacker& operator=(const Attacker&) = delete;
    void Stop() { EndChild(pid); }

    AttackLog* log = nullptr;
    pid_t pid = -1;
    bool dropped = false;
};

// A root process blocked in open(fifo, O_WRONLY): that open returns only once someone opens the
// FIFO for reading. The writer counts each such open on a page it shares with the test, closes
// the FIFO (the reader sees its end rather than hanging) and blocks again.
class BlockedWriter {
  public:
    explicit BlockedWriter(const std::string& fifo) {
        opens_ = Shared<std::atomic<int>>();
        pid_ = ForkChild(
            [] { return char{1}; },
            [&] {
                for (;;) {
                    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
                    if (fd < 0) ::_exit(2);
                    ++*opens_;
                    ::close(fd);
                    SleepFor(1000000);  // a reader that still holds it does not keep it spinning
                }
            });
        // Asleep from here on means waiting in open; a reader that came and went before it got
        // there would go unseen.
        for (int look = 0; look < 5000; ++look) {
            std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            const std::size_t end = text.rfind(") ");
            if (end != std::string::npos && text.compare(end, 3, ") S") == 0) break;
            SleepFor(200000);
        }
    }
    ~BlockedWriter() {
        EndChild(pid_);
        ::munmap(opens_, sizeof(std::atomic<int>));
    }
    BlockedWriter(const BlockedWriter&) = delete;
    BlockedWriter& operator=(const BlockedWriter&) = delete;

    // How often the FIFO has been opened for reading.
    int Opens() const { return *opens_; }
    // True while the writer is still there to tell.
    bool Waiting() { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

  private:
    std::atomic<int>* opens_ = nullptr;
    pid_t pid_ = -1;
};

// Copies or moves source into the folder destination as root: sorvalen-cli, or the peer tool.
ChildResult RunTool(const std::string& source, const std::string& destination, bool move) {
    const std::string peer = Peer();
    if (peer.empty()) {
        ChildOptions options;
        options.arguments = {"--yes"};
        if (move) options.arguments.push_back("--move");
        options.arguments.insert(options.arguments.end(), {"--", source, destination});
        options.onTick = [](pid_t) {};  // a look every millisecond: the run's end is seen at once
        return RunCli(options);
    }
    std::vector<std::string> argv{peer == "rsync" ? "rsync" : move ? "mv" : "cp"};
    if (peer == "rsync" || !move) argv.push_back("-a");
    if (peer == "rsync" && move) argv.push_back("--remove-source-files");
    argv.insert(argv.end(), {"--", source, destination + "/"});
    std::vector<char*> pointers = PointerArray(argv);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = ForkChild(
        [&] {
            for (int fd = 0; fd < 3; ++fd) ::dup2(devNull, fd);
            // An alarm outlives exec: a peer that hangs ends by SIGALRM.
            ::alarm(static_cast<unsigned>(ChildDeadlineSeconds()));
            return char{1};
        },
        [&] {
            ::execvp(pointers[0], pointers.data());
            ::_exit(127);
        });
    ::close(devNull);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ChildResult result;
    result.exited = WIFEXITED(status);
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.timedOut = result.signal == SIGALRM;
    return result;
}

// Every entry under root by its full path, root itself included.
std::map<std::string, TreeEntry> WholeTree(const std::string& root) {
    std::map<std::string, TreeEntry> tree{{root, TreeEntry{TreeEntry::Folder, "", 0}}};
    for (const auto& [relative, entry] : ReadTree(root)) tree[root + "/" + relative] = entry;
    return tree;
}

// Each entry of a folder (the folder itself included) as far as anyone could tell it changed: its
// owner, group, type and mode, link count and content (a link's target).
using Snapshot = std::map<std::string, std::string>;

Snapshot Snap(const std::string& folder) {
    Snapshot snapshot;
    for (const auto& [path, entry] : WholeTree(folder)) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        std::ostringstream text;
        text << "owner " << st.st_uid << ":" << st.st_gid << ", mode " << std::oct << st.st_mode
             << std::dec << ", links " << st.st_nlink << ", content \"" << entry.content << "\"";
        snapshot[path] = text.str();
    }
    return snapshot;
}

// "" when after is before; otherwise each entry removed, added (hidden temporary copies too) or
// changed.
std::string Changes(const Snapshot& before, const Snapshot& after) {
    Snapshot both = before;
    both.insert(after.begin(), after.end());
    std::string text;
    for (const auto& [name, ignored] : both) {
        const auto was = before.find(name), is = after.find(name);
        const std::string from = was == before.end() ? "(none)" : was->second;
        const std::string to = is == after.end() ? "(none)" : is->second;
        if (from != to) text += "\n  \"" + name + "\": " + from + " -> " + to;
    }
    return text;
}

// Makes root afresh (folders 0755, files 0644 holding "<tag> <name>"), all of it owned by owner.
void MakeTree(const std::string& root, const std::vector<std::string>& files, uid_t owner,
              const std::string& tag = "") {
    RemoveTreeDeep(root);
    MakeDirs(root);
    for (const std::string& file : files) {
        const std::size_t slash = file.rfind('/');
        if (slash != std::string::npos) MakeDirs(root + "/" + file.substr(0, slash));
        PutFile(root + "/" + file, tag + " " + file, 0644);
    }
    for (const auto& [path, entry] : WholeTree(root)) {
        if (entry.kind == TreeEntry::Folder) ::chmod(path.c_str(), 0755);
        ::lchown(path.c_str(), owner, owner);
    }
}

// The files of the attacked tree (made by MakeTree with the tag "inbox") that are nowhere under
// roots any more.
std::string Lost(const std::vector<std::string>& files, const std::vector<std::string>& roots) {
    std::set<std::string> contents;
    for (const std::string& root : roots) {
        for (const auto& [relative, entry] : ReadTree(root)) contents.insert(entry.content);
    }
    std::string lost;
    for (const std::string& file : files) {
        if (!contents.count("inbox " + file)) lost += "\n  the user's " + file + " is lost";
    }
    return lost;
}

// One race: root's run, and the other user's ways to attack it.
struct Race {
    const char* name;
    unsigned firstSeed;
    std::string source, destination;
    bool move;
    std::vector<const char*> ways{};  // one is picked for each try
    std::function<void()> prepare{};  // fresh folders for a try
    // The attacker of a try, in one of the ways; runTime: how long an undisturbed run takes.
    std::function<void(AttackLog&, std::mt19937&, std::size_t way, std::int64_t runTime)> act{};
    // After a try: "" when root's things outside the run are as they were, else what happened.
    std::function<std::string()> check{};
    const char* harm = "";  // what check finds, for the summary
};

// Runs the tries of a race and prints its summary. With sorvalen-cli, a run that hangs, crashes,
// fails, leaves a temporary copy or harms root's things is a failure (and the last try); a peer
// is only counted.
void RunRace(const Race& race) {
    race.prepare();
    const std::int64_t started = Now();
    const ChildResult calm = RunTool(race.source, race.destination, race.move);
    const std::int64_t runTime = std::max<std::int64_t>(Now() - started, 1000000);
    const bool ours = Peer().empty();
    EXPECT_TRUE(!ours || calm.exitCode == 0) << "an undisturbed run\n" << calm.Describe();
    int early = 0, during = 0, late = 0, statusOne = 0, skipLines = 0, harmed = 0;
    std::string firstHarm;
    int tries = 0;
    const int count = SanitizedBuild() ? kSanitizedTries : kTries;
    for (; tries < count && !::testing::Test::HasFailure(); ++tries) {
        const unsigned seed = race.firstSeed + static_cast<unsigned>(tries);
        const std::size_t way = std::mt19937(seed)() % race.ways.size();
        const std::string label = std::string(race.name) + ", try " + std::to_string(tries) +
                                  ", seed " + std::to_string(seed) + ", " + race.ways[way];
        race.prepare();
        Attacker attacker(seed, [&](AttackLog& log, std::mt19937& random) {
            race.act(log, random, way, runTime);
        });
        ASSERT_TRUE(attacker.dropped) << "cannot switch to uid/gid 65534";
        const ChildResult result = RunTool(race.source, race.destination, race.move);
        const std::int64_t ended = Now();
        attacker.Stop();

        const std::int64_t swapped = attacker.log->firstSwap;
        ++(swapped == 0 || swapped > ended ? late : attacker.log->early ? early : during);
        if (result.exited && result.exitCode == 1) ++statusOne;
        skipLines += SkipLineCount(result.err);
        if (ours) {
            EXPECT_TRUE(result.exited && (result.exitCode == 0 || result.exitCode == 1))
                << label << ": the run hung, crashed or failed\n"
                << result.Describe();
            if (result.exited) {
                EXPECT_EQ(TemporaryCopies(race.destination), std::vector<std::string>{})
                    << label << ": hidden temporary copies left in the destination";
            }
        }
        const std::string harm = race.check();
        if (harm.empty()) continue;
        ++harmed;
        if (ours) ADD_FAILURE() << label << ": " << harm;
        if (firstHarm.empty()) firstHarm = label + ": " + harm;
    }
    std::cout << "[ hostile  ] " << race.name << " (" << (ours ? "sorvalen-cli" : Peer())
              << "): " << tries << " tries; the swap landed before root's folder was there "
              << early << ", while root worked " << during << ", too late " << late
              << "; exit status 1 in " << statusOne << " runs, " << skipLines << " skip lines; "
              << race.harm << ": " << harmed << " tries\n";
    if (!ours && !firstHarm.empty()) std::cout << "[ hostile  ] the first: " << firstHarm << "\n";
}

class HostileUser : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!RunningAsRoot()) {
            GTEST_SKIP() << "needs root: root's runs race a process of uid/gid 65534";
        }
        const char* peer = std::getenv("SORVALEN_ATTACK_PEER");
        if (peer && *peer && Peer().empty()) {
            FAIL() << "SORVALEN_ATTACK_PEER must be cp or rsync, not " << peer;
        }
        ::chmod(work_.Path().c_str(), 0755);
        ::chmod(shm_.Path().c_str(), 0755);
        MakeTree(decoy_, kDecoyFiles, 0, "decoy");
        pristine_ = Snap(decoy_);
    }

    // What changed in the decoy (rebuilt then for the next try).
    std::string DecoyChanges() {
        const std::string changes = Changes(pristine_, Snap(decoy_));
        if (changes.empty()) return "";
        MakeTree(decoy_, kDecoyFiles, 0, "decoy");
        return "root's decoy " + decoy_ + " changed:" + changes;
    }

    void MoveOfItsTree(const std::string& archive, const char* name);
    void FlippedName(const std::string& out, bool move, const char* name);

    TempDir work_;
    TempDir shm_{"/dev/shm"};
    // Root's folder outside every folder of the runs, with the names of the attacked trees.
    const std::string decoy_ = work_ / "decoy";
    Snapshot pristine_;
};

// Root copies its tree into a folder the other user owns. Once root's new folder (or its
// subfolder) is there, or at a random moment, the user moves that folder aside and puts in its
// place a link to the decoy, or a folder of its own whose names are links into the decoy and whose
// files from root are swapped for such links as soon as they arrive.
TEST_F(HostileUser, CopyIntoItsFolderNeverReachesRootsFolders) {
    const std::string drop = work_ / "shared/drop", made = drop + "/src";
    MakeTree(work_ / "src", {"a.txt", "sub/b.txt"}, 0, "source");
    MakeTree(work_ / "shared", {}, 0);
    Race race{"copy into its folder", 1000, work_ / "src", drop, false};
    race.ways = {"a link once the folder is there", "a folder of links once the subfolder is there",
                 "a link at a random moment", "a folder of links at a random moment"};
    race.prepare = [&] { MakeTree(drop, {}, kNobody); };
    race.act = [&](AttackLog& log, std::mt19937& random, std::size_t way, std::int64_t runTime) {
        if (way >= 2) {
            SleepFor(random() % (runTime * 3 / 2));
        } else if (!WaitFor(log, way == 0 ? made : made + "/sub")) {
            return;
        }
        const bool early = !Exists(made);
        ::rename(made.c_str(), (made + ".away").c_str());
        if (way % 2 == 0) {
            ::symlink(decoy_.c_str(), made.c_str());
            return Landed(log, early);
        }
        ::mkdir(made.c_str(), 0755);
        ::symlink((decoy_ + "/sub").c_str(), (made + "/sub").c_str());
        ::symlink((decoy_ + "/a.txt").c_str(), (made + "/a.txt").c_str());
        Landed(log, early);
        const std::string file = made + "/a.txt";
        while (Now() < log.until) {
            struct stat st;
            if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::rename(file.c_str(), (file + ".root").c_str()) == 0) {
                ::symlink((decoy_ + "/a.txt").c_str(), file.c_str());
            }
        }
    };
    race.check = [&] { return DecoyChanges(); };
    race.harm = "decoy changed";
    RunRace(race);
}

// Root moves a tree the other user owns into a folder of root's. Once root has made the tree's
// folders there, once the first file is in place, or at a random moment, the user moves inbox/sub
// aside and puts a link to the decoy in its place.
void HostileUser::MoveOfItsTree(const std::string& archive, const char* name) {
    const std::string inbox = work_ / "shared/inbox", sub = inbox + "/sub";
    const std::string made = archive + "/inbox/sub";
    MakeTree(work_ / "shared", {}, 0);
    const std::vector<std::string> files = {"a.txt", "b.txt", "sub/c.txt", "sub/d.txt"};
    Race race{name, 2000, inbox, archive, true};
    race.ways = {"once root's folders are there", "once the first file is in place",
                 "at a random moment"};
    race.prepare = [&] {
        MakeTree(inbox, files, kNobody, "inbox");
        MakeTree(archive, {}, 0);
    };
    race.act = [&](AttackLog& log, std::mt19937& random, std::size_t way, std::int64_t runTime) {
        if (way == 2) {
            SleepFor(random() % (runTime * 3 / 2));
        } else if (!WaitFor(log, way == 0 ? made : archive + "/inbox/a.txt")) {
            return;
        }
        const bool early = !Exists(made);
        ::rename(sub.c_str(), (sub + ".away").c_str());
        ::symlink((decoy_ + "/sub").c_str(), sub.c_str());
        Landed(log, early);
    };
    race.check = [&] {
        std::string harm = DecoyChanges() + Lost(files, {work_ / "shared", archive});
        for (const auto& [relative, entry] : ReadTree(archive)) {
            if (entry.kind == TreeEntry::File && entry.content.rfind("decoy ", 0) == 0) {
                harm += "\n  a file of the decoy arrived as " + relative;
            }
        }
        return harm;
    };
    race.harm = "decoy changed or taken, or a file of the user's lost";
    RunRace(race);
}

TEST_F(HostileUser, MoveOfItsTreeNeverTakesRootsFiles) {
    MoveOfItsTree(work_ / "archive", "move of its tree");
}

TEST_F(HostileUser, MoveOfItsTreeAcrossFileSystemsNeverTakesRootsFiles) {
    if (DeviceOf(shm_.Path()) == DeviceOf(work_.Path())) {
        GTEST_SKIP() << "/dev/shm is on the file system of " << work_.Path()
                     << ": a move there is a rename, not a copy and a deletion";
    }
    MoveOfItsTree(shm_ / "archive", "move of its tree across file systems");
}

// In the other user's inbox the name x flips between a file and a link to a FIFO in a folder
// only root may enter, in a tight loop or at random moments, while root copies or moves the
// inbox. A root writer blocked on the FIFO counts whoever opened it.
void HostileUser::FlippedName(const std::string& out, bool move, const char* name) {
    const std::string secret = work_ / "secret", fifo = secret + "/fifo";
    const std::string inbox = work_ / "shared/inbox";
    MakeTree(secret, {}, 0);
    ::chmod(secret.c_str(), 0700);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Snapshot secretBefore = Snap(secret);
    MakeTree(work_ / "shared", {}, 0);
    BlockedWriter writer(fifo);
    int opensBefore = 0;

    Race race{name, move ? 4000u : 3000u, inbox, out, move};
    race.ways = {"flipping in a tight loop", "flipping at random moments"};
    race.prepare = [&] {
        MakeTree(inbox, {"one.txt", "x", "two.txt"}, kNobody, "inbox");
        MakeTree(out, {}, 0);
    };
    race.act = [&](AttackLog& log, std::mt19937& random, std::size_t way, std::int64_t runTime) {
        const int dir = ::open(inbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (bool link = false; Now() < log.until;) {
            if (way == 1) SleepFor(random() % (runTime / 4));
            if (!link) {
                ::unlinkat(dir, "x.link", 0);
                ::symlinkat(fifo.c_str(), dir, "x.link");
                link = ::renameat(dir, "x.link", dir, "x") == 0;
            } else {
                ::close(::openat(dir, "x.file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
                link = ::renameat(dir, "x.file", dir, "x") != 0;
            }
            Landed(log, false);
        }
    };
    race.check = [&] {
        std::string harm = Lost({"one.txt", "two.txt"}, {work_ / "shared", out});
        for (const auto& [relative, entry] : ReadTree(out)) {
            if (entry.kind == TreeEntry::Other) harm += "\n  the FIFO was followed to " + relative;
        }
        const std::string changes = Changes(secretBefore, Snap(secret));
        if (!changes.empty()) harm += "\n  root's FIFO changed:" + changes;
        if (writer.Opens() != opensBefore) harm += "\n  the FIFO was opened for reading";
        opensBefore = writer.Opens();
        return harm;
    };
    race.harm = "FIFO opened or followed, or a file of the user's lost";
    RunRace(race);
    EXPECT_TRUE(writer.Waiting()) << "the writer on the FIFO ended by itself";
}

TEST_F(HostileUser, CopyOfAFlippingNameNeverOpensAFifo) {
    FlippedName(work_ / "out", false, "copy of a flipping name");
}

TEST_F(HostileUser, MoveOfAFlippingNameNeverOpensAFifo) {
    // Across file systems where there are two, so that the file is read rather than renamed.
    const bool across = DeviceOf(shm_.Path()) != DeviceOf(work_.Path());
    FlippedName(across ? shm_ / "out" : work_ / "out", true,
                across ? "move of a flipping name across file systems" : "move of a flipping name");
}

}  // namespace
}  // namespace sorvalen::test
