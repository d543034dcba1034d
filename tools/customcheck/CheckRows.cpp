// A section's rows as the reader walks them, mapped back to the file's lines; and the findings every section
// shares: refused rows, bytes outside ASCII, rows after the terminator.
#include "CheckRows.h"
#include "Rules.h"

#include <cstdio>
#include <cstring>

#include "CodePage.h"
#include "Escape.h"

namespace customcheck::tool {

namespace {

using platform::profile::Line;

// In the order of the fields in a row; ReportRowError indexes these with the 1-based field number
// less one.
constexpr const char* kRegFieldNames[kRegFields] = {"sub-key", "value name", "kind", "unused field", "value"};
constexpr const char* kFileFieldNames[kFileFields] = {"source name", "target name", "copy mode"};
constexpr char kRegTerminatorRow[] = "0,0,0,0,0";
constexpr char kFileTerminatorRow[] = "0 0 0";

// The rows of section data: NUL-terminated texts one after the other, as the walk meets them.
std::vector<std::string_view> RowsOf(const char* data, std::size_t count) {
  std::vector<std::string_view> rows;
  // With the 5 bytes "a", NUL, "bc", NUL, the rows start at 0 and 2, and position 5 ends the loop.
  // strnlen stops at count, so a last row without its NUL is still taken without reading past the
  // data. The views point into data and last only as long as it does.
  for (std::size_t position = 0; position < count;) {
    std::size_t length = strnlen(data + position, count - position);
    rows.emplace_back(data + position, length);
    position += length + 1;
  }
  return rows;
}

}  // namespace

std::string Number(std::size_t value) { return std::to_string(value); }

// Builds two views of one section, the file's lines in section_ and the reader's block in block_,
// and then pairs them. When the block cannot be loaded it returns before the pairing, and
// problem() tells why.
bool SectionRows::Load(const std::string& listPath, ListSection section, const platform::profile::Text& text) {
  which_ = section;
  const char* name = section == ListSection::kReg ? kRegSection : kFileSection;
  section_ = platform::profile::FindSection(text, name, platform::codepage::Ansi());
  if (!block_.Load(listPath.c_str(), name)) return false;

  // The rows the file's lines make: one each.
  struct Candidate {
    Place place;
    std::string_view text;
  };
  std::vector<Candidate> candidates;
  // Each place points at a Line inside section_.lines, so that container must stay unchanged for
  // as long as places_ is used.
  for (const Line& line : section_.lines) candidates.push_back({{&line, 0}, line.text});
  // Each row of the block takes the next file row of the same text, so that a reader that differs from these
  // rules (a line it drops or splits otherwise) costs only the places of the rows it changed.
  std::vector<std::string_view> rows = RowsOf(block_.data(), block_.count());
  places_.assign(rows.size(), Place());
  std::size_t next = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The search only moves forward. With block rows A, X, B and file lines A, B, C, row A takes
    // the first line, X finds nothing and leaves next at 1, and B still takes the second line.
    // Equal rows take successive lines, since next moves past each match.
    for (std::size_t k = next; k < candidates.size(); ++k) {
      if (candidates[k].text == rows[i]) {
        places_[i] = candidates[k].place;
        next = k + 1;
        break;
      }
    }
  }
  return true;
}

std::string SectionRows::problem() const {
  std::string text = TraceText(block_.problem());
  if (block_.error() != 0) text += " (error " + Number(block_.error()) + ")";
  return text;
}

const SectionRows::Place& SectionRows::PlaceOf(const SectionRow& row) const {
  // A static object, so that the returned reference stays valid; its null line is what the callers
  // test for.
  static const Place kNowhere;
  return row.index < places_.size() ? places_[row.index] : kNowhere;
}

std::size_t SectionRows::LineOf(const SectionRow& row) const {
  const Place& place = PlaceOf(row);
  return place.line != nullptr ? place.line->number : 0;
}

std::size_t SectionRows::ColumnOf(const SectionRow& row, std::size_t index) const {
  const Place& place = PlaceOf(row);
  return place.line != nullptr ? place.line->ColumnOf(place.offset + index) : 0;
}

std::size_t SectionRows::NulColumn(const SectionRow& row) const {
  const Place& place = PlaceOf(row);
  return place.line != nullptr ? place.line->nulColumn : 0;
}

