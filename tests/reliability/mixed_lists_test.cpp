// Seeded job lists that mix copies and moves between folders on two file systems (a temporary
// folder on disk and one under /dev/shm), run by `sorvalen-cli --yes --list FILE`, against a
// small model of the one-by-one semantics. The lists hold repeated names, destinations of one
// job that are sources of a later one, a file listed twice, links to files and dangling links,
// a sparse file, private (0600) and read-only (no write bit) files, existing destinations, and
// now and then --no-overwrite and --no-file-date.
//
// Three modes:
// - Plain runs: the end state (where each file is, its bytes, permission bits, link target and,
//   with file dates on, its modification time), every skip reason and the exit status are
//   exactly the model's.
// - Seeded I/O faults (libfiu and our fault points): the model is replayed with the run's own
//   skips. A skipped job changes nothing, except reason 14, which promises the copy beside the
//   kept source, and reason 11 from a flush that failed after the copy took its name (the copy
//   is there, but not known to be on the device); a job not named in the skip log is done. The disk
//   must then be exactly the replay, times aside (setting them may fail without failing the job).
//   This is the sharpest form of "nothing is lost": comparing contents alone is not enough, because
//   a skipped job changes what later jobs legitimately do (a skipped "copy a/x -> b/" followed by a
//   done "copy c/x -> a/" removes a/x's old bytes from the disk, as the user's list asks). The
//   replay also shows that no destination name holds a partial file or wider permissions than
//   its source had (the exact mode is compared), that links stay links, and that every job not
//   done is named in the skip log. Files lost counts values of the replay missing everywhere.
// - SIGKILL at a random moment: the disk must be the model after some prefix of the list, where
//   the source of a move across file systems may still be there (its deletion waits for the
//   group's flush) as long as no later job of the prefix touched that path. A second run of
//   the same list file must then end exactly as the model gives from the disk the kill left.
//   Re-running a list is not idempotent (a later job may have replaced the source of an
//   earlier one), so the second run is compared with the model from that state, never with
//   the first list's end.
//
// Thousands of seeds (per mode), one seed to reproduce a failure, lists without hard links:
//   SORVALEN_MIXED_SEEDS=3000 build/tests/test_reliability --gtest_filter='MixedLists.*'
//   SORVALEN_MIXED_SEED=1234 build/tests/test_reliability --gtest_filter='MixedLists.*'
//   SORVALEN_MIXED_HARD_LINKS=0 ...
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "engine/leftovers.h"
#include "engine/reasons.h"
#include "joblist/list_file.h"
#include "reliability_support.h"
#include "support/temp_dir.h"

