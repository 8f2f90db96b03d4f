// The guard that keeps the main window's commands from overlapping.
#pragma once

namespace sorvalen {

// Sets the flag for the lifetime of one command, so that a command started from a message pump
// of another does nothing.
class CommandScope {
  public:
    explicit CommandScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~CommandScope() { flag_ = false; }
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

  private:
    bool& flag_;
};

}  // namespace sorvalen
