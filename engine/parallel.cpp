// Several transfers at once. The run's thread keeps the list order for everything else: it
// prepares each job (checks, quick moves, links) in order, hands the transfer of a regular file
// to a worker, and releases the jobs in order, so that skip lines, done rows, bars, statistics
// and the report come out exactly as the one-by-one order gives them. A job waits while an
// earlier unreleased job names its source or destination, so every result is the one-by-one
// result too.
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "engine/checks.h"
#include "engine/commit.h"
#include "engine/device_groups.h"
#include "engine/flush.h"
#include "engine/jobs.h"
#include "engine/moves.h"
#include "engine/progress.h"
#include "engine/tree_moves.h"
#include "platform/thread_priority.h"
#include "toolkit/case_fold.h"

namespace sorvalen {

namespace {

// More would only add threads that wait for the disk; a handful keeps several small files in
// flight on any machine.
constexpr int kMaxAutomaticWorkers = 4;
// Within memory (tmpfs) the jobs compute rather than wait, up to where the run's own thread,
// which prepares and releases every job, is the limit: the linux tree took 0.94 s with four,
// 0.78 s with six and 0.80 s with eight.
constexpr int kMaxMemoryWorkers = 6;
// Verified copies wait on their device most of the time (see ChooseWorkers): the linux tree
// verified onto xfs took 5.1 s with eight, 4.3-4.7 s with sixteen, against 3.0 s unverified.
constexpr int kVerifyingWorkers = 16;
// A network file system spends each call waiting for a round trip, not on a core: more jobs
// than cores keep the line busy.
constexpr int kNetworkWorkers = 16;
// Descriptors left to the rest of the run (held folders, the copies, the program's own) when the
// window is bounded by the process's limit of open files.
constexpr std::size_t kReservedDescriptors = 128;
constexpr int kMaxWorkers = 64;
// Jobs prepared ahead of the oldest unreleased one, per worker: enough to keep the workers busy
// behind a large file and to reach into the next folders of a tree, whose names the workers can
// change while the current folder's are locked (see NextQueued); few enough to hold little.
constexpr std::size_t kWindowPerWorker = 32;
// How often the run's thread shows the progress of the oldest job while it waits for it.
constexpr auto kShowInterval = std::chrono::milliseconds(50);
// The folder part of every key where jobs are kept apart by their names alone.
constexpr const char* kAnyFolder = "*";

// The cores this process may run on (its affinity, as taskset sets it), not the machine's.
int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return static_cast<int>(std::thread::hardware_concurrency());
}

// The soft limit of open files; a large number where there is none.
std::size_t OpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::numeric_limits<std::size_t>::max() / 2;
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

// What the devices of a run take: the user's number, or else about the cores (at most a
// handful), more where the jobs wait rather than compute.
DeviceLimits DevicePace(RunState& run) {
    DeviceLimits pace;
    pace.asked = run.ctx.options.jobs;
    // The network's round trips cost more than a local disk's seeks.
    if (run.networkRun) {
        pace.several = kNetworkWorkers;
    } else if (run.ctx.options.verify) {
        // A verified copy waits for its device twice, for its writeback and for its read-back:
        // more jobs keep the device busy meanwhile, whatever the cores.
        pace.several = kVerifyingWorkers;
    } else {
        pace.several = std::clamp(UsableCores(), 1, kMaxAutomaticWorkers);
        pace.inMemory = std::clamp(UsableCores(), 1, kMaxMemoryWorkers);
    }
    return pace;
}

// The pairs of device groups (source, destination) the list's jobs go between, in the order
// they first come, each folder looked at once.
std::vector<std::pair<int, int>> GroupPairs(RunState& run, DeviceGroups& groups) {
    FileSystem& fs = run.ctx.fs;
    std::unordered_map<std::string, int> groupOfFolder;
    const auto groupOf = [&](const SharedFolder& folder, bool destination) {
        if (!folder) return -1;
        const auto [known, added] =
            groupOfFolder.try_emplace((destination ? ">" : "<") + folder->path, -1);
        if (!added) return known->second;
        // The device the folder was on when it was added; looked at where it was not yet.
        FileStat st;
        st.device = folder->id.device;
        if (folder->id.Known() || fs.Stat(folder->path, &st) == 0) {
            known->second = groups.GroupOf(st.device, folder->path, destination);
        }
        return known->second;
    };
    std::vector<std::pair<int, int>> pairs;
    const JobList& list = run.ctx.list;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const JobItem& item = list.Row(i);
        const int source = groupOf(item.SharedSourceFolder(), false);
        const int destination = groupOf(item.SharedDestinationFolder(), true);
        if (source < 0 || destination < 0) continue;
        const std::pair<int, int> pair{source, destination};
        if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(pair);
    }
    return pairs;
}

