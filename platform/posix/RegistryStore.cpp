// The registry store file: read in pieces without a lock, and changed under the writers' private lock (Lock.h)
// in one of two ways: a section with the changed keys appended and synced, or, for a small store or one whose
// sections have grown, replaced whole by a new file that is synced, renamed over it and made durable with its
// directory, the blocks of unchanged keys copied into it as they stand. Either way a reader sees one version
// whole: the one before, or the one after. The changes of a run are held in a copy of the store until the run
// ends.
#include "RegistryStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "../CaseFold.h"
#include "Descriptor.h"
#include "Errors.h"
#include "Lock.h"
#include "MachineRoot.h"
#include "NewFile.h"

namespace platform::posix {

namespace {

constexpr Long kErrorKeyDeleted = 1018;
constexpr char kLockName[] = "registry";
// The store is read through a buffer of this size, never whole.
constexpr std::size_t kReadBytes = 64 * 1024;
// A store smaller than this is written whole at every change: that costs about what an appended section costs,
// and keeps a small store in the plain form the writer gives it.
constexpr std::uint64_t kAppendFrom = 64 * 1024;
// The appended sections may grow to this part of the store before the store is written whole again, so that
// reading them never costs much more than reading the store.
constexpr std::uint64_t kSectionsShare = 4;

// The store, opened for reading, and for appending to when forWriting, or -1 with errno (ENOENT for a machine
// without one). Writers replace the file whole by a rename or append sections a reader takes whole or not at
// all, so a reader sees one version whole without any lock. Anything but a regular file at the name (a FIFO
// would block the open or the read) is refused as a directory is (EISDIR).
int OpenStore(bool forWriting = false) {
  std::string path = RegistryStorePath();
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  int fd = open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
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

// Where the text of a store file that counts ends, whether that is at a line end, and where its appended
// sections begin.
struct Extent {
  std::uint64_t validEnd = 0;
  std::uint64_t sectionsBegin = 0;
  bool endsAtLineEnd = true;
};

Dword ReadStore(int fd, registry::TextVisitor* visitor, Extent* extent = nullptr) {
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
  if (!reader.Finish()) return kErrorBadDb;
  if (extent != nullptr) *extent = {reader.validEnd(), reader.sectionsBegin(), reader.endsAtLineEnd()};
  return kErrorSuccess;
}

// Reads the whole store with every value, for a reader that wants them all.
Dword ReadStore(int fd, RegistryStore* store) {
  registry::StoreFiller filler(store);
  struct stat info;
  if (fstat(fd, &info) == 0) store->Reserve(static_cast<std::size_t>(info.st_size));
  return ReadStore(fd, &filler);
}

// Reads the store for a change: every line is checked, but the values stay in the file until a key is looked
// into, so that a change costs the memory of the keys, and the blocks of the others are copied as they stand.
Dword ReadStoreForChange(int fd, RegistryStore* store, Extent* extent) {
  registry::StoreFiller filler(store, true);
  return ReadStore(fd, &filler, extent);
}

// The store file a store was read from, to read a key's block from.
class FileSource : public registry::TextSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  bool Read(std::uint64_t offset, std::uint64_t size, std::string* bytes) override {
    std::size_t start = bytes->size();
    bytes->resize(start + size);
    for (std::uint64_t done = 0; done < size;) {
      ssize_t got = pread(fd_, &(*bytes)[start + done], size - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<std::uint64_t>(got);
    }
    return true;
  }

 private:
  int fd_;
};

// A new store file: formatted pieces written, and the blocks of unchanged keys copied from the old file in the
// kernel where it can.
class FileSink : public registry::TextSink {
 public:
  FileSink(int from, int to) : from_(from), to_(to) {}
  bool Write(std::string_view piece) override { return WriteAll(to_, piece.data(), piece.size()); }
  bool Copy(std::uint64_t offset, std::uint64_t size) override {
    off_t at = static_cast<off_t>(offset);
    std::uint64_t left = size;
    while (left > 0 && kernelCopies_) {
      ssize_t copied = copy_file_range(from_, &at, to_, nullptr, left, 0);
      if (copied > 0) {
        left -= static_cast<std::uint64_t>(copied);
        continue;
      }
      if (copied < 0 && errno == EINTR) continue;
      if (copied == 0) return false;  // the old file is shorter than it was read
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
      kernelCopies_ = false;
    }
    std::string bytes;
    while (left > 0) {
      std::uint64_t step = std::min<std::uint64_t>(left, kReadBytes);
      bytes.clear();
      if (!FileSource(from_).Read(static_cast<std::uint64_t>(at), step, &bytes) || !Write(bytes)) return false;
      at += static_cast<off_t>(step);
      left -= step;
    }
    return true;
  }

 private:
  int from_;
  int to_;
  bool kernelCopies_ = true;
};

// Writes store, whose unread keys are in the file open at source, to a new file that replaces the old one.
Dword RewriteStore(const std::string& root, const std::string& path, RegistryStore& store, int source) {
  FileSource from(source);
  if (!store.LoadUncopyable(&from)) return kErrorBadDb;
  NewFile file(root, path);
  if (!file.Open()) return ErrorFromErrno(errno, root + "/");
  int fd = file.descriptor();
  FileSink sink(source, fd);
  errno = 0;
  if (!registry::WriteRegistryText(store, &sink)) return errno != 0 ? ErrorFromErrno(errno) : kErrorBadDb;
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

// The text of the keys that changes made, as they now stand in store: each key once, after the keys above it
// (which the changes may have made too), with the values the changes set, each once, in the case the store
// keeps.
std::string ChangedKeysText(const RegistryStore& store, const std::vector<RegistryChange>& changes) {
  std::vector<RegistryStore::Key> keys;
  std::vector<std::vector<std::string>> names;  // folded, by the key's place in keys
  std::vector<std::vector<registry::Value>> values;
  auto placeOf = [&](RegistryStore::Key key) {
    std::size_t at = std::find(keys.begin(), keys.end(), key) - keys.begin();
    if (at == keys.size()) {
      keys.push_back(key);
      names.emplace_back();
      values.emplace_back();
    }
    return at;
  };
  std::string folded;
  for (const RegistryChange& change : changes) {
    // The keys on the path below the root, the root's own name aside.
    for (std::size_t slash = registry::FindKeySeparator(change.path); slash != std::string::npos;
         slash = registry::FindKeySeparator(change.path, slash + 1)) {
      std::size_t next = registry::FindKeySeparator(change.path, slash + 1);
      if (next != std::string::npos) placeOf(store.Find(std::string_view(change.path).substr(0, next)));
    }
    std::size_t at = placeOf(store.Find(change.path));
    if (!change.setsValue) continue;
    FoldName(change.name, &folded);
    if (std::find(names[at].begin(), names[at].end(), folded) != names[at].end()) continue;
    names[at].push_back(folded);
    values[at].push_back(*store.FindValue(keys[at], change.name));
  }
  std::string text;
  for (std::size_t i = 0; i < keys.size(); ++i) registry::AppendKeyText(&text, store.PathOf(keys[i]), values[i]);
  return text;
}

// Appends the changed keys to the store file open at fd, in place of whatever follows its valid text (a section
// that a crash cut short), and makes them durable. What follows is cut off first, so that a reader never
// finds it after a whole section.
Dword AppendSection(int fd, const std::string& section, std::uint64_t at) {
  struct stat info;
  if (fstat(fd, &info) != 0) return ErrorFromErrno(errno);
  if (static_cast<std::uint64_t>(info.st_size) > at && ftruncate(fd, static_cast<off_t>(at)) != 0) {
    return ErrorFromErrno(errno);
  }
  std::size_t done = 0;
  while (done < section.size()) {
    ssize_t written = pwrite(fd, section.data() + done, section.size() - done, static_cast<off_t>(at + done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      Dword error = ErrorFromErrno(written < 0 ? errno : ENOSPC);
      // What came of the section is no part of the store; it goes, where it can.
      if (ftruncate(fd, static_cast<off_t>(at)) == 0) fdatasync(fd);
      return error;
    }
    done += static_cast<std::size_t>(written);
  }
  return fdatasync(fd) == 0 ? kErrorSuccess : ErrorFromErrno(errno);
}

// Writes changes, made in store, to the store file: the file open and locked at fd, read to extent, whose
// unread keys' blocks are there. Appended where the store is large, its sections still small and its text ends
// at a line end, else the store is written whole.
Dword CommitChanges(const std::string& root, const std::string& path, RegistryStore& store,
                    const std::vector<RegistryChange>& changes, int fd, const Extent& extent) {
  if (fd >= 0 && extent.sectionsBegin >= kAppendFrom && extent.endsAtLineEnd) {
    std::string section = registry::AppendedSection(ChangedKeysText(store, changes));
    std::uint64_t sections = extent.validEnd - extent.sectionsBegin + section.size();
    if (sections * kSectionsShare <= extent.sectionsBegin) return AppendSection(fd, section, extent.validEnd);
  }
  return RewriteStore(root, path, store, fd);
}

// Makes change in store, reading the block of a key it sets a value in from source; changed tells whether it
// made any difference.
Dword Apply(RegistryStore& store, const RegistryChange& change, bool replaying, int source, std::string* canonical,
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
    FileSource from(source);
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
  Extent extent;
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
  run.extent = Extent();
  run.store = RegistryStore();
  run.changes = std::vector<RegistryChange>();
}

// Reads the store for the run's first change.
Dword ReadForRun(Run& run) {
  run.root = MachineRoot();
  run.path = RegistryStorePath();
  Dword error = CreateDirectories(run.root);
  if (error != kErrorSuccess) return error;
  int fd = OpenStore();
  if (fd < 0) {
    if (errno != ENOENT) return OpenError(errno);
    run.store.Clear();
    run.identity.Reset();
    run.extent = Extent();
    run.read = true;
    return kErrorSuccess;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    error = ErrorFromErrno(errno);
    close(fd);
    return error;
  }
  error = ReadStoreForChange(fd, &run.store, &run.extent);
  // The descriptor stays open for the identity, and to read blocks from.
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
    Dword error = Apply(run.store, change, false, run.identity.file.get(), canonical, &changed);
    if (error == kErrorSuccess && changed) run.changes.push_back(change);
    return error;
  }

  std::string root = MachineRoot();
  std::string path = RegistryStorePath();
  Dword error = CreateDirectories(root);
  if (error != kErrorSuccess) return error;
  MachineLock lock(kLockName);
  if (lock.error() != kErrorSuccess) return lock.error();
  Descriptor fd(OpenStore(true));
  if (fd.get() < 0 && errno != ENOENT) return OpenError(errno);
  RegistryStore store;
  Extent extent;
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
  MachineLock lock(kLockName);
  if (lock.error() != kErrorSuccess) {
    error = lock.error();
    Forget(run);
    return error;
  }
  Descriptor fd(OpenStore(true));
  if (fd.get() < 0 && errno != ENOENT) error = OpenError(errno);
  struct stat info = {};
  if (error == kErrorSuccess && fd.get() >= 0 && fstat(fd.get(), &info) != 0) error = ErrorFromErrno(errno);
  // Another process has written the store since the run read it: the run's changes are made again on the store
  // as it stands, so that what that process wrote stays and the names keep the case the store gives them.
  if (error == kErrorSuccess && (fd.get() < 0 ? run.identity.existed : !run.identity.Same(info))) {
    run.identity.Reset();
    run.store.Clear();
    run.extent = Extent();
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
