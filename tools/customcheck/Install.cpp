// customcheck install: one call of the export, as a setup script makes it, and a report of what it did: for
// each listed file whether it was copied, left in place and why, waits for the next start, or was not
// installed and why (the failing call, its path and the system's error), and for each listed value whether it
// was written. What the call did comes from the library's own trace; what the machine holds afterwards from
// the machine.
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "Check.h"
#include "Commands.h"
#include "CustomCheck.h"
#include "Escape.h"
#include "FileInstall.h"
#include "Library.h"
#include "ListFile.h"
#include "Machine.h"
#include "MachineState.h"
#include "RegistryValues.h"
#include "Reporting.h"
#include "RunAccount.h"
#include "RunReport.h"
#include "Trace.h"

namespace customcheck::tool {

namespace {

namespace machine = platform::machine;

std::vector<machine::Replacement> PendingReplacements() {
  std::vector<machine::Replacement> pending;
  machine::ReadPendingReplacements(&pending);
  return pending;
}

// The machine after the call: the replacements it scheduled, and the files as they are.
class MachineAfterCall : public RunWitness {
 public:
  // The replacements this call scheduled: those pending now that were not before, matched by their temporary
  // file and destination, so that a restart beside the call (which takes entries away) or another install
  // (which adds its own) does not shift them. Both readings spell an entry as the list holds it, so the pairs
  // compare as text, however long the list.
  MachineAfterCall(const std::vector<machine::Replacement>& before, std::vector<machine::Replacement> after)
      : after_(std::move(after)), scheduled_(after_.size()) {
    std::set<std::pair<std::string, std::string>> recorded;
    for (const machine::Replacement& old : before) recorded.insert({old.source, old.destination});
    for (std::size_t k = 0; k < after_.size(); ++k) {
      scheduled_[k] = recorded.count({after_[k].source, after_[k].destination}) == 0;
    }
  }
  // Asked row by row, in order: each scheduled replacement goes to the first row of its destination that has
  // none yet.
  bool WaitsForRestart(const std::string& destination, std::string* pendingSource) const override {
    for (std::size_t k = 0; k < after_.size(); ++k) {
      if (scheduled_[k] && machine::SamePath(after_[k].destination, destination)) {
        *pendingSource = after_[k].source;
        scheduled_[k] = false;
        return true;
      }
    }
    return false;
  }
  bool ReadOnlyAfter(const std::string& destination) const override { return StatFile(destination).readOnly; }

 private:
  std::vector<machine::Replacement> after_;
  mutable std::vector<bool> scheduled_;
};

}  // namespace

const char* ResultName(int result) {
  static const char* const kNames[] = {"CFC_SUCCESS",        "CFC_FILE_INVALID",     "CFC_PATH_FAILURE",
                                       "CFC_REGLIST_FORMAT", "CFC_REGISTRY_FAILURE", "CFC_FILELIST_FORMAT",
                                       "CFC_COPY_FAILURE"};
  return (result >= 0 && result <= 6) ? kNames[result] : "not a result code";
}

int Install(const ListInputs& inputs, RunReport* report, const ProgressOptions& progress) {
  std::string error;
  CustomFileCheckUnderDirProc install = LoadExport(&error);
  if (install == nullptr) {
    std::fprintf(stderr, "customcheck: %s\n", error.c_str());
    return kExitSoftware;
  }

  // The rows, read here with the same readers, tell what to look at before and after.
  report->plan = false;
  report->driverDirectory = machine::DriverDirectory();
  ListEntries entries = ReadListEntries(inputs, report->driverDirectory);
  // The registry is read once before the call, whatever its size.
  std::vector<machine::Value> valuesBefore;
  machine::ReadValues(entries.ValueNames(), &valuesBefore);
  std::vector<machine::Replacement> pendingBefore = PendingReplacements();

  std::fflush(stdout);
  std::size_t taken = 0;
  // The redrawn line: a carriage return and "erase to the end of the line" before each, and once more at the
  // end, so that the terminal is left as it was.
  constexpr char kRedraw[] = "\r\033[K";
  // Lines are handed on as they come only when they are shown as they come.
  const bool live = progress.trace || progress.lines || progress.redrawn;
  TraceCapture capture(!live ? std::function<void(const std::string&)>() : [&](const std::string& raw) {
    if (progress.trace) std::fprintf(stderr, "trace: %s\n", raw.c_str());
    if (!progress.lines && !progress.redrawn) return;
    TraceLine line = ParseTraceLine(raw);
    if (!line.known || ReadingOf(line.id).role != TraceRole::kFileEntry) return;
    std::fprintf(stderr, "%scustomcheck: installing %zu of %zu: %s%s", progress.redrawn ? kRedraw : "", ++taken,
                 entries.files.size(), Shown(line.text).c_str(), progress.redrawn ? "" : "\n");
    std::fflush(stderr);
  });
  int result = install(inputs.packageDir.c_str(), inputs.listFile.c_str());
  // Once the reader has handed on the last line.
  std::vector<TraceLine> trace = capture.Lines();
  if (progress.redrawn && taken > 0) {
    std::fputs(kRedraw, stderr);
    std::fflush(stderr);
  }
  MachineAfterCall after(pendingBefore, PendingReplacements());
  AccountForRun(inputs, entries, result, trace, valuesBefore, after, report);
  return (result >= 0 && result <= 6) ? result : kExitSoftware;
}

}  // namespace customcheck::tool
