// The library's trace as the host reads it while one call of the export runs: on POSIX through a descriptor
// that the library writes each line to, on Windows by catching what OutputDebugStringA raises. Each line is
// "Module.cpp(line) Function: operation", then " = text", " = number" or ": errno = code".
#pragma once

#include <string>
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

// Captures the trace lines the library writes from construction until Lines() is called.
class TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;
  // Stops capturing and returns what was written.
  std::vector<TraceLine> Lines();

 private:
  void Stop();
  bool active_ = false;
#ifdef _WIN32
  void* handler_ = nullptr;
#else
  int fd_ = -1;
#endif
  std::vector<std::string> raw_;
};

// A Win32 error code with the system's text for it, as "error 3: the system cannot find the path specified".
std::string DescribeError(platform::Dword code);

}  // namespace customcheck::tool