namespace sorvalen::test {
namespace {

// What one path holds.
struct Entry {
    bool link = false;
    std::string content;       // a file's bytes, a link's target
    mode_t mode = 0;           // permission bits of a file (0 for a link)
    bool holes = false;        // less than half of a file's size is allocated: it is sparse
    std::uint64_t object = 0;  // which file it is: hard links share it (not compared)
    std::optional<std::pair<long long, long>> mtime;  // seconds, nanoseconds; none: unknown
    bool Same(const Entry& other) const {
        return link == other.link && content == other.content && mode == other.mode &&
               holes == other.holes;
    }
};
using State = std::map<std::string, Entry>;  // absolute path -> entry

struct MixedJob {
    std::string sourceFolder;       // ends with "/"
    std::string destinationFolder;  // ends with "/"
    std::string name;
    bool move = false;
    bool acrossFileSystems = false;
    std::string Source() const { return sourceFolder + name; }
    std::string Destination() const { return destinationFolder + name; }
};

struct MixedList {
    std::vector<std::string> folders;  // every folder a job touches
    std::vector<MixedJob> jobs;
    bool overwrite = true;
    bool fileDates = true;
    bool verify = false;  // --verify: every copy read back and compared
    State initial;
};

// What the model knows of one run: the files it wrote, and of hard links the first copy of a file
// with several names on each file system, which a later copy of the same file links to, as cp -a
// does.
struct HardLinks {
    std::uint64_t nextObject = 1ull << 62;  // identities for new copies, apart from the disk's
    // (source identity, destination under /dev/shm) -> (first copy's path, its identity)
    std::map<std::pair<std::uint64_t, bool>, std::pair<std::string, std::uint64_t>> firstCopies;
    // The files the run has put under a destination name: a later job never replaces one.
    std::set<std::uint64_t> written;
};

// The reason the one-by-one order skips the job with, or 0 when it is done.
int ModelReason(const State& state, const HardLinks& links, const MixedJob& job, bool overwrite) {
    if (job.sourceFolder == job.destinationFolder) return 1;
    const auto source = state.find(job.Source());
    if (source == state.end()) return 5;  // a dangling link is there: links are copied
    const auto destination = state.find(job.Destination());
    if (destination != state.end()) {
        // The destination is the source file itself, under another name (a hard link).
        if (!destination->second.link && destination->second.object == source->second.object) {
            return 1;
        }
        if (!overwrite) return 6;
        // What an earlier job of the run wrote is never replaced.
        if (links.written.count(destination->second.object) > 0) return 7;
        // A link is looked at itself, and a link's mode always has the write bits.
        if (!destination->second.link && (destination->second.mode & 0222) == 0) return 7;
    }
    return 0;
}

// The job done: the destination becomes the source (bytes, mode, link); a move removes it.
void ApplyJob(State& state, HardLinks& links, const MixedJob& job, bool removeSource,
              bool fileDates) {
    Entry copy = state.at(job.Source());
    const bool quickMove = job.move && !job.acrossFileSystems;
    // A quick move renames the file and keeps its time; a copy has it only with file dates.
    if (!fileDates && !quickMove) copy.mtime.reset();
    // A copied link is a new link of its own.
    if (!quickMove && copy.link) copy.object = links.nextObject++;
    if (!quickMove && !copy.link) {
        const std::uint64_t source = copy.object;
        const auto key = std::make_pair(source, job.destinationFolder.rfind("/dev/shm/", 0) == 0);
        const auto first = links.firstCopies.find(key);
        const auto there =
            first == links.firstCopies.end() ? state.end() : state.find(first->second.first);
        if (there != state.end() && first->second.first != job.Destination() &&
            there->second.object == first->second.second) {
            copy = there->second;  // a link to the first copy, still the one made
        } else {
            copy.object = links.nextObject++;
            int names = 0;
            for (const auto& [path, entry] : state) names += entry.object == source ? 1 : 0;
            if (names > 1 && first == links.firstCopies.end()) {
                links.firstCopies[key] = {job.Destination(), copy.object};
            }
        }
    }
    if (removeSource) state.erase(job.Source());
    links.written.insert(copy.object);
    state[job.Destination()] = copy;
}

// One line of what a path holds, for failure messages.
std::string Describe(const Entry& entry) {
    std::ostringstream text;
    if (entry.link) {
        text << "link to \"" << entry.content << "\"";
    } else {
        std::string head = entry.content.substr(0, entry.content.find('\n'));
        text << entry.content.size() << " bytes \"" << head.substr(0, 24) << "\", mode 0"
             << std::oct << entry.mode << std::dec << (entry.holes ? ", sparse" : "");
    }
    if (entry.mtime) text << ", mtime " << entry.mtime->first << "." << entry.mtime->second;
    return text.str();
}

// True for the hidden temporary copies the program writes before a rename, and for the partial
// copies of large files (with their records) that a cut-off run leaves for the next one.
bool IsTemporaryName(const std::string& name) {
    const std::string base = name.substr(name.rfind('/') + 1);
    if (IsPartialCopyName(base) || !PartialCopyOfRecord(base).empty()) return true;
    return name.rfind(".sorvalen-", 0) == 0 && name.size() > 5 &&
           name.compare(name.size() - 5, 5, ".part") == 0;
}

// What the folders hold now; temporary copies of ours are counted apart, anything else than a
// file or a link is a failure.
State ReadState(const std::vector<std::string>& folders, int* temporaries) {
    State state;
    for (const std::string& folder : folders) {
        for (const auto& [name, tree] : ReadTree(folder)) {
            if (IsTemporaryName(name)) {
                if (temporaries) ++*temporaries;
                continue;
            }
            const std::string path = folder + name;
            struct stat st;
            if (tree.kind == TreeEntry::Folder || tree.kind == TreeEntry::Other ||
                ::lstat(path.c_str(), &st) != 0) {
                ADD_FAILURE() << "neither a file nor a link: " << path;
                continue;
            }
            Entry entry;
            entry.link = tree.kind == TreeEntry::Link;
            entry.content = tree.content;
            entry.mode = entry.link ? 0 : (st.st_mode & 07777);
            // Only a file of many blocks tells holes by its allocation: a file smaller than a
            // block may show none allocated now and one later, as the file system writes it back.
            entry.holes = !entry.link && st.st_size >= 65536 && st.st_blocks * 512 < st.st_size / 2;
            entry.object = (static_cast<std::uint64_t>(st.st_dev) << 40) ^ st.st_ino;
            entry.mtime = std::make_pair(static_cast<long long>(st.st_mtim.tv_sec),
                                         static_cast<long>(st.st_mtim.tv_nsec));
            state[path] = entry;
        }
    }
    return state;
}

// The differences of actual from expected, one line each; times only where expected knows them.
std::vector<std::string> Differences(const State& expected, const State& actual, bool times) {
    std::vector<std::string> lines;
    std::set<std::string> paths;
    for (const auto& [path, entry] : expected) paths.insert(path);
    for (const auto& [path, entry] : actual) paths.insert(path);
    for (const std::string& path : paths) {
        const auto want = expected.find(path);
        const auto got = actual.find(path);
        if (want == expected.end()) {
            lines.push_back(path + ": unexpected " + Describe(got->second));
        } else if (got == actual.end()) {
            lines.push_back(path + ": missing " + Describe(want->second));
        } else if (!want->second.Same(got->second) ||
                   (times && want->second.mtime && want->second.mtime != got->second.mtime)) {
            lines.push_back(path + ": " + Describe(got->second) + " instead of " +
                            Describe(want->second));
        }
    }
    return lines;
}

// The files (value and kind) of expected that exist nowhere in actual.
int LostValues(const State& expected, const State& actual) {
    int lost = 0;
    for (const auto& [path, want] : expected) {
        bool found = false;
        for (const auto& [other, got] : actual) found = found || want.Same(got);
        lost += found ? 0 : 1;
    }
    return lost;
}

// The lines indented, one per line.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

// The skip lines of a run's standard error in order, as (source path, reason number; -1 for a
// reason text that is none of ours).
std::vector<std::pair<std::string, int>> SkipLines(const std::string& err) {
    static const std::string kStart = "Skipped file \"";
    static const std::string kMiddle = "\" - Reason: ";
    std::vector<std::pair<std::string, int>> lines;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(kStart, 0) != 0) continue;
        const std::size_t middle = line.rfind(kMiddle);
        if (middle == std::string::npos) continue;
        const std::string reasonText = line.substr(middle + kMiddle.size());
        int reason = -1;
        // The failed call may follow the reason in parentheses.
        for (int number = 1; number <= kSkipReasonCount; ++number) {
            const std::string text = ReasonEnglish(static_cast<SkipReason>(number));
            if (reasonText == text || reasonText.rfind(text + " (", 0) == 0) reason = number;
        }
        lines.emplace_back(line.substr(kStart.size(), middle - kStart.size()), reason);
    }
    return lines;
}

