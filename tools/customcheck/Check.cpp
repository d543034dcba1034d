// The list checker. The verdict is the export's own readers' on the real file; the findings come from a walk
// of each section's rows as the readers see them, the profile reader's lines laid out in a block and walked
// with the core's own row rules, so that every byte of a row maps back to its line and column in the file.
#include "Check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string_view>
#include <utility>

#include "AsciiCase.h"
#include "ListFile.h"
#include "Platform.h"
#include "ProfileText.h"
#include "RegistryValues.h"

namespace customcheck::tool {

namespace {

using platform::profile::Line;
using platform::profile::Section;

// The printer-driver directory of a usual installation; target names are joined straight onto it.
constexpr char kDriverDirectory[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86";
constexpr std::size_t kDriverDirectoryChars = sizeof kDriverDirectory - 1;
constexpr std::size_t kDriverKeyChars = sizeof DriverKeyPath - 1;
// Longest path or field without its terminating NUL.
constexpr std::size_t kMaxChars = kTextChars - 1;
// Rows a table holds besides its terminator entry.
constexpr std::size_t kTableRows = kTableEntries - 1;

constexpr const char* kRegFieldNames[kRegFields] = {"sub-key", "value name", "kind", "unused field", "value"};
constexpr const char* kFileFieldNames[kFileFields] = {"source name", "target name", "copy mode"};
constexpr char kRegTerminatorRow[] = "0,0,0,0,0";
constexpr char kFileTerminatorRow[] = "0 0 0";

// Which reader a finding stands for: an error counts against that reader's verdict.
enum class Part { kReg, kFiles, kBoth };

// ---- Messages -------------------------------------------------------------------------------------------

// A piece of the list as a message shows it: control bytes escaped, long text shortened (never inside a
// UTF-8 sequence); Quote puts it in quotes.
std::string Shown(std::string_view text, std::size_t limit) {
  std::size_t shown = text.size();
  if (shown > limit) {
    shown = limit;
    while (shown > 0 && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80) --shown;
  }
  std::string out;
  for (std::size_t i = 0; i < shown; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (shown < text.size()) out += "...";
  return out;
}

std::string Quote(std::string_view text, std::size_t limit = 48) { return "'" + Shown(text, limit) + "'"; }

std::string Number(std::size_t value) { return std::to_string(value); }

// ---- The rows of a section as the reader walks them --------------------------------------------------------

struct Row {
  std::string text;        // up to the first NUL, as the reader measures a row
  std::size_t line = 0;    // index into the section's lines
  std::size_t offset = 0;  // index in that line's text of the row's first byte
};

// A section as the profile reader hands it over, and the rows the reader walks in it: each line
// NUL-terminated, one after the other, a row ending at the next NUL (a NUL inside a line splits it).
struct SectionRows {
  Section section;
  std::vector<Row> rows;

  std::size_t LineOf(const Row& row) const { return section.lines[row.line].number; }
  // The 1-based column in the file of byte index of a row.
  std::size_t ColumnOf(const Row& row, std::size_t index) const {
    return section.lines[row.line].ColumnOf(row.offset + index);
  }
};

SectionRows LoadRows(std::string_view text, const char* name) {
  SectionRows result;
  result.section = platform::profile::FindSection(text, name);
  std::string block;
  std::vector<std::size_t> starts;
  for (const Line& line : result.section.lines) {
    starts.push_back(block.size());
    block += line.text;
    block += '\0';
  }
  std::size_t position = 0;
  while (position < block.size()) {
    std::size_t length = std::strlen(block.data() + position);
    std::size_t line =
        static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), position) - starts.begin()) - 1;
    result.rows.push_back({block.substr(position, length), line, position - starts[line]});
    position += length + 1;
  }
  return result;
}

// A field of a row: its byte offset in the row and its length.
struct Field {
  std::size_t offset;
  std::size_t length;
};

// Every field of a row, split as the reader splits it.
std::vector<Field> SplitFields(const std::string& row, const char* delimiters) {
  std::string copy = row;
  FieldSplitter splitter(&copy[0], delimiters);
  std::vector<Field> fields;
  while (char* field = splitter.Next()) {
    fields.push_back({static_cast<std::size_t>(field - copy.data()), std::strlen(field)});
  }
  return fields;
}

std::string_view FieldText(const std::string& row, const Field& field) {
  return std::string_view(row).substr(field.offset, field.length);
}

// True when a row's first field is the terminator text: the reader ends its walk there once the row is valid.
bool StartsAsTerminator(const std::string& row, const char* delimiters) {
  std::vector<Field> fields = SplitFields(row, delimiters);
  return !fields.empty() && FieldText(row, fields[0]) == LIST_TERMINATOR;
}

// ---- Findings -------------------------------------------------------------------------------------------

struct Pending {
  Finding finding;
  Part part;
};

class Findings {
 public:
  void Add(Part part, Severity severity, std::size_t line, std::size_t column, std::string message) {
    pending_.push_back({Finding{line, column, severity, std::move(message)}, part});
  }
  void Error(Part part, std::size_t line, std::size_t column, std::string message) {
    Add(part, Severity::kError, line, column, std::move(message));
  }
  void Warning(Part part, std::size_t line, std::size_t column, std::string message) {
    Add(part, Severity::kWarning, line, column, std::move(message));
  }
  std::vector<Pending>& pending() { return pending_; }

