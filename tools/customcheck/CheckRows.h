// What the checker's rules share: a section as the installer's reader hands it over, walked by the core's own
// walk, with each row mapped back to the line and column of the file it came from; and the findings the rules
// add as they go.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Check.h"
#include "ListFile.h"
#include "ProfileText.h"
#include "Rules.h"

namespace customcheck::tool {

// The findings of one check, in the order the rules add them.
class Findings {
 public:
  // rule is one of Rules.h's ids; the finding has that rule's severity.
  void Add(const char* rule, std::size_t line, std::size_t column, std::string message) {
    findings_.push_back(Finding{line, column, SeverityOf(rule), std::move(message), rule});
  }
  std::vector<Finding> Take() { return std::move(findings_); }

 private:
  static Severity SeverityOf(const char* rule) {
    std::size_t index = RuleIndex(rule);
    return index < Rules().size() ? Rules()[index].severity : Severity::kError;
  }
  std::vector<Finding> findings_;
};

// One section of the list file: the block that the platform's profile reader fills, exactly as the export's
// reader loads it, and the section as the file's text shows it, line by line. The verdict comes from the
// block; the positions from the text. Where the two agree, as they do when the platform reads by the rules of
// ProfileText, every row maps to its line; a row the text does not show has no place (line 0).
class SectionRows {
 public:
  // Loads section of the list file at listPath (text is the file's decoded text). False with problem() when
  // the reader cannot load it.
  bool Load(const std::string& listPath, ListSection section, const platform::profile::Text& text);
  std::string problem() const;

  ListSection which() const { return which_; }
  const platform::profile::Section& section() const { return section_; }
  const char* data() const { return block_.data(); }
  std::uint32_t count() const { return block_.count(); }

  // The file's line of a row, 0 when it has no place.
  std::size_t LineOf(const SectionRow& row) const;
  // The 1-based column in the file of byte index of a row, 0 when it has no place.
  std::size_t ColumnOf(const SectionRow& row, std::size_t index) const;
  // Where a NUL ended the row's line before its end, the rest being dropped (0: none did).
  std::size_t NulColumn(const SectionRow& row) const;

 private:
  struct Place {
    const platform::profile::Line* line = nullptr;
    std::size_t offset = 0;  // of the row's first byte in the line's text
  };
  const Place& PlaceOf(const SectionRow& row) const;

  ListSection which_ = ListSection::kReg;
  SectionBlock block_;
  platform::profile::Section section_;
  std::vector<Place> places_;  // by row index
};

// The text of a row's field.
inline std::string_view FieldText(const SectionRow& row, const FieldSpan& field) {
  return std::string_view(row.text + field.offset, field.length);
}

std::string Number(std::size_t value);

// A section walked to its end.
struct WalkedRows {
  std::vector<SectionRow> read;    // every row a reader would get to, in order
  std::vector<SectionRow> unread;  // the rows after the terminator row
  SectionEnd end = SectionEnd::kTerminated;
  bool accepted = false;           // the reader's verdict
};
// Walks the section into the given tables and reports what every section shares (a row the table has no room
// for, bytes outside ASCII, refused rows, rows after the terminator); checkRow(row) adds the section's own
// findings for each row that the rules accept.
WalkedRows WalkRows(const SectionRows& rows, CustomRegEntry* regTable, CustomFileEntry* fileTable,
                    Findings* findings, const std::function<void(const SectionRow&)>& checkRow);

// The rules of each section: they add their findings and return the walk's verdict.
bool CheckRegSection(const SectionRows& rows, Findings* findings);
bool CheckFileSection(const SectionRows& rows, const std::string& packageDir, Findings* findings);
// The error of a row the walk refuses, in the words of its section.
void ReportRowError(const SectionRows& rows, const SectionRow& row, Findings* findings);
// A warning per row at its first byte outside ASCII, and where a NUL ends a row before its line.
void CheckBytes(const SectionRows& rows, const SectionRow& row, Findings* findings);
// A warning for each line of the section that the reader drops although it is neither blank nor a comment.
void ReportDroppedLines(const SectionRows& rows, Findings* findings);

}  // namespace customcheck::tool
