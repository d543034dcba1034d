// The posix backend's table of system calls, filled with the C library's own.
#include "Syscalls.h"

#include <dirent.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

// The C library has no openat2 of its own (Linux 5.6): the system call itself, ENOSYS on an older kernel.
static long openat2(int directory, const char* path, struct open_how* how, std::size_t size) {
  return syscall(SYS_openat2, directory, path, how, size);
}

namespace platform::posix::sys {

namespace library {
// The C library's own calls, each as a function of its entry's type: some are variadic there (open, ioctl).
#define CUSTOMCHECK_SYSCALL_ORIGINAL(name, result, parameters, arguments, interruptible) \
  result name parameters { return ::name arguments; }
CUSTOMCHECK_POSIX_SYSCALLS(CUSTOMCHECK_SYSCALL_ORIGINAL)
#undef CUSTOMCHECK_SYSCALL_ORIGINAL
}  // namespace library

namespace {

#define CUSTOMCHECK_SYSCALL_DEFAULT(name, result, parameters, arguments, interruptible) \
  {#name, library::name, library::name},
const Table kDefaults = {CUSTOMCHECK_POSIX_SYSCALLS(CUSTOMCHECK_SYSCALL_DEFAULT)};
#undef CUSTOMCHECK_SYSCALL_DEFAULT

Table gCalls = kDefaults;

}  // namespace

Table& Calls() { return gCalls; }

void RestoreCalls() { gCalls = kDefaults; }

}  // namespace platform::posix::sys
