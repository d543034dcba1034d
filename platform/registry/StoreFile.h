// The registry store's file, <root>/registry.reg: opened, read in pieces without a lock, and written by a
// writer that holds the writers' lock, either as a section appended to it or as a new file renamed over it.
// What a change is, and a run's changes, are RegistryStore.h's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform.h"
#include "RegistryStore.h"
#include "RegistryText.h"

namespace platform::posix {

// The store, opened for reading, and for appending to when forWriting, or -1 with errno (ENOENT for a machine
// without one, ENOTDIR when there is no machine root). Writers replace the file whole by a rename or append sections a reader takes whole or not at
// all, so a reader sees one version whole without any lock. Anything but a regular file at the name (a FIFO
// would block the open or the read) is refused as a directory is (EISDIR).
int OpenStore(bool forWriting = false);

// The error code for a store that could not be opened.
Dword OpenError(int error);

// Where the text of a store file that counts ends, whether that is at a line end, and where its appended
// sections begin.
struct StoreExtent {
  std::uint64_t validEnd = 0;
  std::uint64_t sectionsBegin = 0;
  bool endsAtLineEnd = true;
};

// Reads the store open at fd from its position, handing each key and value to visitor; extent, when given,
// receives where its text ends. Returns 0, 1009 for a store that cannot be parsed, or another Win32 error code.
Dword ReadStore(int fd, registry::TextVisitor* visitor, StoreExtent* extent = nullptr);

// Reads the whole store with every value, for a reader that wants them all.
Dword ReadStore(int fd, RegistryStore* store);

// Reads the store for a change: every line is checked, but the values stay in the file until a key is looked
// into, so that a change costs the memory of the keys, and the blocks of the others are copied as they stand.
Dword ReadStoreForChange(int fd, RegistryStore* store, StoreExtent* extent);

// The store file a store was read from, to read a key's block from.
class StoreFileSource : public registry::TextSource {
 public:
  explicit StoreFileSource(int fd) : fd_(fd) {}
  bool Read(std::uint64_t offset, std::uint64_t size, std::string* bytes) override;

 private:
  int fd_;
};

// Writes changes, made in store, to the store file at path in root: the file open and locked at fd (or -1 for
// a machine without one), read to extent, whose unread keys' blocks are there. Appended where the store is
// large, its sections still small and its text ends at a line end, else the store is written whole. Returns 0
// once the changes are durable, or a Win32 error code.
Dword CommitChanges(const std::string& root, const std::string& path, RegistryStore& store,
                    const std::vector<RegistryChange>& changes, int fd, const StoreExtent& extent);

}  // namespace platform::posix
