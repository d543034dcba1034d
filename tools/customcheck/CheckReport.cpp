// A check's report as compilers print their diagnostics ("file:line:column: error: message"), as one JSON
// document, or as a SARIF 2.1.0 log that code-scanning services and editors read.
#include <algorithm>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "Check.h"
#include "Escape.h"
#include "Rules.h"
#include "RunReport.h"

#ifndef CUSTOMCHECK_VERSION
#define CUSTOMCHECK_VERSION "0"
#endif

namespace customcheck::tool {

namespace {

using nlohmann::json;

const char* SeverityName(Severity severity) { return severity == Severity::kError ? "error" : "warning"; }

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
      if (finding.column != 0) where += ":" + std::to_string(finding.column);
    }
    std::string severity = std::string(SeverityName(finding.severity)) + ":";
    if (color) {
      where = kBold + where + ":" + kReset;
      severity = (finding.severity == Severity::kError ? kRed : kMagenta) + severity + kReset;
    } else {
      where += ":";
    }
    out += where + " " + severity + " " + finding.message + "\n";
  }
  return out;
}

std::string FormatSummary(const CheckReport& report, const std::string& displayName, bool strict) {
  std::size_t errors = report.Count(Severity::kError);
  std::size_t warnings = report.Count(Severity::kWarning);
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
    entry["message"] = ForJson(finding.message);
    findings.push_back(entry);
  }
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

std::string FormatSarif(const CheckReport& report, const std::string& displayName) {
  json rules = json::array();
  for (const RuleInfo& rule : Rules()) {
    rules.push_back({{"id", rule.id}, {"shortDescription", {{"text", rule.summary}}}});
  }
  std::string uri;
  for (char c : ForJson(Shown(displayName))) uri += c == '\\' ? '/' : c;
  json results = json::array();
  for (const Finding& finding : report.findings) {
    json location = {{"artifactLocation", {{"uri", uri}}}};
    if (finding.line != 0) {
      location["region"] = {{"startLine", finding.line}};
      if (finding.column != 0) location["region"]["startColumn"] = finding.column;
    }
    const auto& all = Rules();
    auto index = std::find_if(all.begin(), all.end(), [&](const RuleInfo& r) { return finding.rule == r.id; });
    json result = {{"ruleId", finding.rule},
                   {"level", SeverityName(finding.severity)},
                   {"message", {{"text", ForJson(finding.message)}}},
                   {"locations", json::array({{{"physicalLocation", location}}})}};
    if (index != all.end()) result["ruleIndex"] = index - all.begin();
    results.push_back(result);
  }
  json log = {{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
              {"version", "2.1.0"},
              {"runs", json::array({{{"tool",
                                      {{"driver",
                                        {{"name", "customcheck"},
                                         {"version", CUSTOMCHECK_VERSION},
                                         {"rules", rules}}}}},
                                     {"results", results}}})}};
  return log.dump(2) + "\n";
}

}  // namespace customcheck::tool
