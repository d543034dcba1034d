// The export's run sequence as a function of the core, so that a dry run can follow it: the same stages in the
// same order, with an observer told where the run stands. The export itself passes no observer.
#pragma once

#include <cstddef>

namespace customcheck {

// The steps of a run, in their order.
enum class RunStage { kListPath, kListSearch, kRegList, kFileList, kCopyPass, kRegistry };

// Told where a run stands, so that whoever watches the platform calls knows which step or entry each one
// serves. It changes nothing in the run.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void StageBegins(RunStage stage) = 0;
  // Before the copy pass handles entry index of CustomFileList, and before the writer handles entry index of
  // CustomRegList.
  virtual void FileEntryBegins(std::size_t index) = 0;
  virtual void RegEntryBegins(std::size_t index) = 0;
};

// Everything CustomFileCheckUnderDir does, with its result code.
int RunCustomCheck(const char* installDir, const char* listFileName, RunObserver* observer);

}  // namespace customcheck
