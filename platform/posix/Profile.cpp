// GetPrivateProfileSection on the posix machine: the whole file is read and scanned by the shared INI rules.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "../Backend.h"
#include "Paths.h"
#include "ProfileText.h"

namespace platform::backend {

using namespace posix;

namespace {
bool ReadFile(const char* path, std::string* bytes) {
  std::string host;
  int fd = -1;
  if (!WithHostPath(path, &host, [&](const std::string& p) {
        fd = open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        return fd >= 0;
      })) {
    return false;
  }
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok) {
    bytes->resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes->size()) {
      ssize_t got = read(fd, &(*bytes)[done], bytes->size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    bytes->resize(done);
  }
  close(fd);
  return ok;
}
}  // namespace

Dword GetPrivateProfileSection(const char* section, char* buffer, Dword capacity, const char* path) {
  if (buffer == nullptr || capacity == 0) return 0;
  std::string bytes;
  if (section == nullptr || path == nullptr || !ReadFile(path, &bytes)) {
    // As on Windows, a file that cannot be read holds no sections.
    buffer[0] = '\0';
    if (capacity > 1) buffer[1] = '\0';
    return 0;
  }
  std::string text = profile::DecodeText(bytes);
  return profile::CopySection(profile::FindSection(text, section), buffer, capacity);
}

}  // namespace platform::backend
