// The system calls through which the posix backend reaches the disk, in one table that a test can change: each
// entry has its name, the function the backend calls now and the C library's own, and one call puts every
// entry back. The backend calls them as sys::open, sys::fsync ... (below), never the C library directly, so
// that a test can make any of them fail with any errno, or watch them, without a real full or failing disk.
// A call that POSIX lets a signal interrupt (EINTR) is made again by its sys:: function, so that no caller can
// forget to; close() is the exception, as Linux releases the descriptor whatever close() returns. Outside the
// table, as they touch nothing of the machine: the umask read from /proc, the working directory, iconv.
// Like the operations table of Platform.h, the table stays inside the library: the shared library exports
// nothing of it.
#pragma once

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace platform::posix::sys {

// X(name, result, parameters, arguments, interruptible): every system call of the backend that touches the
// disk. interruptible is true where POSIX (or, for flock and copy_file_range, Linux) says a signal may end the
// call with EINTR before it has done anything.
#define CUSTOMCHECK_POSIX_SYSCALLS(X)                                                                             \
  X(open, int, (const char* path, int flags, mode_t mode), (path, flags, mode), true)                              \
  X(openat, int, (int directory, const char* path, int flags, mode_t mode), (directory, path, flags, mode), true)  \
  X(openat2, long, (int directory, const char* path, struct ::open_how* how, std::size_t size),                    \
    (directory, path, how, size), true)                                                                            \
  X(close, int, (int fd), (fd), false)                                                                             \
  X(read, ssize_t, (int fd, void* buffer, std::size_t size), (fd, buffer, size), true)                             \
  X(write, ssize_t, (int fd, const void* data, std::size_t size), (fd, data, size), true)                          \
  X(pread, ssize_t, (int fd, void* buffer, std::size_t size, off_t offset), (fd, buffer, size, offset), true)      \
  X(pwrite, ssize_t, (int fd, const void* data, std::size_t size, off_t offset), (fd, data, size, offset), true)   \
  X(lseek, off_t, (int fd, off_t offset, int whence), (fd, offset, whence), false)                                 \
  X(ftruncate, int, (int fd, off_t size), (fd, size), true)                                                        \
  X(fsync, int, (int fd), (fd), true)                                                                              \
  X(fdatasync, int, (int fd), (fd), true)                                                                          \
  X(fstat, int, (int fd, struct ::stat* info), (fd, info), false)                                                  \
  X(stat, int, (const char* path, struct ::stat* info), (path, info), false)                                       \
  X(lstat, int, (const char* path, struct ::stat* info), (path, info), false)                                      \
  X(fstatat, int, (int directory, const char* path, struct ::stat* info, int flags), (directory, path, info, flags), \
    false)                                                                                                         \
  X(fchmod, int, (int fd, mode_t mode), (fd, mode), true)                                                          \
  X(fchmodat, int, (int directory, const char* path, mode_t mode, int flags), (directory, path, mode, flags), true) \
  X(futimens, int, (int fd, const struct timespec* times), (fd, times), false)                                     \
  X(flock, int, (int fd, int operation), (fd, operation), true)                                                    \
  X(fcntl, int, (int fd, int command, struct ::flock* lock), (fd, command, lock), true)                            \
  X(mkdir, int, (const char* path, mode_t mode), (path, mode), false)                                              \
  X(rename, int, (const char* from, const char* to), (from, to), false)                                            \
  X(renameat, int, (int fromDirectory, const char* from, int toDirectory, const char* to),                         \
    (fromDirectory, from, toDirectory, to), false)                                                                 \
  X(link, int, (const char* from, const char* to), (from, to), false)                                              \
  X(linkat, int, (int fromDirectory, const char* from, int toDirectory, const char* to, int flags),                \
    (fromDirectory, from, toDirectory, to, flags), false)                                                          \
  X(unlink, int, (const char* path), (path), false)                                                                \
  X(getdents64, ssize_t, (int fd, void* buffer, std::size_t size), (fd, buffer, size), false)                      \
  X(copy_file_range, ssize_t, (int in, off_t* inOffset, int out, off_t* outOffset, std::size_t size, unsigned flags), \
    (in, inOffset, out, outOffset, size, flags), true)                                                             \
  X(ioctl, int, (int fd, unsigned long request, int argument), (fd, request, argument), true)

// One call of the table: its name, the function the backend calls now, and the C library's.
template <typename Function>
struct Entry {
  const char* name;
  Function* current;
  Function* original;
};

struct Table {
#define CUSTOMCHECK_SYSCALL_ENTRY(name, result, parameters, arguments, interruptible) Entry<result parameters> name;
  CUSTOMCHECK_POSIX_SYSCALLS(CUSTOMCHECK_SYSCALL_ENTRY)
#undef CUSTOMCHECK_SYSCALL_ENTRY
};

// The table the backend calls through.
Table& Calls();
// Puts every entry's current function back to the C library's.
void RestoreCalls();

namespace detail {
// Calls function until it ends otherwise than by a signal, when interruptible; else once.
template <typename Result, typename Function>
Result Call(bool interruptible, Function function) {
  for (;;) {
    Result result = function();
    if (!interruptible || result != -1 || errno != EINTR) return result;
  }
}
}  // namespace detail

#define CUSTOMCHECK_SYSCALL_FUNCTION(name, result, parameters, arguments, interruptible)                        \
  inline result name parameters {                                                                              \
    return detail::Call<result>(interruptible, [&] { return Calls().name.current arguments; });                \
  }
CUSTOMCHECK_POSIX_SYSCALLS(CUSTOMCHECK_SYSCALL_FUNCTION)
#undef CUSTOMCHECK_SYSCALL_FUNCTION

// open() and openat() without a mode, for the calls that create nothing.
inline int open(const char* path, int flags) { return open(path, flags, 0); }
inline int openat(int directory, const char* path, int flags) { return openat(directory, path, flags, 0); }

}  // namespace platform::posix::sys