 private:
  std::vector<Pending> pending_;
};

// What the rows of a section are checked against: the package, for the sources.
struct Context {
  std::string packageDir;
  Findings* findings;
};

// Bytes the ANSI code page decides: one warning per row, at the first of them; and a NUL byte, which ends a
// row before its line does.
void CheckBytes(const SectionRows& rows, const Row& row, Part part, Findings* findings) {
  if (row.offset + row.text.size() < rows.section.lines[row.line].text.size()) {
    findings->Warning(part, rows.LineOf(row), rows.ColumnOf(row, row.text.size()),
                      "a NUL byte ends the row here: the rest of the line is read as a row of its own");
  }
  for (std::size_t i = 0; i < row.text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(row.text[i]);
    if (c < 0x80) continue;
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", c);
    findings->Warning(part, rows.LineOf(row), rows.ColumnOf(row, i),
                      std::string("byte ") + byte +
                          " is outside ASCII: how it reads depends on the installing system's ANSI code page");
    return;
  }
}

// The rows that follow a terminator row: the reader never gets to them.
void ReportIgnored(const SectionRows& rows, std::size_t terminator, Part part, Findings* findings) {
  std::size_t first = terminator + 1;
  if (first >= rows.rows.size()) return;
  std::size_t after = rows.rows.size() - first - 1;
  const Row& row = rows.rows[first];
  std::string at = "the terminator row at line " + Number(rows.LineOf(rows.rows[terminator]));
  std::string message;
  if (after == 0) {
    message = "this row follows " + at + " and is never read";
  } else {
    message = "this row and the " + (after == 1 ? std::string("one") : Number(after)) + " after it follow " + at +
              " and are never read";
  }
  findings->Warning(part, rows.LineOf(row), rows.ColumnOf(row, 0), message);
}

// The error of a row the core's row rules refuse.
void ReportRowError(const SectionRows& rows, const Row& row, const RowResult& result, bool terminator, Part part,
                    Findings* findings) {
  const bool reg = part == Part::kReg;
  const char* const* names = reg ? kRegFieldNames : kFileFieldNames;
  const char* delimiters = reg ? kRegDelimiters : kFileDelimiters;
  const char* section = reg ? "[CUSTOMREG]" : "[CUSTOMFILES]";
  std::size_t line = rows.LineOf(row);
  std::size_t column = rows.ColumnOf(row, result.column);
  std::string name = result.field >= 1 ? std::string(names[result.field - 1]) : std::string();
  std::string field = "field " + Number(static_cast<std::size_t>(result.field)) + " (" + name + ")";
  switch (result.error) {
    case RowError::kRowTooLong:
      findings->Error(part, line, column,
                      "row is " + Number(row.text.size()) + " characters long; a " + section + " row holds at most " +
                          Number((reg ? kRegLineChars : kFileLineChars) - 1));
      return;
    case RowError::kFieldMissing: {
      if (terminator) {
        findings->Error(part, line, rows.ColumnOf(row, 0),
                        std::string("the terminator row needs all ") + (reg ? "five" : "three") + " fields: write '" +
                            (reg ? kRegTerminatorRow : kFileTerminatorRow) + "'");
        return;
      }
      // A missing field is shown at the end of the row. (The core measures that end after its splitter has
      // cut the row, which gives the end of the first field instead.)
      column = rows.ColumnOf(row, row.text.size());
      std::string message = "missing " + field;
      if (reg) {
        message += ": a [CUSTOMREG] row is 'sub-key,value name,kind,unused,value'";
        // Empty fields are skipped by the splitter, so a doubled comma shifts every field after it.
        std::size_t empty = std::string::npos;
        if (!row.text.empty() && row.text.front() == ',') {
          empty = 0;
        } else if (std::size_t doubled = row.text.find(",,"); doubled != std::string::npos) {
          empty = doubled + 1;
        } else if (!row.text.empty() && row.text.back() == ',') {
          empty = row.text.size();
        }
        if (empty != std::string::npos) {
          message += "; the empty field at column " + Number(rows.ColumnOf(row, empty)) + " does not count";
        }
      } else {
        message += ": a [CUSTOMFILES] row is 'source target mode'";
      }
      findings->Error(part, line, column, message);
      return;
    }
    case RowError::kFieldTooLong: {
      std::vector<Field> fields = SplitFields(row.text, delimiters);
      std::size_t length = 0;
      for (const Field& f : fields) {
        if (f.offset == result.column) length = f.length;
      }
      findings->Error(part, line, column,
                      field + " is " + Number(length) + " characters long; a field holds at most " + Number(kMaxChars));
      return;
    }
    case RowError::kBadCopyMode: {
      std::vector<Field> fields = SplitFields(row.text, delimiters);
      std::string mode = fields.size() >= 3 ? std::string(FieldText(row.text, fields[2])) : std::string();
      findings->Error(part, line, column, "copy mode " + Quote(mode) + " is not 0, 1, 2 or 3");
      return;
    }
    case RowError::kNone:
      return;
  }
}

// ---- CUSTOMREG ----------------------------------------------------------------------------------------

// A number value as the core reads it (leading white space, a sign, decimal digits): whether it is clamped,
// and whether anything but white space follows the digits.
void CheckNumber(const SectionRows& rows, const Row& row, const Field& value, Findings* findings) {
  std::string_view text = FieldText(row.text, value);
  std::size_t i = 0;
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size() && space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::size_t digits = i;
  std::uint64_t magnitude = 0;
  constexpr std::uint64_t kCap = static_cast<std::uint64_t>(INT32_MAX) + 2;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    magnitude = std::min<std::uint64_t>(magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0'), kCap);
    ++i;
  }
  std::size_t end = i;
  while (i < text.size() && space(text[i])) ++i;
  std::string copy(text);
  std::int32_t read = ParseNumber(copy.c_str());
  std::size_t line = rows.LineOf(row);
  std::size_t column = rows.ColumnOf(row, value.offset);
  if (digits == end) {
    findings->Warning(Part::kReg, line, column, "number " + Quote(text) + " has no decimal digits and is read as 0");
    return;
  }
  std::uint64_t limit = negative ? static_cast<std::uint64_t>(INT32_MAX) + 1 : INT32_MAX;
  if (magnitude > limit) {
    findings->Warning(
        Part::kReg, line, column,
        "number " + Quote(text.substr(0, end)) + " is out of range and is clamped to " + std::to_string(read));
  }
  if (i < text.size()) {
    findings->Warning(
        Part::kReg, line, column,
        "number " + Quote(text) + " is read as " + std::to_string(read) + ": only the leading decimal digits count");
  }
}

// Warnings of a row the reader accepts.
void CheckRegRow(const SectionRows& rows, const Row& row, bool terminator, bool* writesEnded, Findings* findings) {
  std::vector<Field> fields = SplitFields(row.text, kRegDelimiters);
  const std::size_t line = rows.LineOf(row);
  std::string_view subKey = FieldText(row.text, fields[0]);
  std::string_view valueName = FieldText(row.text, fields[1]);
  std::string_view kind = FieldText(row.text, fields[2]);
  std::string_view value = FieldText(row.text, fields[4]);
  const bool number = kind == "0";

  // The writer stops at the first value name "0", and writes the terminator row itself when it gets there.
  if (!*writesEnded && valueName == LIST_TERMINATOR) {
    *writesEnded = true;
    if (!terminator) {
      findings->Warning(Part::kReg, line, rows.ColumnOf(row, fields[1].offset),
                        "value name '0' ends the registry writes: this row and every row after it are not written");
    }
  } else if (!*writesEnded && terminator) {
    findings->Warning(Part::kReg, line, rows.ColumnOf(row, fields[1].offset),
                      "the terminator row also writes the value " + Quote(valueName) +
                          " below sub-key '0'; end the list with '" + kRegTerminatorRow + "' to write nothing");
  }

  if (!number) {
    std::string_view trimmed = kind;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
    if (!trimmed.empty() && (trimmed.front() == '+' || trimmed.front() == '-')) trimmed.remove_prefix(1);
    if (!trimmed.empty() && trimmed.find_first_not_of('0') == std::string_view::npos) {
      findings->Warning(
          Part::kReg, line, rows.ColumnOf(row, fields[2].offset),
          "kind " + Quote(kind) + " is not exactly '0': the row records the text " + Quote(value) + ", not a number");
    }
  } else {
    CheckNumber(rows, row, fields[4], findings);
  }

  if (fields.size() > static_cast<std::size_t>(kRegFields)) {
    // The splitter cut the row at the comma after the fifth field; what follows it is dropped.
    std::size_t cut = fields[4].offset + fields[4].length;
    std::string dropped = row.text.substr(cut + 1);
    std::string message = number ? "more than five fields: " + Quote(dropped) + " after this comma is ignored"
                                 : "the value is cut at this comma: " + Quote(value) + " is kept and " +
                                       Quote(dropped) + " is dropped (a field cannot hold a comma)";
    findings->Warning(Part::kReg, line, rows.ColumnOf(row, cut), message);
  }

  std::size_t keyChars = kDriverKeyChars + subKey.size();
  if (keyChars > kMaxChars) {
    findings->Warning(Part::kReg, line, rows.ColumnOf(row, fields[0].offset),
                      "registry key path is " + Number(keyChars) + " characters long (" + DriverKeyPath +
                          " and the sub-key); at most " + Number(kMaxChars) + " fit: the registry stage would fail");
  }
}

void CheckRegSection(std::string_view text, Findings* findings) {
  SectionRows rows = LoadRows(text, kRegSection);
  // A missing or empty section is the terminator alone.
  if (rows.rows.empty()) return;
  bool writesEnded = false;
  for (std::size_t index = 0; index < rows.rows.size(); ++index) {
    const Row& row = rows.rows[index];
    if (index == kTableEntries) {
      findings->Error(Part::kReg, rows.LineOf(row), rows.ColumnOf(row, 0),
                      "row " + Number(index + 1) + " of [CUSTOMREG] does not fit: the table holds " +
                          Number(kTableRows) + " rows and the terminator row");
    }
    CustomRegEntry entry = {};
    RowResult result = ParseRegRow(row.text.data(), row.text.size(), &entry);
    bool terminator = StartsAsTerminator(row.text, kRegDelimiters);
    CheckBytes(rows, row, Part::kReg, findings);
    if (result.error != RowError::kNone) {
      ReportRowError(rows, row, result, terminator, Part::kReg, findings);
    } else {
      CheckRegRow(rows, row, terminator, &writesEnded, findings);
    }
    if (terminator) {
      ReportIgnored(rows, index, Part::kReg, findings);
      return;
    }
  }
  const Row& last = rows.rows.back();
  std::string message =
      "[CUSTOMREG] has no terminator row: add '" + std::string(kRegTerminatorRow) + "' after this row";
  if (rows.rows.size() == kTableRows + 1) {
    message = "[CUSTOMREG] has no terminator row, and its " + Number(rows.rows.size()) +
              " rows leave no room for one: keep to " + Number(kTableRows) + " rows and '" + kRegTerminatorRow + "'";
  }
  findings->Error(Part::kReg, rows.LineOf(last), 0, message);
}

// ---- CUSTOMFILES --------------------------------------------------------------------------------------

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The components of a relative path, empty ones included.
std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      components.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return components;
}

