// The log of the backend's system calls.
#include "SyscallSeam.h"

#include <unistd.h>

#include <cstring>
#include <type_traits>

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

template <auto Member>
void LogCalls(const std::shared_ptr<std::vector<std::string>>& log) {
  const char* name = (sys::Calls().*Member).name;
  SyscallHook<Member>::Install([log, name](auto... args) {
    std::string line = name;
    std::size_t index = 0;
    (AppendArgument(&line, name, index++, args), ...);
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

}  // namespace support
