// Path translation on the posix machine: Win32's reading of a path and its host form in UTF-8, the
// case-insensitive fallback for a missing component with the directory indexes of a run, and the fixed side
// name beside a destination.
#include "Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "CaseFold.h"
#include "CodePage.h"
#include "DirectoryIndex.h"
#include "Errors.h"
#include "MachineRoot.h"
#include "Syscalls.h"

namespace platform::posix {

namespace {

// What every side name begins with: a hidden name, and the library's own.
constexpr char kSidePrefix[] = ".customcheck-";

// The directories read in this run, by their host path as the layer spells it; active from BeginDirectoryRun
// to EndDirectoryRun.
struct DirectoryRun {
  bool active = false;
  std::map<std::string, DirectoryIndex> indexes;
  // For each index, how many new names the library's writers had placed when it was read (NamePlacing), and
  // since, by this process's own placings: a count that has moved on tells that the index may miss a name.
  std::map<std::string, std::uint64_t> placed;
};

DirectoryRun& TheRun() {
  static DirectoryRun run;
  return run;
}

DirectoryIndex* IndexOf(const std::string& directory) {
  DirectoryRun& run = TheRun();
  auto found = run.indexes.find(directory);
  return found == run.indexes.end() ? nullptr : &found->second;
}

// How many new names the library's writers have placed, as names.lock counts them: 0 while it is missing.
std::uint64_t NamesPlaced(int fd) {
  std::uint64_t count = 0;
  return fd >= 0 && sys::pread(fd, &count, sizeof count, 0) == static_cast<ssize_t>(sizeof count) ? count : 0;
}

std::uint64_t NamesPlaced() {
  std::string path;
  if (PlacePath(Place::kNamesLock, &path) != kErrorSuccess) return 0;
  int fd = sys::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  std::uint64_t count = NamesPlaced(fd);
  if (fd >= 0) sys::close(fd);
  return count;
}

// Reads directory into the run's index, with the count of placed names it was read at, counted first so that
// a name placed while the directory is read moves the count on.
DirectoryIndex* ReadIndex(const std::string& directory) {
  DirectoryRun& run = TheRun();
  std::uint64_t placed = NamesPlaced();
  DirectoryIndex read;
  // A directory that cannot be read is not remembered: it may be there at the next look.
  if (!read.Read(directory)) return nullptr;
  run.placed[directory] = placed;
  return &(run.indexes[directory] = std::move(read));
}

std::string NameOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Looks in directory for an entry whose name equals name without regard to case (CaseFold.h). Returns 1 with
// the entry's name in match (of several, the one Windows lists first), 0 when there is none, -1 with errno when
// the directory cannot be read.
int ReadForName(const std::string& directory, const std::string& name, std::string* match) {
  std::string folded;
  std::string other;
  FoldUtf8Name(name, &folded);
  bool found = false;
  int read = VisitEntries(directory, [&](const char* entry) {
    FoldUtf8Name(entry, &other);
    if (other == folded && (!found || ListedFirst(entry, *match))) {
      *match = entry;
      found = true;
    }
    return false;
  });
  if (read < 0) return -1;
  return found ? 1 : 0;
}

// ReadForName, from the run's index of the directory where there is a run: read once, then looked up.
int FindIgnoringCase(const std::string& directory, const std::string& name, std::string* match) {
  DirectoryRun& run = TheRun();
  if (!run.active) return ReadForName(directory, name, match);
  const std::string key = directory.empty() ? "." : directory;
  DirectoryIndex* index = IndexOf(key);
  if (index == nullptr && (index = ReadIndex(key)) == nullptr) return -1;
  std::optional<std::string_view> found = index->Find(name);
  if (!found) return 0;
  match->assign(*found);
  return 1;
}

}  // namespace

void BeginDirectoryRun() {
  DirectoryRun& run = TheRun();
  run.indexes.clear();
  run.placed.clear();
  run.active = true;
}

void EndDirectoryRun() {
  DirectoryRun& run = TheRun();
  run.indexes.clear();
  run.placed.clear();
  run.active = false;
}

NamePlacing::NamePlacing(const std::string& path)
    : directory_(DirectoryOf(path)), name_(NameOf(path)), lock_(Place::kNamesLock) {
  if (lock_.error() == kErrorSuccess) placed_ = NamesPlaced(lock_.descriptor());
}

std::string NamePlacing::Twin() {
  // Without the lock (no machine root, a lock that cannot be had) the placing is what it was: the lookup's.
  if (lock_.error() != kErrorSuccess || name_.empty()) return std::string();
  DirectoryRun& run = TheRun();
  std::string match;
  if (run.active) {
    DirectoryIndex* index = IndexOf(directory_);
    auto at = run.placed.find(directory_);
    // The run's index is whole when no writer of the library has placed a name since it was read.
    if (index != nullptr && at != run.placed.end() && at->second == placed_) {
      std::optional<std::string_view> found = index->Find(name_);
      return found ? std::string(*found) : std::string();
    }
    index = ReadIndex(directory_);
    if (index == nullptr) return std::string();
    run.placed[directory_] = placed_;
    std::optional<std::string_view> found = index->Find(name_);
    return found ? std::string(*found) : std::string();
  }
  return ReadForName(directory_, name_, &match) == 1 ? match : std::string();
}

Dword NamePlacing::error() const {
  Dword error = lock_.error();
  return error == kErrorPathNotFound || error == kErrorFileNotFound ? kErrorSuccess : error;
}

Dword NamePlacing::Announce() {
  if (lock_.error() != kErrorSuccess) return kErrorSuccess;
  std::uint64_t count = placed_ + 1;
  // Counted before the name stands, so that no other writer ever trusts an index that misses it; a count that
  // cannot be written (a full disk) fails the placing.
  if (sys::pwrite(lock_.descriptor(), &count, sizeof count, 0) != static_cast<ssize_t>(sizeof count)) {
    return ErrorFromErrno(errno == 0 ? ENOSPC : errno);
  }
  announced_ = true;
  return kErrorSuccess;
}

void NamePlacing::Placed() {
  if (!announced_) return;
  // This process's index has the name it placed: it stays whole at the new count.
  DirectoryRun& run = TheRun();
  auto at = run.placed.find(directory_);
  if (at != run.placed.end() && at->second == placed_) at->second = placed_ + 1;
}

void NoteEntryMade(const std::string& path) {
  if (DirectoryIndex* index = IndexOf(DirectoryOf(path))) index->Add(NameOf(path));
}

void NoteEntryRemoved(const std::string& path) {
  if (DirectoryIndex* index = IndexOf(DirectoryOf(path))) index->Remove(NameOf(path));
}

bool KnownFree(const std::string& path) {
  std::string name = NameOf(path);
  if (name.empty() || name == "." || name == "..") return false;
  const DirectoryIndex* index = IndexOf(DirectoryOf(path));
  return index != nullptr && !index->Find(name);
}

bool EntryExists(const std::string& path) {
  struct stat info;
  return sys::lstat(path.c_str(), &info) == 0;
}

Dword ErrorFromErrno(int error, const std::string& path) {
  if (error == ENOENT && !path.empty() && !EntryExists(DirectoryOf(path))) return kErrorPathNotFound;
  return ErrorFromErrno(error);
}

bool FailWithErrno(const std::string& path) { return FailWith(ErrorFromErrno(errno, path)); }

bool FailLookup(const std::string& path, bool directoryExists) {
  if (directoryExists && errno == ENOENT) return FailWith(kErrorFileNotFound);
  return FailWithErrno(path);
}

ReadPath ReadAsWin32(const char* windowsPath) {
  ReadPath read;
  read.windows = names::ReadAnsiPath(windowsPath, codepage::Ansi());
  const names::WindowsPath& path = read.windows;
  if (path.empty) return read;
  std::string& host = read.host;
  if (path.absolute) host = "/";
  for (const std::u32string& directory : path.directories) {
    if (!host.empty() && host.back() != '/') host += '/';
    host += codepage::ToUtf8(directory);
  }
  if (!path.last.empty()) {
    if (!host.empty() && host.back() != '/') host += '/';
    host += codepage::ToUtf8(path.last);
  }
  if (host.empty()) host = ".";
  if (path.endsInSeparator && host.back() != '/') host += '/';
  return read;
}

std::string HostPathAsWritten(const char* windowsPath) { return ReadAsWin32(windowsPath).host; }

std::size_t FullPathUnits(const names::WindowsPath& windows) {
  std::vector<std::u32string> components;
  if (!windows.absolute) {
    std::u32string directory = codepage::FromUtf8(AbsolutePath("."));
    std::size_t start = 0;
    for (std::size_t i = 0; i <= directory.size(); ++i) {
      if (i < directory.size() && directory[i] != U'/') continue;
      if (i > start) components.push_back(directory.substr(start, i - start));
      start = i + 1;
    }
  }
  for (const std::u32string& directory : windows.directories) {
    if (directory != U"..") {
      components.push_back(directory);
    } else if (!components.empty()) {
      components.pop_back();
    }
  }
  if (!windows.last.empty()) components.push_back(windows.last);
  std::size_t units = components.empty() ? 1 : 0;
  for (const std::u32string& component : components) units += 1 + codepage::ToUtf16(component).size();
  return units;
}


bool RefusedBeforeLookup(const names::WindowsPath& path) {
  Dword error = names::ErrorOf(names::JudgeName(path));
  return error != kErrorSuccess && !FailWith(error);
}

bool DeviceDirectoryMissing(const ReadPath& read) {
  if (read.windows.device == names::Device::kNone) return false;
  if (!read.windows.badDirectory) {
    Lookup directory = LookUpEntry(DirectoryOf(read.host));
    if (directory.IsDirectory()) return false;
  }
  return !FailWith(kErrorPathNotFound);
}

std::string NameFromHost(std::string_view hostName) {
  return codepage::Encode(codepage::FromUtf8(hostName), codepage::Ansi());
}

bool PathFromHost(std::string_view hostPath, std::string* windowsPath) {
  bool valid = false;
  std::u32string text = codepage::FromUtf8(hostPath, &valid);
  if (!valid || !codepage::EncodeExactly(text, codepage::Ansi(), windowsPath)) return false;
  // Read back, the path must name the same place: a component that ends in a dot or a blank, holds a
  // character Win32 refuses or is only dots cannot be written as a Windows path.
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != U'/') continue;
    std::u32string_view component = std::u32string_view(text).substr(start, i - start);
    start = i + 1;
    if (component.empty() || component == U"." || component == U"..") continue;
    if (component.back() == U'.' || component.back() == U' ') return false;
    for (char32_t c : component) {
      if (names::IsRefused(c) || c == U'\\') return false;
    }
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Resolution ResolveMissing(const std::string& path) {
  int saved = errno;
  Resolution result;
  result.path = path;
  std::size_t slash = path.find_last_of('/');
  std::string name = (slash == std::string::npos) ? path : path.substr(slash + 1);
  std::string parent = (slash == std::string::npos) ? std::string() : (slash == 0 ? "/" : path.substr(0, slash));
  bool parentResolvable = slash != std::string::npos && slash != 0;
  if (name.empty() || name == "." || name == "..") {
    // Nothing to match here; only the directory above can differ in case.
    if (parentResolvable) result.path = ResolveMissing(parent).path + "/" + name;
    errno = saved;
    return result;
  }
  // The directory is read first: only when it is missing under its exact name too is it resolved in turn,
  // so that a missing entry of an existing directory costs one scan and nothing more.
  std::string match;
  int found = FindIgnoringCase(parent, name, &match);
  std::string joined = (slash == std::string::npos) ? std::string() : path.substr(0, slash + 1);
  if (found < 0 && errno == ENOENT && parentResolvable) {
    std::string resolvedParent = ResolveMissing(parent).path;
    if (resolvedParent != parent) {
      joined = resolvedParent + "/";
      if (EntryExists(joined + name)) {
        result.path = joined + name;
        result.directoryExists = true;
        errno = saved;
        return result;
      }
      found = FindIgnoringCase(resolvedParent, name, &match);
      result.path = joined + name;
    }
  }
  if (found >= 0) result.directoryExists = true;
  if (found == 1) result.path = joined + match;
  errno = saved;
  return result;
}

std::string ResolveCase(const std::string& path) {
  if (path.empty() || EntryExists(path)) return path;
  return ResolveMissing(path).path;
}

Lookup LookUpEntry(const std::string& hostPath, bool follow) {
  Lookup look;
  look.found = WithResolvedPath(
      hostPath, &look.path,
      [&](const std::string& p) {
        return (follow ? sys::stat(p.c_str(), &look.info) : sys::lstat(p.c_str(), &look.info)) == 0;
      },
      &look.directoryExists);
  if (!look.found) look.error = errno;
  return look;
}

int OpenForReading(const std::string& hostPath, std::string* used, bool* directoryExists) {
  int fd = -1;
  WithResolvedPath(
      hostPath, used,
      [&](const std::string& p) {
        fd = sys::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        return fd >= 0;
      },
      directoryExists);
  return fd;
}

std::string WithoutTrailingSlash(const std::string& hostPath) {
  if (hostPath.size() > 1 && hostPath.back() == '/') return hostPath.substr(0, hostPath.size() - 1);
  return hostPath;
}

std::string HostPath(const char* windowsPath) { return ResolveCase(HostPathAsWritten(windowsPath)); }

std::string SideName(const std::string& destination) {
  std::size_t slash = destination.find_last_of('/');
  std::string directory = slash == std::string::npos ? std::string(".") : destination.substr(0, slash);
  // 64-bit FNV-1a of the name: short whatever the name's length, and the same at every run.
  std::uint64_t hash = 14695981039346656037ULL;
  for (char c : destination.substr(slash == std::string::npos ? 0 : slash + 1)) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  char name[40];
  std::snprintf(name, sizeof name, "/%s%016llx", kSidePrefix, static_cast<unsigned long long>(hash));
  return directory + name;
}

bool IsSideName(std::string_view name) { return name.substr(0, sizeof kSidePrefix - 1) == kSidePrefix; }

std::vector<std::string> SideNamesIn(const std::string& directory) {
  std::vector<std::string> names;
  DirectoryRun& run = TheRun();
  if (!run.active) {
    VisitEntries(directory, [&](const char* name) {
      if (IsSideName(name)) names.emplace_back(name);
      return false;
    });
    return names;
  }
  DirectoryIndex* index = IndexOf(directory);
  if (index == nullptr && (index = ReadIndex(directory)) == nullptr) return names;
  index->ForEachSideName([&](std::string_view name) { names.emplace_back(name); });
  return names;
}

bool FailNoName(const std::string& host, Dword directoryCode, bool missingByLookup) {
  Lookup look = LookUpEntry(WithoutTrailingSlash(host));
  if (look.IsDirectory()) return FailWith(directoryCode);
  if (!look.found && missingByLookup) {
    errno = look.error;
    return FailLookup(look.path, look.directoryExists);
  }
  // Nothing there: the name is refused, unless its directory is missing too.
  if (!look.found && !look.directoryExists) return FailWith(kErrorPathNotFound);
  return FailWith(kErrorInvalidName);
}

}  // namespace platform::posix