bool Find(const std::string& path, platform::FindData* found) {
  *found = {};
  platform::FindHandle search = platform::FindFirstFile(path.c_str(), found);
  if (search == platform::InvalidFindHandle()) return false;
  platform::FindClose(search);
  return true;
}

// The source's name as the directory holds it, component by component: a search matches without regard to
// case on Windows (and on the POSIX machine, which does as Wine does), and reports the name it found.
std::string NameAsFound(const std::string& packageDir, std::string_view source, const platform::FindData& found) {
  std::vector<std::string_view> components = Components(source);
  bool plain = std::none_of(components.begin(), components.end(),
                            [](std::string_view c) { return c.empty() || c == "." || c == ".."; });
  std::string name;
  std::string prefix = packageDir + "\\";
  std::size_t position = 0;
  for (std::size_t i = 0; i < components.size(); ++i) {
    std::string component(components[i]);
    position += component.size();
    if (i + 1 == components.size()) {
      name += found.fileName;
      break;
    }
    if (plain) {
      platform::FindData directory;
      prefix += component;
      if (Find(prefix, &directory)) component = directory.fileName;
      prefix += "\\";
    }
    // The separator as the source gives it.
    name += component;
    name += source[position++];
  }
  return name;
}

void CheckSource(const Context& context, const SectionRows& rows, const Row& row, const Field& field) {
  std::string source(FieldText(row.text, field));
  std::size_t line = rows.LineOf(row);
  std::size_t column = rows.ColumnOf(row, field.offset);
  Findings* findings = context.findings;
  if (source.find_first_of("*?") != std::string::npos) {
    findings->Warning(Part::kFiles, line, column,
                      "source " + Quote(source) + " holds a wildcard: a file name cannot, and the copy would fail");
    return;
  }
  std::string path = context.packageDir + "\\" + source;
  if (path.size() > kMaxChars) {
    findings->Warning(Part::kFiles, line, column,
                      "source path is " + Number(path.size()) +
                          " characters long (package directory, '\\' and source name); at most " + Number(kMaxChars) +
                          " fit: the copy stage would fail");
    return;
  }
  platform::FindData found;
  if (!Find(path, &found)) {
    findings->Warning(Part::kFiles, line, column,
                      "source " + Quote(source) + " is not in the package: the copy stage would fail");
    return;
  }
  if ((found.fileAttributes & platform::kFileAttributeDirectory) != 0) {
    findings->Warning(Part::kFiles, line, column,
                      "source " + Quote(source) + " is a directory, not a file: the copy stage would fail");
    return;
  }
  std::string actual = NameAsFound(context.packageDir, source, found);
  if (actual == source) return;
  if (platform::EqualIgnoringCase(actual, source)) {
    findings->Warning(Part::kFiles, line, column,
                      "source " + Quote(source) + " matches " + Quote(actual) +
                          " only without regard to case: found on Windows, not on a case-sensitive system");
  } else {
    findings->Warning(Part::kFiles, line, column,
                      "source " + Quote(source) + " is found as " + Quote(actual) + ": name it as the package does");
  }
}

