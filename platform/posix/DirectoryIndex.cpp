// A directory's names by their folded form: one read of the directory, then lookups in memory.
#include "DirectoryIndex.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "CaseFold.h"
#include "CodePage.h"
#include "NameHash.h"
#include "Syscalls.h"

namespace platform::posix {

namespace {
// Entries come from the kernel in pieces of this size: a directory of 20,000 names in a handful of calls.
constexpr std::size_t kReadBytes = 64 * 1024;
}  // namespace

// Hands visit the number of an entry, its index in entries_, and stops at the first true.
// Read-only on the index, so Find, Add and Remove all share this one probe.
template <typename Visit>
void DirectoryIndex::Matches(std::string_view name, Visit visit) const {
  if (slots_.empty()) return;
  std::string folded;
  std::string other;
  FoldUtf8Name(name, &folded);
  std::uint32_t hash = NameHash(folded);
  // The slot count starts at 64 and only doubles, so it stays a power of two and the mask works as
  // a remainder.
  std::size_t mask = slots_.size() - 1;
  // Ends at the first free slot; Insert keeps at least half of them free, so there is one to
  // reach.
  for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const Entry& entry = entries_[slots_[slot] - 1];
    // A removed entry is passed over but does not end the probe: names that collided with it lie
    // further along.
    if (entry.hash != hash || entry.removed) continue;
    // Different names can share a hash, so the folded texts decide.
    FoldUtf8Name(NameOf(entry), &other);
    if (other == folded && visit(slots_[slot] - 1)) return;
  }
}

bool ListedFirst(std::string_view candidate, std::string_view best) {
  int order = CompareForListing(codepage::FromUtf8(candidate), codepage::FromUtf8(best));
  return order != 0 ? order < 0 : candidate < best;
}

int VisitEntries(const std::string& directory, const std::function<bool(const char* name)>& visit) {
  int fd = sys::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kReadBytes]);
  int result = -1;
  if (buffer == nullptr) {
    errno = ENOMEM;
  } else {
    while (result < 0) {
      ssize_t got = sys::getdents64(fd, buffer.get(), kReadBytes);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (got == 0) result = 0;
        break;
      }
      for (ssize_t offset = 0; offset < got && result < 0;) {
        const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(buffer.get() + offset);
        offset += entry->d_reclen;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (visit(entry->d_name)) result = 1;
      }
    }
  }
  int saved = errno;
  sys::close(fd);
  errno = saved;
  return result;
}

bool DirectoryIndex::Read(const std::string& directory) {
  // The visitor never stops the walk, so 0 is the only success. Insert is enough here, without
  // Add's search for the same name.
  return VisitEntries(directory, [this](const char* name) {
    Insert(name);
    return false;
  }) == 0;
}

std::optional<std::string_view> DirectoryIndex::Find(std::string_view name) const {
  std::optional<std::string_view> found;
  // The result views names_, so a later insertion that makes that string reallocate leaves it
  // dangling.
  Matches(name, [&](std::uint32_t number) {
    std::string_view candidate = NameOf(entries_[number]);
    if (!found || ListedFirst(candidate, *found)) found = candidate;
    return false;
  });
  return found;
}

void DirectoryIndex::Add(std::string_view name) {
  bool known = false;
  // Only the same bytes count as known: "A.txt" and "a.txt" both get entries, and Find chooses
  // between them.
  Matches(name, [&](std::uint32_t number) { return known = NameOf(entries_[number]) == name; });
  if (!known) Insert(name);
}

void DirectoryIndex::Insert(std::string_view name) {
  // Room for one more at a load of at most one half; removed entries count, as they keep their slots.
  if ((entries_.size() + 1) * 2 > slots_.size()) {
    std::size_t size = slots_.empty() ? 64 : slots_.size() * 2;
    std::vector<std::uint32_t> grown(size, 0);
    for (std::uint32_t number = 0; number < entries_.size(); ++number) {
      std::size_t slot = entries_[number].hash & (size - 1);
      while (grown[slot] != 0) slot = (slot + 1) & (size - 1);
      grown[slot] = number + 1;
    }
    slots_.swap(grown);
  }
  FoldUtf8Name(name, &folded_);
  Entry entry = {static_cast<std::uint32_t>(names_.size()), static_cast<std::uint32_t>(name.size()),
                 NameHash(folded_), false};
  names_.append(name);
  std::size_t mask = slots_.size() - 1;
  std::size_t slot = entry.hash & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = static_cast<std::uint32_t>(entries_.size()) + 1;
  entries_.push_back(entry);
  if (IsSideName(name)) ++sideNames_;
}

void DirectoryIndex::Remove(std::string_view name) {
  Matches(name, [&](std::uint32_t number) {
    if (NameOf(entries_[number]) != name) return false;
    entries_[number].removed = true;
    if (IsSideName(name)) --sideNames_;
    return true;
  });
}

}  // namespace platform::posix
