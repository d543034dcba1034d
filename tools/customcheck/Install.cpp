// customcheck install: one call of the export, as a setup script makes it, and a report of what it did: for
// each listed file whether it was copied, left in place and why, waits for the next start, or was not
// installed and why (the failing call, its path and the system's error), and for each listed value whether it
// was written. What the call did comes from the library's own trace; what the machine holds afterwards from
// the machine.
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "Check.h"
#include "Commands.h"
#include "CustomCheck.h"
#include "Escape.h"
#include "FileInstall.h"
#include "Library.h"
#include "ListFile.h"
#include "Machine.h"
#include "MachineState.h"
#include "RegistryValues.h"
#include "Reporting.h"
#include "RunReport.h"
#include "Trace.h"

namespace customcheck::tool {

namespace {

namespace machine = platform::machine;

struct FileRow {
  std::string source;
  std::string target;
  std::string destination;
  std::int32_t mode;
};

struct ValueRow {
  std::string subKey;
  std::string name;
  machine::Value before;
};

std::string KeyOf(const std::string& subKey) { return std::string(DriverKeyPath) + subKey; }

// The values, each missing when the registry cannot be read; the replacements, none when they cannot be read.
std::vector<machine::Value> ReadValues(const std::vector<machine::ValueName>& names) {
  std::vector<machine::Value> values;
  machine::ReadValues(names, &values);
  return values;
}

std::vector<machine::Replacement> PendingReplacements() {
  std::vector<machine::Replacement> pending;
  machine::ReadPendingReplacements(&pending);
  return pending;
}

// The role of a trace line in the report (ReadingOf): a line that is none of the library's trace points is a
// step the report does not read.
TraceRole RoleOf(const TraceLine& line) { return line.known ? ReadingOf(line.id).role : TraceRole::kStep; }

// The trace of one call, cut where each stage takes up its next entry.
struct TraceSegments {
  std::vector<TraceLine> before;  // ahead of the first entry: the list and the driver directory
  std::vector<std::vector<TraceLine>> files;
  std::vector<std::vector<TraceLine>> values;
};

TraceSegments Segment(const std::vector<TraceLine>& lines) {
  TraceSegments segments;
  std::vector<std::vector<TraceLine>>* current = nullptr;
  for (const TraceLine& line : lines) {
    if (RoleOf(line) == TraceRole::kFileEntry) {
      segments.files.emplace_back();
      current = &segments.files;
      continue;
    }
    if (RoleOf(line) == TraceRole::kRegEntry) {
      segments.values.emplace_back();
      current = &segments.values;
      continue;
    }
    if (current != nullptr) {
      current->back().push_back(line);
    } else {
      segments.before.push_back(line);
    }
  }
  return segments;
}

bool Has(const std::vector<TraceLine>& lines, TraceRole role) {
  for (const TraceLine& line : lines) {
    if (RoleOf(line) == role) return true;
  }
  return false;
}

// What a refusal says of its entry, or "" for a line that is none.
std::string Refusal(const TraceLine& line) {
  const std::string limit = " does not fit in " + std::to_string(kPathChars - 1) + " characters";
  if (RoleOf(line) != TraceRole::kRefusal) return std::string();
  switch (line.id) {
    case TraceId::kNoSource: return "the source " + Shown(line.text) + " is not found";
    case TraceId::kSourceIsDirectory: return "the source " + Shown(line.text) + " is a directory";
    case TraceId::kDestinationIsDirectory: return "the destination " + Shown(line.text) + " is a directory";
    case TraceId::kSourcePathTooLong: return "the source path" + limit;
    case TraceId::kDestinationPathTooLong: return "the destination path" + limit;
    case TraceId::kKeyPathTooLong: return "the key path" + limit;
    default: return std::string();
  }
}

// Why a copy-pass entry ended the call, from its trace: the first failed call, or the check that refused it.
std::string FileFailure(const std::vector<TraceLine>& lines, const FileRow& row, platform::Dword* error) {
  for (const TraceLine& line : lines) {
    // Attribute failures that let the pass go on are warnings of their own, not why the copy failed.
    if (!line.failed || RoleOf(line) == TraceRole::kAttributeWarning) continue;
    bool ofTheSource = line.known && line.id == TraceId::kCopyToTemporaryFileFailed;
    *error = line.error;
    return line.operation + " of " + Shown(ofTheSource ? row.source : row.destination) +
           " failed: " + DescribeError(line.error);
  }
  for (const TraceLine& line : lines) {
    std::string refusal = Refusal(line);
    if (!refusal.empty()) return refusal;
  }
  return "the copy failed";
}

// The attribute changes that failed without ending the pass.
std::vector<std::string> FileWarnings(const std::vector<TraceLine>& lines) {
  std::vector<std::string> warnings;
  for (const TraceLine& line : lines) {
    if (!line.failed || RoleOf(line) != TraceRole::kAttributeWarning) continue;
    if (line.id == TraceId::kDestinationAttributesFailed) {
      warnings.push_back("the destination's read-only attribute could not be cleared: " + DescribeError(line.error));
    } else {
      warnings.push_back("the source could not be made read-only: " + DescribeError(line.error));
    }
  }
  return warnings;
}

// Why a registry entry ended the call, from its trace, or "" when nothing of its own failed.
std::string ValueFailure(const std::vector<TraceLine>& lines, const std::string& keyPath, platform::Dword* error) {
  for (const TraceLine& line : lines) {
    std::string refusal = Refusal(line);
    if (!refusal.empty()) return refusal;
    if (line.failed && RoleOf(line) != TraceRole::kEndRunFailed) {
      *error = line.error;
      return line.operation + " of " + Shown(keyPath) + " failed: " + DescribeError(line.error);
    }
  }
  return std::string();
}

// The end of the run, when the registry did not keep the values the platform held back for it.
const TraceLine* ValuesNotKept(const std::vector<std::vector<TraceLine>>& segments) {
  for (const std::vector<TraceLine>& lines : segments) {
    for (const TraceLine& line : lines) {
      if (line.failed && RoleOf(line) == TraceRole::kEndRunFailed) return &line;
    }
  }
  return nullptr;
}

}  // namespace

const char* ResultName(int result) {
  static const char* const kNames[] = {"CFC_SUCCESS",        "CFC_FILE_INVALID",     "CFC_PATH_FAILURE",
                                       "CFC_REGLIST_FORMAT", "CFC_REGISTRY_FAILURE", "CFC_FILELIST_FORMAT",
                                       "CFC_COPY_FAILURE"};
  return (result >= 0 && result <= 6) ? kNames[result] : "not a result code";
}

int Install(const ListInputs& inputs, RunReport* report, const ProgressOptions& progress) {
  std::string error;
  CustomFileCheckUnderDirProc install = LoadExport(&error);
  if (install == nullptr) {
    std::fprintf(stderr, "customcheck: %s\n", error.c_str());
    return kExitSoftware;
  }

  // The rows, read here with the same readers, tell what to look at before and after.
  report->plan = false;
  report->list = inputs.shownPath;
  report->driverDirectory = machine::DriverDirectory();
  std::vector<FileRow> files;
  std::vector<ValueRow> values;
  if (GetCustomFileList(inputs.listPath.c_str())) {
    for (std::size_t i = 0, count = FileEntriesOf(CustomFileList); i < count; ++i) {
      const CustomFileEntry& entry = CustomFileList[i];
      char destination[kPathChars] = {};
      FormDestinationPath(destination, report->driverDirectory.c_str(), entry.targetName);
      files.push_back({entry.sourceName, entry.targetName, destination, entry.copyMode});
    }
  }
  std::vector<machine::ValueName> valueNames;
  if (GetCustomRegList(inputs.listPath.c_str())) {
    for (std::size_t i = 0, count = WrittenEntriesOf(CustomRegList); i < count; ++i) {
      const CustomRegEntry& entry = CustomRegList[i];
      values.push_back({entry.subKey, entry.valueName, machine::Value()});
      valueNames.push_back({KeyOf(entry.subKey), entry.valueName});
    }
  }
  // The registry is read once before the call and once after, whatever its size.
  std::vector<machine::Value> valuesBefore = ReadValues(valueNames);
  for (std::size_t i = 0; i < values.size(); ++i) values[i].before = valuesBefore[i];
  std::vector<machine::Replacement> pendingBefore = PendingReplacements();

  std::fflush(stdout);
  std::size_t taken = 0;
  // The redrawn line: a carriage return and "erase to the end of the line" before each, and once more at the
  // end, so that the terminal is left as it was.
  constexpr char kRedraw[] = "\r\033[K";
  // Lines are handed on as they come only when they are shown as they come.
  const bool live = progress.trace || progress.lines || progress.redrawn;
  TraceCapture capture(!live ? std::function<void(const std::string&)>() : [&](const std::string& raw) {
    if (progress.trace) std::fprintf(stderr, "trace: %s\n", raw.c_str());
    if (!progress.lines && !progress.redrawn) return;
    TraceLine line = ParseTraceLine(raw);
    if (RoleOf(line) != TraceRole::kFileEntry) return;
    std::fprintf(stderr, "%scustomcheck: installing %zu of %zu: %s%s", progress.redrawn ? kRedraw : "", ++taken,
                 files.size(), Shown(line.text).c_str(), progress.redrawn ? "" : "\n");
    std::fflush(stderr);
  });
  int result = install(inputs.packageDir.c_str(), inputs.listFile.c_str());
  // Once the reader has handed on the last line.
  TraceSegments trace = Segment(capture.Lines());
  if (progress.redrawn && taken > 0) {
    std::fputs(kRedraw, stderr);
    std::fflush(stderr);
  }
  std::vector<machine::Replacement> pendingAfter = PendingReplacements();
  report->result = result;

  // The readers refused the list: where and why, as check tells it.
  if (result == CFC_REGLIST_FORMAT || result == CFC_FILELIST_FORMAT) {
    report->diagnostics = CheckList(inputs.packageDir, inputs.listPath);
  }
  // Where the call ended: in the copy pass (1, 2 or 6) or in the registry stage (4), at its last entry.
  const bool copyFailed = (result == CFC_FILE_INVALID || result == CFC_PATH_FAILURE || result == CFC_COPY_FAILURE) &&
                          trace.values.empty();
  const bool registryFailed = result == CFC_REGISTRY_FAILURE;
  if (copyFailed && trace.files.empty()) {
    report->copyPassFailure = "the driver directory cannot be had";
    for (const TraceLine& line : trace.before) {
      if (line.failed) report->copyPassFailure += ": " + line.operation + " failed: " + DescribeError(line.error);
    }
  }
  // The replacements this call scheduled: those pending now that were not before, matched by their temporary
  // file and destination, so that a restart beside the call (which takes entries away) or another install (which
  // adds its own) does not shift them. Each goes to the first row of its destination that has none yet.
  // Both readings spell an entry as the list holds it, so the pairs compare as text, however long the list.
  std::set<std::pair<std::string, std::string>> recorded;
  for (const machine::Replacement& old : pendingBefore) recorded.insert({old.source, old.destination});
  std::vector<bool> scheduled(pendingAfter.size());
  for (std::size_t k = 0; k < pendingAfter.size(); ++k) {
    scheduled[k] = recorded.count({pendingAfter[k].source, pendingAfter[k].destination}) == 0;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileRow& row = files[i];
    FileReport file;
    file.source = row.source;
    file.target = row.target;
    file.destination = row.destination;
    if (i < trace.files.size()) {
      const std::vector<TraceLine>& lines = trace.files[i];
      bool endsHere = copyFailed && i + 1 == trace.files.size() && !Has(lines, TraceRole::kLeftInPlace);
      if (endsHere) {
        file.outcome = FileOutcome::kNotInstalled;
        file.failure = FileFailure(lines, row, &file.error);
      } else if (Has(lines, TraceRole::kLeftInPlace)) {
        file.outcome = FileOutcome::kLeftInPlace;
        file.kept = row.mode == MODE_KEEP_EXISTING ? KeptBecause::kExists : KeptBecause::kNewer;
      } else {
        file.outcome = FileOutcome::kCopied;
        for (std::size_t k = 0; k < pendingAfter.size(); ++k) {
          if (scheduled[k] && machine::SamePath(pendingAfter[k].destination, row.destination)) {
            file.outcome = FileOutcome::kWaitsForRestart;
            file.pendingSource = pendingAfter[k].source;
            scheduled[k] = false;
            break;
          }
        }
        file.readOnly = file.outcome == FileOutcome::kCopied && StatFile(row.destination).readOnly;
      }
      file.warnings = FileWarnings(lines);
    }
    report->files.push_back(file);
  }
  std::vector<machine::Value> valuesAfter = ReadValues(valueNames);
  const TraceLine* notKept = ValuesNotKept(trace.values);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const ValueRow& row = values[i];
    const machine::Value& after = valuesAfter[i];
    ValueReport value;
    value.subKey = row.subKey;
    value.name = row.name;
    value.hasData = after.found;
    value.type = after.type;
    value.data = after.data;
    std::string failure;
    if (i < trace.values.size()) failure = ValueFailure(trace.values[i], KeyOf(row.subKey), &value.error);
    if (i >= trace.values.size()) {
      value.outcome = ValueOutcome::kNotReached;
    } else if (registryFailed && i + 1 == trace.values.size() && !failure.empty()) {
      value.outcome = ValueOutcome::kNotWritten;
      value.failure = failure;
    } else if (notKept != nullptr) {
      // The values the call set never reached the registry.
      value.outcome = ValueOutcome::kNotWritten;
      value.failure = "the registry did not keep the call's values: " + DescribeError(notKept->error);
      value.error = notKept->error;
    } else if (registryFailed && i + 1 == trace.values.size()) {
      value.outcome = ValueOutcome::kNotWritten;
      value.failure = "the registry refused it";
    } else {
      value.outcome = after == row.before ? ValueOutcome::kUnchanged : ValueOutcome::kWritten;
    }
    report->values.push_back(value);
  }
  return (result >= 0 && result <= 6) ? result : kExitSoftware;
}

}  // namespace customcheck::tool