using SkipLog = std::vector<std::pair<std::string, int>>;

// The skip lines a run must print for these per-job reasons (0: done), in list order.
SkipLog LinesOf(const std::vector<MixedJob>& jobs, const std::vector<int>& reasons) {
    SkipLog lines;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (reasons[i] != 0) lines.emplace_back(jobs[i].Source(), reasons[i]);
    }
    return lines;
}

// Every way to give a run's skip lines to the jobs (per job: the reason, 0 when not named). A
// line names only a path, and a path can be the source of several jobs; the lines of one path
// come in list order (a move's late reason 14 is printed before a later job touches the path).
// Lines that name no job leave no way at all. Capped, since a list has few repeated sources.
std::vector<std::vector<int>> Attributions(const std::vector<MixedJob>& jobs,
                                           const SkipLog& lines) {
    std::map<std::string, std::vector<int>> linesOf;  // path -> reasons in order
    for (const auto& [path, reason] : lines) linesOf[path].push_back(reason);
    std::vector<std::vector<int>> ways(1, std::vector<int>(jobs.size(), 0));
    for (const auto& [path, reasons] : linesOf) {
        std::vector<std::size_t> candidates;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            if (jobs[i].Source() == path) candidates.push_back(i);
        }
        if (candidates.size() < reasons.size()) return {};
        // Every choice of reasons.size() of the candidates, in order.
        std::vector<std::vector<int>> next;
        std::vector<bool> pick(candidates.size(), false);
        std::fill(pick.begin(), pick.begin() + static_cast<long>(reasons.size()), true);
        do {
            for (const std::vector<int>& way : ways) {
                std::vector<int> extended = way;
                std::size_t line = 0;
                for (std::size_t c = 0; c < candidates.size(); ++c) {
                    if (pick[c]) extended[candidates[c]] = reasons[line++];
                }
                if (next.size() < 512) next.push_back(std::move(extended));
            }
        } while (std::prev_permutation(pick.begin(), pick.end()));
        ways = std::move(next);
    }
    return ways;
}

// "job N copy SOURCE -> FOLDER" for failure messages.
std::string JobText(const MixedList& list, std::size_t index) {
    const MixedJob& job = list.jobs[index];
    return "job " + std::to_string(index + 1) + " " + (job.move ? "move " : "copy ") +
           job.Source() + " -> " + job.destinationFolder;
}

