// A fault at the n-th platform call of a whole run: every operation that can fail is counted, and the n-th
// call fails with a plausible error code for that operation, as a disk, a registry or a spooler would fail.
// And the run that the sweeps fail: a realistic package staged on a fresh machine, with the checks of what a
// faulty run may leave.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform.h"
#include "TestMachine.h"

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

// The results a failure of a platform operation may lead to, by the failure tables of the stages; empty for
// an operation whose failure the run cannot tell (the run then must succeed, or fail as another one would).
const std::set<int>& ResultsAfterAFailed(const std::string& operation);
// Whether text is one of the library's own messages, in its frame.
bool IsOwnMessage(const std::string& text);

// A whole install of a package with files in every mode (one destination held in use, so that its copy
// waits for the next start) and three values, on a fresh machine.
class SweptInstall : public TestMachine {
 protected:
  // Puts the package and the installed files of the run on the machine.
  void Stage();
  // Runs the install (run, when given, calls the export in its own way) with busy.dll held in use; shown
  // receives the messages.
  int RunHoldingBusy(std::vector<std::string>* shown, const std::function<int()>& run = nullptr);
  // Checks what a run that failed at an operation left: every destination old or new and whole, nothing
  // stray, every value whole or absent, the store readable, no temporary file but a scheduled one (and one
  // where a failed attribute call leaves it), and messages of the library's own.
  void CheckAftermath(const std::string& failed, int result, const std::vector<std::string>& shown);
  // Checks that the machine holds what a complete run leaves: every file, value and scheduled replacement.
  void CheckComplete();
};

}  // namespace support
