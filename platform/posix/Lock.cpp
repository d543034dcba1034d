// The writers' private lock files and the bounded wait for them.
#include "Lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "Errors.h"
#include "MachineRoot.h"
#include "Paths.h"
#include "Syscalls.h"
#include "Trust.h"

namespace platform::posix {

namespace {

std::atomic<int> gLockWait{kLockWaitMilliseconds};

// A waiter's pauses between two looks at a held lock grow to this.
constexpr long kLongestPauseMilliseconds = 50;
// The byte of a lock file on which waiters hold a shared record lock (an open file description's own, apart
// from the flock() that is the lock itself) while they wait.
constexpr off_t kWaitingByte = 1;

// Sets (F_RDLCK) or clears (F_UNLCK) this waiter's mark on the lock file open at fd.
bool MarkWaiting(int fd, short type) {
  struct flock mark = {};
  mark.l_type = type;
  mark.l_whence = SEEK_SET;
  mark.l_start = kWaitingByte;
  mark.l_len = 1;
  return sys::fcntl(fd, F_OFD_SETLK, &mark) == 0;
}

long long NowMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

int SetLockWait(int milliseconds) { return gLockWait.exchange(milliseconds); }

MachineLock::MachineLock(Place lock, Mode mode) {
  std::string path;
  error_ = PlacePath(lock, &path);
  if (error_ != kErrorSuccess) return;
  // O_NONBLOCK: something other than a file planted at the name (a FIFO) must not stop the open.
  fd_ = sys::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error_ = errno == ELOOP ? kErrorAccessDenied : ErrorFromErrno(errno, path);
    return;
  }
  NoteEntryMade(path);
  struct stat info;
  if (sys::fstat(fd_, &info) != 0) {
    error_ = ErrorFromErrno(errno);
    return;
  }
  // Another user's lock file is not this machine's own (Trust.h); one of this user's that others could open
  // is made private below.
  if (!S_ISREG(info.st_mode) || !DistrustOwner(path, info).empty()) {
    error_ = kErrorAccessDenied;
    return;
  }
  // A lock file that others could open would let them hold the lock.
  if ((info.st_mode & 077) != 0 && sys::fchmod(fd_, 0600) != 0) {
    error_ = ErrorFromErrno(errno);
    return;
  }
  const int operation = mode == Mode::kShared ? LOCK_SH : LOCK_EX;
  long long deadline = NowMilliseconds() + (mode == Mode::kExclusiveIfFree ? 0 : gLockWait.load(std::memory_order_relaxed));
  long pause = 1;
  bool marked = false;
  for (;;) {
    if (sys::flock(fd_, operation | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK) {
      error_ = ErrorFromErrno(errno);
      break;
    }
    long long now = NowMilliseconds();
    if (now >= deadline) {
      error_ = kErrorLockViolation;
      break;
    }
    // While it waits, a writer says so, so that a holder that takes the lock again and again gives it a turn.
    if (!marked) marked = MarkWaiting(fd_, F_RDLCK);
    // Short waits first, as the holder is usually done within a few milliseconds.
    long sleep = pause < deadline - now ? pause : static_cast<long>(deadline - now);
    struct timespec interval = {sleep / 1000, (sleep % 1000) * 1000000};
    nanosleep(&interval, nullptr);
    if (pause < kLongestPauseMilliseconds) pause *= 2;
  }
  if (marked) MarkWaiting(fd_, F_UNLCK);
}

bool MachineLock::OthersWaiting() const {
  if (fd_ < 0 || error_ != kErrorSuccess) return false;
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kWaitingByte;
  probe.l_len = 1;
  return sys::fcntl(fd_, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

void GiveWaitersATurn() {
  // Longer than a waiter's longest pause between two looks, so that it finds the lock free at least once.
  struct timespec turn = {0, (kLongestPauseMilliseconds + 10) * 1000000L};
  nanosleep(&turn, nullptr);
}

MachineLock::~MachineLock() {
  if (fd_ >= 0) {
    int saved = errno;
    sys::close(fd_);
    errno = saved;
  }
}

}  // namespace platform::posix
