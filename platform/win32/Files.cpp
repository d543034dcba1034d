// File operations of the win32 backend: each passes straight to the Windows call of the same name.
#include "../Backend.h"
#include "Win32.h"

namespace platform::backend {

static_assert(kErrorFileNotFound == ERROR_FILE_NOT_FOUND, "Win32 numbering");
static_assert(kErrorPathNotFound == ERROR_PATH_NOT_FOUND, "Win32 numbering");
static_assert(kErrorAccessDenied == ERROR_ACCESS_DENIED, "Win32 numbering");
static_assert(kErrorSharingViolation == ERROR_SHARING_VIOLATION, "Win32 numbering");
static_assert(kErrorDiskFull == ERROR_DISK_FULL, "Win32 numbering");
static_assert(kErrorInsufficientBuffer == ERROR_INSUFFICIENT_BUFFER, "Win32 numbering");
static_assert(kErrorFilenameExcedRange == ERROR_FILENAME_EXCED_RANGE, "Win32 numbering");
static_assert(kErrorDirectory == ERROR_DIRECTORY, "Win32 numbering");
static_assert(kErrorBadDb == ERROR_BADDB, "Win32 numbering");
static_assert(kErrorUserMappedFile == ERROR_USER_MAPPED_FILE, "Win32 numbering");
static_assert(kFileAttributeReadonly == FILE_ATTRIBUTE_READONLY, "attribute bits");
static_assert(kFileAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY, "attribute bits");
static_assert(kInvalidFileAttributes == INVALID_FILE_ATTRIBUTES, "attribute bits");
static_assert(kGenericRead == GENERIC_READ && kOpenExisting == OPEN_EXISTING, "CreateFile arguments");
static_assert(kGmemMoveable == GMEM_MOVEABLE && kGmemZeroinit == GMEM_ZEROINIT, "GlobalAlloc flags");
static_assert(kMovefileReplaceExisting == MOVEFILE_REPLACE_EXISTING, "MoveFileEx flags");
static_assert(kMovefileDelayUntilReboot == MOVEFILE_DELAY_UNTIL_REBOOT, "MoveFileEx flags");
static_assert(sizeof(FileTime) == sizeof(FILETIME), "FILETIME layout");

Dword GetLastError() { return ::GetLastError(); }
void SetLastError(Dword code) { ::SetLastError(code); }

FindHandle FindFirstFile(const char* path, FindData* data) {
  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return InvalidFindHandle();
  data->fileAttributes = found.dwFileAttributes;
  data->creationTime = {found.ftCreationTime.dwLowDateTime, found.ftCreationTime.dwHighDateTime};
  data->lastAccessTime = {found.ftLastAccessTime.dwLowDateTime, found.ftLastAccessTime.dwHighDateTime};
  data->lastWriteTime = {found.ftLastWriteTime.dwLowDateTime, found.ftLastWriteTime.dwHighDateTime};
  data->fileSizeHigh = found.nFileSizeHigh;
  data->fileSizeLow = found.nFileSizeLow;
  static_assert(sizeof data->fileName == sizeof found.cFileName, "file name buffer");
  CopyMemory(data->fileName, found.cFileName, sizeof data->fileName);
  return search;
}

bool FindClose(FindHandle handle) { return ::FindClose(handle) != FALSE; }

Dword GetFileAttributes(const char* path) { return ::GetFileAttributesA(path); }

bool SetFileAttributes(const char* path, Dword attributes) { return ::SetFileAttributesA(path, attributes) != FALSE; }

Long CompareFileTime(const FileTime* first, const FileTime* second) {
  FILETIME a = {first->lowDateTime, first->highDateTime};
  FILETIME b = {second->lowDateTime, second->highDateTime};
  return ::CompareFileTime(&a, &b);
}

bool CopyFile(const char* source, const char* destination, bool failIfExists) {
  return ::CopyFileA(source, destination, failIfExists ? TRUE : FALSE) != FALSE;
}

Dword GetTempPath(Dword capacity, char* buffer) { return ::GetTempPathA(capacity, buffer); }

unsigned GetTempFileName(const char* directory, const char* prefix, unsigned unique, char* buffer) {
  return ::GetTempFileNameA(directory, prefix, unique, buffer);
}

bool MoveFileEx(const char* existing, const char* newName, Dword flags) {
  return ::MoveFileExA(existing, newName, flags) != FALSE;
}

bool DeleteFile(const char* path) { return ::DeleteFileA(path) != FALSE; }

FileHandle CreateFile(const char* path, Dword desiredAccess, Dword shareMode, Dword creationDisposition,
                      Dword flagsAndAttributes) {
  return ::CreateFileA(path, desiredAccess, shareMode, nullptr, creationDisposition, flagsAndAttributes, nullptr);
}

Dword GetFileSize(FileHandle file, Dword* sizeHigh) {
  DWORD high = 0;
  DWORD low = ::GetFileSize(file, sizeHigh != nullptr ? &high : nullptr);
  if (sizeHigh != nullptr) *sizeHigh = high;
  return low;
}

bool CloseHandle(FileHandle file) { return ::CloseHandle(file) != FALSE; }

MemoryHandle GlobalAlloc(Dword flags, std::size_t bytes) { return ::GlobalAlloc(flags, bytes); }
void* GlobalLock(MemoryHandle block) { return ::GlobalLock(block); }
bool GlobalUnlock(MemoryHandle block) { return ::GlobalUnlock(block) != FALSE; }
MemoryHandle GlobalFree(MemoryHandle block) { return ::GlobalFree(block); }

}  // namespace platform::backend
