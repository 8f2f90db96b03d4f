// The run's front end on a console: message boxes become lines on stdout and stderr, the
// confirmation a question on the terminal, and the bars and labels one live line on stderr.
#pragma once

#include <chrono>
#include <csignal>
#include <string>

#include "engine/view.h"

namespace sorvalen::cli {

struct ConsoleSettings {
    bool assumeYes = false;  // --yes: the confirmation is answered Yes without asking
    bool quiet = false;      // only errors, skip lines and the skipped-jobs warning
    bool verbose = false;    // also the status line of every job and the summary line
    bool liveLine = false;   // draw the live progress line on stderr (a terminal)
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

class ConsoleView : public RunView {
  public:
    // terminateFlag is set asynchronously (a signal handler); a non-zero value stops the run.
    ConsoleView(ConsoleSettings settings, ConsoleStreams streams,
                const volatile std::sig_atomic_t* terminateFlag);
    ~ConsoleView() override;

    BoxAnswer ShowMessageBox(BoxIcon icon, BoxButtons buttons, const std::string& title,
                             const std::string& message) override;
    void SetStatus(const std::string& text) override;
    void SetSummary(const std::string& text) override;
    void SetSpeedText(const std::string& text) override;
    void SetRemainingTimeText(const std::string& text) override;
    void SetProgressCurrent(int percent) override;
    void SetProgressAll(int percent) override;
    void ClearSkipLog() override;
    // With --verbose the failed call follows the reason: "... (open: Permission denied)".
    void AppendSkipLine(const std::string& line, const std::string& detail) override;
    void SetSkipLogColor(SkipLogColor color) override;
    void SetControlEnabled(RunControl control, bool enabled) override;
    void SetBusyCursor(bool busy) override;
    void FocusSkipLog() override;
    void FocusRunButton() override;
    void PumpMessages() override;
    bool IsTerminating() override;

    // Writes one line (a newline is added) to stdout or stderr, after taking the live line
    // away; made safe with ConsoleSafeText whatever the stream is.
    void PrintOut(const std::string& line);
    void PrintErr(const std::string& line);
    // Clears the live line if it is shown; it is drawn again at the next change.
    void ClearLiveLine();

  private:
    void PrintTo(int fd, const std::string& line);
    void MarkChanged();
    void DrawLiveLineIfDue();
    BoxAnswer AskOnTerminal(const std::string& message, BoxButtons buttons);

    ConsoleSettings settings_;
    ConsoleStreams streams_;
    const volatile std::sig_atomic_t* terminateFlag_;
    bool errIsTerminal_ = false;

    bool running_ = false;     // between the controls being disabled and enabled again
    bool completing_ = false;  // after the controls were enabled: the final texts follow
    SkipLogColor skipColor_ = SkipLogColor::Maroon;

    int currentPercent_ = 0;
    int allPercent_ = 0;
    std::string status_;
    std::string speed_;
    std::string remaining_;

    bool liveShown_ = false;
    bool liveChanged_ = false;
    bool everDrawn_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace sorvalen::cli
