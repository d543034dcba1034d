// The posix backend's own system calls failed one at a time, across a whole install and a whole restart: the
// n-th call of the run fails with each errno it can give (ENOSPC, EIO, EACCES, EINTR, ENAMETOOLONG, EMLINK),
// or the disk is full from the n-th call on. After each run: a success is a whole run (an interrupted call is
// made again and changes nothing), a failure gives a result that a failure of the platform operation under
// way may give and a message of the library's own, nothing is torn, the store and the pending list read,
// no descriptor is left open, nothing is left behind but what the failure tables allow, and a run after it
// on a sound disk completes.
//
// CUSTOMCHECK_SYSCALL_SWEEP=full sweeps every call with every errno (scripts/reliability); without it the
// test takes each call with one errno of those it can give, in turn, and a disk full from every third call.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FaultSweep.h"
#include "RegistryStore.h"
#include "SyscallSweep.h"
#include "TestMachine.h"
#include "posix/MachineRoot.h"
#include "posix/PendingRenames.h"

namespace {

using support::SyscallSweep;
using Mode = support::SyscallSweep::Mode;

bool FullSweep() {
  const char* mode = std::getenv("CUSTOMCHECK_SYSCALL_SWEEP");
  return mode != nullptr && std::strcmp(mode, "full") == 0;
}

// The (call, errno) pairs a sweep takes over a run whose calls are seen: all plausible ones in the full sweep,
// else for each call one errno of those plausible for it, taking turns.
std::vector<std::pair<int, int>> Faults(const std::vector<SyscallSweep::Call>& seen) {
  std::vector<std::pair<int, int>> faults;
  std::size_t turn = 0;
  for (std::size_t n = 1; n <= seen.size(); ++n) {
    std::vector<int> plausible;
    for (int error : support::SweptErrnos()) {
      if (SyscallSweep::Plausible(seen[n - 1], error)) plausible.push_back(error);
    }
    if (plausible.empty()) continue;
    if (FullSweep()) {
      for (int error : plausible) faults.emplace_back(static_cast<int>(n), error);
    } else {
      faults.emplace_back(static_cast<int>(n), plausible[turn++ % plausible.size()]);
    }
  }
  return faults;
}

// The targets of the full-disk sweep: every call that needs room (every third in the short pass).
std::vector<int> FullDiskTargets(const std::vector<SyscallSweep::Call>& seen) {
  std::vector<int> targets;
  int room = 0;
  for (std::size_t n = 1; n <= seen.size(); ++n) {
    if (SyscallSweep::Plausible(seen[n - 1], ENOSPC) && (FullSweep() || room++ % 3 == 0)) {
      targets.push_back(static_cast<int>(n));
    }
  }
  return targets;
}

// The figures of one sweep, printed at its end.
struct Figures {
  int runs = 0;
  int whole = 0;    // runs that succeeded, whole
  int failed = 0;   // runs that failed as the failure tables allow
  std::map<std::string, int> byCall;
  std::map<std::string, int> byErrno;
  void Print(const char* what, std::size_t calls, std::size_t kinds) const {
    std::printf("system-call sweep, %s: %zu calls of %zu kinds, %d faulty runs (%s): %d whole, %d failed as allowed (",
                what, calls, kinds, runs, FullSweep() ? "every call, every plausible errno" : "short pass", whole,
                failed);
    for (const auto& [name, count] : byErrno) std::printf(" %s:%d", name.c_str(), count);
    std::printf(" ;");
    for (const auto& [name, count] : byCall) std::printf(" %s:%d", name.c_str(), count);
    std::printf(" )\n");
  }
};

std::size_t Kinds(const std::vector<SyscallSweep::Call>& seen) {
  std::set<std::string> kinds;
  for (const auto& call : seen) kinds.insert(call.name);
  return kinds.size();
}

std::string ErrnoName(int error) { return strerrorname_np(error); }

// The Win32 code a failure with each swept errno is reported with.
unsigned long CodeOf(int error) {
  switch (error) {
    case ENOSPC: return platform::kErrorDiskFull;
    case EACCES: return platform::kErrorAccessDenied;
    case ENAMETOOLONG: return platform::kErrorFilenameExcedRange;
    default: return platform::kErrorIoDevice;  // EIO, EMLINK
  }
}

// ---- A whole install ----------------------------------------------------------------------------------------

class SyscallSweepInstall : public support::SweptInstall {
 protected:
  // One faulty run on a fresh machine, checked; false when the run did not reach the fault.
  bool Sweep(int target, int error, Mode mode, const std::string& expectedCall, Figures* figures) {
    Prepare();
    std::vector<int> descriptors = support::OpenDescriptors();
    std::vector<std::string> shown;
    int result;
    SyscallSweep::State state;
    result = RunHoldingBusy(&shown, [&] {
      SyscallSweep sweep(target, error, mode);
      int called = CallExport();
      state = sweep.state();
      return called;
    });
    if (state.failures == 0) return false;
    std::string what = state.failed + " #" + std::to_string(target) + " in " + state.operation + " with " +
                       (mode == Mode::kOnce ? ErrnoName(error) : "a full disk from there on");
    SCOPED_TRACE(what);
    EXPECT_EQ(state.failed, expectedCall) << "the run takes another course than the first one";
    ++figures->runs;
    ++figures->byCall[state.failed];
    ++figures->byErrno[mode == Mode::kOnce ? ErrnoName(error) : "full"];
    const std::set<int>& allowed = support::ResultsAfterAFailed(state.operation);
    if (mode == Mode::kOnce && error == EINTR) {
      // A call a signal interrupted is made again: the run is as if nothing had happened.
      EXPECT_EQ(result, CFC_SUCCESS) << "an interrupted call was not made again";
      CheckComplete();
      ++figures->whole;
    } else if (result == CFC_SUCCESS && allowed.count(CFC_SUCCESS) != 0) {
      // An operation whose failure the stages go on after (a section that cannot be read is empty, a file
      // whose search failed is taken as absent): nothing torn.
      CheckAftermath(state.operation, result, shown);
      ++figures->failed;
    } else if (result == CFC_SUCCESS) {
      // Any other run that says it succeeded did all of its work, and durably.
      EXPECT_TRUE(shown.empty()) << shown.front();
      EXPECT_FALSE(state.fileSyncFailed) << "a file that could not be synced, and the run said it succeeded";
      CheckComplete();
      ++figures->whole;
    } else {
      EXPECT_FALSE(allowed.empty()) << "a failure there must not fail the run, and it gave " << result;
      CheckAftermath(state.operation, result, shown);
      // The code a message tells is the one that errno stands for.
      for (const std::string& text : shown) {
        std::size_t at = text.find("(ErrorCode = ");
        if (at != std::string::npos) {
          EXPECT_EQ(std::stoul(text.substr(at + 13)), CodeOf(mode == Mode::kOnce ? error : ENOSPC)) << text;
        }
      }
      ++figures->failed;
    }
    EXPECT_EQ(support::OpenDescriptors(), descriptors) << "a descriptor is left open";
    EXPECT_TRUE(NoSideNames()) << "a new file's side name is left";
    // The machine is usable afterwards: a run on a sound disk completes.
    support::MessageCapture quiet;
    EXPECT_EQ(CallExport(), CFC_SUCCESS) << "the rerun";
    return true;
  }

