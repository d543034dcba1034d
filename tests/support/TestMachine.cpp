// The per-test machine of both platforms.
#include "TestMachine.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CodePage.h"
#include "FileTime.h"

#ifdef _WIN32
#include "win32/PendingRenames.h"
#include "win32/RegistryRead.h"
#include "win32/Win32.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RegistryStore.h"
#include "posix/Paths.h"
#include "posix/PendingRenames.h"
#endif

namespace fs = std::filesystem;

namespace support {

#ifndef _WIN32
std::string MachinePath(platform::posix::Place place) {
  std::string path;
  EXPECT_EQ(platform::posix::PlacePath(place, &path), platform::kErrorSuccess) << "the test has no machine root";
  return path;
}

std::string SeedLargeStore() {
  platform::posix::RegistryStore store;
  bool created = false;
  for (int k = 0; k < 3000; ++k) {
    auto key = store.Create("HKEY_LOCAL_MACHINE\\SOFTWARE\\Seed\\Key" + std::to_string(k), &created);
    store.SetValue(key, "Seeded", platform::kRegSz, "value " + std::to_string(k));
  }
  std::string text = platform::posix::FormatRegistryText(store);
  MakeDirectory(platform::posix::MachineRoot());
  WriteFile(MachinePath(platform::posix::Place::kRegistryStore), text);
  return text;
}
#endif

namespace {
// The names of a directory's entries, as this system's narrow file functions spell them: on Windows in the
// ANSI code page (std::filesystem there speaks UTF-8, and cannot name every entry in it).
std::set<std::string> Entries(const std::string& directory) {
  std::set<std::string> names;
#ifdef _WIN32
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = data.cFileName;
    if (name != "." && name != "..") names.insert(name);
  } while (FindNextFileA(search, &data));
  FindClose(search);
#else
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) names.insert(entry.path().filename().string());
#endif
  return names;
}

[[maybe_unused]] void RemoveAddedEntries(const std::string& directory, const std::set<std::string>& before) {
  for (const std::string& name : Entries(directory)) {
    if (before.count(name) == 0) RemoveTree(directory + kSeparator + name);
  }
}

#ifdef _WIN32
// The support deletes the driver key and the pending replacements of the machine it runs on, so that machine
// must be a Wine prefix made for the tests, never a real Windows installation. Wine's ntdll alone exports this.
bool RunsUnderWine() {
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
[[maybe_unused]] ::testing::Environment* const kRefuseOutsideWine =
    ::testing::AddGlobalTestEnvironment(new RefuseToRunOutsideWine);

void DeleteDriverKey() {
  if (RunsUnderWine()) RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ostravel");
}

constexpr char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingValue[] = "PendingFileRenameOperations";

void ForgetPendingReplacements() {
  if (!RunsUnderWine()) return;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueA(key, kPendingValue);
    RegCloseKey(key);
  }
}

#endif

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
}  // namespace

std::string NativeName(const std::string& ansiName) {
#ifdef _WIN32
  return ansiName;
#else
  return platform::codepage::ToUtf8(platform::codepage::Decode(ansiName, platform::codepage::Ansi()));
#endif
}

void WriteFile(const std::string& path, const std::string& content) {
  if (Exists(path) && IsReadOnly(path)) SetReadOnly(path, false);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
#ifdef _WIN32
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
#endif
}

bool IsReadOnly(const std::string& path) {
#ifdef _WIN32
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
#else
  struct stat info;
  return stat(path.c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
#endif
}

void SetReadOnly(const std::string& path, bool readOnly) {
#ifdef _WIN32
  DWORD attributes = GetFileAttributesA(path.c_str());
  attributes = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~FILE_ATTRIBUTE_READONLY);
  SetFileAttributesA(path.c_str(), attributes);
#else
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return;
  chmod(path.c_str(), readOnly ? (info.st_mode & ~0222) : (info.st_mode | 0200));
#endif
}

void MakeDirectory(const std::string& path) {
  std::error_code error;
  fs::create_directories(path, error);
}

std::uint64_t LastWriteTime(const std::string& path) {
  platform::FindData data = {};
  platform::FindHandle search = platform::Defaults().FindFirstFile(path.c_str(), &data);
  if (search == platform::InvalidFindHandle()) return 0;
  platform::Defaults().FindClose(search);
  return platform::FileTimeUnits(data.lastWriteTime);
}

void SetLastWriteTime(const std::string& path, std::uint64_t time) {
#ifdef _WIN32
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  platform::FileTime fileTime = platform::FileTimeFromUnits(time);
  FILETIME value = {fileTime.lowDateTime, fileTime.highDateTime};
  SetFileTime(file, nullptr, nullptr, &value);
  CloseHandle(file);
#else
  platform::UnixTime unixTime = platform::UnixTimeFromUnits(time);
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(unixTime.seconds);
  times[1].tv_nsec = unixTime.nanoseconds;
  utimensat(AT_FDCWD, path.c_str(), times, 0);
#endif
}

void RemoveTree(const std::string& path) {
#ifdef _WIN32
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    for (const std::string& name : Entries(path)) RemoveTree(path + "\\" + name);
    RemoveDirectoryA(path.c_str());
  } else {
    DeleteFileA(path.c_str());
  }
  return;
#endif
  std::error_code error;
  if (!fs::exists(fs::symlink_status(path, error))) return;
  if (fs::is_directory(fs::symlink_status(path, error))) {
    SetReadOnly(path, false);
    for (const auto& entry : fs::directory_iterator(path, error)) RemoveTree(entry.path().string());
  } else if (!fs::is_symlink(fs::symlink_status(path, error))) {
    SetReadOnly(path, false);
  }
  fs::remove(path, error);
}

