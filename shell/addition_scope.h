// The guard of the main window's additions to the list.
#pragma once

#include "shell/main_window.h"

namespace sorvalen {

// One addition at a time: outside a run as any command (commandActive_), during a run's jobs
// beside the run, which holds commandActive_ until its completion.
class MainWindow::AdditionScope {
  public:
    explicit AdditionScope(MainWindow& owner)
        : owner_(owner),
          duringRun_(owner.executing_),
          flag_(duringRun_ ? owner.addingDuringRun_ : owner.commandActive_) {
        flag_ = true;
    }
    ~AdditionScope() {
        flag_ = false;
        if (duringRun_) owner_.AdditionDuringRunEnded();
    }
    AdditionScope(const AdditionScope&) = delete;
    AdditionScope& operator=(const AdditionScope&) = delete;

  private:
    MainWindow& owner_;
    const bool duringRun_;
    bool& flag_;
};

}  // namespace sorvalen