// A prepared job on its way through a worker.
struct Slot {
    JobItem item;
    JobState job;
    JobProgress progress;
    // The names this job works on, as keys that another name of the same place gives too.
    std::string keys[2];
    // Its destination folder, which the workers spread over.
    std::pair<std::uint64_t, std::uint64_t> destinationFolder;
    // The device groups it reads and writes (-1: none, or the same group twice) and how many
    // jobs at once each takes; limited when either takes fewer than there are workers.
    int groups[2] = {-1, -1};
    int groupJobs[2] = {0, 0};
    bool limited = false;
    bool finished = false;  // guarded by the pool's mutex
    // Its commit found the name taken: the run's thread settles it at its release. Written by
    // the worker before finished, read by the run's thread after it.
    bool nameTaken = false;
    bool verifyingShown = false;  // the run's thread has said the copy is being read back
    bool resumeShown = false;     // the run's thread has counted a continued partial copy
};

class ParallelRun {
  public:
    ParallelRun(RunState& run, int workers)
        : run_(run), workers_(workers), groups_(run.ctx.fs, run.ctx.drives, DevicePace(run)) {
        for (int i = 0; i < workers; ++i)
            buffers_.push_back(MakeCopyBuffer(run.transfer.bufferSize));
        try {
            for (int i = 0; i < workers; ++i) {
                threads_.emplace_back([this, i, &transfer = run.transfer] {
                    if (transfer.options.lowPriority) EnsureLowPriority();
                    Work(transfer, buffers_[static_cast<std::size_t>(i)].get());
                });
            }
        } catch (...) {
            Stop();
            throw;
        }
    }

    ~ParallelRun() { Stop(); }

    ParallelRun(const ParallelRun&) = delete;
    ParallelRun& operator=(const ParallelRun&) = delete;

    void RunAll() {
        // Not while a released job is settled: every earlier job is released by then, and the
        // job itself is still at the front.
        run_.finishEarlierJobs = [this] {
            if (!settling_) Drain();
        };
        run_.finishJobsOnName = [this](const std::string& name) { DrainName(name); };
        for (;; ++run_.nextRow) {
            if (run_.nextRow >= run_.knownRows && !TakeJoinedJobs(run_)) {
                // Rows added while the last jobs finish still join this run.
                Drain();
                if (!TakeJoinedJobs(run_)) break;
            }
            HoldWhilePaused(run_);
            if (run_.terminated || Terminating(run_)) {
                run_.terminated = true;
                break;
            }
            // A network folder joined: the jobs under way still hold keys of folder identities.
            if (run_.networkRun && !keysByName_) {
                Drain();
                keysByName_ = true;
            }
            Dispatch(run_.nextRow);
        }
        Drain();
        run_.finishEarlierJobs = nullptr;
        run_.finishJobsOnName = nullptr;
    }

