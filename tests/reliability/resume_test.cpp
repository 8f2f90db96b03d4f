// A large copy killed again and again by SIGKILL is continued by each next run: it writes at most
// what was left plus one part (the program's own write count in /proc/PID/io), and the result is
// the source's bytes. The moments come from what the disk shows, never from a clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>

#include "engine/leftovers.h"
#include "reliability_support.h"
#include "support/temp_dir.h"

namespace sorvalen::test {
namespace {

constexpr std::int64_t kPart = std::int64_t{64} << 20;
// What a run writes besides the copy's bytes: its record (a few kB per part written), and its
// lines.
constexpr std::int64_t kBesides = std::int64_t{1} << 20;

// The size of the partial copy of big.bin in folder, or -1 without one: one look, no more, since
// it is taken about every millisecond of a run.
std::int64_t PartialSize(const std::string& folder) {
    struct stat st;
    if (::stat((folder + "/" + PartialCopyName("big.bin")).c_str(), &st) != 0) return -1;
    return st.st_size;
}

// A run of the copy killed once its partial copy holds at least `at` bytes; false when it
// finished first. *left: the partial copy's size the kill left.
bool RunKilledAt(const std::vector<std::string>& arguments, const std::string& destination,
                 std::int64_t at, std::int64_t* left) {
    ChildOptions options;
    options.arguments = arguments;
    bool killed = false;
    options.onTick = [&](pid_t pid) {
        if (killed || PartialSize(destination) < at) return;
        ::kill(pid, SIGSTOP);
        int status = 0;
        if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return;
        killed = true;
        *left = PartialSize(destination);
        ::kill(pid, SIGKILL);
        ::kill(pid, SIGCONT);
    };
    const ChildResult result = RunCli(options);
    EXPECT_FALSE(result.timedOut) << result.Describe();
    if (killed) {
        EXPECT_EQ(result.signal, SIGKILL) << result.Describe();
    }
    return killed;
}

TEST(ResumedCopy, EachRunAfterAKillWritesOnlyTheRestAndOnePart) {
    const struct {
        const char* name;
        std::vector<double> kills;  // where each run is killed, as parts of the file
    } cases[] = {
        {"killed halfway", {0.5}},
        {"killed before the first part, then twice more", {0.2, 0.55, 0.85}},
    };
    const std::int64_t size = std::int64_t{200} << 20;
    TempDir work;
    const std::string source = work / "src/big.bin";
    const std::string destination = work / "out";
    MakeDirs(work / "src");
    PutFile(source, PatternContent(static_cast<std::size_t>(size), 3));
    const std::string content = *ReadRegularFile(source);
    int casesKilled = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTreeDeep(destination);
        MakeDirs(destination);
        // Small blocks: a run lasts long enough to be killed where the case says. And a device
        // of 128 MiB/s, slower than a part in the time between two records, so that each part
        // is recorded as it is finished (a faster one records at most four times a second).
        const std::vector<std::string> arguments = {"--yes", "--buffer-size", "1k",       "--limit",
                                                    "128M",  source,          destination};
        std::int64_t left = 0;
        int kills = 0;
        for (const double fraction : c.kills) {
            if (!RunKilledAt(arguments, destination, static_cast<std::int64_t>(fraction * size),
                             &left)) {
                break;
            }
            ++kills;
        }
        if (kills < static_cast<int>(c.kills.size())) {
            // A run finished before its moment came (a fast machine): the copy is complete, and
            // there is nothing left to continue.
            std::cout << "[ resumed  ] " << c.name << ": a run finished before its kill\n";
            EXPECT_TRUE(ReadRegularFile(destination + "/big.bin") == content);
            continue;
        }
        ++casesKilled;
        EXPECT_FALSE(PartialCopies(destination).empty()) << "a kill left no partial copy";

        ChildOptions last;
        last.arguments = arguments;
        const ChildResult finished = RunCli(last);
        EXPECT_TRUE(finished.exited && finished.exitCode == 0) << finished.Describe();
        // wchar: every byte the program handed to write(2), whatever the file system and its
        // cache do with it (write_bytes counts only pages newly dirtied, and none on tmpfs).
        const std::int64_t written = IoCount(finished.io, "wchar");
        ASSERT_GE(written, 0) << "no /proc/PID/io of the last run: " << finished.io;
        EXPECT_LE(written, size - left + kPart + kBesides)
            << "the partial copy held " << left << " bytes";
        if (left >= kPart) {
            EXPECT_NE(finished.out.find("Resuming at "), std::string::npos) << finished.Describe();
        }
        EXPECT_TRUE(ReadRegularFile(destination + "/big.bin") == content);
        EXPECT_TRUE(PartialCopies(destination).empty());
        EXPECT_TRUE(TemporaryCopies(destination).empty());
        std::cout << "[ resumed  ] " << c.name << ": " << kills << " kills, last run wrote "
                  << written << " of " << size << " bytes after " << left << " were left\n";
    }
    if (casesKilled == 0) GTEST_SKIP() << "every case had a run that finished before its kill";
}

}  // namespace
}  // namespace sorvalen::test
