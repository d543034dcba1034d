// The library's trace as the host reads it while one call of the export runs: on POSIX through a descriptor
// that the library writes each line to, on Windows by catching what OutputDebugStringA raises. Each line is
// one of the library's trace points (TracePoints.h), "Module.cpp(line) Function: operation", then " = text",
// " = number" or ": errno = code", and is read back by the point's id.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform.h"
#include "TracePoints.h"

namespace customcheck::tool {

struct TraceLine {
  std::string function;
  std::string operation;
  bool known = false;  // the operation is one of the library's trace points: id is that point
  TraceId id = TraceId::kNullArgument;
  std::string text;     // what follows " = ", if anything
  bool failed = false;  // the line reports a failed call
  platform::Dword error = 0;
};

// Reads a trace line back into its parts.
TraceLine ParseTraceLine(const std::string& line);

// What the install report makes of a trace point: the part of the run it marks or the way an entry ended.
enum class TraceRole {
  kFileEntry,         // the copy pass takes up its next entry (the text is its source)
  kRegEntry,          // the registry writer takes up its next entry (the text is its value name)
  kLeftInPlace,       // the copy pass leaves the entry's destination as it is
  kRefusal,           // the entry is refused before any call for it fails: the report says why in words
  kFailedCall,        // a call failed: the report names it, its path and the error
  kAttributeWarning,  // an attribute could not be changed, and the pass went on: a warning of the entry's
  kEndRunFailed,      // the run's end did not keep the values held back for it
  kStep,              // a step of the run that the report does not read, shown in the raw trace alone
};

// How the report reads a trace point: its role and the field it takes from the line, which must be the
// field the library writes (a test holds the two against each other). Every point has a reading: a point
// added to the library's list without one fails the build.
struct TraceReading {
  TraceRole role;
  TraceField field;
};
TraceReading ReadingOf(TraceId id);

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
  // How this platform hands the lines over (posix/TraceCapture.cpp, win32/TraceCapture.cpp).
  struct State;
  void Stop();
  std::unique_ptr<State> state_;
  std::function<void(const std::string&)> onLine_;
  std::vector<std::string> raw_;
};

// A Win32 error code with the system's text for it, as "error 3: the system cannot find the path specified".
std::string DescribeError(platform::Dword code);
// The system's own text for a code, as it gives it ("" where it has none: POSIX).
std::string SystemErrorText(platform::Dword code);

}  // namespace customcheck::tool
