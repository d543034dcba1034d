// customcheck plan: what an install would do on this machine, told from the effects that the library's own run
// sequence records over the dry-run layer: each file copied, left in place and why, or waiting for the next
// start; each value written; the failure that ends the run, with its message.
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "CustomCheck.h"
#include "DryRun.h"
#include "Escape.h"
#include "FileInstall.h"
#include "ListFile.h"
#include "Machine.h"
#include "RegistryValues.h"
#include "Reporting.h"
#include "RunReport.h"
#include "Trace.h"

namespace customcheck::tool {

namespace {

bool Has(const std::vector<Effect>& effects, EffectKind kind) {
  for (const Effect& effect : effects) {
    if (effect.kind == kind) return true;
  }
  return false;
}

// A message box's text on one line: the frame and the box's line breaks left out.
std::string MessageLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    c = (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
    if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
    line += c;
  }
  const std::string frame = CC_FRAME " ";
  if (line.rfind(frame, 0) == 0) line.erase(0, frame.size());
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return Shown(line);
}

// The failure that ended the run at an entry: the last message shown for it, else the call the dry run
// foresaw failing.
std::string FailureOf(const std::vector<Effect>& effects, platform::Dword* error) {
  std::string failure;
  for (const Effect& effect : effects) {
    if (effect.kind == EffectKind::kMessage) failure = MessageLine(effect.other);
  }
  if (!failure.empty()) return failure;
  for (const Effect& effect : effects) {
    if (effect.kind == EffectKind::kCallFailed) {
      *error = effect.type;
      failure = effect.other + " of " + Shown(effect.path) + " would fail: " + DescribeError(effect.type);
    }
  }
  return failure;
}

std::vector<std::string> WarningsOf(const std::vector<Effect>& effects) {
  std::vector<std::string> warnings;
  for (const Effect& effect : effects) {
    if (effect.kind == EffectKind::kMessage) warnings.push_back(MessageLine(effect.other));
  }
  return warnings;
}

}  // namespace

int Plan(const ListInputs& inputs, RunReport* report) {
  report->plan = true;
  report->list = inputs.shownPath;
  report->driverDirectory = platform::machine::DriverDirectory();
  DryRun run(report->driverDirectory, platform::machine::TempDirectory());
  int result = run.Foresee(inputs.packageDir, inputs.listFile);
  report->result = result;
  const bool failed = result != CFC_SUCCESS;
  switch (run.stage()) {
    case RunStage::kListPath:
      report->stopped = "the list path does not fit in " + std::to_string(kPathChars - 1) + " characters";
      return result;
    case RunStage::kListSearch:
      report->stopped = "the list file is not found";
      return result;
    case RunStage::kRegList:
    case RunStage::kFileList:
      if (failed) {
        report->stopped = std::string("the ") + (run.stage() == RunStage::kRegList ? kRegSection : kFileSection) +
                          " section is rejected (customcheck check tells where)";
        // Where and why, as install's report gives them.
        report->diagnostics = CheckList(inputs.packageDir, inputs.listPath);
        return result;
      }
      break;
    default:
      break;
  }

  // The tables as the run's readers filled them.
  const bool copyFailed = failed && run.stage() == RunStage::kCopyPass;
  if (copyFailed && run.files().empty()) {
    report->copyPassFailure = std::string("the driver directory cannot be had: ") + ResultName(result);
  }
  for (std::size_t i = 0, count = FileEntriesOf(CustomFileList); i < count; ++i) {
    const CustomFileEntry& entry = CustomFileList[i];
    FileReport file;
    file.source = entry.sourceName;
    file.target = entry.targetName;
    char destination[kPathChars] = {};
    FormDestinationPath(destination, report->driverDirectory.c_str(), entry.targetName);
    file.destination = destination;
    if (i < run.files().size()) {
      const std::vector<Effect>& effects = run.files()[i];
      if (copyFailed && i + 1 == run.files().size()) {
        file.outcome = FileOutcome::kNotInstalled;
        file.failure = FailureOf(effects, &file.error);
      } else {
        if (Has(effects, EffectKind::kScheduled)) {
          file.outcome = FileOutcome::kWaitsForRestart;
        } else if (Has(effects, EffectKind::kCopied)) {
          file.outcome = FileOutcome::kCopied;
          file.readOnly = entry.copyMode == MODE_OVERWRITE_READONLY;
        } else {
          file.outcome = FileOutcome::kLeftInPlace;
          file.kept = entry.copyMode == MODE_KEEP_EXISTING ? KeptBecause::kExists : KeptBecause::kNewer;
        }
        file.warnings = WarningsOf(effects);
      }
    }
    report->files.push_back(file);
  }
  for (std::size_t i = 0, count = WrittenEntriesOf(CustomRegList); i < count; ++i) {
    const CustomRegEntry& entry = CustomRegList[i];
    ValueReport value;
    value.subKey = entry.subKey;
    value.name = entry.valueName;
    if (i < run.values().size()) {
      const std::vector<Effect>& effects = run.values()[i];
      if (failed && run.stage() == RunStage::kRegistry && i + 1 == run.values().size()) {
        value.outcome = ValueOutcome::kNotWritten;
        value.failure = FailureOf(effects, &value.error);
      } else {
        value.outcome = ValueOutcome::kWritten;
      }
      for (const Effect& effect : effects) {
        if (effect.kind != EffectKind::kValueWritten) continue;
        value.hasData = true;
        value.type = effect.type;
        value.data = effect.data;
      }
    }
    report->values.push_back(value);
  }
  return result;
}

}  // namespace customcheck::tool
