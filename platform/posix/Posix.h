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

// Runs attempt(path) with the translated path; when it fails with ENOENT or ENOTDIR, runs it once more with
// the case-resolved path, if that differs. attempt returns true on success and leaves errno on failure.
template <typename Attempt>
bool WithHostPath(const char* windowsPath, std::string* used, Attempt attempt) {
  *used = Translate(windowsPath);
  if (attempt(*used)) return true;
  int first = errno;
  if (first != ENOENT && first != ENOTDIR) return false;
  std::string resolved = ResolveCase(*used);
  if (resolved == *used) {
    errno = first;
    return false;
  }
  *used = resolved;
  return attempt(*used);
}

// The directory part of a host path ("." when it has none).
std::string DirectoryOf(const std::string& path);
// FILETIME value of a timespec.
FileTime FileTimeFrom(long long seconds, long nanoseconds);

}  // namespace platform::posix
