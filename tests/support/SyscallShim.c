/* A library that the tests preload (LD_PRELOAD) into a host they start, to watch and disturb its calls into the
 * C library. Each behaviour is asked for through the environment:
 *   CUSTOMCHECK_SHIM_LOG=FILE         one line per call that CUSTOMCHECK_SHIM_KILL_AFTER can stop at, in FILE:
 *                                     "write DEV:INO", "pwrite DEV:INO", "fsync DEV:INO" (fdatasync too),
 *                                     "rename DEV:INO TO" (the file renamed), "link DEV:INO TO", "unlink DEV:INO";
 *                                     DEV:INO is "-" for what is not a file or a directory
 *   CUSTOMCHECK_SHIM_NO_TMPFILE=1     open() with O_TMPFILE fails with EOPNOTSUPP, as on file systems without it
 *   CUSTOMCHECK_SHIM_KILL_AFTER=CALL:N  SIGKILL right after the N-th call of CALL (write, pwrite, fsync, rename
 *                                     or renameat, link, unlink) has returned
 *   CUSTOMCHECK_SHIM_STOP_AFTER=CALL:N  SIGSTOP there instead, so that a test can act while the host waits
 *   CUSTOMCHECK_SHIM_STOP_BEFORE=flock:N  SIGSTOP before the N-th flock() of one of the machine's lock files
 *                                     (a name ending in ".lock") is made, while the host holds none
 *   CUSTOMCHECK_SHIM_FAIL=CALL:N:ERRNO  the N-th call of CALL (fsync, fdatasync) fails with ERRNO, unmade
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
#include <sys/file.h>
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

/* Whether the setting variable, "CALL:N..." names call, and the number after it. */
static int Names(const char* variable, const char* call, const char** rest) {
  const char* setting = getenv(variable);
  if (setting == NULL) return 0;
  const char* colon = strchr(setting, ':');
  if (colon == NULL || (size_t)(colon - setting) != strlen(call) || strncmp(setting, call, strlen(call)) != 0) return 0;
  *rest = colon + 1;
  return 1;
}

/* Counts a call of kind call and ends or stops the process when it is the one CUSTOMCHECK_SHIM_KILL_AFTER or
 * CUSTOMCHECK_SHIM_STOP_AFTER names. */
static void MaybeKill(const char* call) {
  static int killSeen = 0;
  static int stopSeen = 0;
  const char* rest = NULL;
  if (Names("CUSTOMCHECK_SHIM_KILL_AFTER", call, &rest) && ++killSeen == atoi(rest)) raise(SIGKILL);
  if (Names("CUSTOMCHECK_SHIM_STOP_AFTER", call, &rest) && ++stopSeen == atoi(rest)) raise(SIGSTOP);
}

/* Whether this call of kind call is the one CUSTOMCHECK_SHIM_FAIL names; errno is then set as it says. */
static int MaybeFail(const char* call) {
  static int seen = 0;
  const char* rest = NULL;
  if (!Names("CUSTOMCHECK_SHIM_FAIL", call, &rest)) return 0;
  const char* colon = strchr(rest, ':');
  if (colon == NULL || ++seen != atoi(rest)) return 0;
  errno = atoi(colon + 1);
  return 1;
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
  if (MaybeFail("fsync")) return -1;
  int (*real)(int) = Next("fsync");
  int result = real(fd);
  int saved = errno;
  Log("fsync", fd, NULL, NULL);
  MaybeKill("fsync");
  errno = saved;
  return result;
}

int fdatasync(int fd) {
  if (MaybeFail("fdatasync")) return -1;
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

/* A path relative to a directory descriptor, made whole from the descriptor's /proc/self/fd entry. */
static void WholePath(int directory, const char* path, char* whole, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", directory);
  ssize_t length = path[0] == '/' ? -1 : readlink(link, whole, size - 1);
  if (length < 0) {
    snprintf(whole, size, "%s", path);
    return;
  }
  snprintf(whole + length, size - (size_t)length, "/%s", path);
}

/* The next start's moves, made relative to directories: counted and logged as renames. */
int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
  int (*real)(int, const char*, int, const char*) = Next("renameat");
  char source[4096];
  char target[4096];
  WholePath(fromDirectory, from, source, sizeof source);
  WholePath(toDirectory, to, target, sizeof target);
  /* Logged before the call, while the name still leads to the file that is renamed. */
  Log("rename", -1, source, target);
  int result = real(fromDirectory, from, toDirectory, to);
  int saved = errno;
  MaybeKill("rename");
  errno = saved;
  return result;
}

/* Whether fd is open on a file whose name ends in ".lock". */
static int IsLockFile(int fd) {
  char link[64];
  char target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, target, sizeof target - 1);
  if (length < 5) return 0;
  target[length] = '\0';
  return strcmp(target + length - 5, ".lock") == 0;
}

int flock(int fd, int operation) {
  static int seen = 0;
  const char* rest = NULL;
  int saved = errno;
  if (Names("CUSTOMCHECK_SHIM_STOP_BEFORE", "flock", &rest) && IsLockFile(fd) && ++seen == atoi(rest)) raise(SIGSTOP);
  errno = saved;
  int (*real)(int, int) = Next("flock");
  return real(fd, operation);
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
