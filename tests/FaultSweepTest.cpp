// A whole run of a realistic package, failed at its 1st, 2nd, 3rd ... platform call until the run no longer
// reaches the fault. After each: the result is one that a failure of that call may give, every message is
// one of the library's own, no destination is torn, the registry holds each value whole or not at all, every
// search handle is closed, and nothing is left behind but what a failure of that kind leaves.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FaultSweep.h"

namespace {

class FaultSweep : public support::SweptInstall {};

TEST_F(FaultSweep, EveryCallOfAWholeRun) {
#ifdef _WIN32
  constexpr int kStep = 2;  // the same sweep, every other call: Wine's file calls are slower
#else
  constexpr int kStep = 1;
#endif
  int injected = 0;
  std::map<std::string, int> byOperation;
  for (int n = 1;; n += kStep) {
    SCOPED_TRACE("fault at call " + std::to_string(n));
    FreshMachine();
    Stage();
    std::vector<std::string> shown;
    std::string failed;
    int searchesOpen = 0;
    int result;
    {
      support::FaultSweep sweep(n);
      result = RunHoldingBusy(&shown);
      failed = sweep.state().failed;
      searchesOpen = sweep.state().searchesOpen;
      platform::RestoreDefaults();
    }
    EXPECT_EQ(searchesOpen, 0) << "search handles left open";
    if (failed.empty()) {
      // Past the last call: the run is whole.
      EXPECT_EQ(result, CFC_SUCCESS);
      break;
    }
    ++injected;
    ++byOperation[failed];
    CheckAftermath(failed, result, shown);
    // The machine is usable afterwards: a rerun without faults completes.
    support::MessageCapture quiet;
    EXPECT_EQ(CallExport(), CFC_SUCCESS) << "rerun after a failed " << failed;
    platform::RestoreDefaults();
    if (HasFatalFailure()) return;
    ASSERT_LT(n, 2000) << "the run never ends";
  }
  std::printf("fault sweep: %d faults injected, every one survived (", injected);
  for (const auto& [operation, count] : byOperation) std::printf(" %s:%d", operation.c_str(), count);
  std::printf(" )\n");
  EXPECT_GE(injected, 40 / kStep) << "a whole run makes more platform calls than that";
}

}  // namespace