  // The calls of a whole run, counted on a fresh machine. A first run goes before it, as the backend learns
  // what the file system refuses (a reflink, say) once a process and then no longer asks.
  std::vector<SyscallSweep::Call> CountedRun() {
    std::vector<std::string> shown;
    Prepare();
    EXPECT_EQ(RunHoldingBusy(&shown), CFC_SUCCESS);
    Prepare();
    std::vector<SyscallSweep::Call> seen;
    EXPECT_EQ(RunHoldingBusy(&shown, [&] {
                SyscallSweep count(0, 0);
                int called = CallExport();
                seen = count.state().seen;
                return called;
              }),
              CFC_SUCCESS);
    CheckComplete();
    return seen;
  }

  // A fresh machine with the run staged, and a store large enough to take the run's values as an appended
  // section where largeStore_ asks for it.
  void Prepare() {
    FreshMachine();
    Stage();
    if (largeStore_) support::SeedLargeStore();
  }

  // No new file was left under its side name anywhere in the machine.
  bool NoSideNames() {
    for (const std::string& directory : {DriverDir(), TempDir(), platform::posix::MachineRoot()}) {
      for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().filename().string().rfind(".customcheck-", 0) == 0) return false;
      }
    }
    return true;
  }

  bool largeStore_ = false;
};

