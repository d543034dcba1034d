// The registry store file: opened and locked, read in pieces, and replaced whole by a new file that is
// written in pieces, synced, renamed over it, and made durable with its directory; and the changes of a run,
// held in a copy of the store until the run ends.
#include "RegistryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Descriptor.h"
#include "Errors.h"
#include "MachineRoot.h"
#include "NewFile.h"

namespace platform::posix {

namespace {

constexpr Long kErrorKeyDeleted = 1018;
// The store is read through a buffer of this size, never whole.
constexpr std::size_t kReadBytes = 64 * 1024;

// The store, opened and locked. Because a writer replaces the file by a rename, the lock is taken on the file
// the name refers to after locking, or taken again.
int OpenLockedStore(const std::string& path, bool exclusive) {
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

Dword ReadStore(int fd, registry::TextVisitor* visitor) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kReadBytes]);
  if (buffer == nullptr) return kErrorNotEnoughMemory;
  registry::TextReader reader(visitor);
  for (;;) {
    ssize_t got = read(fd, buffer.get(), kReadBytes);
    if (got < 0) {
      if (errno == EINTR) continue;
      return ErrorFromErrno(errno);
    }
    if (got == 0) break;
    if (!reader.Feed(std::string_view(buffer.get(), static_cast<std::size_t>(got)))) return kErrorBadDb;
  }
  return reader.Finish() ? kErrorSuccess : kErrorBadDb;
}

Dword ReadStore(int fd, RegistryStore* store) {
  registry::StoreFiller filler(store);
  struct stat info;
  if (fstat(fd, &info) == 0) store->Reserve(static_cast<std::size_t>(info.st_size));
  return ReadStore(fd, &filler);
}

Dword WriteStore(const std::string& root, const std::string& path, const RegistryStore& store) {
  NewFile file(root, path);
  if (!file.Open()) return ErrorFromErrno(errno, root + "/");
  int fd = file.descriptor();
  if (!registry::WriteRegistryText(store, [fd](std::string_view piece) { return WriteAll(fd, piece.data(), piece.size()); })) {
    return ErrorFromErrno(errno);
  }
  if (fchmod(fd, 0644) != 0 || fsync(fd) != 0) return ErrorFromErrno(errno);
  if (!file.Place(false, false)) return ErrorFromErrno(errno);
  // The rename itself is made durable with the directory.
  int directory = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
  return kErrorSuccess;
}

// Makes change in store; changed tells whether it made any difference.
Dword Apply(RegistryStore& store, const RegistryChange& change, bool replaying, std::string* canonical,
            bool* changed) {
  *changed = false;
  RegistryStore::Key key = RegistryStore::kNoKey;
  if (change.setsValue && !replaying) {
    key = store.Find(change.path);
    if (key == RegistryStore::kNoKey) return static_cast<Dword>(kErrorKeyDeleted);
  } else {
    // A replay on a store that another process changed meanwhile makes the key again if it is gone.
    key = store.Create(change.path, changed);
  }
  if (canonical != nullptr) *canonical = std::string(store.PathOf(key));
  if (change.setsValue) {
    store.SetValue(key, change.name, change.type, change.data);
    *changed = true;
  }
  return kErrorSuccess;
}

// The file as it was read, to tell at the run's end whether another process has replaced or changed it since.
// The descriptor stays open, so that the file's number cannot pass to a new file meanwhile.
struct Identity {
  Descriptor file;
  bool existed = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified = {};
  struct timespec changed = {};

  void Reset() {
    file.Reset();
    existed = false;
  }
  void Take(int fd, const struct stat& info) {
    file.Reset(fd);
    existed = true;
    device = info.st_dev;
    inode = info.st_ino;
    size = info.st_size;
    modified = info.st_mtim;
    changed = info.st_ctim;
  }
  bool Same(const struct stat& info) const {
    return existed && device == info.st_dev && inode == info.st_ino && size == info.st_size &&
           modified.tv_sec == info.st_mtim.tv_sec && modified.tv_nsec == info.st_mtim.tv_nsec &&
           changed.tv_sec == info.st_ctim.tv_sec && changed.tv_nsec == info.st_ctim.tv_nsec;
  }
};

