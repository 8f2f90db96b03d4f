// What the reliability tests share: running sorvalen-cli as a child with a deadline, reading and
// building trees by descriptor (also deeper than PATH_MAX), and the invariants every run keeps.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sorvalen::test {

// The built command-line program.
std::string CliProgram();
// True in the AddressSanitizer/UndefinedBehaviorSanitizer build.
bool SanitizedBuild();
// Seconds a child may run before it counts as hung (longer in the sanitizer build).
int ChildDeadlineSeconds();

struct ChildOptions {
    std::vector<std::string> arguments;    // argv[1..] of sorvalen-cli
    std::vector<std::string> environment;  // extra "NAME=value", replacing inherited ones
    std::string workingFolder;             // "" keeps the test's own
    // When the test runs as root: the child runs as nobody (uid and gid 65534, no groups).
    bool asNobody = false;
    // A process whose user and mount namespaces the child joins first (0: none).
    pid_t namespaceHolder = 0;
    // Called about every millisecond while the child runs (to watch the disk and send signals).
    std::function<void(pid_t)> onTick;
    int deadlineSeconds = 0;  // 0: ChildDeadlineSeconds()
};

struct ChildResult {
    bool exited = false;  // ended by exit(); exitCode is valid
    int exitCode = -1;
    int signal = 0;         // the signal that ended it
    bool timedOut = false;  // killed by the runner at the deadline
    std::string out;
    std::string err;
    // Its /proc/PID/io as it ended ("rchar: ...", "wchar: ...", "write_bytes: ..."), "" when it
    // could not be read.
    std::string io;
    std::string Describe() const;
};

// One count of a ChildResult's io ("wchar", "write_bytes"), or -1 when it is not there.
std::int64_t IoCount(const std::string& io, const std::string& key);

// Runs sorvalen-cli with LANG=C and LC_ALL=C, standard input /dev/null, both outputs collected.
// Never waits past the deadline: the child is then killed and timedOut is set.
ChildResult RunCli(const ChildOptions& options);

// True when the test may act as root (mount, mknod, dropping to nobody).
bool RunningAsRoot();

// Waits for the child pid until limit has passed, then kills it; its exit status, or -1 when it
// was killed or ended by a signal.
int WaitForTool(pid_t pid, std::chrono::steady_clock::duration limit);

// The type of the file system mounted at mountPoint (no trailing "/"), the last mount there, as
// the mount table says; "" when nothing is mounted there.
std::string MountedType(const std::string& mountPoint);

// One entry of a tree read by descriptor. Symbolic links are not followed.
struct TreeEntry {
    enum Kind { File, Folder, Link, Other } kind = Other;
    std::string content;  // a file's bytes, a link's target
    mode_t mode = 0;
};
// Every entry under root (relative paths, "a/b"); a tree that cannot be opened gives none.
std::map<std::string, TreeEntry> ReadTree(const std::string& root);
// The bytes of a regular file (not through a link), or nothing.
std::optional<std::string> ReadRegularFile(const std::string& path);
// Creates or replaces a file with content.
void PutFile(const std::string& path, const std::string& content, mode_t mode = 0644);
// Removes a tree of any depth by descriptor, restoring permissions on the way; links are removed,
// never followed.
void RemoveTreeDeep(const std::string& path);
// The names ".sorvalen-*.part" under root at any depth, as paths relative to root.
std::vector<std::string> TemporaryCopies(const std::string& root);
// The partial copies of large files (and their record files) under root at any depth, as paths
// relative to root: what a cut-off run leaves for the next one to continue.
std::vector<std::string> PartialCopies(const std::string& root);

// A light look at a destination while a run works in it: names and sizes only, no contents.
struct FolderActivity {
    int files = 0;                    // regular files under their final names
    int temporaries = 0;              // temporary copies: hidden, or without a name
    std::int64_t temporaryBytes = 0;  // the largest temporary copy so far
};
// writer: the running sorvalen-cli whose copies without a name (O_TMPFILE) under root count too.
FolderActivity LookAt(const std::string& root, pid_t writer = -1);

// One job as the front end adds it, with what the disk held before the run.
struct Job {
    std::string source;
    std::string destination;
    bool move = false;
    std::string content;                        // the source before the run
    std::optional<std::string> oldDestination;  // a destination file that was there before
};
// The jobs "+ Folder" makes of the regular files under sourceFolder (destination
// destinationFolder/<name of sourceFolder>/...), with the current disk contents.
std::vector<Job> FolderJobs(const std::string& sourceFolder, const std::string& destinationFolder,
                            bool move);
// The job "+ File(s)" makes of one file.
Job FileJob(const std::string& sourceFile, const std::string& destinationFolder, bool move);

// The reason number (1..15) of the skip line for sourcePath in a run's standard error, or 0.
int SkipReasonOf(const std::string& err, const std::string& sourcePath);
// The number of skip lines in a run's standard error.
int SkipLineCount(const std::string& err);

struct Tally {
    int runs = 0;
    int done = 0;
    int skipped = 0;
    int unlisted = 0;  // never became jobs (the folder scan met a fault): left untouched
    int lost = 0;      // files whose content is gone: must stay 0
    int temporariesLeft = 0;
    // Partial copies (and their records) of jobs not done, for the next run to continue.
    int partialsLeft = 0;
    std::map<int, int> reasons;  // skip reason -> count
    void Add(const Tally& other);
    std::string Describe() const;
};

enum class RunEnd {
    Finished,  // the run ended by itself: exit status and skip log are checked
    Killed,    // the test killed it: only the files are checked
};

// Checks the invariants after one run and records a test failure for each one broken: a job
// reported done is identical to its source (as it was); a move's source is gone only when its
// destination is complete; a destination name holds the old file or the complete source, never
// anything else; every job not done has a skip line with a reason; the exit status tells whether
// jobs were skipped; the run neither hung nor crashed. destinationRoots are searched for
// temporary copies and for files no job explains. temporariesAllowed: hidden temporary copies
// may remain (after a kill, or when unlink itself was made to fail).
Tally CheckRun(const std::vector<Job>& jobs, const ChildResult& result, RunEnd end,
               const std::vector<std::string>& destinationRoots, bool temporariesAllowed,
               const std::string& label);

// libfiu's POSIX wrappers and our own fault points (copy_file_range, renameat2, syncfs, and a
// log of the faults that fired), preloaded into a child the way fiu-run does it.
class FaultPreload {
  public:
    // Finds libfiu and, in the sanitizer build, the runtime to preload ahead of it (a test
    // failure when it is missing), and writes the leak suppressions into supportFolder. Returns
    // why the fault tests must be skipped, or "" when they can run.
    std::string Prepare(const std::string& supportFolder);
    // The environment fiu-run -x -f "" -c "enable_random ..." gives its program: each point
    // fails with the probability, from a fixed seed; the faults that fired are logged in log.
    // checkLeaks: the leak check at exit costs a sanitized child several times its run, so many
    // seeded runs have it only now and then.
    std::vector<std::string> Environment(const std::vector<const char*>& points, double probability,
                                         unsigned seed, const std::string& log,
                                         bool checkLeaks = true) const;

  private:
    std::string fiu_;               // the folder of libfiu's preload libraries
    std::string sanitizerRuntime_;  // the sanitizer runtime this program runs with, or ""
    std::string suppressionFile_;   // the leak suppressions for sanitized children
};

// The fault log a child wrote: point name -> times it fired.
std::map<std::string, int> ReadFaultLog(const std::string& path);

}  // namespace sorvalen::test
