// The library's trace on POSIX: a pipe whose writing end the library finds in CUSTOMCHECK_TRACE_FD. Where
// nobody waits for the lines while the call runs, a pipe that holds all one call writes is read once it is
// done; else a thread of the capture's own reads it, so that the lines arrive while the library works and
// are handed on at once.
#include "Trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace customcheck::tool {

namespace {

// The most trace one call of the export writes: a few lines for each of the two tables' 32 entries and the
// run's own, each at most the trace's 1,536 bytes. A pipe that holds it needs no reader while the call runs.
constexpr int kMostTraceBytes = (2 * 32 * 4 + 16) * 1536;
// The capacity asked for: the largest an unprivileged process may give a pipe by default
// (/proc/sys/fs/pipe-max-size).
constexpr int kPipeBytes = 1024 * 1024;

}  // namespace

struct TraceCapture::State {
  int write = -1;
  int read = -1;  // the pipe's end that Stop() reads, when no thread does
  std::thread reader;
};

TraceCapture::TraceCapture(std::function<void(const std::string&)> onLine)
    : state_(new State), onLine_(std::move(onLine)) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  state_->write = ends[1];
  setenv("CUSTOMCHECK_TRACE_FD", std::to_string(state_->write).c_str(), 1);
  // Nobody waits for the lines while the library works: a pipe that holds the most one call can write is read
  // once the call is done, without a thread and its wake-up at every line.
  if (!onLine_ && fcntl(ends[0], F_SETPIPE_SZ, kPipeBytes) >= kMostTraceBytes) {
    state_->read = ends[0];
    return;
  }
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
  if (state_->reader.joinable()) state_->reader.join();
  if (state_->read >= 0) {
    std::string text;
    char chunk[65536];
    for (ssize_t got; (got = read(state_->read, chunk, sizeof chunk)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      text.append(chunk, static_cast<std::size_t>(got));
    }
    close(state_->read);
    state_->read = -1;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      raw_.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) raw_.push_back(text.substr(start));
  }
}

std::string SystemErrorText(platform::Dword) { return std::string(); }

}  // namespace customcheck::tool
