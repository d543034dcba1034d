// The registry store's changes: one change made under the writers' lock outside a run, or the changes of a
// run held in a copy of the store, made in the file in one step at the run's end and made again on the store
// as it then stands when another process wrote it meanwhile. The file itself is StoreFile.h's.
#include "RegistryStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "StoreFile.h"
#include "posix/Descriptor.h"
#include "posix/Errors.h"
#include "posix/Lock.h"
#include "posix/MachineRoot.h"
#include "posix/Syscalls.h"

namespace platform::posix {

namespace {

// Makes change in store, reading the block of a key it sets a value in from source; changed tells whether it
// made any difference.
Dword Apply(RegistryStore& store, const RegistryChange& change, bool replaying, int source, std::string* canonical,
            bool* changed) {
  *changed = false;
  RegistryStore::Key key = RegistryStore::kNoKey;
  if (change.setsValue && !replaying) {
    key = store.Find(change.path);
    if (key == RegistryStore::kNoKey) return kErrorKeyDeleted;
  } else {
    // A replay on a store that another process changed meanwhile makes the key again if it is gone.
    key = store.Create(change.path, changed);
  }
  if (canonical != nullptr) *canonical = std::string(store.PathOf(key));
  if (change.setsValue) {
    StoreFileSource from(source);
    if (!store.Load(key, &from)) return kErrorBadDb;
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
// be made again on the store as it stands at the end when another process has written it meanwhile.
struct Run {
  bool active = false;
  bool read = false;
  std::string root;
  std::string path;
  Identity identity;
  StoreExtent extent;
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
  run.extent = StoreExtent();
  run.store = RegistryStore();
  run.changes = std::vector<RegistryChange>();
}

// Reads the store for the run's first change.
Dword ReadForRun(Run& run) {
  Dword error = PlacePath(Place::kRoot, &run.root);
  if (error == kErrorSuccess) error = PlacePath(Place::kRegistryStore, &run.path);
  if (error == kErrorSuccess) error = CreateDirectories(run.root);
  if (error != kErrorSuccess) return error;
  int fd = OpenStore();
  if (fd < 0) {
    if (errno != ENOENT) return OpenError(errno);
    run.store.Clear();
    run.identity.Reset();
    run.extent = StoreExtent();
    run.read = true;
    return kErrorSuccess;
  }
  struct stat info;
  if (sys::fstat(fd, &info) != 0) {
    error = ErrorFromErrno(errno);
    sys::close(fd);
    return error;
  }
  error = ReadStoreForChange(fd, &run.store, &run.extent);
  // The descriptor stays open for the identity, and to read blocks from.
  if (error != kErrorSuccess) {
    sys::close(fd);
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
    Dword error = Apply(run.store, change, false, run.identity.file.get(), canonical, &changed);
    if (error == kErrorSuccess && changed) run.changes.push_back(change);
    return error;
  }

  std::string root;
  std::string path;
  Dword error = PlacePath(Place::kRoot, &root);
  if (error == kErrorSuccess) error = PlacePath(Place::kRegistryStore, &path);
  if (error == kErrorSuccess) error = CreateDirectories(root);
  if (error != kErrorSuccess) return error;
  MachineLock lock(Place::kRegistryLock);
  if (lock.error() != kErrorSuccess) return lock.error();
  Descriptor fd(OpenStore(true));
  if (fd.get() < 0 && errno != ENOENT) return OpenError(errno);
  RegistryStore store;
  StoreExtent extent;
  error = fd.get() < 0 ? kErrorSuccess : ReadStoreForChange(fd.get(), &store, &extent);
  if (error != kErrorSuccess) return error;
  bool changed = false;
  error = Apply(store, change, false, fd.get(), canonical, &changed);
  if (error != kErrorSuccess) return error;
  // Opening a key that is there already changes nothing.
  return changed ? CommitChanges(root, path, store, {change}, fd.get(), extent) : kErrorSuccess;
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
  if (error != kErrorSuccess) {
    Forget(run);
    return error;
  }
  MachineLock lock(Place::kRegistryLock);
  if (lock.error() != kErrorSuccess) {
    error = lock.error();
    Forget(run);
    return error;
  }
  Descriptor fd(OpenStore(true));
  if (fd.get() < 0 && errno != ENOENT) error = OpenError(errno);
  struct stat info = {};
  if (error == kErrorSuccess && fd.get() >= 0 && sys::fstat(fd.get(), &info) != 0) error = ErrorFromErrno(errno);
  // Another process has written the store since the run read it: the run's changes are made again on the store
  // as it stands, so that what that process wrote stays and the names keep the case the store gives them.
  if (error == kErrorSuccess && (fd.get() < 0 ? run.identity.existed : !run.identity.Same(info))) {
    run.identity.Reset();
    run.store.Clear();
    run.extent = StoreExtent();
    if (fd.get() >= 0) error = ReadStoreForChange(fd.get(), &run.store, &run.extent);
    bool changed = false;
    for (std::size_t i = 0; error == kErrorSuccess && i < run.changes.size(); ++i) {
      error = Apply(run.store, run.changes[i], true, fd.get(), nullptr, &changed);
    }
  }
  // Opened under the writers' lock, the store reads as the run's own file when nobody wrote it meanwhile.
  if (error == kErrorSuccess) error = CommitChanges(run.root, run.path, run.store, run.changes, fd.get(), run.extent);
  fd.Reset();
  Forget(run);
  return error;
}

Dword ReadRegistryStore(RegistryStore* store) {
  store->Clear();
  Descriptor fd(OpenStore());
  if (fd.get() < 0) return errno == ENOENT ? kErrorSuccess : OpenError(errno);
  return ReadStore(fd.get(), store);
}

Dword VisitRegistryStore(registry::TextVisitor* visitor) {
  Descriptor fd(OpenStore());
  if (fd.get() < 0) return errno == ENOENT ? kErrorSuccess : OpenError(errno);
  return ReadStore(fd.get(), visitor);
}

}  // namespace platform::posix
