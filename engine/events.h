// What a run tells its front end, in terms of jobs and of the run, and what it asks. The engine
// never knows whether a window, a console or a test listens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "engine/reasons.h"
#include "joblist/summary.h"
#include "platform/content_hash.h"

namespace sorvalen {

enum class RunOutcome {
    NothingToDo,  // the list was empty
    Declined,     // "No" to the confirmation
    Completed,    // every job done
    Skipped,      // the run ended with at least one skipped job
    Terminated,   // the application was closing; the run was cut off
    Stopped,      // the user stopped the run: it ended early, the rows not done stay
};

// The phases of a run after its confirmation, in the order they come.
enum class RunPhase {
    CreatingFolders,  // the destination folders of the list are made
    Copying,          // the jobs are carried out one after the other
    Verifying,        // within the copying: a copy is read back from its device and compared
    Flushing,         // a group of copies is put on the device: then they are done, moved sources
                      // deleted
    Completing,       // done rows leave the list, created folders get their final metadata
    DeletingFolders,  // the emptied source trees of folder moves are removed
    Reporting,        // the outcome is shown
};

// A job as it begins. The texts are the job's own, valid during the call: whoever keeps them
// copies them.
struct JobStart {
    std::size_t index = 0;  // its row in the list
    std::size_t count = 0;  // the rows of the run
    bool move = false;
    std::string_view fileName;
    std::string_view sourcePath;
    std::string_view destinationPath;
};

// Where the two bars stand; sent when a percentage changes.
struct RunProgress {
    std::int64_t jobBytes = 0;
    std::int64_t jobDoneBytes = 0;
    int jobPercent = 0;
    std::int64_t runBytes = 0;
    std::int64_t runDoneBytes = 0;
    int runPercent = 0;
};

// The figures behind the live speed and the remaining time; sent about once a second.
struct LiveFigures {
    std::int64_t runBytes = 0;
    std::int64_t runDoneBytes = 0;
    std::uint32_t elapsedMs = 0;  // since the run started
    // The remaining time, learnt from the files and bytes done so far; -1 while unknown.
    std::int64_t remainingMs = -1;
};

// A job given up, with why.
struct JobSkip {
    std::size_t index = 0;
    std::string sourcePath;
    SkipReason reason = SkipReason::Unexpected;
    SkipCause cause;  // the failed call and its errno, when one failed
};

// The content hash of a file this run copied, told when its job is done.
struct CopyHash {
    std::size_t index = 0;        // its row in the list
    std::string destinationPath;  // where the copy is
    Hash128 hash;                 // of the copy read back when verified, else of the source read
};

// Why a job left its destination as it was, as the user's rules asked.
enum class LeftAloneReason {
    NotNewer,  // "replace only older": the destination is as new as the source or newer
    AsChosen,  // the user chose Skip when asked
};

// A job done without a copy because the user's rules keep its destination.
struct LeftAloneJob {
    std::size_t index = 0;
    std::string sourcePath;
    LeftAloneReason reason = LeftAloneReason::NotNewer;
};

// A file copied under another name than its own, as its destination's file system refuses that.
struct FittedName {
    std::size_t index = 0;
    std::string sourcePath;
    std::string destinationPath;  // with the name it was given
};

// A large file's copy that continues where a run cut off left it.
struct ResumedJob {
    std::size_t index = 0;
    std::string sourcePath;
    std::int64_t resumedAt = 0;  // the bytes already on the device, not written again
};

// What the copies onto one destination file system could not keep, told once per run.
struct MetadataNotKept {
    std::string drive;        // the destination's mount point
    std::string typeName;     // "exFAT", "FAT32", ... ("" where not known)
    bool modes = false;       // permission bits
    bool owners = false;      // owner and group
    bool attributes = false;  // extended attributes and ACLs
    bool times = false;       // the source's last access and last write
};

// An existing destination file, shown beside its source when the run asks what to do with it.
struct ConflictQuestion {
    std::size_t index = 0;  // the job's row
    std::string sourcePath;
    std::string destinationPath;
    std::int64_t sourceSize = 0;
    std::int64_t destinationSize = 0;
    timespec sourceModified{};  // the last write of each
    timespec destinationModified{};
};

// The answers to an existing destination file.
enum class ConflictChoice {
    Replace,   // the copy replaces it
    Skip,      // the job is skipped (reason 6) and the file stays
    KeepBoth,  // the file stays and the copy takes the first free name "name (2).ext", (3), ...
};

struct ConflictAnswer {
    ConflictChoice choice = ConflictChoice::Skip;
    bool forRest = false;  // every later conflict of this run gets the same choice, unasked
};

// A job that failed, as the run asks what to do about it ("ask on errors").
struct SkipQuestion {
    std::size_t index = 0;  // the job's row
    std::string sourcePath;
    std::string destinationPath;
    SkipReason reason = SkipReason::Unexpected;
    SkipCause cause;
};

// The answers to a failed job.
enum class SkipChoice {
    Retry,            // the job is carried out again from its start
    Skip,             // the job is skipped and the run goes on
    SkipAllOfReason,  // skipped, and so is every later job of this run failing for that reason
};

// The end of the transfer: what the completion shows as the average speed.
struct TransferTotals {
    std::int64_t doneBytes = 0;
    std::uint32_t elapsedMs = 0;  // from the first job to the end of the last
    bool stopped = false;         // the user stopped the run before every job had its turn
};

// The observer of a run. Between RunStarted and RunFinished the calls may come from another
// thread than the one that owns the list; each call stands alone, so a front end may forward
// them to its own thread in order.
class RunEvents {
  public:
    virtual ~RunEvents() = default;
    // The run is confirmed and begins: jobCount rows, the bars at 0, no speed known yet.
    virtual void RunStarted(std::size_t jobCount) = 0;
    virtual void PhaseChanged(RunPhase phase) = 0;
    // The list was measured: at the start for the totals, and at the end for what remains.
    virtual void SummaryMeasured(const JobSummary& summary) = 0;
    virtual void JobStarted(const JobStart& job) = 0;
    virtual void ProgressChanged(const RunProgress& progress) = 0;
    virtual void LiveFiguresChanged(const LiveFigures& figures) = 0;
    virtual void JobSkipped(const JobSkip& skip) = 0;
    // The job's row is done: the front end that owns the list marks it.
    virtual void JobDone(std::size_t index) = 0;
    // Just before JobDone of a copied file, when the run hashes its copies (a checksum file).
    virtual void CopyHashed(const CopyHash& /*hash*/) {}
    // A job left its destination as the user's rules asked (before its JobDone).
    virtual void JobLeftAlone(const LeftAloneJob& job) = 0;
    // A copy was given a fitting name (before its JobDone); the front end says so in its log.
    virtual void CopiedUnderFittingName(const FittedName& fitted) = 0;
    // A job's copy continues a partial copy, as it begins writing.
    virtual void JobResumed(const ResumedJob& /*resumed*/) {}
    // After the last job: one call per destination file system that could not keep something.
    virtual void MetadataLost(const MetadataNotKept& lost) = 0;
    // Every job has had its turn; the bars stand at 100.
    virtual void TransferFinished(const TransferTotals& totals) = 0;
    // The run had no skipped job: the emptied move sources are gone, the report follows.
    virtual void AllJobsDone() = 0;
    // The last call of a run, also for a declined or cut-off one.
    virtual void RunFinished(RunOutcome outcome) = 0;
};

// What a run asks or tells the user and waits for. Called on the thread that owns the list
// (before the run starts and after its transfer), except ResolveConflict.
class RunPrompts {
  public:
    virtual ~RunPrompts() = default;
    // The list holds network paths, so each job tests for collisions.
    virtual void NetworkNotice(const std::string& message) = 0;
    // Before the confirmation: what the destinations cannot take (too little free space, names
    // or sizes their file systems refuse); the user decides at the confirmation.
    virtual void DestinationNotice(const std::string& message) = 0;
    // The Yes/No before a run; true for Yes.
    virtual bool ConfirmRun() = 0;
    // What to do with an existing destination file, in the Ask mode. Called during the transfer
    // on the thread that carries out the run; a front end that shows the question on another
    // thread blocks here until it is answered (Skip when it cannot be).
    virtual ConflictAnswer ResolveConflict(const ConflictQuestion& question) = 0;
    // A job failed and the run asks on errors: called on the thread that carries out the run,
    // which waits for the answer (Skip when it cannot be had), the jobs after it meanwhile
    // held where they are by the front end's pause.
    virtual SkipChoice ResolveSkip(const SkipQuestion& /*question*/) { return SkipChoice::Skip; }
    // The run ended with skipped jobs.
    virtual void SkippedWarning(const std::string& message) = 0;
    // The report of a run without skipped jobs.
    virtual void FinalReport(const std::string& report) = 0;
};

}  // namespace sorvalen
