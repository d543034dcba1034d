// The registry store file: read in pieces without a lock, and changed under the writers' private lock (Lock.h)
// in one of two ways: a section with the changed keys appended and synced, or, for a small store or one whose
// sections have grown, replaced whole by a new file that is synced, renamed over it and made durable with its
// directory, the blocks of unchanged keys copied into it as they stand. Either way a reader sees one version
// whole: the one before, or the one after.
#include "StoreFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "CaseFold.h"
#include "posix/Descriptor.h"
#include "posix/Errors.h"
#include "posix/MachineRoot.h"
#include "posix/NewFile.h"
#include "posix/Paths.h"
#include "posix/Syscalls.h"
#include "posix/Trust.h"

namespace platform::posix {

namespace {

// The store is read through a buffer of this size, never whole.
constexpr std::size_t kReadBytes = 64 * 1024;
// A store smaller than this is written whole at every change: that costs about what an appended section costs,
// and keeps a small store in the plain form the writer gives it.
constexpr std::uint64_t kAppendFrom = 64 * 1024;
// The appended sections may grow to this part of the store before the store is written whole again, so that
// reading them never costs much more than reading the store.
constexpr std::uint64_t kSectionsShare = 4;

}  // namespace

int OpenStore(bool forWriting) {
  std::string path;
  Dword placed = PlacePath(Place::kRegistryStore, &path);
  if (placed != kErrorSuccess) {
    // No machine root: the store's directory is not there, which is not a store that is missing. Or a store
    // that cannot be trusted (posix/Trust.h).
    errno = placed == kErrorAccessDenied ? EACCES : ENOTDIR;
    return -1;
  }
  int fd = sys::open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info;
  int error = sys::fstat(fd, &info) != 0 ? errno : (S_ISREG(info.st_mode) ? 0 : EISDIR);
  if (error != 0) {
    sys::close(fd);
    errno = error;
    return -1;
  }
  // Another user's store, or one others may write to, is not this machine's own (posix/Trust.h).
  if (!Distrust(path, info).empty()) {
    sys::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

Dword OpenError(int error) { return error == ELOOP ? kErrorAccessDenied : ErrorFromErrno(error); }

Dword ReadStore(int fd, registry::TextVisitor* visitor, StoreExtent* extent) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kReadBytes]);
  if (buffer == nullptr) return kErrorNotEnoughMemory;
  registry::TextReader reader(visitor);
  for (;;) {
    ssize_t got = sys::read(fd, buffer.get(), kReadBytes);
    if (got < 0) return ErrorFromErrno(errno);
    if (got == 0) break;
    if (!reader.Feed(std::string_view(buffer.get(), static_cast<std::size_t>(got)))) return kErrorBadDb;
  }
  if (!reader.Finish()) return kErrorBadDb;
  if (extent != nullptr) *extent = {reader.validEnd(), reader.sectionsBegin(), reader.endsAtLineEnd()};
  return kErrorSuccess;
}

Dword ReadStore(int fd, RegistryStore* store) {
  registry::StoreFiller filler(store);
  struct stat info;
  if (sys::fstat(fd, &info) == 0) store->Reserve(static_cast<std::size_t>(info.st_size));
  return ReadStore(fd, &filler);
}

Dword ReadStoreForChange(int fd, RegistryStore* store, StoreExtent* extent) {
  registry::StoreFiller filler(store, true);
  return ReadStore(fd, &filler, extent);
}

bool StoreFileSource::Read(std::uint64_t offset, std::uint64_t size, std::string* bytes) {
  std::size_t start = bytes->size();
  bytes->resize(start + size);
  for (std::uint64_t done = 0; done < size;) {
    ssize_t got = sys::pread(fd_, &(*bytes)[start + done], size - done, static_cast<off_t>(offset + done));
    if (got <= 0) return false;
    done += static_cast<std::uint64_t>(got);
  }
  return true;
}

namespace {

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
      ssize_t copied = sys::copy_file_range(from_, &at, to_, nullptr, left, 0);
      if (copied > 0) {
        left -= static_cast<std::uint64_t>(copied);
        continue;
      }
      if (copied == 0) return false;  // the old file is shorter than it was read
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
      kernelCopies_ = false;
    }
    std::string bytes;
    while (left > 0) {
      std::uint64_t step = std::min<std::uint64_t>(left, kReadBytes);
      bytes.clear();
      if (!StoreFileSource(from_).Read(static_cast<std::uint64_t>(at), step, &bytes) || !Write(bytes)) return false;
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
  StoreFileSource from(source);
  if (!store.LoadUncopyable(&from)) return kErrorBadDb;
  NewFile file(root, path);
  if (!file.Open()) return ErrorFromErrno(errno, root + "/");
  int fd = file.descriptor();
  FileSink sink(source, fd);
  errno = 0;
  if (!registry::WriteRegistryText(store, &sink)) return errno != 0 ? ErrorFromErrno(errno) : kErrorBadDb;
  if (sys::fchmod(fd, 0644) != 0 || sys::fsync(fd) != 0) return ErrorFromErrno(errno);
  if (!file.Place(false, false)) return ErrorFromErrno(errno);
  // The rename itself is made durable with the directory.
  int directory = sys::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    sys::fsync(directory);
    sys::close(directory);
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
  if (sys::fstat(fd, &info) != 0) return ErrorFromErrno(errno);
  if (static_cast<std::uint64_t>(info.st_size) > at && sys::ftruncate(fd, static_cast<off_t>(at)) != 0) {
    return ErrorFromErrno(errno);
  }
  // A section that could not be written whole, or not made durable, is no part of the store: it goes, where
  // it can, so that the values reported as not written are not in the store either.
  auto cutOff = [&](int failure) {
    Dword error = ErrorFromErrno(failure);
    if (sys::ftruncate(fd, static_cast<off_t>(at)) == 0) sys::fdatasync(fd);
    return error;
  };
  std::size_t done = 0;
  while (done < section.size()) {
    ssize_t written = sys::pwrite(fd, section.data() + done, section.size() - done, static_cast<off_t>(at + done));
    if (written <= 0) return cutOff(written < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(written);
  }
  return sys::fdatasync(fd) == 0 ? kErrorSuccess : cutOff(errno);
}

}  // namespace

Dword CommitChanges(const std::string& root, const std::string& path, RegistryStore& store,
                    const std::vector<RegistryChange>& changes, int fd, const StoreExtent& extent) {
  if (fd >= 0 && extent.sectionsBegin >= kAppendFrom && extent.endsAtLineEnd) {
    std::string section = registry::AppendedSection(ChangedKeysText(store, changes));
    std::uint64_t sections = extent.validEnd - extent.sectionsBegin + section.size();
    if (sections * kSectionsShare <= extent.sectionsBegin) return AppendSection(fd, section, extent.validEnd);
  }
  return RewriteStore(root, path, store, fd);
}

}  // namespace platform::posix
