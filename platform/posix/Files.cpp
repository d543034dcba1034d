// File operations of the posix backend: directory search and attributes, the atomic copy (its data moved by
// Copy.cpp), temporary files, moves (a delayed one recorded in PendingRenames.cpp), deletion, and the list
// file's handle and memory block.
#include <fcntl.h>
#include <fnmatch.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../Backend.h"
#include "../FileTime.h"
#include "Copy.h"
#include "Descriptor.h"
#include "Errors.h"
#include "MachineRoot.h"
#include "NewFile.h"
#include "Paths.h"
#include "PendingRenames.h"

namespace platform::posix {

namespace {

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

bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

std::string LastComponent(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Dword AttributesOf(const struct stat& info) {
  Dword attributes = S_ISDIR(info.st_mode) ? kFileAttributeDirectory : kFileAttributeArchive;
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= kFileAttributeReadonly;
  return attributes;
}

void FillFindData(const struct stat& info, const std::string& name, FindData* data) {
  std::memset(data, 0, sizeof *data);
  data->fileAttributes = AttributesOf(info);
  data->creationTime = FileTimeFromUnix(info.st_ctim.tv_sec, info.st_ctim.tv_nsec);
  data->lastAccessTime = FileTimeFromUnix(info.st_atim.tv_sec, info.st_atim.tv_nsec);
  data->lastWriteTime = FileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  unsigned long long size = static_cast<unsigned long long>(info.st_size);
  data->fileSizeHigh = static_cast<Dword>(size >> 32);
  data->fileSizeLow = static_cast<Dword>(size & 0xFFFFFFFFu);
  std::snprintf(data->fileName, sizeof data->fileName, "%s", name.c_str());
}

// The first entry of directory that matches pattern ('*', '?') without regard to case, "." and ".." aside.
bool FindMatching(const std::string& directory, const std::string& pattern, std::string* name) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (fnmatch(pattern.c_str(), entry->d_name, FNM_CASEFOLD | FNM_NOESCAPE) == 0) {
      *name = entry->d_name;
      found = true;
      break;
    }
  }
  closedir(dir);
  if (!found) errno = ENOENT;
  return found;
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
  std::string host = Translate(path);
  // Windows finds nothing for a name that ends in a separator.
  if (host.empty() || host.back() == '/') {
    SetError(kErrorFileNotFound);
    return InvalidFindHandle();
  }
  struct stat info;
  std::string name = LastComponent(host);
  if (HasWildcard(name)) {
    std::string directory = ResolveCase(DirectoryOf(host));
    std::string match;
    if (!FindMatching(directory, name, &match) || stat((directory + "/" + match).c_str(), &info) != 0) {
      FailWithErrno(host);
      return InvalidFindHandle();
    }
    name = match;
  } else {
    bool directoryExists = false;
    if (!WithHostPath(
            path, &host, [&](const std::string& p) { return stat(p.c_str(), &info) == 0; }, &directoryExists)) {
      FailLookup(host, directoryExists);
      return InvalidFindHandle();
    }
    name = LastComponent(host);
  }
  FillFindData(info, name, data);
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
  struct stat info;
  std::string host;
  bool directoryExists = false;
  if (!WithHostPath(
          path, &host, [&](const std::string& p) { return stat(p.c_str(), &info) == 0; }, &directoryExists)) {
    FailLookup(host, directoryExists);
    return kInvalidFileAttributes;
  }
  return AttributesOf(info);
}

bool SetFileAttributes(const char* path, Dword attributes) {
  struct stat info;
  std::string host;
  bool directoryExists = false;
  if (!WithHostPath(
          path, &host, [&](const std::string& p) { return lstat(p.c_str(), &info) == 0; }, &directoryExists)) {
    return FailLookup(host, directoryExists);
  }
  // Windows sets the attributes of a link itself, never of the file it points to; a link here has no
  // attributes of its own to keep, so nothing changes.
  if (S_ISLNK(info.st_mode)) return true;
  mode_t mode = info.st_mode & 07777;
  mode_t wanted = mode;
  if (attributes & kFileAttributeReadonly) {
    wanted = mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    wanted = mode | S_IWUSR;
  }
  // Not through a link that took the file's place since it was looked at, either.
  if (wanted != mode && fchmodat(AT_FDCWD, host.c_str(), wanted, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == EOPNOTSUPP || FailWithErrno(host);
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
  std::string sourcePath;
  Descriptor in;
  bool directoryExists = false;
  if (!WithHostPath(
          source, &sourcePath,
          [&](const std::string& p) {
            // O_NONBLOCK: a FIFO or a device must be refused, not waited for in open().
            in.Reset(open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
            return in.get() >= 0;
          },
          &directoryExists)) {
    return FailLookup(sourcePath, directoryExists);
  }
  struct stat sourceInfo;
  if (fstat(in.get(), &sourceInfo) != 0) return FailWithErrno(sourcePath);
  // Only a regular file has content to copy: a directory, a FIFO, a socket or a device is refused at once.
  if (!S_ISREG(sourceInfo.st_mode)) return FailWith(kErrorAccessDenied);

  std::string destinationPath = Translate(destination);
  // Within a run, a destination whose directory has been read and holds no such name is linked without a
  // look first; link() itself then tells whether another process has taken the name meanwhile.
  const bool knownFree = KnownFree(destinationPath);
  struct stat existing;
  bool exists = false;
  if (!knownFree) {
    exists = WithHostPath(destination, &destinationPath,
                          [&](const std::string& p) { return lstat(p.c_str(), &existing) == 0; });
    if (!exists && errno != ENOENT) return FailWithErrno(destinationPath);
    if (!destinationPath.empty() && destinationPath.back() == '/') return FailWith(kErrorInvalidName);
  }

  // The destination's lock is held until the new file stands in its place, so that nobody takes it between
  // the check and the rename.
  Descriptor held;
  if (exists && !MayReplace(destinationPath, existing, failIfExists, &held)) return false;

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
  if (directory.size() + 1 > capacity || buffer == nullptr) return static_cast<Dword>(directory.size() + 1);
  std::memcpy(buffer, directory.c_str(), directory.size() + 1);
  return static_cast<Dword>(directory.size());
}

unsigned GetTempFileName(const char* directory, const char* prefix, unsigned unique, char* buffer) {
  if (directory == nullptr || buffer == nullptr) {
    SetError(kErrorInvalidParameter);
    return 0;
  }
  std::string base = HostPath(directory);
  if (base.empty() || base.back() != '/') base += '/';
  base.append(prefix != nullptr ? prefix : "", 0, prefix != nullptr ? std::min<std::size_t>(3, std::strlen(prefix)) : 0);
  // Room for four hex digits, ".tmp" and the NUL, as Windows requires of the directory.
  if (base.size() + 9 > kMaxPath) {
    SetError(kErrorBufferOverflow);
    return 0;
  }
  auto nameFor = [&](unsigned number) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%x.tmp", number);
    return base + suffix;
  };
  if (unique != 0) {
    std::string name = nameFor(unique & 0xFFFF);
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
    int fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      close(fd);
      NoteEntryMade(name);
      // A name still recorded as a pending replacement's source (its file already moved by a start that was
      // killed before it could remove the entry) is not given out: the entry would move this file.
      if (IsPendingSource(name)) {
        if (unlink(name.c_str()) == 0) NoteEntryRemoved(name);
        continue;
      }
      std::memcpy(buffer, name.c_str(), name.size() + 1);
      return number;
    }
    if (errno == EEXIST) continue;
    SetError(errno == ENOENT || errno == ENOTDIR ? kErrorDirectory : ErrorFromErrno(errno, name));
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
  struct stat info;
  std::string host;
  bool directoryExists = false;
  if (!WithHostPath(
          path, &host, [&](const std::string& p) { return lstat(p.c_str(), &info) == 0; }, &directoryExists)) {
    return FailLookup(host, directoryExists);
  }
  if (S_ISDIR(info.st_mode)) return FailWith(kErrorAccessDenied);
  if (S_ISREG(info.st_mode) && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return FailWith(kErrorAccessDenied);
  }
  if (unlink(host.c_str()) != 0) return FailWithErrno(host);
  NoteEntryRemoved(host);
  return true;
}

FileHandle CreateFile(const char* path, Dword desiredAccess, Dword shareMode, Dword creationDisposition,
                      Dword flagsAndAttributes) {
  (void)flagsAndAttributes;
  if (path == nullptr || desiredAccess != kGenericRead || creationDisposition != kOpenExisting) {
    SetError(kErrorInvalidParameter);
    return InvalidFileHandle();
  }
  std::string host;
  Descriptor fd;
  bool directoryExists = false;
  if (!WithHostPath(
          path, &host,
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
  unsigned long long size = static_cast<unsigned long long>(info.st_size);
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
