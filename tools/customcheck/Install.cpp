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
#include "MachineState.h"
#include "RegistryValues.h"
#include "Reporting.h"
#include "RunReport.h"
#include "Trace.h"

namespace customcheck::tool {

namespace {

struct FileRow {
  std::string source;
  std::string target;
  std::string destination;
  std::int32_t mode;
};

struct ValueRow {
  std::string subKey;
  std::string name;
  ValueState before;
};

std::string KeyOf(const std::string& subKey) { return std::string(DriverKeyPath) + subKey; }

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
    if (line.operation == kTraceFileEntry) {
      segments.files.emplace_back();
      current = &segments.files;
      continue;
    }
    if (line.operation == kTraceRegEntry) {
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

bool Has(const std::vector<TraceLine>& lines, const char* operation) {
  for (const TraceLine& line : lines) {
    if (line.operation == operation) return true;
  }
  return false;
}

// Why a copy-pass entry ended the call, from its trace: the first failed call, or the check that refused it.
std::string FileFailure(const std::vector<TraceLine>& lines, const FileRow& row, platform::Dword* error) {
  for (const TraceLine& line : lines) {
    if (!line.failed) continue;
    // Attribute failures that let the pass go on are warnings of their own, not why the copy failed.
    if (line.operation == "SetFileAttributes of the destination" || line.operation == "SetFileAttributes of the source") {
      continue;
    }
    std::string path = line.operation == "CopyFile to the temporary file" ? row.source : row.destination;
    *error = line.error;
    return line.operation + " of " + Shown(path) + " failed: " + DescribeError(line.error);
  }
  for (const TraceLine& line : lines) {
    if (line.operation == "no source") return "the source " + Shown(line.text) + " is not found";
    if (line.operation == "the source is a directory") return "the source " + Shown(line.text) + " is a directory";
    if (line.operation == "the destination is a directory") {
      return "the destination " + Shown(line.text) + " is a directory";
    }
    if (line.operation == "the source path does not fit") return "the source path does not fit in 259 characters";
    if (line.operation == "the destination path does not fit") {
      return "the destination path does not fit in 259 characters";
    }
  }
  return "the copy failed";
}

// The attribute changes that failed without ending the pass.
std::vector<std::string> FileWarnings(const std::vector<TraceLine>& lines) {
  std::vector<std::string> warnings;
  for (const TraceLine& line : lines) {
    if (!line.failed) continue;
    if (line.operation == "SetFileAttributes of the destination") {
      warnings.push_back("the destination's read-only attribute could not be cleared: " + DescribeError(line.error));
    } else if (line.operation == "SetFileAttributes of the source") {
      warnings.push_back("the source could not be made read-only: " + DescribeError(line.error));
    }
  }
  return warnings;
}

// Why a registry entry ended the call, from its trace, or "" when nothing of its own failed.
std::string ValueFailure(const std::vector<TraceLine>& lines, const std::string& keyPath, platform::Dword* error) {
  for (const TraceLine& line : lines) {
    if (line.operation == "the key path does not fit") return "the key path does not fit in 259 characters";
    if (line.failed && line.operation != kTraceRunEnd) {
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
      if (line.failed && line.operation == kTraceRunEnd) return &line;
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
  report->driverDirectory = DriverDirectory();
  std::vector<FileRow> files;
  std::vector<ValueRow> values;
  if (GetCustomFileList(inputs.listPath.c_str())) {
    for (std::size_t i = 0, count = FileEntriesOf(CustomFileList); i < count; ++i) {
      const CustomFileEntry& entry = CustomFileList[i];
      char destination[kTextChars] = {};
      FormDestinationPath(destination, report->driverDirectory.c_str(), entry.targetName);
      files.push_back({entry.sourceName, entry.targetName, destination, entry.copyMode});
    }
  }
  std::vector<ValueName> valueNames;
  if (GetCustomRegList(inputs.listPath.c_str())) {
    for (std::size_t i = 0, count = WrittenEntriesOf(CustomRegList); i < count; ++i) {
      const CustomRegEntry& entry = CustomRegList[i];
      values.push_back({entry.subKey, entry.valueName, ValueState()});
      valueNames.push_back({KeyOf(entry.subKey), entry.valueName});
    }
  }
  // The registry is read once before the call and once after, whatever its size.
  std::vector<ValueState> valuesBefore = ReadValues(valueNames);
  for (std::size_t i = 0; i < values.size(); ++i) values[i].before = valuesBefore[i];
  std::vector<Replacement> pendingBefore = PendingReplacements();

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
    if (line.operation != kTraceFileEntry) return;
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
  std::vector<Replacement> pendingAfter = PendingReplacements();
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
  for (const Replacement& old : pendingBefore) recorded.insert({old.source, old.destination});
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
      bool endsHere = copyFailed && i + 1 == trace.files.size() && !Has(lines, kTraceLeftInPlace);
      if (endsHere) {
        file.outcome = FileOutcome::kNotInstalled;
        file.failure = FileFailure(lines, row, &file.error);
      } else if (Has(lines, kTraceLeftInPlace)) {
        file.outcome = FileOutcome::kLeftInPlace;
        file.kept = row.mode == MODE_KEEP_EXISTING ? KeptBecause::kExists : KeptBecause::kNewer;
      } else {
        file.outcome = FileOutcome::kCopied;
        for (std::size_t k = 0; k < pendingAfter.size(); ++k) {
          if (scheduled[k] && SamePath(pendingAfter[k].destination, row.destination)) {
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
  std::vector<ValueState> valuesAfter = ReadValues(valueNames);
  const TraceLine* notKept = ValuesNotKept(trace.values);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const ValueRow& row = values[i];
    const ValueState& after = valuesAfter[i];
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
