// The hooks of the fault sweep, one for each operation that can fail, and the swept install with its checks.
#include "FaultSweep.h"

#include <map>

#include "FileInstall.h"
#include "Seam.h"

#ifndef _WIN32
#include "RegistryStore.h"
#endif

namespace support {

namespace {

// All armed operations share one State, so the target counts calls across them: with target 3 and
// the calls FindFirstFile, GetFileAttributes, CopyFile, it is CopyFile that fails.
template <auto Member>
void Arm(const std::shared_ptr<FaultSweep::State>& state, const char* name, platform::Dword code) {
  // The hook holds its own shared_ptr to the state, which therefore stays valid if the FaultSweep
  // goes away before the hooks do.
  Hook<Member>::Install([state, name, code](auto... args) {
    using R = decltype(Hook<Member>::CallDefault(args...));
    // Equality makes a single call fail; later ones reach the default again. A target of 0 is
    // never met, as the first call already counts as 1, so such a run just counts.
    if (++state->calls == state->target) {
      state->failed = name;
      state->code = code;
      // The error is set before returning, for callers that ask for the last error. The default
      // operation is not called, so the failed call has no effect of its own.
      platform::Defaults().SetLastError(code);
      return FailureValue<Member, R>(code);
    }
    return Hook<Member>::CallDefault(args...);
  });
}

}  // namespace

FaultSweep::FaultSweep(int target) {
  state_->target = target;
  using O = platform::Operations;
  Arm<&O::BeginRun>(state_, "BeginRun", platform::kErrorInvalidParameter);
  Arm<&O::FindFirstFile>(state_, "FindFirstFile", platform::kErrorPathNotFound);
  Arm<&O::GetFileAttributes>(state_, "GetFileAttributes", platform::kErrorAccessDenied);
  Arm<&O::SetFileAttributes>(state_, "SetFileAttributes", platform::kErrorAccessDenied);
  Arm<&O::CopyFile>(state_, "CopyFile", platform::kErrorDiskFull);
  Arm<&O::GetTempPath>(state_, "GetTempPath", platform::kErrorPathNotFound);
  Arm<&O::GetTempFileName>(state_, "GetTempFileName", platform::kErrorDiskFull);
  Arm<&O::MoveFileEx>(state_, "MoveFileEx", platform::kErrorAccessDenied);
  Arm<&O::DeleteFile>(state_, "DeleteFile", platform::kErrorAccessDenied);
  // A list closed to the user; one held by another process for a moment is waited for (ListFileTest).
  Arm<&O::CreateFile>(state_, "CreateFile", platform::kErrorAccessDenied);
  Arm<&O::GetFileSize>(state_, "GetFileSize", platform::kErrorInvalidHandle);
  Arm<&O::GlobalAlloc>(state_, "GlobalAlloc", platform::kErrorNotEnoughMemory);
  Arm<&O::GlobalLock>(state_, "GlobalLock", platform::kErrorInvalidHandle);
  Arm<&O::GetPrivateProfileSection>(state_, "GetPrivateProfileSection", platform::kErrorReadFault);
  Arm<&O::GetPrinterDriverDirectory>(state_, "GetPrinterDriverDirectory", platform::kErrorAccessDenied);
  Arm<&O::RegCreateKey>(state_, "RegCreateKey", platform::kErrorAccessDenied);
  Arm<&O::RegSetValueEx>(state_, "RegSetValueEx", platform::kErrorDiskFull);
  Arm<&O::EndRun>(state_, "EndRun", platform::kErrorDiskFull);

  // Every search handle of a run is closed, on the failure paths too.
  auto search = Hook<&O::FindFirstFile>::handler;
  Hook<&O::FindFirstFile>::Install([state = state_, search](const char* path, platform::FindData* data) {
    platform::FindHandle handle = search(path, data);
    if (handle != platform::InvalidFindHandle()) ++state->searchesOpen;
    return handle;
  });
  Hook<&O::FindClose>::Install([state = state_](platform::FindHandle handle) {
    if (handle != platform::InvalidFindHandle()) --state->searchesOpen;
    return Hook<&O::FindClose>::CallDefault(handle);
  });
}

namespace {

constexpr std::uint64_t kTime = 133500000000000000ULL;
constexpr std::uint64_t kSecond = 10000000ULL;
const std::string kDriverKey = "SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0";

struct Target {
  const char* name;
  const char* before;  // nullptr: absent before the run
  const char* after;   // the content a complete run leaves
  bool readOnly;       // the attribute a complete run leaves
};

const Target kTargets[] = {
    {"m0.dll", "old m0", "new m0", false},        // update, the installed file older
    {"m1.dll", "old m1", "new m1", false},        // overwrite, installed read-only
    {"m2.ini", "old m2", "old m2", false},        // keep existing
    {"m3.dat", nullptr, "new m3", true},          // overwrite and keep read-only
    {"busy.dll", "old busy", "old busy", false},  // in use: replaced at the next start
    {"n0.dll", nullptr, "new n0", false},         // update, not installed yet
};

// The values of the list: sub-key, name, data as stored.
const std::vector<std::vector<std::string>> kValues = {{"Options", "Retry", std::string("\x03\0\0\0", 4)},
                                                       {"Options", "Name", "Front tray"},
                                                       {"Deep\\Er", "Mask", std::string(4, '\xFF')}};

const std::map<std::string, std::set<int>> kAllowed = {
    // A machine that cannot run: nothing is read or done.
    {"BeginRun", {CFC_PATH_FAILURE}},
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

}  // namespace

const std::set<int>& ResultsAfterAFailed(const std::string& operation) {
  static const std::set<int> kNone;
  auto allowed = kAllowed.find(operation);
  return allowed == kAllowed.end() ? kNone : allowed->second;
}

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

void SweptInstall::Stage() {
  customcheck::TempPathCache[0] = '\0';
  for (const Target& target : kTargets) {
    std::string content = target.after;
    if (content.rfind("old", 0) == 0) content = "new" + content.substr(3);
    WriteFile(PackagePath(target.name), content);
    SetLastWriteTime(PackagePath(target.name), kTime);
    if (target.before != nullptr) {
      WriteFile(DriverPath(target.name), target.before);
      SetLastWriteTime(DriverPath(target.name), kTime - kSecond);
    }
  }
  SetReadOnly(DriverPath("m1.dll"), true);
  WriteList("[CUSTOMREG]\nOptions,Retry,0,0,3\nOptions,Name,1,0,Front tray\nDeep\\Er,Mask,0,0,-1\n0,0,0,0,0\n"
            "[CUSTOMFILES]\nm0.dll \\m0.dll 0\nm1.dll \\m1.dll 1\nm2.ini \\m2.ini 2\nm3.dat \\m3.dat 3\n"
            "busy.dll \\busy.dll 1\nn0.dll \\n0.dll 0\n");
}

int SweptInstall::RunHoldingBusy(std::vector<std::string>* shown, const std::function<int()>& run) {
  InUse held(DriverPath("busy.dll"));
  EXPECT_TRUE(held.held());
  MessageCapture capture;
  int result = run ? run() : CallExport();
  *shown = capture.texts();
  return result;
}

void SweptInstall::CheckAftermath(const std::string& failed, int result, const std::vector<std::string>& shown) {
  EXPECT_TRUE(ResultsAfterAFailed(failed).count(result)) << failed << " gave " << result;
  EXPECT_LE(shown.size(), 2u);
  for (const std::string& text : shown) EXPECT_TRUE(IsOwnMessage(text)) << text;

  for (const Target& target : kTargets) {
    std::string path = DriverPath(target.name);
    std::string now = Exists(path) ? ReadFile(path) : std::string("(absent)");
    std::string before = target.before != nullptr ? target.before : "(absent)";
    // Old or new, whole: a destination whose search failed counts as absent and may be copied.
    std::string source = ReadFile(PackagePath(target.name));
    EXPECT_TRUE(now == before || now == source) << target.name << " holds '" << now << "'";
  }
  std::set<std::string> expected;
  for (const Target& target : kTargets) expected.insert(target.name);
  for (const std::string& name : NewDriverEntries()) EXPECT_TRUE(expected.count(name)) << "stray " << name;

#ifndef _WIN32
  platform::posix::RegistryStore store;
  EXPECT_EQ(platform::posix::ReadRegistryStore(&store), 0u) << "the store parses";
#endif
  for (const auto& value : kValues) {
    StoredValue stored = ReadRegistryValue(kDriverKey + "\\" + value[0], value[1]);
    if (stored.found) {
      EXPECT_EQ(stored.data, value[2]) << value[1] << ": a value is written whole or not at all";
    }
  }

  // Temporary files stay only where the failure tables say: a scheduled replacement's, and one whose
  // attributes could not be read or set (one whose copy failed is removed).
  std::vector<PendingReplacement> pending = PendingReplacements();
  int unscheduled = 0;
  for (const std::string& file : NewTempFiles()) {
    bool scheduled = false;
    for (const auto& entry : pending) scheduled = scheduled || SamePath(entry.source, file);
    if (!scheduled) ++unscheduled;
  }
  bool mayLeaveOne = failed == "GetFileAttributes" || failed == "SetFileAttributes";
  EXPECT_LE(unscheduled, mayLeaveOne ? 1 : 0) << "after a failed " << failed;
}

void SweptInstall::CheckComplete() {
  for (const Target& target : kTargets) {
    std::string path = DriverPath(target.name);
    EXPECT_EQ(Exists(path) ? ReadFile(path) : std::string("(absent)"), target.after) << target.name;
    EXPECT_EQ(IsReadOnly(path), target.readOnly) << target.name;
  }
  std::vector<std::string> entries = NewDriverEntries();
  EXPECT_EQ(entries.size(), std::size(kTargets)) << "stray entries in the driver directory";
  for (const auto& value : kValues) {
    StoredValue stored = ReadRegistryValue(kDriverKey + "\\" + value[0], value[1]);
    EXPECT_TRUE(stored.found) << value[1];
    EXPECT_EQ(stored.data, value[2]) << value[1];
  }
  std::vector<PendingReplacement> pending = PendingReplacements();
  ASSERT_EQ(pending.size(), 1u) << "the replacement of the destination in use";
  EXPECT_TRUE(SamePath(pending[0].destination, DriverPath("busy.dll")));
  EXPECT_EQ(ReadFile(pending[0].source), "new busy");
  EXPECT_EQ(NewTempFiles().size(), 1u) << "no temporary file but the scheduled one";
}

}  // namespace support
