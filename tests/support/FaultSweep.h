// A fault at the n-th platform call of a whole run: every operation that can fail is counted, and the n-th
// call fails with a plausible error code for that operation, as a disk, a registry or a spooler would fail.
#pragma once

#include <memory>
#include <string>

#include "Platform.h"

namespace support {

class FaultSweep {
 public:
  struct State {
    int target = 0;          // the call to fail, 1-based
    int calls = 0;           // calls seen so far
    std::string failed;      // the operation that was failed, once it has been
    platform::Dword code = 0;
    int searchesOpen = 0;    // search handles FindFirstFile gave and FindClose has not closed yet
  };

  // Installs the counting hooks; they stay until platform::RestoreDefaults().
  explicit FaultSweep(int target);
  const State& state() const { return *state_; }
  // Whether the run reached the call to fail.
  bool Reached() const { return !state_->failed.empty(); }

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace support
