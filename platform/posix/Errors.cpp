// The thread's last error and the translation of errno values into Win32 error codes.
#include "Errors.h"

#include <cerrno>

namespace platform::posix {

namespace {
// One value for each thread, so a failure in one thread does not overwrite the error another is
// about to read.
thread_local Dword tLastError = 0;
}  // namespace

void SetError(Dword code) { tLastError = code; }
Dword LastError() { return tLastError; }

Dword ErrorFromErrno(int error) {
  switch (error) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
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

bool FailWithErrno() {
  SetError(ErrorFromErrno(errno));
  return false;
}

bool FailWith(Dword code) {
  SetError(code);
  return false;
}

}  // namespace platform::posix