// Sets both times of a file or of a link itself.
void SetTimes(const std::string& path, long long seconds, long nanoseconds) {
    const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                               {static_cast<time_t>(seconds), nanoseconds}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A file with holes: data at the start and in the middle, the rest never written.
std::string PutSparseFile(const std::string& path, const std::string& label, std::size_t size) {
    std::string content(size, '\0');
    const std::string head = label + PatternContent(3000, 7);
    const std::string middle = PatternContent(5000, 8);
    content.replace(0, head.size(), head);
    content.replace(size / 2, middle.size(), middle);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << path;
    if (fd < 0) return content;
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    EXPECT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    EXPECT_EQ(::pwrite(fd, middle.data(), middle.size(), static_cast<off_t>(size / 2)),
              static_cast<ssize_t>(middle.size()));
    ::close(fd);
    return content;
}

// True when the lists hold hard links (the default); SORVALEN_MIXED_HARD_LINKS=0 leaves them out.
bool HardLinksInLists() {
    const char* text = std::getenv("SORVALEN_MIXED_HARD_LINKS");
    return !(text && std::string(text) == "0");
}

const mode_t kModes[] = {0644, 0600, 0755, 0640, 0444, 0400, 0604, 0700};
const char* const kNames[] = {"a", "b", "c.txt", "d d"};

// Builds a seeded list and the files it starts from: three folders on disk (disk/), two under
// /dev/shm (shm/), and link targets outside every job folder. bigFiles: a few files of some
// megabytes, so that a run lasts long enough to be killed in the middle.
MixedList BuildList(unsigned seed, const std::string& disk, const std::string& shm, bool bigFiles) {
    std::mt19937 random(seed);
    auto chance = [&random](int percent) { return static_cast<int>(random() % 100) < percent; };
    MixedList list;
    list.folders = {disk + "d1/", disk + "d2/", disk + "d3/", shm + "s1/", shm + "s2/"};
    for (const std::string& folder : list.folders) MakeDirs(folder);
    MakeDirs(disk + "targets");
    PutFile(disk + "targets/t1", "a link's target");
    const std::string linkTargets[] = {disk + "targets/t1", "../targets/t1",
                                       disk + "targets/missing", "missing-" + std::to_string(seed)};

    bool sparseMade = false;
    int item = 0;
    for (const std::string& folder : list.folders) {
        for (const char* name : kNames) {
            if (!chance(55)) continue;
            const std::string path = folder + name;
            const std::string label =
                "seed " + std::to_string(seed) + " item " + std::to_string(++item) + "\n";
            Entry entry;
            const int kind = static_cast<int>(random() % 100);
            if (kind < 18) {
                entry.link = true;
                entry.content = linkTargets[random() % 4];
                EXPECT_EQ(::symlink(entry.content.c_str(), path.c_str()), 0) << path;
            } else if (kind < 24 && !sparseMade) {
                sparseMade = true;
                entry.mode = 0644;
                entry.content = PutSparseFile(path, label, (1u << 20) + random() % 4096);
                entry.holes = true;
            } else {
                std::size_t size = random() % 3 == 0 ? random() % 200 : random() % 70000;
                if (bigFiles && chance(30)) size = (1u << 20) + random() % (2u << 20);
                entry.mode = kModes[random() % 8];
                entry.content = label + PatternContent(size, seed + item);
                PutFile(path, entry.content, entry.mode);
            }
            const long long seconds = 1400000000LL + random() % 200000000;
            const long nanoseconds = static_cast<long>(random() % 1000000000);
            SetTimes(path, seconds, nanoseconds);
            entry.mtime = std::make_pair(seconds, nanoseconds);
            list.initial[path] = entry;
        }
    }
    // Now and then a second name of a file on the same file system (a hard link).
    for (int extra = 0; extra < 2 && HardLinksInLists() && chance(35); ++extra) {
        auto file = list.initial.begin();
        std::advance(file,
                     static_cast<long>(random() % std::max<std::size_t>(1, list.initial.size())));
        if (file == list.initial.end() || file->second.link) continue;
        const bool fileOnShm = file->first.rfind(shm, 0) == 0;
        const std::string& folder = list.folders[random() % 5];
        const std::string name = folder + kNames[random() % 4];
        if ((folder.rfind(shm, 0) == 0) != fileOnShm || list.initial.count(name)) continue;
        EXPECT_EQ(::link(file->first.c_str(), name.c_str()), 0) << name;
        list.initial[name] = file->second;
    }
    // The start as the disk holds it, with each file's identity.
    list.initial = ReadState(list.folders, nullptr);

    const std::size_t count = 6 + random() % 10;
    auto onShm = [&shm](const std::string& folder) { return folder.rfind(shm, 0) == 0; };
    for (std::size_t i = 0; i < count; ++i) {
        MixedJob job;
        if (i > 0 && chance(20)) {
            job = list.jobs[random() % i];  // the same file listed twice
        } else {
            job.name = kNames[random() % 4];
            job.sourceFolder = list.folders[random() % 5];
            if (!list.initial.empty() && chance(75)) {
                // Mostly a file that is there at the start.
                auto start = list.initial.begin();
                std::advance(start, static_cast<long>(random() % list.initial.size()));
                job.sourceFolder = start->first.substr(0, start->first.rfind('/') + 1);
                job.name = start->first.substr(start->first.rfind('/') + 1);
            }
            if (i > 0 && chance(30)) {
                // The destination of an earlier job is the source of this one.
                const MixedJob& earlier = list.jobs[random() % i];
                job.name = earlier.name;
                job.sourceFolder = earlier.destinationFolder;
            }
            do {
                job.destinationFolder = list.folders[random() % 5];
            } while (job.destinationFolder == job.sourceFolder && !chance(15));
            job.move = chance(50);
        }
        job.acrossFileSystems = onShm(job.sourceFolder) != onShm(job.destinationFolder);
        list.jobs.push_back(job);
    }
    list.overwrite = !chance(25);
    list.fileDates = !chance(20);
    // Drawn last, so the lists of the seeds stay what they were before.
    list.verify = chance(30);
    return list;
}

// Seconds one run of a list may take before it counts as hung (a list runs in well under one).
int RunDeadline() {
    return SanitizedBuild() ? 60 : 20;
}

// Writes the list file and gives the command line that runs it.
std::vector<std::string> WriteListFile(const MixedList& list, const std::string& file,
                                       const char* bufferSize, int jobs) {
    ListFileContents contents;
    for (const MixedJob& job : list.jobs) {
        contents.jobs.push_back(ListEntry{job.move ? ListOperation::Move : ListOperation::Copy,
                                          job.Source(), job.destinationFolder});
    }
    std::ofstream(file, std::ios::binary) << FormatListFile(contents);
    std::vector<std::string> arguments = {"--yes", "--buffer-size", bufferSize,          "--list",
                                          file,    "--jobs",        std::to_string(jobs)};
    if (!list.overwrite) arguments.push_back("--no-overwrite");
    if (!list.fileDates) arguments.push_back("--no-file-date");
    if (list.verify) arguments.push_back("--verify");
    return arguments;
}

struct Expectation {
    State state;               // the model's end state
    std::vector<int> reasons;  // per job: the skip reason, 0 when done
};

// The plain model from a start state.
Expectation RunModel(const MixedList& list, State state) {
    Expectation expected;
    HardLinks links;
    for (const MixedJob& job : list.jobs) {
        const int reason = ModelReason(state, links, job, list.overwrite);
        if (reason == 0) ApplyJob(state, links, job, job.move, list.fileDates);
        expected.reasons.push_back(reason);
    }
    expected.state = std::move(state);
    return expected;
}

struct Figures {
    int runs = 0;
    int lists = 0;
    int jobs = 0;
    int done = 0;
    int skipped = 0;
    int faults = 0;
    int runsWithFaults = 0;
    int kills = 0;
    int killsAfterTheEnd = 0;  // the run ended before its moment came
    int refused = 0;           // a fault before the run: refused with exit status 2
    int killsMidList = 0;      // kills whose disk showed some jobs done and some not
    int temporariesLeft = 0;
    int lost = 0;
    std::map<int, int> reasons;
    std::string Describe() const {
        std::ostringstream text;
        text << runs << " runs of " << lists << " lists (" << jobs << " jobs), done " << done
             << ", skipped " << skipped << " (reasons";
        for (const auto& [reason, number] : reasons) text << " " << reason << ":" << number;
        text << "), faults injected " << faults << " in " << runsWithFaults << " runs, kills "
             << kills << " (" << killsMidList << " in the middle of the list, " << killsAfterTheEnd
             << " came after the end), refused at the start " << refused
             << ", temporary copies left " << temporariesLeft << ", files lost " << lost;
        return text.str();
    }
};

// Checks a finished run against the expectation exactly: the end state, the skip lines (in
// list order when ordered) and the exit status; returns false on a difference.
bool CheckFinished(const MixedList& list, const Expectation& expected, const ChildResult& result,
                   bool ordered, bool times, bool temporariesAllowed, Figures& figures) {
    EXPECT_FALSE(result.timedOut) << "the run hung\n" << result.Describe();
    EXPECT_TRUE(result.exited) << "the run crashed\n" << result.Describe();
    SkipLog want = LinesOf(list.jobs, expected.reasons);
    SkipLog got = SkipLines(result.err);
    if (!ordered) {
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
    }
    if (got != want) {
        std::string text;
        for (const auto& [path, reason] : want)
            text += "  " + std::to_string(reason) + " " + path + "\n";
        ADD_FAILURE() << "the skip log differs from the model's, which is:\n" << text << result.err;
    }
    for (const int reason : expected.reasons) {
        ++figures.jobs;
        if (reason == 0) {
            ++figures.done;
        } else {
            ++figures.skipped;
            ++figures.reasons[reason];
        }
    }
    if (result.exited) {
        EXPECT_EQ(result.exitCode, got.empty() ? 0 : 1) << result.Describe();
    }
    int temporaries = 0;
    const State actual = ReadState(list.folders, &temporaries);
    const std::vector<std::string> differences = Differences(expected.state, actual, times);
    EXPECT_TRUE(differences.empty()) << "the end state differs from the model:\n"
                                     << Joined(differences) << result.err;
    figures.lost += LostValues(expected.state, actual);
    figures.temporariesLeft += temporaries;
    if (!temporariesAllowed) {
        EXPECT_EQ(temporaries, 0) << "temporary copies left behind";
    }
    ++figures.runs;
    return !::testing::Test::HasFailure();
}

// The options, the jobs and the start state, for failure messages.
std::string ListText(const MixedList& list) {
    std::string text = std::string("overwrite ") + (list.overwrite ? "on" : "off") +
                       ", file dates " + (list.fileDates ? "on" : "off") +
                       (list.verify ? ", verified" : "") + "\n";
    for (std::size_t i = 0; i < list.jobs.size(); ++i) text += "  " + JobText(list, i) + "\n";
    text += "start:\n";
    for (const auto& [path, entry] : list.initial)
        text += "  " + path + ": " + Describe(entry) + "\n";
    return text;
}

// Half the lists run one job at a time, half with several in flight, which must end the same.
int JobsFor(unsigned seed) {
    return (seed / 2) % 2 == 0 ? 1 : 4;
}

// Seeds per mode: SORVALEN_MIXED_SEED runs just that one, SORVALEN_MIXED_SEEDS that many.
std::vector<unsigned> Seeds(unsigned first, int inCi, int sanitized) {
    if (const char* one = std::getenv("SORVALEN_MIXED_SEED")) {
        return {static_cast<unsigned>(std::strtoul(one, nullptr, 10))};
    }
    int count = SanitizedBuild() ? sanitized : inCi;
    if (const char* text = std::getenv("SORVALEN_MIXED_SEEDS")) {
        if (std::atoi(text) > 0) count = std::atoi(text);
    }
    std::vector<unsigned> seeds;
    for (int i = 0; i < count; ++i) seeds.push_back(first + static_cast<unsigned>(i));
    return seeds;
}

class MixedLists : public ::testing::Test {
  protected:
    void SetUp() override {
        if (DeviceOf(shm_.Path()) == DeviceOf(work_.Path())) {
            GTEST_SKIP() << "/dev/shm is on the file system of the temporary folder: the lists "
                            "cannot cross two file systems";
        }
    }
    // A fresh pair of roots for one seed.
    void Fresh(unsigned seed) {
        RemoveTreeDeep(work_ / "run");
        RemoveTreeDeep(shm_ / "run");
        disk_ = work_ / "run/";
        shmRoot_ = shm_ / "run/";
        MakeDirs(disk_);
        MakeDirs(shmRoot_);
        listFile_ = work_ / ("list" + std::to_string(seed));
    }
    void Report(const char* mode, const Figures& figures) {
        std::cout << "[ mixed    ] " << mode << ": " << figures.Describe() << "\n";
        EXPECT_EQ(figures.lost, 0);
    }

    TempDir work_;
    TempDir shm_{"/dev/shm"};
    std::string disk_, shmRoot_, listFile_;
};

TEST_F(MixedLists, PlainRunsEndExactlyAsTheModel) {
    Figures figures;
    for (const unsigned seed : Seeds(1, 120, 40)) {
        Fresh(seed);
        const MixedList list = BuildList(seed, disk_, shmRoot_, false);
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + ListText(list));
        ChildOptions options;
        options.deadlineSeconds = RunDeadline();
        options.arguments = WriteListFile(list, listFile_, seed % 2 ? "4k" : "64k", JobsFor(seed));
        const ChildResult result = RunCli(options);
        ++figures.lists;
        const Expectation expected = RunModel(list, list.initial);
        if (!CheckFinished(list, expected, result, true, true, false, figures)) {
            break;
        }
    }
    Report("plain", figures);
    if (figures.lists >= 100) {
        EXPECT_GT(figures.done, 0);
        for (const int reason : {1, 5, 6, 7}) {
            EXPECT_GT(figures.reasons[reason], 0) << "reason " << reason;
        }
    }
}

