// The locks that keep the machine's writers apart: an exclusive flock() on a lock file of each writer's own in
// the machine root. The files are created with mode 0600 and never replaced, so no other user can open them
// to hold a lock (the data files themselves stay readable by all), and a lock held by a stopped or stuck
// process of the owner is waited for a bounded time, after which the writer fails with 33 instead of hanging.
#pragma once

#include <string>

#include "MachineRoot.h"
#include "Platform.h"

namespace platform::posix {

// How long a writer waits for a lock that another process holds: far longer than any change of the machine
// takes (milliseconds), short enough that a host held up by a stopped one says so.
constexpr int kLockWaitMilliseconds = 30000;

class MachineLock {
 public:
  // How a lock is taken: exclusively, as writers take it; shared, by many at once, to keep an exclusive holder
  // out; or exclusively only if nobody holds it now (33 at once otherwise), for work that may as well wait for
  // a later run.
  enum class Mode { kExclusive, kShared, kExclusiveIfFree };
  // Takes the lock at that place of the machine, creating its file when missing; error() tells how it went.
  explicit MachineLock(Place lock, Mode mode = Mode::kExclusive);
  ~MachineLock();
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;

  // 0 while the lock is held; 33 when the wait ran out, 5 when the lock file is not a private regular file
  // of this user's or cannot be opened, another Win32 error code otherwise.
  Dword error() const { return error_; }
  // The lock file, open for reading and writing while the lock is held: a lock may keep a word of its own
  // there (NamePlacing's count).
  int descriptor() const { return fd_; }
  // Whether another writer waits for the lock now (each marks that it does while it waits), so that a holder
  // that takes it again and again, as a restart does entry by entry, can give it a turn (GiveWaitersATurn).
  bool OthersWaiting() const;

 private:
  int fd_ = -1;
  Dword error_ = kErrorSuccess;
};

// Waits long enough after letting go of a lock that a writer waiting for it finds it free: a holder that would
// take it again at once calls this when OthersWaiting() was true.
void GiveWaitersATurn();

// The bound on the wait, for tests that make a writer meet a held lock (milliseconds; kLockWaitMilliseconds
// unless changed). Returns the bound it replaces.
int SetLockWait(int milliseconds);

}  // namespace platform::posix
