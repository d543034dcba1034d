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
#include "FileInstall.h"
#include "TestMachine.h"

#ifndef _WIN32
#include "RegistryStore.h"
#endif

namespace {

constexpr std::uint64_t kTime = 133500000000000000ULL;
constexpr std::uint64_t kSecond = 10000000ULL;
const std::string kDriverKey = "SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0";

struct Target {
  const char* name;
  const char* before;  // nullptr: absent before the run
  const char* after;   // the content a complete run leaves
};

const Target kTargets[] = {
    {"m0.dll", "old m0", "new m0"},       // update, the installed file older
    {"m1.dll", "old m1", "new m1"},       // overwrite, installed read-only
    {"m2.ini", "old m2", "old m2"},       // keep existing
    {"m3.dat", nullptr, "new m3"},        // overwrite and keep read-only
    {"busy.dll", "old busy", "old busy"}, // in use: replaced at the next start
    {"n0.dll", nullptr, "new n0"},        // update, not installed yet
};

// The results a failure of each operation may lead to, by the failure tables of the stages.
const std::map<std::string, std::set<int>> kAllowed = {
    {"FindFirstFile", {CFC_SUCCESS, CFC_FILE_INVALID, CFC_COPY_FAILURE}},  // a read-only file taken as absent
    {"GetFileAttributes", {CFC_COPY_FAILURE}},
    {"SetFileAttributes", {CFC_SUCCESS, CFC_COPY_FAILURE}},
    {"CopyFile", {CFC_COPY_FAILURE}},
    {"GetTempPath", {CFC_PATH_FAILURE}},
    {"GetTempFileName", {CFC_COPY_FAILURE}},
    {"MoveFileEx", {CFC_COPY_FAILURE}},
    {"CreateFile", {CFC_REGLIST_FORMAT, CFC_FILELIST_FORMAT}},
    {"GetFileSize", {CFC_REGLIST_FORMAT, CFC_FILELIST_FORMAT}},
    {"GlobalAlloc", {CFC_REGLIST_FORMAT, CFC_FILELIST_FORMAT}},
    {"GlobalLock", {CFC_REGLIST_FORMAT, CFC_FILELIST_FORMAT}},
    // A section that cannot be read is a failure of that section, never an empty one.
    {"GetPrivateProfileSection", {CFC_REGLIST_FORMAT, CFC_FILELIST_FORMAT}},
    {"GetPrinterDriverDirectory", {CFC_PATH_FAILURE}},
    {"RegCreateKey", {CFC_REGISTRY_FAILURE}},
    {"RegSetValueEx", {CFC_REGISTRY_FAILURE}},
    // The run's values could not be made durable: a registry failure, never a success.
    {"EndRun", {CFC_REGISTRY_FAILURE}},
};

// The openings of the library's thirteen messages, behind their frame.
const char* const kOpenings[] = {"Can't create a registry key", "Can't set a value to the registry",
                                 "The file attributes for", "The file `", "Cannot get a temporary path.",
                                 "Cannot get a temp file under", "Cannot copy", "Cannot move", "File NOT FOUND",
                                 "A source", "The destination `", "The copied"};

bool IsOwnMessage(const std::string& text) {
  const std::string frame = "*** Copying process FAILED ***";
  std::size_t at = text.rfind("\r\n", 0) == 0 ? 2 : 0;
  if (text.compare(at, frame.size(), frame) != 0) return false;
  std::string rest = text.substr(at + frame.size());
  while (!rest.empty() && (rest[0] == '\r' || rest[0] == '\n' || rest[0] == '\t')) rest.erase(0, 1);
  for (const char* opening : kOpenings) {
    if (rest.rfind(opening, 0) == 0) return true;
  }
  return false;
}

class FaultSweep : public support::TestMachine {
 protected:
  void Stage() {
    customcheck::TempPathCache[0] = '\0';
    for (const Target& target : kTargets) {
      std::string content = target.after;
      if (content.rfind("old", 0) == 0) content = "new" + content.substr(3);
      support::WriteFile(PackagePath(target.name), content);
      support::SetLastWriteTime(PackagePath(target.name), kTime);
      if (target.before != nullptr) {
        support::WriteFile(DriverPath(target.name), target.before);
        support::SetLastWriteTime(DriverPath(target.name), kTime - kSecond);
      }
    }
    support::SetReadOnly(DriverPath("m1.dll"), true);
    WriteList("[CUSTOMREG]\nOptions,Retry,0,0,3\nOptions,Name,1,0,Front tray\nDeep\\Er,Mask,0,0,-1\n0,0,0,0,0\n"
              "[CUSTOMFILES]\nm0.dll \\m0.dll 0\nm1.dll \\m1.dll 1\nm2.ini \\m2.ini 2\nm3.dat \\m3.dat 3\n"
              "busy.dll \\busy.dll 1\nn0.dll \\n0.dll 0\n");
  }