// A run's changes: the store as the run first read it, with the changes made, and the changes themselves, to
// be made again on the store as it stands at the end when another process has replaced it meanwhile.
struct Run {
  bool active = false;
  bool read = false;
  std::string root;
  std::string path;
  Identity identity;
  RegistryStore store;
  std::vector<RegistryChange> changes;
};

Run& TheRun() {
  static Run run;
  return run;
}

// Ends the run's state and gives back its memory.
void Forget(Run& run) {
  run.active = false;
  run.read = false;
  run.identity.Reset();
  run.store = RegistryStore();
  run.changes = std::vector<RegistryChange>();
}

// Reads the store for the run's first change.
Dword ReadForRun(Run& run) {
  run.root = MachineRoot();
  run.path = RegistryStorePath();
  Dword error = CreateDirectories(run.root);
  if (error != kErrorSuccess) return error;
  int fd = OpenLockedStore(run.path, false);
  if (fd < 0) {
    if (errno != ENOENT) return ErrorFromErrno(errno);
    run.store.Clear();
    run.identity.Reset();
    run.read = true;
    return kErrorSuccess;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    error = ErrorFromErrno(errno);
    close(fd);
    return error;
  }
  error = ReadStore(fd, &run.store);
  // The shared lock ends here; the descriptor stays open for the identity.
  flock(fd, LOCK_UN);
  if (error != kErrorSuccess) {
    close(fd);
    run.store.Clear();
    return error;
  }
  run.identity.Take(fd, info);
  run.read = true;
  return kErrorSuccess;
}

}  // namespace

Dword MakeRegistryChange(const RegistryChange& change, std::string* canonical) {
  Run& run = TheRun();
  if (run.active) {
    if (!run.read) {
      Dword error = ReadForRun(run);
      if (error != kErrorSuccess) return error;
    }
    bool changed = false;
    Dword error = Apply(run.store, change, false, canonical, &changed);
    if (error == kErrorSuccess && changed) run.changes.push_back(change);
    return error;
  }

  std::string root = MachineRoot();
  std::string path = RegistryStorePath();
  Dword error = CreateDirectories(root);
  if (error != kErrorSuccess) return error;
  Descriptor fd(OpenLockedStore(path, true));
  if (fd.get() < 0) return ErrorFromErrno(errno);
  RegistryStore store;
  error = ReadStore(fd.get(), &store);
  if (error != kErrorSuccess) return error;
  bool changed = false;
  error = Apply(store, change, false, canonical, &changed);
  if (error != kErrorSuccess) return error;
  // Opening a key that is there already changes nothing.
  return changed ? WriteStore(root, path, store) : kErrorSuccess;
}

void BeginRegistryRun() {
  Run& run = TheRun();
  Forget(run);
  run.active = true;
}

Dword EndRegistryRun() {
  Run& run = TheRun();
  if (!run.active) return kErrorSuccess;
  if (run.changes.empty()) {
    Forget(run);
    return kErrorSuccess;
  }
  Dword error = CreateDirectories(run.root);
  Descriptor fd(error == kErrorSuccess ? OpenLockedStore(run.path, true) : -1);
  if (error == kErrorSuccess && fd.get() < 0) error = ErrorFromErrno(errno);
  struct stat info;
  if (error == kErrorSuccess && fstat(fd.get(), &info) != 0) error = ErrorFromErrno(errno);
  if (error == kErrorSuccess && !run.identity.Same(info)) {
    // Another process has written the store since the run read it: the run's changes are made again on the
    // store as it stands.
    error = ReadStore(fd.get(), &run.store);
    bool changed = false;
    for (std::size_t i = 0; error == kErrorSuccess && i < run.changes.size(); ++i) {
      error = Apply(run.store, run.changes[i], true, nullptr, &changed);
    }
  }
  if (error == kErrorSuccess) error = WriteStore(run.root, run.path, run.store);
  fd.Reset();
  Forget(run);
  return error;
}

Dword ReadRegistryStore(RegistryStore* store) {
  registry::StoreFiller filler(store);
  return VisitRegistryStore(&filler);
}

Dword VisitRegistryStore(registry::TextVisitor* visitor) {
  Descriptor fd(OpenLockedStore(RegistryStorePath(), false));
  if (fd.get() < 0) return errno == ENOENT ? kErrorSuccess : ErrorFromErrno(errno);
  return ReadStore(fd.get(), visitor);
}

}  // namespace platform::posix