void CheckTarget(const SectionRows& rows, const Row& row, const Field& field,
                 std::map<std::string, std::size_t>* targets, Findings* findings) {
  std::string_view target = FieldText(row.text, field);
  std::size_t line = rows.LineOf(row);
  std::size_t column = rows.ColumnOf(row, field.offset);
  if (!IsSeparator(target.front())) {
    std::string lands = Shown(std::string(kDriverDirectory) + std::string(target), kDriverDirectoryChars + 40);
    findings->Warning(Part::kFiles, line, column,
                      "target " + Quote(target) +
                          " does not start with '\\': the file lands beside the driver directory, as " + lands);
  }
  std::vector<std::string_view> components = Components(target);
  if (std::find(components.begin(), components.end(), "..") != components.end()) {
    findings->Warning(Part::kFiles, line, column,
                      "target " + Quote(target) + " leaves the driver directory through '..'");
  }
  std::size_t destination = kDriverDirectoryChars + target.size();
  if (destination > kMaxChars) {
    findings->Warning(Part::kFiles, line, column,
                      "destination path is " + Number(destination) + " characters long below " + kDriverDirectory +
                          "; at most " + Number(kMaxChars) + " fit: the copy stage would fail");
  }
  // Windows names files without regard to case, and takes either separator.
  std::string key;
  for (char c : target) key += c == '/' ? '\\' : platform::LowerAscii(c);
  auto [first, inserted] = targets->emplace(key, line);
  if (!inserted) {
    findings->Warning(Part::kFiles, line, column,
                      "target " + Quote(target) + " is already the target of line " + Number(first->second) +
                          ": both rows install the same file");
  }
}

