// Error boxes, the trace hook and our own implementation of the two bounded text functions.
#include "Reporting.h"

#include <cstdio>
#include <cstring>

#include "Platform.h"

namespace customcheck {

TextStatus StringCchCatA(char* destination, std::size_t capacity, const char* source) {
  if (capacity == 0 || capacity > kTextMaxChars || destination == nullptr) return kTextInvalidParameter;
  std::size_t length = 0;
  while (length < capacity && destination[length] != '\0') ++length;
  if (length == capacity) return kTextInvalidParameter;
  std::size_t room = capacity - length;
  char* out = destination + length;
  while (room > 0 && *source != '\0') {
    *out++ = *source++;
    --room;
  }
  if (room > 0) {
    *out = '\0';
    return kTextOk;
  }
  // The room ran out before the source's NUL: the last character copied gives way to the NUL.
  out[-1] = '\0';
  return kTextInsufficientBuffer;
}

bool FormInstallPath(char (&path)[kPathChars], const char* directory, const char* name) {
  path[0] = '\0';
  return StringCchCatA(path, sizeof path, directory) >= 0 && StringCchCatA(path, sizeof path, "\\") >= 0 &&
         StringCchCatA(path, sizeof path, name) >= 0;
}

TextStatus StringCchVPrintfA(char* destination, std::size_t capacity, const char* format, va_list arguments) {
  if (capacity == 0 || capacity > kTextMaxChars || destination == nullptr) return kTextInvalidParameter;
  // C99 vsnprintf always terminates and returns the whole length, so a cut shows as a result >= capacity.
  int written = std::vsnprintf(destination, capacity, format, arguments);
  if (written < 0) {
    destination[0] = '\0';
    return kTextInsufficientBuffer;
  }
  if (static_cast<std::size_t>(written) >= capacity) return kTextInsufficientBuffer;
  return kTextOk;
}

void ShowErrorBox(void* owner, const char* format, ...) {
  char text[kMessageChars];
  std::memset(text, 0, sizeof text);
  if (platform::IsBadStringPtr(format, 1)) return;
  va_list arguments;
  va_start(arguments, format);
  TextStatus status = StringCchVPrintfA(text, sizeof text, format, arguments);
  va_end(arguments);
  // A shortened message could hide the path or the error code that the user needs: show nothing instead.
  if (status < 0) return;
  platform::MessageBox(owner, text, nullptr, platform::kMbIconError | platform::kMbOk);
}

TraceLabel::TraceLabel(const char* file, int line, const char* function, const char* operation) {
  const char* module = file;
  for (const char* p = file; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') module = p + 1;
  }
  std::snprintf(text, sizeof text, "%s(%d) %s: %s", module, line, function, operation);
}

void WriteTrace(const TraceSite& site, TraceId id) {
  TracePoint(0, 0, "%s", TraceLabel(site.file, site.line, site.function, TraceText(id)).text);
}

void WriteTrace(const TraceSite& site, TraceId id, const char* text) {
  TracePoint(0, 0, "%s = %s", TraceLabel(site.file, site.line, site.function, TraceText(id)).text, text);
}

void WriteTrace(const TraceSite& site, TraceId id, long number) {
  TraceLabel label(site.file, site.line, site.function, TraceText(id));
  if (TraceFieldOf(id) == TraceField::kError) {
    TracePoint(0, 0, "%s: errno = %ld", label.text, number);
  } else {
    TracePoint(0, 0, "%s = %ld", label.text, number);
  }
}

void TraceRunEnd(const TraceSite& site, long ended) {
  if (ended != 0) WriteTrace(site, TraceId::kEndRunFailed, ended);
}

void TracePoint(int reserved1, int reserved2, const char* format, ...) {
  (void)reserved1;
  (void)reserved2;
  if (format == nullptr) return;
  // The trace line is cut rather than dropped: it is a diagnostic, not a message to the user.
  char line[1536];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  platform::OutputDebugString(line);
}

}  // namespace customcheck