  // Checks what one faulty run left.
  void CheckAftermath(const std::string& failed, int result, const std::vector<std::string>& shown) {
    auto allowed = kAllowed.find(failed);
    ASSERT_NE(allowed, kAllowed.end()) << failed << " is failed but has no entry";
    EXPECT_TRUE(allowed->second.count(result)) << failed << " gave " << result;
    EXPECT_LE(shown.size(), 2u);
    for (const std::string& text : shown) EXPECT_TRUE(IsOwnMessage(text)) << text;

    for (const Target& target : kTargets) {
      std::string path = DriverPath(target.name);
      std::string now = support::Exists(path) ? support::ReadFile(path) : std::string("(absent)");
      std::string before = target.before != nullptr ? target.before : "(absent)";
      // Old or new, whole: a destination whose search failed counts as absent and may be copied.
      std::string source = support::ReadFile(PackagePath(target.name));
      EXPECT_TRUE(now == before || now == source) << target.name << " holds '" << now << "'";
    }
    std::set<std::string> expected;
    for (const Target& target : kTargets) expected.insert(target.name);
    for (const std::string& name : NewDriverEntries()) EXPECT_TRUE(expected.count(name)) << "stray " << name;

    const std::vector<std::vector<std::string>> values = {{"Options", "Retry", std::string("\x03\0\0\0", 4)},
                                                          {"Options", "Name", "Front tray"},
                                                          {"Deep\\Er", "Mask", std::string(4, '\xFF')}};
#ifndef _WIN32
    platform::posix::RegistryStore store;
    EXPECT_EQ(platform::posix::ReadRegistryStore(&store), 0u) << "the store parses";
#endif
    for (const auto& value : values) {
      support::StoredValue stored = support::ReadRegistryValue(kDriverKey + "\\" + value[0], value[1]);
      if (stored.found) {
        EXPECT_EQ(stored.data, value[2]) << value[1] << ": a value is written whole or not at all";
      }
    }

    // Temporary files stay only where the failure tables say: a scheduled replacement's, and one whose
    // attributes could not be read or set (one whose copy failed is removed).
    std::vector<support::PendingReplacement> pending = support::PendingReplacements();
    int unscheduled = 0;
    for (const std::string& file : NewTempFiles()) {
      bool scheduled = false;
      for (const auto& entry : pending) scheduled = scheduled || support::SamePath(entry.source, file);
      if (!scheduled) ++unscheduled;
    }
    bool mayLeaveOne = failed == "GetFileAttributes" || failed == "SetFileAttributes";
    EXPECT_LE(unscheduled, mayLeaveOne ? 1 : 0) << "after a failed " << failed;
  }
};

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
    int result;
    std::string failed;
    int searchesOpen = 0;
    {
      auto held = std::make_unique<support::InUse>(DriverPath("busy.dll"));
      ASSERT_TRUE(held->held());
      support::MessageCapture capture;
      support::FaultSweep sweep(n);
      result = Run();
      shown = capture.texts();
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
    EXPECT_EQ(Run(), CFC_SUCCESS) << "rerun after a failed " << failed;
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
