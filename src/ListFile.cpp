// Reading the list file: a section is loaded into one block through the platform's profile reader and walked
// row by row, each row split into the fixed fields of its table entry.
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
void StoreText(char (&target)[kPathChars], const char* field) {
  std::size_t length = std::strlen(field);
  std::memcpy(target, field, length + 1);
}

// Splits up to fieldCount fields of line into fields, and one more into spans when the row has it. Returns the
// first problem in field order.
RowResult SplitFields(char* line, const char* delimiters, int fieldCount, char** fields, RowFields* spans) {
  // Taken before splitting, which cuts the line at each field's end: a missing field is shown at the row's
  // end, where the next field would have begun.
  std::size_t length = std::strlen(line);
  FieldSplitter splitter(line, delimiters);
  RowResult result = {RowError::kNone, 0, 0};
  for (int i = 0; i < fieldCount + 1; ++i) {
    char* field = splitter.Next();
    if (field == nullptr) {
      if (i < fieldCount) result = {RowError::kFieldMissing, i + 1, length};
      break;
    }
    std::size_t fieldLength = std::strlen(field);
    if (spans != nullptr) spans->spans[spans->count++] = {static_cast<std::size_t>(field - line), fieldLength};
    if (i == fieldCount) break;
    fields[i] = field;
    if (fieldLength >= kPathChars) {
      result = {RowError::kFieldTooLong, i + 1, static_cast<std::size_t>(field - line)};
      break;
    }
  }
  return result;
}

// Copies a row into its line buffer, or refuses a row that does not fit.
bool CopyRow(const char* row, std::size_t length, char* line, std::size_t lineChars) {
  if (length >= lineChars) return false;
  std::memcpy(line, row, length);
  line[length] = '\0';
  return true;
}

// Whether a row's first field is the terminator text, whatever the rest of it holds (a row too long to be
// split counts too). The terminator text is no lead byte, so no double-byte rule is needed here.
bool StartsWithTerminator(const char* row, std::size_t length, const char* delimiters) {
  std::size_t i = 0;
  while (i < length && row[i] != '\0' && std::strchr(delimiters, row[i]) != nullptr) ++i;
  if (i >= length || row[i] != LIST_TERMINATOR[0]) return false;
  return i + 1 == length || row[i + 1] == '\0' || std::strchr(delimiters, row[i + 1]) != nullptr;
}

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

