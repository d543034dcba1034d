// A fault at the n-th system call of a whole run of the posix backend (posix/Syscalls.h): every call of the
// table is counted, and the n-th fails with a chosen errno where that errno is one the call can give; or, for
// a disk that stays full, every call from the n-th on that needs room on the disk fails with ENOSPC. The
// platform operation under way when the fault came is noted, so that a check can hold the run's result to
// the failure tables of that operation.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SyscallSeam.h"

namespace support {

// The errnos a sweep gives the calls, each where it is plausible (SyscallSweep::Plausible).
const std::vector<int>& SweptErrnos();

class SyscallSweep {
 public:
  enum class Mode {
    kOnce,        // the target call alone fails
    kPersistent,  // the target call and every later one that needs room fail with ENOSPC: a full disk
  };
  // One call of a run: its name, and for open whether it may create a file.
  struct Call {
    std::string name;
    bool creates = false;
  };
  struct State {
    int target = 0;              // the call to fail, 1-based; 0 counts and fails nothing
    int error = 0;
    Mode mode = Mode::kOnce;
    int calls = 0;               // calls seen so far
    int failures = 0;            // calls failed so far
    std::string failed;          // the first call failed
    std::string operation;       // the platform operation under way when it failed ("" outside any)
    std::string now;             // the platform operation under way
    bool fileSyncFailed = false; // a failed call was the sync of a regular file
    std::vector<Call> seen;      // every call, in order
  };

  // Installs the counting hooks on every system call and marks every platform operation that reaches one;
  // both are undone when the sweep goes.
  SyscallSweep(int target, int error, Mode mode = Mode::kOnce);
  ~SyscallSweep();
  SyscallSweep(const SyscallSweep&) = delete;
  SyscallSweep& operator=(const SyscallSweep&) = delete;

  const State& state() const { return *state_; }
  bool Reached() const { return state_->failures > 0; }

  // Whether call may fail with error on a real system: ENOSPC where it needs room, EIO where it reaches
  // the device, EACCES and ENAMETOOLONG where it looks a path up, EINTR where a signal may interrupt it
  // (Syscalls.h), EMLINK where it makes a link or a directory.
  static bool Plausible(const Call& call, int error);

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
  SyscallSeam seam_;
  std::vector<std::function<void()>> restores_;  // puts each marked operation back
};

// The descriptors this process has open.
std::vector<int> OpenDescriptors();

}  // namespace support
