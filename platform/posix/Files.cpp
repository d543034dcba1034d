// File operations of the posix backend that make or remove files: the atomic copy (its data moved by
// Copy.cpp), temporary files, moves (a delayed one recorded in PendingRenames.cpp) and deletion. Each reads its
// paths by Win32's rules first (Paths.h) and answers what they make of a name as Windows does.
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
#include "Descriptor.h"
#include "Errors.h"
#include "FileTime.h"
#include "Files.h"
#include "Leftovers.h"
#include "MachineRoot.h"
#include "NewFile.h"
#include "Paths.h"
#include "PendingRenames.h"
#include "Syscalls.h"

namespace platform::posix {

namespace {

using names::Device;
using names::WindowsPath;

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

// Whether CopyFile may replace the entry found at path: not when failIfExists (80), not a directory or a
// read-only file (5), not a file that another process holds in use (32). A regular file's lock is taken into
// held and kept until the new file stands in its place, so that nobody takes it between the check and the
// rename. A link or any other kind of entry is replaced as a name: nothing is written through it. False with
// the last error set.
// CopyFile's answer for one of its paths before it opens it (names::JudgeName): true to go on, or with *done
// set when a device answered in full (NUL takes a copy); false with the last error set.
bool JudgeCopyPath(const ReadPath& read, bool source, bool* done) {
  *done = false;
  const names::NameVerdict verdict = names::JudgeName(read.windows);
  switch (verdict) {
    case names::NameVerdict::kLookUp: return true;
    case names::NameVerdict::kEmpty:
    case names::NameVerdict::kRefused: return FailWith(names::ErrorOf(verdict));
    case names::NameVerdict::kNoName: return FailNoName(read.host, kErrorAccessDenied, false);
    case names::NameVerdict::kDevice: {
      if (DeviceDirectoryMissing(read)) return false;
      Dword error = names::CopyDeviceError(read.windows.device, source);
      *done = error == kErrorSuccess;
      return error == kErrorSuccess || FailWith(error);
    }
  }
  return true;
}

bool MayReplace(const std::string& path, const struct stat& existing, bool failIfExists, Descriptor* held) {
  if (failIfExists) return FailWith(kErrorFileExists);
  if (S_ISDIR(existing.st_mode)) return FailWith(kErrorAccessDenied);
  if (!S_ISREG(existing.st_mode)) return true;
  if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return FailWith(kErrorAccessDenied);
  held->Reset(sys::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (held->get() < 0) return FailWithErrno(path);
  if (Dword error = TakeReplaceLock(held->get())) return FailWith(error);
  return true;
}

}  // namespace

Dword TakeReplaceLock(int fd) {
  if (sys::flock(fd, LOCK_EX | LOCK_NB) == 0) return kErrorSuccess;
  return errno == EWOULDBLOCK ? kErrorSharingViolation : ErrorFromErrno(errno);
}

bool HoldInUse(int fd) { return sys::flock(fd, LOCK_SH) == 0; }

}  // namespace platform::posix

namespace platform::backend {

using namespace posix;

bool CopyFile(const char* source, const char* destination, bool failIfExists) {
  if (source == nullptr || destination == nullptr) return FailWith(kErrorInvalidParameter);
  // The source is opened first, as Windows does: its failures come before any of the destination's.
  ReadPath from = ReadAsWin32(source);
  bool done = false;
  if (!JudgeCopyPath(from, true, &done)) return false;
  std::string sourcePath;
  bool directoryExists = false;
  Descriptor in(OpenForReading(from.host, &sourcePath, &directoryExists));
  if (in.get() < 0) {
    if (errno == EISDIR) return FailWith(kErrorAccessDenied);
    return FailLookup(sourcePath, directoryExists);
  }
  struct stat sourceInfo;
  if (sys::fstat(in.get(), &sourceInfo) != 0) return FailWithErrno(sourcePath);
  // Only a regular file has content to copy: a directory, a FIFO, a socket or a device is refused at once.
  if (!S_ISREG(sourceInfo.st_mode)) return FailWith(kErrorAccessDenied);

  ReadPath to = ReadAsWin32(destination);
  if (!JudgeCopyPath(to, false, &done)) return false;
  // NUL takes the copy and keeps nothing.
  if (done) return true;
  std::string destinationPath = to.host;
  // Within a run, a destination whose directory has been read and holds no such name is linked without a
  // look first; link() itself then tells whether another process has taken the name meanwhile.
  const bool knownFree = KnownFree(destinationPath);
  struct stat existing;
  bool exists = false;
  if (!knownFree) {
    exists = WithResolvedPath(to.host, &destinationPath,
                              [&](const std::string& p) { return sys::lstat(p.c_str(), &existing) == 0; });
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
  if (sys::fchmod(copy.descriptor(), mode) != 0 || sys::futimens(copy.descriptor(), times) != 0) {
    return FailWithErrno();
  }
  if (!exists) {
    // A new name: looking for a twin (the same name in another case) and placing it are one step among the
    // library's writers, so that two of them copying \Foo.dll and \FOO.DLL at once leave one file, as Windows
    // does.
    NamePlacing placing(destinationPath);
    if (placing.error() != kErrorSuccess) return FailWith(placing.error());
    std::string twin = placing.Twin();
    if (twin.empty()) {
      Dword counted = placing.Announce();
      if (counted != kErrorSuccess) return FailWith(counted);
      if (copy.Place(true, true)) {
        placing.Placed();
        return true;
      }
      if (errno != EEXIST) return FailWithErrno(destinationPath);
    } else {
      destinationPath = DirectoryOf(destinationPath) + "/" + twin;
      copy.Retarget(destinationPath);
    }
    // Another writer made it meanwhile: it is replaced only as a destination that was there would be, and the
    // copy keeps that file's access rights.
    if (sys::lstat(destinationPath.c_str(), &existing) != 0) return FailWithErrno(destinationPath);
    if (!MayReplace(destinationPath, existing, failIfExists, &held)) return false;
    if (sys::fchmod(copy.descriptor(), modeReplacing(true)) != 0) return FailWithErrno();
  }
  if (!copy.Place(false, failIfExists)) return FailWithErrno(destinationPath);
  return true;
}

Dword GetTempPath(Dword capacity, char* buffer) {
  std::string directory;
  Dword error = PlacePath(Place::kTempDirectory, &directory);
  if (error == kErrorSuccess) error = CreateDirectories(directory.substr(0, directory.size() - 1));
  if (error != kErrorSuccess) {
    SetError(error);
    return 0;
  }
  // The temporary files and side names that writers killed at work left are taken away as a run takes the
  // directory up.
  RemoveLeftovers(Place::kTempDirectory);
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
  if (!names::EndsInSeparator(base, codepage::Ansi())) base += '/';
  std::string hostBase = HostPath(base.c_str());
  if (hostBase.empty() || hostBase.back() != '/') hostBase += '/';
  std::string stem(prefix != nullptr ? prefix : "", 0, prefix != nullptr ? std::min<std::size_t>(3, std::strlen(prefix)) : 0);
  // Room for four hex digits, ".tmp" and the NUL, as Windows requires of the directory.
  if (base.size() + stem.size() + 9 > kPathChars) {
    SetError(kErrorBufferOverflow);
    return 0;
  }
  // In the machine's own temporary directory, a new file is held under temp.lock until the run ends, so that
  // no other run takes it for one a killed writer left (Leftovers.h).
  std::string machineTemp;
  struct stat here;
  struct stat temp;
  if (PlacePath(Place::kTempDirectory, &machineTemp) == kErrorSuccess && sys::stat(hostBase.c_str(), &here) == 0 &&
      sys::stat(machineTemp.c_str(), &temp) == 0 && here.st_dev == temp.st_dev && here.st_ino == temp.st_ino) {
    Dword held = HoldTempFiles();
    if (held != kErrorSuccess) {
      SetError(held);
      return 0;
    }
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
    int fd = sys::open(hostName.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      sys::close(fd);
      NoteEntryMade(hostName);
      // A name still recorded as a pending replacement's source (its file already moved by a start that was
      // killed before it could remove the entry) is not given out: the entry would move this file.
      bool pending = false;
      Dword error = IsPendingSource(hostName, &pending);
      if (error != kErrorSuccess || pending) {
        if (sys::unlink(hostName.c_str()) == 0) NoteEntryRemoved(hostName);
        if (!pending) {
          SetError(error);
          return 0;
        }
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
    if (!(flags & kMovefileReplaceExisting) && sys::lstat(to.c_str(), &info) == 0) return FailWith(kErrorAlreadyExists);
    if (sys::rename(from.c_str(), to.c_str()) != 0) return FailWithErrno(from);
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
  ReadPath read = ReadAsWin32(path);
  if (RefusedBeforeLookup(read.windows)) return false;
  if (read.windows.NoName()) return FailNoName(read.host, kErrorAccessDenied, true);
  if (read.windows.device != names::Device::kNone) {
    return DeviceDirectoryMissing(read) ? false : FailWith(kErrorAccessDenied);
  }
  Lookup look = LookUpEntry(read.host, false);
  if (!look.found) {
    errno = look.error;
    return FailLookup(look.path, look.directoryExists);
  }
  if (S_ISDIR(look.info.st_mode)) return FailWith(kErrorAccessDenied);
  if (S_ISREG(look.info.st_mode) && (look.info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return FailWith(kErrorAccessDenied);
  }
  if (sys::unlink(look.path.c_str()) != 0) return FailWithErrno(look.path);
  NoteEntryRemoved(look.path);
  return true;
}

}  // namespace platform::backend
