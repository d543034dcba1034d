// File operations of the posix backend: directory search and attributes, the atomic copy (its data moved by
// Copy.cpp), temporary files, moves (a delayed one recorded in PendingRenames.cpp), deletion, and the list
// file's handle and memory block. Each reads its paths by Win32's rules first (Paths.h) and answers what they
// make of a name as Windows does: the codes for refused characters and trailing separators, and the reserved
// device names, which exist in every directory and never become files.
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

#include "../Backend.h"
#include "../FileTime.h"
#include "CaseFold.h"
#include "CodePage.h"
#include "Copy.h"
#include "Descriptor.h"
#include "Errors.h"
#include "MachineRoot.h"
#include "NewFile.h"
#include "Paths.h"
#include "PendingRenames.h"

namespace platform::posix {

namespace {

using names::Device;
using names::WindowsPath;

// Handles given out by this layer carry a tag, so that a stray pointer is refused instead of used.
constexpr std::uint32_t kSearchTag = 0x53524348;  // "SRCH"
constexpr std::uint32_t kFileTag = 0x46494c45;    // "FILE"

struct Search {
  std::uint32_t tag = kSearchTag;
};

struct File {
  std::uint32_t tag = kFileTag;
  int descriptor = -1;
};

// The process's umask, read once from /proc (umask() could only read it by changing it, which races with
// other threads); 022 where /proc cannot tell.
mode_t ProcessUmask() {
  static const mode_t mask = [] {
    mode_t found = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
      char line[128];
      unsigned value = 0;
      while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
          found = static_cast<mode_t>(value & 0777);
          break;
        }
      }
      std::fclose(status);
    }
    return found;
  }();
  return mask;
}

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
Lookup LookDirectoryOf(const std::string& host) { return Look(DirectoryOf(host)); }

// Sets 2 when the directory above host exists, else 3, and returns false: the codes for a name that cannot be
// there.
bool FailNotThere(const std::string& host) {
  Lookup directory = LookDirectoryOf(host);
  return FailWith(directory.IsDirectory() ? kErrorFileNotFound : kErrorPathNotFound);
}

// The code of a device opened for reading or writing: NUL opens; the POSIX machine has no console to give a
// process that runs without one, and no serial or parallel ports.
Dword DeviceOpenError(Device device) {
  switch (device) {
    case Device::kNul: return kErrorSuccess;
    case Device::kConsole: return kErrorInvalidHandle;
    default: return kErrorFileNotFound;
  }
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
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return false;
  std::vector<std::pair<std::u32string, std::string>> entries;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    entries.emplace_back(codepage::FromUtf8(entry->d_name), entry->d_name);
  }
  closedir(dir);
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

// The case where a path has no name to look up (it ends in a separator, or in dots and blanks only), for
// the calls that open or change what it names: a directory there gives directoryCode, a file 123, nothing 123
// in a directory that exists and 3 in one that does not (or, with missingByLookup, the lookup's 2 or 3).
bool FailNoName(const std::string& host, Dword directoryCode, bool missingByLookup) {
  Lookup look = Look(WithoutTrailingSlash(host));
  if (look.IsDirectory()) return FailWith(directoryCode);
  if (!look.found && missingByLookup) {
    errno = look.error;
    return FailLookup(look.path, look.directoryExists);
  }
  // Nothing there: the name is refused, unless its directory is missing too.
  if (!look.found && !look.directoryExists) return FailWith(kErrorPathNotFound);
  return FailWith(kErrorInvalidName);
}

