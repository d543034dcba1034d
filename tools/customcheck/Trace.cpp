// Reading the library's trace, and the system's texts for the error codes it reports.
#include "Trace.h"

#include <cstdlib>
#include <string_view>

namespace customcheck::tool {

namespace {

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
    parsed.known = FindTraceId(parsed.operation, &parsed.id);
    return parsed;
  }
  std::size_t equals = rest.find(" = ");
  if (equals != std::string_view::npos) {
    parsed.operation = std::string(rest.substr(0, equals));
    parsed.text = std::string(rest.substr(equals + 3));
  } else {
    parsed.operation = std::string(rest);
  }
  parsed.known = FindTraceId(parsed.operation, &parsed.id);
  return parsed;
}

TraceReading ReadingOf(TraceId id) {
  using Field = TraceField;
  switch (id) {
    case TraceId::kFileEntry: return {TraceRole::kFileEntry, Field::kText};
    case TraceId::kRegEntry: return {TraceRole::kRegEntry, Field::kText};
    case TraceId::kLeftInPlace: return {TraceRole::kLeftInPlace, Field::kText};
    case TraceId::kNoSource:
    case TraceId::kSourceIsDirectory:
    case TraceId::kDestinationIsDirectory: return {TraceRole::kRefusal, Field::kText};
    case TraceId::kSourcePathTooLong:
    case TraceId::kDestinationPathTooLong:
    case TraceId::kKeyPathTooLong: return {TraceRole::kRefusal, Field::kText};
    case TraceId::kDestinationAttributesFailed:
    case TraceId::kSourceAttributesFailed: return {TraceRole::kAttributeWarning, Field::kError};
    case TraceId::kDriverDirectoryFailed:
    case TraceId::kSourceSearchFailed:
    case TraceId::kDestinationSearchFailed:
    case TraceId::kGetTempPathFailed:
    case TraceId::kCopyFileFailed:
    case TraceId::kGetTempFileNameFailed:
    case TraceId::kCopyToTemporaryFileFailed:
    case TraceId::kMoveFileExFailed:
    case TraceId::kGetFileAttributesFailed:
    case TraceId::kSetFileAttributesFailed:
    case TraceId::kRegCreateKeyFailed:
    case TraceId::kRegSetValueExFailed: return {TraceRole::kFailedCall, Field::kError};
    case TraceId::kEndRunFailed: return {TraceRole::kEndRunFailed, Field::kError};
    // The machine cannot run at all; the host refuses such a machine before it calls the export.
    case TraceId::kBeginRunFailed: return {TraceRole::kStep, Field::kError};
    case TraceId::kNullArgument:
    case TraceId::kRegListRefused:
    case TraceId::kFileListRefused:
    case TraceId::kRegistryFailed: return {TraceRole::kStep, Field::kNone};
    case TraceId::kCopyPassFailed: return {TraceRole::kStep, Field::kNumber};
    case TraceId::kListPathTooLong:
    case TraceId::kNoListFile:
    case TraceId::kListNotOpened:
    case TraceId::kListNotRead:
    case TraceId::kListSizeUnknown:
    case TraceId::kNoSectionBlock:
    case TraceId::kSectionBlockNotLocked:
    case TraceId::kSectionTooLarge:
    case TraceId::kTableFull:
    case TraceId::kMalformedRow:
    case TraceId::kNoTerminator:
    case TraceId::kTryCopyFileFailed: return {TraceRole::kStep, Field::kText};
  }
  return {TraceRole::kStep, Field::kNone};
}

// Ends the capture before it reads raw_. The reader thread fills that vector without a lock, so it
// may be read here only once the thread has been joined.
std::vector<TraceLine> TraceCapture::Lines() {
  Stop();
  std::vector<TraceLine> lines;
  for (const std::string& line : raw_) lines.push_back(ParseTraceLine(line));
  return lines;
}

std::string DescribeError(platform::Dword code) {
  std::string text = SystemErrorText(code);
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
