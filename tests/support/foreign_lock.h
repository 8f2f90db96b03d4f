// A file held "shared with nobody" by another program: a child process that opens the file and
// takes an exclusive flock on it, held until this object ends. The program tells its own locks
// (a run holding the file it copies) from other programs' by the process that holds them.
#pragma once

#include <sys/types.h>

#include <string>

namespace sorvalen::test {

class ForeignLock {
  public:
    // Returns once the child holds the lock (Held() says whether it does).
    explicit ForeignLock(const std::string& path);
    ~ForeignLock();
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;

    bool Held() const { return held_; }
    // Lets the lock go now.
    void Release();

  private:
    pid_t child_ = -1;
    int release_ = -1;  // the child holds the lock until this pipe closes
    bool held_ = false;
};

}  // namespace sorvalen::test
