// Run events handed over as calls to make elsewhere: a front end that shows a run on another
// thread than the jobs' derives from it and says how a call reaches its own thread.
#pragma once

#include <functional>

#include "engine/events.h"

namespace sorvalen {

class RunEventsRelay : public RunEvents {
  public:
    void RunStarted(std::size_t jobCount) override;
    void PhaseChanged(RunPhase phase) override;
    void SummaryMeasured(const JobSummary& summary) override;
    void JobStarted(const JobStart& job) override;
    void ProgressChanged(const RunProgress& progress) override;
    void LiveFiguresChanged(const LiveFigures& figures) override;
    void JobSkipped(const JobSkip& skip) override;
    void JobDone(std::size_t index) override;
    void CopyHashed(const CopyHash& hash) override;
    void JobLeftAlone(const LeftAloneJob& job) override;
    void CopiedUnderFittingName(const FittedName& fitted) override;
    void JobResumed(const ResumedJob& resumed) override;
    void MetadataLost(const MetadataNotKept& lost) override;
    void TransferFinished(const TransferTotals& totals) override;
    void AllJobsDone() override;
    void RunFinished(RunOutcome outcome) override;

  protected:
    // Makes call on the target observer, in the order of the calls; each call holds copies of
    // its event's data.
    virtual void Post(std::function<void(RunEvents&)> call) = 0;
};

}  // namespace sorvalen
