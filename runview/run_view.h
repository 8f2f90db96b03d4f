// The widgets a run shows itself in, for a front end with a window: ViewChoreography turns the
// run's events into calls of this interface, in the order the window shows them. The engine
// itself never sees it.
#pragma once

#include <cstddef>
#include <string>

#include "engine/events.h"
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
    // Row index is the job being carried out now, the one the bars show.
    virtual void MarkRowCurrent(std::size_t /*index*/) {}
    // How far the run is and the folders of the job being carried out (JobPlacesLine).
    virtual void SetJobPlaces(const std::string& /*text*/) {}
    // The files done per second beside the speed ("" while not known).
    virtual void SetFileRate(const std::string& /*text*/) {}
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
    // The warning that ends a run with skipped jobs, modal; true when the user asked to run the
    // rows that stayed again at once ("Retry").
    virtual bool WarnOfSkips(const std::string& title, const std::string& message) {
        ShowMessageBox(BoxIcon::Warning, BoxButtons::Ok, title, message);
        return false;
    }
    // A job failed and the run asks on errors (SkipQuestionText), modal; Skip when closed.
    virtual SkipChoice AskAboutSkip(const std::string& /*title*/, const std::string& /*message*/) {
        return SkipChoice::Skip;
    }
    // The question about an existing destination file (the Ask mode), modal; Skip when it was
    // closed without an answer.
    virtual ConflictAnswer AskConflict(const ConflictTexts& texts) = 0;
};

}  // namespace sorvalen
