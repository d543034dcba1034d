// Reading a run's trace into its report: the trace cut where each stage takes up its next entry, each entry's
// outcome, and why an entry or the run failed, in words shared by install and plan.
#include "RunAccount.h"

#include "Check.h"
#include "CodePage.h"
#include "CustomCheck.h"
#include "Escape.h"
#include "FileInstall.h"
#include "ListFile.h"
#include "Reporting.h"
#include "RegistryValues.h"

namespace customcheck::tool {

namespace {

namespace machine = platform::machine;

std::string KeyOf(const std::string& subKey) { return std::string(DriverKeyPath) + subKey; }

// The role of a trace line in the report (ReadingOf): a line that is none of the library's trace points is a
// step the report does not read.
TraceRole RoleOf(const TraceLine& line) { return line.known ? ReadingOf(line.id).role : TraceRole::kStep; }

bool Is(const TraceLine& line, TraceId id) { return line.known && line.id == id; }

// The trace of one call, cut where each stage takes up its next entry.
struct TraceSegments {
  std::vector<TraceLine> before;  // ahead of the first entry: the list, the machine and the driver directory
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

const TraceLine* Find(const std::vector<TraceLine>& lines, TraceId id) {
  for (const TraceLine& line : lines) {
    if (Is(line, id)) return &line;
  }
  return nullptr;
}

// What a refusal says of its entry, or "" for a line that is none.
std::string Refusal(const TraceLine& line) {
  const std::string limit = " does not fit in " + std::to_string(kPathChars - 1) + " characters";
  if (RoleOf(line) != TraceRole::kRefusal) return std::string();
  switch (line.id) {
    case TraceId::kNoSource: return "the source " + ShownPath(line.text) + " is not found";
    case TraceId::kSourceIsDirectory: return "the source " + ShownPath(line.text) + " is a directory";
    case TraceId::kDestinationIsDirectory: return "the destination " + ShownPath(line.text) + " is a directory";
    case TraceId::kSourcePathTooLong: return "the source path" + limit;
    case TraceId::kDestinationPathTooLong: return "the destination path" + limit;
    case TraceId::kKeyPathTooLong: return "the key path" + limit;
    default: return std::string();
  }
}

// Why a copy-pass entry ended the call, from its trace: the first failed call, or the check that refused it.
std::string FileFailure(const std::vector<TraceLine>& lines, const std::string& source, const std::string& destination,
                        platform::Dword* error) {
  for (const TraceLine& line : lines) {
    // Attribute failures that let the pass go on are warnings of their own, not why the copy failed.
    if (!line.failed || RoleOf(line) == TraceRole::kAttributeWarning) continue;
    bool ofTheSource = Is(line, TraceId::kCopyToTemporaryFileFailed);
    *error = line.error;
    return line.operation + " of " + ShownPath(ofTheSource ? source : destination) +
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

// Why the run ended before its copy pass, from the trace ahead of the first entry, or "".
std::string Stopped(const std::vector<TraceLine>& before, int result, bool* rejected) {
  *rejected = false;
  if (Find(before, TraceId::kListPathTooLong) != nullptr) {
    return "the list path does not fit in " + std::to_string(kPathChars - 1) + " characters";
  }
  if (const TraceLine* begun = Find(before, TraceId::kBeginRunFailed)) {
    return "the machine cannot run the installation: " + DescribeError(begun->error);
  }
  if (Find(before, TraceId::kNoListFile) != nullptr) return "the list file is not found";
  if (result == CFC_REGLIST_FORMAT || result == CFC_FILELIST_FORMAT) {
    *rejected = true;
    return std::string("the [") + (result == CFC_REGLIST_FORMAT ? kRegSection : kFileSection) +
           "] section is rejected (customcheck check tells where)";
  }
  return std::string();
}

// Whether the registry held exactly what the entry records, as it keeps a text: once through UTF-16.
bool Holds(const machine::Value& before, const ListEntries::Value& value) {
  if (!before.found || before.type != value.type) return false;
  if (value.type != platform::kRegSz) return before.data == value.data;
  return before.data == platform::codepage::RoundTrip(value.data, platform::codepage::Ansi());
}

}  // namespace

std::vector<machine::ValueName> ListEntries::ValueNames() const {
  std::vector<machine::ValueName> names;
  for (const Value& value : values) names.push_back({KeyOf(value.subKey), value.name});
  return names;
}

ListEntries ReadListEntries(const ListInputs& inputs, const std::string& driverDirectory) {
  ListEntries entries;
  const char* listPath = inputs.listPath.c_str();
  if (GetCustomFileList(listPath)) {
    std::vector<std::size_t> lines = EntryLines(inputs.listPath, ListSection::kFiles);
    for (std::size_t i = 0, count = FileEntriesOf(CustomFileList); i < count; ++i) {
      const CustomFileEntry& entry = CustomFileList[i];
      char destination[kPathChars] = {};
      FormDestinationPath(destination, driverDirectory.c_str(), entry.targetName);
      entries.files.push_back({entry.sourceName, entry.targetName, destination, entry.copyMode,
                               i < lines.size() ? lines[i] : 0});
    }
  }
  if (GetCustomRegList(listPath)) {
    std::vector<std::size_t> lines = EntryLines(inputs.listPath, ListSection::kReg);
    for (std::size_t i = 0, count = WrittenEntriesOf(CustomRegList); i < count; ++i) {
      const CustomRegEntry& entry = CustomRegList[i];
      unsigned char number[kDwordBytes];
      RecordedValue recorded = RecordedValueOf(entry, number);
      entries.values.push_back({entry.subKey, entry.valueName, recorded.type,
                                std::string(reinterpret_cast<const char*>(recorded.data), recorded.size),
                                i < lines.size() ? lines[i] : 0});
    }
  }
  return entries;
}

void AccountForRun(const ListInputs& inputs, const ListEntries& entries, int result,
                   const std::vector<TraceLine>& trace, const std::vector<machine::Value>& valuesBefore,
                   const RunWitness& witness, RunReport* report) {
  report->list = inputs.shownPath;
  report->result = result;
  TraceSegments segments = Segment(trace);
  bool rejected = false;
  report->stopped = segments.files.empty() && segments.values.empty() ? Stopped(segments.before, result, &rejected)
                                                                      : std::string();
  // The readers refused the list: where and why, as check tells it.
  if (rejected) report->diagnostics = CheckList(inputs.packageDir, inputs.listPath);
  if (!report->stopped.empty()) return;

  // Where the call ended: in the copy pass (1, 2 or 6) or in the registry stage (4), at its last entry.
  const bool copyFailed = (result == CFC_FILE_INVALID || result == CFC_PATH_FAILURE || result == CFC_COPY_FAILURE) &&
                          segments.values.empty();
  const bool registryFailed = result == CFC_REGISTRY_FAILURE;
  if (copyFailed && segments.files.empty()) {
    report->copyPassFailure = "the driver directory cannot be had";
    for (const TraceLine& line : segments.before) {
      if (line.failed) report->copyPassFailure += ": " + line.operation + " failed: " + DescribeError(line.error);
    }
  }
  for (std::size_t i = 0; i < entries.files.size(); ++i) {
    const ListEntries::File& row = entries.files[i];
    FileReport file;
    file.source = row.source;
    file.target = row.target;
    file.destination = row.destination;
    file.line = row.line;
    if (i < segments.files.size()) {
      const std::vector<TraceLine>& lines = segments.files[i];
      bool endsHere = copyFailed && i + 1 == segments.files.size() && !Has(lines, TraceRole::kLeftInPlace);
      if (endsHere) {
        file.outcome = FileOutcome::kNotInstalled;
        file.failure = FileFailure(lines, inputs.packageDir + "\\" + row.source, row.destination, &file.error);
      } else if (Has(lines, TraceRole::kLeftInPlace)) {
        file.outcome = FileOutcome::kLeftInPlace;
        file.kept = row.mode == MODE_KEEP_EXISTING ? KeptBecause::kExists : KeptBecause::kNewer;
      } else if (witness.WaitsForRestart(row.destination, &file.pendingSource)) {
        file.outcome = FileOutcome::kWaitsForRestart;
      } else {
        file.outcome = FileOutcome::kCopied;
        file.readOnly = witness.ReadOnlyAfter(row.destination);
      }
      file.warnings = FileWarnings(lines);
    }
    report->files.push_back(file);
  }
  const TraceLine* notKept = ValuesNotKept(segments.values);
  for (std::size_t i = 0; i < entries.values.size(); ++i) {
    const ListEntries::Value& row = entries.values[i];
    ValueReport value;
    value.subKey = row.subKey;
    value.name = row.name;
    value.line = row.line;
    // The value as the list gives it, whatever became of it.
    value.hasData = true;
    value.type = row.type;
    value.data = row.data;
    std::string failure;
    if (i < segments.values.size()) failure = ValueFailure(segments.values[i], KeyOf(row.subKey), &value.error);
    if (i >= segments.values.size()) {
      value.outcome = ValueOutcome::kNotReached;
    } else if (registryFailed && i + 1 == segments.values.size() && !failure.empty()) {
      value.outcome = ValueOutcome::kNotWritten;
      value.failure = failure;
    } else if (notKept != nullptr) {
      // The values the call set never reached the registry.
      value.outcome = ValueOutcome::kNotWritten;
      value.failure = "the registry did not keep the call's values: " + DescribeError(notKept->error);
      value.error = notKept->error;
    } else if (registryFailed && i + 1 == segments.values.size()) {
      value.outcome = ValueOutcome::kNotWritten;
      value.failure = "the registry refused it";
    } else {
      // Written again with what the registry already held, the value is unchanged.
      bool held = i < valuesBefore.size() && Holds(valuesBefore[i], row);
      value.outcome = held ? ValueOutcome::kUnchanged : ValueOutcome::kWritten;
    }
    report->values.push_back(value);
  }
}

}  // namespace customcheck::tool
