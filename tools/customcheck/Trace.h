// The library's trace as the host reads it while one call of the export runs: on POSIX through a descriptor
// that the library writes each line to, on Windows by catching what OutputDebugStringA raises. Each line is
// "Module.cpp(line) Function: operation", then " = text", " = number" or ": errno = code".
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Platform.h"

namespace customcheck::tool {

struct TraceLine {
  std::string function;
  std::string operation;
  std::string text;     // what follows " = ", if anything
  bool failed = false;  // the line reports a failed call
  platform::Dword error = 0;
};

// Reads a trace line back into its parts.
TraceLine ParseTraceLine(const std::string& line);

// Captures the trace lines the library writes from construction until Lines() is called. onLine, when given,
// is called with each line as it is written (on POSIX from a thread of the capture's own), so that a caller can
// show progress while the library works.
class TraceCapture {
 public:
  explicit TraceCapture(std::function<void(const std::string&)> onLine = nullptr);
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;
  // Stops capturing and returns what was written.
  std::vector<TraceLine> Lines();

 private:
  void Stop();
  bool active_ = false;
  std::function<void(const std::string&)> onLine_;
#ifdef _WIN32
  void* handler_ = nullptr;
#else
  int write_ = -1;
  int read_ = -1;  // the pipe's end that Stop() reads, when no thread does
  std::thread reader_;
#endif
  std::vector<std::string> raw_;
};

// A Win32 error code with the system's text for it, as "error 3: the system cannot find the path specified".
std::string DescribeError(platform::Dword code);

}  // namespace customcheck::tool
