// The names of one directory by their folded form (CaseFold.h, the disk's names being UTF-8), read once, so that the lookups of a run find
// a name without regard to case in a directory of any size without reading it again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::posix {

bool IsSideName(std::string_view name);

// Hands the name of each entry of directory, "." and ".." aside, to visit, straight from the kernel's buffer,
// until visit returns true. Returns 1 when it did, 0 when it saw every entry, -1 with errno set when the
// directory cannot be read.
int VisitEntries(const std::string& directory, const std::function<bool(const char* name)>& visit);

// Whether candidate comes before best in the order in which Windows lists a directory, and so is the entry it
// takes when several match a name only without regard to case; equal names go by their bytes.
bool ListedFirst(std::string_view candidate, std::string_view best);

class DirectoryIndex {
 public:
  // Reads every entry of directory, "." and ".." aside. False with errno set when it cannot be read.
  bool Read(const std::string& directory);
  // A name that matches name without regard to case: of several, the one Windows lists first (ListedFirst).
  std::optional<std::string_view> Find(std::string_view name) const;
  // Adds a name, unless it is there already.
  void Add(std::string_view name);
  // Forgets the entry of exactly that name.
  void Remove(std::string_view name);
  // Calls visit with each side name it holds (Paths.h, SideName), which a writer killed at work may have left.
  template <typename Visit>
  void ForEachSideName(Visit visit) const {
    if (sideNames_ == 0) return;
    for (const Entry& entry : entries_) {
      if (!entry.removed && IsSideName(NameOf(entry))) visit(NameOf(entry));
    }
  }

 private:
  struct Entry {
    std::uint32_t offset;  // in names_
    std::uint32_t size;
    std::uint32_t hash;    // of the folded name
    bool removed;
  };
  std::string_view NameOf(const Entry& entry) const {
    return std::string_view(names_).substr(entry.offset, entry.size);
  }
  // Calls visit with every entry whose folded name is folded, in the order in which they came, until it
  // returns true.
  template <typename Visit>
  void Matches(std::string_view name, Visit visit) const;
  void Insert(std::string_view name);

  std::string names_;
  std::vector<Entry> entries_;
  // Open addressing: a slot holds an entry's number + 1, or 0 when free. Removed entries keep their slots.
  std::vector<std::uint32_t> slots_;
  std::string folded_;  // room for folding, kept between names
  std::size_t sideNames_ = 0;
};

}  // namespace platform::posix
