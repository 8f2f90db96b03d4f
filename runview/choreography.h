// The run's events and prompts as a window shows them: which controls are disabled and in
// which order, the cursor, the focus, the colours of the skip log and every text of the labels.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "engine/events.h"
#include "joblist/job_list.h"
#include "runview/run_view.h"
#include "toolkit/regional.h"

namespace sorvalen {

class ViewChoreography : public RunEvents, public RunPrompts {
  public:
    // regional: the language and separators of the texts; it may change between runs.
    ViewChoreography(RunView& view, const Regional& regional) : view_(view), regional_(regional) {}

    void RunStarted(std::size_t jobCount) override;
    void PhaseChanged(RunPhase phase) override;
    void SummaryMeasured(const JobSummary& summary) override;
    void JobStarted(const JobStart& job) override;
    void ProgressChanged(const RunProgress& progress) override;
    void LiveFiguresChanged(const LiveFigures& figures) override;
    void JobSkipped(const JobSkip& skip) override;
    void JobLeftAlone(const LeftAloneJob& job) override;
    void CopiedUnderFittingName(const FittedName& fitted) override;
    void MetadataLost(const MetadataNotKept& lost) override;
    // The row's mark is the list owner's business; the widgets show it through the list.
    void JobDone(std::size_t index) override;
    // Kept for "Save checksums..." until the next run starts.
    void CopyHashed(const CopyHash& hash) override { hashes_.push_back(hash); }
    void TransferFinished(const TransferTotals& totals) override;
    void AllJobsDone() override;
    void RunFinished(RunOutcome outcome) override;

    void NetworkNotice(const std::string& message) override;
    void DestinationNotice(const std::string& message) override;
    bool ConfirmRun() override;
    ConflictAnswer ResolveConflict(const ConflictQuestion& question) override;
    SkipChoice ResolveSkip(const SkipQuestion& question) override;
    void SkippedWarning(const std::string& message) override;
    void FinalReport(const std::string& report) override;

    // The user paused (true) or resumed the run: the bars and the remaining time say so, and
    // the live figures wait until the run goes on.
    void SetPaused(bool paused);

    // True when the user answered the warning about skipped jobs with Retry.
    bool RetryAsked() const { return retryAsked_; }

    // The content hashes of the files the last run copied, in the order they were done.
    const std::vector<CopyHash>& Hashes() const { return hashes_; }

  protected:
    // The skip log's line for a skip.
    virtual std::string SkipLineFor(const JobSkip& skip) const;
    const Regional& RegionalChoices() const { return regional_; }

  private:
    void SetControlsEnabled(bool enabled);
    void SetBothBars(int percent);

    RunView& view_;
    const Regional& regional_;
    int currentPercent_ = 0;  // what the bars show
    int allPercent_ = 0;
    std::vector<CopyHash> hashes_;
    bool paused_ = false;
    bool retryAsked_ = false;
    std::string remainingText_;  // the remaining time shown before a pause
    // For the line of the job being carried out: the files done, the rows of the run, and the
    // last job that started.
    std::int64_t filesDone_ = 0;
    std::int64_t runFiles_ = 0;
    JobStart lastJob_;
    bool jobShown_ = false;
    void ShowJobPlaces();
};

// The choreography of a front end that owns the list and gets the events from the jobs' thread:
// it marks each done row as its event arrives, so the list shows the marks during the run.
class ListOwnerChoreography : public ViewChoreography {
  public:
    ListOwnerChoreography(RunView& view, const Regional& regional, JobList& list)
        : ViewChoreography(view, regional), list_(list) {}
    void JobDone(std::size_t index) override {
        list_.MarkDone(index);
        ViewChoreography::JobDone(index);
    }
    // Notes the sources listed more than once: their skip lines name the destination too.
    void RunStarted(std::size_t jobCount) override;

  protected:
    std::string SkipLineFor(const JobSkip& skip) const override;

  private:
    // Counts the sources listed more than once, again when rows were appended since.
    void CountTwiceListed() const;

    JobList& list_;
    mutable std::unordered_set<std::string> twiceListed_;
    mutable std::size_t countedRows_ = 0;  // the rows twiceListed_ was counted over
};

}  // namespace sorvalen
