// The posix backend's error state: the thread's last error and the one table from errno values to Win32 error
// codes.
#pragma once

#include "Platform.h"

namespace platform::posix {

// The thread's last error, as GetLastError() reports it.
void SetError(Dword code);
Dword LastError();

// The Win32 code for an errno value, by the table alone: a missing entry is 2. Where the call named a path,
// ErrorFromErrno(error, path) (Paths.h) tells 2 from 3 by the disk.
Dword ErrorFromErrno(int error);
// Sets the last error from errno and returns false, for one-line failure exits.
bool FailWithErrno();
bool FailWith(Dword code);

}  // namespace platform::posix