TEST_F(SyscallSweepInstall, EveryCallOfAWholeInstallFailsWithEachErrnoItCanGive) {
  for (bool large : {false, true}) {
    SCOPED_TRACE(large ? "a large store" : "a small store");
    largeStore_ = large;
    std::vector<SyscallSweep::Call> seen = CountedRun();
    ASSERT_GT(seen.size(), 50u) << "a whole install makes more system calls than that";
    const std::string what = large ? "a whole install, a large store" : "a whole install, a small store";
    Figures figures;
    for (const auto& [target, error] : Faults(seen)) {
      EXPECT_TRUE(Sweep(target, error, Mode::kOnce, seen[target - 1].name, &figures)) << "call " << target;
      if (HasFatalFailure()) return;
    }
    figures.Print(what.c_str(), seen.size(), Kinds(seen));
    Figures full;
    for (int target : FullDiskTargets(seen)) {
      EXPECT_TRUE(Sweep(target, ENOSPC, Mode::kPersistent, seen[target - 1].name, &full)) << "call " << target;
      if (HasFatalFailure()) return;
    }
    full.Print((what + ", on a disk full from each call on").c_str(), seen.size(), Kinds(seen));
  }
}

// ---- A whole restart ---------------------------------------------------------------------------------------

// The pending list of the restart: four replacements, one whose temporary file is gone, and a line that
// records none.
constexpr int kEntries = 4;

class SyscallSweepRestart : public support::TestMachine {
 protected:
  std::string Temp(int i) const { return TempDir() + "OST" + std::to_string(i) + ".tmp"; }
  std::string Target(int i) const { return DriverPath("r" + std::to_string(i) + ".dll"); }
  static std::string Old(int i) { return "old r" + std::to_string(i); }
  static std::string New(int i) { return "new r" + std::to_string(i); }
  // The entry whose source is missing.
  static constexpr int kMissing = 9;
  static constexpr char kUnreadable[] = "relative\tpath";

  void Prepare() {
    FreshMachine();
    std::string list;
    for (int i = 1; i <= kEntries; ++i) {
      support::WriteFile(Temp(i), New(i));
      support::WriteFile(Target(i), Old(i));
      list += Temp(i) + "\t" + Target(i) + "\n";
      if (i == 2) list += std::string(kUnreadable) + "\n" + Temp(kMissing) + "\t" + Target(kMissing) + "\n";
    }
    support::WriteFile(Target(kMissing), Old(kMissing));
    support::WriteFile(support::MachinePath(platform::posix::Place::kPendingRenames), list);
  }

  // Applies the list; returns what ApplyPendingRenames returned, the entries it tells of in reports.
  platform::Dword Restart(std::vector<platform::posix::AppliedRename>* reports) {
    std::vector<platform::posix::AppliedRename> applied;
    platform::Dword error = platform::posix::ApplyPendingRenames(&applied);
    reports->insert(reports->end(), applied.begin(), applied.end());
    return error;
  }

  int Entry(const std::string& destination) const {
    for (int i : {1, 2, 3, 4, kMissing}) {
      if (Target(i) == destination) return i;
    }
    return 0;
  }

  // What a restart that was failed, or that completed, leaves: every destination old or its own new file,
  // whole; every entry told of once at most, moved when told so, untouched when told it failed; the list
  // readable, with the line that records nothing still in it; nothing stray.
  void CheckAfterRestart(const std::vector<platform::posix::AppliedRename>& reports, unsigned long failedCode) {
    std::map<int, int> told;
    for (const auto& report : reports) {
      int i = Entry(report.rename.destination);
      ASSERT_NE(i, 0) << report.rename.destination;
      ++told[i];
      if (i == kMissing) {
        // 2 as the entry's file is gone; another code when the look for it failed.
        EXPECT_NE(report.error, 0u) << "an entry whose file is gone told moved";
        EXPECT_TRUE(report.error == platform::kErrorFileNotFound || report.error == platform::kErrorPathNotFound ||
                    report.error == failedCode)
            << report.error;
      } else if (report.error == 0) {
        EXPECT_EQ(support::ReadFile(Target(i)), New(i)) << "told moved";
        EXPECT_FALSE(support::Exists(Temp(i)));
      } else {
        EXPECT_EQ(report.error, failedCode) << Target(i);
        EXPECT_EQ(support::ReadFile(Target(i)), Old(i)) << "told not moved";
        EXPECT_EQ(support::ReadFile(Temp(i)), New(i));
      }
    }
    for (const auto& [i, count] : told) EXPECT_EQ(count, 1) << Target(i) << " told of more than once";
    for (int i = 1; i <= kEntries; ++i) {
      std::string now = support::ReadFile(Target(i));
      EXPECT_TRUE(now == Old(i) || now == New(i)) << Target(i) << " holds '" << now << "'";
    }
    EXPECT_EQ(support::ReadFile(Target(kMissing)), Old(kMissing));
    std::vector<platform::posix::PendingRename> pending;
    std::vector<platform::posix::PendingListProblem> problems;
    EXPECT_EQ(platform::posix::ReadPendingRenames(&pending, &problems), 0u) << "the list reads";
    ASSERT_EQ(problems.size(), 1u) << "a line cut or joined";
    EXPECT_EQ(problems[0].text, kUnreadable);
    for (const auto& entry : pending) EXPECT_EQ(told.count(Entry(entry.destination)), 0u) << "told of, still pending";
    for (const auto& entry : std::filesystem::directory_iterator(platform::posix::MachineRoot())) {
      EXPECT_NE(entry.path().filename().string().rfind(".customcheck-", 0), 0u) << "a side name is left";
    }
  }
};

