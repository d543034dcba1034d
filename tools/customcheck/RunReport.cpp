// The text and JSON forms of install's and plan's reports.
#include "RunReport.h"

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "Escape.h"
#include "RegistryText.h"
#include "RegistryValues.h"
#include "Trace.h"

namespace customcheck::tool {

namespace {

using nlohmann::json;

// Turns one RunReport into either lines for a reader or a JSON document, without changing the
// report. Both renderers walk the files first and then the values, in the order the report holds
// them. The text form words each entry through FileText or ValueText, which look at the plan flag
// to choose between a forecast and an account. The JSON form uses the same outcome ids for both
// and tells them apart by its command field. The reason for leaving a file in place comes from one
// helper, so the two forms agree on it.
const char* KeptReason(KeptBecause kept) {
  return kept == KeptBecause::kExists ? "it exists, and this mode never replaces it"
                                      : "the installed file is newer than the source";
}

std::string FileText(const FileReport& file) {
  std::string text;
  switch (file.outcome) {
    case FileOutcome::kCopied:
      text = "copied";
      if (file.readOnly) text += ", read-only";
      break;
    case FileOutcome::kLeftInPlace:
      text = std::string("left in place (") + KeptReason(file.kept) + ")";
      break;
    case FileOutcome::kWaitsForRestart:
      text = "waits for the next start (the destination is in use)";
      if (!file.pendingSource.empty()) text += "; the new content is in " + ShownPath(file.pendingSource);
      break;
    case FileOutcome::kNotInstalled:
      text = "not installed: " + file.failure;
      break;
    case FileOutcome::kNotReached:
      text = "not reached";
      break;
  }
  for (const std::string& warning : file.warnings) text += "; warning: " + warning;
  return text;
}

std::string ValueText(const ValueReport& value) {
  std::string row = Shown(value.subKey) + "\\" + Shown(value.name);
  std::string data = value.hasData ? Shown(platform::registry::FormatValueData(value.type, value.data)) : "(none)";
  std::string outcome;
  switch (value.outcome) {
    case ValueOutcome::kWritten: outcome = "written"; break;
    case ValueOutcome::kUnchanged: outcome = "unchanged"; break;
    case ValueOutcome::kNotWritten: outcome = "not written: " + value.failure; break;
    case ValueOutcome::kNotReached: outcome = "not reached"; break;
  }
  return row + " = " + data + ": " + outcome;
}

// These two overloads decide what quiet mode keeps. Only an entry that itself failed counts: one
// that was not reached, or a file that waits for a restart, is left out.
bool Failed(const FileReport& file) { return file.outcome == FileOutcome::kNotInstalled; }
bool Failed(const ValueReport& value) { return value.outcome == ValueOutcome::kNotWritten; }

// A failed entry begins with the list file's line it comes from, as a compiler names a line, so that an
// editor opens it.
std::string Where(const RunReport& report, std::size_t line, bool failed) {
  if (!failed || line == 0) return std::string();
  return Shown(report.list) + ":" + std::to_string(line) + ": ";
}

}  // namespace

// Tools match on these strings, so changing one breaks them even though the enum still compiles.
// The empty string after the switch is reached only by a value outside the enum.
const char* FileOutcomeId(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::kCopied: return "copied";
    case FileOutcome::kLeftInPlace: return "left-in-place";
    case FileOutcome::kWaitsForRestart: return "waits-for-restart";
    case FileOutcome::kNotInstalled: return "not-installed";
    case FileOutcome::kNotReached: return "not-reached";
  }
  return "";
}

const char* ValueOutcomeId(ValueOutcome outcome) {
  switch (outcome) {
    case ValueOutcome::kWritten: return "written";
    case ValueOutcome::kUnchanged: return "unchanged";
    case ValueOutcome::kNotWritten: return "not-written";
    case ValueOutcome::kNotReached: return "not-reached";
  }
  return "";
}

