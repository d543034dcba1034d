// The list file's two sections, CUSTOMREG and CUSTOMFILES: their format, the field splitter and number rule,
// the walk over a section's rows that every reader of the format shares, the two process-wide tables and the
// readers that fill them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Reporting.h"

namespace customcheck {

// Each table holds 31 rows and the terminator entry: 32 entries are what a package's setup was ever given.
constexpr std::size_t kTableEntries = 32;
// Line buffers a row is copied into, NUL included: a CUSTOMREG row has at most 999 characters, a CUSTOMFILES
// row at most 779 (three fields of 259 and their two delimiters, rounded up). A longer row is refused, never
// cut.
constexpr std::size_t kRegLineChars = 1000;
constexpr std::size_t kFileLineChars = 780;
// The section block is the list file's size plus this many bytes: room for the NUL after each line and the
// final one, since a section's text is never longer than the file it comes from.
constexpr std::uint32_t kBlockSlack = 100;
// A list file that another process holds (another setup reading it, a program that locks it for a moment) is
// waited for at most this long, in pauses of up to kListPauseMilliseconds, before the section counts as
// unreadable: far longer than any reader holds it, short enough that a list held for good fails soon.
constexpr std::uint32_t kListWaitMilliseconds = 2000;
constexpr std::uint32_t kListPauseMilliseconds = 50;

// A row whose first field is this text ends its section's list. It keeps the upper-case name under which
// package authors and the setup scripts' documentation know it.
constexpr char LIST_TERMINATOR[] = "0";
constexpr char kRegSection[] = "CUSTOMREG";
constexpr char kFileSection[] = "CUSTOMFILES";
// CUSTOMREG fields are split at commas alone, so names and text values may hold blanks and tabs.
constexpr char kRegDelimiters[] = ",";
constexpr char kFileDelimiters[] = " ,\t";
constexpr int kRegFields = 5;
constexpr int kFileFields = 3;

enum CopyMode : std::int32_t {
  MODE_UPDATE = 0,             // replace an existing file only if the source is not older
  MODE_OVERWRITE = 1,          // always replace
  MODE_KEEP_EXISTING = 2,      // never replace an existing file
  MODE_OVERWRITE_READONLY = 3  // always replace; the installed copy keeps the read-only attribute
};

struct CustomRegEntry {
  char subKey[kPathChars];     // appended to the driver key; "0" in the terminator entry
  char valueName[kPathChars];
  std::int32_t isText;         // 0: REG_DWORD from dwordValue; 1: REG_SZ from textValue
  std::int32_t dwordValue;
  char textValue[kPathChars];
};

struct CustomFileEntry {
  char sourceName[kPathChars];  // relative to the installation directory; "0" in the terminator entry
  char targetName[kPathChars];  // appended to the printer-driver directory as it stands
  std::int32_t copyMode;        // a CopyMode; not set in an appended terminator entry
};

// Process-wide, zero-filled at load, rewritten from entry 0 by every call.
extern CustomRegEntry CustomRegList[kTableEntries];
extern CustomFileEntry CustomFileList[kTableEntries];

// Which of the two sections.
enum class ListSection { kReg, kFiles };

// Why a row was refused, and where: field is 1-based (0 for the row as a whole), column the byte offset in
// the row at which the field concerned starts, or at which the row ends when the field is missing.
enum class RowError { kNone, kRowTooLong, kFieldMissing, kFieldTooLong, kBadCopyMode };
struct RowResult {
  RowError error;
  int field;
  std::size_t column;
};

// Where a field lies in its row.
struct FieldSpan {
  std::size_t offset;
  std::size_t length;
};
// A row's fields as the splitter finds them: the section's own and, when the row has more, the first of those
// it ignores, so that a reader of the row can tell what is dropped.
constexpr int kMaxRowFields = kRegFields + 1;
struct RowFields {
  int count = 0;
  FieldSpan spans[kMaxRowFields] = {};
};

// Splits fields as the runtime's multibyte tokenizer does: delimiters before a field are skipped, a field is
// the longest run of non-delimiters, and a lead byte of the ANSI code page takes the next byte with it (never
// past the row's NUL). Splitting cuts the text it walks; the state lives in the object, not in a static.
class FieldSplitter {
 public:
  FieldSplitter(char* text, const char* delimiters) : next_(text), delimiters_(delimiters) {}
  // The next field, or nullptr when only delimiters are left.
  char* Next();

