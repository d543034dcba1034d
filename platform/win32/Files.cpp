// File operations of the win32 backend that make or remove files, and the last error: each passes straight to
// the Windows call of the same name.
#include "Backend.h"
#include "Win32.h"

namespace platform::backend {

// Every code of the list (ErrorCodes.h) is the number <windows.h> gives it.
#define CUSTOMCHECK_CHECK_ERROR(name, windowsName, number, text) \
  static_assert(kError##name == ERROR_##windowsName && kError##name == number, "Win32 numbering: " #windowsName);
CUSTOMCHECK_ERROR_CODES(CUSTOMCHECK_CHECK_ERROR)
#undef CUSTOMCHECK_CHECK_ERROR
static_assert(kFileAttributeReadonly == FILE_ATTRIBUTE_READONLY, "attribute bits");
static_assert(kFileAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY, "attribute bits");
static_assert(kInvalidFileAttributes == INVALID_FILE_ATTRIBUTES, "attribute bits");
static_assert(kGenericRead == GENERIC_READ && kFileShareRead == FILE_SHARE_READ && kOpenExisting == OPEN_EXISTING,
              "CreateFile arguments");
static_assert(kGmemMoveable == GMEM_MOVEABLE && kGmemZeroinit == GMEM_ZEROINIT, "GlobalAlloc flags");
static_assert(kMovefileReplaceExisting == MOVEFILE_REPLACE_EXISTING, "MoveFileEx flags");
static_assert(kMovefileDelayUntilReboot == MOVEFILE_DELAY_UNTIL_REBOOT, "MoveFileEx flags");
static_assert(sizeof(FileTime) == sizeof(FILETIME), "FILETIME layout");

// The leading :: matters: an unqualified call would find this function again and recurse without
// end.
Dword GetLastError() { return ::GetLastError(); }
void SetLastError(Dword code) { ::SetLastError(code); }

// Windows' BOOL is an int in which any nonzero value means success, hence the test against FALSE.
// The reason for a failure stays in the thread's last error.
bool CopyFile(const char* source, const char* destination, bool failIfExists) {
  return ::CopyFileA(source, destination, failIfExists ? TRUE : FALSE) != FALSE;
}

// A result of capacity or more means that the path did not fit, and 0 that the call failed.
Dword GetTempPath(Dword capacity, char* buffer) { return ::GetTempPathA(capacity, buffer); }

// With unique 0 Windows picks a number and creates the empty file, which the caller must then
// remove; any other value only builds the name. The buffer needs MAX_PATH characters.
unsigned GetTempFileName(const char* directory, const char* prefix, unsigned unique, char* buffer) {
  return ::GetTempFileNameA(directory, prefix, unique, buffer);
}

bool MoveFileEx(const char* existing, const char* newName, Dword flags) {
  return ::MoveFileExA(existing, newName, flags) != FALSE;
}

bool DeleteFile(const char* path) { return ::DeleteFileA(path) != FALSE; }

}  // namespace platform::backend
