// File descriptors in the posix backend: a holder that closes one at the end of a scope, and whole reads and
// writes that go on after a short count (a call a signal interrupts is made again by its sys:: function).
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>

namespace platform::posix {

// Closes a descriptor at the end of a scope, keeping errno as it was.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_;
};

// Reads from fd's position to its end into text. False with errno set.
bool ReadWhole(int fd, std::string* text);
// Writes all size bytes of data. False with errno set.
bool WriteAll(int fd, const char* data, std::size_t size);

}  // namespace platform::posix
