// What "in use" means on the POSIX machine, which the backend's CopyFile decides and the machine's inspection
// (Machine.cpp) asks: a regular file on which another open file holds a flock() lock.
#pragma once

#include "Platform.h"

namespace platform::posix {

// Takes the exclusive lock that a copy over the regular file open at fd keeps until its new file stands in
// place, so that nobody takes the file meanwhile: 0, or 32 when another open file holds a lock on it (the file
// is in use), or another Win32 error code. The lock goes with fd.
Dword TakeReplaceLock(int fd);
// Marks the file open at fd as in use, as another program holding it open would, until fd is closed. False
// with errno set.
bool HoldInUse(int fd);

}  // namespace platform::posix
