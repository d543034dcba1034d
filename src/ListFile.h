// The list file's two sections, CUSTOMREG and CUSTOMFILES: their format, the field splitter and number rule,
// the two process-wide tables and the readers that fill them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace customcheck {

// Text fields and paths: at most 259 characters and the terminating NUL.
constexpr std::size_t kTextChars = 260;
// Each table holds 31 rows and the terminator entry.
constexpr std::size_t kTableEntries = 32;
// Line buffers a row is copied into, NUL included: a CUSTOMREG row has at most 999 characters, a CUSTOMFILES
// row at most 779.
constexpr std::size_t kRegLineChars = 1000;
constexpr std::size_t kFileLineChars = 780;
// The section block is the list file's size plus this many bytes.
constexpr std::uint32_t kBlockSlack = 100;

// A row whose first field is this text ends its section's list.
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
  char subKey[kTextChars];     // appended to the driver key; "0" in the terminator entry
  char valueName[kTextChars];
  std::int32_t isText;         // 0: REG_DWORD from dwordValue; 1: REG_SZ from textValue
  std::int32_t dwordValue;
  char textValue[kTextChars];
};

struct CustomFileEntry {
  char sourceName[kTextChars];  // relative to the installation directory; "0" in the terminator entry
  char targetName[kTextChars];  // appended to the printer-driver directory as it stands
  std::int32_t copyMode;        // a CopyMode; not set in an appended terminator entry
};

// Process-wide, zero-filled at load, rewritten from entry 0 by every call.
extern CustomRegEntry CustomRegList[kTableEntries];
extern CustomFileEntry CustomFileList[kTableEntries];

// Why a row was refused, and where: field is 1-based (0 for the row as a whole), column the byte offset in
// the row at which the field concerned starts, or at which the row ends when the field is missing.
enum class RowError { kNone, kRowTooLong, kFieldMissing, kFieldTooLong, kBadCopyMode };
struct RowResult {
  RowError error;
  int field;
  std::size_t column;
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
// other character; no digit gives 0; values beyond the 32-bit range are clamped to it.
std::int32_t ParseNumber(const char* text);

// The rules of one row (length bytes at row; the row need not be NUL-terminated). ParseRegRow stores the
// entry only when the row is valid; ParseFileRow stores both names before it tests the copy mode.
RowResult ParseRegRow(const char* row, std::size_t length, CustomRegEntry* entry);
RowResult ParseFileRow(const char* row, std::size_t length, CustomFileEntry* entry);

// The walks of a section held in memory as the profile reader hands it over: count characters of
// NUL-terminated lines. Each returns 1 when its table has been filled up to a terminator entry, 0 on a
// format error, which it traces with the offending row.
int ReadCustomRegSection(const char* data, std::uint32_t count);
int ReadCustomFileSection(const char* data, std::uint32_t count);

// Read CUSTOMREG and CUSTOMFILES of the list file at listPath into their tables; 1 or 0 as above. A list
// file that cannot be opened or measured, a block that cannot be had and a section that does not fit its
// block are failures too: never read as a shorter list.
int GetCustomRegList(const char* listPath);
int GetCustomFileList(const char* listPath);

}  // namespace customcheck