// Whether CopyFile may replace the entry found at path: not when failIfExists (80), not a directory or a
// read-only file (5), not a file that another process holds in use (32). A regular file's lock is taken into
// held and kept until the new file stands in its place, so that nobody takes it between the check and the
// rename. A link or any other kind of entry is replaced as a name: nothing is written through it. False with
// the last error set.
bool MayReplace(const std::string& path, const struct stat& existing, bool failIfExists, Descriptor* held) {
  if (failIfExists) return FailWith(kErrorFileExists);
  if (S_ISDIR(existing.st_mode)) return FailWith(kErrorAccessDenied);
  if (!S_ISREG(existing.st_mode)) return true;
  if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return FailWith(kErrorAccessDenied);
  held->Reset(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (held->get() < 0) return FailWithErrno(path);
  if (flock(held->get(), LOCK_EX | LOCK_NB) != 0) {
    return FailWith(errno == EWOULDBLOCK ? kErrorSharingViolation : ErrorFromErrno(errno));
  }
  return true;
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
  ReadPath read = Read(path);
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
    Lookup directory = LookDirectoryOf(host);
    if (!directory.IsDirectory()) {
      SetError(directory.found || directory.error == ENOTDIR ? kErrorInvalidName : kErrorPathNotFound);
      return InvalidFindHandle();
    }
    std::string match;
    if (!FindMatching(directory.path, windows.last, &match) ||
        stat((directory.path + "/" + match).c_str(), &info) != 0) {
      FailWithErrno(directory.path + "/");
      return InvalidFindHandle();
    }
    name = match;
    // "." and ".." are reported by their own names.
    FillFindData(info, name, data);
    return new Search;
  }
  Lookup look = Look(host);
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
  ReadPath read = Read(path);
  const names::WindowsPath& windows = read.windows;
  if (RefusedBeforeLookup(windows)) return kInvalidFileAttributes;
  if (windows.NoName()) {
    // "dir\" is the directory; "file\" is a path through a file.
    Lookup look = Look(WithoutTrailingSlash(read.host));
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
  Lookup look = Look(read.host);
  if (!look.found) {
    errno = look.error;
    FailLookup(look.path, look.directoryExists);
    return kInvalidFileAttributes;
  }
  return AttributesOf(look.info);
}

bool SetFileAttributes(const char* path, Dword attributes) {
  if (path == nullptr) return FailWith(kErrorInvalidParameter);
  ReadPath read = Read(path);
  const names::WindowsPath& windows = read.windows;
  if (RefusedBeforeLookup(windows)) return false;
  Lookup look;
  if (windows.NoName()) {
    look = Look(WithoutTrailingSlash(read.host), false);
    if (!look.IsDirectory()) return FailNoName(read.host, kErrorAccessDenied, true);
  } else if (windows.device != names::Device::kNone) {
    if (DeviceDirectoryMissing(read)) return false;
    Dword error = DeviceOpenError(windows.device);
    return error == kErrorSuccess ? true : FailWith(error);
  } else {
    look = Look(read.host, false);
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
  if (wanted != mode && fchmodat(AT_FDCWD, look.path.c_str(), wanted, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == EOPNOTSUPP || FailWithErrno(look.path);
  }
  return true;
}

Long CompareFileTime(const FileTime* first, const FileTime* second) {
  std::uint64_t a = FileTimeUnits(*first);
  std::uint64_t b = FileTimeUnits(*second);
  return a < b ? -1 : (a > b ? 1 : 0);
}

bool CopyFile(const char* source, const char* destination, bool failIfExists) {
  if (source == nullptr || destination == nullptr) return FailWith(kErrorInvalidParameter);
  // The source is opened first, as Windows does: its failures come before any of the destination's.
  ReadPath from = Read(source);
  if (RefusedBeforeLookup(from.windows)) return false;
  if (from.windows.NoName()) return FailNoName(from.host, kErrorAccessDenied, false);
  if (from.windows.device != names::Device::kNone) {
    if (DeviceDirectoryMissing(from)) return false;
    // NUL cannot be a copy's source: it has no size to give.
    Dword error = DeviceOpenError(from.windows.device);
    return FailWith(error == kErrorSuccess ? kErrorInvalidParameter : error);
  }
  std::string sourcePath;
  Descriptor in;
  bool directoryExists = false;
  if (!WithResolvedPath(
          from.host, &sourcePath,
          [&](const std::string& p) {
            // O_NONBLOCK: a FIFO or a device must be refused, not waited for in open().
            in.Reset(open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
            return in.get() >= 0;
          },
          &directoryExists)) {
    if (errno == EISDIR) return FailWith(kErrorAccessDenied);
    return FailLookup(sourcePath, directoryExists);
  }
  struct stat sourceInfo;
  if (fstat(in.get(), &sourceInfo) != 0) return FailWithErrno(sourcePath);
  // Only a regular file has content to copy: a directory, a FIFO, a socket or a device is refused at once.
  if (!S_ISREG(sourceInfo.st_mode)) return FailWith(kErrorAccessDenied);

  ReadPath to = Read(destination);
  if (RefusedBeforeLookup(to.windows)) return false;
  if (to.windows.NoName()) return FailNoName(to.host, kErrorAccessDenied, false);
  if (to.windows.device != names::Device::kNone) {
    if (DeviceDirectoryMissing(to)) return false;
    // NUL takes the copy and keeps nothing; a console or a port the machine does not have fails.
    Dword error = DeviceOpenError(to.windows.device);
    return error == kErrorSuccess ? true : FailWith(error);
  }
  std::string destinationPath = to.host;
  // Within a run, a destination whose directory has been read and holds no such name is linked without a
  // look first; link() itself then tells whether another process has taken the name meanwhile.
  const bool knownFree = KnownFree(destinationPath);
  struct stat existing;
  bool exists = false;
  if (!knownFree) {
    exists = WithResolvedPath(to.host, &destinationPath,
                              [&](const std::string& p) { return lstat(p.c_str(), &existing) == 0; });
    if (!exists && errno != ENOENT) return FailWithErrno(destinationPath);
  }

  // The destination's lock is held until the new file stands in its place, so that nobody takes it between
  // the check and the rename.
  Descriptor held;
  if (exists) {
    // A file copied over itself is open already, by the copy: Windows reports the sharing violation.
    if (!failIfExists && !S_ISDIR(existing.st_mode) && existing.st_dev == sourceInfo.st_dev &&
        existing.st_ino == sourceInfo.st_ino) {
      return FailWith(kErrorSharingViolation);
    }
    // A link or any other kind of entry is replaced as a name: nothing is written through it.
    if (!MayReplace(destinationPath, existing, failIfExists, &held)) return false;
  }

  // The copy takes the source's permission bits (and with them its read-only attribute) and last-write time,
  // but never gives group and others more than the file it replaces did (for a new file, the umask): a
  // private temporary file stays private whatever the source's mode, as a file replaced on Windows keeps its
  // access rights and takes only the source's attributes.
  auto modeReplacing = [&](bool replacing) {
    mode_t shared = replacing && S_ISREG(existing.st_mode) ? (existing.st_mode & 077) : (~ProcessUmask() & 077);
    return static_cast<mode_t>((sourceInfo.st_mode & 0700) | (sourceInfo.st_mode & shared));
  };
  const mode_t mode = modeReplacing(exists);
  NewFile copy(DirectoryOf(destinationPath), destinationPath);
  if (!copy.Open()) {
    return FailWith(errno == ENOENT ? kErrorPathNotFound : ErrorFromErrno(errno, destinationPath));
  }
  if (!CopyData(in.get(), copy.descriptor(), sourceInfo)) return FailWithErrno();
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_NOW;
  times[1] = sourceInfo.st_mtim;
  if (fchmod(copy.descriptor(), mode) != 0 || futimens(copy.descriptor(), times) != 0) {
    return FailWithErrno();
  }
  if (knownFree) {
    if (copy.Place(true, true)) return true;
    if (errno != EEXIST) return FailWithErrno(destinationPath);
    // Another process made it meanwhile: it is replaced only as a destination that was there would be, and
    // the copy keeps that file's access rights.
    if (lstat(destinationPath.c_str(), &existing) != 0) return FailWithErrno(destinationPath);
    if (!MayReplace(destinationPath, existing, failIfExists, &held)) return false;
    if (fchmod(copy.descriptor(), modeReplacing(true)) != 0) return FailWithErrno();
    exists = true;
  }
  if (!copy.Place(!exists, failIfExists)) return FailWithErrno(destinationPath);
  return true;
}

Dword GetTempPath(Dword capacity, char* buffer) {
  std::string directory = TempDirectory();
  Dword error = CreateDirectories(directory.substr(0, directory.size() - 1));
  if (error != kErrorSuccess) {
    SetError(error);
    return 0;
  }
  std::string windowsPath;
  if (!PathFromHost(directory, &windowsPath)) {
    SetError(kErrorNoUnicodeTranslation);
    return 0;
  }
  if (windowsPath.size() + 1 > capacity || buffer == nullptr) return static_cast<Dword>(windowsPath.size() + 1);
  std::memcpy(buffer, windowsPath.c_str(), windowsPath.size() + 1);
  return static_cast<Dword>(windowsPath.size());
}

unsigned GetTempFileName(const char* directory, const char* prefix, unsigned unique, char* buffer) {
  if (directory == nullptr || buffer == nullptr) {
    SetError(kErrorInvalidParameter);
    return 0;
  }
  // The name is made as the caller spelled the directory, and created where the layer finds that directory.
  std::string base = directory;
  if (base.empty() || (base.back() != '/' && base.back() != '\\')) base += '/';
  std::string hostBase = HostPath(base.c_str());
  if (hostBase.empty() || hostBase.back() != '/') hostBase += '/';
  std::string stem(prefix != nullptr ? prefix : "", 0, prefix != nullptr ? std::min<std::size_t>(3, std::strlen(prefix)) : 0);
  // Room for four hex digits, ".tmp" and the NUL, as Windows requires of the directory.
  if (base.size() + stem.size() + 9 > kMaxPath) {
    SetError(kErrorBufferOverflow);
    return 0;
  }
  auto nameFor = [&](unsigned number) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%x.tmp", number);
    return stem + suffix;
  };
  if (unique != 0) {
    std::string name = base + nameFor(unique & 0xFFFF);
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return unique & 0xFFFF;
  }
  // Start at a number that differs between processes and calls, and take the next one after a collision.
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  unsigned number = static_cast<unsigned>((now.tv_nsec / 1000) ^ getpid()) & 0xFFFF;
  for (unsigned tries = 0; tries < 0xFFFF; ++tries, number = (number + 1) & 0xFFFF) {
    if (number == 0) number = 1;
    std::string name = nameFor(number);
    std::string hostName = hostBase + name;
    int fd = open(hostName.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      close(fd);
      NoteEntryMade(hostName);
      // A name still recorded as a pending replacement's source (its file already moved by a start that was
      // killed before it could remove the entry) is not given out: the entry would move this file.
      if (IsPendingSource(hostName)) {
        if (unlink(hostName.c_str()) == 0) NoteEntryRemoved(hostName);
        continue;
      }
      std::string windowsName = base + name;
      std::memcpy(buffer, windowsName.c_str(), windowsName.size() + 1);
      return number;
    }
    if (errno == EEXIST) continue;
    SetError(errno == ENOENT || errno == ENOTDIR ? kErrorDirectory : ErrorFromErrno(errno, hostName));
    return 0;
  }
  SetError(kErrorFileExists);
  return 0;
}

bool MoveFileEx(const char* existing, const char* newName, Dword flags) {
  if (existing == nullptr || newName == nullptr) return FailWith(kErrorInvalidParameter);
  std::string from = HostPath(existing);
  std::string to = HostPath(newName);
  if (!(flags & kMovefileDelayUntilReboot)) {
    struct stat info;
    if (!(flags & kMovefileReplaceExisting) && lstat(to.c_str(), &info) == 0) return FailWith(kErrorAlreadyExists);
    if (rename(from.c_str(), to.c_str()) != 0) return FailWithErrno(from);
    NoteEntryRemoved(from);
    NoteEntryMade(to);
    return true;
  }
  Dword error = AppendPendingRename(from, to);
  if (error != kErrorSuccess) return FailWith(error);
  return true;
}

bool DeleteFile(const char* path) {
  if (path == nullptr) return FailWith(kErrorInvalidParameter);
  ReadPath read = Read(path);
  if (RefusedBeforeLookup(read.windows)) return false;
  if (read.windows.NoName()) return FailNoName(read.host, kErrorAccessDenied, true);
  if (read.windows.device != names::Device::kNone) {
    return DeviceDirectoryMissing(read) ? false : FailWith(kErrorAccessDenied);
  }
  Lookup look = Look(read.host, false);
  if (!look.found) {
    errno = look.error;
    return FailLookup(look.path, look.directoryExists);
  }
  if (S_ISDIR(look.info.st_mode)) return FailWith(kErrorAccessDenied);
  if (S_ISREG(look.info.st_mode) && (look.info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return FailWith(kErrorAccessDenied);
  }
  if (unlink(look.path.c_str()) != 0) return FailWithErrno(look.path);
  NoteEntryRemoved(look.path);
  return true;
}

FileHandle CreateFile(const char* path, Dword desiredAccess, Dword shareMode, Dword creationDisposition,
                      Dword flagsAndAttributes) {
  (void)flagsAndAttributes;
  if (path == nullptr || desiredAccess != kGenericRead || creationDisposition != kOpenExisting) {
    SetError(kErrorInvalidParameter);
    return InvalidFileHandle();
  }
  ReadPath read = Read(path);
  const names::WindowsPath& windows = read.windows;
  Descriptor fd;
  std::string host;
  if (RefusedBeforeLookup(windows)) return InvalidFileHandle();
  if (windows.NoName()) {
    FailNoName(read.host, kErrorAccessDenied, true);
    return InvalidFileHandle();
  }
  if (windows.device != names::Device::kNone) {
    if (DeviceDirectoryMissing(read)) return InvalidFileHandle();
    Dword error = DeviceOpenError(windows.device);
    if (error != kErrorSuccess) {
      SetError(error);
      return InvalidFileHandle();
    }
    // NUL reads as an empty file.
    fd.Reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
      FailWithErrno();
      return InvalidFileHandle();
    }
    File* file = new File;
    file->descriptor = fd.Release();
    return file;
  }
  bool directoryExists = false;
  if (!WithResolvedPath(
          read.host, &host,
          [&](const std::string& p) {
            fd.Reset(open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
            return fd.get() >= 0;
          },
          &directoryExists)) {
    FailLookup(host, directoryExists);
    return InvalidFileHandle();
  }
  struct stat info;
  if (fstat(fd.get(), &info) != 0) {
    FailWithErrno(host);
    return InvalidFileHandle();
  }
  if (S_ISDIR(info.st_mode)) {
    SetError(kErrorAccessDenied);
    return InvalidFileHandle();
  }
  // No sharing: nobody else may hold the file locked, and nobody may lock it while it is open.
  constexpr Dword kFileShareRead = 0x1;
  int lock = (shareMode & kFileShareRead) ? LOCK_SH : LOCK_EX;
  if (flock(fd.get(), lock | LOCK_NB) != 0) {
    SetError(errno == EWOULDBLOCK ? kErrorSharingViolation : ErrorFromErrno(errno));
    return InvalidFileHandle();
  }
  File* file = new File;
  file->descriptor = fd.Release();
  return file;
}

Dword GetFileSize(FileHandle handle, Dword* sizeHigh) {
  File* file = static_cast<File*>(handle);
  if (handle == nullptr || handle == InvalidFileHandle() || file->tag != kFileTag) {
    SetError(kErrorInvalidHandle);
    return kInvalidFileSize;
  }
  struct stat info;
  if (fstat(file->descriptor, &info) != 0) {
    FailWithErrno();
    return kInvalidFileSize;
  }
  unsigned long long size = S_ISREG(info.st_mode) ? static_cast<unsigned long long>(info.st_size) : 0;
  if (sizeHigh != nullptr) *sizeHigh = static_cast<Dword>(size >> 32);
  // Windows leaves the last error at 0 when the low part happens to equal kInvalidFileSize.
  SetError(kErrorSuccess);
  return static_cast<Dword>(size & 0xFFFFFFFFu);
}

bool CloseHandle(FileHandle handle) {
  File* file = static_cast<File*>(handle);
  if (handle == nullptr || handle == InvalidFileHandle() || file->tag != kFileTag) {
    return FailWith(kErrorInvalidHandle);
  }
  close(file->descriptor);
  file->tag = 0;
  delete file;
  return true;
}

MemoryHandle GlobalAlloc(Dword flags, std::size_t bytes) {
  void* block = (flags & kGmemZeroinit) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (block == nullptr) SetError(kErrorNotEnoughMemory);
  return block;
}

void* GlobalLock(MemoryHandle block) {
  if (block == nullptr) SetError(kErrorInvalidHandle);
  return block;
}

bool GlobalUnlock(MemoryHandle block) { return block != nullptr; }

MemoryHandle GlobalFree(MemoryHandle block) {
  std::free(block);
  return nullptr;
}

}  // namespace platform::backend
