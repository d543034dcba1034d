// Path translation on the posix machine: Win32's reading of a path and its host form in UTF-8, the
// case-insensitive fallback for a missing component, and the fixed side name beside a destination.
#include "Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "CaseFold.h"
#include "CodePage.h"
#include "Errors.h"

namespace platform::posix {

namespace {
// Whether candidate comes before best in the order in which Windows lists a directory, and so is the entry it
// takes when several match a name only without regard to case; equal names go by their bytes.
bool ListedFirst(const std::string& candidate, const std::string& best) {
  int order = CompareForListing(codepage::FromUtf8(candidate), codepage::FromUtf8(best));
  return order != 0 ? order < 0 : candidate < best;
}

// Looks in directory for an entry whose name equals name without regard to case, reading the entries
// straight into one buffer. Returns 1 with the entry's name in match (of several, the one Windows lists
// first), 0 when there is none, -1 with errno when the directory cannot be read.
int FindIgnoringCase(const std::string& directory, const std::string& name, std::string* match) {
  const std::string folded = FoldedUtf8Name(name);
  int fd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  constexpr std::size_t kBufferBytes = 32 * 1024;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferBytes]);
  int found = -1;
  if (buffer == nullptr) {
    errno = ENOMEM;
  } else {
    for (;;) {
      ssize_t got = getdents64(fd, buffer.get(), kBufferBytes);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (got == 0 && found != 1) found = 0;
        break;
      }
      for (ssize_t offset = 0; offset < got;) {
        const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(buffer.get() + offset);
        offset += entry->d_reclen;
        if (entry->d_name[0] == '.' && (entry->d_name[1] == '\0' || (entry->d_name[1] == '.' && entry->d_name[2] == '\0'))) {
          continue;
        }
        if (FoldedUtf8Name(entry->d_name) == folded && (found != 1 || ListedFirst(entry->d_name, *match))) {
          *match = entry->d_name;
          found = 1;
        }
      }
    }
  }
  int saved = errno;
  close(fd);
  errno = saved;
  return found;
}
}  // namespace

bool EntryExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

ReadPath Read(const char* windowsPath) {
  ReadPath read;
  read.windows = names::ReadWindowsPath(codepage::Decode(windowsPath, codepage::Ansi()));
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

std::string Translate(const char* windowsPath) { return Read(windowsPath).host; }

bool RefusedBeforeLookup(const names::WindowsPath& path) {
  if (path.empty) return !FailWith(kErrorPathNotFound);
  // A device is refused only by the directory it is named in (DeviceDirectoryMissing).
  if (path.device != names::Device::kNone) return false;
  if (path.badDirectory || (!path.NoName() && path.lastRefused)) return !FailWith(kErrorInvalidName);
  return false;
}

bool DeviceDirectoryMissing(const ReadPath& read) {
  if (read.windows.device == names::Device::kNone) return false;
  if (!read.windows.badDirectory) {
    Lookup directory = Look(DirectoryOf(read.host));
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

Lookup Look(const std::string& hostPath, bool follow) {
  Lookup look;
  look.found = WithResolvedPath(
      hostPath, &look.path,
      [&](const std::string& p) { return (follow ? stat(p.c_str(), &look.info) : lstat(p.c_str(), &look.info)) == 0; },
      &look.directoryExists);
  if (!look.found) look.error = errno;
  return look;
}

std::string WithoutTrailingSlash(const std::string& hostPath) {
  if (hostPath.size() > 1 && hostPath.back() == '/') return hostPath.substr(0, hostPath.size() - 1);
  return hostPath;
}

std::string HostPath(const char* windowsPath) { return ResolveCase(Translate(windowsPath)); }

std::string SideName(const std::string& destination) {
  std::size_t slash = destination.find_last_of('/');
  std::string directory = slash == std::string::npos ? std::string(".") : destination.substr(0, slash);
  // 64-bit FNV-1a of the name: short whatever the name's length, and the same at every run.
  std::uint64_t hash = 14695981039346656037ULL;
  for (char c : destination.substr(slash == std::string::npos ? 0 : slash + 1)) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  char name[40];
  std::snprintf(name, sizeof name, "/.customcheck-%016llx", static_cast<unsigned long long>(hash));
  return directory + name;
}

}  // namespace platform::posix
