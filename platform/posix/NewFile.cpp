// New files that take the place of others whole, and the side names they pass through.
#include "NewFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "Paths.h"
#include "Syscalls.h"

namespace platform::posix {

namespace {
// Whether linkat() may give an anonymous file a name through its descriptor (AT_EMPTY_PATH): not known yet,
// allowed, or refused to this process.
constexpr int kUnknown = 0;
constexpr int kAllowed = 1;
constexpr int kRefused = 2;
std::atomic<int> gLinkByDescriptor{kUnknown};
std::atomic<bool> gAnonymousFiles{true};
std::atomic<unsigned> gSideNumber{0};

// Attempts at a side name before giving up: each failed one was taken away by a racing writer.
constexpr int kSideNameAttempts = 16;

// A side name of this writer's own, for when the destination's usual one belongs to a writer at work.
std::string OwnSideName(const std::string& destination) {
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, "-%ld-%u", static_cast<long>(getpid()), ++gSideNumber);
  return SideName(destination) + suffix;
}

}  // namespace

bool SetAnonymousFiles(bool allowed) { return gAnonymousFiles.exchange(allowed); }

bool FreeSideName(const std::string& name) {
  int fd = sys::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    // A link or anything else that cannot be opened is nobody's new file: removed as a name.
    if (sys::unlink(name.c_str()) == 0) {
      NoteEntryRemoved(name);
      return true;
    }
    return errno == ENOENT;
  }
  struct stat opened;
  struct stat named;
  bool free = false;
  if (sys::fstat(fd, &opened) == 0 && (!S_ISREG(opened.st_mode) || sys::flock(fd, LOCK_EX | LOCK_NB) == 0)) {
    // Left by a killed writer. Removed only while the name still refers to the file looked at.
    if (sys::lstat(name.c_str(), &named) != 0) {
      free = true;
    } else if (named.st_ino == opened.st_ino && named.st_dev == opened.st_dev) {
      free = sys::unlink(name.c_str()) == 0;
      if (free) NoteEntryRemoved(name);
      free = free || errno == ENOENT;
    }
  }
  sys::close(fd);
  return free;
}


NewFile::NewFile(std::string directory, std::string destination)
    : directory_(std::move(directory)), destination_(std::move(destination)) {}

NewFile::~NewFile() {
  int saved = errno;
  if (!name_.empty() && !placed_ && sys::unlink(name_.c_str()) == 0) NoteEntryRemoved(name_);
  if (fd_ >= 0) sys::close(fd_);
  errno = saved;
}

bool NewFile::Open() {
  if (gAnonymousFiles.load(std::memory_order_relaxed)) {
    fd_ = sys::open(directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      // Nobody else can reach the file yet: the lock is had at once.
      if (sys::flock(fd_, LOCK_EX) == 0) return true;
      return false;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  }
  // No anonymous files here: the file is written under a side name from the start.
  return ClaimSideName(false);
}

// Gives the anonymous file the name target; fails with EEXIST when target exists. The descriptor itself is
// linked where the kernel lets this process do so (AT_EMPTY_PATH, refused with ENOENT to processes without
// CAP_DAC_READ_SEARCH on older kernels), which spares the lookup of its /proc/self/fd entry; elsewhere that
// entry is linked, and the first refusal settles the choice for the rest of the process.
bool NewFile::LinkDescriptor(const std::string& target) {
  if (gLinkByDescriptor.load(std::memory_order_relaxed) != kRefused) {
    if (sys::linkat(fd_, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) {
      gLinkByDescriptor.store(kAllowed, std::memory_order_relaxed);
      NoteEntryMade(target);
      return true;
    }
    if (errno != ENOENT || gLinkByDescriptor.load(std::memory_order_relaxed) == kAllowed) return false;
  }
  char procPath[64];
  std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd_);
  if (sys::linkat(AT_FDCWD, procPath, AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
  gLinkByDescriptor.store(kRefused, std::memory_order_relaxed);
  NoteEntryMade(target);
  return true;
}

// Gives the new file a side name: the destination's usual one, taken over from a killed writer if need be,
// or one of this writer's own while another writer at work holds the usual one. anonymous: the open
// anonymous file gets the name; else a new file is created under it and opened, locked.
bool NewFile::ClaimSideName(bool anonymous) {
  std::string candidate = SideName(destination_);
  for (int attempt = 0; attempt < kSideNameAttempts; ++attempt) {
    if (anonymous) {
      if (LinkDescriptor(candidate)) {
        name_ = candidate;
        return true;
      }
    } else {
      int fd = sys::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        NoteEntryMade(candidate);
        // Between the creation and the lock another writer may have taken the file for a killed writer's and
        // removed it: the name must still be this file once it is locked.
        struct stat opened;
        struct stat named;
        if (sys::flock(fd, LOCK_EX | LOCK_NB) == 0 && sys::fstat(fd, &opened) == 0 &&
            sys::lstat(candidate.c_str(), &named) == 0 && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
          fd_ = fd;
          name_ = candidate;
          return true;
        }
        sys::close(fd);
        continue;
      }
    }
    if (errno != EEXIST) return false;
    if (!FreeSideName(candidate)) candidate = OwnSideName(destination_);
  }
  errno = EEXIST;
  return false;
}

bool NewFile::Place(bool free, bool mustBeNew) {
  if (name_.empty()) {
    if (free) {
      if (LinkDescriptor(destination_)) return placed_ = true;
      if (errno != EEXIST || mustBeNew) return false;
    }
    if (!ClaimSideName(true)) return false;
  }
  if (mustBeNew) {
    if (sys::link(name_.c_str(), destination_.c_str()) != 0) return false;
    NoteEntryMade(destination_);
    if (sys::unlink(name_.c_str()) == 0) NoteEntryRemoved(name_);
    name_.clear();
    return placed_ = true;
  }
  if (sys::rename(name_.c_str(), destination_.c_str()) != 0) return false;
  NoteEntryRemoved(name_);
  NoteEntryMade(destination_);
  return placed_ = true;
}

}  // namespace platform::posix
