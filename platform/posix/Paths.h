// Windows-style paths on the posix machine: read by Win32's rules (WindowsNames.h) in the ANSI code page,
// written as a host path in UTF-8, and a component missing under its exact name looked for without regard to
// case (CaseFold.h), as Wine does. HostPath is what the host and the tests use; the rest serves the backend's
// files.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Lock.h"
#include "Platform.h"
#include "WindowsNames.h"

namespace platform::posix {

// Turns a Windows-style path into the host path that the layer would use for it: HostPathAsWritten, then
// ResolveCase.
std::string HostPath(const char* windowsPath);

// A Windows path as Win32 reads it, and the host path it stands for: its components decoded from the ANSI
// code page, joined by '/' in UTF-8, with a trailing '/' when the path ended in a separator ("" for an empty
// path).
struct ReadPath {
  names::WindowsPath windows;
  std::string host;
};
ReadPath ReadAsWin32(const char* windowsPath);
// The length, in UTF-16 units, of the path made absolute as GetFullPathName makes it: a relative path joined
// to the working directory (its host path, '/' for the root, no drive), '.' and '..' resolved.
std::size_t FullPathUnits(const names::WindowsPath& windows);
// The failures Win32 gives a path before any lookup (names::JudgeName), for the calls that open or change what
// it names: an empty path (3), a refused character in a directory or in the name (123), unless the name is a
// device's. True, with the last error set, when the path fails so.
bool RefusedBeforeLookup(const names::WindowsPath& path);
// A device's name in a directory that is not there (or that Win32 refuses): every call but the profile
// reader fails with 3. True, with the last error set, when it is so.
bool DeviceDirectoryMissing(const ReadPath& read);
// The host path a Windows path stands for as it is written, before a missing name is looked for without
// regard to case: ReadAsWin32(windowsPath).host.
std::string HostPathAsWritten(const char* windowsPath);
// The case-insensitive fallback: for a path that does not exist under its exact name, the path in which
// each missing component is replaced by an entry of its directory that matches it without regard to case.
// Components with no such match are kept as given.
std::string ResolveCase(const std::string& path);

// A name or path of the host (UTF-8) as the layer hands it out, in the ANSI code page: a character the code
// page lacks becomes its best fit or '?', as Windows lists such a name.
std::string NameFromHost(std::string_view hostName);
// The same for a path the layer must be able to read back (the machine root's places): false when a
// character has no exact mapping in the code page.
bool PathFromHost(std::string_view hostPath, std::string* windowsPath);

// ResolveCase for a path that was just found missing, without looking at the path itself once more.
// directoryExists tells whether the directory that should hold the last component was seen: when it was and
// nothing matched, the entry is missing (2), not its directory (3). errno is kept as it was.
struct Resolution {
  std::string path;
  bool directoryExists = false;
};
Resolution ResolveMissing(const std::string& path);

// Runs attempt(path) with the host path; when it fails with ENOENT or ENOTDIR, runs it once more with
// the case-resolved path, if that differs. attempt returns true on success and leaves errno on failure.
// directoryExists, when given, receives whether the fallback saw the directory of the last component; a
// caller that fails with ENOENT then knows the error code without another look (see FailLookup).
template <typename Attempt>
bool WithResolvedPath(const std::string& hostPath, std::string* used, Attempt attempt, bool* directoryExists = nullptr) {
  if (directoryExists != nullptr) *directoryExists = false;
  *used = hostPath;
  if (attempt(*used)) return true;
  int first = errno;
  if (first != ENOENT && first != ENOTDIR) return false;
  Resolution resolved = ResolveMissing(*used);
  if (directoryExists != nullptr) *directoryExists = resolved.directoryExists;
  if (resolved.path == *used) {
    errno = first;
    return false;
  }
  *used = resolved.path;
  return attempt(*used);
}
// WithResolvedPath of the translated path.
template <typename Attempt>
bool WithHostPath(const char* windowsPath, std::string* used, Attempt attempt, bool* directoryExists = nullptr) {
  return WithResolvedPath(HostPathAsWritten(windowsPath), used, attempt, directoryExists);
}

// Opens a host path for reading, found as WithResolvedPath finds it, without waiting in open() for a FIFO or a
// device that a caller must refuse (O_NONBLOCK): the descriptor, or -1 with errno. used and directoryExists
// are WithResolvedPath's.
int OpenForReading(const std::string& hostPath, std::string* used, bool* directoryExists);

// What stands at a host path, found as WithResolvedPath finds it (stat, or lstat when follow is false): the
// path used and its stat, or errno and whether the directory that would hold it was seen.
struct Lookup {
  bool found = false;
  struct stat info = {};
  std::string path;
  int error = 0;
  bool directoryExists = false;
  bool IsDirectory() const { return found && S_ISDIR(info.st_mode); }
};
Lookup LookUpEntry(const std::string& hostPath, bool follow = true);
// A host path without the '/' that a trailing separator left on it.
std::string WithoutTrailingSlash(const std::string& hostPath);

// Whether anything stands at a host path, a dangling link included.
bool EntryExists(const std::string& path);

// The Win32 code for errno after a call on a host path failed: ErrorFromErrno's (Errors.h), but a missing
// entry is 3 (path not found) instead of 2 when the directory it should be in is missing too, as Windows
// tells the two apart; only then is the directory looked at.
Dword ErrorFromErrno(int error, const std::string& path);
// Sets the last error so and returns false, for one-line failure exits.
bool FailWithErrno(const std::string& path);
// Sets the last error for a path that WithHostPath could not use and returns false: 2 without another look
// when the lookup saw the directory and the entry is missing, else as FailWithErrno(path).
bool FailLookup(const std::string& path, bool directoryExists);

// The directory lookups of one run (Platform.h, BeginRun): from BeginDirectoryRun to EndDirectoryRun, a
// directory that ResolveMissing searches is read once into an index of its names by their folded form, and
// every later search of it looks there. The layer tells the index of each name it makes or removes, so that
// the index stays what a read of the directory would give, but for what other processes do meanwhile.
// Outside a run every search reads the directory.
void BeginDirectoryRun();
void EndDirectoryRun();
// The layer made, or removed, the entry at a host path; the run's index of its directory follows, if there is
// one. errno is kept as it was.
void NoteEntryMade(const std::string& path);
void NoteEntryRemoved(const std::string& path);
// True when, within a run, the directory of a host path has been read and holds no entry whose name matches
// the path's last component without regard to case: a new file may be linked there without a look first
// (link() still refuses a name that another process has taken meanwhile).
bool KnownFree(const std::string& path);

// What the calls that open or change an entry answer for a path with no name to look up (it ends in a
// separator, or in dots and blanks only): a directory there gives directoryCode, a file 123, nothing 123 in a
// directory that exists and 3 in one that does not (or, with missingByLookup, the lookup's 2 or 3). Sets the
// last error and returns false.
bool FailNoName(const std::string& host, Dword directoryCode, bool missingByLookup);

// The placing of a new name in a directory as one step among the library's writers (processes and runs):
// while it lives the machine's names.lock is held, so that no other writer of the library places a name that
// differs from this one only in case at the same time. The lock's file counts the names placed; a run whose
// index of the directory was read at another count reads the directory again before it trusts it. Writers
// outside the library take no such lock: a twin they make at the same moment is not kept out.
class NamePlacing {
 public:
  // path: the new name's host path.
  explicit NamePlacing(const std::string& path);
  NamePlacing(const NamePlacing&) = delete;
  NamePlacing& operator=(const NamePlacing&) = delete;
  // The entry of the directory that matches the new name without regard to case, or "" when there is none:
  // from the run's index while no name has been placed since it was read, else from the directory as it is.
  std::string Twin();
  // Counts the name about to be placed, so that the other writers look again: 0, or the error code of a count
  // that could not be written, which the placing must fail with.
  Dword Announce();
  // The name now stands in the directory.
  void Placed();
  // 0 while the lock is held, or when the machine has no root to hold one in (the placing is then the
  // lookup's alone); else the lock's error (33 when it stayed held), which the placing must fail with.
  Dword error() const;

 private:
  std::string directory_;
  std::string name_;
  MachineLock lock_;
  std::uint64_t placed_ = 0;
  bool announced_ = false;
};

// The directory part of a host path ("." when it has none).
std::string DirectoryOf(const std::string& path);

// The name beside destination under which a new copy of it is written or renamed into place: fixed for each
// destination, so that one left behind by a killed process is found and replaced by the next copy.
std::string SideName(const std::string& destination);
// Whether a name (the last component) is one that SideName, or a writer's own variant of it, gives.
bool IsSideName(std::string_view name);
// The side names in a directory (host path), each its last component: within a run from the run's index of
// the directory, read now if it has not been, so that the run's lookups in it need no other read.
std::vector<std::string> SideNamesIn(const std::string& directory);

}  // namespace platform::posix