NumberReading ReadNumber(const char* text) {
  NumberReading reading;
  const unsigned char* start = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* p = start;
  while (IsWhiteSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  reading.digitsBegin = static_cast<std::size_t>(p - start);
  // Accumulate in 64 bits and stop growing once past the range: the result is clamped, never wrapped.
  constexpr std::int64_t kLimit = static_cast<std::int64_t>(INT32_MAX) + 1;
  std::int64_t magnitude = 0;
  bool beyond = false;
  while (*p >= '0' && *p <= '9') {
    magnitude = magnitude * 10 + (*p++ - '0');
    if (magnitude > kLimit) {
      magnitude = kLimit;
      beyond = true;
    }
  }
  reading.digitsEnd = static_cast<std::size_t>(p - start);
  if (negative) {
    reading.value = static_cast<std::int32_t>(-magnitude);
    reading.clamped = beyond;
  } else {
    reading.value = magnitude > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(magnitude);
    reading.clamped = magnitude > INT32_MAX;
  }
  return reading;
}

std::int32_t ParseNumber(const char* text) { return ReadNumber(text).value; }

RowResult ParseRegRow(const char* row, std::size_t length, CustomRegEntry* entry, RowFields* spans) {
  char line[kRegLineChars];
  if (!CopyRow(row, length, line, sizeof line)) return {RowError::kRowTooLong, 0, kRegLineChars - 1};
  char* fields[kRegFields];
  RowResult result = SplitFields(line, kRegDelimiters, kRegFields, fields, spans);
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

RowResult ParseFileRow(const char* row, std::size_t length, CustomFileEntry* entry, RowFields* spans) {
  char line[kFileLineChars];
  if (!CopyRow(row, length, line, sizeof line)) return {RowError::kRowTooLong, 0, kFileLineChars - 1};
  char* fields[kFileFields];
  RowResult result = SplitFields(line, kFileDelimiters, kFileFields, fields, spans);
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

// ---- The walk --------------------------------------------------------------------------------------------

SectionWalk::SectionWalk(ListSection section, const char* data, std::uint32_t count, CustomRegEntry* regTable,
                         CustomFileEntry* fileTable)
    : section_(section),
      data_(data),
      end_data_(data + count),
      position_(data),
      regTable_(regTable),
      fileTable_(fileTable) {
  if (count != 0) return;
  // A missing or empty section: no rows at all. For CUSTOMREG that is the terminator entry alone, and nothing
  // is written; for CUSTOMFILES it is a format error, and the table is left as it is.
  done_ = true;
  end_ = SectionEnd::kEmpty;
  if (section_ == ListSection::kReg && regTable_ != nullptr) {
    StoreText(regTable_[0].subKey, LIST_TERMINATOR);
    StoreText(regTable_[0].valueName, LIST_TERMINATOR);
  }
}

bool SectionWalk::Next() {
  if (done_) return false;
  if (position_ >= end_data_) {
    Finish();
    return false;
  }
  const bool reg = section_ == ListSection::kReg;
  row_ = SectionRow();
  row_.index = next_++;
  row_.offset = static_cast<std::size_t>(position_ - data_);
  row_.text = position_;
  row_.length = strnlen(position_, static_cast<std::size_t>(end_data_ - position_));
  position_ += row_.length + 1;
  if (terminated_) {
    row_.read = false;
    return true;
  }
  row_.fits = row_.index < kTableEntries;
  row_.terminator = StartsWithTerminator(row_.text, row_.length, reg ? kRegDelimiters : kFileDelimiters);
  // A row the table has no entry for is still judged, into an entry of its own that nobody reads.
  if (reg) {
    CustomRegEntry spare;
    CustomRegEntry* entry = (row_.fits && regTable_ != nullptr) ? &regTable_[row_.index] : &spare;
    row_.verdict = ParseRegRow(row_.text, row_.length, entry, &row_.fields);
  } else {
    CustomFileEntry spare;
    CustomFileEntry* entry = (row_.fits && fileTable_ != nullptr) ? &fileTable_[row_.index] : &spare;
    row_.verdict = ParseFileRow(row_.text, row_.length, entry, &row_.fields);
  }
  if (!Accepts(row_)) refused_ = true;
  if (row_.terminator) terminated_ = true;
  return true;
}

void SectionWalk::Finish() {
  done_ = true;
  if (terminated_) {
    end_ = SectionEnd::kTerminated;
  } else if (section_ == ListSection::kReg) {
    // Only a terminator row ends a CUSTOMREG list.
    end_ = SectionEnd::kNoTerminator;
  } else if (next_ >= kTableEntries) {
    end_ = SectionEnd::kNoRoomForTerminator;
  } else {
    // CUSTOMFILES rows may run out without a terminator row: the entry after the last row becomes one.
    end_ = SectionEnd::kTerminatorAppended;
    if (fileTable_ != nullptr && !refused_) {
      StoreText(fileTable_[next_].sourceName, LIST_TERMINATOR);
      StoreText(fileTable_[next_].targetName, LIST_TERMINATOR);
    }
  }
}

bool SectionWalk::EndAccepted() const {
  switch (end_) {
    case SectionEnd::kTerminated:
    case SectionEnd::kTerminatorAppended: return true;
    case SectionEnd::kEmpty: return section_ == ListSection::kReg;
    case SectionEnd::kNoTerminator:
    case SectionEnd::kNoRoomForTerminator: return false;
  }
  return false;
}

// ---- The readers -----------------------------------------------------------------------------------------

namespace {

// A reader's walk: it stops at the first row it refuses and traces it.
int ReadSection(ListSection section, const char* data, std::uint32_t count) {
  SectionWalk walk(section, data, count, CustomRegList, CustomFileList);
  while (walk.Next()) {
    const SectionRow& row = walk.row();
    if (!row.fits) {
      CC_TRACE_WITH(kTableFull, row.text);
      return 0;
    }
    if (row.verdict.error != RowError::kNone) {
      CC_TRACE_WITH(kMalformedRow, row.text);
      return 0;
    }
    if (row.terminator) return 1;
  }
  if (walk.accepted()) return 1;
  CC_TRACE_WITH(kNoTerminator, section == ListSection::kReg ? kRegSection : kFileSection);
  return 0;
}

int GetList(const char* listPath, ListSection section) {
  SectionBlock block;
  if (!block.Load(listPath, section == ListSection::kReg ? kRegSection : kFileSection)) {
    WriteTrace(CC_TRACE_SITE, block.problem(), listPath);
    return 0;
  }
  return ReadSection(section, block.data(), block.count());
}

}  // namespace

int ReadCustomRegSection(const char* data, std::uint32_t count) { return ReadSection(ListSection::kReg, data, count); }

int ReadCustomFileSection(const char* data, std::uint32_t count) {
  return ReadSection(ListSection::kFiles, data, count);
}

namespace {

// Whether a failed call met the file held by another process, which lets go of it in a moment: a reader waits
// for that a short while instead of failing at once.
bool HeldElsewhere(platform::Dword error) {
  return error == platform::kErrorSharingViolation || error == platform::kErrorLockViolation;
}

// The waits of one load, together at most kListWaitMilliseconds: short at first, as a holder is usually done
// within a millisecond or two.
class BoundedWait {
 public:
  // Waits once more and returns true, or returns false when the bound is reached.
  bool Again() {
    if (waited_ >= kListWaitMilliseconds) return false;
    platform::Dword pause = pause_ < kListWaitMilliseconds - waited_ ? pause_ : kListWaitMilliseconds - waited_;
    platform::Sleep(pause);
    waited_ += pause;
    if (pause_ < kListPauseMilliseconds) pause_ *= 2;
    return true;
  }

 private:
  platform::Dword waited_ = 0;
  platform::Dword pause_ = 1;
};

}  // namespace

bool SectionBlock::Load(const char* listPath, const char* section) {
  Release();
  error_ = 0;
  BoundedWait wait;
  // The size is all the open is for: it shares reads, so that readers of the list at the same moment (another
  // setup's, this call's own profile reader) never keep each other out.
  platform::FileHandle file;
  while ((file = platform::CreateFile(listPath, platform::kGenericRead, platform::kFileShareRead,
                                      platform::kOpenExisting, platform::kFileAttributeNormal)) ==
         platform::InvalidFileHandle()) {
    error_ = platform::GetLastError();
    if (!HeldElsewhere(error_) || !wait.Again()) {
      problem_ = TraceId::kListNotOpened;
      return false;
    }
  }
  error_ = 0;
  platform::Dword size = platform::GetFileSize(file, nullptr);
  platform::CloseHandle(file);
  // A size that cannot be taken, or one so large that the block's size would wrap, is never read as a
  // shorter list.
  if (size > platform::kInvalidFileSize - kBlockSlack) {
    problem_ = TraceId::kListSizeUnknown;
    return false;
  }
  platform::Dword capacity = size + kBlockSlack;
  handle_ = platform::GlobalAlloc(platform::kGmemMoveable | platform::kGmemZeroinit, capacity);
  if (handle_ == nullptr) {
    error_ = platform::GetLastError();
    problem_ = TraceId::kNoSectionBlock;
    return false;
  }
  data_ = static_cast<char*>(platform::GlobalLock(handle_));
  if (data_ == nullptr) {
    error_ = platform::GetLastError();
    problem_ = TraceId::kSectionBlockNotLocked;
    Release();
    return false;
  }
  for (;;) {
    platform::SetLastError(platform::kErrorSuccess);
    count_ = platform::GetPrivateProfileSection(section, data_, capacity, listPath);
    if (count_ != 0) break;
    // No characters: a section that is missing or empty, or a file that could not be read, which only the last
    // error tells apart. A failed read is never a missing section, or a list nobody could read would install
    // nothing and report success. A file not found, just after it was opened, is read as a missing section:
    // Windows' profile functions are documented to leave that code for a name they do not find, and a file
    // removed meanwhile fails the next section's read, whose format needs rows.
    error_ = platform::GetLastError();
    if (error_ == platform::kErrorSuccess || error_ == platform::kErrorFileNotFound) break;
    if (!HeldElsewhere(error_) || !wait.Again()) {
      problem_ = TraceId::kListNotRead;
      Release();
      return false;
    }
  }
  error_ = 0;
  // The reader signals a cut section with capacity - 2; a count that large cannot come from a whole section,
  // whose text is never longer than the file.
  if (count_ >= capacity - 2) {
    problem_ = TraceId::kSectionTooLarge;
    Release();
    return false;
  }
  return true;
}

void SectionBlock::Release() {
  if (data_ != nullptr) platform::GlobalUnlock(handle_);
  if (handle_ != nullptr) platform::GlobalFree(handle_);
  handle_ = nullptr;
  data_ = nullptr;
  count_ = 0;
}

int GetCustomRegList(const char* listPath) { return GetList(listPath, ListSection::kReg); }

int GetCustomFileList(const char* listPath) { return GetList(listPath, ListSection::kFiles); }

}  // namespace customcheck
