// A check's report as compilers print their diagnostics ("file:line:column: error: message"), or as one JSON
// document.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "Check.h"
#include "Escape.h"
#include "RunReport.h"

namespace customcheck::tool {

namespace {

using nlohmann::json;

// GCC's colours: the location bold, "error:" bold red, "warning:" bold magenta.
constexpr char kBold[] = "\x1b[1m";
constexpr char kRed[] = "\x1b[1;31m";
constexpr char kMagenta[] = "\x1b[1;35m";
constexpr char kReset[] = "\x1b[m";

}  // namespace

std::string FormatText(const CheckReport& report, const std::string& displayName, bool color) {
  std::string out;
  for (const Finding& finding : report.findings) {
    std::string where = Shown(displayName);
    if (finding.line != 0) {
      where += ":" + std::to_string(finding.line);
      // Nested under the line test, so a column is never printed alone, where it would be taken
      // for a line number.
      if (finding.column != 0) where += ":" + std::to_string(finding.column);
    }
    std::string severity = std::string(SeverityName(finding.severity)) + ":";
    if (color) {
      where = kBold + where + ":" + kReset;
      // Whatever is not kError is coloured magenta. The colon is already part of severity, so it
      // takes the colour too.
      severity = (finding.severity == Severity::kError ? kRed : kMagenta) + severity + kReset;
    } else {
      where += ":";
    }
    out += where + " " + severity + " " + finding.message + "\n";
  }
  return out;
}

// The branches run from the gravest outcome down, and the first that holds decides the verdict.
// The missing list comes before the counts, so such a report tells status 66 even when it also
// counts errors; strict matters only once there are no errors.
std::string FormatSummary(const CheckReport& report, const std::string& displayName, bool strict) {
  std::size_t errors = report.Count(Severity::kError);
  std::size_t warnings = report.Count(Severity::kWarning);
  // One error and no warnings gives "1 error, 0 warnings": only exactly 1 takes the singular.
  std::string counts = std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") + std::to_string(warnings) +
                       (warnings == 1 ? " warning" : " warnings");
  std::string verdict;
  bool noList = std::any_of(report.findings.begin(), report.findings.end(), [](const Finding& finding) {
    return finding.rule == rule::kListMissing || finding.rule == rule::kListIsDirectory;
  });
  if (noList) {
    verdict = "rejected (" + counts + "): there is no list file to read; exit status 66";
  } else if (errors > 0) {
    verdict = "rejected (" + counts + "): an install would fail; exit status 1";
  } else if (strict && warnings > 0) {
    verdict = "rejected under --strict (" + counts + "): warnings count as errors; exit status 1";
  } else if (warnings > 0) {
    verdict = "accepted (" + counts + "); exit status 0, or 1 with --strict";
  } else {
    verdict = "accepted (" + counts + "); exit status 0";
  }
  return Shown(displayName) + ": " + verdict + "\n";
}

json CheckJson(const CheckReport& report, const std::string& displayName) {
  json findings = json::array();
  for (const Finding& finding : report.findings) {
    json entry = {{"rule", finding.rule}, {"severity", SeverityName(finding.severity)}};
    // A finding about the whole file has no place in it: no line, rather than a line 0.
    if (finding.line != 0) entry["line"] = finding.line;
    if (finding.column != 0) entry["column"] = finding.column;
    // By default dump() throws on a string that is not valid UTF-8, so text that can quote the
    // list's bytes passes through ForJson before it is stored.
    entry["message"] = ForJson(finding.message);
    findings.push_back(entry);
  }
  // nlohmann::json keeps an object's keys sorted, so the output has "accepted" first and "version"
  // last, whatever the order here.
  return {{"version", kReportVersion},
          {"command", "check"},
          {"file", ForJson(Shown(displayName))},
          {"accepted", report.accepted},
          {"read", report.read},
          {"errors", report.Count(Severity::kError)},
          {"warnings", report.Count(Severity::kWarning)},
          {"findings", findings}};
}

std::string FormatJson(const CheckReport& report, const std::string& displayName) {
  return CheckJson(report, displayName).dump(2) + "\n";
}

}  // namespace customcheck::tool
