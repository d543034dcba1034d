// The copy engine: a reflink, else copy_file_range, else reads and writes through one buffer. The last device
// that refused each of the kernel's ways is remembered, so that the files after it skip that way.
#include "Copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "Descriptor.h"

namespace platform::posix {

namespace {

// A read/write copy through one fixed buffer, for file systems where the kernel cannot copy by itself.
bool CopyByReading(int in, int out) {
  constexpr std::size_t kBufferBytes = 256 * 1024;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferBytes]);
  if (!buffer) {
    errno = ENOMEM;
    return false;
  }
  if (lseek(in, 0, SEEK_SET) < 0 || lseek(out, 0, SEEK_SET) < 0 || ftruncate(out, 0) != 0) return false;
  for (;;) {
    ssize_t got = read(in, buffer.get(), kBufferBytes);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    if (!WriteAll(out, buffer.get(), static_cast<std::size_t>(got))) return false;
  }
}

// The last device on which a reflink or an in-kernel copy was refused, so that later files skip the attempt.
std::atomic<long long> gNoCloneDevice{-1};
std::atomic<long long> gNoRangeDevice{-1};

// The errors with which copy_file_range refuses a pair of files it cannot copy, before it has copied anything.
bool KernelCannotCopy(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF;
}

// The process's file mode mask as the run read it; reading it through umask() would change it for a moment
// under every other thread, so it is read from the process's status.
struct CopyRun {
  bool active = false;
  bool read = false;
  std::optional<mode_t> mask;
};
CopyRun gCopyRun;

std::optional<mode_t> ReadMask() {
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[4096];
  ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return std::nullopt;
  text[got] = '\0';
  const char* line = std::strstr(text, "\nUmask:");
  if (line == nullptr) return std::nullopt;
  char* end = nullptr;
  long mask = std::strtol(line + 7, &end, 8);
  if (end == line + 7 || mask < 0 || mask > 0777) return std::nullopt;
  return static_cast<mode_t>(mask);
}

}  // namespace

void BeginCopyRun() { gCopyRun = CopyRun{true, false, std::nullopt}; }

void EndCopyRun() { gCopyRun = CopyRun(); }

std::optional<mode_t> CreatedMode(mode_t mode) {
  if (!gCopyRun.active) return std::nullopt;
  if (!gCopyRun.read) {
    gCopyRun.mask = ReadMask();
    gCopyRun.read = true;
  }
  if (!gCopyRun.mask) return std::nullopt;
  return mode & ~*gCopyRun.mask;
}

bool CopyData(int in, int out, const struct stat& source) {
  long long device = static_cast<long long>(source.st_dev);
  if (source.st_size == 0) return true;
  if (gNoCloneDevice.load(std::memory_order_relaxed) != device) {
    if (ioctl(out, FICLONE, in) == 0) return true;
    if (errno == ENOSPC) return false;
    gNoCloneDevice.store(device, std::memory_order_relaxed);
  }
  if (gNoRangeDevice.load(std::memory_order_relaxed) != device) {
    off_t done = 0;
    while (done < source.st_size) {
      ssize_t copied =
          copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(source.st_size - done), 0);
      if (copied > 0) {
        done += copied;
        continue;
      }
      if (copied < 0 && errno == EINTR) continue;
      if (copied < 0) {
        if (done != 0 || !KernelCannotCopy(errno)) return false;
        gNoRangeDevice.store(device, std::memory_order_relaxed);
      }
      // Refused, or the source ended before its measured size: the plain copy starts over and settles it.
      break;
    }
    if (done >= source.st_size) return true;
  }
  return CopyByReading(in, out);
}

}  // namespace platform::posix
