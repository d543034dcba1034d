// The list checker behind `customcheck check`: everything the export's readers reject, with where and why,
// and what they accept but is probably wrong. It changes nothing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ListFile.h"
#include "Rules.h"

namespace customcheck::tool {

struct Finding {
  std::size_t line = 0;    // 1-based line in the list file; 0 for the file as a whole
  std::size_t column = 0;  // 1-based byte column; 0 when the finding is about a whole line or file
  Severity severity = Severity::kError;
  std::string message;
  std::string rule;        // the id of the rule (Rules.h)
};

struct CheckReport {
  bool read = false;              // what the export's readers decide: both sections read
  bool accepted = false;          // read, and no error: nothing makes an install fail for certain
  std::vector<Finding> findings;  // in file order: by line, then column

  std::size_t Count(Severity severity) const;
};

// Checks the list file at listPath, whose package directory is packageDir (sources are looked for there).
// listPath is a path as the export forms it (packageDir, '\' and the list file's name) or any other path the
// platform layer takes. Each section is loaded as the export's reader loads it and walked by the same walk:
// the readers' verdict is the walk's, and the walk goes on past a refused row so that every row is reported.
// Errors are what the readers refuse and what makes an install fail for certain (a source that is not in the
// package, say); there is at least one exactly when the report is not accepted.
CheckReport CheckList(const std::string& packageDir, const std::string& listPath);

// The line of the list file that each entry of a section's table comes from, as the export's reader fills the
// table, by entry (0 for an entry that no line shows); none when the section cannot be loaded.
std::vector<std::size_t> EntryLines(const std::string& listPath, ListSection section);

// "file:line:column: error: message" lines, as compilers print them (in GCC's colours when color is set), or
// one JSON document (schema version kReportVersion of RunReport.h). Sarif.h writes the SARIF log.
std::string FormatText(const CheckReport& report, const std::string& displayName, bool color = false);
std::string FormatJson(const CheckReport& report, const std::string& displayName);
nlohmann::json CheckJson(const CheckReport& report, const std::string& displayName);
// The last line of a text report: the verdict, the counts and what the exit status means.
std::string FormatSummary(const CheckReport& report, const std::string& displayName, bool strict);

}  // namespace customcheck::tool
