// Windows-style paths on the posix machine: '\' becomes '/', and a component missing under its exact name is
// looked for without regard to ASCII case, as Wine does. HostPath is what the host and the tests use; the rest
// serves the backend's files.
#pragma once

#include <cerrno>
#include <string>

namespace platform::posix {

// Turns a Windows-style path into the host path that the layer would use for it: '\' becomes '/', and a
// component missing under its exact name is replaced by one of the same directory that matches it without
// regard to ASCII case.
std::string HostPath(const char* windowsPath);

// '\' to '/' only.
std::string Translate(const char* windowsPath);
// The case-insensitive fallback: for a path that does not exist under its exact name, the path in which
// each missing component is replaced by an entry of its directory that matches it without regard to ASCII
// case. Components with no such match are kept as given.
std::string ResolveCase(const std::string& path);

// ResolveCase for a path that was just found missing, without looking at the path itself once more.
// directoryExists tells whether the directory that should hold the last component was seen: when it was and
// nothing matched, the entry is missing (2), not its directory (3). errno is kept as it was.
struct Resolution {
  std::string path;
  bool directoryExists = false;
};
Resolution ResolveMissing(const std::string& path);

// Runs attempt(path) with the translated path; when it fails with ENOENT or ENOTDIR, runs it once more with
// the case-resolved path, if that differs. attempt returns true on success and leaves errno on failure.
// directoryExists, when given, receives whether the fallback saw the directory of the last component; a
// caller that fails with ENOENT then knows the error code without another look (see FailLookup in Errors.h).
template <typename Attempt>
bool WithHostPath(const char* windowsPath, std::string* used, Attempt attempt, bool* directoryExists = nullptr) {
  if (directoryExists != nullptr) *directoryExists = false;
  *used = Translate(windowsPath);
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

// Whether anything stands at a host path, a dangling link included.
bool EntryExists(const std::string& path);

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

// The directory part of a host path ("." when it has none).
std::string DirectoryOf(const std::string& path);

// The name beside destination under which a new copy of it is written or renamed into place: fixed for each
// destination, so that one left behind by a killed process is found and replaced by the next copy.
std::string SideName(const std::string& destination);

}  // namespace platform::posix