  private:
    // Ends the workers after their current job; jobs that no worker took (the run ended early)
    // give their sources back.
    void Stop() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            for (Slot* slot : queue_) ReleaseJobFiles(run_, slot->job);
            queue_.clear();
        }
        workAvailable_.notify_all();
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
        // Copies left for a release that never came (the run ended by an exception).
        for (const auto& slot : open_) {
            if (slot->nameTaken) ReleaseJobFiles(run_, slot->job);
        }
    }

    // The worker's loop: the next prepared job's transfer, until the run ends. It uses the run's
    // transfer part alone, and of the pool what the mutex guards.
    void Work(TransferRun& transfer, char* buffer) {
        for (;;) {
            Slot* slot;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                auto next = NextQueued();
                while (next == queue_.end()) {
                    if (stopping_) return;
                    ++idle_;
                    workAvailable_.wait(lock);
                    --idle_;
                    next = NextQueued();
                }
                slot = *next;
                queue_.erase(next);
                ++activeIn_[slot->destinationFolder];
                for (const int group : slot->groups) {
                    if (group >= 0) ++activeInGroup_[group];
                }
            }
            JobState& job = slot->job;
            job.buffer = buffer;
            job.progress = &slot->progress;
            // A job that no worker had begun when the run was stopped is not begun at all.
            const StepResult result =
                Terminating(transfer)
                    ? StepResult::Terminated
                    : Guarded(transfer, job, [&] { return TransferJob(transfer, job); });
            job.progress = nullptr;
            job.buffer = nullptr;
            // A copy whose name was taken stays as it is for the run's thread to settle.
            slot->nameTaken = result == StepResult::NameTaken;
            if (!slot->nameTaken) {
                ReleaseJobFiles(transfer.fs, job);
                SettleOutcome(job, result);
            }
            bool awaited;
            bool freed;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                slot->finished = true;
                awaited = awaited_ == slot;
                const auto active = activeIn_.find(slot->destinationFolder);
                if (--active->second == 0) activeIn_.erase(active);
                for (const int group : slot->groups) {
                    if (group >= 0) --activeInGroup_[group];
                }
                // Its devices have room again: jobs waiting for them may go on other workers.
                freed = slot->limited && idle_ > 0 && !queue_.empty();
            }
            // Only the run's thread waits, and only ever for the oldest job.
            if (awaited) jobFinished_.notify_one();
            if (freed) workAvailable_.notify_all();
        }
    }

    // True when each device of the job has room for one more (under the mutex).
    bool DevicesHaveRoom(const Slot& slot) const {
        for (int i = 0; i < 2; ++i) {
            if (slot.groups[i] < 0) continue;
            const auto active = activeInGroup_.find(slot.groups[i]);
            if (active != activeInGroup_.end() && active->second >= slot.groupJobs[i]) return false;
        }
        return true;
    }

    // The queued job a free worker takes (under the mutex), among those whose devices have room
    // (the end where none has): the first of those whose destination folder the fewest workers
    // are in. A file system keeps a folder locked for each change to
    // its names (a create, a link, an unlink; on a network one for the round trips too), so
    // that workers in one folder wait for each other, and workers in the next folders of a tree
    // do not: the linux tree from tmpfs onto xfs took 4.29 s taking jobs in order, 2.75 s so.
    std::deque<Slot*>::iterator NextQueued() {
        int fewest = std::numeric_limits<int>::max();
        auto chosen = queue_.end();
        for (auto candidate = queue_.begin(); candidate != queue_.end() && fewest > 0;
             ++candidate) {
            if (!DevicesHaveRoom(**candidate)) continue;
            const auto active = activeIn_.find((*candidate)->destinationFolder);
            const int in = active == activeIn_.end() ? 0 : active->second;
            if (in < fewest) {
                fewest = in;
                chosen = candidate;
            }
        }
        return chosen;
    }

    // Each job of the window holds its source open and its two folders (held by it alone where
    // every job goes between folders of its own), each worker a copy too: the window stays
    // within the process's limit of open files.
    std::size_t Window() const {
        const auto workers = static_cast<std::size_t>(workers_);
        const std::size_t wanted = kWindowPerWorker * workers;
        const std::size_t room = descriptors_ > kReservedDescriptors + 4 * workers
                                     ? (descriptors_ - kReservedDescriptors - workers) / 3
                                     : workers;
        return std::max(workers, std::min(wanted, room));
    }

    // The identity of a held folder (device and inode), so that a folder reached through a link
    // or a bind mount is the same key; by text when it could not be held. A network folder's
    // identity cannot tell two mounts of one place apart: there every folder is one key, and
    // two jobs wait for each other whenever their names are alike (two names of one file in
    // one place end alike; a file with several names goes alone).
    std::string FolderKey(const FolderHandle& held, const std::string& folder) const {
        if (keysByName_) return kAnyFolder;
        if (!held) return "?" + folder;
        return std::to_string(held->Id().device) + ":" + std::to_string(held->Id().inode);
    }

    bool Busy(const Slot& slot) const {
        return busy_.count(slot.keys[0]) > 0 || busy_.count(slot.keys[1]) > 0;
    }

    void Dispatch(std::size_t index) {
        auto owned = std::make_unique<Slot>();
        Slot& slot = *owned;
        slot.item = run_.ctx.list.Row(index);
        JobState& job = slot.job;
        BeginJob(job, index, slot.item);
        if (TakeTreeMovedJob(run_, job)) return ReleaseInTurn(std::move(owned));
        OpenJobFolders(run_, job, slot.item);
        FindDevices(slot);
        // Letter case folded: on a file system that ignores it two spellings are one file.
        const std::string name = FoldCase(slot.item.FileName());
        slot.keys[0] = FolderKey(job.sourceFolder, slot.item.SourceFolder()) + "/" + name;
        slot.keys[1] = FolderKey(job.destinationFolder, slot.item.DestinationFolder()) + "/" + name;
        // An earlier job that works on the same name first finishes and is released, so this
        // job sees what it left, as one by one.
        while (Busy(slot) || open_.size() >= Window()) RetireOrWait();

        if (TouchesPendingFlush(run_, job)) {
            Drain();
            FlushPending(run_);
        }
        job.jobBytes = MeasureSource(run_, job, SourceOpen::ByTransfer);
        // A file with several names may be any other job's file under another name: it goes
        // alone, after everything before it (its lock would also stop a job on another name).
        bool alone = job.sourceLookResult == 0 && job.source.isRegular && job.source.links > 1;
        if (alone && !open_.empty()) {
            ReleaseJobFiles(run_, job);
            Drain();
            job = JobState{};
            BeginJob(job, index, slot.item);
            OpenJobFolders(run_, job, slot.item);
            job.jobBytes = MeasureSource(run_, job, SourceOpen::ByTransfer);
        }

        StepResult result = Guarded(run_, job, [&] {
            FindJobDrives(run_, job, slot.item);
            return PrepareJob(run_, job, slot.item);
        });
        // A copy kept beside an existing file works on its new name: a later job of that name
        // waits for it.
        if (job.keepBoth) {
            slot.keys[1] = FolderKey(job.destinationFolder, slot.item.DestinationFolder()) + "/" +
                           FoldCase(job.destinationName);
        }
        // Replacing a file with several names changes the other names' link count, which a
        // waiting move of one of them checks: it goes alone too. So does a copy kept beside an
        // existing file in a network run, where the run's thread reads the folder's names: a
        // numbered name taken meanwhile is booked there.
        alone = alone || job.destinationLinks > 1 || (job.keepBoth && run_.networkRun);
        if (result == StepResult::Continue && alone) result = TransferAlone(slot);
        busy_.insert(slot.keys[0]);
        busy_.insert(slot.keys[1]);
        if (job.destinationFolder) {
            slot.destinationFolder = {job.destinationFolder->Id().device,
                                      job.destinationFolder->Id().inode};
        }
        open_.push_back(std::move(owned));
        if (result == StepResult::Continue) {
            Enqueue(slot);
        } else {
            ReleaseJobFiles(run_, job);
            SettleOutcome(job, result);
            slot.finished = true;  // no worker has seen it
        }
        RetireFinished();
    }

    // A job that is already done (its tree went whole): released after the jobs before it, with
    // keys of its own.
    void ReleaseInTurn(std::unique_ptr<Slot> owned) {
        const std::string key = "tree:" + std::to_string(owned->job.index);
        owned->keys[0] = owned->keys[1] = key;
        while (open_.size() >= Window()) RetireOrWait();
        busy_.insert(key);
        busy_.insert(key);
        owned->finished = true;
        open_.push_back(std::move(owned));
        RetireFinished();
    }

    // The transfer of a job that goes alone, on the run's thread, after every job before it.
    StepResult TransferAlone(Slot& slot) {
        JobState& job = slot.job;
        Drain();
        // The oldest job now: its start goes out before its progress.
        AnnounceJob(run_, job, slot.item);
        RunThreadProgress shown(run_);
        job.buffer = run_.buffer.get();
        job.progress = &shown;
        const StepResult result =
            Guarded(run_, job, [&] { return TransferJob(run_.transfer, job); });
        job.progress = nullptr;
        job.buffer = nullptr;
        return FinishOnRunThread(run_, job, slot.item, result);
    }

    // The device groups of the job's two folders. Where the user gave the number of jobs, every
    // device takes that many: nothing to look at.
    void FindDevices(Slot& slot) {
        if (run_.ctx.options.jobs > 0) return;
        const JobState& job = slot.job;
        if (job.sourceFolder) {
            slot.groups[0] =
                groups_.GroupOf(job.sourceFolder->Id().device, slot.item.SourceFolder(), false);
        }
        if (job.destinationFolder) {
            slot.groups[1] = groups_.GroupOf(job.destinationFolder->Id().device,
                                             slot.item.DestinationFolder(), true);
        }
        if (slot.groups[1] == slot.groups[0]) slot.groups[1] = -1;
        for (int i = 0; i < 2; ++i) {
            if (slot.groups[i] < 0) continue;
            slot.groupJobs[i] = groups_.Jobs(slot.groups[i]);
            slot.limited = slot.limited || slot.groupJobs[i] < workers_;
        }
    }

    // Hands a prepared job to the workers.
    void Enqueue(Slot& slot) {
        bool wake;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(&slot);
            // A busy worker takes the next queued job as soon as it is done, without sleeping: a
            // sleeping one is woken only for the jobs that the busy ones leave. Quick jobs are
            // then not handed from thread to thread (a wake costs more than the copy of a small
            // file), while slow jobs still keep every worker busy.
            // A job whose devices the busy workers do not use goes at once: they may all be on
            // a slow device it does not touch.
            const int busy = workers_ - idle_;
            wake = idle_ > 0 && (queue_.size() > static_cast<std::size_t>(busy) ||
                                 (slot.limited && DevicesHaveRoom(slot)));
        }
        if (wake) workAvailable_.notify_one();
    }

    bool HeadFinished() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return open_.front()->finished;
    }

    // Releases the finished jobs at the front, in list order; true when any was released.
    bool RetireFinished() {
        bool any = false;
        while (!open_.empty() && HeadFinished()) {
            Release(*open_.front());
            open_.pop_front();
            any = true;
        }
        return any;
    }

    void Release(Slot& slot) {
        ShowProgress(slot);
        if (slot.nameTaken) {
            slot.nameTaken = false;
            settling_ = true;
            const StepResult result =
                FinishOnRunThread(run_, slot.job, slot.item, StepResult::NameTaken);
            settling_ = false;
            ReleaseJobFiles(run_, slot.job);
            SettleOutcome(slot.job, result);
        }
        ReleaseJob(run_, slot.job, slot.item);
        for (const std::string& key : slot.keys) busy_.erase(busy_.find(key));
        if (LiveLabelsDue(run_)) UpdateLiveLabels(run_, run_.doneBytes);
    }

    // The oldest job on the bars: its start, and how far its copy has come.
    void ShowProgress(Slot& slot) {
        AnnounceJob(run_, slot.job, slot.item);
        if (!slot.verifyingShown && slot.progress.verifying.load(std::memory_order_relaxed)) {
            slot.verifyingShown = true;
            run_.ctx.events.PhaseChanged(RunPhase::Verifying);
        }
        if (!slot.resumeShown) {
            const std::int64_t resumedAt = slot.progress.resumedAt.load(std::memory_order_acquire);
            if (resumedAt > 0) {
                slot.resumeShown = true;
                CountResumed(run_, slot.job, resumedAt);
            }
        }
        if (!slot.progress.shown.load(std::memory_order_acquire)) return;
        const std::int64_t position = slot.progress.position.load(std::memory_order_relaxed);
        const std::int64_t size = slot.progress.size.load(std::memory_order_relaxed);
        UpdateBars(run_, position, size, run_.doneBytes + position);
    }

    // Releases what is finished at the front, or else waits a moment for the oldest job while
    // showing its progress.
    void RetireOrWait() {
        if (RetireFinished() || open_.empty()) return;
        Slot& head = *open_.front();
        bool stranded;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            awaited_ = &head;
            jobFinished_.wait_for(lock, kShowInterval, [&] { return head.finished; });
            awaited_ = nullptr;
            // A job that may go while a worker sleeps (the wakes are sparing): one last wake.
            stranded = idle_ > 0 && NextQueued() != queue_.end();
        }
        if (stranded) workAvailable_.notify_all();
        if (RetireFinished()) return;
        ShowProgress(head);
        if (LiveLabelsDue(run_)) {
            const std::int64_t position = head.progress.position.load(std::memory_order_relaxed);
            UpdateLiveLabels(run_, run_.doneBytes + position);
        }
    }

    // Releases every job under way.
    void Drain() {
        while (!open_.empty()) RetireOrWait();
    }

    // Releases the jobs under way up to the last that works on a name like name in any folder.
    void DrainName(const std::string& name) {
        // Keys by folder identity tell a name's folders apart: any folder of the name counts.
        if (!keysByName_) return Drain();
        const std::string key = std::string(kAnyFolder) + "/" + FoldCase(name);
        while (busy_.count(key) > 0) RetireOrWait();
    }

    RunState& run_;
    const int workers_;
    // The process's limit of open files (its soft limit), read once.
    const std::size_t descriptors_ = OpenFileLimit();
    // Jobs are kept apart by their names alone (a network run).
    bool keysByName_ = run_.networkRun;
    std::vector<CopyBuffer> buffers_;
    std::vector<std::thread> threads_;
    DeviceGroups groups_;  // the run's thread alone

    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable jobFinished_;
    std::deque<Slot*> queue_;  // prepared jobs waiting for a worker
    int idle_ = 0;             // workers waiting for a job
    // How many workers are copying into each destination folder, and on each device group.
    std::map<std::pair<std::uint64_t, std::uint64_t>, int> activeIn_;
    std::unordered_map<int, int> activeInGroup_;
    Slot* awaited_ = nullptr;  // the job the run's thread waits for, if it waits
    bool stopping_ = false;

    // Only the run's thread touches these.
    bool settling_ = false;                   // a released job's taken name is being settled
    std::deque<std::unique_ptr<Slot>> open_;  // dispatched, not yet released, in list order
    std::unordered_multiset<std::string> busy_;
};

}  // namespace

int ChooseWorkers(RunState& run) {
    const int rows = static_cast<int>(std::min<std::size_t>(run.ctx.list.Count(), kMaxWorkers));
    if (rows <= 1) return 1;
    if (run.ctx.options.jobs > 0) return std::min(run.ctx.options.jobs, rows);
    const DeviceLimits pace = DevicePace(run);
    DeviceGroups groups(run.ctx.fs, run.ctx.drives, pace);
    const int most = groups.MostAtOnce(GroupPairs(run, groups));
    // No folder could be looked at: its jobs will find out for themselves.
    return std::clamp(most > 0 ? most : pace.several, 1, rows);
}

void RunJobsInParallel(RunState& run) {
    std::unique_ptr<ParallelRun> parallel;
    try {
        parallel = std::make_unique<ParallelRun>(run, run.workers);
    } catch (const std::system_error&) {
        // No threads to be had (a process limit): the jobs go one by one instead.
        run.workers = 1;
        RunJobsOneByOne(run);
        return;
    }
    parallel->RunAll();
}

}  // namespace sorvalen
