// New files that replace others whole.
#include "NewFile.h"

#include "Posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform::posix {

NewFile::NewFile(std::string directory, std::string destination)
    : directory_(std::move(directory)), destination_(std::move(destination)) {}

NewFile::~NewFile() {
  int saved = errno;
  if (!name_.empty() && !published_) unlink(name_.c_str());
  if (fd_ >= 0) close(fd_);
  errno = saved;
}

bool NewFile::Open() {
  fd_ = open(directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ >= 0) return true;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  std::string name = SideName(destination_);
  unlink(name.c_str());
  fd_ = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return false;
  name_ = name;
  return true;
}

bool NewFile::LinkAnonymous() {
  char procPath[64];
  std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd_);
  // The side name of a writer killed between naming and renaming is taken over; the caller's lock keeps two
  // writers from using it at once.
  std::string candidate = SideName(destination_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (linkat(AT_FDCWD, procPath, AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno == ENOENT && linkat(fd_, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH) == 0)) {
      name_ = candidate;
      return true;
    }
    if (errno != EEXIST || unlink(candidate.c_str()) != 0) return false;
  }
  return false;
}

bool NewFile::Publish(const std::string& destination) {
  // The name exists only between these two calls.
  if (name_.empty() && !LinkAnonymous()) return false;
  if (rename(name_.c_str(), destination.c_str()) != 0) return false;
  published_ = true;
  return true;
}

}  // namespace platform::posix
