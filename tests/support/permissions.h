// Lets file permissions apply to a test that runs as root, without a second process.
#pragma once

namespace sorvalen::test {

// While alive, the calling thread has no capability that overrides file permissions
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH): a folder with mode 0 cannot be read, even by root.
// The capabilities stay permitted and come back when this ends. Other threads are unaffected.
class PermissionsApply {
  public:
    PermissionsApply();
    ~PermissionsApply();
    PermissionsApply(const PermissionsApply&) = delete;
    PermissionsApply& operator=(const PermissionsApply&) = delete;

    // True when permissions now stop this thread (it held no override, or giving it up worked).
    bool Active() const { return active_; }

  private:
    bool active_ = false;
    bool dropped_ = false;
    unsigned savedEffective_[2] = {0, 0};
};

}  // namespace sorvalen::test
