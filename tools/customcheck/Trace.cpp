// Reading the library's trace, and the system's texts for the error codes it reports.
#include "Trace.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#ifdef _WIN32
#include "win32/Win32.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace customcheck::tool {

namespace {

#ifndef _WIN32
// The most trace one call of the export writes: a few lines for each of the two tables' 32 entries and the
// run's own, each at most the trace's 1,536 bytes. A pipe that holds it needs no reader while the call runs.
constexpr int kMostTraceBytes = (2 * 32 * 4 + 16) * 1536;
// The capacity asked for: the largest an unprivileged process may give a pipe by default
// (/proc/sys/fs/pipe-max-size).
constexpr int kPipeBytes = 1024 * 1024;
#endif

#ifdef _WIN32
// The capture that OutputDebugStringA's exceptions go to while it is active. One capture at a time: the host
// makes one call.
std::vector<std::string>* gCaptured = nullptr;
const std::function<void(const std::string&)>* gOnLine = nullptr;

LONG CALLBACK CatchDebugString(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (record->ExceptionCode != DBG_PRINTEXCEPTION_C || record->NumberParameters < 2 || gCaptured == nullptr) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
  std::size_t length = static_cast<std::size_t>(record->ExceptionInformation[0]);
  if (text != nullptr && length > 0) {
    gCaptured->emplace_back(text, length - 1);
    if (gOnLine != nullptr && *gOnLine) (*gOnLine)(gCaptured->back());
  }
  return EXCEPTION_CONTINUE_EXECUTION;
}
#endif

// The texts Windows gives for the codes the POSIX layer reports (ErrorCodes.h), so that a report reads the same
// on both.
const char* KnownText(platform::Dword code) {
  switch (code) {
#define CUSTOMCHECK_ERROR_TEXT(name, windowsName, number, text) \
  case number: return text[0] != '\0' ? text : nullptr;
    CUSTOMCHECK_ERROR_CODES(CUSTOMCHECK_ERROR_TEXT)
#undef CUSTOMCHECK_ERROR_TEXT
    default: return nullptr;
  }
}

}  // namespace

TraceLine ParseTraceLine(const std::string& line) {
  TraceLine parsed;
  std::string_view rest(line);
  std::size_t label = rest.find(") ");
  if (label != std::string_view::npos) rest.remove_prefix(label + 2);
  std::size_t colon = rest.find(": ");
  if (colon != std::string_view::npos) {
    parsed.function = std::string(rest.substr(0, colon));
    rest.remove_prefix(colon + 2);
  }
  constexpr std::string_view kErrno = ": errno = ";
  std::size_t error = rest.rfind(kErrno);
  if (error != std::string_view::npos) {
    parsed.operation = std::string(rest.substr(0, error));
    parsed.failed = true;
    parsed.error = static_cast<platform::Dword>(std::strtol(std::string(rest.substr(error + kErrno.size())).c_str(),
                                                            nullptr, 10));
    return parsed;
  }
  std::size_t equals = rest.find(" = ");
  if (equals != std::string_view::npos) {
    parsed.operation = std::string(rest.substr(0, equals));
    parsed.text = std::string(rest.substr(equals + 3));
  } else {
    parsed.operation = std::string(rest);
  }
  return parsed;
}

TraceCapture::TraceCapture(std::function<void(const std::string&)> onLine) : onLine_(std::move(onLine)) {
#ifdef _WIN32
  gCaptured = &raw_;
  gOnLine = &onLine_;
  handler_ = AddVectoredExceptionHandler(1, CatchDebugString);
  active_ = handler_ != nullptr;
#else
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  write_ = ends[1];
  setenv("CUSTOMCHECK_TRACE_FD", std::to_string(write_).c_str(), 1);
  active_ = true;
  // Nobody waits for the lines while the library works: a pipe that holds the most one call can write is read
  // once the call is done, without a thread and its wake-up at every line.
  if (!onLine_ && fcntl(ends[0], F_SETPIPE_SZ, kPipeBytes) >= kMostTraceBytes) {
    read_ = ends[0];
    return;
  }
  // Otherwise a thread of its own reads it: the lines arrive while the library works, and are handed on at once.
  reader_ = std::thread([this, fd = ends[0]] {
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
#endif
}

TraceCapture::~TraceCapture() { Stop(); }

void TraceCapture::Stop() {
  if (!active_) return;
  active_ = false;
#ifdef _WIN32
  RemoveVectoredExceptionHandler(handler_);
  gCaptured = nullptr;
  gOnLine = nullptr;
#else
  unsetenv("CUSTOMCHECK_TRACE_FD");
  close(write_);
  write_ = -1;
  if (reader_.joinable()) reader_.join();
  if (read_ >= 0) {
    std::string text;
    char chunk[65536];
    for (ssize_t got; (got = read(read_, chunk, sizeof chunk)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      text.append(chunk, static_cast<std::size_t>(got));
    }
    close(read_);
    read_ = -1;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      raw_.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) raw_.push_back(text.substr(start));
  }
#endif
}

std::vector<TraceLine> TraceCapture::Lines() {
  Stop();
  std::vector<TraceLine> lines;
  for (const std::string& line : raw_) lines.push_back(ParseTraceLine(line));
  return lines;
}

std::string DescribeError(platform::Dword code) {
  std::string text;
#ifdef _WIN32
  char buffer[512] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, sizeof buffer, nullptr);
  text.assign(buffer, length);
#endif
  if (text.empty() && KnownText(code) != nullptr) text = KnownText(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  std::string out = "error " + std::to_string(code);
  if (!text.empty()) out += ": " + text;
  return out;
}

}  // namespace customcheck::tool
