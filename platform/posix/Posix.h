// Internals shared by the posix backend's files: error state, errno translation and path resolution.
#pragma once

#include <cerrno>
#include <string>

#include "Platform.h"

namespace platform::posix {

// The thread's last error, as GetLastError() reports it.
void SetError(Dword code);
Dword LastError();

// The Win32 code for an errno value. A missing entry is reported as 3 (path not found) instead of 2 when the
// directory it should be in is missing too: pass the path to tell.
Dword ErrorFromErrno(int error, const std::string& path = std::string());
// Sets the last error from errno and returns false, for one-line failure exits.
bool FailWithErrno(const std::string& path = std::string());
bool FailWith(Dword code);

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
// caller that fails with ENOENT then knows the error code without another look (see FailLookup).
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

// Sets the last error for a path that WithHostPath could not use and returns false: 2 without another look
// when the lookup saw the directory and the entry is missing, else as FailWithErrno(path).
bool FailLookup(const std::string& path, bool directoryExists);

// The name beside destination under which a new copy of it is written or renamed into place: fixed for each
// destination, so that one left behind by a killed process is found and replaced by the next copy.
std::string SideName(const std::string& destination);

// The directory part of a host path ("." when it has none).
std::string DirectoryOf(const std::string& path);

}  // namespace platform::posix
