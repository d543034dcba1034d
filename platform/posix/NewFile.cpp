// New files that replace others whole.
#include "NewFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform::posix {

NewFile::NewFile(std::string directory) : directory_(std::move(directory)) {}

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
  std::string pattern = directory_ + "/.customcheck-XXXXXX";
  std::unique_ptr<char[]> name(new char[pattern.size() + 1]);
  std::memcpy(name.get(), pattern.c_str(), pattern.size() + 1);
  fd_ = mkostemp(name.get(), O_CLOEXEC);
  if (fd_ < 0) return false;
  name_ = name.get();
  return true;
}

bool NewFile::LinkAnonymous() {
  char procPath[64];
  std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "/.customcheck-%08lx", static_cast<unsigned long>(random()));
    std::string candidate = directory_ + suffix;
    if (linkat(AT_FDCWD, procPath, AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno == ENOENT && linkat(fd_, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH) == 0)) {
      name_ = candidate;
      return true;
    }
    if (errno != EEXIST) return false;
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
