// The checker's rules for [CUSTOMREG]: what the reader refuses, and what it takes but is probably wrong (a
// kind that is not exactly "0", numbers read otherwise than they look, values cut at a comma, writes that end
// early, key paths too long for the registry stage).
#include <string>
#include <vector>

#include "CheckRows.h"
#include "Rules.h"
#include "Escape.h"
#include "RegistryValues.h"

namespace customcheck::tool {

namespace {

constexpr std::size_t kDriverKeyChars = sizeof DriverKeyPath - 1;
constexpr std::size_t kTableRows = kTableEntries - 1;
constexpr char kTerminatorRow[] = "0,0,0,0,0";

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A number value as the core's number rule reads it: no digits, clamped, or digits followed by more.
void CheckNumber(const SectionRows& rows, const SectionRow& row, const FieldSpan& value, Findings* findings) {
  std::string text(FieldText(row, value));
  NumberReading reading = ReadNumber(text.c_str());
  std::size_t line = rows.LineOf(row);
  std::size_t column = rows.ColumnOf(row, value.offset);
  if (reading.digitsBegin == reading.digitsEnd) {
    findings->Add(rule::kNumberNoDigits, line, column, "number " + Quote(text) + " has no decimal digits and is read as 0");
    return;
  }
  if (reading.clamped) {
    findings->Add(rule::kNumberClamped, line, column,
                  "number " + Quote(text.substr(0, reading.digitsEnd)) + " is out of range and is clamped to " +
                      std::to_string(reading.value));
  }
  std::size_t rest = reading.digitsEnd;
  while (rest < text.size() && IsSpace(text[rest])) ++rest;
  if (rest < text.size()) {
    findings->Add(rule::kNumberTrailingText, line, column,
                  "number " + Quote(text) + " is read as " + std::to_string(reading.value) +
                      ": only the leading decimal digits count");
  }
}

// Warnings of a row the reader accepts.
void CheckRegRow(const SectionRows& rows, const SectionRow& row, Findings* findings) {
  const FieldSpan* fields = row.fields.spans;
  const std::size_t line = rows.LineOf(row);
  std::string_view subKey = FieldText(row, fields[0]);
  std::string_view kind = FieldText(row, fields[2]);
  std::string_view value = FieldText(row, fields[4]);
  const bool number = kind == "0";

  if (!number) {
    std::string_view trimmed = kind;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
    if (!trimmed.empty() && (trimmed.front() == '+' || trimmed.front() == '-')) trimmed.remove_prefix(1);
    if (!trimmed.empty() && trimmed.find_first_not_of('0') == std::string_view::npos) {
      findings->Add(rule::kKindNotExactlyZero,
          line, rows.ColumnOf(row, fields[2].offset),
          "kind " + Quote(kind) + " is not exactly '0': the row records the text " + Quote(value) + ", not a number");
    }
  } else {
    CheckNumber(rows, row, fields[4], findings);
  }

  if (row.fields.count > kRegFields) {
    // The splitter cut the row at the comma after the fifth field; what follows it is dropped.
    std::size_t cut = fields[4].offset + fields[4].length;
    std::string_view dropped = std::string_view(row.text, row.length).substr(cut + 1);
    std::string message = number ? "more than five fields: " + Quote(dropped) + " after this comma is ignored"
                                 : "the value is cut at this comma: " + Quote(value) + " is kept and " +
                                       Quote(dropped) + " is dropped (a field cannot hold a comma)";
    findings->Add(rule::kExtraFields, line, rows.ColumnOf(row, cut), message);
  }

  std::size_t keyChars = kDriverKeyChars + subKey.size();
  if (keyChars > kPathChars - 1) {
    findings->Add(rule::kKeyPathTooLong, line, rows.ColumnOf(row, fields[0].offset),
                  "registry key path is " + Number(keyChars) + " characters long (" + DriverKeyPath +
                      " and the sub-key); at most " + Number(kPathChars - 1) + " fit: the registry stage would fail");
  }
}

// Where the writer's walk ends, told at the row that ends it: a value name "0" before the terminator row, or
// a terminator row whose own value is written.
void CheckWrites(const SectionRows& rows, const std::vector<SectionRow>& read, const CustomRegEntry* table,
                 Findings* findings) {
  std::size_t fitting = 0;
  while (fitting < read.size() && read[fitting].fits) ++fitting;
  std::size_t written = WrittenEntriesOf(table, fitting);
  if (written < fitting && SectionWalk::Accepts(read[written]) && !read[written].terminator) {
    const SectionRow& row = read[written];
    findings->Add(rule::kWritesEndEarly, rows.LineOf(row), rows.ColumnOf(row, row.fields.spans[1].offset),
                  "value name '0' ends the registry writes: this row and every row after it are not written");
  }
  if (written > 0 && read[written - 1].terminator && SectionWalk::Accepts(read[written - 1])) {
    const SectionRow& row = read[written - 1];
    findings->Add(rule::kTerminatorWritesValue, rows.LineOf(row), rows.ColumnOf(row, row.fields.spans[1].offset),
                  "the terminator row also writes the value " + Quote(FieldText(row, row.fields.spans[1])) +
                      " below sub-key '0'; end the list with '" + kTerminatorRow + "' to write nothing");
  }
}

}  // namespace

bool CheckRegSection(const SectionRows& rows, Findings* findings) {
  std::vector<CustomRegEntry> table(kTableEntries, CustomRegEntry());
  WalkedRows walked =
      WalkRows(rows, table.data(), nullptr, findings, [&](const SectionRow& row) { CheckRegRow(rows, row, findings); });
  const std::vector<SectionRow>& read = walked.read;
  CheckWrites(rows, read, table.data(), findings);
  if (walked.end == SectionEnd::kNoTerminator) {
    std::string message = std::string("[CUSTOMREG] has no terminator row: add '") + kTerminatorRow + "' after this row";
    if (read.size() == kTableRows + 1) {
      message = "[CUSTOMREG] has no terminator row, and its " + Number(read.size()) +
                " rows leave no room for one: keep to " + Number(kTableRows) + " rows and '" + kTerminatorRow + "'";
    }
    findings->Add(rule::kRegNoTerminator, rows.LineOf(read.back()), 0, message);
  }
  return walked.accepted;
}

}  // namespace customcheck::tool
