// Path translation on the posix machine: '\' to '/', the case-insensitive fallback for a missing component,
// and the fixed side name beside a destination.
#include "Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

namespace platform::posix {

namespace {
// Looks in directory for an entry whose name equals name without regard to ASCII case, reading the entries
// straight into one buffer and stopping at the first match. Returns 1 with the entry's name in match, 0 when
// there is none, -1 with errno when the directory cannot be read.
int FindIgnoringCase(const std::string& directory, const std::string& name, std::string* match) {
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
        if (got == 0) found = 0;
        break;
      }
      for (ssize_t offset = 0; offset < got && found != 1;) {
        const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(buffer.get() + offset);
        if (strcasecmp(entry->d_name, name.c_str()) == 0) {
          *match = entry->d_name;
          found = 1;
        }
        offset += entry->d_reclen;
      }
      if (found == 1) break;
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

std::string Translate(const char* windowsPath) {
  std::string path(windowsPath);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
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
