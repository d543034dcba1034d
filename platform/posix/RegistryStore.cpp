// The registry store file: read whole without a lock, and changed under the writers' private lock (Lock.h) by a
// new file that is synced, renamed over it, and made durable with its directory.
#include "RegistryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Descriptor.h"
#include "Errors.h"
#include "Lock.h"
#include "MachineRoot.h"
#include "NewFile.h"

namespace platform::posix {

namespace {

constexpr char kLockName[] = "registry";

// The store, opened for reading, or -1 with errno (ENOENT for a machine without one). Writers replace the file
// whole by a rename, so a reader sees one version whole without any lock. Anything but a regular file at the
// name (a FIFO would block the open or the read) is refused as a directory is (EISDIR).
int OpenStore() {
  std::string path = RegistryStorePath();
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

// The error code for a store that could not be opened.
Dword OpenError(int error) { return error == ELOOP ? kErrorAccessDenied : ErrorFromErrno(error); }

Dword ReadStore(int fd, RegistryStore* store) {
  std::string text;
  if (fd >= 0 && !ReadWhole(fd, &text)) return ErrorFromErrno(errno);
  std::size_t line = 0;
  return ParseRegistryText(text, store, &line) ? kErrorSuccess : kErrorBadDb;
}

Dword WriteStore(const RegistryStore& store) {
  std::string text = FormatRegistryText(store);
  std::string root = MachineRoot();
  NewFile file(root, RegistryStorePath());
  if (!file.Open()) return ErrorFromErrno(errno, root + "/");
  if (!WriteAll(file.descriptor(), text.data(), text.size())) return ErrorFromErrno(errno);
  if (fchmod(file.descriptor(), 0644) != 0 || fsync(file.descriptor()) != 0) return ErrorFromErrno(errno);
  if (!file.Place(false, false)) return ErrorFromErrno(errno);
  // The rename itself is made durable with the directory.
  int directory = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
  return kErrorSuccess;
}

}  // namespace

Dword ChangeRegistryStore(const std::function<Dword(RegistryStore&, bool*)>& change) {
  Dword error = CreateDirectories(MachineRoot());
  if (error != kErrorSuccess) return error;
  MachineLock lock(kLockName);
  if (lock.error() != kErrorSuccess) return lock.error();
  Descriptor fd(OpenStore());
  if (fd.get() < 0 && errno != ENOENT) return OpenError(errno);
  RegistryStore store;
  error = ReadStore(fd.get(), &store);
  bool changed = false;
  if (error == kErrorSuccess) error = change(store, &changed);
  if (error == kErrorSuccess && changed) error = WriteStore(store);
  return error;
}

Dword ReadRegistryStore(RegistryStore* store) {
  store->keys().clear();
  Descriptor fd(OpenStore());
  if (fd.get() < 0) return errno == ENOENT ? kErrorSuccess : OpenError(errno);
  return ReadStore(fd.get(), store);
}

}  // namespace platform::posix
