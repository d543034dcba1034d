// The descriptor holder and whole reads and writes.
#include "Descriptor.h"
#include "Syscalls.h"

#include <unistd.h>

namespace platform::posix {

void Descriptor::Reset(int fd) {
  if (fd_ >= 0) {
    int saved = errno;
    sys::close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

bool ReadWhole(int fd, std::string* text) {
  text->clear();
  char chunk[8192];
  for (;;) {
    ssize_t got = sys::read(fd, chunk, sizeof chunk);
    if (got < 0) return false;
    if (got == 0) return true;
    text->append(chunk, static_cast<std::size_t>(got));
  }
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = sys::write(fd, data, size);
    if (written < 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace platform::posix
