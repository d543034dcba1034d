// The machine root and its fixed places.
#include "MachineRoot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "Errors.h"
#include "Paths.h"

namespace platform::posix {

std::string MachineRoot() {
  const char* root = std::getenv("CUSTOMCHECK_ROOT");
  if (root != nullptr && *root != '\0') return root;
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && *data != '\0') return std::string(data) + "/customcheck";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.local/share/customcheck";
}

std::string DriverDirectory() { return MachineRoot() + "/spool/drivers/w32x86"; }
std::string TempDirectory() { return MachineRoot() + "/temp/"; }
std::string RegistryStorePath() { return MachineRoot() + "/registry.reg"; }
std::string PendingRenamesPath() { return MachineRoot() + "/pending-renames"; }

Dword CreateDirectories(const std::string& path) {
  // Usually the directory is there already and one stat settles it; otherwise the missing levels are made
  // from the deepest one that exists downwards.
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? kErrorSuccess : kErrorDirectory;
  if (errno != ENOENT) return ErrorFromErrno(errno, path);
  if (mkdir(path.c_str(), 0755) == 0) {
    NoteEntryMade(path);
    return kErrorSuccess;
  }
  if (errno == ENOENT) {
    std::string parent = DirectoryOf(path);
    if (parent != path && parent != "." && parent != "/") {
      Dword error = CreateDirectories(parent);
      if (error != kErrorSuccess) return error;
    }
    if (mkdir(path.c_str(), 0755) == 0) {
      NoteEntryMade(path);
      return kErrorSuccess;
    }
  }
  if (errno != EEXIST) return ErrorFromErrno(errno, path);
  // Another process made it first, or something else stands there.
  if (stat(path.c_str(), &info) != 0) return ErrorFromErrno(errno, path);
  return S_ISDIR(info.st_mode) ? kErrorSuccess : kErrorDirectory;
}

}  // namespace platform::posix
