// The machine root and its fixed places.
#include "MachineRoot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "Errors.h"
#include "Paths.h"
#include "Syscalls.h"
#include "Trust.h"

namespace platform::posix {

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The root as the environment gives it, possibly relative; "" when there is none.
std::string GivenRoot() {
  std::string root = Variable("CUSTOMCHECK_ROOT");
  if (!root.empty()) return root;
  std::string data = Variable("XDG_DATA_HOME");
  if (!data.empty() && data[0] == '/') return data + "/customcheck";
  std::string home = Variable("HOME");
  if (!home.empty()) return home + "/.local/share/customcheck";
  return "";
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::string directory(4096, '\0');
  while (getcwd(&directory[0], directory.size()) == nullptr) {
    if (errno != ERANGE) return path;
    directory.resize(directory.size() * 2);
  }
  directory.resize(directory.find('\0'));
  if (path == ".") return directory;
  std::string relative = path.rfind("./", 0) == 0 ? path.substr(2) : path;
  return directory == "/" ? "/" + relative : directory + "/" + relative;
}

std::string MachineRoot() {
  std::string given = GivenRoot();
  if (given.empty() || given[0] == '/') return given;
  // The last relative value seen and the absolute root it was given, so that a later change of the working
  // directory does not move the machine.
  static std::mutex mutex;
  static std::string lastGiven;
  static std::string lastAbsolute;
  std::lock_guard<std::mutex> hold(mutex);
  if (given != lastGiven) {
    lastGiven = given;
    lastAbsolute = AbsolutePath(given);
  }
  return lastAbsolute;
}

std::string MachineRootProblem() {
  if (!GivenRoot().empty()) return "";
  return "HOME is not set, so the machine root cannot be found: give --root DIR or set CUSTOMCHECK_ROOT";
}

std::string PlaceBelowRoot(Place place) {
  switch (place) {
    case Place::kRoot: return "";
    case Place::kSpool: return "spool";
    case Place::kDriverDirectory: return "spool/drivers/w32x86";
    case Place::kTempDirectory: return "temp";
    case Place::kRegistryStore: return "registry.reg";
    case Place::kPendingRenames: return "pending-renames";
    case Place::kPendingJournal: return "pending-renames.applying";
    case Place::kRegistryLock: return "registry.lock";
    case Place::kPendingRenamesLock: return "pending-renames.lock";
    case Place::kTempFilesLock: return "temp.lock";
    case Place::kNamesLock: return "names.lock";
  }
  return "";
}

Dword PlacePath(Place place, std::string* path) {
  std::string root = MachineRoot();
  if (root.empty()) return kErrorPathNotFound;
  // A place another user could change, or one reached through a link, is never handed out (Trust.h).
  Dword trusted = CheckPlace(place);
  if (trusted != kErrorSuccess) return trusted;
  std::string below = PlaceBelowRoot(place);
  *path = below.empty() ? root : root + "/" + below;
  if (place == Place::kTempDirectory) *path += '/';
  return kErrorSuccess;
}

Dword CreateSpoolerLayout() {
  std::string driverDirectory;
  std::string spool;
  Dword error = PlacePath(Place::kDriverDirectory, &driverDirectory);
  if (error == kErrorSuccess) error = PlacePath(Place::kSpool, &spool);
  if (error != kErrorSuccess) return error;
  struct stat info;
  if (sys::stat(driverDirectory.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return kErrorSuccess;
  if (sys::stat(spool.c_str(), &info) == 0) return CreateDirectories(driverDirectory);
  // The directories of a fresh Wine prefix's system32\spool, without the files Wine puts in some of them.
  for (const char* directory : {"/drivers/color", "/drivers/w32x86/3", "/drivers/win40/0", "/printers",
                                "/prtprocs/w32x86"}) {
    error = CreateDirectories(spool + directory);
    if (error != kErrorSuccess) return error;
  }
  return kErrorSuccess;
}

Dword CreateDirectories(const std::string& path) {
  if (path.empty()) return kErrorPathNotFound;
  // Usually the directory is there already and one stat settles it; otherwise the missing levels are made
  // from the deepest one that exists downwards.
  struct stat info;
  if (sys::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? kErrorSuccess : kErrorDirectory;
  if (errno != ENOENT) return ErrorFromErrno(errno, path);
  if (sys::mkdir(path.c_str(), 0755) == 0) {
    NoteEntryMade(path);
    return kErrorSuccess;
  }
  if (errno == ENOENT) {
    std::string parent = DirectoryOf(path);
    if (parent != path && parent != "." && parent != "/") {
      Dword error = CreateDirectories(parent);
      if (error != kErrorSuccess) return error;
    }
    if (sys::mkdir(path.c_str(), 0755) == 0) {
      NoteEntryMade(path);
      return kErrorSuccess;
    }
  }
  if (errno != EEXIST) return ErrorFromErrno(errno, path);
  // Another process made it first, or something else stands there.
  if (sys::stat(path.c_str(), &info) != 0) return ErrorFromErrno(errno, path);
  return S_ISDIR(info.st_mode) ? kErrorSuccess : kErrorDirectory;
}

}  // namespace platform::posix
