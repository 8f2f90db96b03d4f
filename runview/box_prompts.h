// The run's prompts that every front end answers alike, through its message boxes: the notice
// of a network run, the Yes/No before the run and the report of a run without skips.
#pragma once

#include <string>

#include "engine/events.h"
#include "toolkit/dialogs.h"
#include "toolkit/regional.h"

namespace sorvalen {

class BoxPrompts : public RunPrompts {
  public:
    // host shows the boxes; regional: the language of their titles and buttons.
    BoxPrompts(MessageBoxHost& host, const Regional& regional) : host_(host), regional_(regional) {}

    void NetworkNotice(const std::string& message) override {
        ShowInformation(host_, regional_.swedish, message);
    }
    bool ConfirmRun() override { return AskYesNo(host_, regional_.swedish); }
    void FinalReport(const std::string& report) override {
        ShowInformation(host_, regional_.swedish, report);
    }

  private:
    MessageBoxHost& host_;
    const Regional& regional_;
};

}  // namespace sorvalen
