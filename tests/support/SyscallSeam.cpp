// The log of the backend's system calls.
#include "SyscallSeam.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "Seam.h"

namespace support {

namespace {

// Adds the argument at index of the call name to a log line: a path as given, a descriptor (the first
// argument, and copy_file_range's third) as DescribeDescriptor tells it; other arguments are left out.
template <typename T>
void AppendArgument(std::string* line, const char* name, std::size_t index, T argument) {
  if constexpr (std::is_same_v<T, const char*>) {
    *line += " ";
    *line += argument != nullptr ? argument : "(null)";
  } else if constexpr (std::is_same_v<T, int>) {
    if (index == 0 || (index == 2 && std::strcmp(name, "copy_file_range") == 0)) {
      *line += " ";
      *line += DescribeDescriptor(argument);
    }
  }
}

// What linkat() gives a name to: the file open at a descriptor (AT_EMPTY_PATH, or its /proc/self/fd entry), or
// a path.
std::string LinkSource(int directory, const char* from, int, const char*, int) {
  const std::string proc = "/proc/self/fd/";
  if (*from == '\0') return DescribeDescriptor(directory);
  if (std::strncmp(from, proc.c_str(), proc.size()) == 0) return DescribeDescriptor(std::atoi(from + proc.size()));
  return from;
}

// A path relative to a directory descriptor, made whole.
std::string WholePath(int directory, const char* path) {
  if (*path == '/' || directory == AT_FDCWD) return path;
  return DescribeDescriptor(directory) + "/" + path;
}

template <auto Member>
void LogCalls(const std::shared_ptr<std::vector<std::string>>& log) {
  const char* name = (sys::Calls().*Member).name;
  SyscallHook<Member>::Install([log, name](auto... args) {
    std::string line = name;
    if constexpr (kSameOperation<Member, &sys::Table::linkat>) {
      line += " " + LinkSource(args...) + " " + std::get<3>(std::make_tuple(args...));
    } else if constexpr (kSameOperation<Member, &sys::Table::renameat>) {
      // Logged as a rename of whole paths, the directories as their descriptors name them.
      auto [fromDirectory, from, toDirectory, to] = std::make_tuple(args...);
      line = "rename " + WholePath(fromDirectory, from) + " " + WholePath(toDirectory, to);
    } else {
      std::size_t index = 0;
      (AppendArgument(&line, name, index++, args), ...);
    }
    auto result = SyscallHook<Member>::CallOriginal(args...);
    if (result == -1) {
      int error = errno;
      line += std::string(" = -1 ") + strerrorname_np(error);
      errno = error;
    }
    log->push_back(line);
    return result;
  });
}

}  // namespace

std::string DescribeDescriptor(int fd) {
  if (fd == AT_FDCWD) return ".";
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  ssize_t length = readlink(link, target, sizeof target - 1);
  if (length < 0) return "fd" + std::to_string(fd);
  return std::string(target, static_cast<std::size_t>(length));
}

void SyscallSeam::Log() {
#define CUSTOMCHECK_LOG_SYSCALL(name, result, parameters, arguments, interruptible) \
  LogCalls<&sys::Table::name>(log_);
  CUSTOMCHECK_POSIX_SYSCALLS(CUSTOMCHECK_LOG_SYSCALL)
#undef CUSTOMCHECK_LOG_SYSCALL
}

std::vector<std::size_t> LinesStartingWith(const std::vector<std::string>& log, const std::string& prefix) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].rfind(prefix, 0) == 0) found.push_back(i);
  }
  return found;
}

bool SyncedBetween(const std::vector<std::string>& log, std::size_t from, std::size_t to, const std::string& what) {
  for (std::size_t i = from + 1; i < to && i < log.size(); ++i) {
    if (log[i] == "fsync " + what || log[i] == "fdatasync " + what) return true;
  }
  return false;
}

std::string UnsyncedRenameOnto(const std::vector<std::string>& log, const std::string& target) {
  const std::string suffix = " " + target;
  std::size_t previous = 0;  // the rename onto target before the one looked at
  for (std::size_t rename = 0; rename < log.size(); ++rename) {
    const std::string& line = log[rename];
    if (line.rfind("rename ", 0) != 0 || line.size() < suffix.size() ||
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    // The file as it was named while it was written: the side name, or the anonymous file linked there.
    std::vector<std::string> names = {line.substr(7, line.size() - suffix.size() - 7)};
    for (std::size_t i = rename; i-- > 0;) {
      const std::string link = "linkat ";
      const std::string named = " " + names[0];
      if (log[i].rfind(link, 0) == 0 && log[i].size() > link.size() + named.size() &&
          log[i].compare(log[i].size() - named.size(), named.size(), named) == 0) {
        names.push_back(log[i].substr(link.size(), log[i].size() - named.size() - link.size()));
        break;
      }
    }
    // The file's last write since the rename before it; an empty file is written by its creation.
    std::size_t lastWrite = previous;
    for (std::size_t i = rename; i-- > previous + 1 && lastWrite == previous;) {
      for (const std::string& name : names) {
        if (log[i] == "write " + name || log[i] == "pwrite " + name) lastWrite = i;
      }
    }
    bool synced = false;
    for (const std::string& name : names) synced = synced || SyncedBetween(log, lastWrite, rename, name);
    if (!synced) return "not synced between '" + log[lastWrite] + "' and '" + line + "'";
    previous = rename;
  }
  return "";
}

}  // namespace support