// The model with the run's own skips: a job with a reason is left undone (reason 14: the move's
// copy is complete, its source kept), a job without one is done. A job skipped with reason 11
// whose bit is set in inPlace has its copy in place all the same: the flush after its rename
// failed, so it is not known to be on the device (a move keeps its source). None when the reasons
// contradict the checks before any I/O, which decide alone.
std::optional<Expectation> Replay(const MixedList& list, const std::vector<int>& reasons,
                                  unsigned inPlace = 0) {
    Expectation replay;
    State state = list.initial;
    HardLinks links;
    int writeErrors = 0;
    for (std::size_t i = 0; i < list.jobs.size(); ++i) {
        const MixedJob& job = list.jobs[i];
        const int reason = ModelReason(state, links, job, list.overwrite);
        const int actual = reasons[i];
        // Reasons 6 and 7 also come from a failed rename onto the destination name (EEXIST, or
        // any error when a file is replaced); 1 and 5 only from the checks. Reasons 3 and 4 also
        // come from a folder that could not be opened, which the checks meet before the later
        // ones.
        const bool checkReason = actual == 1 || actual == 5;
        const bool folderFault = (actual == 3 || actual == 4) && reason > actual;
        if (reason != actual && (reason != 0 || checkReason) && !folderFault) {
            return std::nullopt;
        }
        if (actual == 14 && !job.move) return std::nullopt;
        replay.reasons.push_back(actual);
        if (actual == 0) ApplyJob(state, links, job, job.move, list.fileDates);
        if (actual == 14) ApplyJob(state, links, job, false, list.fileDates);
        if (actual == 11 && reason == 0 && ((inPlace >> writeErrors++) & 1u) != 0) {
            ApplyJob(state, links, job, false, list.fileDates);
        }
    }
    replay.state = std::move(state);
    return replay;
}

