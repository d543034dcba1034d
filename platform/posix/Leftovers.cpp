// The temporary files of writers at work, held under temp.lock, and the removal of what killed writers left.
#include "Leftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "DirectoryIndex.h"
#include "Lock.h"
#include "MachineRoot.h"
#include "NewFile.h"
#include "Paths.h"
#include "PendingRenames.h"
#include "Syscalls.h"

namespace platform::posix {

namespace {

std::mutex gMutex;
std::unique_ptr<MachineLock> gHeld;

void FreeSideNames(const std::string& directory, const std::vector<std::string>& names) {
  for (const std::string& name : names) FreeSideName(directory + "/" + name);
}

}  // namespace

bool IsTemporaryFileName(std::string_view name) {
  constexpr std::string_view kPrefix = "OST";
  constexpr std::string_view kSuffix = ".tmp";
  if (name.size() < kPrefix.size() + 1 + kSuffix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
      name.substr(name.size() - kSuffix.size()) != kSuffix) {
    return false;
  }
  std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (digits.size() > 4) return false;
  for (char c : digits) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Dword HoldTempFiles() {
  std::lock_guard<std::mutex> hold(gMutex);
  if (gHeld != nullptr) return kErrorSuccess;
  auto lock = std::make_unique<MachineLock>(Place::kTempFilesLock, MachineLock::Mode::kShared);
  if (lock->error() != kErrorSuccess) return lock->error();
  gHeld = std::move(lock);
  return kErrorSuccess;
}

void ReleaseTempFiles() {
  std::lock_guard<std::mutex> hold(gMutex);
  gHeld.reset();
}

void RemoveLeftovers(Place directory) {
  std::string path;
  if (PlacePath(directory, &path) != kErrorSuccess) return;
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (directory != Place::kTempDirectory) {
    FreeSideNames(path, SideNamesIn(path));
    return;
  }
  std::vector<std::string> temporary;
  std::vector<std::string> sides;
  VisitEntries(path, [&](const char* name) {
    if (IsTemporaryFileName(name)) temporary.emplace_back(name);
    if (IsSideName(name)) sides.emplace_back(name);
    return false;
  });
  FreeSideNames(path, sides);
  if (temporary.empty()) return;
  // Only while no writer has temporary files at work; otherwise a later run looks again.
  MachineLock alone(Place::kTempFilesLock, MachineLock::Mode::kExclusiveIfFree);
  if (alone.error() != kErrorSuccess) return;
  // The files the pending entries name, by identity: the list spells its paths as the layer read them, which
  // need not be how the root is spelled here.
  std::set<std::string> sources;
  // A list that cannot be read keeps every temporary file: none can be told a killed writer's.
  if (PendingSources(&sources) != kErrorSuccess) return;
  std::set<std::pair<dev_t, ino_t>> pending;
  for (const std::string& source : sources) {
    struct stat info;
    if (sys::lstat(source.c_str(), &info) == 0) pending.insert({info.st_dev, info.st_ino});
  }
  for (const std::string& name : temporary) {
    std::string file = path + "/" + name;
    struct stat info;
    if (sys::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || pending.count({info.st_dev, info.st_ino}) != 0) {
      continue;
    }
    if (sys::unlink(file.c_str()) == 0) NoteEntryRemoved(file);
  }
}

}  // namespace platform::posix