void CheckFileRow(const Context& context, const SectionRows& rows, const Row& row,
                  std::map<std::string, std::size_t>* targets) {
  std::vector<Field> fields = SplitFields(row.text, kFileDelimiters);
  CheckSource(context, rows, row, fields[0]);
  CheckTarget(rows, row, fields[1], targets, context.findings);
  if (fields.size() > static_cast<std::size_t>(kFileFields)) {
    context.findings->Warning(Part::kFiles, rows.LineOf(row), rows.ColumnOf(row, fields[3].offset),
                              "text after the copy mode is ignored: " + Quote(row.text.substr(fields[3].offset)));
  }
}

// The column of a header line's '['.
std::size_t HeaderColumn(std::string_view text, std::size_t number) {
  std::size_t start = 0;
  for (std::size_t line = 1; line < number && start < text.size(); ++line) {
    while (start < text.size() && text[start] != '\n' && text[start] != '\r') ++start;
    if (start + 1 < text.size() && text[start] == '\r' && text[start + 1] == '\n') ++start;
    ++start;
  }
  std::size_t bracket = text.find('[', start);
  return bracket == std::string_view::npos ? 0 : bracket - start + 1;
}

void CheckFileSection(const Context& context, std::string_view text) {
  Findings* findings = context.findings;
  SectionRows rows = LoadRows(text, kFileSection);
  if (!rows.section.found) {
    findings->Error(Part::kFiles, 0, 0,
                    std::string("no [CUSTOMFILES] section: the list needs one, with at least the terminator row '") +
                        kFileTerminatorRow + "'");
    return;
  }
  if (rows.rows.empty()) {
    findings->Error(
        Part::kFiles, rows.section.headerLine, HeaderColumn(text, rows.section.headerLine),
        std::string("[CUSTOMFILES] is empty: it needs at least the terminator row '") + kFileTerminatorRow + "'");
    return;
  }
  std::map<std::string, std::size_t> targets;
  bool full = false;
  for (std::size_t index = 0; index < rows.rows.size(); ++index) {
    const Row& row = rows.rows[index];
    CustomFileEntry entry = {};
    RowResult result = ParseFileRow(row.text.data(), row.text.size(), &entry);
    bool terminator = StartsAsTerminator(row.text, kFileDelimiters);
    CheckBytes(rows, row, Part::kFiles, findings);
    if (result.error != RowError::kNone) {
      ReportRowError(rows, row, result, terminator, Part::kFiles, findings);
    } else if (!terminator) {
      CheckFileRow(context, rows, row, &targets);
    }
    if (terminator) {
      ReportIgnored(rows, index, Part::kFiles, findings);
      return;
    }
    // The reader appends a terminator entry when the rows run out, if the table has room for it.
    if (index + 1 == kTableEntries && !full) {
      full = true;
      if (index + 1 == rows.rows.size()) {
        findings->Error(Part::kFiles, rows.LineOf(row), rows.ColumnOf(row, 0),
                        "row " + Number(index + 1) + " leaves no room for the terminator the reader appends: keep to " +
                            Number(kTableRows) + " rows, or make this one '" + kFileTerminatorRow + "'");
      } else {
        const Row& next = rows.rows[index + 1];
        findings->Error(Part::kFiles, rows.LineOf(next), rows.ColumnOf(next, 0),
                        "row " + Number(index + 2) + " of [CUSTOMFILES] does not fit: the table holds " +
                            Number(kTableRows) + " rows and the terminator row");
      }
    }
  }
}

