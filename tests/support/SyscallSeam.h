// Test access to the posix backend's table of system calls (posix/Syscalls.h): replace one call with a
// handler, fail its n-th call with an errno, or keep a log of the calls the backend makes, each with the file
// it concerns. Every change is undone when the SyscallSeam goes out of scope.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "posix/Syscalls.h"

namespace support {

namespace sys = platform::posix::sys;

template <typename Type, Type Member>
struct SyscallHookOf;

// One hook per call: a handler stands in for the entry's current function; CallOriginal reaches the C library.
template <typename R, typename... A, sys::Entry<R(A...)> sys::Table::*Member>
struct SyscallHookOf<sys::Entry<R(A...)> sys::Table::*, Member> {
  using Handler = std::function<R(A...)>;
  static inline Handler handler;
  static R Call(A... args) { return handler(args...); }
  static R CallOriginal(A... args) { return (sys::Calls().*Member).original(args...); }
  static void Install(Handler h) {
    handler = std::move(h);
    (sys::Calls().*Member).current = &Call;
  }
};

template <auto Member>
using SyscallHook = SyscallHookOf<decltype(Member), Member>;

// What a file descriptor stands for, as /proc shows it ("/root/registry.reg", "/root/temp/#123 (deleted)").
std::string DescribeDescriptor(int fd);

class SyscallSeam {
 public:
  SyscallSeam() = default;
  ~SyscallSeam() { sys::RestoreCalls(); }
  SyscallSeam(const SyscallSeam&) = delete;
  SyscallSeam& operator=(const SyscallSeam&) = delete;

  // Every call goes to handler.
  template <auto Member, typename Handler>
  void Replace(Handler handler) {
    SyscallHook<Member>::Install(std::move(handler));
  }

  // The n-th call (1-based) and the count - 1 after it fail with error; the others reach the C library.
  template <auto Member>
  void FailCall(int n, int error, int count = 1) {
    auto calls = std::make_shared<int>(0);
    SyscallHook<Member>::Install([calls, n, error, count](auto... args) {
      ++*calls;
      if (*calls >= n && *calls < n + count) {
        errno = error;
        return static_cast<decltype(SyscallHook<Member>::CallOriginal(args...))>(-1);
      }
      return SyscallHook<Member>::CallOriginal(args...);
    });
  }

  // From now on, every call of the table is written to the log, as "name argument..." with each path as given
  // and each descriptor as DescribeDescriptor tells it, before the call is made; "= -1 errno" follows a
  // failure.
  void Log();
  const std::vector<std::string>& log() const { return *log_; }

 private:
  std::shared_ptr<std::vector<std::string>> log_ = std::make_shared<std::vector<std::string>>();
};

// The lines of a log that begin with prefix, by their place in the log.
std::vector<std::size_t> LinesStartingWith(const std::vector<std::string>& log, const std::string& prefix);

// What a log shows of the files renamed onto target: "" when each of them was synced (fsync or fdatasync)
// after its last write and before its rename, else the first rename where it was not. A file written without
// a name (O_TMPFILE) is followed through the link that names it.
std::string UnsyncedRenameOnto(const std::vector<std::string>& log, const std::string& target);
// Whether the log has a sync of what is described (a file or a directory) after line from and before line to.
bool SyncedBetween(const std::vector<std::string>& log, std::size_t from, std::size_t to, const std::string& what);

}  // namespace support
