// The library's trace on POSIX: a pipe whose writing end the library finds in CUSTOMCHECK_TRACE_FD, read by a
// thread of the capture's own, so that the lines arrive while the library works and are handed on at once.
#include "Trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace customcheck::tool {

struct TraceCapture::State {
  int write = -1;
  std::thread reader;
};

TraceCapture::TraceCapture(std::function<void(const std::string&)> onLine)
    : state_(new State), onLine_(std::move(onLine)) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  state_->write = ends[1];
  setenv("CUSTOMCHECK_TRACE_FD", std::to_string(state_->write).c_str(), 1);
  state_->reader = std::thread([this, fd = ends[0]] {
    std::string pending;
    char chunk[4096];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) != 0;) {
      if (got < 0) {
        if (errno == EINTR) continue;
        break;
      }
      pending.append(chunk, static_cast<std::size_t>(got));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        raw_.push_back(pending.substr(0, end));
        pending.erase(0, end + 1);
        if (onLine_) onLine_(raw_.back());
      }
    }
    if (!pending.empty()) raw_.push_back(pending);
    close(fd);
  });
}

TraceCapture::~TraceCapture() { Stop(); }

void TraceCapture::Stop() {
  if (state_->write < 0) return;
  unsetenv("CUSTOMCHECK_TRACE_FD");
  close(state_->write);
  state_->write = -1;
  state_->reader.join();
}

std::string SystemErrorText(platform::Dword) { return std::string(); }

}  // namespace customcheck::tool