// Adds at most two findings to a row: one for a NUL that cut its line short and one for its first
// byte outside ASCII.
void CheckBytes(const SectionRows& rows, const SectionRow& row, Findings* findings) {
  if (std::size_t column = rows.NulColumn(row); column != 0) {
    findings->Add(rule::kNulEndsRow, rows.LineOf(row), column,
                  "a NUL byte here: the reader drops what follows it, up to the line's first '=' or its end");
  }
  for (std::size_t i = 0; i < row.length; ++i) {
    // Plain char may be signed, and then a byte such as 0xE9 would be negative and pass for ASCII
    // in the comparison below.
    unsigned char c = static_cast<unsigned char>(row.text[i]);
    if (c < 0x80) continue;
    // The character the byte begins, as this machine's code page reads it.
    const unsigned codePage = platform::codepage::Ansi();
    // A lead byte is quoted together with the byte after it: under code page 932, 0x83 0x41 is one
    // character. A lead byte that ends the row is quoted alone, which keeps the view inside the
    // row.
    std::size_t length = platform::codepage::IsLeadByte(codePage, c) && i + 1 < row.length ? 2 : 1;
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", c);
    findings->Add(rule::kByteOutsideAscii, rows.LineOf(row), rows.ColumnOf(row, i),
                  std::string("byte ") + byte + " is outside ASCII: this machine's code page " +
                      Number(codePage) + " reads " + Quote(std::string_view(row.text + i, length)) +
                      ", a system with another ANSI code page reads otherwise");
    return;
  }
}

void ReportDroppedLines(const SectionRows& rows, Findings* findings) {
  for (const platform::profile::DroppedLine& line : rows.section().dropped) {
    findings->Add(rule::kLineDropped, line.number, line.column,
                  line.why == platform::profile::DroppedLine::Why::kStartsWithNul
                      ? "the line begins with a NUL byte and is dropped"
                      : "a line with nothing before its '=' right after a line whose name is empty is dropped");
  }
}

namespace {

// The rows after a terminator row, which no reader gets to: one warning at the first of them.
void ReportUnread(const SectionRows& rows, const SectionRow& terminator, const SectionRow& first,
                  std::size_t count, Findings* findings) {
  // count includes the first row and must be at least 1, or this would wrap around. Counts of 1, 2
  // and 3 give "this row", "this row and the one after it" and "this row and the 2 after it".
  std::size_t after = count - 1;
  std::string at = "the terminator row at line " + Number(rows.LineOf(terminator));
  std::string message;
  if (after == 0) {
    message = "this row follows " + at + " and is never read";
  } else {
    message = "this row and the " + (after == 1 ? std::string("one") : Number(after)) + " after it follow " + at +
              " and are never read";
  }
  findings->Add(rule::kRowsAfterTerminator, rows.LineOf(first), rows.ColumnOf(first, 0), message);
}

}  // namespace

// Drives the walk to its end, sorting rows into read and unread, and adds the shared findings on
// the way. A refused row does not stop the loop and still lands in read, so callers that go
// through read must look at each row's verdict.
WalkedRows WalkRows(const SectionRows& rows, CustomRegEntry* regTable, CustomFileEntry* fileTable,
                    Findings* findings, const std::function<void(const SectionRow&)>& checkRow) {
  const bool reg = rows.which() == ListSection::kReg;
  SectionWalk walk(rows.which(), rows.data(), rows.count(), regTable, fileTable);
  WalkedRows walked;
  while (walk.Next()) {
    const SectionRow& row = walk.row();
    if (!row.read) {
      walked.unread.push_back(row);
      continue;
    }
    walked.read.push_back(row);
    // Testing for one index rather than for every row that does not fit gives a single finding,
    // however long the section is. The index is 0-based, hence the + 1 in the message.
    if (!row.fits && row.index == kTableEntries) {
      findings->Add(rule::kTableFull, rows.LineOf(row), rows.ColumnOf(row, 0),
                    "row " + Number(row.index + 1) + " of " + (reg ? "[CUSTOMREG]" : "[CUSTOMFILES]") +
                        " does not fit: the table holds " + Number(kTableEntries - 1) + " rows and the terminator row");
    }
    // Done before the verdict is looked at, so a refused row can get a byte warning as well as its
    // error.
    CheckBytes(rows, row, findings);
    if (row.verdict.error != RowError::kNone) {
      ReportRowError(rows, row, findings);
    } else {
      // row.terminator is not tested here, so a checkRow for which the terminator row is special
      // has to test it itself.
      checkRow(row);
    }
  }
  if (!walked.unread.empty()) {
    // Rows are unread only after a terminator row, so the last row read is that terminator.
    ReportUnread(rows, walked.read.back(), walked.unread.front(), walked.unread.size(), findings);
  }
  ReportDroppedLines(rows, findings);
  walked.end = walk.end();
  // The verdict is the walk's own and is not derived from the findings, so adding a warning cannot
  // change it.
  walked.accepted = walk.accepted();
  return walked;
}