// A section header repeated: the reader takes the first section of a name and ignores the others.
void CheckHeaders(std::string_view text, Findings* findings) {
  std::vector<std::pair<std::string, std::size_t>> names = platform::profile::SectionNames(text);
  for (const char* section : {kRegSection, kFileSection}) {
    std::size_t first = 0;
    for (const auto& [name, line] : names) {
      if (!platform::EqualIgnoringCase(name, section)) continue;
      if (first == 0) {
        first = line;
        continue;
      }
      findings->Warning(section == kRegSection ? Part::kReg : Part::kFiles, line, HeaderColumn(text, line),
                        std::string("[") + section + "] is repeated: only the section at line " + Number(first) +
                            " is read, this one is ignored");
    }
  }
}

// ---- The list file --------------------------------------------------------------------------------------

// A path as this system's file streams take it: the POSIX machine takes either separator.
std::string HostPath(const std::string& path) {
  std::string host = path;
#ifndef _WIN32
  std::replace(host.begin(), host.end(), '\\', '/');
#endif
  return host;
}

// The list file's bytes, found as the platform finds it (so a name that differs in case is found too).
bool ReadList(const std::string& listPath, std::string* bytes, std::string* problem) {
  platform::FindData found;
  if (!Find(listPath, &found)) {
    *problem = "cannot find the list file";
    return false;
  }
  if ((found.fileAttributes & platform::kFileAttributeDirectory) != 0) {
    *problem = "the list file is a directory, not a file";
    return false;
  }
  std::string host = HostPath(listPath);
  std::size_t slash = host.find_last_of("\\/");
  std::string exact = (slash == std::string::npos ? std::string() : host.substr(0, slash + 1)) + found.fileName;
  for (const std::string& path : {host, exact}) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.bad()) return true;
  }
  *problem = "cannot read the list file";
  return false;
}

