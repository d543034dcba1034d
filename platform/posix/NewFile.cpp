// New files that take the place of others whole.
#include "NewFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "Paths.h"

namespace platform::posix {

namespace {
// Whether linkat() may give an anonymous file a name through its descriptor (AT_EMPTY_PATH): not known yet,
// allowed, or refused to this process.
constexpr int kUnknown = 0;
constexpr int kAllowed = 1;
constexpr int kRefused = 2;
std::atomic<int> gLinkByDescriptor{kUnknown};
}  // namespace

NewFile::NewFile(std::string directory, std::string destination)
    : directory_(std::move(directory)), destination_(std::move(destination)) {}

NewFile::~NewFile() {
  int saved = errno;
  if (!name_.empty() && !placed_ && unlink(name_.c_str()) == 0) NoteEntryRemoved(name_);
  if (fd_ >= 0) close(fd_);
  errno = saved;
}

bool NewFile::Open(mode_t mode) {
  fd_ = open(directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd_ >= 0) return true;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  // No anonymous files here: the file is written under the destination's side name from the start.
  std::string name = SideName(destination_);
  if (unlink(name.c_str()) == 0) NoteEntryRemoved(name);
  fd_ = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return false;
  NoteEntryMade(name);
  name_ = name;
  return true;
}

// Gives the anonymous file the name target; fails with EEXIST when target exists. The descriptor itself is
// linked where the kernel lets this process do so (AT_EMPTY_PATH, refused with ENOENT to processes without
// CAP_DAC_READ_SEARCH on older kernels), which spares the lookup of its /proc/self/fd entry; elsewhere that
// entry is linked, and the first refusal settles the choice for the rest of the process.
bool NewFile::LinkDescriptor(const std::string& target) {
  if (gLinkByDescriptor.load(std::memory_order_relaxed) != kRefused) {
    if (linkat(fd_, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) {
      gLinkByDescriptor.store(kAllowed, std::memory_order_relaxed);
      NoteEntryMade(target);
      return true;
    }
    if (errno != ENOENT || gLinkByDescriptor.load(std::memory_order_relaxed) == kAllowed) return false;
  }
  char procPath[64];
  std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd_);
  if (linkat(AT_FDCWD, procPath, AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
  gLinkByDescriptor.store(kRefused, std::memory_order_relaxed);
  NoteEntryMade(target);
  return true;
}

// Gives the anonymous file the destination's side name, for the rename over the destination. A side name left
// by a process killed between these two steps is taken over: the caller's lock (the registry store's, or
// the destination's where it was there when the copy began) keeps two writers from using it at once.
bool NewFile::LinkAnonymous() {
  std::string candidate = SideName(destination_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (LinkDescriptor(candidate)) {
      name_ = candidate;
      return true;
    }
    if (errno != EEXIST || unlink(candidate.c_str()) != 0) return false;
    NoteEntryRemoved(candidate);
  }
  return false;
}

bool NewFile::Place(bool free, bool mustBeNew) {
  if (name_.empty()) {
    if (free) {
      if (LinkDescriptor(destination_)) return placed_ = true;
      if (errno != EEXIST || mustBeNew) return false;
    }
    if (!LinkAnonymous()) return false;
  }
  if (mustBeNew) {
    if (link(name_.c_str(), destination_.c_str()) != 0) return false;
    NoteEntryMade(destination_);
    if (unlink(name_.c_str()) == 0) NoteEntryRemoved(name_);
    name_.clear();
    return placed_ = true;
  }
  if (rename(name_.c_str(), destination_.c_str()) != 0) return false;
  NoteEntryRemoved(name_);
  NoteEntryMade(destination_);
  return placed_ = true;
}

}  // namespace platform::posix
