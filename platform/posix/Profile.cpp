// GetPrivateProfileSection on the posix machine: the file found as Win32 reads its path, read whole and scanned
// by the shared INI rules (ProfileText.h) in the machine's code page.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Backend.h"
#include "CodePage.h"
#include "Descriptor.h"
#include "Errors.h"
#include "Paths.h"
#include "ProfileText.h"
#include "Syscalls.h"

namespace platform::backend {

using namespace posix;

namespace {

// The file's bytes, or false with the last error the Windows call leaves.
bool ReadProfile(const char* path, std::string* bytes) {
  ReadPath read = ReadAsWin32(path);
  const names::WindowsPath& windows = read.windows;
  if (RefusedBeforeLookup(windows)) return false;
  if (windows.NoName()) {
    Lookup look = LookUpEntry(WithoutTrailingSlash(read.host));
    if (look.IsDirectory()) return FailWith(kErrorAccessDenied);
    if (!look.found) {
      errno = look.error;
      return FailLookup(look.path, look.directoryExists);
    }
    return FailWith(kErrorInvalidName);
  }
  // The reader forms the absolute path in a buffer of kPathChars characters and opens nothing when it does not
  // fit, however short the path given; the other calls of a run take such a path (docs/platform-notes.md).
  if (windows.device == names::Device::kNone && FullPathUnits(windows) >= kPathChars) {
    return FailWith(kErrorInvalidName);
  }
  switch (windows.device) {
    case names::Device::kNone: break;
    // NUL opens but has no size to read by.
    case names::Device::kNul: return FailWith(kErrorInvalidParameter);
    case names::Device::kConsole: return FailWith(kErrorInvalidHandle);
    case names::Device::kPort: return FailWith(kErrorFileNotFound);
  }
  std::string host;
  bool directoryExists = false;
  Descriptor fd(OpenForReading(read.host, &host, &directoryExists));
  if (fd.get() < 0) {
    return FailLookup(host, directoryExists);
  }
  struct stat info;
  if (sys::fstat(fd.get(), &info) != 0) return FailWithErrno(host);
  if (S_ISDIR(info.st_mode)) return FailWith(kErrorAccessDenied);
  if (!S_ISREG(info.st_mode)) return FailWith(kErrorAccessDenied);
  // A file another process holds without sharing cannot be read.
  if (sys::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) {
    return FailWith(errno == EWOULDBLOCK ? kErrorSharingViolation : ErrorFromErrno(errno));
  }
  if (!ReadWhole(fd.get(), bytes)) return FailWithErrno(host);
  return true;
}

}  // namespace

Dword GetPrivateProfileSection(const char* section, char* buffer, Dword capacity, const char* path) {
  if (capacity == 0) {
    // Windows answers a buffer of no size with capacity - 2, wrapped.
    SetError(kErrorInvalidParameter);
    return static_cast<Dword>(-2);
  }
  if (buffer == nullptr) return 0;
  std::string bytes;
  if (section == nullptr || path == nullptr || !ReadProfile(path, &bytes)) {
    // As on Windows, a file that cannot be read holds no sections.
    if (section == nullptr || path == nullptr) SetError(kErrorInvalidParameter);
    buffer[0] = '\0';
    if (capacity > 1) buffer[1] = '\0';
    return 0;
  }
  unsigned codePage = codepage::Ansi();
  Dword count = profile::CopySection(profile::FindSection(profile::DecodeText(bytes, codePage), section, codePage),
                                     buffer, capacity);
  SetError(kErrorSuccess);
  return count;
}

}  // namespace platform::backend