struct FaultMix {
    const char* name;
    std::vector<const char*> points;
};

const FaultMix kMixes[] = {
    {"read/write/copy_file_range", {"posix/io/rw/*"}},
    {"open/close", {"posix/io/oc/*"}},
    {"fsync/syncfs/rename/unlink",
     {"posix/io/sync/*", "posix/io/dir/rename", "posix/io/dir/renameat2", "posix/io/dir/linkat",
      "posix/io/dir/unlink"}},
    {"all of them",
     {"posix/io/rw/*", "posix/io/oc/*", "posix/io/sync/*", "posix/io/dir/rename",
      "posix/io/dir/renameat2", "posix/io/dir/linkat", "posix/io/dir/unlink"}},
};
const double kProbabilities[] = {0.01, 0.05, 0.2};

TEST_F(MixedLists, FaultRunsEndAsTheModelWithTheirOwnSkips) {
    FaultPreload preload;
    const std::string missing = preload.Prepare(work_.Path());
    if (!missing.empty()) GTEST_SKIP() << missing;
    Figures figures;
    std::map<std::string, int> fired;
    for (const unsigned seed : Seeds(100001, 120, 40)) {
        Fresh(seed);
        const MixedList list = BuildList(seed, disk_, shmRoot_, false);
        const FaultMix& mix = kMixes[seed % 4];
        const double probability = kProbabilities[(seed / 4) % 3];
        SCOPED_TRACE("seed " + std::to_string(seed) + ", faults " + mix.name +
                     ", p=" + std::to_string(probability) + "\n" + ListText(list));
        const std::string log = work_ / ("faults" + std::to_string(seed));
        ChildOptions options;
        options.deadlineSeconds = RunDeadline();
        options.arguments = WriteListFile(list, listFile_, seed % 2 ? "4k" : "64k", JobsFor(seed));
        options.environment =
            preload.Environment(mix.points, probability, seed, log, seed % 8 == 0);
        const ChildResult result = RunCli(options);
        ++figures.lists;
        const std::map<std::string, int> firedHere = ReadFaultLog(log);
        int count = 0;
        for (const auto& [point, number] : firedHere) {
            fired[point] += number;
            count += number;
        }
        figures.faults += count;
        figures.runsWithFaults += count > 0 ? 1 : 0;

        if (result.exited && result.exitCode == 2 && SkipLines(result.err).empty()) {
            // A fault before the run (reading the list file, the mount table): refused, with
            // a message, and nothing touched.
            ++figures.refused;
            ++figures.runs;
            EXPECT_NE(result.err.find("sorvalen-cli: "), std::string::npos) << result.Describe();
            const std::vector<std::string> differences =
                Differences(list.initial, ReadState(list.folders, nullptr), true);
            EXPECT_TRUE(differences.empty()) << "a refused run changed files:\n"
                                             << Joined(differences);
            if (HasFailure()) break;
            continue;
        }
        // The replay: the model, with the jobs the run skipped left undone, for each way the
        // skip lines can name the jobs; one way must give the disk exactly.
        const State actual = ReadState(list.folders, nullptr);
        std::optional<Expectation> replay;
        std::vector<std::string> closest = {"no way to give the skip lines to the jobs"};
        for (const std::vector<int>& reasons : Attributions(list.jobs, SkipLines(result.err))) {
            // Each write error may be a flush that failed after the copy took its name.
            const int writeErrors =
                static_cast<int>(std::count(reasons.begin(), reasons.end(), 11));
            const unsigned variants = 1u << std::min(writeErrors, 6);
            for (unsigned inPlace = 0; inPlace < variants && !replay; ++inPlace) {
                std::optional<Expectation> candidate = Replay(list, reasons, inPlace);
                if (!candidate) continue;
                std::vector<std::string> differences = Differences(candidate->state, actual, false);
                if (differences.empty()) {
                    replay = std::move(candidate);
                    break;
                }
                if (closest.size() > differences.size() || closest[0][0] == 'n') {
                    closest = std::move(differences);
                }
            }
            if (replay) break;
        }
        if (!replay) {
            ADD_FAILURE() << "no replay of the model with the run's skips gives the disk; the "
                             "closest differs:\n"
                          << Joined(closest) << result.err;
            replay = RunModel(list, list.initial);  // for the figures
        }
        const bool unlinkFailed = firedHere.count("posix/io/dir/unlink") > 0;
        if (!CheckFinished(list, *replay, result, false, false, unlinkFailed, figures)) {
            std::cerr << "faults fired in this run:";
            for (const auto& [point, number] : firedHere)
                std::cerr << " " << point << "=" << number;
            std::cerr << "\n";
            break;
        }
    }
    Report("faults", figures);
    std::cout << "[ mixed    ] faults injected:";
    for (const auto& [point, number] : fired) std::cout << " " << point << "=" << number;
    std::cout << "\n";
    if (figures.lists >= 100) {
        EXPECT_GT(figures.runsWithFaults, figures.lists / 2);
        EXPECT_GT(figures.reasons[11] + figures.reasons[10] + figures.reasons[8], 0);
    }
}

