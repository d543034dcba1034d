// The thread's last error and the translation of errno values into Win32 error codes.
#include "Errors.h"

#include <cerrno>

#include "Paths.h"

namespace platform::posix {

namespace {
// One value for each thread, so a failure in one thread does not overwrite the error another is
// about to read.
thread_local Dword tLastError = 0;
}  // namespace

void SetError(Dword code) { tLastError = code; }
Dword LastError() { return tLastError; }

Dword ErrorFromErrno(int error, const std::string& path) {
  switch (error) {
    case 0: return kErrorSuccess;
    case ENOENT:
      // For a missing "/a/b/c", the code is file not found if "/a/b" exists and path not found if
      // it does not. An empty path skips this look at the disk.
      if (!path.empty() && !EntryExists(DirectoryOf(path))) return kErrorPathNotFound;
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
    // A non-blocking flock fails with this when another holder has the file locked.
    case EWOULDBLOCK: return kErrorSharingViolation;
    case ELOOP: return kErrorCantResolveFilename;
    case EINVAL: return kErrorInvalidParameter;
    case EBADF: return kErrorInvalidHandle;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case EXDEV: return kErrorNotSameDevice;
    case EOPNOTSUPP: return kErrorNotSupported;
    // Every errno value not listed above is reported as a device error, so a failure never turns
    // into success.
    default: return kErrorIoDevice;
  }
}

bool FailWithErrno(const std::string& path) {
  // errno is passed by value, so the directory lookup inside cannot change the error being
  // translated.
  SetError(ErrorFromErrno(errno, path));
  return false;
}

bool FailWith(Dword code) {
  SetError(code);
  return false;
}

bool FailLookup(const std::string& path, bool directoryExists) {
  // Relies on errno still being the lookup's own, so nothing that can change it may run before
  // this call.
  if (directoryExists && errno == ENOENT) return FailWith(kErrorFileNotFound);
  return FailWithErrno(path);
}

}  // namespace platform::posix
