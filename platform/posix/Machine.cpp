// The machine root and its fixed places, path translation with the case-insensitive fallback, and the
// translation of errno values into Win32 error codes.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "Machine.h"
#include "Posix.h"

namespace platform::posix {

namespace {
thread_local Dword tLastError = 0;

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Looks in directory for an entry whose name equals name without regard to ASCII case, reading the entries
// straight into one buffer and stopping at the first match. Returns 1 with the entry's name in match, 0 when
// there is none, -1 with errno when the directory cannot be read.
int FindIgnoringCase(const std::string& directory, const std::string& name, std::string* match) {
  int fd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  constexpr std::size_t kBufferBytes = 32 * 1024;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferBytes]);
  int found = -1;
  if (buffer == nullptr) {
    errno = ENOMEM;
  } else {
    for (;;) {
      ssize_t got = getdents64(fd, buffer.get(), kBufferBytes);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (got == 0) found = 0;
        break;
      }
      for (ssize_t offset = 0; offset < got && found != 1;) {
        const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(buffer.get() + offset);
        if (strcasecmp(entry->d_name, name.c_str()) == 0) {
          *match = entry->d_name;
          found = 1;
        }
        offset += entry->d_reclen;
      }
      if (found == 1) break;
    }
  }
  int saved = errno;
  close(fd);
  errno = saved;
  return found;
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

std::string SideName(const std::string& destination) {
  std::size_t slash = destination.find_last_of('/');
  std::string directory = slash == std::string::npos ? std::string(".") : destination.substr(0, slash);
  // 64-bit FNV-1a of the name: short whatever the name's length, and the same at every run.
  std::uint64_t hash = 14695981039346656037ULL;
  for (char c : destination.substr(slash == std::string::npos ? 0 : slash + 1)) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  char name[40];
  std::snprintf(name, sizeof name, "/.customcheck-%016llx", static_cast<unsigned long long>(hash));
  return directory + name;
}

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool FailLookup(const std::string& path, bool directoryExists) {
  if (directoryExists && errno == ENOENT) return FailWith(kErrorFileNotFound);
  return FailWithErrno(path);
}

Resolution ResolveMissing(const std::string& path) {
  int saved = errno;
  Resolution result;
  result.path = path;
  std::size_t slash = path.find_last_of('/');
  std::string name = (slash == std::string::npos) ? path : path.substr(slash + 1);
  std::string parent = (slash == std::string::npos) ? std::string() : (slash == 0 ? "/" : path.substr(0, slash));
  bool parentResolvable = slash != std::string::npos && slash != 0;
  if (name.empty() || name == "." || name == "..") {
    // Nothing to match here; only the directory above can differ in case.
    if (parentResolvable) result.path = ResolveMissing(parent).path + "/" + name;
    errno = saved;
    return result;
  }
  // The directory is read first: only when it is missing under its exact name too is it resolved in turn,
  // so that a missing entry of an existing directory costs one scan and nothing more.
  std::string match;
  int found = FindIgnoringCase(parent, name, &match);
  std::string joined = (slash == std::string::npos) ? std::string() : path.substr(0, slash + 1);
  if (found < 0 && errno == ENOENT && parentResolvable) {
    std::string resolvedParent = ResolveMissing(parent).path;
    if (resolvedParent != parent) {
      joined = resolvedParent + "/";
      if (Exists(joined + name)) {
        result.path = joined + name;
        result.directoryExists = true;
        errno = saved;
        return result;
      }
      found = FindIgnoringCase(resolvedParent, name, &match);
      result.path = joined + name;
    }
  }
  if (found >= 0) result.directoryExists = true;
  if (found == 1) result.path = joined + match;
  errno = saved;
  return result;
}

std::string ResolveCase(const std::string& path) {
  if (path.empty() || Exists(path)) return path;
  return ResolveMissing(path).path;
}

std::string HostPath(const char* windowsPath) { return ResolveCase(Translate(windowsPath)); }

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
  if (mkdir(path.c_str(), 0755) == 0) return kErrorSuccess;
  if (errno == ENOENT) {
    std::string parent = DirectoryOf(path);
    if (parent != path && parent != "." && parent != "/") {
      Dword error = CreateDirectories(parent);
      if (error != kErrorSuccess) return error;
    }
    if (mkdir(path.c_str(), 0755) == 0) return kErrorSuccess;
  }
  if (errno != EEXIST) return ErrorFromErrno(errno, path);
  // Another process made it first, or something else stands there.
  if (stat(path.c_str(), &info) != 0) return ErrorFromErrno(errno, path);
  return S_ISDIR(info.st_mode) ? kErrorSuccess : kErrorDirectory;
}

}  // namespace platform::posix
