// The run's events and prompts as a window shows them: which controls are disabled and in
// which order, the cursor, the focus, the colours of the skip log and every text of the labels.
#pragma once

#include <optional>
#include <string>
#include <unordered_set>

#include "engine/events.h"
#include "joblist/job_list.h"
#include "runview/box_prompts.h"
#include "runview/run_narration.h"
#include "runview/run_view.h"
#include "toolkit/regional.h"

namespace sorvalen {

class ViewChoreography : public RunNarration, public BoxPrompts {
  public:
    // regional: the language and separators of the texts; it may change between runs.
    ViewChoreography(RunView& view, const Regional& regional)
        : RunNarration(regional), BoxPrompts(view, regional), view_(view) {}

    void SummaryMeasured(const JobSummary& summary) override { view_.SetSummary(summary.line); }
    void ProgressChanged(const RunProgress& progress) override;
    void RunFinished(RunOutcome outcome) override;

    void DestinationNotice(const std::string& message) override;
    ConflictAnswer ResolveConflict(const ConflictQuestion& question) override;
    SkipChoice ResolveSkip(const SkipQuestion& question) override;
    void SkippedWarning(const std::string& message) override;

    // The user paused (true) or resumed the run: the bars and the remaining time say so, and
    // the live figures wait until the run goes on.
    void SetPaused(bool paused);

    // True when the user answered the warning about skipped jobs with Retry.
    bool RetryAsked() const { return retryAsked_; }

  private:
    // The texts as the labels, the bars and the skip log show them.
    void BeginRun(const FigureTexts& unknown) override;
    void ShowPhase(RunPhase phase, const std::optional<std::string>& status) override;
    void ShowJob(const JobStart& job, const std::string& status) override;
    void ShowJobPlaces(const std::string& line) override { view_.SetJobPlaces(line); }
    bool ShowsJobPlaces() const override { return true; }
    void ShowLiveFigures(const FigureTexts& texts) override;
    void ShowSkip(const JobSkip& skip, const SkipTexts& texts) override;
    void ShowNote(NoteKind /*kind*/, const std::string& line) override {
        view_.AppendSkipLine(line, "");
    }
    void EndTransfer(const TransferTotals& totals, const FigureTexts& end) override;
    void ShowAllDone(const std::string& text) override;

    void SetControlsEnabled(bool enabled);
    void SetBothBars(int percent);

    RunView& view_;
    int currentPercent_ = 0;  // what the bars show
    int allPercent_ = 0;
    bool paused_ = false;
    bool retryAsked_ = false;
    std::string remainingText_;  // the remaining time shown before a pause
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