// The model after each prefix of the list, with the sources of moves across file systems whose
// deletion may still wait: done in the prefix, and no later job of the prefix touched the path.
struct Prefix {
    State state;
    HardLinks links;
    std::map<std::string, Entry> pending;  // source path -> what it held
};

// The model after one more job of the list, with the deletions that may still wait.
Prefix Extend(const Prefix& before, const MixedList& list, const MixedJob& job) {
    Prefix next = before;
    next.pending.erase(job.Source());
    next.pending.erase(job.Destination());
    if (ModelReason(next.state, next.links, job, list.overwrite) == 0) {
        const Entry moved = next.state.at(job.Source());
        ApplyJob(next.state, next.links, job, job.move, list.fileDates);
        if (job.move && job.acrossFileSystems) next.pending[job.Source()] = moved;
    }
    return next;
}

// The model after 0, 1, ... all jobs, with the deletions that may still wait.
std::vector<Prefix> Prefixes(const MixedList& list) {
    std::vector<Prefix> prefixes(1);
    prefixes[0].state = list.initial;
    for (const MixedJob& job : list.jobs) prefixes.push_back(Extend(prefixes.back(), list, job));
    return prefixes;
}

// The differences of the disk from a prefix, where a pending source still there is none.
std::vector<std::string> PrefixDifferences(const Prefix& prefix, const State& actual) {
    State allowed = prefix.state;
    for (const auto& [path, entry] : prefix.pending) {
        const auto there = actual.find(path);
        if (!allowed.count(path) && there != actual.end() && there->second.Same(entry)) {
            allowed[path] = entry;
        }
    }
    return Differences(allowed, actual, false);
}

// With several jobs in flight a kill may also find later jobs of the list done, each on names
// that no unfinished earlier job used: the disk is the model after prefix k and then some of the
// later jobs, in list order. Found greedily: a later job is taken when it brings the model
// closer to the disk. Returns the differences that remain.
std::vector<std::string> PrefixAndLaterDifferences(const MixedList& list, const Prefix& prefix,
                                                   std::size_t k, const State& actual) {
    Prefix model = prefix;
    std::vector<std::string> differences = PrefixDifferences(model, actual);
    for (std::size_t j = k; j < list.jobs.size() && !differences.empty(); ++j) {
        Prefix with = Extend(model, list, list.jobs[j]);
        std::vector<std::string> closer = PrefixDifferences(with, actual);
        if (closer.size() < differences.size()) {
            model = std::move(with);
            differences = std::move(closer);
        }
    }
    return differences;
}

