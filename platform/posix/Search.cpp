// Directory search and attributes on the posix machine: a path read by Win32's rules first (Paths.h), the
// reserved device names found in every directory, FindFirstFile's wildcards over folded names in the order
// Windows lists a directory, and the read-only attribute as the write permission bits, never changed through
// a link.
#include <fcntl.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Backend.h"
#include "CaseFold.h"
#include "CodePage.h"
#include "Copy.h"
#include "DirectoryIndex.h"
#include "Descriptor.h"
#include "Errors.h"
#include "FileTime.h"
#include "MachineRoot.h"
#include "NewFile.h"
#include "Paths.h"
#include "PendingRenames.h"
#include "Syscalls.h"

namespace platform::posix {

namespace {

using names::Device;
using names::WindowsPath;

// Search handles carry a tag, so that a stray pointer is refused instead of used.
constexpr std::uint32_t kSearchTag = 0x53524348;  // "SRCH"

struct Search {
  std::uint32_t tag = kSearchTag;
};

std::string LastComponent(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Dword AttributesOf(const struct stat& info) {
  Dword attributes = S_ISDIR(info.st_mode) ? kFileAttributeDirectory : kFileAttributeArchive;
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= kFileAttributeReadonly;
  return attributes;
}

void FillFindData(const struct stat& info, const std::string& hostName, FindData* data) {
  std::memset(data, 0, sizeof *data);
  data->fileAttributes = AttributesOf(info);
  data->creationTime = FileTimeFromUnix(info.st_ctim.tv_sec, info.st_ctim.tv_nsec);
  data->lastAccessTime = FileTimeFromUnix(info.st_atim.tv_sec, info.st_atim.tv_nsec);
  data->lastWriteTime = FileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  unsigned long long size = static_cast<unsigned long long>(info.st_size);
  data->fileSizeHigh = static_cast<Dword>(size >> 32);
  data->fileSizeLow = static_cast<Dword>(size & 0xFFFFFFFFu);
  std::snprintf(data->fileName, sizeof data->fileName, "%s", NameFromHost(hostName).c_str());
}

// A device as a search or the attributes see it: an empty file of no time, named as the path spelled it.
void FillDeviceData(const WindowsPath& path, FindData* data) {
  std::memset(data, 0, sizeof *data);
  data->fileAttributes = kFileAttributeArchive;
  std::string name = codepage::Encode(path.deviceName, codepage::Ansi());
  std::snprintf(data->fileName, sizeof data->fileName, "%s", name.c_str());
}

// Whether the last component holds a refused character that is not a wildcard: no entry can match it.
bool HoldsRefusedNonWildcard(const WindowsPath& path) {
  return std::any_of(path.last.begin(), path.last.end(),
                     [](char32_t c) { return names::IsRefused(c) && !names::IsWildcard(c); });
}

// The directory that would hold the path's last component, looked up without regard to case.
Lookup LookUpDirectoryOf(const std::string& host) { return LookUpEntry(DirectoryOf(host)); }

// Sets 2 when the directory above host exists, else 3, and returns false: the codes for a name that cannot be
// there.
bool FailNotThere(const std::string& host) {
  Lookup directory = LookUpDirectoryOf(host);
  return FailWith(directory.IsDirectory() ? kErrorFileNotFound : kErrorPathNotFound);
}

// FindFirstFile's wildcards over folded characters: '*' any run, '?' exactly one character.
bool MatchesPattern(std::u32string_view pattern, std::u32string_view name) {
  std::size_t p = 0, n = 0, star = std::u32string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == U'*') {
      star = p++;
      resume = n;
    } else if (star != std::u32string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

std::u32string Folded(std::u32string text) {
  for (char32_t& c : text) c = FoldCase(c);
  return text;
}

// The first entry of directory (a host path) that matches pattern, in the order Windows lists a directory:
// "." and "..", then the names in its case-insensitive order. False with errno when the directory cannot be
// read, or ENOENT when nothing matches.
bool FindMatching(const std::string& directory, const std::u32string& pattern, std::string* name) {
  std::u32string folded = Folded(pattern);
  for (char32_t& c : folded) c = c == U'>' ? U'?' : c;
  std::vector<std::pair<std::u32string, std::string>> entries;
  if (VisitEntries(directory, [&](const char* entry) {
        entries.emplace_back(codepage::FromUtf8(entry), entry);
        return false;
      }) < 0) {
    return false;
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    int order = CompareForListing(a.first, b.first);
    return order != 0 ? order < 0 : a.second < b.second;
  });
  for (const char* dots : {".", ".."}) {
    if (MatchesPattern(folded, std::u32string(dots, dots + std::strlen(dots)))) {
      *name = dots;
      return true;
    }
  }
  for (const auto& [unicode, host] : entries) {
    if (MatchesPattern(folded, Folded(unicode))) {
      *name = host;
      return true;
    }
  }
  errno = ENOENT;
  return false;
}

}  // namespace

}  // namespace platform::posix

namespace platform::backend {

using namespace posix;

FindHandle FindFirstFile(const char* path, FindData* data) {
  if (path == nullptr || data == nullptr) {
    SetError(kErrorInvalidParameter);
    return InvalidFindHandle();
  }
  ReadPath read = ReadAsWin32(path);
  const names::WindowsPath& windows = read.windows;
  const std::string& host = read.host;
  if (windows.empty) {
    SetError(kErrorPathNotFound);
    return InvalidFindHandle();
  }
  // A device exists in every directory there is.
  if (windows.device != names::Device::kNone) {
    if (DeviceDirectoryMissing(read)) return InvalidFindHandle();
    FillDeviceData(windows, data);
    return new Search;
  }
  if (windows.badDirectory) {
    SetError(kErrorInvalidName);
    return InvalidFindHandle();
  }
  // Windows finds nothing for a name that ends in a separator, nor for one no entry can have.
  if (windows.NoName() || HoldsRefusedNonWildcard(windows)) {
    FailNotThere(WithoutTrailingSlash(host));
    return InvalidFindHandle();
  }
  struct stat info;
  std::string name;
  if (windows.lastWildcard) {
    Lookup directory = LookUpDirectoryOf(host);
    if (!directory.IsDirectory()) {
      SetError(directory.found || directory.error == ENOTDIR ? kErrorInvalidName : kErrorPathNotFound);
      return InvalidFindHandle();
    }
    std::string match;
    if (!FindMatching(directory.path, windows.last, &match) ||
        sys::stat((directory.path + "/" + match).c_str(), &info) != 0) {
      FailWithErrno(directory.path + "/");
      return InvalidFindHandle();
    }
    name = match;
    // "." and ".." are reported by their own names.
    FillFindData(info, name, data);
    return new Search;
  }
  Lookup look = LookUpEntry(host);
  if (!look.found) {
    // A file where a directory should be: the name is refused, not missing.
    if (look.error == ENOTDIR) {
      SetError(kErrorInvalidName);
    } else {
      errno = look.error;
      FailLookup(look.path, look.directoryExists);
    }
    return InvalidFindHandle();
  }
  FillFindData(look.info, LastComponent(look.path), data);
  return new Search;
}

bool FindClose(FindHandle handle) {
  Search* search = static_cast<Search*>(handle);
  if (handle == nullptr || handle == InvalidFindHandle() || search->tag != kSearchTag) {
    return FailWith(kErrorInvalidHandle);
  }
  search->tag = 0;
  delete search;
  return true;
}

Dword GetFileAttributes(const char* path) {
  if (path == nullptr) {
    SetError(kErrorInvalidParameter);
    return kInvalidFileAttributes;
  }
  ReadPath read = ReadAsWin32(path);
  const names::WindowsPath& windows = read.windows;
  if (RefusedBeforeLookup(windows)) return kInvalidFileAttributes;
  if (windows.NoName()) {
    // "dir\" is the directory; "file\" is a path through a file.
    Lookup look = LookUpEntry(WithoutTrailingSlash(read.host));
    if (look.IsDirectory()) return AttributesOf(look.info);
    if (look.found) {
      SetError(kErrorPathNotFound);
    } else {
      errno = look.error;
      FailLookup(look.path, look.directoryExists);
    }
    return kInvalidFileAttributes;
  }
  if (windows.device != names::Device::kNone) {
    return DeviceDirectoryMissing(read) ? kInvalidFileAttributes : kFileAttributeArchive;
  }
  Lookup look = LookUpEntry(read.host);
  if (!look.found) {
    errno = look.error;
    FailLookup(look.path, look.directoryExists);
    return kInvalidFileAttributes;
  }
  return AttributesOf(look.info);
}

bool SetFileAttributes(const char* path, Dword attributes) {
  if (path == nullptr) return FailWith(kErrorInvalidParameter);
  ReadPath read = ReadAsWin32(path);
  const names::WindowsPath& windows = read.windows;
  if (RefusedBeforeLookup(windows)) return false;
  Lookup look;
  if (windows.NoName()) {
    look = LookUpEntry(WithoutTrailingSlash(read.host), false);
    if (!look.IsDirectory()) return FailNoName(read.host, kErrorAccessDenied, true);
  } else if (windows.device != names::Device::kNone) {
    if (DeviceDirectoryMissing(read)) return false;
    Dword error = names::DeviceOpenError(windows.device);
    return error == kErrorSuccess ? true : FailWith(error);
  } else {
    look = LookUpEntry(read.host, false);
    if (!look.found) {
      errno = look.error;
      return FailLookup(look.path, look.directoryExists);
    }
  }
  // Windows sets the attributes of a link itself, never of the file it points to; a link here has no
  // attributes of its own to keep, so nothing changes.
  if (S_ISLNK(look.info.st_mode)) return true;
  mode_t mode = look.info.st_mode & 07777;
  mode_t wanted = mode;
  if (attributes & kFileAttributeReadonly) {
    wanted = mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    wanted = mode | S_IWUSR;
  }
  // Not through a link that took the file's place since it was looked at, either.
  if (wanted != mode && sys::fchmodat(AT_FDCWD, look.path.c_str(), wanted, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == EOPNOTSUPP || FailWithErrno(look.path);
  }
  return true;
}

Long CompareFileTime(const FileTime* first, const FileTime* second) {
  std::uint64_t a = FileTimeUnits(*first);
  std::uint64_t b = FileTimeUnits(*second);
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace platform::backend