std::vector<PendingReplacement> PendingReplacements() {
  std::vector<PendingReplacement> pending;
#ifdef _WIN32
  std::vector<platform::win32::PendingRename> renames;
  EXPECT_EQ(platform::win32::ReadPendingRenames(&renames), 0u) << "the pending replacements read";
  for (const auto& rename : renames) pending.push_back({rename.source, rename.destination});
#else
  std::vector<platform::posix::PendingRename> renames;
  EXPECT_EQ(platform::posix::ReadPendingRenames(&renames), 0u) << "the list of pending replacements reads";
  for (const auto& rename : renames) pending.push_back({rename.source, rename.destination});
#endif
  return pending;
}

void SimulateRestart() {
#ifdef _WIN32
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  char command[] = "wineboot.exe -r";
  ASSERT_TRUE(CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  WaitForSingleObject(process.hProcess, 120000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
#else
  std::vector<platform::posix::AppliedRename> applied;
  ASSERT_EQ(platform::posix::ApplyPendingRenames(&applied), 0u);
#endif
}

StoredValue ReadRegistryValue(const std::string& keyPath, const std::string& name) {
  StoredValue value;
#ifdef _WIN32
  platform::win32::MachineValue stored = platform::win32::ReadMachineValue(keyPath, name);
  value = {stored.found, stored.type, stored.data};
#else
  platform::posix::RegistryStore store;
  EXPECT_EQ(platform::posix::ReadRegistryStore(&store), 0u) << "the store parses";
  if (auto stored = store.FindValue(store.Find("HKEY_LOCAL_MACHINE\\" + keyPath), name)) {
    value = {true, stored->type, std::string(stored->data)};
  }
#endif
  return value;
}

bool RegistryKeyExists(const std::string& keyPath) {
#ifdef _WIN32
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
#else
  platform::posix::RegistryStore store;
  EXPECT_EQ(platform::posix::ReadRegistryStore(&store), 0u);
  return store.Find("HKEY_LOCAL_MACHINE\\" + keyPath) != platform::posix::RegistryStore::kNoKey;
#endif
}

bool SamePath(const std::string& a, const std::string& b) {
#ifdef _WIN32
  return Lower(a) == Lower(b);
#else
  return platform::posix::HostPath(a.c_str()) == platform::posix::HostPath(b.c_str());
#endif
}

InUse::InUse(const std::string& path, How how) {
#ifdef _WIN32
  DWORD share = how == How::kMapped ? (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)
                : how == How::kSharingReads ? FILE_SHARE_READ : 0;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  file_ = file;
  if (how == How::kMapped) {
    mapping_ = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping_ == nullptr) return;
    view_ = MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0);
    if (view_ == nullptr) return;
  }
  held_ = true;
#else
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  held_ = fd_ >= 0 && flock(fd_, how == How::kSharingNothing ? LOCK_EX : LOCK_SH) == 0;
#endif
}

InUse::~InUse() {
#ifdef _WIN32
  if (view_ != nullptr) UnmapViewOfFile(view_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
  if (file_ != nullptr) CloseHandle(file_);
#else
  if (fd_ >= 0) close(fd_);
#endif
}

std::vector<std::string> TestMachine::NewTempFiles(const std::string& prefix) const {
  std::vector<std::string> files;
  for (const std::string& name : Entries(tempDir_)) {
    if (tempBefore_.count(name) == 0 && Lower(name).rfind(Lower(prefix), 0) == 0) {
      files.push_back(tempDir_ + name);
    }
  }
  return files;
}

std::vector<std::string> TestMachine::NewDriverEntries() const {
  std::vector<std::string> names;
  for (const std::string& name : Entries(driverDir_)) {
    if (driverBefore_.count(name) == 0) names.push_back(name);
  }
  return names;
}

void TestMachine::Prepare() {
  static int counter = 0;
  std::string base = fs::temp_directory_path().string();
  while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
#ifdef _WIN32
  scratch_ = base + "\\cc-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
#else
  scratch_ = base + "/customcheck-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
#endif
  RemoveTree(scratch_);
  packageDir_ = scratch_ + kSeparator + "package";
  MakeDirectory(packageDir_);
#ifdef _WIN32
  DeleteDriverKey();
  ForgetPendingReplacements();
#else
  std::string root = scratch_ + "/machine";
  setenv("CUSTOMCHECK_ROOT", root.c_str(), 1);
#endif
  char directory[platform::kMaxPath] = {};
  platform::Dword needed = 0;
  ASSERT_TRUE(platform::Defaults().GetPrinterDriverDirectory(nullptr, nullptr, 1, directory, sizeof directory,
                                                             &needed));
  driverDir_ = directory;
  char temp[platform::kMaxPath] = {};
  ASSERT_GT(platform::Defaults().GetTempPath(sizeof temp, temp), 0u);
  tempDir_ = temp;
  driverBefore_ = Entries(driverDir_);
  tempBefore_ = Entries(tempDir_);
}

void TestMachine::TearDown() {
  platform::RestoreDefaults();
  Clean();
}

void TestMachine::Clean() {
  // A run whose end a test failed in the seam is still open in the layer: a new one drops it, and ending that
  // writes nothing.
  platform::Defaults().BeginRun();
  platform::Defaults().EndRun();
#ifdef _WIN32
  RemoveAddedEntries(driverDir_, driverBefore_);
  RemoveAddedEntries(tempDir_, tempBefore_);
  DeleteDriverKey();
  ForgetPendingReplacements();
#endif
  RemoveTree(scratch_);
}

}  // namespace support