TEST_F(MixedLists, KilledRunsShowAPrefixAndASecondRunCompletes) {
    Figures figures;
    int workLength = 20;
    for (const unsigned seed : Seeds(200001, 80, 30)) {
        Fresh(seed);
        const MixedList list = BuildList(seed, disk_, shmRoot_, true);
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + ListText(list));
        ChildOptions first;
        first.deadlineSeconds = RunDeadline();
        first.arguments = WriteListFile(list, listFile_, "4k", JobsFor(seed));
        std::mt19937 random(seed);
        // The moment: a seeded number of ticks (about a millisecond each) after the disk first
        // shows the run at work (a temporary copy, or a file count that changed), within the
        // length of the work seen in the runs that ended by themselves so far: from its first
        // sign to the last change the disk showed, so that the final flush and report, which
        // change nothing there, do not draw the moments past the jobs. The program's start
        // takes longer than many whole lists, so a clock from the start would mostly kill it
        // before the first job.
        int baseline = 0;
        for (const std::string& folder : list.folders) baseline += LookAt(folder).files;
        const int delay = static_cast<int>(random() % static_cast<unsigned>(workLength));
        int ticks = 0, workStarted = -1, lastChange = -1;
        FolderActivity seen;
        bool killed = false;
        first.onTick = [&](pid_t pid) {
            if (killed) return;
            ++ticks;
            FolderActivity now;
            for (const std::string& folder : list.folders) {
                const FolderActivity here = LookAt(folder, pid);
                now.files += here.files;
                now.temporaries += here.temporaries;
            }
            if (workStarted < 0) {
                if (now.temporaries == 0 && now.files == baseline) return;
                workStarted = ticks;
            }
            if (now.files != seen.files || now.temporaries != seen.temporaries) {
                lastChange = ticks;
                seen = now;
            }
            if (ticks - workStarted < delay) return;
            killed = true;
            ::kill(pid, SIGKILL);
        };
        const ChildResult result = RunCli(first);
        ++figures.lists;
        if (result.exited) {
            // It ended before its moment: a plain run, checked as one.
            ++figures.killsAfterTheEnd;
            if (workStarted >= 0) {
                workLength = std::max(4, (workLength + lastChange - workStarted + 1) / 2);
            }
            const Expectation expected = RunModel(list, list.initial);
            if (!CheckFinished(list, expected, result, true, true, false, figures)) {
                break;
            }
            continue;
        }
        ++figures.runs;
        ++figures.kills;
        workLength += 1;  // so the moments keep reaching the ends of the runs
        EXPECT_EQ(result.signal, SIGKILL) << result.Describe();
        EXPECT_FALSE(result.timedOut) << result.Describe();

        int temporaries = 0;
        const State afterKill = ReadState(list.folders, &temporaries);
        figures.temporariesLeft += temporaries;
        const std::vector<Prefix> prefixes = Prefixes(list);
        std::vector<std::string> closest;
        std::size_t closestPrefix = 0;
        bool explained = false;
        for (std::size_t k = 0; k < prefixes.size() && !explained; ++k) {
            std::vector<std::string> differences =
                JobsFor(seed) == 1 ? PrefixDifferences(prefixes[k], afterKill)
                                   : PrefixAndLaterDifferences(list, prefixes[k], k, afterKill);
            explained = differences.empty();
            if (k == 0 || differences.size() < closest.size()) {
                closest = std::move(differences);
                closestPrefix = k;
            }
        }
        // Some jobs done and some not: the disk is neither the start nor the end of the list.
        if (explained && !PrefixDifferences(prefixes.front(), afterKill).empty() &&
            !PrefixDifferences(prefixes.back(), afterKill).empty()) {
            ++figures.killsMidList;
        }
        if (!explained) {
            figures.lost += LostValues(prefixes[closestPrefix].state, afterKill);
            ADD_FAILURE() << "the disk after the kill is the model after no prefix of the list; "
                             "closest after "
                          << closestPrefix << " jobs:\n"
                          << Joined(closest) << result.err;
            break;
        }

        // The same list file again, from what the kill left.
        ChildOptions second;
        second.deadlineSeconds = RunDeadline();
        second.arguments = first.arguments;
        const ChildResult finished = RunCli(second);
        State start = afterKill;
        const Expectation expected = RunModel(list, start);
        if (!CheckFinished(list, expected, finished, true, true, true, figures)) {
            break;
        }
    }
    Report("kills", figures);
    if (figures.lists >= 50) {
        EXPECT_GT(figures.kills, figures.lists / 3);
        EXPECT_GT(figures.killsMidList, figures.kills / 2);
    }
}

// Found by the mixed lists with hard links (seed 101): a move across file systems deletes its
// source after the group's flush only while the source's identity (ctime included) is unchanged.
// A later job that replaces another name of the same file changes the file's link count and
// ctime; the group must be finished before that job, or the move would keep its source.
TEST(MixedListsHardLinks, AMoveIsDoneWhenAnotherNameOfItsSourceIsReplacedLater) {
    TempDir work;
    TempDir shm("/dev/shm");
    if (DeviceOf(shm.Path()) == DeviceOf(work.Path())) {
        GTEST_SKIP() << "/dev/shm is on the file system of the temporary folder";
    }
    MakeDirs(work / "d");
    MakeDirs(shm / "s");
    MakeDirs(shm / "x");
    PutFile(work / "d/a", "the moved file");
    ASSERT_EQ(::link((work / "d/a").c_str(), (work / "d/b").c_str()), 0);
    PutFile(shm / "x/b", "replaces the second name");
    ListFileContents contents;
    contents.jobs.push_back(ListEntry{ListOperation::Move, work / "d/a", shm / "s/"});
    contents.jobs.push_back(ListEntry{ListOperation::Copy, shm / "x/b", work / "d/"});
    std::ofstream(work / "list", std::ios::binary) << FormatListFile(contents);
    ChildOptions options;
    options.arguments = {"--yes", "--list", work / "list"};
    const ChildResult result = RunCli(options);

    EXPECT_TRUE(result.exited && result.exitCode == 0) << result.Describe();
    EXPECT_EQ(SkipLineCount(result.err), 0) << result.err;
    EXPECT_EQ(ReadRegularFile(shm / "s/a"), "the moved file");
    EXPECT_FALSE(PathExists(work / "d/a")) << "the moved file's source is still there";
    EXPECT_EQ(ReadRegularFile(work / "d/b"), "replaces the second name");
}

}  // namespace
}  // namespace sorvalen::test
