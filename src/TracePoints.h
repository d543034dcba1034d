// The library's trace points: every line the trace hook writes is one of these, written by the core by its id
// (CC_TRACE, Reporting.h) and read back by the host by its id (tools/customcheck/Trace.h), so that a point's
// text changes for both or for neither. A line reads "Module.cpp(line) Function: text" and then the point's
// field.
#pragma once

#include <cstddef>
#include <string_view>

namespace customcheck {

// What follows a trace point's text: nothing, " = " and a text, " = " and a number, or ": errno = " and the
// error code of the call that failed.
enum class TraceField { kNone, kText, kNumber, kError };

// Each point: its id, its text (the step or call the line names) and its field.
#define CUSTOMCHECK_TRACE_POINTS(X)                                                                               \
  /* The run (CustomCheck.cpp). */                                                                                \
  X(NullArgument, "a null argument", kNone)                                                                       \
  X(ListPathTooLong, "the list path does not fit", kText)                                                         \
  X(BeginRunFailed, "BeginRun", kError)                                                                           \
  X(NoListFile, "no list file", kText)                                                                            \
  X(RegListRefused, "GetCustomRegList", kNone)                                                                    \
  X(FileListRefused, "GetCustomFileList", kNone)                                                                  \
  X(CopyPassFailed, "CopyCustomFiles", kNumber)                                                                   \
  X(RegistryFailed, "WriteCustomKey", kNone)                                                                      \
  X(EndRunFailed, "EndRun", kError)                                                                               \
  /* The readers (ListFile.cpp): a section that cannot be loaded, and the row a walk refuses. */                  \
  X(ListNotOpened, "the list file cannot be opened to take its size", kText)                                      \
  X(ListNotRead, "the list file cannot be read", kText)                                                           \
  X(ListSizeUnknown, "the list file's size cannot be taken", kText)                                               \
  X(NoSectionBlock, "no memory block for the section", kText)                                                     \
  X(SectionBlockNotLocked, "the section's memory block cannot be locked", kText)                                  \
  X(SectionTooLarge, "the section does not fit its block", kText)                                                 \
  X(TableFull, "the section has more rows than the table holds", kText)                                           \
  X(MalformedRow, "malformed row", kText)                                                                         \
  X(NoTerminator, "the rows end without a terminator, or there are none", kText)                                  \
  /* The copy pass (FileInstall.cpp): each entry, and how it ends. */                                             \
  X(DriverDirectoryFailed, "GetPrinterDriverDirectory", kError)                                                   \
  X(FileEntry, "file entry", kText)                                                                               \
  X(SourcePathTooLong, "the source path does not fit", kText)                                                     \
  X(NoSource, "no source", kText)                                                                                 \
  X(SourceIsDirectory, "the source is a directory", kText)                                                        \
  X(DestinationPathTooLong, "the destination path does not fit", kText)                                           \
  X(DestinationIsDirectory, "the destination is a directory", kText)                                              \
  X(DestinationAttributesFailed, "SetFileAttributes of the destination", kError)                                  \
  X(LeftInPlace, "left in place", kText)                                                                          \
  X(SourceAttributesFailed, "SetFileAttributes of the source", kError)                                            \
  X(SourceSearchFailed, "FindFirstFile of the source", kError)                                                    \
  X(DestinationSearchFailed, "FindFirstFile of the destination", kError)                                          \
  X(TryCopyFileFailed, "TryCopyFile", kText)                                                                      \
  /* The placing of one file (FileInstall.cpp). */                                                                \
  X(GetTempPathFailed, "GetTempPath", kError)                                                                     \
  X(CopyFileFailed, "CopyFile", kError)                                                                           \
  X(GetTempFileNameFailed, "GetTempFileName", kError)                                                             \
  X(CopyToTemporaryFileFailed, "CopyFile to the temporary file", kError)                                          \
  X(MoveFileExFailed, "MoveFileEx", kError)                                                                       \
  X(GetFileAttributesFailed, "GetFileAttributes", kError)                                                         \
  X(SetFileAttributesFailed, "SetFileAttributes", kError)                                                         \
  /* The registry writer (RegistryValues.cpp). */                                                                 \
  X(RegEntry, "registry entry", kText)                                                                            \
  X(KeyPathTooLong, "the key path does not fit", kText)                                                           \
  X(RegCreateKeyFailed, "RegCreateKey", kError)                                                                   \
  X(RegSetValueExFailed, "RegSetValueEx", kError)

enum class TraceId {
#define CUSTOMCHECK_TRACE_ID(id, text, field) k##id,
  CUSTOMCHECK_TRACE_POINTS(CUSTOMCHECK_TRACE_ID)
#undef CUSTOMCHECK_TRACE_ID
};

struct TracePointInfo {
  const char* text;
  TraceField field;
};

constexpr TracePointInfo kTracePoints[] = {
#define CUSTOMCHECK_TRACE_INFO(id, text, field) {text, TraceField::field},
    CUSTOMCHECK_TRACE_POINTS(CUSTOMCHECK_TRACE_INFO)
#undef CUSTOMCHECK_TRACE_INFO
};
constexpr std::size_t kTracePointCount = sizeof kTracePoints / sizeof kTracePoints[0];

constexpr const char* TraceText(TraceId id) { return kTracePoints[static_cast<std::size_t>(id)].text; }
constexpr TraceField TraceFieldOf(TraceId id) { return kTracePoints[static_cast<std::size_t>(id)].field; }

// The point whose text is text, for a reader of the trace: false for a text that is none of them.
inline bool FindTraceId(std::string_view text, TraceId* id) {
  for (std::size_t i = 0; i < kTracePointCount; ++i) {
    if (text == kTracePoints[i].text) {
      *id = static_cast<TraceId>(i);
      return true;
    }
  }
  return false;
}

}  // namespace customcheck
