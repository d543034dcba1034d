// The per-test machine on POSIX: a machine root of the test's own in its scratch directory, and the plain file
// helpers on host paths.
#include "NativeMachine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "FileTime.h"
#include "RegistryStore.h"
#include "TestMachine.h"
#include "posix/PendingRenames.h"

namespace fs = std::filesystem;

namespace support {

EnvironmentVariable::EnvironmentVariable(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  // A null pointer means the variable was not set; a variable set to "" still counts as had, so
  // the destructor brings back that difference.
  had_ = old != nullptr;
  // Copied before the change below, because setenv or unsetenv may invalidate the pointer that
  // getenv returned.
  if (had_) saved_ = old;
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

// Puts back the state the constructor found. Two objects for one name must end in reverse order of
// their making, or the older value is lost.
EnvironmentVariable::~EnvironmentVariable() {
  if (had_) {
    setenv(name_.c_str(), saved_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

std::string MachinePath(platform::posix::Place place) {
  std::string path;
  // EXPECT_EQ does not stop the test: after a failure the caller still gets whatever path holds.
  EXPECT_EQ(platform::posix::PlacePath(place, &path), platform::kErrorSuccess) << "the test has no machine root";
  return path;
}

bool Exists(const std::string& path) {
  std::error_code error;
  // symlink_status does not follow a link, so a link whose target is gone still exists here.
  return fs::exists(fs::symlink_status(path, error));
}

bool IsReadOnly(const std::string& path) {
  struct stat info;
  // Read-only means that no write bit is set for owner, group or others: 0444 is, 0464 is not. A
  // missing path is not read-only.
  return stat(path.c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
}

void SetReadOnly(const std::string& path, bool readOnly) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return;
  // Clearing takes all three write bits, setting gives back the owner's alone: 0664 becomes 0444,
  // then 0644.
  chmod(path.c_str(), readOnly ? (info.st_mode & ~0222) : (info.st_mode | 0200));
}

std::string SeedLargeStore() {
  platform::posix::RegistryStore store;
  bool created = false;
  // The store is filled in memory, Key0 to Key2999 with one value each, and written once as text,
  // which is also returned for the caller to compare with.
  for (int k = 0; k < 3000; ++k) {
    auto key = store.Create("HKEY_LOCAL_MACHINE\\SOFTWARE\\Seed\\Key" + std::to_string(k), &created);
    store.SetValue(key, "Seeded", platform::kRegSz, "value " + std::to_string(k));
  }
  std::string text = platform::posix::FormatRegistryText(store);
  // FreshMachine only names the root in the environment and creates nothing, so the directory is
  // made before the store is written.
  MakeDirectory(platform::posix::MachineRoot());
  WriteFile(MachinePath(platform::posix::Place::kRegistryStore), text);
  return text;
}

std::uint64_t LastWriteTime(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return 0;
  return platform::FileTimeUnitsFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

void SetLastWriteTime(const std::string& path, std::uint64_t time) {
  platform::UnixTime unixTime = platform::UnixTimeFromUnits(time);
  struct timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_OMIT leaves the access time as it is; tv_sec is then ignored.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(unixTime.seconds);
  times[1].tv_nsec = unixTime.nanoseconds;
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Works depth first, and looks at each path without following links, so a link to a directory is
// removed itself and its target's contents stay.
void RemoveTree(const std::string& path) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(path, error))) return;
  if (fs::is_directory(fs::symlink_status(path, error))) {
    // Entries can only be removed from a directory that its owner may write to.
    SetReadOnly(path, false);
    for (const auto& entry : fs::directory_iterator(path, error)) RemoveTree(entry.path().string());
  } else if (!fs::is_symlink(fs::symlink_status(path, error))) {
    // Links are kept out of this branch because SetReadOnly follows them and would change the
    // target's mode.
    SetReadOnly(path, false);
  }
  fs::remove(path, error);
}

void SimulateRestart() {
  std::vector<platform::posix::AppliedRename> applied;
  // The renames are applied inside this process. A failed ASSERT only returns from this function;
  // the calling test goes on unless it checks.
  ASSERT_EQ(platform::posix::ApplyPendingRenames(&applied), 0u);
}

namespace native {

std::string ScratchDirectory(const std::string& base, int counter) {
  // The process id keeps test programs that run side by side apart, the counter the directories
  // within one: process 4242 with counter 3 ends in "-4242-3".
  return base + "/customcheck-test-" + std::to_string(getpid()) + "-" + std::to_string(counter);
}

void FreshMachine(const std::string& scratch) {
  std::string root = scratch + "/machine";
  // Stays set after the call, so a host started later by RunHostProcess or RunHostOnTerminal
  // inherits the same root.
  setenv("CUSTOMCHECK_ROOT", root.c_str(), 1);
}

// Nothing to put back: the machine root lies in the test's own scratch directory, so there are no
// earlier entries to compare with.
void RestoreMachine(const std::string&, const std::set<std::string>&, const std::string&,
                    const std::set<std::string>&) {}

}  // namespace native

}  // namespace support
