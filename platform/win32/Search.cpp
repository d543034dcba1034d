// Directory search and attributes of the win32 backend: each passes straight to the Windows call of the same
// name.
#include "Backend.h"
#include "Win32.h"

namespace platform::backend {

// Converts between the backend's own structures and those of Windows, field by field. A failed
// search leaves data untouched, and the handle of a successful one has to be given back through
// FindClose.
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

// A failure comes back as INVALID_FILE_ATTRIBUTES, which has every bit set, so a caller must rule
// it out before testing a bit, as MakeFileWritable does.
Dword GetFileAttributes(const char* path) { return ::GetFileAttributesA(path); }

bool SetFileAttributes(const char* path, Dword attributes) { return ::SetFileAttributesA(path, attributes) != FALSE; }

Long CompareFileTime(const FileTime* first, const FileTime* second) {
  FILETIME a = {first->lowDateTime, first->highDateTime};
  FILETIME b = {second->lowDateTime, second->highDateTime};
  // FileDateTimeComp tests for exactly -1, which Windows returns when first is the earlier time.
  return ::CompareFileTime(&a, &b);
}

}  // namespace platform::backend
