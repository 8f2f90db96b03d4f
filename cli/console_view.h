// The run's front end on a console: its events become lines on stdout and stderr and one live
// line on stderr, its prompts lines or a question on the terminal.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "engine/events.h"
#include "runview/box_prompts.h"
#include "runview/run_narration.h"
#include "toolkit/dialogs.h"
#include "toolkit/regional.h"

namespace sorvalen::cli {

struct ConsoleSettings {
    bool assumeYes = false;  // --yes: the confirmation is answered Yes without asking
    bool quiet = false;      // only errors, skip lines and the skipped-jobs warning
    bool verbose = false;    // also the status line of every job and the summary line
    bool liveLine = false;   // draw the live progress line on stderr (a terminal)
    Regional regional;       // the language of every line and the separators of its numbers
};

// The three descriptors the view talks through.
struct ConsoleStreams {
    int in = 0;
    int out = 1;
    int err = 2;
};

// A message as every line of the console shows it, on a terminal or not: the CR LF of
// multi-line messages as LF, and any other control byte escaped (EscapeControlBytes keeping the
// layout), so that no name can steer a terminal. Paths are escaped fully where they are quoted.
std::string ConsoleSafeText(const std::string& text);
// CR LF pairs of a message as LF.
std::string ConsoleLines(const std::string& text);
// text cut to at most columns characters (UTF-8 code points), never inside a character.
std::string CutToColumns(const std::string& text, std::size_t columns);

class ConsoleView : public MessageBoxHost, public RunNarration, public BoxPrompts {
  public:
    // terminateFlag is set asynchronously (a signal handler); true stops the run.
    ConsoleView(ConsoleSettings settings, ConsoleStreams streams,
                const std::atomic<bool>* terminateFlag);
    ~ConsoleView() override;

    // Errors go to stderr, information to stdout (not with --quiet), questions to the terminal
    // (the confirmation too, unless --yes answers it).
    BoxAnswer ShowMessageBox(BoxIcon icon, BoxButtons buttons, const std::string& title,
                             const std::string& message) override;

    void SummaryMeasured(const JobSummary& summary) override;
    void ProgressChanged(const RunProgress& progress) override;
    void RunFinished(RunOutcome outcome) override;

    void DestinationNotice(const std::string& message) override;
    // Never asked: the command line sets its conflict mode before the run.
    ConflictAnswer ResolveConflict(const ConflictQuestion& question) override;
    void SkippedWarning(const std::string& message) override;

    // True once a termination signal came.
    bool IsTerminating() const;

    // Writes one line (a newline is added) to stdout or stderr, after taking the live line
    // away; made safe with ConsoleSafeText whatever the stream is.
    void PrintOut(const std::string& line);
    void PrintErr(const std::string& line);
    // Clears the live line if it is shown; it is drawn again at the next change.
    void ClearLiveLine();
    // From another thread, before the program is stopped (Ctrl-Z): the live line is erased and
    // not drawn again until ResumeLiveLine, which draws it at once.
    void SuspendLiveLine();
    void ResumeLiveLine();

  private:
    // Which texts are printed where: errors and skips on stderr, the rest on stdout (not with
    // --quiet), the status lines with --verbose; the live line shows the bars and figures.
    void BeginRun(const FigureTexts& unknown) override;
    // With --verbose the folder phases are told as lines.
    void ShowPhase(RunPhase phase, const std::optional<std::string>& status) override;
    // With --verbose: the status line of the job.
    void ShowJob(const JobStart& job, const std::string& status) override;
    // Printed with --verbose, drawn on the live line; neither with --quiet or without a terminal.
    bool ShowsJobStatus() const override { return settings_.verbose || settings_.liveLine; }
    void ShowLiveFigures(const FigureTexts& texts) override;
    // The skip line on stderr, the failed call after the reason: "... (open: Permission denied)".
    void ShowSkip(const JobSkip& skip, const SkipTexts& texts) override;
    void ShowNote(NoteKind kind, const std::string& line) override;
    // The average speed (not with --quiet).
    void EndTransfer(const TransferTotals& totals, const FigureTexts& end) override;
    // With --verbose: "Done! OK.".
    void ShowAllDone(const std::string& text) override;

    void PrintTo(int fd, const std::string& line);
    void SetStatus(const std::string& text);
    void MarkChanged();
    void DrawLiveLineIfDue();
    BoxAnswer AskOnTerminal(const std::string& message, BoxButtons buttons);

    ConsoleSettings settings_;
    ConsoleStreams streams_;
    const std::atomic<bool>* terminateFlag_;
    bool errIsTerminal_ = false;

    bool running_ = false;  // from the start of the run to its completion: the live line shows

    int currentPercent_ = 0;
    int allPercent_ = 0;
    std::string status_;
    std::string speed_;
    std::string remaining_;

    // Held while the terminal is written to: the stop watcher's thread erases the live line too.
    std::recursive_mutex terminal_;
    bool suspended_ = false;  // guarded by terminal_
    bool liveShown_ = false;
    bool liveChanged_ = false;
    bool everDrawn_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace sorvalen::cli