void ReportRowError(const SectionRows& rows, const SectionRow& row, Findings* findings) {
  const bool reg = rows.which() == ListSection::kReg;
  const char* const* names = reg ? kRegFieldNames : kFileFieldNames;
  const char* section = reg ? "[CUSTOMREG]" : "[CUSTOMFILES]";
  const RowResult& result = row.verdict;
  std::size_t line = rows.LineOf(row);
  // result.column is a 0-based offset in the row; ColumnOf turns it into the file's 1-based
  // column, or 0 when the row has no place.
  std::size_t column = rows.ColumnOf(row, result.column);
  // Fields are numbered from 1; a number below that belongs to no single field and leaves the name
  // empty instead of indexing before the array.
  std::string name = result.field >= 1 ? std::string(names[result.field - 1]) : std::string();
  std::string field = "field " + Number(static_cast<std::size_t>(result.field)) + " (" + name + ")";
  std::string_view text(row.text, row.length);
  switch (result.error) {
    case RowError::kRowTooLong:
      findings->Add(rule::kRowTooLong, line, column,
                    "row is " + Number(row.length) + " characters long; a " + section + " row holds at most " +
                        Number((reg ? kRegLineChars : kFileLineChars) - 1));
      return;
    case RowError::kFieldMissing: {
      if (row.terminator) {
        // Placed at the row's start, unlike other missing fields, because the whole row is to be
        // replaced.
        findings->Add(rule::kTerminatorIncomplete, line, rows.ColumnOf(row, 0),
                      std::string("the terminator row needs all ") + (reg ? "five" : "three") + " fields: write '" +
                          (reg ? kRegTerminatorRow : kFileTerminatorRow) + "'");
        return;
      }
      // The verdict places a missing field at the row's end, where it would have begun.
      std::string message = "missing " + field;
      if (reg) {
        message += ": a [CUSTOMREG] row is 'sub-key,value name,kind,unused,value'";
        // Empty fields are skipped by the splitter, so a doubled comma shifts every field after it.
        std::size_t empty = std::string::npos;
        // Only the first match is told, in the order leading, doubled, trailing comma. In
        // "a,,1,0,x" the doubled comma is at offset 1, so the empty field is at offset 2, column 3
        // of a line that starts with the row. In "a,b,1,0," it is at offset 8, just past the last
        // byte. A row that is merely short, such as "a,b,1", matches none and gets no such note.
        if (!text.empty() && text.front() == ',') {
          empty = 0;
        } else if (std::size_t doubled = text.find(",,"); doubled != std::string::npos) {
          empty = doubled + 1;
        } else if (!text.empty() && text.back() == ',') {
          empty = text.size();
        }
        if (empty != std::string::npos) {
          message += "; the empty field at column " + Number(rows.ColumnOf(row, empty)) + " does not count";
        }
      } else {
        message += ": a [CUSTOMFILES] row is 'source target mode'";
      }
      findings->Add(rule::kFieldMissing, line, column, message);
      return;
    }
    case RowError::kFieldTooLong: {
      std::size_t length = 0;
      // The verdict gives the field's start but not its length, so the length comes from the span
      // that starts at the same offset.
      for (int i = 0; i < row.fields.count; ++i) {
        if (row.fields.spans[i].offset == result.column) length = row.fields.spans[i].length;
      }
      findings->Add(rule::kFieldTooLong, line, column,
                    field + " is " + Number(length) + " characters long; a field holds at most " +
                        Number(kPathChars - 1));
      return;
    }
    case RowError::kBadCopyMode: {
      // The mode is the third field; the count is tested first so that spans[2] is read only when
      // the splitter filled it.
      std::string_view mode = row.fields.count >= 3 ? FieldText(row, row.fields.spans[2]) : std::string_view();
      findings->Add(rule::kCopyModeInvalid, line, column, "copy mode " + Quote(mode) + " is not 0, 1, 2 or 3");
      return;
    }
    case RowError::kNone:
      return;
  }
}

}  // namespace customcheck::tool
