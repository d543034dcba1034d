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
#include "MachineState.h"
#include "RegistryValues.h"
#include "Reporting.h"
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

// The outcome of one entry: done when it succeeds (with the messages that let the run go on as warnings), or
// the failure that ended the run at it.
std::string Describe(const std::vector<Effect>& effects, bool failed, int result, const std::string& done) {
  std::vector<std::string> messages;
  for (const Effect& effect : effects) {
    if (effect.kind == EffectKind::kMessage) messages.push_back(MessageLine(effect.other));
  }
  if (failed) {
    std::string text = std::string("fails with ") + ResultName(result);
    if (!messages.empty()) {
      text += ": " + messages.back();
    } else {
      for (const Effect& effect : effects) {
        if (effect.kind == EffectKind::kCallFailed) {
          text += ": " + effect.other + " of " + Shown(effect.path) + " would fail: " + DescribeError(effect.type);
        }
      }
    }
    return text;
  }
  std::string text = done;
  for (const std::string& message : messages) text += "; warning: " + message;
  return text;
}

std::string FileOutcome(const CustomFileEntry& entry, const std::vector<Effect>& effects) {
  if (Has(effects, EffectKind::kScheduled)) return "wait for the next start (the destination is in use)";
  if (Has(effects, EffectKind::kCopied)) return entry.copyMode == MODE_OVERWRITE_READONLY ? "copy, read-only" : "copy";
  return entry.copyMode == MODE_KEEP_EXISTING ? "leave in place (it exists, and this mode never replaces it)"
                                              : "leave in place (the installed file is newer than the source)";
}

std::string ValueOutcome(const std::vector<Effect>& effects) {
  for (const Effect& effect : effects) {
    if (effect.kind == EffectKind::kValueWritten) return "write " + Shown(FormatValueData(effect.type, effect.data));
  }
  return "write";
}

}  // namespace

int Plan(const ListInputs& inputs) {
  std::string driverDir = DriverDirectory();
  DryRun run(driverDir, TempDirectory());
  int result = run.Run(inputs.packageDir, inputs.listFile);
  const bool failed = result != CFC_SUCCESS;
  switch (run.stage()) {
    case RunStage::kListPath:
      std::printf("the list path does not fit in %zu characters\nresult: %d (%s) expected\n", kTextChars - 1, result,
                  ResultName(result));
      return result;
    case RunStage::kListSearch:
      std::printf("the list file is not found\nresult: %d (%s) expected\n", result, ResultName(result));
      return result;
    case RunStage::kRegList:
    case RunStage::kFileList:
      if (failed) {
        std::printf("the %s section is rejected (customcheck check tells where)\nresult: %d (%s) expected\n",
                    run.stage() == RunStage::kRegList ? kRegSection : kFileSection, result, ResultName(result));
        return result;
      }
      break;
    default:
      break;
  }

  // The tables as the run's readers filled them.
  const std::size_t files = FileEntriesOf(CustomFileList);
  const std::size_t values = WrittenEntriesOf(CustomRegList);
  const bool copyFailed = failed && run.stage() == RunStage::kCopyPass;
  std::printf("files (into %s):\n", Shown(driverDir).c_str());
  if (copyFailed && run.files().empty()) {
    std::printf("  the driver directory cannot be had: %s\n", ResultName(result));
  }
  for (std::size_t i = 0; i < files; ++i) {
    const CustomFileEntry& entry = CustomFileList[i];
    std::printf("  %s -> %s: ", Shown(entry.sourceName).c_str(), Shown(entry.targetName).c_str());
    if (i >= run.files().size()) {
      std::printf("not reached\n");
      continue;
    }
    const std::vector<Effect>& effects = run.files()[i];
    bool endsHere = copyFailed && i + 1 == run.files().size();
    std::printf("%s\n", Describe(effects, endsHere, result, FileOutcome(entry, effects)).c_str());
  }
  std::printf("values (below HKEY_LOCAL_MACHINE\\%s):\n", DriverKeyPath);
  for (std::size_t i = 0; i < values; ++i) {
    const CustomRegEntry& entry = CustomRegList[i];
    std::printf("  %s\\%s: ", Shown(entry.subKey).c_str(), Shown(entry.valueName).c_str());
    if (i >= run.values().size()) {
      std::printf("not reached\n");
      continue;
    }
    const std::vector<Effect>& effects = run.values()[i];
    bool endsHere = failed && run.stage() == RunStage::kRegistry && i + 1 == run.values().size();
    std::printf("%s\n", Describe(effects, endsHere, result, ValueOutcome(effects)).c_str());
  }
  std::printf("result: %d (%s) expected\n", result, ResultName(result));
  return result;
}

}  // namespace customcheck::tool
