// The copy engine: a reflink, else copy_file_range, else reads and writes through one buffer; a source with
// holes is copied region by region, so that its holes stay holes. The last device that refused each of the
// kernel's ways is remembered, so that the files after it skip that way.
#include "Copy.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>

#include "Descriptor.h"
#include "Syscalls.h"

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
  if (sys::lseek(in, 0, SEEK_SET) < 0 || sys::lseek(out, 0, SEEK_SET) < 0 || sys::ftruncate(out, 0) != 0) return false;
  for (;;) {
    ssize_t got = sys::read(in, buffer.get(), kBufferBytes);
    if (got < 0) return false;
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

// Copies length bytes at offset from in to out at the same offset, in the kernel where it can.
bool CopyRange(int in, int out, off_t offset, off_t length, char* buffer, std::size_t bufferBytes) {
  off_t end = offset + length;
  off_t inAt = offset;
  off_t outAt = offset;
  while (inAt < end) {
    ssize_t copied = sys::copy_file_range(in, &inAt, out, &outAt, static_cast<std::size_t>(end - inAt), 0);
    if (copied > 0) continue;
    if (copied == 0) return true;  // the source ended early: the rest stays a hole
    if (!KernelCannotCopy(errno)) return false;
    break;
  }
  while (inAt < end) {
    std::size_t want = static_cast<std::size_t>(std::min<off_t>(end - inAt, static_cast<off_t>(bufferBytes)));
    ssize_t got = sys::pread(in, buffer, want, inAt);
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t done = 0; done < got;) {
      ssize_t written = sys::pwrite(out, buffer + done, static_cast<std::size_t>(got - done), inAt + done);
      if (written < 0) return false;
      done += written;
    }
    inAt += got;
  }
  return true;
}

// A source with holes (fewer blocks than its size needs): only its data is copied, region by region as
// SEEK_DATA and SEEK_HOLE find them, and the holes stay holes in the copy, as cp does.
bool CopySparse(int in, int out, const struct stat& source) {
  constexpr std::size_t kBufferBytes = 256 * 1024;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferBytes]);
  if (!buffer) {
    errno = ENOMEM;
    return false;
  }
  if (sys::ftruncate(out, 0) != 0) return false;
  for (off_t at = 0; at < source.st_size;) {
    off_t data = sys::lseek(in, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // nothing but a hole up to the end
    if (data < 0) return false;
    off_t hole = sys::lseek(in, data, SEEK_HOLE);
    if (hole < 0) return false;
    if (hole > source.st_size) hole = source.st_size;
    if (!CopyRange(in, out, data, hole - data, buffer.get(), kBufferBytes)) return false;
    at = hole;
  }
  // The size the source had, with a hole at the end where it had one.
  return sys::ftruncate(out, source.st_size) == 0;
}

bool HasHoles(const struct stat& source) {
  constexpr off_t kBlockUnit = 512;  // st_blocks counts 512-byte units whatever the file system's block size
  return static_cast<off_t>(source.st_blocks) * kBlockUnit < source.st_size;
}

}  // namespace

bool CopyData(int in, int out, const struct stat& source) {
  long long device = static_cast<long long>(source.st_dev);
  if (source.st_size == 0) return true;
  if (gNoCloneDevice.load(std::memory_order_relaxed) != device) {
    if (sys::ioctl(out, FICLONE, in) == 0) return true;
    if (errno == ENOSPC) return false;
    gNoCloneDevice.store(device, std::memory_order_relaxed);
  }
  if (HasHoles(source)) return CopySparse(in, out, source);
  if (gNoRangeDevice.load(std::memory_order_relaxed) != device) {
    off_t done = 0;
    while (done < source.st_size) {
      ssize_t copied =
          sys::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(source.st_size - done), 0);
      if (copied > 0) {
        done += copied;
        continue;
      }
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