TEST_F(SyscallSweepRestart, EveryCallOfAWholeRestartFailsWithEachErrnoItCanGive) {
  // A first restart, then the one counted.
  std::vector<platform::posix::AppliedRename> reports;
  Prepare();
  ASSERT_EQ(Restart(&reports), 0u);
  Prepare();
  reports.clear();
  std::vector<SyscallSweep::Call> seen;
  {
    SyscallSweep count(0, 0);
    ASSERT_EQ(Restart(&reports), 0u);
    seen = count.state().seen;
  }
  CheckAfterRestart(reports, 0);
  ASSERT_EQ(reports.size(), kEntries + 1u);

  for (Mode mode : {Mode::kOnce, Mode::kPersistent}) {
    Figures figures;
    std::vector<std::pair<int, int>> faults = Faults(seen);
    if (mode == Mode::kPersistent) {
      faults.clear();
      for (int target : FullDiskTargets(seen)) faults.emplace_back(target, ENOSPC);
    }
    for (const auto& [target, error] : faults) {
      Prepare();
      std::vector<int> descriptors = support::OpenDescriptors();
      reports.clear();
      platform::Dword result;
      SyscallSweep::State state;
      {
        SyscallSweep sweep(target, error, mode);
        result = Restart(&reports);
        state = sweep.state();
      }
      EXPECT_GT(state.failures, 0) << "call " << target << " not reached";
      std::string what = state.failed + " #" + std::to_string(target) + " with " +
                         (mode == Mode::kOnce ? ErrnoName(error) : "a full disk from there on");
      SCOPED_TRACE(what);
      EXPECT_EQ(state.failed, seen[target - 1].name) << "the restart takes another course than the first one";
      ++figures.runs;
      ++figures.byCall[state.failed];
      ++figures.byErrno[mode == Mode::kOnce ? ErrnoName(error) : "full"];
      const unsigned long code = CodeOf(mode == Mode::kOnce ? error : ENOSPC);
      if (mode == Mode::kOnce && error == EINTR) {
        EXPECT_EQ(result, 0u) << "an interrupted call was not made again";
        EXPECT_EQ(reports.size(), kEntries + 1u);
      } else if (result != 0) {
        EXPECT_EQ(result, code);
      }
      (result == 0 && reports.size() == kEntries + 1u ? figures.whole : figures.failed)++;
      CheckAfterRestart(reports, code);
      EXPECT_EQ(support::OpenDescriptors(), descriptors) << "a descriptor is left open";
      // A restart on a sound disk applies what is left: each entry told of once, in all.
      EXPECT_EQ(Restart(&reports), 0u);
      CheckAfterRestart(reports, code);
      EXPECT_EQ(reports.size(), kEntries + 1u) << "an entry never told of";
      std::vector<platform::posix::PendingRename> pending;
      EXPECT_EQ(platform::posix::ReadPendingRenames(&pending), 0u);
      EXPECT_TRUE(pending.empty());
      std::string journal = support::MachinePath(platform::posix::Place::kPendingJournal);
      EXPECT_TRUE(!support::Exists(journal) || support::ReadFile(journal).empty()) << "the journal names an entry";
      if (HasFatalFailure()) return;
    }
    figures.Print(mode == Mode::kOnce ? "a whole restart" : "a whole restart, on a disk full from each call on",
                  seen.size(), Kinds(seen));
  }
}

}  // namespace
