// The per-test machine under Wine: the prefix's own driver and temporary directories and registry, from which
// every test's additions are removed, and the plain file helpers on paths in the ANSI code page. The support
// deletes registry values and files of the machine it runs on, so it runs only in a Wine prefix made for the
// tests, never on a real Windows installation.
#include "NativeMachine.h"

#include "FileTime.h"
#include "Machine.h"
#include "TestMachine.h"
#include "win32/Win32.h"

namespace support {

namespace {

// Wine's ntdll alone exports wine_get_version.
bool RunsUnderWine() {
  // GetModuleHandleA adds no reference to the module, so there is nothing to free.
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Before any test: outside Wine, nothing runs and the run fails.
class RefuseToRunOutsideWine : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!RunsUnderWine()) {
      FAIL() << "these tests delete registry values and files of the machine they run on; they run only in a "
                "Wine prefix made for them (ntdll.dll has no wine_get_version here)";
    }
  }
};
// Registered while statics are initialised, before the tests are run. GoogleTest owns the object
// and deletes it; the variable exists only for its initialiser.
[[maybe_unused]] ::testing::Environment* const kRefuseOutsideWine =
    ::testing::AddGlobalTestEnvironment(new RefuseToRunOutsideWine);

void DeleteDriverKey() {
  // Wine is checked again at the deletion itself, so it does not depend on SetUp having run. The
  // result is ignored, as the key may well not exist.
  if (RunsUnderWine()) RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ostravel");
}

constexpr char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingValue[] = "PendingFileRenameOperations";

// Drops the whole value, with every replacement queued in the prefix. Left in place, it would be
// carried out by the next SimulateRestart, in a later test.
void ForgetPendingReplacements() {
  if (!RunsUnderWine()) return;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueA(key, kPendingValue);
    RegCloseKey(key);
  }
}

// Compares names only: with a.sys in before, a new b.sys is removed, but an a.sys that the test
// changed stays changed. An empty set means that everything in the directory goes.
void RemoveAddedEntries(const std::string& directory, const std::set<std::string>& before) {
  for (const platform::machine::Entry& entry : platform::machine::ListDirectory(directory)) {
    if (before.count(entry.name) == 0) RemoveTree(directory + "\\" + entry.name);
  }
}

}  // namespace

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsReadOnly(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  // The first test is needed because INVALID_FILE_ATTRIBUTES has all bits set, and a missing file
  // would otherwise look read-only.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

void SetReadOnly(const std::string& path, bool readOnly) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  // Only the read-only bit changes; the other attributes are written back as they were read.
  attributes = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~FILE_ATTRIBUTE_READONLY);
  SetFileAttributesA(path.c_str(), attributes);
}

std::uint64_t LastWriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  // 0 stands for a path whose attributes cannot be read, as in the POSIX version.
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return platform::FileTimeUnits({data.ftLastWriteTime.dwLowDateTime, data.ftLastWriteTime.dwHighDateTime});
}

void SetLastWriteTime(const std::string& path, std::uint64_t time) {
  // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileA open a directory too. Asking only for
  // FILE_WRITE_ATTRIBUTES is enough for SetFileTime and also works on a read-only file.
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  platform::FileTime fileTime = platform::FileTimeFromUnits(time);
  FILETIME value = {fileTime.lowDateTime, fileTime.highDateTime};
  // The two null pointers leave the creation and access times alone.
  SetFileTime(file, nullptr, nullptr, &value);
  CloseHandle(file);
}

void RemoveTree(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // Cleared first, since DeleteFileA refuses a read-only file.
  SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    // Relies on ListDirectory leaving out "." and "..": with them the recursion would re-enter
    // this directory or climb to its parent.
    for (const platform::machine::Entry& entry : platform::machine::ListDirectory(path)) {
      RemoveTree(path + "\\" + entry.name);
    }
    // RemoveDirectoryA takes only an empty directory, so the entries have to go first.
    RemoveDirectoryA(path.c_str());
  } else {
    DeleteFileA(path.c_str());
  }
}

void SimulateRestart() {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // An array and not a literal, because CreateProcessA takes a writable command line. With -r,
  // wineboot does the work of a restart, including the pending file renames.
  char command[] = "wineboot.exe -r";
  ASSERT_TRUE(CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  // Waits two minutes at most, so that a stuck wineboot cannot hang the run.
  WaitForSingleObject(process.hProcess, 120000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

namespace native {

std::string ScratchDirectory(const std::string& base, int counter) {
  return base + "\\cc-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter);
}

// The machine is the prefix itself, so the scratch path is not used. Deleting before the test also
// clears what a run that ended before RestoreMachine left behind.
void FreshMachine(const std::string&) {
  DeleteDriverKey();
  ForgetPendingReplacements();
}

// Both sets must be taken before the test adds anything: a name already in them is kept. Registry
// data has no such record, so the driver key and the pending value are deleted outright.
void RestoreMachine(const std::string& driverDir, const std::set<std::string>& driverBefore,
                    const std::string& tempDir, const std::set<std::string>& tempBefore) {
  RemoveAddedEntries(driverDir, driverBefore);
  RemoveAddedEntries(tempDir, tempBefore);
  DeleteDriverKey();
  ForgetPendingReplacements();
}

}  // namespace native

}  // namespace support
