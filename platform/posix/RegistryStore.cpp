// The registry store file: opened and locked, read whole, and replaced whole by a new file that is synced,
// renamed over it, and made durable with its directory.
#include "RegistryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Descriptor.h"
#include "Errors.h"
#include "MachineRoot.h"
#include "NewFile.h"

namespace platform::posix {

namespace {

// The store, opened and locked. Because a writer replaces the file by a rename, the lock is taken on the file
// the name refers to after locking, or taken again.
int OpenLockedStore(bool exclusive) {
  std::string path = RegistryStorePath();
  for (;;) {
    int fd = open(path.c_str(), (exclusive ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return -1;
    if (flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      int saved = errno;
      close(fd);
      errno = saved;
      return -1;
    }
    struct stat opened;
    struct stat named;
    if (fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_ino == named.st_ino &&
        opened.st_dev == named.st_dev) {
      return fd;
    }
    close(fd);
  }
}

Dword ReadStore(int fd, RegistryStore* store) {
  std::string text;
  if (!ReadWhole(fd, &text)) return ErrorFromErrno(errno);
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
  int fd = OpenLockedStore(true);
  if (fd < 0) return ErrorFromErrno(errno);
  RegistryStore store;
  error = ReadStore(fd, &store);
  bool changed = false;
  if (error == kErrorSuccess) error = change(store, &changed);
  if (error == kErrorSuccess && changed) error = WriteStore(store);
  close(fd);
  return error;
}

Dword ReadRegistryStore(RegistryStore* store) {
  store->keys().clear();
  int fd = OpenLockedStore(false);
  if (fd < 0) return errno == ENOENT ? kErrorSuccess : ErrorFromErrno(errno);
  Dword error = ReadStore(fd, store);
  close(fd);
  return error;
}

}  // namespace platform::posix