// ---- JSON -----------------------------------------------------------------------------------------------

// The length of the valid UTF-8 sequence at text[i], or 0 when the byte there does not start one.
std::size_t Utf8Sequence(std::string_view text, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;   // no overlong form
    if (c == 0xED) high = 0x9F;  // no surrogate
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    unsigned char next = static_cast<unsigned char>(text[i + k]);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char escaped[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c < 0x20) {
      std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
      out += escaped;
    } else if (c >= 0x80) {
      // Valid UTF-8 passes; any other byte stands for the character of its value.
      std::size_t length = Utf8Sequence(text, i);
      if (length == 0) {
        std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
        out += escaped;
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
  return out;
}

const char* SeverityName(Severity severity) { return severity == Severity::kError ? "error" : "warning"; }

}  // namespace

std::size_t CheckReport::Count(Severity severity) const {
  return static_cast<std::size_t>(
      std::count_if(findings.begin(), findings.end(), [severity](const Finding& f) { return f.severity == severity; }));
}

CheckReport CheckList(const std::string& packageDir, const std::string& listPath) {
  Findings findings;
  Context context{packageDir, &findings};
  if (listPath.size() > kMaxChars) {
    findings.Warning(Part::kBoth, 0, 0,
                     "the list path is " + Number(listPath.size()) + " characters long; at most " + Number(kMaxChars) +
                         " fit and the export would refuse it");
  }
  std::string bytes;
  std::string problem;
  if (ReadList(listPath, &bytes, &problem)) {
    std::string text = platform::profile::DecodeText(bytes);
    CheckHeaders(text, &findings);
    CheckRegSection(text, &findings);
    CheckFileSection(context, text);
  } else {
    findings.Error(Part::kBoth, 0, 0, problem);
  }

  // The verdict is the readers' own, on the file as it is now.
  const bool regAccepted = GetCustomRegList(listPath.c_str()) == 1;
  const bool filesAccepted = GetCustomFileList(listPath.c_str()) == 1;
  auto accepts = [&](Part part) {
    if (part == Part::kReg) return regAccepted;
    if (part == Part::kFiles) return filesAccepted;
    return regAccepted && filesAccepted;
  };
  CheckReport report;
  report.accepted = regAccepted && filesAccepted;

  // Errors agree with the verdict, section by section, even where the walk and a reader part ways.
  std::vector<Pending>& pending = findings.pending();
  for (Pending& p : pending) {
    if (p.finding.severity == Severity::kError && accepts(p.part)) {
      p.finding.severity = Severity::kWarning;
      p.finding.message += " (this system's reader accepts it)";
      report.walkAgrees = false;
    }
  }
  for (Part part : {Part::kReg, Part::kFiles}) {
    if (accepts(part)) continue;
    bool explained = std::any_of(pending.begin(), pending.end(), [part](const Pending& p) {
      return p.finding.severity == Severity::kError && (p.part == part || p.part == Part::kBoth);
    });
    if (explained) continue;
    findings.Error(part, 0, 0,
                   std::string("the reader rejects [") + (part == Part::kReg ? kRegSection : kFileSection) +
                       "] for a reason no row shows: the list file may be unreadable, locked or changing");
    report.walkAgrees = false;
  }

  for (Pending& p : pending) report.findings.push_back(std::move(p.finding));
  std::stable_sort(report.findings.begin(), report.findings.end(), [](const Finding& a, const Finding& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  return report;
}

std::string FormatText(const CheckReport& report, const std::string& displayName) {
  std::string out;
  for (const Finding& finding : report.findings) {
    out += displayName;
    if (finding.line != 0) {
      out += ":" + std::to_string(finding.line);
      if (finding.column != 0) out += ":" + std::to_string(finding.column);
    }
    out += std::string(": ") + SeverityName(finding.severity) + ": " + finding.message + "\n";
  }
  return out;
}

std::string FormatJson(const CheckReport& report, const std::string& displayName) {
  std::string out = "{\"file\": " + JsonString(displayName) +
                    ", \"accepted\": " + (report.accepted ? "true" : "false") +
                    ", \"errors\": " + std::to_string(report.Count(Severity::kError)) +
                    ", \"warnings\": " + std::to_string(report.Count(Severity::kWarning)) + ", \"findings\": [";
  for (std::size_t i = 0; i < report.findings.size(); ++i) {
    const Finding& finding = report.findings[i];
    if (i != 0) out += ", ";
    out += "{\"line\": " + std::to_string(finding.line) + ", \"column\": " + std::to_string(finding.column) +
           ", \"severity\": \"" + SeverityName(finding.severity) + "\", \"message\": " + JsonString(finding.message) +
           "}";
  }
  out += "]}\n";
  return out;
}

}  // namespace customcheck::tool
