// Reading the list file: a section is loaded into one block through the platform's profile reader, walked
// row by row, and each row split into the fixed fields of its table entry.
#include "ListFile.h"

#include <cstring>

#include "Platform.h"
#include "Reporting.h"

namespace customcheck {

CustomRegEntry CustomRegList[kTableEntries];
CustomFileEntry CustomFileList[kTableEntries];

namespace {

bool IsWhiteSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Copies a field into a table text; the caller has made sure that it fits.
void StoreText(char (&target)[kTextChars], const char* field) {
  std::size_t length = std::strlen(field);
  std::memcpy(target, field, length + 1);
}

// Splits up to fieldCount fields of line into fields. Returns the first problem in field order.
RowResult SplitFields(char* line, const char* delimiters, int fieldCount, char** fields) {
  // Taken before splitting, which cuts the line at each field's end.
  std::size_t length = std::strlen(line);
  FieldSplitter splitter(line, delimiters);
  for (int i = 0; i < fieldCount; ++i) {
    fields[i] = splitter.Next();
    if (fields[i] == nullptr) return {RowError::kFieldMissing, i + 1, length};
    if (std::strlen(fields[i]) >= kTextChars) {
      return {RowError::kFieldTooLong, i + 1, static_cast<std::size_t>(fields[i] - line)};
    }
  }
  return {RowError::kNone, 0, 0};
}

// Copies a row into its line buffer, or refuses a row that does not fit.
bool CopyRow(const char* row, std::size_t length, char* line, std::size_t lineChars) {
  if (length >= lineChars) return false;
  std::memcpy(line, row, length);
  line[length] = '\0';
  return true;
}

// A section loaded into its block.
struct SectionBlock {
  platform::MemoryHandle handle = nullptr;
  char* data = nullptr;
  platform::Dword count = 0;
};

void ReleaseSection(SectionBlock* block) {
  if (block->data != nullptr) platform::GlobalUnlock(block->handle);
  if (block->handle != nullptr) platform::GlobalFree(block->handle);
  block->handle = nullptr;
  block->data = nullptr;
}

// Loads section of the list file into a block of the file's size plus kBlockSlack bytes.
bool LoadSection(const char* listPath, const char* section, SectionBlock* block) {
  platform::FileHandle file = platform::CreateFile(listPath, platform::kGenericRead, 0, platform::kOpenExisting,
                                                   platform::kFileAttributeNormal);
  if (file == platform::InvalidFileHandle()) {
    TracePoint(0, 0, "%s: errno = %ld", CC_TRACE_LABEL("CreateFile of the list file"),
               static_cast<long>(platform::GetLastError()));
    return false;
  }
  platform::Dword size = platform::GetFileSize(file, nullptr);
  platform::CloseHandle(file);
  // A size that cannot be taken, or one so large that the block's size would wrap, is never read as a
  // shorter list.
  if (size > platform::kInvalidFileSize - kBlockSlack) {
    TracePoint(0, 0, "%s = %s", CC_TRACE_LABEL("GetFileSize of the list file"), listPath);
    return false;
  }
  platform::Dword capacity = size + kBlockSlack;
  block->handle = platform::GlobalAlloc(platform::kGmemMoveable | platform::kGmemZeroinit, capacity);
  if (block->handle == nullptr) {
    TracePoint(0, 0, "%s = %s", CC_TRACE_LABEL("GlobalAlloc of the section block"), listPath);
    return false;
  }
  block->data = static_cast<char*>(platform::GlobalLock(block->handle));
  if (block->data == nullptr) {
    TracePoint(0, 0, "%s = %s", CC_TRACE_LABEL("GlobalLock of the section block"), listPath);
    ReleaseSection(block);
    return false;
  }
  block->count = platform::GetPrivateProfileSection(section, block->data, capacity, listPath);
  // The reader signals a cut section with capacity - 2; a count that large cannot come from a whole section,
  // whose text is never longer than the file.
  if (block->count >= capacity - 2) {
    TracePoint(0, 0, "%s = %s", CC_TRACE_LABEL("GetPrivateProfileSection: the section does not fit"), listPath);
    ReleaseSection(block);
    return false;
  }
  return true;
}

// The row at position, within the section data that ends at end; past the data it is the empty row.
std::size_t RowLength(const char* position, const char* end) {
  if (position >= end) return 0;
  return strnlen(position, static_cast<std::size_t>(end - position));
}

const char* RowAt(const char* position, const char* end) { return position < end ? position : ""; }

}  // namespace

bool FieldSplitter::IsDelimiter(char c) const { return c != '\0' && std::strchr(delimiters_, c) != nullptr; }

char* FieldSplitter::Next() {
  if (next_ == nullptr) return nullptr;
  char* p = next_;
  while (IsDelimiter(*p)) ++p;
  if (*p == '\0') {
    next_ = p;
    return nullptr;
  }
  char* field = p;
  while (*p != '\0') {
    if (platform::IsDBCSLeadByte(static_cast<unsigned char>(*p))) {
      // A lead byte takes its trail byte with it; a stray lead byte at the end of the row takes nothing.
      p += (p[1] != '\0') ? 2 : 1;
      continue;
    }
    if (IsDelimiter(*p)) break;
    ++p;
  }
  if (*p != '\0') {
    *p = '\0';
    next_ = p + 1;
  } else {
    next_ = p;
  }
  return field;
}

std::int32_t ParseNumber(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (IsWhiteSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  // Accumulate in 64 bits and stop growing once past the range: the result is clamped, never wrapped.
  constexpr std::int64_t kLimit = static_cast<std::int64_t>(INT32_MAX) + 1;
  std::int64_t magnitude = 0;
  while (*p >= '0' && *p <= '9') {
    magnitude = magnitude * 10 + (*p++ - '0');
    if (magnitude > kLimit) magnitude = kLimit;
  }
  if (negative) return static_cast<std::int32_t>(-magnitude);
  return magnitude > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(magnitude);
}

RowResult ParseRegRow(const char* row, std::size_t length, CustomRegEntry* entry) {
  char line[kRegLineChars];
  if (!CopyRow(row, length, line, sizeof line)) return {RowError::kRowTooLong, 0, kRegLineChars - 1};
  char* fields[kRegFields];
  RowResult result = SplitFields(line, kRegDelimiters, kRegFields, fields);
  if (result.error != RowError::kNone) return result;
  StoreText(entry->subKey, fields[0]);
  StoreText(entry->valueName, fields[1]);
  // Only the exact text "0" makes a number value: "00" and " 0" are text values.
  if (std::strcmp(fields[2], "0") == 0) {
    entry->isText = 0;
    entry->dwordValue = ParseNumber(fields[4]);
  } else {
    entry->isText = 1;
    StoreText(entry->textValue, fields[4]);
  }
  return result;
}

RowResult ParseFileRow(const char* row, std::size_t length, CustomFileEntry* entry) {
  char line[kFileLineChars];
  if (!CopyRow(row, length, line, sizeof line)) return {RowError::kRowTooLong, 0, kFileLineChars - 1};
  char* fields[kFileFields];
  RowResult result = SplitFields(line, kFileDelimiters, kFileFields, fields);
  if (result.error != RowError::kNone) return result;
  StoreText(entry->sourceName, fields[0]);
  StoreText(entry->targetName, fields[1]);
  static const char* const kModeTexts[] = {"0", "1", "2", "3"};
  for (std::int32_t mode = MODE_UPDATE; mode <= MODE_OVERWRITE_READONLY; ++mode) {
    if (std::strcmp(fields[2], kModeTexts[mode]) == 0) {
      entry->copyMode = mode;
      return result;
    }
  }
  return {RowError::kBadCopyMode, 3, static_cast<std::size_t>(fields[2] - line)};
}

int ReadCustomRegSection(const char* data, std::uint32_t count) {
  if (count == 0) {
    // A missing or empty section is no error: the terminator entry alone, and nothing is written.
    StoreText(CustomRegList[0].subKey, LIST_TERMINATOR);
    StoreText(CustomRegList[0].valueName, LIST_TERMINATOR);
    return 1;
  }
  const char* end = data + count;
  const char* position = data;
  for (std::size_t index = 0;; ++index) {
    const char* row = RowAt(position, end);
    std::size_t length = RowLength(position, end);
    if (index == kTableEntries) {
      TracePoint(0, 0, "%s = %s", CC_TRACE_LABEL("CUSTOMREG has more rows than the table holds"), row);
      return 0;
    }
    // Only a terminator row ends the walk: rows that run out without one bring it onto the empty row.
    if (ParseRegRow(row, length, &CustomRegList[index]).error != RowError::kNone) {
      TracePoint(0, 0, "%s = %s", CC_TRACE_LABEL("malformed CUSTOMREG row"), row);
      return 0;
    }
    position += length + 1;
    if (std::strcmp(CustomRegList[index].subKey, LIST_TERMINATOR) == 0) return 1;
  }
}

int ReadCustomFileSection(const char* data, std::uint32_t count) {
  const char* end = data + count;
  const char* position = data;
  for (std::size_t index = 0;;) {
    const char* row = RowAt(position, end);
    std::size_t length = RowLength(position, end);
    if (ParseFileRow(row, length, &CustomFileList[index]).error != RowError::kNone) {
      TracePoint(0, 0, "%s = %s", CC_TRACE_LABEL("malformed CUSTOMFILES row"), row);
      return 0;
    }
    position += length + 1;
    bool terminator = std::strcmp(CustomFileList[index].sourceName, LIST_TERMINATOR) == 0;
    ++index;
    if (terminator) return 1;
    if (position >= end) {
      // The rows ended without a terminator row: one is appended, if the table has room for it.
      if (index == kTableEntries) {
        TracePoint(0, 0, "%s = %s", CC_TRACE_LABEL("CUSTOMFILES leaves no room for the terminator"), row);
        return 0;
      }
      StoreText(CustomFileList[index].sourceName, LIST_TERMINATOR);
      StoreText(CustomFileList[index].targetName, LIST_TERMINATOR);
      return 1;
    }
    if (index == kTableEntries) {
      TracePoint(0, 0, "%s = %s", CC_TRACE_LABEL("CUSTOMFILES has more rows than the table holds"),
                 RowAt(position, end));
      return 0;
    }
  }
}

int GetCustomRegList(const char* listPath) {
  SectionBlock block;
  if (!LoadSection(listPath, kRegSection, &block)) return 0;
  int result = ReadCustomRegSection(block.data, block.count);
  ReleaseSection(&block);
  return result;
}

int GetCustomFileList(const char* listPath) {
  SectionBlock block;
  if (!LoadSection(listPath, kFileSection, &block)) return 0;
  int result = ReadCustomFileSection(block.data, block.count);
  ReleaseSection(&block);
  return result;
}

}  // namespace customcheck