 private:
  bool IsDelimiter(char c) const;
  char* next_;
  const char* delimiters_;
};

// The number rule of a number value: leading white space, an optional sign, decimal digits up to the first
// other character; no digit gives 0; values beyond the 32-bit range are clamped to it. The reading tells where
// the digits lie, so that a checker reports from the rule itself.
struct NumberReading {
  std::int32_t value = 0;
  std::size_t digitsBegin = 0;  // offset of the first digit (digitsEnd when there is none)
  std::size_t digitsEnd = 0;    // offset just past the last digit
  bool clamped = false;         // the digits stood for a value beyond the 32-bit range
};
NumberReading ReadNumber(const char* text);
std::int32_t ParseNumber(const char* text);

// The rules of one row (length bytes at row; the row need not be NUL-terminated). ParseRegRow stores the
// entry only when the row is valid; ParseFileRow stores both names before it tests the copy mode. fields, when
// given, receives the spans of the fields the splitter found.
RowResult ParseRegRow(const char* row, std::size_t length, CustomRegEntry* entry, RowFields* fields = nullptr);
RowResult ParseFileRow(const char* row, std::size_t length, CustomFileEntry* entry, RowFields* fields = nullptr);

// One row of a section, as the walk meets it.
struct SectionRow {
  std::size_t index = 0;    // its place among the section's rows, from 0; its table entry when it fits
  std::size_t offset = 0;   // where its text starts in the section data
  const char* text = "";    // NUL-terminated, inside the section data
  std::size_t length = 0;
  bool read = true;         // false for a row after the terminator row: no reader gets to it
  bool fits = true;         // false when the table has no entry left for it: the reader refuses it
  bool terminator = false;  // its first field is LIST_TERMINATOR: the list ends with this row
  RowResult verdict = {RowError::kNone, 0, 0};
  RowFields fields;
};

// How the rows of a section ended.
enum class SectionEnd {
  kTerminated,           // at a terminator row, valid or not
  kEmpty,                // no rows: CUSTOMREG is then the terminator entry alone, CUSTOMFILES is malformed
  kNoTerminator,         // CUSTOMREG rows ran out without a terminator row: malformed
  kTerminatorAppended,   // CUSTOMFILES rows ran out and the walk appended the terminator entry
  kNoRoomForTerminator,  // CUSTOMFILES rows ran out with every entry taken: malformed
};

// The one walk over a section held in memory as the profile reader hands it over: count characters of
// NUL-terminated lines, each line a row (a NUL inside a line makes two). It stores each row that fits into
// its entry of the given table exactly as the section's reader does (a CUSTOMREG row only when valid, a
// CUSTOMFILES row's names also when its copy mode is refused), appends or stores the terminator entry where the
// format says so, and yields every row with its verdict. A reader stops at the first row it refuses; a checker
// walks on to the end, rows after the terminator included (marked unread).
class SectionWalk {
 public:
  SectionWalk(ListSection section, const char* data, std::uint32_t count, CustomRegEntry* regTable,
              CustomFileEntry* fileTable);
  // Moves to the next row; false when none is left, end() then saying how the section ended.
  bool Next();
  const SectionRow& row() const { return row_; }
  SectionEnd end() const { return end_; }
  // Whether the reader accepts a row: it fits its table and the rules take it.
  static bool Accepts(const SectionRow& row) { return row.fits && row.verdict.error == RowError::kNone; }
  // The reader's verdict on the whole section, once Next() has returned false: every row up to the terminator
  // accepted, and an end the section's format allows.
  bool accepted() const { return done_ && !refused_ && EndAccepted(); }

 private:
  bool EndAccepted() const;

  void Finish();

  ListSection section_;
  const char* data_;
  const char* end_data_;
  const char* position_;
  CustomRegEntry* regTable_;
  CustomFileEntry* fileTable_;
  SectionRow row_;
  std::size_t next_ = 0;
  bool terminated_ = false;
  bool refused_ = false;
  bool done_ = false;
  SectionEnd end_ = SectionEnd::kTerminated;
};

// The readers' walks over a section held in memory: each returns 1 when its table has been filled up to a
// terminator entry, 0 on a format error, which it traces with the offending row.
int ReadCustomRegSection(const char* data, std::uint32_t count);
int ReadCustomFileSection(const char* data, std::uint32_t count);

// A section loaded into its block as the readers load it: the list file measured (opened sharing reads), a
// zero-filled block of its size plus kBlockSlack, and the platform's profile reader filling it. A list file
// held by another process is waited for a short bounded time (kListWaitMilliseconds). A list file that cannot
// be opened, measured or read, a block that cannot be had and a section that does not fit its block are
// failures, never read as a shorter or an empty list; problem then names the step.
class SectionBlock {
 public:
  SectionBlock() = default;
  ~SectionBlock() { Release(); }
  SectionBlock(const SectionBlock&) = delete;
  SectionBlock& operator=(const SectionBlock&) = delete;

  bool Load(const char* listPath, const char* section);
  void Release();
  const char* data() const { return data_; }
  std::uint32_t count() const { return count_; }
  // What kept the section from loading (one of the readers' trace points), and the platform's error code
  // where a call failed (else 0).
  TraceId problem() const { return problem_; }
  std::uint32_t error() const { return error_; }

 private:
  void* handle_ = nullptr;
  char* data_ = nullptr;
  std::uint32_t count_ = 0;
  TraceId problem_ = TraceId::kListNotOpened;
  std::uint32_t error_ = 0;
};

// Read CUSTOMREG and CUSTOMFILES of the list file at listPath into their tables; 1 or 0 as above.
int GetCustomRegList(const char* listPath);
int GetCustomFileList(const char* listPath);

}  // namespace customcheck