std::string RunReportText(const RunReport& report, bool quiet, bool color) {
  std::string out;
  if (report.diagnostics) out += FormatText(*report.diagnostics, report.list, color);
  if (!report.stopped.empty()) {
    out += report.stopped + "\n";
  } else {
    if (!report.files.empty() || !report.copyPassFailure.empty()) {
      if (!quiet) out += "files (into " + ShownPath(report.driverDirectory) + "):\n";
      if (!report.copyPassFailure.empty()) out += "  " + report.copyPassFailure + "\n";
    }
    for (const FileReport& file : report.files) {
      if (quiet && !Failed(file)) continue;
      out += "  " + Where(report, file.line, Failed(file)) + Shown(file.source) + " -> " + Shown(file.target) + ": " +
             FileText(file) + "\n";
    }
    if (!report.values.empty() && !quiet) {
      out += std::string("values (below HKEY_LOCAL_MACHINE\\") + DriverKeyPath + "):\n";
    }
    for (const ValueReport& value : report.values) {
      if (quiet && !Failed(value)) continue;
      out += "  " + Where(report, value.line, Failed(value)) + ValueText(value) + "\n";
    }
  }
  out += "result: " + std::to_string(report.result) + " (" + ResultName(report.result) + ")" +
         (report.plan ? " expected" : "") + "\n";
  return out;
}

std::string ValueTypeName(platform::Dword type) {
  static const char* const kNames[] = {"REG_NONE",      "REG_SZ",
                                       "REG_EXPAND_SZ", "REG_BINARY",
                                       "REG_DWORD",     "REG_DWORD_BIG_ENDIAN",
                                       "REG_LINK",      "REG_MULTI_SZ",
                                       "REG_RESOURCE_LIST", "REG_FULL_RESOURCE_DESCRIPTOR",
                                       "REG_RESOURCE_REQUIREMENTS_LIST", "REG_QWORD"};
  return type < std::size(kNames) ? kNames[type] : "REG_TYPE_" + std::to_string(type);
}

std::string RunReportJson(const RunReport& report) {
  json document = {{"version", kReportVersion},
                   {"command", report.plan ? "plan" : "install"},
                   {"list", ForJson(Shown(report.list))},
                   {"driverDirectory", ForJson(ShownPath(report.driverDirectory))}};
  if (!report.stopped.empty()) document["stopped"] = ForJson(report.stopped);
  if (!report.copyPassFailure.empty()) document["copyPassFailure"] = ForJson(report.copyPassFailure);
  json files = json::array();
  for (const FileReport& file : report.files) {
    json entry = {{"source", ForJson(Shown(file.source))},
                  {"target", ForJson(Shown(file.target))},
                  {"destination", ForJson(ShownPath(file.destination))},
                  {"outcome", FileOutcomeId(file.outcome)}};
    if (file.line != 0) entry["line"] = file.line;
    if (file.outcome == FileOutcome::kCopied) entry["readOnly"] = file.readOnly;
    if (file.outcome == FileOutcome::kLeftInPlace) entry["reason"] = KeptReason(file.kept);
    if (!file.pendingSource.empty()) entry["pendingSource"] = ForJson(ShownPath(file.pendingSource));
    if (!file.failure.empty()) entry["failure"] = ForJson(file.failure);
    if (file.error != 0) entry["error"] = {{"code", file.error}, {"text", ForJson(DescribeError(file.error))}};
    if (!file.warnings.empty()) {
      entry["warnings"] = json::array();
      for (const std::string& warning : file.warnings) entry["warnings"].push_back(ForJson(warning));
    }
    files.push_back(entry);
  }
  document["files"] = files;
  json values = json::array();
  for (const ValueReport& value : report.values) {
    json entry = {{"subKey", ForJson(Shown(value.subKey))}, {"name", ForJson(Shown(value.name))}, {"outcome", ValueOutcomeId(value.outcome)}};
    if (value.line != 0) entry["line"] = value.line;
    if (value.hasData) {
      entry["type"] = ValueTypeName(value.type);
      entry["data"] = ForJson(Shown(platform::registry::FormatValueData(value.type, value.data)));
    }
    if (!value.failure.empty()) entry["failure"] = ForJson(value.failure);
    if (value.error != 0) entry["error"] = {{"code", value.error}, {"text", ForJson(DescribeError(value.error))}};
    values.push_back(entry);
  }
  document["values"] = values;
  if (report.diagnostics) document["diagnostics"] = CheckJson(*report.diagnostics, report.list)["findings"];
  document["result"] = report.result;
  document["resultName"] = ResultName(report.result);
  return document.dump(2) + "\n";
}

}  // namespace customcheck::tool
