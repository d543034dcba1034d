// The posix backend's error state: the thread's last error and the one table from errno values to Win32 error
// codes.
#pragma once

#include <string>

#include "Platform.h"

namespace platform::posix {

// The thread's last error, as GetLastError() reports it.
void SetError(Dword code);
Dword LastError();

// The Win32 code for an errno value. A missing entry is reported as 3 (path not found) instead of 2 when the
// directory it should be in is missing too: pass the path to tell.
Dword ErrorFromErrno(int error, const std::string& path = std::string());
// Sets the last error from errno and returns false, for one-line failure exits.
bool FailWithErrno(const std::string& path = std::string());
bool FailWith(Dword code);

// Sets the last error for a path that WithHostPath (Paths.h) could not use and returns false: 2 without
// another look when the lookup saw the directory and the entry is missing, else as FailWithErrno(path).
bool FailLookup(const std::string& path, bool directoryExists);

}  // namespace platform::posix
