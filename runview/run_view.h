// The widgets a run shows itself in, for a front end with a window: ViewChoreography turns the
// run's events into calls of this interface, in the order the window shows them. The engine
// itself never sees it.
#pragma once

#include <cstddef>
#include <string>

#include "runview/conflict_texts.h"
#include "toolkit/dialogs.h"

namespace sorvalen {

// The eight controls that a run disables and enables, in their order on the window (the list,
// then the commands from left to right, top to bottom).
enum class RunControl {
    ListView,      // lvMain
    AddFiles,      // btnAddFiles
    AddFolder,     // btnAddFolder
    ClearAll,      // btnClearAll
    BufferSize,    // cbBufferSize
    Run,           // btnRun
    Overwrite,     // cbOverwrite
    CopyFileDate,  // cbCopyFileDate
};

enum class SkipLogColor { Maroon, Green };

class RunView : public MessageBoxHost {
  public:
    // lblStatus
    virtual void SetStatus(const std::string& text) = 0;
    // lblWendlow: the job summary line
    virtual void SetSummary(const std::string& text) = 0;
    // lblSpeed and lblRemainingTime
    virtual void SetSpeedText(const std::string& text) = 0;
    virtual void SetRemainingTimeText(const std::string& text) = 0;
    // Shows the percent on the bar and paints it (ImageProgressCurrent / ImageProgressAll).
    virtual void SetProgressCurrent(int percent) = 0;
    virtual void SetProgressAll(int percent) = 0;
    // Row index of the list was skipped: the reason's text, and the failed call ("" for none).
    virtual void MarkRowSkipped(std::size_t /*index*/, const std::string& /*reason*/,
                                const std::string& /*cause*/) {}
    // The bars show that the run is paused (true) or going (false).
    virtual void SetProgressPaused(bool /*paused*/) {}
    // txtSkipped
    virtual void ClearSkipLog() = 0;
    // detail: the failed call and its errno ("open: Permission denied"), or "".
    virtual void AppendSkipLine(const std::string& line, const std::string& detail) = 0;
    virtual void SetSkipLogColor(SkipLogColor color) = 0;
    virtual void SetControlEnabled(RunControl control, bool enabled) = 0;
    // The hourglass (true) or the default cursor (false).
    virtual void SetBusyCursor(bool busy) = 0;
    virtual void FocusSkipLog() = 0;
    virtual void FocusRunButton() = 0;
    // The question about an existing destination file (the Ask mode), modal; Skip when it was
    // closed without an answer.
    virtual ConflictAnswer AskConflict(const ConflictTexts& texts) = 0;
};

}  // namespace sorvalen
