// The list file's handle and memory block on the posix machine: opened with its sharing as a flock() lock,
// measured, and the section block in ordinary memory.
#include <fcntl.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Backend.h"
#include "CaseFold.h"
#include "CodePage.h"
#include "Copy.h"
#include "Descriptor.h"
#include "Errors.h"
#include "FileTime.h"
#include "MachineRoot.h"
#include "NewFile.h"
#include "Paths.h"
#include "PendingRenames.h"
#include "Syscalls.h"

namespace platform::posix {

namespace {

using names::Device;
using names::WindowsPath;

// File handles carry a tag, so that a stray pointer is refused instead of used.
constexpr std::uint32_t kFileTag = 0x46494c45;  // "FILE"

struct File {
  std::uint32_t tag = kFileTag;
  int descriptor = -1;
};

}  // namespace

}  // namespace platform::posix

namespace platform::backend {

using namespace posix;

FileHandle CreateFile(const char* path, Dword desiredAccess, Dword shareMode, Dword creationDisposition,
                      Dword flagsAndAttributes) {
  (void)flagsAndAttributes;
  if (path == nullptr || desiredAccess != kGenericRead || creationDisposition != kOpenExisting) {
    SetError(kErrorInvalidParameter);
    return InvalidFileHandle();
  }
  ReadPath read = ReadAsWin32(path);
  const names::WindowsPath& windows = read.windows;
  Descriptor fd;
  std::string host;
  if (RefusedBeforeLookup(windows)) return InvalidFileHandle();
  if (windows.NoName()) {
    FailNoName(read.host, kErrorAccessDenied, true);
    return InvalidFileHandle();
  }
  if (windows.device != names::Device::kNone) {
    if (DeviceDirectoryMissing(read)) return InvalidFileHandle();
    Dword error = names::DeviceOpenError(windows.device);
    if (error != kErrorSuccess) {
      SetError(error);
      return InvalidFileHandle();
    }
    // NUL reads as an empty file.
    fd.Reset(sys::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
      FailWithErrno();
      return InvalidFileHandle();
    }
    File* file = new File;
    file->descriptor = fd.Release();
    return file;
  }
  bool directoryExists = false;
  fd.Reset(OpenForReading(read.host, &host, &directoryExists));
  if (fd.get() < 0) {
    FailLookup(host, directoryExists);
    return InvalidFileHandle();
  }
  struct stat info;
  if (sys::fstat(fd.get(), &info) != 0) {
    FailWithErrno(host);
    return InvalidFileHandle();
  }
  if (S_ISDIR(info.st_mode)) {
    SetError(kErrorAccessDenied);
    return InvalidFileHandle();
  }
  // No sharing: nobody else may hold the file locked, and nobody may lock it while it is open. Sharing reads:
  // only a holder that shares nothing keeps it out.
  int lock = (shareMode & kFileShareRead) ? LOCK_SH : LOCK_EX;
  if (sys::flock(fd.get(), lock | LOCK_NB) != 0) {
    SetError(errno == EWOULDBLOCK ? kErrorSharingViolation : ErrorFromErrno(errno));
    return InvalidFileHandle();
  }
  File* file = new File;
  file->descriptor = fd.Release();
  return file;
}

Dword GetFileSize(FileHandle handle, Dword* sizeHigh) {
  File* file = static_cast<File*>(handle);
  if (handle == nullptr || handle == InvalidFileHandle() || file->tag != kFileTag) {
    SetError(kErrorInvalidHandle);
    return kInvalidFileSize;
  }
  struct stat info;
  if (sys::fstat(file->descriptor, &info) != 0) {
    FailWithErrno();
    return kInvalidFileSize;
  }
  unsigned long long size = S_ISREG(info.st_mode) ? static_cast<unsigned long long>(info.st_size) : 0;
  if (sizeHigh != nullptr) *sizeHigh = static_cast<Dword>(size >> 32);
  // Windows leaves the last error at 0 when the low part happens to equal kInvalidFileSize.
  SetError(kErrorSuccess);
  return static_cast<Dword>(size & 0xFFFFFFFFu);
}

bool CloseHandle(FileHandle handle) {
  File* file = static_cast<File*>(handle);
  if (handle == nullptr || handle == InvalidFileHandle() || file->tag != kFileTag) {
    return FailWith(kErrorInvalidHandle);
  }
  sys::close(file->descriptor);
  file->tag = 0;
  delete file;
  return true;
}

MemoryHandle GlobalAlloc(Dword flags, std::size_t bytes) {
  void* block = (flags & kGmemZeroinit) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (block == nullptr) SetError(kErrorNotEnoughMemory);
  return block;
}

void* GlobalLock(MemoryHandle block) {
  if (block == nullptr) SetError(kErrorInvalidHandle);
  return block;
}

bool GlobalUnlock(MemoryHandle block) { return block != nullptr; }

MemoryHandle GlobalFree(MemoryHandle block) {
  std::free(block);
  return nullptr;
}

}  // namespace platform::backend
