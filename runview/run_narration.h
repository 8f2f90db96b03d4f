// The run's events told as texts, once for every front end: a front end derives from it and says
// only what it does with each text (a window's labels and skip log, a console's lines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/events.h"
#include "toolkit/regional.h"

namespace sorvalen {

class RunNarration : public RunEvents {
  public:
    // regional: the language and separators of the texts; it may change between runs.
    explicit RunNarration(const Regional& regional) : regional_(regional) {}

    void RunStarted(std::size_t jobCount) override;
    void PhaseChanged(RunPhase phase) override;
    void JobStarted(const JobStart& job) override;
    void LiveFiguresChanged(const LiveFigures& figures) override;
    void JobSkipped(const JobSkip& skip) override;
    void JobLeftAlone(const LeftAloneJob& job) override;
    void CopiedUnderFittingName(const FittedName& fitted) override;
    void JobResumed(const ResumedJob& resumed) override;
    void MetadataLost(const MetadataNotKept& lost) override;
    // The row's mark is the list owner's business; the narration counts the file done.
    void JobDone(std::size_t index) override;
    // Kept for a checksum file until the next run starts.
    void CopyHashed(const CopyHash& hash) override { hashes_.push_back(hash); }
    void TransferFinished(const TransferTotals& totals) override;
    void AllJobsDone() override;

    // The content hashes of the files the last run copied, in the order they were done.
    const std::vector<CopyHash>& Hashes() const { return hashes_; }
    // The language and separators of the texts.
    const Regional& RegionalChoices() const { return regional_; }

  protected:
    // The texts beside the bars: the speed, the files per second ("" while not known) and the
    // remaining time (or the words that stand there at the end).
    struct FigureTexts {
        std::string speed;
        std::string fileRate;
        std::string remaining;
    };
    // A skipped job as the front ends tell it.
    struct SkipTexts {
        std::string line;       // the skip log's line (SkipLineFor)
        std::string reason;     // the reason's own text
        std::string cause;      // the failed call and its errno, "" for none
        std::string withCause;  // the plain skip line with the failed call in parentheses
    };
    // The lines of the log that are no skip.
    enum class NoteKind {
        LeftAlone,     // the user's rules kept the destination
        FittedName,    // a copy took a name its file system allows
        MetadataLost,  // a destination file system could not keep something
        Resumed,       // a copy continues where a run cut off left it
    };

    // The run begins: the bars at 0, the figures not known yet.
    virtual void BeginRun(const FigureTexts& unknown) = 0;
    // A phase begins, with its status line (also "" where it has none).
    virtual void ShowPhase(RunPhase phase, const std::optional<std::string>& status) = 0;
    // A job begins, with its status line.
    virtual void ShowJob(const JobStart& job, const std::string& status) = 0;
    // Whether ShowJob shows the status line: where it does not, the line is not built.
    virtual bool ShowsJobStatus() const { return true; }
    // How far the run is and the folders of the job being carried out.
    virtual void ShowJobPlaces(const std::string& /*line*/) {}
    // Whether ShowJobPlaces shows anything: where it does not, its line is not built, twice per
    // job in a run of many small files.
    virtual bool ShowsJobPlaces() const { return false; }
    // About once a second while the jobs go on.
    virtual void ShowLiveFigures(const FigureTexts& texts) = 0;
    virtual void ShowSkip(const JobSkip& skip, const SkipTexts& texts) = 0;
    virtual void ShowNote(NoteKind kind, const std::string& line) = 0;
    // Every job has had its turn: the average speed and rate, and "Done!" or "Stopped!".
    virtual void EndTransfer(const TransferTotals& totals, const FigureTexts& end) = 0;
    // "Done! OK.": the run had no skipped job.
    virtual void ShowAllDone(const std::string& text) = 0;

    // The skip log's line for a skip.
    virtual std::string SkipLineFor(const JobSkip& skip) const;

  private:
    void TellJobPlaces();

    const Regional& regional_;
    std::vector<CopyHash> hashes_;
    // For the line of the job being carried out: the files done, the rows of the run, and the
    // places of the last job that started.
    std::int64_t filesDone_ = 0;
    std::int64_t runFiles_ = 0;
    std::string lastSourcePath_;
    std::string lastDestinationPath_;
    bool jobShown_ = false;
};

}  // namespace sorvalen
