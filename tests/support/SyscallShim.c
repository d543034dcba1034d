/* A library that the tests preload (LD_PRELOAD) into a host they start, to watch and disturb its calls into the
 * C library. Each behaviour is asked for through the environment:
 *   CUSTOMCHECK_SHIM_LOG=FILE         one line per call that CUSTOMCHECK_SHIM_KILL_AFTER can stop at, in FILE:
 *                                     "write DEV:INO", "pwrite DEV:INO", "fsync DEV:INO" (fdatasync too),
 *                                     "rename DEV:INO TO" (the file renamed), "link DEV:INO TO", "unlink DEV:INO";
 *                                     DEV:INO is "-" for what is not a file or a directory
 *   CUSTOMCHECK_SHIM_NO_TMPFILE=1     open() with O_TMPFILE fails with EOPNOTSUPP, as on file systems without it
 *   CUSTOMCHECK_SHIM_KILL_AFTER=CALL:N  SIGKILL right after the N-th call of CALL (write, pwrite, fsync, rename,
 *                                     link, unlink) has returned
 * Only the tests build and load it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static void* Next(const char* name) { return dlsym(RTLD_NEXT, name); }

/* Appends one line to the log, with the system call itself so that the log never calls back into the shim. */
static void Log(const char* call, int fd, const char* path, const char* extra) {
  const char* log = getenv("CUSTOMCHECK_SHIM_LOG");
  if (log == NULL || *log == '\0') return;
  struct stat info;
  int found = fd >= 0 ? fstat(fd, &info) : lstat(path, &info);
  char identity[48] = "-";
  if (found == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
    snprintf(identity, sizeof identity, "%llu:%llu", (unsigned long long)info.st_dev, (unsigned long long)info.st_ino);
  }
  char line[4200];
  int length = snprintf(line, sizeof line, "%s %s%s%s\n", call, identity, extra ? " " : "", extra ? extra : "");
  if (length <= 0 || (size_t)length >= sizeof line) return;
  int out = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (out < 0) return;
  syscall(SYS_write, out, line, (size_t)length);
  syscall(SYS_close, out);
}

/* Counts a call of kind call and ends the process when it is the one CUSTOMCHECK_SHIM_KILL_AFTER names. */
static void MaybeKill(const char* call) {
  static int seen = 0;
  const char* kill = getenv("CUSTOMCHECK_SHIM_KILL_AFTER");
  if (kill == NULL) return;
  const char* colon = strchr(kill, ':');
  if (colon == NULL || (size_t)(colon - kill) != strlen(call) || strncmp(kill, call, strlen(call)) != 0) return;
  if (++seen == atoi(colon + 1)) raise(SIGKILL);
}

static int RefusesTmpfile(int flags) {
  const char* refuse = getenv("CUSTOMCHECK_SHIM_NO_TMPFILE");
  return refuse != NULL && *refuse != '\0' && (flags & O_TMPFILE) == O_TMPFILE;
}

#define MODE_ARGUMENT(flags, mode)                            \
  mode_t mode = 0;                                            \
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) { \
    va_list arguments;                                        \
    va_start(arguments, flags);                               \
    mode = (mode_t)va_arg(arguments, int);                    \
    va_end(arguments);                                        \
  }

int open(const char* path, int flags, ...) {
  MODE_ARGUMENT(flags, mode)
  if (RefusesTmpfile(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  int (*real)(const char*, int, ...) = Next("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  MODE_ARGUMENT(flags, mode)
  if (RefusesTmpfile(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  int (*real)(const char*, int, ...) = Next("open64");
  return real(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
  MODE_ARGUMENT(flags, mode)
  if (RefusesTmpfile(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  int (*real)(int, const char*, int, ...) = Next("openat");
  return real(directory, path, flags, mode);
}

ssize_t write(int fd, const void* data, size_t size) {
  ssize_t (*real)(int, const void*, size_t) = Next("write");
  ssize_t result = real(fd, data, size);
  int saved = errno;
  Log("write", fd, NULL, NULL);
  MaybeKill("write");
  errno = saved;
  return result;
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  ssize_t (*real)(int, const void*, size_t, off_t) = Next("pwrite");
  ssize_t result = real(fd, data, size, offset);
  int saved = errno;
  Log("pwrite", fd, NULL, NULL);
  MaybeKill("pwrite");
  errno = saved;
  return result;
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) { return pwrite(fd, data, size, offset); }

int fsync(int fd) {
  int (*real)(int) = Next("fsync");
  int result = real(fd);
  int saved = errno;
  Log("fsync", fd, NULL, NULL);
  MaybeKill("fsync");
  errno = saved;
  return result;
}

int fdatasync(int fd) {
  int (*real)(int) = Next("fdatasync");
  int result = real(fd);
  int saved = errno;
  Log("fsync", fd, NULL, NULL);
  MaybeKill("fsync");
  errno = saved;
  return result;
}

int rename(const char* from, const char* to) {
  int (*real)(const char*, const char*) = Next("rename");
  /* Logged before the call, while the name still leads to the file that is renamed. */
  Log("rename", -1, from, to);
  int result = real(from, to);
  int saved = errno;
  MaybeKill("rename");
  errno = saved;
  return result;
}

int link(const char* from, const char* to) {
  int (*real)(const char*, const char*) = Next("link");
  Log("link", -1, from, to);
  int result = real(from, to);
  int saved = errno;
  MaybeKill("link");
  errno = saved;
  return result;
}

int unlink(const char* path) {
  int (*real)(const char*) = Next("unlink");
  Log("unlink", -1, path, NULL);
  int result = real(path);
  int saved = errno;
  MaybeKill("unlink");
  errno = saved;
  return result;
}
