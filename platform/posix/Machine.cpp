// The machine root and its fixed places, path translation with the case-insensitive fallback, and the
// translation of errno values into Win32 error codes.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "Machine.h"
#include "Posix.h"

namespace platform::posix {

namespace {
thread_local Dword tLastError = 0;

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// An entry of directory whose name equals name without regard to ASCII case, or "" when there is none.
std::string FindIgnoringCase(const std::string& directory, const std::string& name) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return std::string();
  std::string match;
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) {
      match = entry->d_name;
      break;
    }
  }
  closedir(dir);
  return match;
}
}  // namespace

void SetError(Dword code) { tLastError = code; }
Dword LastError() { return tLastError; }

Dword ErrorFromErrno(int error, const std::string& path) {
  switch (error) {
    case 0: return kErrorSuccess;
    case ENOENT:
      if (!path.empty() && !Exists(DirectoryOf(path))) return kErrorPathNotFound;
      return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kErrorAccessDenied;
    case EEXIST: return kErrorFileExists;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG: return kErrorDiskFull;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case ENOMEM: return kErrorNotEnoughMemory;
    case ENAMETOOLONG: return kErrorFilenameExcedRange;
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK: return kErrorSharingViolation;
    case ELOOP: return kErrorCantResolveFilename;
    case EINVAL: return kErrorInvalidParameter;
    case EBADF: return kErrorInvalidHandle;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case EXDEV: return kErrorNotSameDevice;
    case EOPNOTSUPP: return kErrorNotSupported;
    default: return kErrorIoDevice;
  }
}

bool FailWithErrno(const std::string& path) {
  SetError(ErrorFromErrno(errno, path));
  return false;
}

bool FailWith(Dword code) {
  SetError(code);
  return false;
}

std::string Translate(const char* windowsPath) {
  std::string path(windowsPath);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string ResolveCase(const std::string& path) {
  if (path.empty() || Exists(path)) return path;
  std::size_t slash = path.find_last_of('/');
  std::string parent = (slash == std::string::npos) ? std::string() : path.substr(0, slash);
  std::string name = (slash == std::string::npos) ? path : path.substr(slash + 1);
  // Resolve the parent first, so that only the levels that are missing cost a directory scan.
  std::string resolvedParent = (slash == std::string::npos || slash == 0) ? parent : ResolveCase(parent);
  std::string joined = (slash == std::string::npos) ? std::string() : resolvedParent + "/";
  if (name.empty() || name == "." || name == "..") return joined + name;
  if (resolvedParent != parent && Exists(joined + name)) return joined + name;
  std::string match = FindIgnoringCase(slash == 0 ? "/" : resolvedParent, name);
  return joined + (match.empty() ? name : match);
}

std::string HostPath(const char* windowsPath) { return ResolveCase(Translate(windowsPath)); }

FileTime FileTimeFrom(long long seconds, long nanoseconds) {
  // Seconds from 1601-01-01 to 1970-01-01.
  constexpr long long kEpochDifference = 11644473600LL;
  long long units = (seconds + kEpochDifference) * 10000000LL + nanoseconds / 100;
  if (units < 0) units = 0;
  unsigned long long value = static_cast<unsigned long long>(units);
  return FileTime{static_cast<Dword>(value & 0xFFFFFFFFu), static_cast<Dword>(value >> 32)};
}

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
  std::string partial;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    partial = path.substr(0, slash);
    start = slash + 1;
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return ErrorFromErrno(errno, partial);
  }
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return ErrorFromErrno(errno, path);
  if (!S_ISDIR(info.st_mode)) return kErrorDirectory;
  return kErrorSuccess;
}

}  // namespace platform::posix
