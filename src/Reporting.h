// Error boxes, the trace hook and the bounded text functions on which every path and message rests.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "Platform.h"
#include "TracePoints.h"

namespace customcheck {

// Status of the bounded text functions, in the platform's result form: negative means failure.
using TextStatus = std::int32_t;
constexpr TextStatus kTextOk = 0;
constexpr TextStatus kTextInvalidParameter = static_cast<TextStatus>(0x80070057u);
constexpr TextStatus kTextInsufficientBuffer = static_cast<TextStatus>(0x8007007Au);
// The largest capacity, in characters, that the bounded text functions accept.
constexpr std::size_t kTextMaxChars = 2147483647u;

// A path buffer, and a text field of a list: at most 259 characters and the terminating NUL (Platform.h).
using platform::kPathChars;

// A message box holds 4096 characters of text and the terminating NUL; a longer text is not shown at all.
constexpr std::size_t kMessageChars = 4097;

// Every failure message contains this frame line.
#define CC_FRAME "*** Copying process FAILED ***"

// Appends source to the NUL-terminated text in destination, a buffer of capacity characters. Returns kTextOk;
// kTextInvalidParameter (destination untouched) when capacity is 0, above kTextMaxChars or holds no NUL;
// kTextInsufficientBuffer when the joined text needs more than capacity - 1 characters, destination then
// holding capacity - 1 characters (its old text and the front of source) and a NUL.
TextStatus StringCchCatA(char* destination, std::size_t capacity, const char* source);

// Forms directory, one backslash and name in path, each appended with StringCchCatA and the buffer's whole
// capacity, as the list path and the source paths are formed: nothing else is tested, so a directory that ends
// in a backslash gets a second one. False when the joined text does not fit; path then holds what was formed.
bool FormInstallPath(char (&path)[kPathChars], const char* directory, const char* name);

// Formats as vsnprintf does into destination, a buffer of capacity characters. Returns kTextOk;
// kTextInvalidParameter (nothing written) when capacity is 0 or above kTextMaxChars; kTextInsufficientBuffer
// when the text is longer than capacity - 1, destination then holding its front and a NUL.
TextStatus StringCchVPrintfA(char* destination, std::size_t capacity, const char* format, va_list arguments);

// Formats a failure message and shows it in a modal error box with no owner (pass nullptr). An unreadable
// format, a text of more than 4096 characters and a box that cannot be shown all pass in silence.
void ShowErrorBox(void* owner, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The trace hook: format is "%s", "%s = %s", "%s = %ld" or "%s: errno = %ld", the first argument a label that
// names the module, line, function and operation. It changes no result; it only forwards the line to the
// platform's debug-output sink. Its two leading integers are reserved: every caller passes 0 and the hook
// ignores them.
void TracePoint(int reserved1, int reserved2, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// The label of a trace line: "Module.cpp(line) Function: operation".
#define CC_TRACE_LABEL(operation) ::customcheck::TraceLabel(__FILE__, __LINE__, __func__, operation).text

struct TraceLabel {
  TraceLabel(const char* file, int line, const char* function, const char* operation);
  char text[256];
};

// Where a trace point is written: the module, line and function that its label names.
struct TraceSite {
  const char* file;
  int line;
  const char* function;
};
#define CC_TRACE_SITE (::customcheck::TraceSite{__FILE__, __LINE__, __func__})

// Writes the line of a trace point (TracePoints.h) through the trace hook: its label, then a text, or a number
// (" = %ld", or ": errno = %ld" for a point whose field is an error code).
void WriteTrace(const TraceSite& site, TraceId id);
void WriteTrace(const TraceSite& site, TraceId id, const char* text);
void WriteTrace(const TraceSite& site, TraceId id, long number);

// The same for a point the code names, with the field its list gives it, which the build checks:
// CC_TRACE(kNullArgument), CC_TRACE_WITH(kNoSource, sourcePath), CC_TRACE_WITH(kCopyFileFailed, error).
#define CC_TRACE(id) ::customcheck::TraceAt<::customcheck::TraceId::id>(CC_TRACE_SITE)
#define CC_TRACE_WITH(id, value) ::customcheck::TraceAt<::customcheck::TraceId::id>(CC_TRACE_SITE, value)

// Traces the end of a run that kept out what the layer held back for it: ended is platform::EndRun's code,
// and a run that ended with 0 leaves no line. The step that ended the run traces its own line first.
void TraceRunEnd(const TraceSite& site, long ended);

template <TraceId id>
void TraceAt(const TraceSite& site) {
  static_assert(TraceFieldOf(id) == TraceField::kNone, "this trace point carries a field");
  WriteTrace(site, id);
}
template <TraceId id>
void TraceAt(const TraceSite& site, const char* text) {
  static_assert(TraceFieldOf(id) == TraceField::kText, "this trace point carries no text");
  WriteTrace(site, id, text);
}
template <TraceId id>
void TraceAt(const TraceSite& site, long number) {
  static_assert(TraceFieldOf(id) == TraceField::kNumber || TraceFieldOf(id) == TraceField::kError,
                "this trace point carries no number");
  WriteTrace(site, id, number);
}

}  // namespace customcheck
